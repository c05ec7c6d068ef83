// The debug window's three buttons through a real zone frame on the
// stand-in's zone server: the teacher receives message 118 with the
// current tab's id and the state.
#include "windows/DebugWnd.h"

#include <gtest/gtest.h>

#include "aulix_st/tests/window_support.h"
#include "common/path_util.h"
#include "common/zone/MessagePubliser.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"

namespace {

// Reads the server's record of zone traffic and keeps the payload of the entries of type
// "message", in the order recorded, so that joins and other events do not disturb the comparison.
std::vector<std::string> ReceivedMessages(testing_support::DevServer& server) {
  std::string body;
  server.Get("/_test/zone/received", &body);
  std::vector<std::string> out;
  for (const Json::Value& e : kavmo_test::ParseJson(body))
    if (e["type"] == "message") out.push_back(e["data"].asString());
  return out;
}

TEST(DebugWndTest, ButtonsSendTheCurrentTabsStateOnlyWithATab) {
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  kavmo_test::UseServer(server, root.path() + "/record");
  kavmo_test::RecordingSink sink;
  Kavmo::IZoneFrame* frame = Kavmo::create_zone_frame();
  ASSERT_EQ(frame->Init(&sink, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
  ASSERT_EQ(frame->JoinZone(5001, "room-d", "course-d", "", "", 0, 1), 0);
  // Waits until the join has completed, since messages are sent through this connection.
  ASSERT_EQ(sink.WaitFor("connected").a, 5001);
  MessagePubliser publisher(frame, Kavmo::get_media_record());

  testing_support::UiThread ui;
  DebugWnd* wnd = nullptr;
  // The window gets the address of this variable, so it must outlive the clicks.
  int tab_id = 7;
  // The window is created and clicked on the UI thread, because Windows delivers a window's
  // messages to the thread that created it.
  ui.Run([&] {
    aulix_test::UseLibrarySkin();
    wnd = new DebugWnd();
    ASSERT_TRUE(wnd->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600));
    wchar_t text[32] = {0};
    GetWindowTextW(wnd->GetHWND(), text, 32);
    EXPECT_STREQ(text, L"图片放大");
    EXPECT_NE(SendMessageW(wnd->GetHWND(), WM_GETICON, ICON_BIG, 0), 0);
    // No tab record and no zone yet: nothing goes out.
    aulix_test::Click(wnd, L"loading_button");
    wnd->SetPublisher(&publisher);
    aulix_test::Click(wnd, L"loading_button");
    wnd->SetCurrentTab(&tab_id);
    // Loading sends status 2, failed 1 and success 0, so the success message is the last to
    // arrive.
    for (const wchar_t* name : {L"loading_button", L"loading_failed_button", L"loading_success_button"})
      EXPECT_TRUE(aulix_test::Click(wnd, name)) << name;
    UpdateWindow(wnd->GetHWND());
    EXPECT_TRUE(testing_support::SaveWindowPng(wnd->GetHWND(), GetExeDirectory() + "/../screenshots/debug_wnd.png"));
  });
  const std::string last = "{\"MsgType\":118,\"status\":0,\"tab_id\":7}\n";
  // Waiting for the last message means that the earlier ones are recorded too. The exact list then
  // also proves that the two clicks made without a publisher or a tab sent nothing.
  ASSERT_FALSE(kavmo_test::WaitReceived(server, [&](const Json::Value& e) { return e["data"] == last; }).isNull());
  EXPECT_EQ(ReceivedMessages(server), (std::vector<std::string>{"{\"MsgType\":118,\"status\":2,\"tab_id\":7}\n",
                                                                "{\"MsgType\":118,\"status\":1,\"tab_id\":7}\n", last}));
  // Closed before the frame stops, because the window still points to the publisher that uses the
  // frame.
  ui.Run([&] { aulix_test::Click(wnd, L"btnClose"); });
  frame->Stop();
  Kavmo::destroy_zone_frame();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The folder must exist before the test saves its picture there.
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  return RUN_ALL_TESTS();
}
