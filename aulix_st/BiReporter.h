// The classroom's usage events: queued from any thread by name and sent
// one by one to the analytics endpoint by one worker thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct BiEvent {
  std::string name;
  std::map<std::string, std::string> args;
};

struct SystemInfo {
  std::string os;  // nothing sets it
  std::string version;
};

class BiReporter {
 public:
  static BiReporter* GetInstance();
  BiReporter();
  ~BiReporter();
  BiReporter(const BiReporter&) = delete;
  BiReporter& operator=(const BiReporter&) = delete;

  void Report(const std::string& name);
  void ReportWithArgs(const std::string& name, const std::map<std::string, std::string>& args);
  // Stores the three values; false when the worker already runs.
  bool Start(const std::string& event_url, int uid, int student);
  void SetCourseId(const std::string& course_id);
  // Ends a transfer in progress and joins the worker; events still queued
  // stay unsent.
  void Stop();

  std::string BuildEvent(const BiEvent& event);
  bool SendEvent(const BiEvent& event);

 private:
  void Run();
  bool PostJson(const std::string& url, const std::string& text);

  std::list<BiEvent> pending_;
  std::mutex lock_;  // pending_, url_, uid_, student_, course_id_
  SystemInfo system_;
  std::atomic<bool> running_{false};
  std::thread worker_;
  std::string url_;
  int32_t uid_ = 0;
  int32_t student_ = 0;
  std::string course_id_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::mutex stop_mutex_;  // one Start or Stop at a time
};
