// Watches the host process and sets an event once it has ended.
#pragma once

#include <windows.h>

#include <thread>

class ProcessListener {
 public:
  static constexpr DWORD kPollMs = 5000;

  // `host_exit_event` (a manual-reset event owned by the caller, who keeps it
  // open for the listener's life) is set when the process has ended.
  explicit ProcessListener(HANDLE host_exit_event, DWORD poll_ms = kPollMs);
  // Stops the watching thread and joins it.
  ~ProcessListener();
  ProcessListener(const ProcessListener&) = delete;
  ProcessListener& operator=(const ProcessListener&) = delete;

  // Starts watching `pid`; once per listener.
  void Start(DWORD pid);
  // Ends the watch early (without setting the event) and joins the thread.
  void Stop();

 private:
  void Run();
  bool HostRunning() const;

  HANDLE host_exit_event_;
  HANDLE stop_event_;
  DWORD poll_ms_;
  DWORD pid_ = 0;
  std::thread thread_;
};
