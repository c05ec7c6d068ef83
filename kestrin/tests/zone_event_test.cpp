// The sink's records and messages, posted to a window of a UI thread.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "common/zone/ZoneEvent.h"
#include "common/zone/zone_message.h"
#include "testing/ui_loop.h"

namespace {

// One message as the window procedure received it. For messages that carry a heap block, wparam is
// only the old pointer value, because Proc has freed the block by then; tests must read record
// instead.
struct Posted {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::string record;
};

// Guards g_posted, which Proc fills on the UI thread while the test thread reads it in Drain.
std::mutex g_mutex;
std::vector<Posted> g_posted;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages outside the zone range, such as those sent while the window is being created, need
  // the default handling.
  if (message < W_ZONE_CONNECTED || message > W_ZONE_DATA) return DefWindowProcW(hwnd, message, wparam, lparam);
  Posted p{message, wparam, lparam, {}};
  // Stays 0 for messages whose wparam is a plain number, so that number is never read as a
  // pointer. A new message that carries a heap block needs its own line here, or its block leaks
  // and its record stays empty.
  size_t n = 0;
  if (message == W_ZONE_USR_ADD) n = kZoneUserSize;
  if (message == W_ZONE_1138) n = kZoneInkSize;
  if (message == W_ZONE_CONNECTED) n = kZoneConnectedSize;
  if (message == W_NETWORK_BAD) n = std::strlen(reinterpret_cast<char*>(wparam));
  if (message == W_ZONE_MESSAGE) {
    uint32_t len;
    // The block's size depends on its text, so the full text length is read first, from byte 1036.
    // A length of 10 gives a block of 1040 bytes, and 2000 gives 1040 + 2000 - 1027 = 2013.
    std::memcpy(&len, reinterpret_cast<char*>(wparam) + 1036, 4);
    n = ZoneMessageBlockSize(len);
  }
  if (n) {
    p.record.assign(reinterpret_cast<char*>(wparam), n);
    // The receiver owns a posted block and must release it with free, after the bytes are copied.
    std::free(reinterpret_cast<void*>(wparam));
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_posted.push_back(p);
  return 0;
}

class ZoneEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No lock is needed yet: the window that would add entries is created further down.
    g_posted.clear();
    // A window belongs to the thread that creates it: its messages arrive there, and only that
    // thread may destroy it.
    ui_.Run([this] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = L"zone_event_test";
      RegisterClassExW(&wc);
      window_ = CreateWindowExW(0, L"zone_event_test", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    });
    sink_.notify_window = window_;
  }
  void TearDown() override {
    ui_.Run([this] {
      // A test may already have destroyed the window itself.
      if (IsWindow(window_)) DestroyWindow(window_);
    });
  }
  // Everything posted before this call has been handled once it returns.
  std::vector<Posted> Drain() {
    // PeekMessageW sees only the calling thread's queue, so the loop has to run on the UI thread.
    ui_.Run([] {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    });
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy made under the lock, so tests can index it freely afterwards.
    return g_posted;
  }

  testing_support::UiThread ui_;
  HWND window_ = nullptr;
  ZoneEvent sink_;
};

TEST_F(ZoneEventTest, PlainCallbacksPostTheirNumbersAndArguments) {
  // The numbers are written out instead of the W_ names, so renumbering a constant fails here.
  // Arguments that are not posted show up as 0: on_reconnect_notify(1, 7) expects wparam 1 and
  // lparam 0.
  struct Case {
    std::function<void(ZoneEvent&)> call;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  } cases[] = {
      {[](ZoneEvent& s) { s.on_disconnected_notify(); }, 1125, 0, 0},
      {[](ZoneEvent& s) { s.on_reconnect_notify(1, 7); }, 1126, 1, 0},
      {[](ZoneEvent& s) { s.on_user_del_notify(42); }, 1128, 42, 0},
      {[](ZoneEvent& s) { s.on_open_local_mic_notify(); }, 1129, 0, 0},
      {[](ZoneEvent& s) { s.on_close_local_mic_notify(); }, 1130, 0, 0},
      {[](ZoneEvent& s) { s.on_open_remote_mic_notify(9); }, 1131, 9, 0},
      {[](ZoneEvent& s) { s.on_close_remote_mic_notify(9); }, 1132, 9, 0},
      {[](ZoneEvent& s) { s.on_room_state_notify(3, 4); }, 1135, 3, 4},
      {[](ZoneEvent& s) { s.on_kicked_notify(5); }, 1139, 5, 0},
      {[](ZoneEvent& s) { s.on_error_notify(1003); }, 1136, 1003, 0},
      {[](ZoneEvent& s) { s.on_room_closed_notify(); }, 1140, 0, 0},
      {[](ZoneEvent& s) { s.on_warn_notify(6); }, 1152, 6, 0},
      {[](ZoneEvent& s) { s.on_ink_queued_notify(); }, 1224, 0, 0},
      {[](ZoneEvent& s) { s.on_vch_connected_notify(2); }, 1142, 2, 0},
      {[](ZoneEvent& s) { s.on_vch_disconnected_notify(1); }, 1143, 1, 0},
      {[](ZoneEvent& s) { s.on_vch_closed_notify(); }, 1146, 0, 0},
      {[](ZoneEvent& s) { s.on_vch_start_record_notify(0); }, 1149, 0, 0},
      {[](ZoneEvent& s) { s.on_vch_stop_record_notify(); }, 1150, 0, 0},
      {[](ZoneEvent& s) { s.on_vch_start_play_notify(9001); }, 1144, 9001, 0},
      {[](ZoneEvent& s) { s.on_vch_stop_play_notify(9001); }, 1145, 9001, 0},
      {[](ZoneEvent& s) { s.on_vch_frame_size_notify(1, 2); }, 1147, 1, 2},
      {[](ZoneEvent& s) { s.on_vch_stats_notify(3, 4); }, 1148, 3, 4},
  };
  for (auto& c : cases) c.call(sink_);
  // The ignored positions post nothing.
  sink_.on_mic_level_notify(1, 2);
  // These run after the table's calls, so anything they posted would make the count below too
  // high.
  sink_.on_custom_data_notify(1, 2, 3, "x", 1);
  sink_.on_stream_data_notify(1, 2, 3, "x", 1);
  sink_.on_audio_stats_notify(1, 2, 3);
  std::vector<Posted> posted = Drain();
  // Must stop the test on a mismatch, since the loop uses the posted index to read cases. Rows are
  // matched by position, so messages also have to arrive in call order.
  ASSERT_EQ(posted.size(), std::size(cases));
  for (size_t i = 0; i < posted.size(); ++i) {
    EXPECT_EQ(posted[i].message, cases[i].message) << i;
    EXPECT_EQ(posted[i].wparam, cases[i].wparam) << i;
    EXPECT_EQ(posted[i].lparam, cases[i].lparam) << i;
  }
}

TEST_F(ZoneEventTest, RecordsHaveTheirLayouts) {
  // The second argument is kept as one byte: 0x1FF is cut to 0xFF at byte 8, while 5001 and 3 fill
  // the two 32-bit fields before it.
  sink_.on_connected_notify(5001, 0x1FF, 3);
  std::string nick(100, 'n');
  // Index 63 is the last character that fits the 64-byte name, so the marker shows exactly where
  // the cut falls.
  nick[63] = 'z';
  sink_.on_user_add_notify(77, 2, nick.data(), 100);
  sink_.on_message_notify(9001, 0, 0, "0123456789", 10);
  std::string long_text(2000, 'a');
  // The two markers sit on either side of the standard area's end. Text starts at byte 9 and has
  // 1027 bytes there, so index 1026 lands on byte 1035. The length takes bytes 1036 to 1039, and
  // index 1027 continues at byte 1040.
  long_text[1026] = 'b';
  long_text[1027] = 'c';
  sink_.on_message_notify(9001, 5001, 1, long_text.data(), 2000);
  unsigned char ink[16];
  for (int i = 0; i < 16; ++i) ink[i] = static_cast<unsigned char>(i * 3);
  sink_.on_ink_notify(ink);
  sink_.on_network_quality_notify("{\"loss\":0,\"rtt\":12}");
  std::vector<Posted> p = Drain();
  ASSERT_EQ(p.size(), 6u);

  int32_t v;
  std::memcpy(&v, p[0].record.data(), 4);
  EXPECT_EQ(v, 5001);
  std::memcpy(&v, p[0].record.data() + 4, 4);
  EXPECT_EQ(v, 3);
  // The cast matters where char is signed: 0xFF would otherwise compare as -1.
  EXPECT_EQ(static_cast<uint8_t>(p[0].record[8]), 0xFF);

  uint16_t length;
  std::memcpy(&length, p[1].record.data() + 2, 2);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(p[1].record[0], 2);
  std::memcpy(&v, p[1].record.data() + 4, 4);
  EXPECT_EQ(v, 77);
  // Comparing everything from byte 8 on also fixes the record's size at 8 + 64 = 72.
  EXPECT_EQ(p[1].record.substr(8), nick.substr(0, 64));

  // Short text still gets the full standard block: 9 bytes of header, 1027 of text and 4 of
  // length.
  ASSERT_EQ(p[2].record.size(), 1040u);
  EXPECT_EQ(p[2].record.substr(9, 10), "0123456789");
  EXPECT_EQ(p[2].record[19], '\0');
  uint32_t full;
  std::memcpy(&full, p[2].record.data() + 1036, 4);
  EXPECT_EQ(full, 10u);
  EXPECT_EQ(ZoneMessageText(p[2].record.data()), "0123456789");

  // A long message arrives whole, past the standard area.
  ASSERT_EQ(p[3].record.size(), 1040u + 2000 - 1027);
  EXPECT_EQ(p[3].record[1035], 'b');
  EXPECT_EQ(p[3].record[1040], 'c');
  EXPECT_EQ(ZoneMessageText(p[3].record.data()), long_text);
  EXPECT_EQ(static_cast<uint8_t>(p[3].record[8]), 1);

  EXPECT_EQ(p[4].record, std::string(reinterpret_cast<char*>(ink), 16));
  EXPECT_EQ(p[5].record, "{\"loss\":0,\"rtt\":12}");
}

TEST_F(ZoneEventTest, WithoutALiveWindowNothingIsPostedOrKept) {
  sink_.notify_window = nullptr;
  sink_.on_warn_notify(3);
  sink_.on_message_notify(1, 0, 0, "x", 1);
  EXPECT_TRUE(Drain().empty());
  // A destroyed window: records are not allocated, or freed (ASan would see a leak).
  ui_.Run([this] { DestroyWindow(window_); });
  sink_.notify_window = window_;
  sink_.on_user_add_notify(1, 0, "n", 1);
  sink_.on_network_quality_notify("{}");
  EXPECT_TRUE(Drain().empty());
  // Longer than any record can say: dropped.
  ui_.Run([this] {
    window_ = CreateWindowExW(0, L"zone_event_test", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  });
  // The sink gets a live window again, so an empty result below can only come from the text's
  // length.
  sink_.notify_window = window_;
  std::string huge(70000, 'h');
  sink_.on_message_notify(1, 0, 0, huge.data(), static_cast<int>(huge.size()));
  EXPECT_TRUE(Drain().empty());
}

}  // namespace
