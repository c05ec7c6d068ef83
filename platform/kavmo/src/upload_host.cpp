// The media uploader's host: the shared block "tavrin_share_memory" with
// the uploader's working folder (the record folder) and address, a liveness
// event held while this process lives, a wake-up event, and the uploader
// program beside the running one, started hidden. The uploader writes its
// status word back; the stop word is ours.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "internal.h"

namespace kavmo_impl {
namespace {

// The uploader's layout (2192 bytes, UTF-16LE texts).
struct Block {
  char16_t upload_url[512];
  char16_t working_folder[512];
  char16_t liveness_event[32];
  char16_t wakeup_event[32];
  int32_t environment;
  uint32_t user_id;
  int32_t status;
  int32_t stop_request;
};
static_assert(sizeof(Block) == 2192, "the uploader's layout");

void SetText(char16_t* field, size_t units, const std::string& utf8) {
  std::wstring wide = win32_Utf8ToWide(utf8.c_str());
  size_t n = 0;
  for (wchar_t c : wide) {
    if (c > 0xFFFF) {
      if (n + 2 >= units) break;
      uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      field[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
      field[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      if (n + 1 >= units) break;
      field[n++] = static_cast<char16_t>(c);
    }
  }
  field[n] = 0;
}

std::atomic<Kavmo::SdkLogCallback> g_log{nullptr};

}  // namespace

void SetSdkLog(Kavmo::SdkLogCallback log) { g_log = log; }

void SdkLog(Kavmo::SdkLogLevel level, const char* format, ...) {
  Kavmo::SdkLogCallback log = g_log.load();
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (log) log(level, win32_Utf8ToWide(buffer).c_str());
  else std::fprintf(stderr, "kavmo: %s\n", buffer);
}

class UploadHost {
 public:
  ~UploadHost() {
    // The liveness event goes first and the wake-up tells the uploader at
    // once: it finishes what is left, or ends now, instead of after its wait.
    if (liveness_) CloseHandle(liveness_);
    if (wakeup_) SetEvent(wakeup_);
    if (block_) UnmapViewOfFile(block_);
    for (HANDLE h : {mapping_, wakeup_})
      if (h) CloseHandle(h);
  }

  void Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tried_) return;
    tried_ = true;
    Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
    std::string folder = RecordFolder(settings);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (folder.back() != '/') folder += '/';

    DWORD pid = GetCurrentProcessId();
    std::string alive = "kavmo_alive_" + std::to_string(pid);
    std::string wake = "kavmo_wake_" + std::to_string(pid);
    liveness_ = CreateEventA(nullptr, TRUE, FALSE, alive.c_str());
    wakeup_ = CreateEventA(nullptr, FALSE, FALSE, wake.c_str());
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Block),
                                  L"tavrin_share_memory");
    if (mapping_ && GetLastError() == ERROR_ALREADY_EXISTS) {
      // Another host's uploader reads that block; ours would be mixed in.
      SdkLog(Kavmo::kSdkLogWarning, "upload block in use by another host, uploads not started");
      CloseHandle(mapping_);
      mapping_ = nullptr;
      return;
    }
    if (!mapping_ || !liveness_ || !wakeup_) {
      SdkLog(Kavmo::kSdkLogError, "upload block or events not made");
      return;
    }
    block_ = static_cast<Block*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block)));
    if (!block_) return;
    std::memset(block_, 0, sizeof(Block));
    SetText(block_->upload_url, 512, settings.upload_url);
    SetText(block_->working_folder, 512, folder);
    SetText(block_->liveness_event, 32, alive);
    SetText(block_->wakeup_event, 32, wake);
    block_->environment = env_;
    block_->user_id = uid_;
    // Nothing is known to be pending until the uploader has looked.
    __atomic_store_n(&block_->status, 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(&block_->stop_request, stop_ ? 1 : 0, __ATOMIC_SEQ_CST);

    std::string program = settings.uploader_path;
    if (program.empty()) {
      wchar_t self[4096] = {};
      GetModuleFileNameW(nullptr, self, 4096);
      program = std::filesystem::path(win32_WideToUtf8(self)).parent_path().string() + "/pelloq";
    }
    if (!std::filesystem::exists(program, ec)) {
      SdkLog(Kavmo::kSdkLogError, "media uploader %s not found", program.c_str());
      return;
    }
    std::wstring command = L"\"" + win32_Utf8ToWide(program.c_str()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
      SdkLog(Kavmo::kSdkLogError, "media uploader %s not started", program.c_str());
      return;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    SdkLog(Kavmo::kSdkLogInfo, "media uploader started, folder %s", folder.c_str());
  }

  int IsFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!block_) return 1;
    return __atomic_load_n(&block_->status, __ATOMIC_SEQ_CST) == 0 ? 0 : 1;
  }

  void SetStop(bool stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = stop;
    if (!block_) return;
    __atomic_store_n(&block_->stop_request, stop ? 1 : 0, __ATOMIC_SEQ_CST);
    SetEvent(wakeup_);
  }

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block_) SetEvent(wakeup_);
  }

  // A negative environment or an all-ones uid keeps the one known.
  void SetIdentity(int environment, uint32_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (environment >= 0) env_ = environment;
    if (uid != 0xFFFFFFFFu) uid_ = uid;
    if (!block_) return;
    block_->environment = env_;
    block_->user_id = uid_;
  }

 private:
  std::mutex mutex_;
  bool tried_ = false;
  bool stop_ = false;
  int env_ = 3;
  uint32_t uid_ = 0;
  HANDLE mapping_ = nullptr;
  HANDLE liveness_ = nullptr;
  HANDLE wakeup_ = nullptr;
  Block* block_ = nullptr;
};

namespace {
UploadHost& Host() {
  static UploadHost host;
  return host;
}
}  // namespace

void UploadHostStart() { Host().Start(); }
int UploadHostIsFinished() { return Host().IsFinished(); }
void UploadHostSetStop(bool stop) { Host().SetStop(stop); }
void UploadHostWake() { Host().Wake(); }
void UploadHostSetIdentity(int environment, uint32_t uid) { Host().SetIdentity(environment, uid); }

}  // namespace kavmo_impl
