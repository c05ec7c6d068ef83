/*
 * Exercises the probing of several hosts at once and the choice of the best one. Probe threads
 * report to a recorder, which collects the calls under a lock and lets a test wait for a given
 * number. Where no ICMP socket can be had, the expectations change or the test is skipped. The
 * selection rule is tested separately on made-up results, so it needs no network.
 */
#include "NetCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct Call {
  ProbeResult result;
  int finished;
  int total;
};

// The calls arrive on probe threads while the test thread reads, so both readers return a copy
// made under the lock. A recorder must outlive its NetCapture, and is therefore declared before it
// in the tests.
class Recorder : public NetCapture::Delegate {
 public:
  void OnCaptureResult(ProbeResult result, int finished, int total) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({result, finished, total});
    cv_.notify_all();
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<Call> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // After 60 seconds it returns what has arrived, so callers check the size first.
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

TEST(NetCapture, EveryHostIsProbedOnceAndOneCallSeesTheLastCount) {
  Recorder recorder;
  bool icmp = IcmpPinger().usable();
  std::vector<Call> calls;
  {
    NetCapture capture(&recorder);
    capture.hosts = {"http://127.0.0.1:8080/cdn/a.png", "localhost", "no-such-host.invalid"};
    capture.Start();
    EXPECT_EQ(capture.total(), 3);
    calls = recorder.WaitFor(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(capture.finished(), 3);
  }  // joins every probe thread
  // Counted again after the threads are joined, when a surplus late call would have to show.
  EXPECT_EQ(recorder.Calls().size(), 3u);

  std::vector<int> finished;
  for (const auto& call : calls) {
    EXPECT_EQ(call.total, 3);
    finished.push_back(call.finished);
  }
  // Threads may report in any order; sorted, the counts must be 1, 2, 3, so no two calls saw the
  // same one.
  std::sort(finished.begin(), finished.end());
  EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));

  for (const auto& call : calls) {
    const ProbeResult& r = call.result;
    SCOPED_TRACE(r.host);
    if (!icmp) {
      EXPECT_EQ(r.status, -1);
      EXPECT_EQ(r.rtt, -1);
      EXPECT_EQ(r.success_count, 0);
    } else if (r.host == "no-such-host.invalid") {
      // A name that cannot be resolved looks like five timeouts here, with status 0, although a
      // single Ping reports it as -1.
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.rtt, -1);
      EXPECT_EQ(r.success_count, 0);
    } else {
      EXPECT_TRUE(r.host == "http://127.0.0.1:8080/cdn/a.png" || r.host == "localhost");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.success_count, 5);
      EXPECT_GE(r.rtt, 0);
    }
  }
}

TEST(NetCapture, AnEmptyListStartsNothing) {
  Recorder recorder;
  NetCapture capture(&recorder);
  capture.Start();
  EXPECT_EQ(capture.total(), 0);
  ProbeResult result;
  EXPECT_FALSE(capture.GetResult(result));
  // Without a delegate, probing must still run and shut down cleanly at the end of the scope.
  NetCapture without_delegate(nullptr);
  without_delegate.hosts = {"127.0.0.1"};
  without_delegate.Start();
}

TEST(NetCapture, GetResultOnLoopbackPicksAReachableHost) {
  if (!IcmpPinger().usable()) GTEST_SKIP() << "no ICMP socket can be had here";
  Recorder recorder;
  NetCapture capture(&recorder);
  capture.hosts = {"no-such-host.invalid", "127.0.0.1"};
  capture.Start();
  ASSERT_EQ(recorder.WaitFor(2).size(), 2u);
  ProbeResult best;
  ASSERT_TRUE(capture.GetResult(best));
  EXPECT_EQ(best.host, "127.0.0.1");
  EXPECT_EQ(best.success_count, 5);
}

ProbeResult R(const char* host, int rtt, int count, int status = 0) { return {host, rtt, count, status}; }

// More replies beat a shorter time: c averages 10 but has 4 replies, so b wins with 5 at 30. In
// the ICMP failure case the count to reach is a's 3; b, with 5 after the failure, does not match
// it.
TEST(NetCapture, BestResultRule) {
  struct Case {
    const char* what;
    std::vector<ProbeResult> results;
    const char* winner;  // nullptr: no result
  } cases[] = {
      {"count first, then the smallest average", {R("a", 40, 5), R("b", 30, 5), R("c", 10, 4)}, "b"},
      {"equal averages keep the earlier", {R("a", 30, 5), R("b", 30, 5)}, "a"},
      {"all timed out never wins", {R("t", -1, 0), R("u", 50, 3)}, "u"},
      {"only timeouts", {R("t", -1, 0), R("u", -1, 0)}, nullptr},
      {"counts after the first ICMP failure are not looked at",
       {R("a", 40, 3), R("f", -1, 0, -1), R("b", 10, 5)},
       "a"},
      {"an ICMP failure first leaves no count to reach", {R("f", -1, 0, -1), R("b", 10, 5)}, nullptr},
      {"no results", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A recognisable value shows that the output is left alone when there is no winner.
    ProbeResult best = R("untouched", 0, 0);
    bool found = NetCapture::PickBest(c.results, best);
    if (!c.winner) {
      EXPECT_FALSE(found);
      EXPECT_EQ(best.host, "untouched");
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(best.host, c.winner);
    }
  }
}

TEST(IcmpPinger, StatusesOfOnePing) {
  IcmpPinger pinger;
  // Impossible starting values reveal whether Ping wrote to its outputs; without a socket it
  // returns false and status stays 99.
  int status = 99, rtt = -5, ttl = -5;
  if (!pinger.usable()) {
    EXPECT_FALSE(pinger.Ping("127.0.0.1", status, rtt, ttl, 1000));
    EXPECT_EQ(status, 99);
    return;
  }
  ASSERT_TRUE(pinger.Ping("127.0.0.1", status, rtt, ttl, 1000));
  EXPECT_EQ(status, 0);
  EXPECT_GE(rtt, 0);
  EXPECT_GT(ttl, 0);
  // The return value says that a ping could be attempted, not that it succeeded: an unresolvable
  // or empty host gives true with status -1.
  ASSERT_TRUE(pinger.Ping("no-such-host.invalid", status, rtt, ttl, 1000));
  EXPECT_EQ(status, -1);
  ASSERT_TRUE(pinger.Ping("", status, rtt, ttl, 1000));
  EXPECT_EQ(status, -1);
}

}  // namespace
