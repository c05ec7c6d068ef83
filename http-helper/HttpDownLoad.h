// Queued file downloads on a few worker threads of the downloader's own.
// Tasks wait first in, first out (at most 1000); each worker performs one
// with libcurl and tells the task's notify object. A failed download leaves
// no file behind. The owner calls StopAll before it destroys the
// downloader.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The owner's callbacks, on a worker thread (or the caller's thread for the
// answers AddTask gives at once). No lock of the downloader is held, so an
// implementation may add tasks. The owner keeps it alive for the life of the
// downloader.
class HttpDownloadNotify {
 public:
  virtual void OnDownloadProgress(int total, int now, int task_id, std::string url, std::string local_path) = 0;
  // `message` is valid only during the call.
  virtual void OnDownloadFailed(int code, const char* message, int task_id, std::string url,
                                std::string local_path) = 0;
  virtual void OnDownloadFinished(int task_id, std::string url, std::string local_path) = 0;

 protected:
  ~HttpDownloadNotify() = default;
};

// Made by AddTask, freed by the worker that performs it (or by StopAll while
// it still waits).
struct HttpDownLoadTask;

class HttpDownLoad {
 public:
  static constexpr size_t kMaxQueuedTasks = 1000;

  HttpDownLoad();
  // StopAll, then the workers are ended and joined.
  virtual ~HttpDownLoad();
  HttpDownLoad(const HttpDownLoad&) = delete;
  HttpDownLoad& operator=(const HttpDownLoad&) = delete;

  // Starts `count` workers (none for 0 or less). Once, after construction.
  bool Start(int count);

  // True when the task was queued or its file is already there (then
  // OnDownloadFinished has been called); false when refused or failed at
  // once (OnDownloadFailed with code 1 or 3 has been called, except for
  // the refusals after StopAll and for an empty url or path).
  bool AddTask(HttpDownloadNotify* notify, int task_id, bool overwrite, const std::string& url,
               const std::string& local_path);

  // Refuses new tasks for good, drops the waiting ones without a word,
  // aborts the running ones (reported failed) and returns once none runs.
  void StopAll();

 private:
  void Work();
  // True for a completed transfer; `status` is 0 without a reply.
  bool Transfer(HttpDownLoadTask* task, int* status);

  std::mutex running_mutex_;
  std::condition_variable running_cv_;
  std::vector<HttpDownLoadTask*> running_;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::unique_ptr<HttpDownLoadTask>> queue_;
  size_t exit_tasks_ = 0;  // queued behind the tasks by the destructor
  size_t active_ = 0;      // taken off the queue and not yet freed

  int worker_count_ = 0;
  std::vector<std::thread> workers_;
  bool stopping_ = false;  // under queue_mutex_
};
