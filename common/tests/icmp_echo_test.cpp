#include "common/icmp_echo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

in_addr Address(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address;
}

#define SKIP_WITHOUT_ICMP(socket) \
  if (!(socket).valid()) GTEST_SKIP() << "no ICMP socket can be had here (errno " << (socket).open_error() << ")"

TEST(IcmpEcho, LoopbackAnswersWithRoundTripAndTtl) {
  IcmpSocket socket;
  SKIP_WITHOUT_ICMP(socket);
  for (int i = 0; i < 3; ++i) {  // the sequence moves on; every reply is matched
    int rtt = -1, ttl = -1;
    ASSERT_EQ(socket.Echo(Address("127.0.0.1"), 32, 1000, nullptr, &rtt, &ttl), kIcmpSuccess) << i;
    EXPECT_GE(rtt, 0);
    EXPECT_GT(ttl, 0);
  }
}

TEST(IcmpEcho, RefusedSendCancelAndClosedSocket) {
  IcmpSocket socket;
  SKIP_WITHOUT_ICMP(socket);
  int rtt = -7;
  // Broadcast without permission is refused before anything is sent.
  EXPECT_EQ(socket.Echo(Address("255.255.255.255"), 32, 1000, nullptr, &rtt, nullptr), kIcmpGeneralFailure);
  EXPECT_EQ(rtt, -7);
  std::atomic<bool> cancel{true};
  EXPECT_EQ(socket.Echo(Address("127.0.0.1"), 32, 60000, &cancel, &rtt, nullptr), kIcmpTimedOut);

  IcmpSocket moved(std::move(socket));
  EXPECT_TRUE(moved.valid());
  EXPECT_FALSE(socket.valid());
  EXPECT_EQ(socket.Echo(Address("127.0.0.1"), 32, 1000, nullptr, &rtt, nullptr), kIcmpGeneralFailure);
}

// Pingers on several threads at once each get their own replies, raw
// sockets included (they all see every reply of the host).
TEST(IcmpEcho, ConcurrentSocketsEachGetTheirReplies) {
  {
    IcmpSocket probe;
    SKIP_WITHOUT_ICMP(probe);
  }
  std::vector<int> successes(6, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < successes.size(); ++t) {
    threads.emplace_back([t, &successes] {
      IcmpSocket socket;
      for (int i = 0; i < 5; ++i) {
        int rtt = 0;
        if (socket.Echo(Address("127.0.0.1"), 32, 1000, nullptr, &rtt, nullptr) == kIcmpSuccess) ++successes[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < successes.size(); ++t) EXPECT_EQ(successes[t], 5) << "thread " << t;
}

}  // namespace
