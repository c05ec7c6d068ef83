// The classroom's own network record from a wireless status file and the
// zone's quality reports, and the teacher's record.
#include "tools/NetworkInfoStore.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/version_util.h"
#include "testing/temp_data_root.h"

namespace {

// The two heading lines that Linux puts at the top of /proc/net/wireless. Each non-null row is
// written after them, so the row with an empty string gives a file with headings and no interface.
const char kHeader[] =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";

TEST(NetworkInfoStoreTest, OwnRecordFromTheMachine) {
  testing_support::TempDataRoot root;
  struct Case {
    const char* what;
    const char* wireless;  // null: no file
    int type;
    int signal;
  };
  // The store converts the link figure: the raw 56 comes out as a strength of 80. Having no file,
  // no interface, unreadable text or a link of 0 all end in the same fallback, type 4 at full
  // strength.
  const Case cases[] = {
      {"connected Wi-Fi", " wlan0: 0000   56.  -54.  -256        0      0      0      0      0        0\n", 2, 80},
      {"no file", nullptr, 4, 100},
      {"no interface", "", 4, 100},
      {"garbled", "wlan0 ??? \x01\x02 :: x y z\n:\n", 4, 100},
      {"not associated", " wlan0: 0000    0.  0.  0        0      0      0      0      0        0\n", 4, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root.path() + "/wireless";
    // All rows share one path, so the file of the row before must go first. Otherwise the "no
    // file" row would read the Wi-Fi line written just ahead of it.
    std::remove(path.c_str());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // store is built.
    if (c.wireless) std::ofstream(path) << kHeader << c.wireless;
    NetworkInfoStore store(path);
    NetworkInfo own = store.GetOwn();
    EXPECT_EQ(own.net_type, c.type);
    EXPECT_EQ(own.signal_strength, c.signal);
    EXPECT_EQ(own.client_version, "3.6.2.15");
    EXPECT_EQ(own.os_name, GetWindowsVersionName());
    // The line above would also hold if both names were empty, so this rules that out.
    EXPECT_FALSE(own.os_name.empty());
    EXPECT_EQ(own.quality, 1);
    EXPECT_EQ(own.app_id, 0);
    EXPECT_EQ(own.dev_name, "");
    EXPECT_EQ(store.IsGood(NetworkInfoStore::kOwn), 1);
  }
}

TEST(NetworkInfoStoreTest, QualityReports) {
  struct Case {
    const char* report;
    int good;
    int loss;
    int rtt;
  };
  // Each report follows the one before, on one store.
  const Case cases[] = {
      {R"({"loss":79,"rtt":299})", 1, 79, 299},
      {R"({"loss":80,"rtt":0})", 0, 80, 0},
      {R"({"loss":0,"rtt":300})", 0, 0, 300},
      {R"({})", 1, 0, 0},
      {R"({"loss":90,"rtt":10,"other":"x"})", 0, 90, 10},
      {"not json", 0, 90, 10},
      {"[1,2]", 0, 90, 10},
      {R"({"loss":"12","rtt":" 299ms"})", 1, 12, 299},
      {R"({"loss":"abc","rtt":400})", 0, 0, 400},
      {R"({"loss":{"a":1},"rtt":[5]})", 1, 0, 0},
  };
  NetworkInfoStore store("/nonexistent/wireless");
  for (const Case& c : cases) {
    // A connection is good only with loss below 80 and rtt below 300: 79 and 299 pass, while 80
    // with 0 or 0 with 300 fail. Text that is not a JSON object changes nothing, so 90 and 10
    // survive two rows. In an object, a missing or unusable value counts as 0, and a string gives
    // its leading number, so " 299ms" is 299.
    store.UpdateQuality(c.report);
    NetworkInfo own = store.GetOwn();
    EXPECT_EQ(store.IsGood(NetworkInfoStore::kOwn), c.good) << c.report;
    EXPECT_EQ(own.loss, c.loss) << c.report;
    EXPECT_EQ(own.rtt, c.rtt) << c.report;
    EXPECT_EQ(own.net_type, 4) << "the machine's part stays";
  }
  store.RefreshOwn();
  EXPECT_EQ(store.IsGood(NetworkInfoStore::kOwn), 1);
  EXPECT_EQ(store.GetOwn().rtt, 0);
}

TEST(NetworkInfoStoreTest, TeachersRecord) {
  NetworkInfoStore store("/nonexistent/wireless");
  EXPECT_EQ(store.IsGood(NetworkInfoStore::kPeer), 1) << "good before the teacher reports";
  NetworkInfo never = store.Get(NetworkInfoStore::kPeer);
  // The record handed back for an absent teacher has quality 0 although IsGood says 1, so IsGood
  // must tell "no record" from "bad record".
  EXPECT_EQ(never.quality, 0);
  EXPECT_EQ(never.client_version, "");
  // Had Get stored the default record, its quality of 0 would turn this answer to 0.
  EXPECT_EQ(store.IsGood(NetworkInfoStore::kPeer), 1) << "reading creates nothing";

  NetworkInfo peer;
  peer.tick = 99;
  peer.net_type = 2;
  peer.app_id = 110;
  peer.client_version = "3.23.0";
  peer.signal_strength = 60;
  peer.quality = 0;
  peer.loss = 50;
  peer.rtt = 400;
  peer.os_name = "Windows 10";
  peer.dev_name = "teacher-pc";
  store.SetPeer(peer);
  NetworkInfo stored = store.Get(NetworkInfoStore::kPeer);
  EXPECT_EQ(stored.net_type, 2);
  EXPECT_EQ(stored.app_id, 110);
  EXPECT_EQ(stored.client_version, "3.23.0");
  EXPECT_EQ(stored.signal_strength, 60);
  EXPECT_EQ(stored.quality, 0);
  EXPECT_EQ(stored.os_name, "Windows 10");
  EXPECT_EQ(stored.dev_name, "teacher-pc");
  // Loss, rtt and tick were set to 50, 400 and 99 above but are not kept for the teacher; they
  // read back as 0.
  EXPECT_EQ(stored.loss, 0);
  EXPECT_EQ(stored.rtt, 0);
  EXPECT_EQ(stored.tick, 0u);
  EXPECT_EQ(store.IsGood(NetworkInfoStore::kPeer), 0);
  EXPECT_EQ(store.GetOwn().client_version, "3.6.2.15") << "the own record is apart";
}

}  // namespace
