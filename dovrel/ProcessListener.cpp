/*
 * Polls a process from a background thread and signals the caller's event when it is gone. A
 * second event, private to the class, cuts the wait short, and that way out leaves the caller's
 * event unset.
 */
#include "ProcessListener.h"

#include <glog/logging.h>

ProcessListener::ProcessListener(HANDLE host_exit_event, DWORD poll_ms)
    : host_exit_event_(host_exit_event), stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), poll_ms_(poll_ms) {}

ProcessListener::~ProcessListener() {
  // The thread waits on the stop event, so it must be joined before the handle closes.
  Stop();
  if (stop_event_) CloseHandle(stop_event_);
}

void ProcessListener::Start(DWORD pid) {
  if (thread_.joinable()) return;
  // Set before the thread starts, so Run can read it without a lock.
  pid_ = pid;
  thread_ = std::thread(&ProcessListener::Run, this);
  LOG(INFO) << "Listener start ";
}

void ProcessListener::Stop() {
  if (!thread_.joinable()) return;
  if (stop_event_) SetEvent(stop_event_);
  thread_.join();
}

bool ProcessListener::HostRunning() const {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid_);
  // A process that cannot be opened counts as ended, so the event is then set at once.
  if (!process) return false;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

void ProcessListener::Run() {
  while (HostRunning()) {
    if (!stop_event_) {
      Sleep(poll_ms_);
      continue;
    }
    // The stop event doubles as the pause, so Stop never waits out a poll.
    if (WaitForSingleObject(stop_event_, poll_ms_) != WAIT_TIMEOUT) return;
  }
  LOG(INFO) << "Host exit";
  SetEvent(host_exit_event_);
}
