// One ICMP echo request and its reply, shared by every pinger of the
// system. An unprivileged ICMP datagram socket is used when the system
// grants one (net.ipv4.ping_group_range), a raw socket when the process may
// open one; with neither, no echo can be sent at all.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Status codes of an echo, numbered as the Windows ICMP functions number
// them, because callers log and compare them.
constexpr int kIcmpSuccess = 0;
constexpr int kIcmpTimedOut = 11010;       // no reply within the timeout
constexpr int kIcmpGeneralFailure = 11050;  // the request could not be sent

// An open ICMP socket. Owned by one thread at a time; moves, never copies.
class IcmpSocket {
 public:
  // Opens a datagram socket, else a raw one; valid() tells which worked.
  IcmpSocket();
  ~IcmpSocket();
  IcmpSocket(IcmpSocket&& other) noexcept;
  IcmpSocket& operator=(IcmpSocket&& other) noexcept;
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;

  bool valid() const { return fd_ >= 0; }
  bool datagram() const { return datagram_; }
  // errno of the failed open, 0 when valid.
  int open_error() const { return open_error_; }

  // Sends one echo request with `payload_size` zero bytes to `to` and waits
  // up to `timeout_ms` for its reply. Returns kIcmpSuccess with the round
  // trip in milliseconds and the reply's TTL, kIcmpTimedOut, or
  // kIcmpGeneralFailure (invalid socket, refused send). A set `cancel` ends
  // the wait early as a time-out.
  int Echo(const in_addr& to, size_t payload_size, int timeout_ms, const std::atomic<bool>* cancel, int* rtt_ms,
           int* ttl);

 private:
  void Close();

  int fd_ = -1;
  bool datagram_ = false;
  int open_error_ = 0;
  uint16_t identifier_ = 0;
  uint16_t sequence_ = 0;
};
