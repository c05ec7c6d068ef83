// Entry of dovrel: waits for the client named by `pid` to end, copies the
// run's log folder into the backup folder and uploads the copies.
#include <glog/logging.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CommandLineParser.h"
#include "CopyLogFolder.h"
#include "LogUploader.h"
#include "PathNames.h"
#include "ProcessListener.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "drelv.h"

namespace {

constexpr DWORD kRoundPauseMs = 5000;

std::string Arg(const wchar_t* key) { return WideToAnsi(CommandLineParser::Get(key)); }

void SetUpLogging(const std::string& log_folder) {
  google::SetStderrLogging(google::GLOG_INFO);
  // Colour codes only for a terminal: in a file or pipe they are noise.
  FLAGS_colorlogtostderr = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
  FLAGS_logbufsecs = 0;
  FLAGS_max_log_size = 100;
  FLAGS_stop_logging_if_full_disk = true;
  google::SetLogFilenameExtension(".txt");
  FLAGS_log_prefix = true;
  if (log_folder.empty()) {
    FLAGS_logtostderr = true;
  } else {
    // One level: the backup root is the client's to make.
    std::error_code error;
    if (!DirectoryExists(log_folder)) std::filesystem::create_directory(log_folder, error);
    if (std::filesystem::is_directory(log_folder)) {
      FLAGS_log_dir = log_folder;
    } else {
      // Said once here rather than by every severity's logger.
      std::fprintf(stderr, "dovrel: cannot make the log folder %s (%s); logging to standard error only\n",
                   log_folder.c_str(), error ? error.message().c_str() : "its parent folder is missing");
      FLAGS_logtostderr = true;
    }
  }
  google::InitGoogleLogging("jorvoreporter2");
  // No "latest file" links: made before the program's name is known they
  // are called UNKNOWN.*, and the log folder is copied and uploaded whole.
  for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity) google::SetLogSymlink(severity, "");
}

// False when the wait itself failed.
bool WaitForHost(const std::string& pid_text) {
  const DWORD pid = static_cast<DWORD>(std::strtoul(pid_text.c_str(), nullptr, 10));
  LOG(INFO) << "host pid " << pid;
  HANDLE host_exit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!host_exit) return false;
  bool waited = false;
  {
    ProcessListener listener(host_exit);
    listener.Start(pid);
    LOG(INFO) << "wait for host exit";
    waited = WaitForSingleObject(host_exit, INFINITE) == WAIT_OBJECT_0;
  }
  CloseHandle(host_exit);
  return waited;
}

}  // namespace

int main() {
  const std::string log_dir = Arg(L"log_dir");
  const std::string log_dir_bak = Arg(L"log_dir_bak");
  const std::string uuid = Arg(L"uuid");
  const std::string pid = Arg(L"pid");
  const std::string env = Arg(L"env");
  const std::string ver = Arg(L"ver");
  const std::string key = Arg(L"key");
  const std::string source = log_dir + uuid;
  const std::string destination = log_dir_bak + uuid;

  // The run id names a folder under both roots: nothing else may.
  const bool run_id_ok = IsPlainPathComponent(uuid);
  SetUpLogging(run_id_ok ? destination : std::string());
  if (!run_id_ok) {
    LOG(ERROR) << "uuid is not a plain folder name, nothing copied or uploaded: \"" << uuid << "\"";
    return 0;
  }

  LOG(INFO) << "log directory: " << log_dir;
  LOG(INFO) << "log bak directory: " << log_dir_bak;
  LOG(INFO) << "log uuid: " << uuid;
  LOG(INFO) << "src dir: " << source;
  LOG(INFO) << "dst dir: " << destination;

  if (!pid.empty()) {
    if (!WaitForHost(pid)) return 0;
  } else {
    LOG(INFO) << "host pid is empty!!! start time upload task!!!";
  }

  CopyLogFolder(source, destination);
  LOG(INFO) << "Copy files finish !";

  LogUploader uploader;
  uploader.SetEnv(env);
  uploader.SetVer(ver);
  uploader.SetKey(key);
  if (!uploader.Init(log_dir_bak, uuid)) {
    LOG(ERROR) << "uploader init error!!!";
    destroy_upload_sdk();
    return 0;
  }
  LOG(INFO) << "uploader init sucess!";
  const int rounds = RunUploadRounds(uploader, [] { Sleep(kRoundPauseMs); });
  destroy_upload_sdk();
  LOG(INFO) << "report exit!!!!!! " << rounds;
  return 0;
}
