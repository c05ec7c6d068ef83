/*
 * Sends a run's copied logs through the upload SDK, backed by one store of upload records and one
 * of user state. The constructor gathers machine facts, the setters fill in the rest of info_, and
 * Init opens the stores and starts the SDK; SetEnv must come before Init, which hands the
 * environment to the SDK. RunUploadRounds then repeats UploadRound, which first turns files on
 * disk into records and then works from the records alone, so a failed upload stays pending for
 * the next round.
 */
#include "LogUploader.h"

#include <glog/logging.h>
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "PathNames.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "drelv.h"

namespace {

constexpr int kMaxRoundIndex = 3;

std::string ReadCpuText() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    LOG(WARNING) << "Could not open system information registry key";
    return std::string();
  }
  // Zero-filled, and the last element is cleared again after the query, because registry strings
  // may be stored without a terminator. The size passed in counts bytes, not characters.
  wchar_t name[256] = {};
  DWORD size = sizeof name;
  DWORD type = 0;
  if (RegQueryValueExW(key, L"ProcessorNameString", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size) !=
      ERROR_SUCCESS)
    name[0] = L'\0';
  name[255] = L'\0';
  DWORD mhz = 0;
  size = sizeof mhz;
  if (RegQueryValueExW(key, L"~MHz", nullptr, &type, reinterpret_cast<LPBYTE>(&mhz), &size) != ERROR_SUCCESS) mhz = 0;
  RegCloseKey(key);

  const std::string cpu_name = WideToAnsi(name);
  LOG(INFO) << "CPU Name: " << cpu_name;
  LOG(INFO) << "CPU Speed: " << mhz << "MHz";
  char text[512];
  std::snprintf(text, sizeof text, "%s %ldMHz", cpu_name.c_str(), static_cast<long>(mhz));
  return text;
}

// Asks twice: the first call has no buffer and only reports the needed length, the second fills
// the table. If the second call fails, both counts are logged as 0.
void LogCores() {
  DWORD length = 0;
  GetLogicalProcessorInformation(nullptr, &length);
  // The extra entry keeps the buffer non-empty even when the first call reports no length.
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
  length = static_cast<DWORD>(entries.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  unsigned cores = 0, logical = 0;
  if (GetLogicalProcessorInformation(entries.data(), &length)) {
    const size_t count = length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
    for (size_t i = 0; i < count; ++i) {
      if (entries[i].Relationship != RelationProcessorCore) continue;
      ++cores;
      // Each set bit of a core's mask is one logical processor, so a core with mask 0x3 adds 2.
      logical += static_cast<unsigned>(__builtin_popcountll(static_cast<unsigned long long>(entries[i].ProcessorMask)));
    }
  }
  char text[128];
  std::snprintf(text, sizeof text, "Logical cores %u, Total cores %u", logical, cores);
  LOG(INFO) << text;
}

std::string ReadMemoryText() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is set beforehand; on failure the text reports 0MB
  // for both figures.
  status.dwLength = sizeof status;
  int64_t total = 0, free = 0;
  if (GlobalMemoryStatusEx(&status)) {
    total = static_cast<int64_t>(status.ullTotalPhys / (1024 * 1024));
    free = static_cast<int64_t>(status.ullAvailPhys / (1024 * 1024));
  }
  char text[128];
  std::snprintf(text, sizeof text, "Memory:  %" PRId64 "MB Total, %" PRId64 "MB Free", total, free);
  LOG(INFO) << text;
  return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Goes into the log line, so the phone number is masked, both on its own and where it occurs
// inside the class id.
std::string DescribeUser(const UserStateRecord& user) {
  return " user_name: " + user.user_name + " class_id: " + MaskClassId(user.class_id, user.phone_no) +
         " phone_no: " + MaskPhone(user.phone_no) +
         " user_id: " + user.user_id;
}

}  // namespace

// The "v2" test passes over files in the backup folder that did not get the copy mark, so
// "tvrjorvo.h.u.log.INFO.1.txt" is refused and "tvrjorvo.h.u.log.INFO.1_1234_v2.txt" is taken. The
// reporter's own log lies in the same folder, but its name starts differently.
bool IsUploadCandidate(const std::string& name) {
  // glog names the client's INFO log "tvrjorvo.<host>.<user>.log.INFO.<time>";
  // the older "tvrjorvo_INFO" form is still taken.
  const bool client_log = Contains(name, "tvrjorvo_INFO") || (name.rfind("tvrjorvo.", 0) == 0 && Contains(name, ".log.INFO."));
  return (client_log || Contains(name, ".zip")) && Contains(name, "v2");
}

// Keeps the length: "5551234" becomes "***1234". Four characters or fewer are hidden entirely, as
// the last four would be the whole number.
std::string MaskPhone(const std::string& phone) {
  if (phone.size() <= 4) return std::string(phone.size(), '*');
  return std::string(phone.size() - 4, '*') + phone.substr(phone.size() - 4);
}

std::string MaskClassId(const std::string& class_id, const std::string& phone) {
  std::string masked = class_id;
  // An empty phone would match at every position, so the id is returned as it is.
  if (phone.empty()) return masked;
  const std::string hidden = MaskPhone(phone);
  // The search resumes behind each replacement; a phone made only of '*' equals its own mask and
  // would otherwise be found at the same place forever. With phone "5551234", "5551234_7" becomes
  // "***1234_7".
  for (size_t at = masked.find(phone); at != std::string::npos; at = masked.find(phone, at + hidden.size()))
    masked.replace(at, phone.size(), hidden);
  return masked;
}

LogUploader::LogUploader() {
  info_.os_name = GetWindowsVersionName();
  info_.cpu = ReadCpuText();
  LogCores();
  info_.memory = ReadMemoryText();
}

void LogUploader::SetEnv(const std::string& env) {
  info_.env = env;
  LOG(INFO) << "Set Evn to: " << env;
}

void LogUploader::SetVer(const std::string& ver) {
  info_.ver = ver;
  LOG(INFO) << "Set ver : " << ver;
}

void LogUploader::SetKey(const std::string& key) {
  info_.key = key;
  LOG(INFO) << "Set Key to: " << key;
}

// Both arguments are checked before any member changes or store opens. A false result can come
// after the SDK start was attempted, so the caller shuts the SDK down in that case too.
bool LogUploader::Init(const std::string& backup_root, const std::string& run_id) {
  LOG(INFO) << "backup root: " << backup_root << " run id: " << run_id;
  if (backup_root.empty() || run_id.empty()) return false;
  if (!IsPlainPathComponent(run_id)) {
    LOG(ERROR) << "run id is not a plain folder name, refused: " << run_id;
    return false;
  }
  backup_root_ = backup_root;
  run_id_ = run_id;
  if (!upload_db_.Open(backup_root_)) {
    LOG(ERROR) << "InitUploadRecode DB failed!!!! " << upload_db_.LastError();
    return false;
  }

  // The sibling folders sit next to the backup root: "D:/app/logsbak/" gives "D:/app/", then
  // "D:/app/classinfo/" and "D:/app/config/". Without "logsbak" in the path, find returns npos and
  // the whole root is used, so it must end with a separator.
  const std::string data_root = backup_root_.substr(0, backup_root_.find("logsbak"));
  const std::string class_info_folder = data_root + "classinfo/";
  const std::string config_folder = data_root + "config/";
  LOG(INFO) << "infoPath:" << backup_root_;
  LOG(INFO) << "config_path:" << config_folder;
  LOG(INFO) << "class info db path : " << class_info_folder;

  // The main program makes this folder when it first stores a user; logs of
  // a run that never got that far are still worth sending.
  if (!DirectoryExists(class_info_folder)) CreateDirectories(class_info_folder);
  const bool user_db_open = user_db_.Open(class_info_folder);
  const bool sdk_ready = init_upload_sdk(backup_root_, config_folder, nullptr, info_.env.c_str());
  if (user_db_open && sdk_ready) return true;
  LOG(ERROR) << "RecordInfoDb init error!!!!";
  return false;
}

// A failed or empty fetch leaves the record blank and so leads to the defaults. The class id is
// not replaced here; Headers makes up an order id when it is empty.
UserStateRecord LogUploader::CurrentUser() {
  std::vector<UserStateRecord> rows;
  UserStateRecord user;
  if (user_db_.FetchAll(rows) > 0) user = rows.front();
  if (user.user_id.empty()) {
    user.user_id = kDefaultUserValue;
    user.user_name = kDefaultUserValue;
    user.phone_no = kDefaultUserValue;
  }
  return user;
}

void LogUploader::UploadRound() {
  namespace fs = std::filesystem;
  std::error_code error;
  // The root and run id are joined without a separator, so the root has to bring its own. A
  // listing error just ends the scan, and records already pending are still tried.
  for (fs::directory_iterator it(backup_root_ + run_id_, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsUploadCandidate(name)) continue;
    LOG(INFO) << "insert to db: " << name << "   " << run_id_;
    // A file that failed in an earlier round still has its pending record, so it is not inserted
    // twice.
    if (!upload_db_.HasPending(name) && !upload_db_.Insert(name, run_id_)) LOG(WARNING) << upload_db_.LastError();
  }

  std::vector<UploadRecord> pending;
  upload_db_.FetchPending(pending);
  const UserStateRecord user = CurrentUser();

  for (const UploadRecord& record : pending) {
    // Rows only ever come from our own scan; anything else in the store
    // must not steer a path.
    if (!IsPlainPathComponent(record.file_dir) || !IsPlainPathComponent(record.file_name)) {
      LOG(ERROR) << "record is not a plain file in a run folder, refused: " << record.file_dir << " / "
                 << record.file_name;
      // Marked done although nothing was sent; otherwise the refused record would count as pending
      // and cause further rounds.
      upload_db_.MarkDone(record.file_name);
      continue;
    }
    // Uses the record's own folder rather than run_id_, so a record naming another run's folder
    // resolves to that folder.
    const std::string path = backup_root_ + record.file_dir + "/" + record.file_name;
    if (!fs::is_regular_file(path, error)) {
      // The file is gone or is not a regular file, so retrying cannot help and the record is
      // closed.
      upload_db_.MarkDone(record.file_name);
      continue;
    }
    LOG(INFO) << "prepare to upload : " << path << DescribeUser(user);
    if (UploadFile(path, user)) {
      LOG(INFO) << "upload file succed!!  " << path;
      if (upload_db_.MarkDone(record.file_name)) {
        LOG(INFO) << "Upload file succed and delete record!!!";
      } else {
        LOG(WARNING) << "Upload file succed but delete record failed!!! " << upload_db_.LastError();
      }
    } else {
      LOG(WARNING) << "Upload file failed!! " << record.file_name;
    }
  }
}

std::map<std::string, std::string> LogUploader::Headers(const std::string& path, const UserStateRecord& user) const {
  std::string order_id = user.class_id;
  if (order_id.empty()) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char date[32];
    std::snprintf(date, sizeof date, "%d%02d%02d", now.wYear, now.wMonth, now.wDay);
    // Month and day are padded to two digits, so 5 March ends in "0305" and the order id has a
    // fixed layout after the default user value.
    order_id = std::string(kDefaultUserValue) + date;
  }
  return {
      {"X-Key-Order-Id", order_id},
      {"X-Key-Biz", "1v1_course"},
      {"X-Key-Uid", user.user_id},
      {"X-Key-Telephone", user.phone_no},
      {"X-File-Type", Contains(path, ".zip") ? "11" : "4"},
      {"X-Tavrin-Uid", user.user_id},
      {"X-Tavrin-Create-Time", std::to_string(static_cast<long long>(std::time(nullptr)))},
      {"X-Tavrin-Platform", "pc"},
      {"X-Tavrin-Key", info_.key},
      {"X-Tavrin-V1", user.phone_no},
      {"X-Tavrin-V2", info_.env},
      {"X-Tavrin-User-Name", AnsiToUtf8(user.user_name)},
      {"X-Tavrin-Os", info_.os_name},
      {"X-Tavrin-App", info_.ver},
      {"Forward-Service-Name", "default"},
  };
}

bool LogUploader::UploadFile(const std::string& path, const UserStateRecord& user) {
  // The SDK gets the path as UTF-8, while Headers looks for ".zip" in the unconverted path. Zero
  // is the only result taken as success.
  const int result = upload_file(AnsiToUtf8(path), Headers(path, user));
  if (result == 0) {
    LOG(INFO) << "uploadLogsSuccess: " << result;
    return true;
  }
  LOG(WARNING) << "uploadLogsError: " << result;
  return false;
}

// The counter rises only after a round that leaves work, so clearing everything in the first round
// returns 0. If work always remains, it reaches 4 after the fourth round, exceeds kMaxRoundIndex
// and is returned, with the pause having run four times.
int RunUploadRounds(LogUploader& uploader, const std::function<void()>& pause) {
  int round = 0;
  for (;;) {
    uploader.UploadRound();
    const int pending = uploader.UploadRecords().CountPending();
    if (pending <= 0) break;
    pause();
    ++round;
    if (round > kMaxRoundIndex) break;
  }
  return round;
}
