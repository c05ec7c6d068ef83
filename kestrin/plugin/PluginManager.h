// Offline copies of script packages the pages would otherwise load from the
// network (the formula library): finished downloads are renamed, queued and
// unpacked into the plugins folder by a worker of its own, which leaves an
// "extract_over" marker beside each unpacked package.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/httpclient/httpclientDll.h"

struct PluginPackage {
  std::string name;  // "offline_js" or "offline_gif"
  std::string url;
  std::string zip_path;
};

class PluginManager : public httpclientDll::HttpClientDll::Delegate {
 public:
  static PluginManager* Instance();

  // `plugins_folder` ends with a separator. The worker starts at once
  // unless a test holds it back until StartWorker.
  PluginManager(std::string plugins_folder, const std::wstring& event_name, bool start_worker = true);
  void StartWorker();
  ~PluginManager() override;
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  // Taken over: destroyed by Stop.
  void SetHttpClient(httpclientDll::HttpClientDll* client) { client_ = client; }
  void SetPackagePath(const std::string& zip_path);
  // One GET of the formula library's archive into the package path +
  // ".tmp", unless the package is unpacked already. False when nothing was
  // sent.
  bool RequestPackage(const std::string& url);
  // Ends new work, drops queued downloads, waits for the one in flight and
  // joins the worker. Idempotent.
  void Stop();

  std::string PackageFolder();
  bool IsPackageReady();
  const std::string& PluginsFolder() const { return plugins_folder_; }

  void OnResponse(httpclientDll::Response response) override;
  void OnDownloadProgress(httpclientDll::Request request, double total, double now) override;
  void OnUploadProgress(httpclientDll::Request, double, double) override {}

 private:
  void WorkerLoop();
  bool Unpack(const PluginPackage& package);

  httpclientDll::HttpClientDll* client_ = nullptr;
  std::string plugins_folder_;
  std::thread worker_;
  std::map<std::string, PluginPackage> packages_;
  HANDLE download_event_ = nullptr;
  std::mutex lock_;
  std::atomic<bool> stop_{false};
  std::mutex path_lock_;  // the package path is read on the runtime's threads
  std::string package_path_;
};

// The tags of the package downloads.
inline constexpr const char* kJsDownloadTask = "js_download_task";
inline constexpr const char* kGifDownloadTask = "gif_download_task";

// A zip entry's name as a path below the target folder, or "" when it is
// absolute or climbs out with "..".
std::string SafeZipEntryPath(const std::string& entry);
