/*
 * Checks the text of tracking events, their delivery to a development server, and the ICMP ping.
 * Event texts are built directly, without starting the sender. The delivery tests configure a
 * tracker, start it, queue events and then read back what the server stored, which needs a wait
 * because sending runs in the background. The ping tests skip themselves where loopback cannot be
 * pinged.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "CTrackImpl.h"
#include "test_util.h"
#include "testing/devserver_fixture.h"

namespace {

using Kavmo::CPing;
using Kavmo::CTrackImpl;
using Kavmo::TrackDetail;
using pelloq_test::ParseJson;
using pelloq_test::WaitFor;

// The event with its time stamp blanked, so it compares as text.
std::string WithoutTs(const std::string& event) {
  // Cuts from the "ts" key to the comma after its value, so "ts":1700000000123,"body" becomes
  // "ts":0,"body". The member must be present and followed by another one, or the second substr
  // throws.
  size_t at = event.find("\"ts\":");
  size_t end = event.find(',', at);
  return event.substr(0, at) + "\"ts\":0" + event.substr(end);
}

// Environment 3 gives the prefix pd, 1 gives rd, 2 gives qa, and 0 and 7 give unkown. An empty
// order id is written as 8888888888 and a zero room or user id as 88888888. The uid 4000000000 is
// beyond a signed 32-bit int, so it shows that ids are written unsigned.
TEST(TrackEvent, MembersInOrderWithOrderIdAndUnsetIds) {
  struct Case {
    int environment;
    std::string order_id;
    uint32_t room, uid;
    TrackDetail detail;
    std::string expected;
  } cases[] = {
      {3, "123", 0, 0, TrackDetail(),
       R"({"order_id":"pd123","ver":1,"terminal":4,"ts":0,"body":{"step":602,"roomid":88888888,"uid":88888888,"code":201,"delay":0,"client_ver":"1.1.2.2","mark":{}}})"},
      {0, "", 9, 5, TrackDetail::Progress(12, 4096, 50, 524288),
       R"({"order_id":"unkown8888888888","ver":1,"terminal":4,"ts":0,"body":{"step":602,"roomid":9,"uid":5,"code":201,"delay":0,"client_ver":"1.1.2.2","mark":{"total_time":12,"speed":4096,"ratio":50,"file_size":524288}}})"},
      {7, "x", 0, 4000000000u, TrackDetail::Error(-2, "bad \"range\""),
       R"({"order_id":"unkownx","ver":1,"terminal":4,"ts":0,"body":{"step":602,"roomid":88888888,"uid":4000000000,"code":201,"delay":0,"client_ver":"1.1.2.2","mark":{"code":-2,"detail":"bad \"range\""}}})"},
      {1, "7", 0, 0, TrackDetail(), ""},
      {2, "7", 0, 0, TrackDetail(), ""},
  };
  for (const auto& c : cases) {
    CTrackImpl track;
    track.SetEnvironment(c.environment);
    track.SetTerminal(4);
    track.SetClientVersion("1.1.2.2");
    track.SetOrderId(c.order_id);
    track.SetRoomId(c.room);
    track.SetUserId(c.uid);
    std::string event = track.BuildEvent(602, 201, c.detail);
    // An empty expected text marks the cases where just the prefix is checked.
    if (c.expected.empty()) {
      EXPECT_EQ(ParseJson(event)["order_id"].asString(), std::string(c.environment == 1 ? "rd" : "qa") + "7");
    } else {
      EXPECT_EQ(WithoutTs(event), c.expected);
    }
    // The stamp is in milliseconds: one in seconds, about ten digits long, would fail this bound.
    EXPECT_GT(ParseJson(event)["ts"].asInt64(), 1600000000000LL);
  }
}

class TrackSenderTest : public ::testing::Test {
 protected:
  void Configure(CTrackImpl& track, const std::string& url) {
    Kavmo::UploaderSettings settings;
    settings.tracking_url = url;
    settings.ping_host = "127.0.0.1";
    track.SetSettings(settings);
    track.SetEnvironment(3);
    track.SetOrderId("55");
  }
  Json::Value Stored() {
    std::string body;
    EXPECT_EQ(server_.Get("/_test/tracking/events", &body), 200);
    return ParseJson(body);
  }
  testing_support::DevServer server_;
};

TEST_F(TrackSenderTest, EventsBeforeStartAreDroppedAndQueuedOnesArriveInOrder) {
  CTrackImpl track;
  Configure(track, server_.base_url() + "/tracking");
  EXPECT_FALSE(track.Track(601, 0));
  EXPECT_EQ(track.QueueSize(), 0u);

  // The first three posts are refused: the head event is retried, in order.
  ASSERT_EQ(server_.Post("/_test/tracking/fail?count=3", ""), 200);
  ASSERT_TRUE(track.Start());
  EXPECT_FALSE(track.Start());
  for (int code : {201, 202, 203}) EXPECT_TRUE(track.Track(601, code));
  ASSERT_TRUE(WaitFor([&] { return Stored()["events"].size() == 3; }));
  Json::Value stored = Stored();
  // Three refused posts and three stored ones make six. An event sent past the waiting head would
  // break the order checked below.
  EXPECT_EQ(stored["attempts"].asInt(), 6);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stored["events"][i]["body"]["code"].asInt(), 201 + i);
    EXPECT_EQ(stored["events"][i]["order_id"].asString(), "pd55");
  }
  EXPECT_EQ(track.QueueSize(), 0u);
  track.Stop();
  EXPECT_FALSE(track.Track(601, 0));
}

TEST_F(TrackSenderTest, TheQueueIsBoundedWhileTheEndpointIsUnreachable) {
  CTrackImpl track;
  // Nothing is expected to listen on port 1, so each post fails and the events pile up in the
  // queue.
  Configure(track, "http://127.0.0.1:1/tracking");
  ASSERT_TRUE(track.Start());
  size_t accepted = 0;
  // Offers 50 more than fit. Exactly kMaxQueue are taken, so an event that is being retried still
  // holds its place, and further ones are turned away instead of pushing out older ones.
  for (size_t i = 0; i < CTrackImpl::kMaxQueue + 50; ++i) accepted += track.Track(601, 201) ? 1 : 0;
  EXPECT_EQ(accepted, CTrackImpl::kMaxQueue);
  EXPECT_EQ(track.QueueSize(), CTrackImpl::kMaxQueue);
  track.Stop();
  // Stop discards what could not be sent.
  EXPECT_EQ(track.QueueSize(), 0u);
}

TEST_F(TrackSenderTest, TrackNowPostsACrashAtOnceWithoutStart) {
  CTrackImpl track;
  Configure(track, server_.base_url() + "/tracking");
  TrackDetail crash;
  crash.crash_info = "SIGSEGV at 0x0";
  ASSERT_TRUE(track.TrackNow(crash));
  // No wait is needed here, since TrackNow returns true after the post has been made.
  Json::Value event = Stored()["events"][0];
  EXPECT_EQ(event["body"]["step"].asInt(), 702);
  EXPECT_EQ(event["body"]["code"].asInt(), 1);
  EXPECT_EQ(event["body"]["mark"]["crash_info"].asString(), "SIGSEGV at 0x0");
  EXPECT_EQ(event["body"]["mark"]["phone_number"].asString(), "");

  Configure(track, "http://127.0.0.1:1/tracking");
  EXPECT_FALSE(track.TrackNow(crash));
}

in_addr Address(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a;
}

TEST(Ping, EchoToLoopbackAndFailures) {
  CPing ping;
  int rtt = ping.PingOnce(Address("127.0.0.1"));
  if (rtt == -1) GTEST_SKIP() << "no ICMP socket can be had here";
  EXPECT_GE(rtt, 0);
  // Broadcast without permission is refused before anything is sent.
  EXPECT_EQ(ping.PingOnce(Address("255.255.255.255")), -1);
}

TEST(Ping, TheThreadKeepsTheLastResult) {
  {
    // A separate probe decides whether to skip, before any thread is started.
    CPing probe;
    if (probe.PingOnce(Address("127.0.0.1")) == -1) GTEST_SKIP() << "no ICMP socket can be had here";
  }
  CPing good;
  good.SetHost("127.0.0.1");
  // The value before the first ping is 0, which is also a valid round trip. Waiting on PingCount
  // is what tells a measured result from the initial one.
  EXPECT_EQ(good.LastRtt(), 0);
  ASSERT_TRUE(good.Start());
  EXPECT_FALSE(good.Start());
  ASSERT_TRUE(WaitFor([&] { return good.PingCount() >= 1; }));
  EXPECT_GE(good.LastRtt(), 0);
  good.Stop();

  CPing bad;
  bad.SetHost("255.255.255.255");
  ASSERT_TRUE(bad.Start());
  ASSERT_TRUE(WaitFor([&] { return bad.PingCount() >= 1; }));
  EXPECT_EQ(bad.LastRtt(), -1);
}

}  // namespace
