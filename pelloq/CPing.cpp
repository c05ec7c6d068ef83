#include "CPing.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace Kavmo {
namespace {

constexpr int kPeriodMs = 3000;
constexpr int kStepMs = 50;
constexpr int kReplyTimeoutMs = 3000;
constexpr int kWaitStepMs = 10;
constexpr size_t kMessageSize = 48;

int64_t NowMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

uint16_t Checksum(const unsigned char* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
  if (size & 1) sum += data[size - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

CPing::~CPing() { Stop(); }

bool CPing::Start() {
  if (running_.exchange(true)) return false;
  thread_ = std::thread(&CPing::Run, this);
  return true;
}

void CPing::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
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
    since_last += kStepMs;
  }
}

int CPing::PingOnce(const in_addr& address) {
  // An unprivileged ICMP datagram socket first; the kernel then owns the
  // identifier and hands us only our own replies, without the IP header.
  bool datagram = true;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    datagram = false;
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  }
  if (fd < 0) return -1;

  uint16_t identifier = static_cast<uint16_t>(getpid() & 0xFFFF);
  uint16_t sequence = ++sequence_;
  unsigned char message[kMessageSize] = {};
  message[0] = 8;
  message[4] = static_cast<unsigned char>(identifier >> 8);
  message[5] = static_cast<unsigned char>(identifier & 0xFF);
  message[6] = static_cast<unsigned char>(sequence >> 8);
  message[7] = static_cast<unsigned char>(sequence & 0xFF);
  int64_t sent_ms = NowMs();
  for (int i = 0; i < 8; ++i) message[8 + i] = static_cast<unsigned char>((static_cast<uint64_t>(sent_ms) >> (8 * i)) & 0xFF);
  uint16_t sum = Checksum(message, sizeof message);
  std::memcpy(message + 2, &sum, 2);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = address;
  if (sendto(fd, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != static_cast<ssize_t>(sizeof message)) {
    close(fd);
    return -1;
  }
  if (datagram) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) identifier = ntohs(local.sin_port);
  }

  int result = -1;
  auto start = std::chrono::steady_clock::now();
  while (!stop_requested_) {
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (waited > kReplyTimeoutMs) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kWaitStepMs) <= 0) continue;
    unsigned char reply[1500];
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    if (n <= 0) break;
    size_t header = datagram ? 0 : static_cast<size_t>(reply[0] & 0x0F) * 4;
    if (static_cast<size_t>(n) < header + 16) continue;
    const unsigned char* icmp = reply + header;
    uint16_t id = static_cast<uint16_t>((icmp[4] << 8) | icmp[5]);
    uint16_t seq = static_cast<uint16_t>((icmp[6] << 8) | icmp[7]);
    // A raw socket also sees our own request on loopback and other
    // processes' traffic: wait on for our reply instead of giving up.
    if (icmp[0] != 0 || id != identifier || seq != sequence) continue;
    uint64_t carried = 0;
    for (int i = 0; i < 8; ++i) carried |= static_cast<uint64_t>(icmp[8 + i]) << (8 * i);
    result = static_cast<int>(NowMs() - static_cast<int64_t>(carried));
    if (result < 0) result = 0;
    break;
  }
  close(fd);
  return result;
}

}  // namespace Kavmo
