// The user's profile for customer service: filled by start-up and the
// device windows, sent to "/setCustomerService" on a thread of its own each
// time the student asks for help.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The system facts the profile carries.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  std::string GetOsName() const;
};

class ImReport {
 public:
  static ImReport& Instance();
  ImReport();
  // Stops and joins the report threads still running.
  ~ImReport();
  ImReport(const ImReport&) = delete;
  ImReport& operator=(const ImReport&) = delete;

  void SetUserName(std::string value);
  void SetPhone(std::string value);
  void SetUserId(std::string value);
  void SetRole(std::string value);
  void SetCameraStatus(std::string value);
  void SetPenStatus(std::string value);
  void SetEarphoneStatus(std::string value);
  void SetMicrophoneStatus(std::string value);
  void SetVersion(std::string value);

  // Set once after sign-in, before any report is asked for.
  void SetBaseUrl(const std::string& base_url, const std::string& session);
  // Where the outside address is learned; a service answering a plain GET
  // with {"origin": address}.
  void SetIpEchoUrl(const std::string& url);

  // Keeps the last 20.
  void AddUserAction(const std::string& action);
  std::string BuildUserLabel();
  // The request body; learns the outside address first.
  std::string BuildProfileJson();
  std::string GetOutsideIp();

  // One report: up to three attempts.
  void SendReport();
  static unsigned ReportThreadProc(ImReport* report);
  // Starts a report thread, kept until StopThreads. False once stopping.
  bool StartReport();
  // Aborts the transfers of the report threads and joins them.
  void StopThreads();

 private:
  // The phone number is masked in the form that is logged.
  std::string ProfileJson(const std::string& ip, bool mask_phone);
  bool PostReport(const std::string& body, std::string* reply, std::string* error_text);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::string user_name_;
  std::string phone_;
  std::string user_id_;
  std::string role_;
  std::string camera_status_;
  std::string pen_status_;
  std::string earphone_status_;
  std::string microphone_status_;
  std::string net_status_;
  std::string net_detail_;
  std::string version_;
  std::list<std::string> user_actions_;
  std::mutex lock_;
  SystemInfo system_info_;
  std::string report_url_;
  std::string session_value_;
  std::string ip_echo_url_;
  std::mutex threads_lock_;
  std::vector<std::thread> report_threads_;
  // Set by StopThreads: every transfer of the report threads ends.
  std::atomic<bool> stopping_{false};
};
