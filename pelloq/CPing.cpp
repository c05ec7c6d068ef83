/*
 * Runs one worker thread that resolves the host, sends an echo and stores the round-trip time in
 * an atomic for other threads to read. Stop ends both the wait for a reply and the pause between
 * pings, then joins.
 */
#include "CPing.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>

#include "common/icmp_echo.h"

namespace Kavmo {
namespace {

constexpr int kPeriodMs = 3000;
constexpr int kStepMs = 50;
constexpr int kReplyTimeoutMs = 3000;
constexpr size_t kPayloadSize = 40;

}  // namespace

CPing::~CPing() { Stop(); }

bool CPing::Start() {
  if (running_.exchange(true)) return false;
  thread_ = std::thread(&CPing::Run, this);
  return true;
}

void CPing::Stop() {
  {
    // Changed under the mutex Sleep waits with, so the wake-up can't fall between its check and
    // its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Cleared only after the join, so a later ping isn't ended at once.
  stop_requested_ = false;
}

bool CPing::Sleep(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !running_.load(); });
  return running_.load();
}

void CPing::Run() {
  int since_last = kPeriodMs;  // the first ping goes at once
  while (running_) {
    if (since_last >= kPeriodMs) {
      since_last = 0;
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_RAW;
      addrinfo* found = nullptr;
      if (getaddrinfo(host_.c_str(), nullptr, &hints, &found) == 0 && found) {
        in_addr address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
        last_rtt_ = PingOnce(address);
        ++ping_count_;
      } else if (found) {
        freeaddrinfo(found);
      }
    }
    if (!Sleep(kStepMs)) break;
    // Counts pauses alone, not the echo's time: 60 steps of 50 ms make 3000.
    since_last += kStepMs;
  }
}

int CPing::PingOnce(const in_addr& address) {
  IcmpSocket socket;
  int rtt = -1;
  if (socket.Echo(address, kPayloadSize, kReplyTimeoutMs, &stop_requested_, &rtt, nullptr) != kIcmpSuccess) return -1;
  return rtt;
}

}  // namespace Kavmo
