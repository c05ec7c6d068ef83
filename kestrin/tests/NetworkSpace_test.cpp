/*
 * Checks how network probes and peer reports become records, and which of those changes are passed
 * on to delegates. Probes and BuildReport work on record 0, peer reports on record 1, and a record
 * appears only once something is written to it. The observer keeps the ids it was told in call
 * order, so tests can compare the whole list and notice a missing call as well as an extra one.
 * Delegates are registered by pointer, so each test removes its observers before they go out of
 * scope. The last test reads Wi-Fi quality from a table file written for it.
 */
#include "NetworkSpace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "testing/temp_data_root.h"

namespace {

// The id is stored before on_change runs, so a call is on record even when the callback alters the
// delegate list.
class Observer : public NetworkSpace::Delegate {
 public:
  void OnStateChanged(int id) override {
    ids.push_back(id);
    if (on_change) on_change();
  }
  std::vector<int> ids;
  std::function<void()> on_change;
};

TEST(NetworkSpace, ProbeThresholdsAndWhoIsTold) {
  NetworkSpace space;
  Observer observer;
  space.AddDelegate(&observer);
  // The start value -5 is none of the results, so reading 0 afterwards shows the probe wrote it
  // although no one was told.
  int state = -5;
  // The first probe compares with the fresh record's 0: bad tells no one.
  ASSERT_TRUE(space.UpdateFromProbe(&state, R"({"loss":80,"rtt":100})"));
  EXPECT_EQ(state, 0);
  EXPECT_TRUE(observer.ids.empty());

  // A probe is bad from loss 80 or from rtt 300, either one being enough: 79 with 299 is good, 0
  // with 300 is bad. Values are compared unrounded, so 299.9 is still good. The rows share one
  // space and must stay in order, because only a change from the previous row's state adds an id.
  struct Case {
    const char* probe;
    int state;
    std::vector<int> told;  // the observer's whole list afterwards
  } cases[] = {
      {R"({"loss":79,"rtt":299})", 1, {0}},
      {R"({"loss":0,"rtt":12})", 1, {0}},
      {R"({"loss":0,"rtt":300})", 0, {0, 0}},
      {R"({"loss":100,"rtt":1})", 0, {0, 0}},
      {R"({"loss":0.5,"rtt":299.9})", 1, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe);
    ASSERT_TRUE(space.UpdateFromProbe(&state, c.probe));
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(space.FindMetric(0)->state, c.state);
    EXPECT_EQ(observer.ids, c.told);
  }

  // A missing key, a loss given as text, an array and broken JSON are all refused whole: the
  // caller's 7 stays, and so does the 1 left by the last row above.
  for (const char* bad : {R"({"loss":10})", R"({"rtt":10})", "not json", "", R"({"loss":"90","rtt":1})",
                          R"([80,100])"}) {
    SCOPED_TRACE(bad);
    state = 7;
    EXPECT_FALSE(space.UpdateFromProbe(&state, bad));
    EXPECT_EQ(state, 7);
    EXPECT_EQ(space.FindMetric(0)->state, 1);
  }
  EXPECT_EQ(observer.ids.size(), 3u);
  space.RemoveDelegate(&observer);
}

// A fresh record counts as state 0, so a first good probe is already a change to 1 and is told.
TEST(NetworkSpace, AFirstGoodProbeTellsIdZero) {
  NetworkSpace space;
  Observer observer;
  space.AddDelegate(&observer);
  int state = 0;
  ASSERT_TRUE(space.UpdateFromProbe(&state, R"({"loss":0,"rtt":20})"));
  EXPECT_EQ(observer.ids, std::vector<int>{0});
  space.RemoveDelegate(&observer);
}

TEST(NetworkSpace, BuildReportSetsGoodSilentlySoTheNextBadProbeTells) {
  NetworkSpace space;
  Observer observer;
  space.AddDelegate(&observer);
  int state = 0;
  space.UpdateFromProbe(&state, R"({"loss":0,"rtt":20})");
  space.UpdateFromProbe(&state, R"({"loss":90,"rtt":20})");
  ASSERT_EQ(observer.ids.size(), 2u);

  // The last probe left state 0. BuildReport sets it to 1 without telling, so the count stays 2,
  // and repeating the same bad probe is then a change from 1 to 0 that makes it 3.
  NetworkMetric* own = space.BuildReport();
  ASSERT_EQ(own, space.FindMetric(0));
  EXPECT_EQ(own->state, 1);
  EXPECT_EQ(own->version, "3.6.2.15");
  int quality = 0;
  // The expected values depend on the machine running the test. With no Wi-Fi reading, the report
  // carries type 4 and quality 100.
  if (GetWifiSignalQuality(&quality)) {
    EXPECT_EQ(own->net_type, 2);
    EXPECT_EQ(own->quality, quality);
  } else {
    EXPECT_EQ(own->net_type, 4);
    EXPECT_EQ(own->quality, 100);
  }
  EXPECT_EQ(observer.ids.size(), 2u);
  space.UpdateFromProbe(&state, R"({"loss":90,"rtt":20})");
  EXPECT_EQ(observer.ids.size(), 3u);
  space.RemoveDelegate(&observer);
}

TEST(NetworkSpace, PeerReportsTellOnlyWhenNetSpeedChanges) {
  NetworkSpace space;
  EXPECT_EQ(space.FindMetric(1), nullptr);
  EXPECT_EQ(space.FindMetric(0), nullptr);  // looking never creates
  Observer observer;
  space.AddDelegate(&observer);

  // In order: version, app id, net type, netSpeed, signal strength. The peer's state is taken from
  // netSpeed.
  PeerNetworkReport report{"3.5.0.0", 7, 2, 0, 60};
  EXPECT_TRUE(space.UpdateFromReport(report));  // netSpeed 0 equals the fresh 0
  EXPECT_TRUE(observer.ids.empty());
  NetworkMetric* peer = space.FindMetric(1);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->version, "3.5.0.0");
  EXPECT_EQ(peer->app_id, 7);
  EXPECT_EQ(peer->net_type, 2);
  EXPECT_EQ(peer->quality, 60);
  EXPECT_EQ(peer->state, 0);

  report.netSpeed = 1;
  space.UpdateFromReport(report);
  EXPECT_EQ(observer.ids, std::vector<int>{1});
  // These three fields are stored but tell no one. The record is updated in place, so the pointer
  // found earlier shows the new values.
  report.sigStrong = 10;
  report.netType = 4;
  report.appVersion = "0.0.0.0";
  space.UpdateFromReport(report);
  EXPECT_EQ(observer.ids, std::vector<int>{1});
  EXPECT_EQ(peer->quality, 10);
  EXPECT_EQ(peer->version, "0.0.0.0");
  space.RemoveDelegate(&observer);
}

TEST(NetworkSpace, ObserversInOrderAndRemovalDuringANotification) {
  NetworkSpace space;
  std::vector<std::string> order;
  Observer first, second, third;
  // The third observer is listed when the round starts but ends up removed before its turn, so it
  // must not be called.
  first.on_change = [&] {
    order.push_back("first");
    // Removing a later observer from inside the call keeps it from being
    // called; adding one does not deadlock.
    space.RemoveDelegate(&third);
    space.AddDelegate(&third);
    space.RemoveDelegate(&third);
  };
  second.on_change = [&] { order.push_back("second"); };
  third.on_change = [&] { order.push_back("third"); };
  space.AddDelegate(&first);
  space.AddDelegate(&second);
  space.AddDelegate(&third);
  space.AddDelegate(&second);  // listed twice: told twice, removed at once
  space.NotifyDelegates(0);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "second"}));

  // One removal drops both entries of the second observer. The first one's callback then removes
  // the unlisted third, which must do no harm.
  space.RemoveDelegate(&second);
  order.clear();
  space.NotifyDelegates(1);
  EXPECT_EQ(order, std::vector<std::string>{"first"});
  EXPECT_EQ(first.ids, (std::vector<int>{0, 1}));
  space.RemoveDelegate(&first);
  space.NotifyDelegates(1);
  EXPECT_EQ(first.ids.size(), 2u);
}

TEST(NetworkSpace, WirelessQualityFromTheKernelTable) {
  testing_support::TempDataRoot root;
  const std::string header =
      "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
      " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";
  // Quality is the link column as a percentage of 70: 35 gives 50, 49 gives 70, and 94 is capped
  // at 100. A row with link 0 is passed over in favour of a later one.
  struct Case {
    const char* what;
    std::string body;
    bool found;
    int quality;
  } cases[] = {
      {"no interface", "", false, 0},
      {"connected", " wlan0: 0000   70.  -40.  -256        0      0      0      0      0        0\n", true, 100},
      {"half", " wlan0: 0000   35.  -60.  -256        0      0      0      0      0        0\n", true, 50},
      {"not associated, then a connected one",
       " wlan0: 0000    0.  0.  0        0      0      0      0      0        0\n"
       " wlp2s0: 0000   49.  -61.  -256        0      0      0      0      0        0\n",
       true, 70},
      {"above the scale", " wlan0: 0000   94.  -20.  -256        0      0      0      0      0        0\n", true, 100},
  };
  const std::string path = root.path() + "/wireless";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream truncates the file and closes at the end of this statement, so the
    // reader below sees the complete table of this row and nothing of the one before.
    std::ofstream(path) << header << c.body;
    int quality = -1;
    EXPECT_EQ(ReadWifiSignalQuality(path, &quality), c.found);
    if (c.found) {
      EXPECT_EQ(quality, c.quality);
    }
  }
  int quality = -1;
  EXPECT_FALSE(ReadWifiSignalQuality(root.path() + "/missing", &quality));
}

}  // namespace
