/*
 * Keeps the state of each picture download behind one lock. The Queue methods hand out copies, so
 * the caller can feed the downloader without holding the lock. A worker's failure is marked at
 * once, but a success is just posted: the state becomes done when the window handles the record
 * and calls SetState.
 */
#include "windows/download_task_table.h"

#include "common/queued_records.h"

void DownloadTaskTable::Add(const Task& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_[task.id] = TrackedDownload{task, TrackedDownload::kQueued};
}

bool DownloadTaskTable::empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.empty();
}

std::vector<DownloadTaskTable::Task> DownloadTaskTable::QueueAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Task> copies;
  for (auto& [id, task] : tasks_) {
    task.state = TrackedDownload::kQueued;
    copies.push_back(task.task);
  }
  return copies;
}

// With one task done, one failed and one queued, it returns the failed one and sets all_done to
// false, as 1 of 3 is done. An empty table counts as all done (0 of 0).
std::vector<DownloadTaskTable::Task> DownloadTaskTable::QueueFailed(bool* all_done) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Task> copies;
  size_t done = 0;
  for (auto& [id, task] : tasks_) {
    if (task.state == TrackedDownload::kFailed) {
      task.state = TrackedDownload::kQueued;
      copies.push_back(task.task);
    } else if (task.state == TrackedDownload::kDone) {
      ++done;
    }
  }
  if (all_done) *all_done = done == tasks_.size();
  return copies;
}

void DownloadTaskTable::SetState(int id, int state) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tasks_.find(id);
  if (it != tasks_.end()) it->second.state = state;
}

int DownloadTaskTable::State(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tasks_.find(id);
  return it == tasks_.end() ? TrackedDownload::kQueued : it->second.state;
}

bool DownloadTaskTable::NoneOrDone(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tasks_.find(id);
  return it == tasks_.end() || it->second.state == TrackedDownload::kDone;
}

std::map<int, int> DownloadTaskTable::States() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<int, int> out;
  for (const auto& [id, task] : tasks_) out[id] = task.state;
  return out;
}

std::map<int, std::string> DownloadTaskTable::Paths() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<int, std::string> out;
  for (const auto& [id, task] : tasks_) out[id] = task.task.local_path;
  return out;
}

void DownloadTaskTable::OnFinished(const Task& task, int result, HWND target, UINT message) {
  if (result != httpclient::FileDownloader::kDone) {
    SetState(task.id, TrackedDownload::kFailed);
    return;
  }
  // The table is left alone here, so a task cannot read as done before its window has heard of it.
  PostRecord(target, message, 0, new TrackedDownload{task, TrackedDownload::kDone});
}

void DownloadTaskTable::FreePosted(HWND window, UINT message) {
  // The message serves as both ends of the range, so other queued messages stay.
  FreeQueuedRecords(window, message, message, [](const MSG& m) { delete reinterpret_cast<TrackedDownload*>(m.lParam); });
}
