// Usage events of the main program, queued from any thread and posted one
// by one to the analytics endpoint by a worker thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One queued event; copied into the queue, owned by it until sent.
struct BiEvent {
  std::string name;  // without the "pc.1v1.fdstudent." prefix
  std::map<std::string, std::string> args;
};

class BiReporter {
 public:
  static BiReporter& GetInstance();
  BiReporter();
  // Stops the worker; events still queued are dropped.
  ~BiReporter();
  BiReporter(const BiReporter&) = delete;
  BiReporter& operator=(const BiReporter&) = delete;

  void Report(const std::string& name);
  void ReportWithArgs(const std::string& name, const std::map<std::string, std::string>& args);

  // Stores the URL and starts the worker; false when it already ran (the
  // URL is replaced either way).
  bool Start(const std::string& url);
  // Cuts a transfer in flight short, lets the worker finish its pass (the
  // rest of that pass fails at once) and joins it.
  void Stop();

  // The signed-in student's id, sent with every event from then on. The
  // login window sets it: the worker never reads the UI thread's records.
  void SetUserId(int uid) { uid_.store(uid); }
  // Readable on any thread, the pen vendors' included.
  int GetUserId() const { return uid_.load(); }

  // The event document as posted.
  std::string BuildDocument(const BiEvent& event) const;
  bool SendEvent(const BiEvent& event);
  bool Post(const std::string& url, const std::string& body);

 private:
  void Push(BiEvent event);
  std::vector<BiEvent> TakePending();
  void WorkerLoop();

  std::vector<BiEvent> pending_;
  std::mutex mutex_;  // guards pending_ and url_
  std::string version_;
  std::atomic<bool> running_{false};
  std::atomic<bool> aborting_{false};  // set by Stop until the worker ends
  std::atomic<int> uid_{0};
  std::shared_ptr<std::thread> worker_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::string url_;
};
