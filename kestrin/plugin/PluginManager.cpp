/*
 * Fetches script packages as zip archives and unpacks them on a worker thread. RequestPackage
 * posts a download into a temporary file; OnResponse gives the finished file its final name,
 * queues it by kind and signals an event; WorkerLoop takes queued packages one at a time, unpacks
 * them and leaves the marker file that IsPackageReady looks for. Two mutexes split the shared
 * state: path_lock_ guards the package path, lock_ the queue. The package path and the HTTP client
 * must be set before RequestPackage sends anything, and Stop ends both the client and the worker.
 */
#include "plugin/PluginManager.h"

#include <glog/logging.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"

namespace {

// The path up to the last `suffix`, the whole path when it has none.
std::string CutAtLast(const std::string& path, const std::string& suffix) {
  size_t at = path.rfind(suffix);
  return at == std::string::npos ? path : path.substr(0, at);
}

}  // namespace

std::string SafeZipEntryPath(const std::string& entry) {
  std::string path = entry;
  for (char& c : path)
    if (c == '\\') c = '/';
  // Backslashes are already slashes here, so one test covers both forms of a rooted name; the
  // second character catches a drive prefix such as "C:".
  if (path.empty() || path[0] == '/' || (path.size() > 1 && path[1] == ':')) return "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Whole segments are compared: "a/../b" is refused while "a/..b" passes.
    if (seg == "..") return "";
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

PluginManager* PluginManager::Instance() {
  static PluginManager manager(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/plugins/")), L"download_event");
  return &manager;
}

PluginManager::PluginManager(std::string plugins_folder, const std::wstring& event_name, bool start_worker)
    : plugins_folder_(std::move(plugins_folder)) {
  // Auto-reset and initially unsignalled; it must exist before the worker starts, since the worker
  // waits on it.
  download_event_ = CreateEventW(nullptr, FALSE, FALSE, event_name.c_str());
  if (start_worker) StartWorker();
}

void PluginManager::StartWorker() {
  if (!worker_.joinable() && !stop_) worker_ = std::thread(&PluginManager::WorkerLoop, this);
}

PluginManager::~PluginManager() {
  // The worker must be joined before the handle it waits on is closed.
  Stop();
  if (download_event_) CloseHandle(download_event_);
}

void PluginManager::SetPackagePath(const std::string& zip_path) {
  std::lock_guard<std::mutex> g(path_lock_);
  package_path_ = zip_path;
}

std::string PluginManager::PackageFolder() {
  std::lock_guard<std::mutex> g(path_lock_);
  return CutAtLast(package_path_, ".zip");
}

bool PluginManager::IsPackageReady() {
  {
    std::lock_guard<std::mutex> g(path_lock_);
    if (package_path_.empty()) return false;
  }
  // The lock is released first because PackageFolder takes the same non-recursive mutex.
  return FileExists(PackageFolder() + "/extract_over");
}

bool PluginManager::RequestPackage(const std::string& url) {
  std::string zip_path;
  {
    std::lock_guard<std::mutex> g(path_lock_);
    zip_path = package_path_;
  }
  if (stop_ || !client_ || zip_path.empty() || IsPackageReady()) return false;
  auto* request = new httpclientDll::Request();
  request->SetName(kJsDownloadTask);
  request->SetTag(kJsDownloadTask);
  request->SetUrl(url);
  request->SetMethod("GET");
  // Bounded: shutdown waits for a transfer in flight.
  request->SetTimeout(60);
  // The suffix keeps an unfinished transfer from standing under the archive's own name; OnResponse
  // cuts it off again, so "lib.zip.tmp" becomes "lib.zip".
  request->SetDownloadPath(zip_path + ".tmp");
  client_->PostRequest(request);
  return true;
}

void PluginManager::OnResponse(httpclientDll::Response response) {
  if (stop_) return;
  const std::string& tag = response.tag.empty() ? response.name : response.tag;
  if (response.code != 200) {
    LOG(INFO) << tag << " download failed";
    return;
  }
  std::string final_path = CutAtLast(response.download_path, ".tmp");
  std::rename(response.download_path.c_str(), final_path.c_str());
  LOG(INFO) << "off line js download success";
  {
    std::lock_guard<std::mutex> g(lock_);
    // Keyed by kind, so a second download of the same kind replaces one the worker has not yet
    // taken.
    if (tag == kJsDownloadTask) packages_["offline_js"] = PluginPackage{"offline_js", response.url, final_path};
    else if (tag == kGifDownloadTask) packages_["offline_gif"] = PluginPackage{"offline_gif", response.url, final_path};
  }
  SetEvent(download_event_);
}

void PluginManager::OnDownloadProgress(httpclientDll::Request request, double total, double now) {
  if (now == total)
    LOG(INFO) << "name: " << (request.tag.empty() ? request.name : request.tag) << " total: " << total
              << " now: " << now;
}

void PluginManager::Stop() {
  // Only the first call gets past the exchange and tears the client down; a later one, such as the
  // destructor's, finds the flag set.
  if (stop_.exchange(true)) {
    if (worker_.joinable()) worker_.join();
    return;
  }
  if (client_) {
    client_->CancelPending();
    // The transfer in flight ends and reports into the stop flag.
    httpclientDll::Destroy(client_);
    client_ = nullptr;
  }
  SetEvent(download_event_);
  if (worker_.joinable()) worker_.join();
}

void PluginManager::WorkerLoop() {
  for (;;) {
    // The timeout lets the loop look at stop_ about ten times a second even when no event arrives.
    if (WaitForSingleObject(download_event_, 100) != WAIT_OBJECT_0) {
      if (stop_) return;
      continue;
    }
    if (stop_) return;
    // Every package queued by now: one wake may stand for several downloads.
    for (;;) {
      PluginPackage package;
      {
        std::lock_guard<std::mutex> g(lock_);
        if (packages_.empty()) break;
        package = packages_.begin()->second;
        // Taken off under the lock but unpacked outside it, so OnResponse can queue more in the
        // meantime.
        packages_.erase(packages_.begin());
      }
      LOG(INFO) << "解压 : " << package.name << " : " << package.url << " dst: " << plugins_folder_;
      if (!Unpack(package)) {
        LOG(INFO) << "解压失败";
        // The package is already off the queue and gets no marker, so only a new download tries it
        // again.
        continue;
      }
      std::string marker = CutAtLast(package.zip_path, ".zip") + "/extract_over";
      std::ofstream out(marker, std::ios::binary);
      // Opening a stream creates no folder, so the marker appears only when the package's own
      // folder exists, for "lib.zip" the folder "lib".
      if (!out) continue;
      out.close();
      LOG(INFO) << "解压成功";
      if (stop_) return;
    }
  }
}

bool PluginManager::Unpack(const PluginPackage& package) {
  unzFile zip = unzOpen64(package.zip_path.c_str());
  if (!zip) return false;
  // Every name is checked before anything is written.
  bool ok = unzGoToFirstFile(zip) == UNZ_OK;
  while (ok) {
    char name[1024] = {};
    if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        SafeZipEntryPath(name).empty()) {
      LOG(WARNING) << "zip entry refused: " << name;
      ok = false;
      break;
    }
    int next = unzGoToNextFile(zip);
    if (next == UNZ_END_OF_LIST_OF_FILE) break;
    if (next != UNZ_OK) ok = false;
  }
  if (ok) ok = unzGoToFirstFile(zip) == UNZ_OK;
  std::vector<char> buffer(64 * 1024);
  while (ok) {
    char name[1024] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    std::string relative = SafeZipEntryPath(name);
    std::filesystem::path target = std::filesystem::path(plugins_folder_) / relative;
    std::error_code ec;
    // back() needs a non-empty string; the first pass has already turned away archives with a name
    // that gives "".
    if (relative.back() == '/') {
      std::filesystem::create_directories(target, ec);
      if (ec) ok = false;
    } else {
      // An archive may list files without entries for their folders.
      std::filesystem::create_directories(target.parent_path(), ec);
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      if (!out || unzOpenCurrentFile(zip) != UNZ_OK) {
        ok = false;
        break;
      }
      int read = 0;
      while ((read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
        out.write(buffer.data(), read);
      // A damaged entry fails its read or its checksum at the close.
      if (unzCloseCurrentFile(zip) != UNZ_OK || read < 0 || !out) ok = false;
    }
    if (!ok) break;
    int next = unzGoToNextFile(zip);
    if (next == UNZ_END_OF_LIST_OF_FILE) break;
    if (next != UNZ_OK) ok = false;
  }
  // Reached on failure too; files written before the failure stay in the plugins folder.
  unzClose(zip);
  return ok;
}
