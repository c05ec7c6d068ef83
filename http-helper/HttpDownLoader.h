// Pooled file downloads: each downloader owns a pool of 3 workers and
// reports progress and a result code through its delegate, on the worker
// thread.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>

#include "common/httpclient/ThreadPool.h"

namespace httpclient {

class FileDownloader {
 public:
  // Copied whole wherever it is passed.
  struct Task {
    int id = 0;
    std::string name;  // the caller's kind of download
    std::string url;
    std::string local_path;
    FileDownloader* owner = nullptr;  // set by AddTask
  };

  // Results of OnDownloadDone.
  enum Result {
    kDone = 0,           // status 200 or 201
    kFileFailed = 1,     // the target file could not be opened; nothing sent
    kInitFailed = 2,     // no transfer handle
    kBadStatus = 3,      // any other status
    kTransferFailed = 4, // no connection, time limit, refused certificate, ...
  };

  // Called on the workers, several at a time.
  class Delegate {
   public:
    virtual void OnDownloadProgress(Task task, double total, double now) { (void)task, (void)total, (void)now; }
    virtual void OnDownloadDone(Task task, int result) { (void)task, (void)result; }

   protected:
    ~Delegate() = default;
  };

  explicit FileDownloader(Delegate* delegate);
  // Tasks not yet started are dropped; running ones end first (each within
  // its 60-second limit).
  ~FileDownloader();
  FileDownloader(const FileDownloader&) = delete;
  FileDownloader& operator=(const FileDownloader&) = delete;

  // Nothing once stopped.
  void AddTask(const Task& task);
  // Drops the queued tasks, aborts the running transfers and joins the
  // workers, so a closing window never waits on a transfer. The delegate
  // hears nothing from then on. Not from a worker; later calls do nothing.
  void Stop();
  bool stopped() const { return stopped_.load(); }

 private:
  void Download(int index, Task* task);

  Delegate* delegate_;
  std::atomic<bool> stopped_{false};
  ThreadPool pool_{3};
  std::list<Task*> pending_;  // every task added, freed at destruction
  std::mutex mutex_;
};

// Same shape, own records. Its owner makes it without a delegate and never
// gives it a task.
class FileDownloader2 {
 public:
  struct Task {
    int id = 0;
    std::string name;
    std::string url;
    std::string local_path;
  };

  class Delegate {
   public:
    virtual void OnDownloadProgress(Task task, double total, double now) { (void)task, (void)total, (void)now; }
    virtual void OnDownloadDone(Task task, int result) { (void)task, (void)result; }
    virtual ~Delegate() = default;
  };

  FileDownloader2();
  ~FileDownloader2();
  FileDownloader2(const FileDownloader2&) = delete;
  FileDownloader2& operator=(const FileDownloader2&) = delete;

 private:
  Delegate* delegate_ = nullptr;
  ThreadPool pool_{3};
  std::list<Task*> pending_;
  std::mutex mutex_;
};

}  // namespace httpclient
