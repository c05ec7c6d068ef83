// The picture downloads of a window: from task id to the task and its state,
// filled before any download and never shrunk. The downloader's workers and
// the window's thread both write the states, under the table's lock.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http-helper/HttpDownLoader.h"

struct TrackedDownload {
  enum State { kQueued = 0, kFailed = 1, kDone = 2 };
  httpclient::FileDownloader::Task task;
  int state = kQueued;
};

class DownloadTaskTable {
 public:
  using Task = httpclient::FileDownloader::Task;

  // A task, queued; one with the same id is replaced.
  void Add(const Task& task);
  bool empty();
  // Every task queued afresh: the copies to hand to the downloader.
  std::vector<Task> QueueAll();
  // The failed tasks queued afresh, and whether every task is done.
  std::vector<Task> QueueFailed(bool* all_done);
  // An unknown id changes nothing, or reads as queued.
  void SetState(int id, int state);
  int State(int id);
  // Absent or finished.
  bool NoneOrDone(int id);
  std::map<int, int> States();
  std::map<int, std::string> Paths();

  // A download worker's report: a failure is marked here; a finished file
  // is posted to `target` as `message`, lParam a TrackedDownload made with
  // new that the window deletes (deleted here when no post is made).
  void OnFinished(const Task& task, int result, HWND target, UINT message);
  // The window's thread, as its window goes: the records posted to it and
  // not handled.
  static void FreePosted(HWND window, UINT message);

 private:
  std::mutex mutex_;
  std::map<int, TrackedDownload> tasks_;
};
