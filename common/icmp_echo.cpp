/*
 * Sends one ICMP echo request at a time and picks its reply out of whatever else the socket
 * receives. The constructor settles which kind of socket is held, and Echo depends on that choice:
 * the identifier, the start of the ICMP header and the TTL come from different places for a
 * datagram and a raw socket. Echo builds and sends the request, then polls in short steps until
 * its reply, the timeout or the cancel flag ends the wait. The sequence number lives in the object
 * and grows with each call, so a late reply to the previous call is not taken for the current one.
 */
#include "common/icmp_echo.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Upper bound of a single poll, so that a set cancel flag is noticed within about 10 ms even when
// nothing arrives.
constexpr int kWaitStepMs = 10;
constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxPayload = 1024;

// Adds the data as 16-bit words, low byte first, folds the carries back in and inverts the sum.
// The checksum field must still be zero while summing. The bytes 08 00 00 00 00 01 00 01 add up to
// 0x0208, inverted 0xFDF7, which a little-endian host stores as F7 FD, the order the wire needs.
uint16_t Checksum(const unsigned char* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
  if (size & 1) sum += data[size - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Raw sockets all see every echo reply of the host: each socket gets its own
// identifier so that concurrent pingers in one process never take each
// other's replies.
uint16_t NextRawIdentifier() {
  static std::atomic<uint16_t> counter{0};
  return static_cast<uint16_t>((static_cast<unsigned>(getpid()) * 31u + counter.fetch_add(1)) & 0xFFFF);
}

}  // namespace

IcmpSocket::IcmpSocket() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd_ >= 0) {
    datagram_ = true;
    int on = 1;
    // A datagram socket delivers no IP header, so the TTL has to come as a control message.
    // Without one Echo reports a TTL of 0.
    setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    return;
  }
  fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd_ < 0) {
    // This is the errno of the raw attempt; the one of the datagram attempt is not kept.
    open_error_ = errno;
    return;
  }
  identifier_ = NextRawIdentifier();
}

IcmpSocket::~IcmpSocket() { Close(); }

// Relies on the member initializers: fd_ is already -1 when the assignment calls Close, so nothing
// is closed by mistake.
IcmpSocket::IcmpSocket(IcmpSocket&& other) noexcept { *this = std::move(other); }

IcmpSocket& IcmpSocket::operator=(IcmpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    datagram_ = other.datagram_;
    open_error_ = other.open_error_;
    identifier_ = other.identifier_;
    sequence_ = other.sequence_;
    // Leaves the source invalid, so its destructor does not close the descriptor that now belongs
    // here.
    other.fd_ = -1;
  }
  return *this;
}

void IcmpSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int IcmpSocket::Echo(const in_addr& to, size_t payload_size, int timeout_ms, const std::atomic<bool>* cancel,
                     int* rtt_ms, int* ttl) {
  if (fd_ < 0) return kIcmpGeneralFailure;
  // Keeps a raw reply, at most 60 + 8 + 1024 = 1092 bytes with the longest IP header, within the
  // 1500-byte buffer below.
  payload_size = std::min(payload_size, kMaxPayload);
  const uint16_t sequence = ++sequence_;
  std::vector<unsigned char> message(kHeaderSize + payload_size, 0);
  message[0] = 8;  // echo request
  message[4] = static_cast<unsigned char>(identifier_ >> 8);
  message[5] = static_cast<unsigned char>(identifier_ & 0xFF);
  message[6] = static_cast<unsigned char>(sequence >> 8);
  message[7] = static_cast<unsigned char>(sequence & 0xFF);
  uint16_t sum = Checksum(message.data(), message.size());
  std::memcpy(&message[2], &sum, 2);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr = to;
  const auto start = std::chrono::steady_clock::now();
  if (sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target) !=
      static_cast<ssize_t>(message.size())) {
    return kIcmpGeneralFailure;
  }
  uint16_t identifier = identifier_;
  if (datagram_) {
    // The kernel puts its own identifier (the socket's port) in the request.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Has to follow the send, because an unbound ICMP socket gets its port only then. The replies
    // carry this number, not identifier_.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0) identifier = ntohs(local.sin_port);
  }

  // A timeout of 0 or less still sends the request but returns as timed out without reading.
  while (!(cancel && cancel->load())) {
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (waited >= timeout_ms) break;
    pollfd p{fd_, POLLIN, 0};
    // The last step is shortened to the time left: with a timeout of 25 ms and 20 ms gone, it
    // waits 5 ms.
    if (poll(&p, 1, static_cast<int>(std::min<long long>(kWaitStepMs, timeout_ms - waited))) <= 0) continue;

    unsigned char reply[1500];
    unsigned char control[64];
    sockaddr_in from{};
    iovec io{reply, sizeof reply};
    msghdr header{};
    header.msg_name = &from;
    header.msg_namelen = sizeof from;
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd_, &header, MSG_DONTWAIT);
    if (n <= 0) continue;

    // The low four bits of the first byte give the IP header length in 32-bit words: 0x45 means 5
    // * 4 = 20 bytes to skip.
    size_t ip_header = datagram_ ? 0 : static_cast<size_t>(reply[0] & 0x0F) * 4;
    if (static_cast<size_t>(n) < ip_header + kHeaderSize) continue;
    const unsigned char* icmp = reply + ip_header;
    uint16_t id = static_cast<uint16_t>((icmp[4] << 8) | icmp[5]);
    uint16_t seq = static_cast<uint16_t>((icmp[6] << 8) | icmp[7]);
    // A raw socket also sees our own request on loopback and other
    // processes' traffic: wait on for our own reply.
    if (icmp[0] != 0 || id != identifier || seq != sequence || from.sin_addr.s_addr != to.s_addr) continue;

    int reply_ttl = 0;
    if (datagram_) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) std::memcpy(&reply_ttl, CMSG_DATA(c), sizeof reply_ttl);
      }
    } else {
      // Byte 8 of the IPv4 header is the TTL.
      reply_ttl = reply[8];
    }
    if (rtt_ms) {
      *rtt_ms = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    if (ttl) *ttl = reply_ttl;
    return kIcmpSuccess;
  }
  return kIcmpTimedOut;
}
