/*
 * Downloads files on a set of worker threads: AddTask checks a request and queues it, Work takes
 * it out and opens the target, and Transfer lets libcurl write into it. Results reach the notify
 * object on the worker thread, or on the caller's thread when AddTask settles the matter at once.
 * queue_mutex_ guards the queue and the counters, running_mutex_ the list of running tasks.
 * StopAll drops waiting tasks, marks running ones and waits for them, and the destructor then lets
 * the workers leave and joins them.
 */
#include "HttpDownLoad.h"

#include <curl/curl.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "common/curl_policy.h"
#include "common/path_util.h"

// Plain record: the queue owns it while it waits, then the worker that
// performs it.
struct HttpDownLoadTask {
  // libcurl hands back one pointer per callback, and WriteBlock serves both body and headers. The
  // address of one of these tells it which stream it has and leads back to the task.
  struct Receiver {
    int tag = 0;
    // Atomic because StopAll sets it from another thread while the curl callbacks read it without
    // a lock.
    std::atomic<bool> stop{false};
    HttpDownLoadTask* task = nullptr;
  };

  Receiver body;  // tag 0
  int task_id = 0;
  // Not owned and may be null. A non-null one must stay alive until its task is finished or
  // dropped.
  HttpDownloadNotify* notify = nullptr;
  std::string url;
  std::string local_path;
  FILE* file = nullptr;  // open only while the transfer runs
  bool write_failed = false;
  Receiver header;  // tag 1
};

namespace {

constexpr char kCreateFailedFormat[] = "创建文件（%s）失败，错误码：%d。";

// The error a create-or-truncate open of `path` would meet, 0 when it would
// succeed. Checked without creating anything: the file is only opened once
// its transfer starts.
int CreateError(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return access(path.c_str(), W_OK) == 0 ? 0 : errno;
  }
  // Any error but "not found" is final. For a missing file the answer depends on the folder that
  // would hold it.
  if (errno != ENOENT) return errno;
  std::string::size_type slash = path.find_last_of('/');
  // "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", where cutting at the slash
  // would leave an empty path.
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string CreateFailedMessage(const std::string& path, int error) {
  char message[1024];
  std::snprintf(message, sizeof message, kCreateFailedFormat, path.c_str(), error);
  return message;
}

// libcurl aborts the transfer when the returned count differs from the one offered, so returning 0
// for a non-empty block is how a stop takes effect. Header blocks are accepted and discarded.
size_t WriteBlock(char* data, size_t size, size_t count, void* context) {
  auto* receiver = static_cast<HttpDownLoadTask::Receiver*>(context);
  if (receiver->tag == 1) {
    if (receiver->stop) {
      LOG(WARNING) << "-----------------body stop!!!!";
      return 0;
    }
    return size * count;
  }
  HttpDownLoadTask* task = receiver->task;
  if (receiver->stop) {
    LOG(WARNING) << "-----------------header stop!!!!";
    return 0;
  }
  size_t written = std::fwrite(data, 1, size * count, task->file);
  // A short write (a full disk) fails the download instead of passing a
  // cut file off as complete.
  if (written != size * count) task->write_failed = true;
  return written;
}

// A nonzero result makes libcurl abort. `total` is 0 while the size is unknown, so a receiver must
// not divide by it unchecked.
int ReportProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* task = static_cast<HttpDownLoadTask*>(context);
  // A stopped task ends here too, not only at its next data block: a
  // stalled server sends none.
  if (task->body.stop) return 1;
  if (task->notify) {
    task->notify->OnDownloadProgress(static_cast<int>(total), static_cast<int>(now), task->task_id, task->url,
                                     task->local_path);
  }
  return 0;
}

}  // namespace

HttpDownLoad::HttpDownLoad() = default;

HttpDownLoad::~HttpDownLoad() {
  StopAll();
  LOG(WARNING) << "download destruc start";
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Each worker uses up one of these when it leaves, so there must be one per thread: after
    // Start(3) the count rises by 3. With fewer, a join below would wait forever.
    exit_tasks_ += static_cast<size_t>(worker_count_ > 0 ? worker_count_ : 0);
  }
  queue_cv_.notify_all();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  LOG(WARNING) << "download destruc end";
}

// Call it once per object, because the destructor counts on worker_count_ matching the number of
// threads. With a count of 0, tasks are queued but none runs.
bool HttpDownLoad::Start(int count) {
  worker_count_ = count;
  for (int i = 0; i < count; ++i) workers_.emplace_back(&HttpDownLoad::Work, this);
  return true;
}

// True means the task was queued or the file was already there. The failure code passed to notify
// is 1 for a full queue and 3 for a file that cannot be created. A refusal after StopAll or for an
// empty argument calls no notify.
bool HttpDownLoad::AddTask(HttpDownloadNotify* notify, int task_id, bool overwrite, const std::string& url,
                           const std::string& local_path) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (stopping_) {
      LOG(ERROR) << "RefuseAddTask";
      LOG(INFO) << "refuse add task";
      return false;
    }
  }
  if (url.empty() || local_path.empty()) {
    LOG(INFO) << "url or local path error";
    return false;
  }
  if (!overwrite && FileExists(local_path)) {
    if (notify) notify->OnDownloadFinished(task_id, url, local_path);
    return true;
  }
  if (int error = CreateError(local_path)) {
    std::string message = CreateFailedMessage(local_path, error);
    LOG(ERROR) << message;
    if (notify) notify->OnDownloadFailed(3, message.c_str(), task_id, url, local_path);
    return false;
  }
  auto task = std::make_unique<HttpDownLoadTask>();
  task->body.tag = 0;
  task->body.task = task.get();
  task->header.tag = 1;
  task->header.task = task.get();
  task->task_id = task_id;
  task->notify = notify;
  task->url = url;
  task->local_path = local_path;
  // Remembered so that notify runs after the lock is released. A callback that adds another task
  // would otherwise lock queue_mutex_ twice on one thread.
  bool full = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (queue_.size() >= kMaxQueuedTasks) {
      full = true;
    } else {
      queue_.push_back(std::move(task));
    }
  }
  if (full) {
    LOG(ERROR) << "out of max task!!";
    if (notify) notify->OnDownloadFailed(1, "", task_id, url, local_path);
    return false;
  }
  queue_cv_.notify_one();
  LOG(INFO) << "add task success:  url : " << url;
  return true;
}

// Dropped tasks get no notification. Do not call this from a notify callback on a worker: that
// worker counts as active until the callback returns, so the wait would not end.
void HttpDownLoad::StopAll() {
  std::deque<std::unique_ptr<HttpDownLoadTask>> dropped;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  dropped.clear();
  {
    std::lock_guard<std::mutex> lock(running_mutex_);
    for (HttpDownLoadTask* task : running_) {
      task->body.stop = true;
      task->header.stop = true;
    }
  }
  std::unique_lock<std::mutex> lock(queue_mutex_);
  queue_cv_.wait(lock, [this] { return active_ == 0; });
}

void HttpDownLoad::Work() {
  for (;;) {
    std::unique_ptr<HttpDownLoadTask> task;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_cv_.wait(lock, [this] { return !queue_.empty() || exit_tasks_ > 0; });
      // Queued work goes first: a worker leaves only when it wakes to an empty queue, which then
      // means an exit was requested.
      if (queue_.empty()) {
        --exit_tasks_;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
      // Raised under the same lock as the removal, so StopAll cannot find an empty queue and zero
      // active tasks while one is in hand.
      ++active_;
    }
    {
      std::lock_guard<std::mutex> lock(running_mutex_);
      running_.push_back(task.get());
    }
    {
      // StopAll may have marked the running list just before this task
      // joined it.
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (stopping_) {
        task->body.stop = true;
        task->header.stop = true;
      }
    }

    int status = 0;
    bool completed = false;
    task->file = std::fopen(task->local_path.c_str(), "wb");
    if (!task->file) {
      std::string message = CreateFailedMessage(task->local_path, errno);
      LOG(ERROR) << message;
      if (task->notify) task->notify->OnDownloadFailed(3, message.c_str(), task->task_id, task->url, task->local_path);
    } else {
      completed = Transfer(task.get(), &status);
      // fclose writes out what is still buffered, so a full disk may first show here.
      if (std::fclose(task->file) != 0) task->write_failed = true;
      task->file = nullptr;
      if (task->write_failed) completed = false;
      if (!completed) {
        RemoveFile(task->local_path);
        LOG(INFO) << "[DownLoad Info] failed http code: " << status << " url: " << task->url;
        if (task->notify) task->notify->OnDownloadFailed(-1, "libcurl error", task->task_id, task->url, task->local_path);
      } else if (status == 200 || status == 204 || status == 304) {
        LOG(INFO) << "[DownLoad Info] success http code: " << status << " url: " << task->url;
        if (task->notify) task->notify->OnDownloadFinished(task->task_id, task->url, task->local_path);
      } else {
        LOG(INFO) << "[DownLoad Info] failed http code: " << status << " url: " << task->url;
        // The server's error page was written to the target like any body, so it must not stay
        // there as the download.
        RemoveFile(task->local_path);
        char message[64];
        std::snprintf(message, sizeof message, "download failed error code: %d", status);
        if (task->notify) task->notify->OnDownloadFailed(-1, message, task->task_id, task->url, task->local_path);
      }
    }

    {
      // The pointer leaves the list before the task is destroyed, so StopAll cannot mark a freed
      // task. active_ drops only after that.
      std::lock_guard<std::mutex> lock(running_mutex_);
      for (auto it = running_.begin(); it != running_.end(); ++it) {
        if (*it == task.get()) {
          running_.erase(it);
          break;
        }
      }
    }
    task.reset();
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      --active_;
    }
    // Workers and StopAll wait on the same condition variable, so waking a single thread could
    // miss StopAll.
    queue_cv_.notify_all();
  }
}

bool HttpDownLoad::Transfer(HttpDownLoadTask* task, int* status) {
  *status = 0;
  CURL* curl = curl_easy_init();
  if (!curl) {
    LOG(ERROR) << "curl_easy_init() failed:";
    return false;
  }
  task->header.tag = 1;
  task->header.stop = task->body.stop.load();
  curl_easy_setopt(curl, CURLOPT_URL, task->url.c_str());
  // Options set after this call override the same ones set inside it.
  ApplyCurlPolicy(curl);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBlock);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &task->body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WriteBlock);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &task->header);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, task);
  curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  // Together with the next line: less than 1 byte per second for 10 seconds ends the transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  // Keeps libcurl from using signals for timeouts, which is required with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  *status = static_cast<int>(code);
  if (rc == CURLE_OK) {
    LOG(WARNING) << "[DOWNLOAD INFO] Status code: " << code << ", URL: " << task->url;
    // True means the transfer itself ended well. Work still judges the HTTP status.
    return true;
  }
  LOG(WARNING) << "[Curl Error] Code: " << rc << ", Detail: " << curl_easy_strerror(rc) << ", URL: " << task->url;
  return false;
}
