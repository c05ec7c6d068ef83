// The zone layer end to end: the wrapper over the real SDK layer and the
// stand-in's zone server, with a window receiving the posted records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/zone/zone_message.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "zone/zone_wrapper_instance.h"

namespace {

// Tests look at these entries after the window procedure has freed the blocks, so wparam must not
// be followed as a pointer.
struct Posted {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::string record;  // the heap record's bytes, copied before freeing
};

// Guards g_posted between the UI thread, which appends, and the test thread, which searches it.
std::mutex g_mutex;
std::vector<Posted> g_posted;

// Gives the number of bytes behind wparam, or 0 when wparam is a plain number that must be neither
// read nor freed. Each message that carries a heap block needs a case here, or its block is never
// released.
size_t RecordSize(UINT message, WPARAM wparam) {
  switch (message) {
    case W_ZONE_CONNECTED: return kZoneConnectedSize;
    case W_ZONE_USR_ADD: return kZoneUserSize;
    case W_ZONE_1138: return kZoneInkSize;
    case W_ZONE_MESSAGE: {
      uint32_t n;
      std::memcpy(&n, reinterpret_cast<const char*>(wparam) + 1036, 4);
      // The teacher's 35-byte text in the first test still gives the standard 1040 bytes; the
      // block grows only when the text is longer than 1027.
      return ZoneMessageBlockSize(n);
    }
    case W_NETWORK_BAD: return std::strlen(reinterpret_cast<const char*>(wparam));
    default: return 0;
  }
}

LRESULT CALLBACK ClassroomProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= W_ZONE_CONNECTED && message <= W_ZONE_DATA) {
    Posted p{message, wparam, lparam, {}};
    // Entered only for a nonzero size. The bytes are copied first, then the block is freed, since
    // the receiver owns it.
    if (size_t n = RecordSize(message, wparam)) {
      p.record.assign(reinterpret_cast<const char*>(wparam), n);
      std::free(reinterpret_cast<void*>(wparam));
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_posted.push_back(p);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class ZoneLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_posted.clear();
    }
    // Done before a test creates its ZoneWrapper, so the server and the recording folder are
    // already chosen when the wrapper starts up.
    kavmo_test::UseServer(server_, record_dir_.string());
    ui_.Run([this] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = ClassroomProc;
      wc.lpszClassName = L"zone_layer_test";
      RegisterClassExW(&wc);
      window_ = CreateWindowExW(0, L"zone_layer_test", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    });
    // Without a window nothing could be posted, and each wait would run to its full timeout.
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // Only the thread that created a window may destroy it.
    ui_.Run([this] { DestroyWindow(window_); });
    std::filesystem::remove_all(record_dir_);
  }

  // Searches all entries since SetUp, oldest first, every 5 ms for up to 10 seconds. Nothing is
  // consumed, so a message that came before the call is still found, and repeating a call with the
  // same match returns the same entry.
  bool WaitPosted(const std::function<bool(const Posted&)>& match, Posted* out = nullptr) {
    // The UI thread receives; this thread only watches what it saw.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // Held for one pass only and released before the sleep, so that the UI thread can append
        // in between.
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const Posted& p : g_posted) {
          if (match(p)) {
            // Copied under the lock, because a later push_back may move the vector's elements.
            if (out) *out = p;
            return true;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  testing_support::TempDataRoot root_;
  // The process id keeps test processes that run at the same time out of each other's recordings.
  std::filesystem::path record_dir_ =
      std::filesystem::temp_directory_path() / ("zone-layer-record-" + std::to_string(getpid()));
  testing_support::DevServer server_;
  testing_support::UiThread ui_;
  HWND window_ = nullptr;
};

TEST_F(ZoneLayerTest, ScriptedTeacherReachesTheWindowAndTheStudentReachesTheServer) {
  // The script has one JSON object per line and is in place before the join that sets it off.
  ASSERT_EQ(server_.Post("/_test/zone/scenario",
                         "{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"Ms T\"}\n"
                         "{\"delay\":20,\"message\":{\"MsgType\":201,\"idx\":1,\"pageid\":2}}\n"),
            200);
  ZoneWrapper zone;
  zone.Init(2);
  ASSERT_NE(zone.zone_frame, nullptr);
  ASSERT_NE(zone.publisher, nullptr);
  // The camera utility is made once here and handed out as shared copies.
  ASSERT_NE(zone.optivo_util, nullptr);
  EXPECT_EQ(zone.GetOptivoUtil(), zone.optivo_util);
  // Must be set before JoinZone: the sink posts nothing while it has no window, so early messages
  // would be lost.
  zone.zone_event->notify_window = window_;
  ASSERT_EQ(zone.zone_frame->JoinZone(5001, "room-9", "course-42", "{}", "Stu", 3, 1), 0);

  Posted user;
  ASSERT_TRUE(WaitPosted([](const Posted& p) { return p.message == W_ZONE_USR_ADD; }, &user));
  // 8 bytes of header plus the 64-byte name field.
  ASSERT_EQ(user.record.size(), 72u);
  EXPECT_EQ(static_cast<uint8_t>(user.record[0]), 0);  // the teacher's role
  EXPECT_EQ(user.record[1], 0);
  uint16_t length;
  int32_t uid;
  std::memcpy(&length, user.record.data() + 2, 2);
  std::memcpy(&uid, user.record.data() + 4, 4);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(uid, 9001);
  EXPECT_EQ(user.record.substr(8, 4), "Ms T");
  // The 4-byte nick ends at byte 12, and the other 60 bytes of the name field must be zero.
  EXPECT_EQ(user.record.substr(12), std::string(60, '\0'));

  Posted message;
  ASSERT_TRUE(WaitPosted([](const Posted& p) { return p.message == W_ZONE_MESSAGE; }, &message));
  const std::string text = "{\"MsgType\":201,\"idx\":1,\"pageid\":2}\n";
  ASSERT_EQ(message.record.size(), 1040u);
  EXPECT_EQ(ZoneMessageSender(message.record.data()), 9001);
  EXPECT_EQ(message.record.substr(9, text.size()), text);
  // The 35 bytes of text leave 1027 - 35 = 992 bytes of the text area, all zero.
  EXPECT_EQ(message.record.substr(9 + text.size(), 1027 - text.size()), std::string(1027 - text.size(), '\0'));
  uint32_t full;
  std::memcpy(&full, message.record.data() + 1036, 4);
  EXPECT_EQ(full, text.size());

  ui_.Run([&] {
    zone.publisher->send_echo(1);
    zone.publisher->send_sync_request(5001, 9001);
  });
  // Flag 0 marks a message to the room and flag 1 one to a single receiver, which is how the two
  // waits tell the sends apart.
  Json::Value echo = kavmo_test::WaitReceived(
      server_, [](const Json::Value& e) { return e["type"] == "message" && e["flag"] == 0; });
  EXPECT_EQ(echo["data"].asString(), "{\"MsgType\":817,\"echo\":1}\n");
  // The length counts the closing LF: 24 characters of JSON plus one.
  EXPECT_EQ(echo["length"].asInt(), 25);
  Json::Value sync = kavmo_test::WaitReceived(
      server_, [](const Json::Value& e) { return e["type"] == "message" && e["flag"] == 1; });
  EXPECT_EQ(sync["receiver"].asInt(), 9001);
  EXPECT_EQ(sync["data"].asString(), "{\"MsgType\":803,\"fromid\":5001,\"toid\":9001}\n");

  // Only the room message is in the recording.
  zone.media_record->Flush();
  // Binary mode keeps the CR LF that ends each recorded line, which the search below includes.
  std::ifstream in(kavmo_test::RecordedFile(record_dir_.string(), "course-42", "order"), std::ios::binary);
  std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(recorded.find(" 5001 {\"MsgType\":817,\"echo\":1}\r\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("803"), std::string::npos);

  zone.Stop();
  EXPECT_EQ(zone.publisher, nullptr);
  // The program never frees its sinks; a test wrapper's go once the SDK stopped.
  delete zone.zone_event;
  delete zone.endpoint_event;
}

TEST_F(ZoneLayerTest, CutConnectionReachesTheWindowAsOutageAndReturn) {
  // An empty scenario: no scripted teacher takes part in this test.
  ASSERT_EQ(server_.Post("/_test/zone/scenario", ""), 200);
  ZoneWrapper zone;
  zone.Init(1);
  zone.zone_event->notify_window = window_;
  ASSERT_EQ(zone.zone_frame->JoinZone(5002, "room-3", "c3", "", "", 0, 1), 0);
  Posted connected;
  ASSERT_TRUE(WaitPosted([](const Posted& p) { return p.message == W_ZONE_CONNECTED; }, &connected));
  int32_t uid;
  std::memcpy(&uid, connected.record.data(), 4);
  EXPECT_EQ(uid, 5002);
  EXPECT_EQ(connected.record[8], 1);

  ASSERT_EQ(server_.Post("/_test/zone/drop?uid=5002", ""), 200);
  // The outage is posted with wparam 0 and the return with 1. Each wait searches from the oldest
  // entry, so a return that arrived during the first wait is still found.
  EXPECT_TRUE(WaitPosted([](const Posted& p) { return p.message == W_ZONE_RECONNECT && p.wparam == 0; }));
  EXPECT_TRUE(WaitPosted([](const Posted& p) { return p.message == W_ZONE_RECONNECT && p.wparam == 1; }));
  zone.Stop();
  // The sinks may go only after Stop, since the SDK can call them until then.
  delete zone.zone_event;
  delete zone.endpoint_event;
}

TEST_F(ZoneLayerTest, EnvironmentTableAndTrackerVersion) {
  struct Case {
    int code;
    bool known;
    // Compared only when known is true; for the unknown codes 4 and -1 it just fills the row.
    Kavmo::ZoneFrameEnv env;
  } cases[] = {{0, true, Kavmo::kZoneFrameEnvRD}, {1, true, Kavmo::kZoneFrameEnvQA}, {2, true, Kavmo::kZoneFrameEnvPD},
               {3, true, Kavmo::kZoneFrameEnvQA}, {4, false, Kavmo::kZoneFrameEnvRD}, {-1, false, Kavmo::kZoneFrameEnvRD}};
  for (const Case& c : cases) {
    // Set afresh for each case, so a result left by the previous code cannot pass for this one.
    // Codes 1 and 3 both give QA.
    Kavmo::ZoneFrameEnv env = Kavmo::kZoneFrameEnvRD;
    EXPECT_EQ(ZoneFrameEnvFor(c.code, &env), c.known) << c.code;
    if (c.known) {
      EXPECT_EQ(env, c.env) << c.code;
    }
  }

  // An unknown code still sets up the recorder, tracker and publisher.
  ZoneWrapper zone;
  zone.Init(4);
  EXPECT_NE(zone.media_record, nullptr);
  EXPECT_NE(zone.publisher, nullptr);
  ASSERT_NE(zone.track, nullptr);
  EXPECT_TRUE(zone.track->TrackOrderState(803, 0, 0, "{\"level\":2}"));
  zone.Stop();  // sends what is queued
  std::string body;
  // Asked for only after Stop, because the tracked event may still be queued until then.
  server_.Get("/_test/tracking/events", &body);
  Json::Value events = kavmo_test::ParseJson(body)["events"];
  ASSERT_EQ(events.size(), 1u) << body;
  EXPECT_EQ(events[0]["client_version"].asString(), "3.6.2.15");
  EXPECT_EQ(events[0]["terminal"].asInt(), 4);
  EXPECT_EQ(events[0]["step"].asInt(), 803);
  EXPECT_EQ(events[0]["text"].asString(), "{\"level\":2}");
  delete zone.zone_event;
  delete zone.endpoint_event;
}

}  // namespace
