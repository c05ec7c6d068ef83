// The local push server on its own: the pen connection's "ready", messages
// whole, in pieces, binary or not UTF-8, refused page origins, a busy port,
// and no listener call once the listener is removed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "testing/closed_port.h"
#include "testing/ws_client.h"
#include "websockets.h"

namespace {

using testing_support::WsClient;

// The lock guards heard because the server may deliver messages while the test thread is reading.
// Readers get a copy from Heard(), so no reference to the list is used outside the lock.
struct Listener : websockets::Delegate {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> heard;
  void OnMessage(std::string text) override {
    std::lock_guard<std::mutex> g(lock);
    heard.push_back(std::move(text));
    changed.notify_all();
  }
  // The predicate is checked before the first wait, so messages that came before the call count at
  // once. It asks for at least count, not exactly that many, and gives false after ten seconds.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(10), [&] { return heard.size() >= count; });
  }
  std::vector<std::string> Heard() {
    std::lock_guard<std::mutex> g(lock);
    return heard;
  }
};

class PushServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing_support::ClosedPort();
    server().Start(port_);
    server().AddDelegate(&listener_);
    // A failed assertion here skips the test body, yet gtest still runs TearDown, so the server is
    // stopped either way.
    ASSERT_TRUE(WaitServing());
  }
  // The server is one instance shared by all the tests in this program, so everything set on it or
  // in the environment has to be undone here. The listener goes first, because it is a member of
  // the fixture and is destroyed soon after.
  void TearDown() override {
    server().RemoveDelegate(&listener_);
    server().Stop();
    unsetenv("KESTRIN_PUSH_ORIGINS");
  }
  static websockets& server() { return websockets::Instance(); }
  // Polls at most 500 times with 10 ms between, about five seconds, then asks once more so the
  // result is the state after the last wait.
  static bool WaitServing() {
    for (int i = 0; i < 500 && !server().serving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server().serving();
  }
  // A message that is sure to have been read after everything sent before it.
  void Flush(WsClient& client, size_t expected) {
    // The expected number covers everything heard since the test began, this flush included: after
    // one earlier message it is 2. If a message that should be ignored did get through, the last
    // one heard might not be the flush, or the list would be longer than the test allows.
    ASSERT_TRUE(client.SendText("flush"));
    ASSERT_TRUE(listener_.WaitFor(expected));
    EXPECT_EQ(listener_.Heard().back(), "flush");
  }

  int port_ = 0;
  Listener listener_;
};

TEST_F(PushServerTest, PenConnectionIsAnsweredReadyAndReplacedOnlyByAnother) {
  WsClient first, second, other;
  ASSERT_TRUE(first.Connect(port_));
  ASSERT_TRUE(first.SendText("startsendpen"));
  std::string answer;
  ASSERT_TRUE(first.ReadText(&answer));
  EXPECT_EQ(answer, "ready");
  EXPECT_TRUE(server().has_pen_connection());

  ASSERT_TRUE(second.Connect(port_));
  ASSERT_TRUE(second.SendText("startsendpen"));
  ASSERT_TRUE(second.ReadText(&answer));
  EXPECT_EQ(answer, "ready");
  // The first is no longer the pen connection: closing it keeps the second.
  first.Close();
  ASSERT_TRUE(other.Connect(port_));
  // With a blank after it the request is a message like any other.
  ASSERT_TRUE(other.SendText("startsendpen "));
  // Two means the blank-ended request and the flush. The two exact requests sent before were
  // answered by the server and did not reach the listener, or they would come first in the list.
  Flush(other, 2);
  EXPECT_EQ(listener_.Heard()[0], "startsendpen ");
  other.Close();
  EXPECT_TRUE(server().has_pen_connection());
  second.Close();
  // The server learns of the close in its own time, so the flag is polled before it is checked.
  for (int i = 0; i < 500 && server().has_pen_connection(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(server().has_pen_connection());
}

TEST_F(PushServerTest, MessagesWholeInPiecesAndThoseIgnored) {
  WsClient client;
  ASSERT_TRUE(client.Connect(port_));
  ASSERT_TRUE(client.SendText("{\"type\":\"replay\"}"));
  // Three fragments of one message must be heard as a single joined text, not as three.
  ASSERT_TRUE(client.SendFragments({"{\"type\":", "\"correct\",", "\"hw_id\":\"9\"}"}));
  // Larger than the library's receive buffer, so it arrives in parts too.
  const std::string large(20000, 'x');
  ASSERT_TRUE(client.SendText(large));
  ASSERT_TRUE(client.SendBinary("binary"));
  // C3 opens a two-byte sequence, but 28 is no continuation byte, so the text is not valid UTF-8.
  ASSERT_TRUE(client.SendText(std::string("bad \xC3\x28 utf-8")));
  ASSERT_TRUE(client.SendText(std::string("\xED\xA0\x80")));  // a surrogate
  ASSERT_TRUE(client.SendText("\xE4\xB8\xAD\xE6\x96\x87"));  // 中文
  // Seven messages went out, and the binary one and the two malformed ones are dropped without
  // closing the connection. That leaves four, and the flush makes five.
  Flush(client, 5);
  std::vector<std::string> heard = listener_.Heard();
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[0], "{\"type\":\"replay\"}");
  EXPECT_EQ(heard[1], "{\"type\":\"correct\",\"hw_id\":\"9\"}");
  EXPECT_EQ(heard[2], large);
  EXPECT_EQ(heard[3], "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST_F(PushServerTest, AMessageOverItsLimitClosesOnlyItsConnection) {
  WsClient big, small;
  ASSERT_TRUE(big.Connect(port_));
  ASSERT_TRUE(small.Connect(port_));
  // The pieces add up to 80000 characters, four times the 20000 that another test gets through
  // whole, so the limit has to hold for the joined message.
  ASSERT_TRUE(big.SendFragments({std::string(40000, 'a'), std::string(40000, 'b')}));
  EXPECT_TRUE(big.WaitClosed());
  // The flush is the first message heard, so no part of the oversized one was passed on, and the
  // other connection still works.
  Flush(small, 1);
  EXPECT_EQ(listener_.Heard().size(), 1u);
}

TEST_F(PushServerTest, PageOriginsAreRefusedUnlessSet) {
  WsClient page;
  EXPECT_FALSE(page.Connect(port_, "https://example.com"));
  // Set while the server is already running, so the list has to be read when a connection comes in
  // and not just at the start.
  setenv("KESTRIN_PUSH_ORIGINS", "http://a.test,https://example.com", 1);
  EXPECT_TRUE(page.Connect(port_, "https://example.com"));
  WsClient other;
  // A listed origin must not match as a mere prefix of a longer one.
  EXPECT_FALSE(other.Connect(port_, "https://example.com.evil"));
}

TEST_F(PushServerTest, ListensOnLoopbackOnly) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all, in which case the pointer is null.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    // A copy, so the port can be set without writing into the system's list.
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    // The top byte in host order is the first part of the address, so this leaves out all of
    // 127.x.x.x.
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ++tried;
  }
  freeifaddrs(list);
  // With nothing tried the loop proves nothing, so the test reports a skip instead of a pass. The
  // skip returns at once, which is why the list is freed first.
  if (!tried) GTEST_SKIP() << "no address but loopback";
}

TEST_F(PushServerTest, NoListenerCallAfterItsRemoval) {
  WsClient client;
  ASSERT_TRUE(client.Connect(port_));
  Flush(client, 1);
  // TearDown removes the same listener again, so removing one that is no longer registered has to
  // be accepted.
  server().RemoveDelegate(&listener_);
  ASSERT_TRUE(client.SendText("after"));
  Listener later;
  server().AddDelegate(&later);
  ASSERT_TRUE(client.SendText("flush"));
  // The send does not wait for the server to read, so the new listener may hear "after" as well as
  // the flush. One message is enough here, since the check that matters is on the old listener.
  ASSERT_TRUE(later.WaitFor(1));
  server().RemoveDelegate(&later);
  EXPECT_EQ(listener_.Heard().size(), 1u);
}

// Does without the fixture, whose SetUp insists on a server that is serving.
TEST(PushServer, ABusyPortLeavesNoServerAndStopReturns) {
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(busy, 4), 0);
  socklen_t size = sizeof address;
  // The bind asked for port 0, so the system picked a free one, and this reads back which.
  getsockname(busy, reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);

  websockets& server = websockets::Instance();
  server.Start(port);
  EXPECT_EQ(server.port(), port);
  // The failed start ends its thread; a second Start makes none.
  server.Start(port + 1);
  EXPECT_EQ(server.port(), port);
  for (int i = 0; i < 500 && !server.start_failed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(server.start_failed());
  EXPECT_FALSE(server.serving());
  server.Stop();
  // Stop clears the port even after a failed start, so the shared instance can be started again by
  // a later test.
  EXPECT_EQ(server.port(), 0);
  close(busy);
}

TEST(PushServer, PortSetting) {
  unsetenv("KESTRIN_PUSH_PORT");
  EXPECT_EQ(websockets::ConfiguredPort(), 7635);
  setenv("KESTRIN_PUSH_PORT", "9123", 1);
  EXPECT_EQ(websockets::ConfiguredPort(), 9123);
  // Zero and 70000 lie outside 1 to 65535, and "12ab" must not be read as 12. A bad value gives
  // the default and is not clamped.
  for (const char* bad : {"0", "70000", "12ab", "-5"}) {
    setenv("KESTRIN_PUSH_PORT", bad, 1);
    EXPECT_EQ(websockets::ConfiguredPort(), 7635) << bad;
  }
  unsetenv("KESTRIN_PUSH_PORT");
}

}  // namespace
