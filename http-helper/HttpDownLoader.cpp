/*
 * Downloads one file per task with libcurl on the pool's workers. AddTask copies the task into
 * pending_ and pushes the pointer to the pool; Download opens the target, runs the transfer and
 * reduces the outcome to one result code for the delegate. WriteBlock and ReportProgress are the
 * libcurl callbacks and reach the transfer's state through context pointers. The atomic stopped_
 * links Stop to AddTask, ReportProgress and Download. FileDownloader2 only frees its own records.
 */
#include "HttpDownLoader.h"

#include <curl/curl.h>
#include <glog/logging.h>

#include <cstdio>

#include "common/curl_policy.h"

namespace httpclient {
namespace {

struct Target {
  FILE* file = nullptr;
  bool write_failed = false;
};

// A short write fails the transfer: a full disk is no completed download.
size_t WriteBlock(char* data, size_t size, size_t count, void* context) {
  auto* target = static_cast<Target*>(context);
  size_t written = std::fwrite(data, 1, size * count, target->file);
  // With size 1 and count 16384, a write of 16000 bytes sets the flag, and the differing return
  // value makes libcurl end the transfer with CURLE_WRITE_ERROR.
  if (written != size * count) target->write_failed = true;
  return written;
}

struct ProgressContext {
  FileDownloader::Delegate* delegate;
  const FileDownloader::Task* task;
  const std::atomic<bool>* stopped;
};

// A stop aborts the transfer at its next progress call.
int ReportProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* progress = static_cast<ProgressContext*>(context);
  // A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, the code by which Download
  // knows to remove the file.
  if (progress->stopped->load()) return 1;
  if (progress->delegate) {
    progress->delegate->OnDownloadProgress(*progress->task, static_cast<double>(total), static_cast<double>(now));
  }
  return 0;
}

}  // namespace

FileDownloader::FileDownloader(Delegate* delegate) : delegate_(delegate) {}

FileDownloader::~FileDownloader() {
  // The pool goes first because its workers use the pointers freed below.
  pool_.Stop(false);
  std::lock_guard<std::mutex> lock(mutex_);
  for (Task* task : pending_) delete task;
  pending_.clear();
}

void FileDownloader::Stop() {
  // Set before the pool is stopped, so that a running transfer sees it and ends early.
  stopped_.store(true);
  pool_.Stop(false);
}

void FileDownloader::AddTask(const Task& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_.load()) return;
  // The copy outlives the caller's task and stays in pending_ after its download, until the
  // destructor.
  Task* copy = new Task(task);
  copy->owner = this;
  pending_.push_back(copy);
  pool_.Push([this](int index, Task* t) { Download(index, t); }, copy);
}

void FileDownloader::Download(int index, Task* task) {
  std::printf("process id: %d task id: %d url: %s local: %s\n", index, task->id, task->url.c_str(),
              task->local_path.c_str());
  std::fflush(stdout);
  if (stopped_.load()) return;
  int result = kDone;
  Target target;
  target.file = std::fopen(task->local_path.c_str(), "wb");
  if (!target.file) {
    LOG(INFO) << "!!! Failed to create file on the disk";
    result = kFileFailed;
  } else if (CURL* curl = curl_easy_init()) {
    ProgressContext progress{delegate_, task, &stopped_};
    curl_easy_setopt(curl, CURLOPT_URL, task->url.c_str());
    ApplyCurlPolicy(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBlock);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // libcurl calls no progress function unless this is 0, and without those calls a stop could
    // not abort the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode rc = curl_easy_perform(curl);
    // fclose writes out what stdio still buffers, so a full disk may show only here, after libcurl
    // has reported success.
    if (std::fclose(target.file) != 0) target.write_failed = true;
    target.file = nullptr;
    if (rc == CURLE_OK && target.write_failed) rc = CURLE_WRITE_ERROR;
    if (rc != CURLE_OK) {
      LOG(INFO) << "FileDownloader err:" << curl_easy_strerror(rc) << "  curlcode:" << rc;
      result = kTransferFailed;
    } else {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      LOG(INFO) << "res_code" << status;
      result = status == 200 || status == 201 ? kDone : kBadStatus;
    }
    curl_easy_cleanup(curl);
    // A stopped transfer leaves no half file that looks downloaded.
    if (rc == CURLE_ABORTED_BY_CALLBACK) std::remove(task->local_path.c_str());
  } else {
    std::fclose(target.file);
    LOG(INFO) << "!!!curl_easy_init faile";
    result = kInitFailed;
  }
  if (delegate_ && !stopped_.load()) delegate_->OnDownloadDone(*task, result);
}

FileDownloader2::FileDownloader2() = default;

FileDownloader2::~FileDownloader2() {
  pool_.Stop(false);
  std::lock_guard<std::mutex> lock(mutex_);
  for (Task* task : pending_) delete task;
  pending_.clear();
  (void)delegate_;
}

}  // namespace httpclient
