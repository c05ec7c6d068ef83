#include "LogHelper.h"

#include <glog/logging.h>
#include <uuid/uuid.h>

#include <cstdio>
#include <filesystem>

#include <windows.h>

#include "common/MiniDump.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"

namespace {

constexpr int kProductionEnvironment = 2;

// Quotes a value so that the uploader's argument splitting (the Windows
// rules) gives it back unchanged: a '"' in a folder name must not end the
// value and start a key of its own.
std::string Quote(const std::string& value) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace

LogHelper& LogHelper::Instance() {
  static LogHelper instance;
  return instance;
}

std::string LogHelper::MakeRunId() {
  uuid_t id;
  uuid_generate_random(id);
  GUID guid;
  guid.Data1 = (uint32_t{id[0]} << 24) | (uint32_t{id[1]} << 16) | (uint32_t{id[2]} << 8) | id[3];
  guid.Data2 = static_cast<uint16_t>((id[4] << 8) | id[5]);
  guid.Data3 = static_cast<uint16_t>((id[6] << 8) | id[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = id[8 + i];
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

bool LogHelper::Init() {
  if (initialised_) return true;
  initialised_ = true;
  log_dir = WideToAnsi(GetUserDataPath(L"tvrjorvo_st/logs/"));
  log_dir_bak = WideToAnsi(GetUserDataPath(L"tvrjorvo_st/logsbak/"));
  run_id = MakeRunId();
  const std::string run_folder = RunFolder();
  g_mini_dump.SetDumpFolder(run_folder);

  google::SetStderrLogging(google::GLOG_INFO);
  // Colour codes only for a terminal: in a file or pipe they are noise.
  FLAGS_colorlogtostderr = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
  FLAGS_logbufsecs = 0;
  FLAGS_max_log_size = 100;
  FLAGS_stop_logging_if_full_disk = true;
  google::SetLogFilenameExtension(".txt");
  FLAGS_log_prefix = true;

  if (!DirectoryExists(run_folder)) CreateDirectories(run_folder);
  if (DirectoryExists(run_folder)) {
    FLAGS_log_dir = run_folder;
  } else {
    // Said once here rather than by every severity's logger.
    std::fprintf(stderr, "tvrjorvo: cannot make the log folder %s; logging to standard error only\n",
                 run_folder.c_str());
    FLAGS_logtostderr = true;
  }
  if (!google::IsGoogleLoggingInitialized()) google::InitGoogleLogging("tvrjorvo");
  // No "latest file" links: made before the program's name is known they
  // are called UNKNOWN.*, and the log folder is copied and uploaded whole.
  for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity) google::SetLogSymlink(severity, "");

  StartUploaderAtStartup();
  return true;
}

std::string LogHelper::EnvText() const { return environment_ == kProductionEnvironment ? "pd" : "qa"; }

std::string LogHelper::StartupCommandLine(int pid) const {
  return "log_dir=" + Quote(log_dir) + " log_dir_bak=" + Quote(log_dir_bak) + " uuid=" + run_id +
         " pid=" + std::to_string(pid) + " env=" + EnvText() + " ver=" + GetOwnFileVersionText() + " key=student_pc";
}

std::string LogHelper::AfterLessonCommandLine() const {
  return "log_dir=" + Quote(log_dir) + " log_dir_bak=" + Quote(log_dir_bak) + " uuid=" + run_id +
         " env=" + EnvText() + " ver=" + GetOwnFileVersionText() + " key=student_pc";
}

std::string LogHelper::UploaderPath() { return GetExeDirectory() + "/dovrel"; }

void LogHelper::StartUploader(const std::string& command_line) {
  std::wstring program = AnsiToWide(UploaderPath());
  std::wstring parameters = AnsiToWide(command_line);
  ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_HIDE);
}

void LogHelper::StartUploaderAtStartup() {
  std::wstring bak = AnsiToWide(log_dir_bak);
  std::wstring config = bak.substr(0, bak.find(L"logsbak")) + L"config/" + L"upload.json";
  if (!FileExists(WideToAnsi(config))) {
    LOG(INFO) << "上传模块配置文件不存在,copy";
    // On a first start the config folder is not there yet.
    CreateDirectories(GetParentPath(WideToAnsi(config)));
    std::error_code ignored;
    std::filesystem::copy_file(GetExeDirectory() + "/upload.json", WideToAnsi(config),
                               std::filesystem::copy_options::overwrite_existing, ignored);
    // The copy is the user's alone, whatever the shipped file allows.
    std::filesystem::permissions(WideToAnsi(config),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
  }
  LOG(INFO) << "Start process litener";
  const std::string command_line = StartupCommandLine(static_cast<int>(GetCurrentProcessId()));
  const std::string program = UploaderPath();
  LOG(INFO) << command_line << " " << program;
  StartUploader(command_line);
}

void LogHelper::UploadLogsTask() {
  LOG(INFO) << "UploadLogsTask when class over";
  const std::string command_line = AfterLessonCommandLine();
  const std::string program = UploaderPath();
  LOG(INFO) << "param : " << command_line << "exe path: " << program;
  StartUploader(command_line);
}
