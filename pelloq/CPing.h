// Pings a host every three seconds so that a failed transfer can be told
// apart: no network (last ping failed) or a server-side problem.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Kavmo {

class CPing {
 public:
  CPing() = default;
  ~CPing();
  CPing(const CPing&) = delete;
  CPing& operator=(const CPing&) = delete;

  // Set before Start.
  void SetHost(const std::string& host) { host_ = host; }
  bool Start();
  void Stop();
  // Round-trip time in ms of the last ping, -1 after a failed one, 0 before
  // the first.
  int LastRtt() const { return last_rtt_.load(); }
  // Pings done by the thread so far.
  int PingCount() const { return ping_count_.load(); }

  // One ICMP echo to the address; the round-trip time in ms or -1.
  int PingOnce(const in_addr& address);

 private:
  void Run();
  bool Sleep(int milliseconds);  // false when stopping

  std::string host_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_requested_{false};  // ends a ping waiting for its reply
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> last_rtt_{0};
  std::atomic<int> ping_count_{0};
};

}  // namespace Kavmo
