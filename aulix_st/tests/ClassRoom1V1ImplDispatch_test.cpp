// The teacher steering the one-on-one classroom: the scripted teacher of the
// stand-in's zone server plays classroom messages, ink and arrivals into a
// lesson entered as the main program enters it, and the zone server's log
// shows what the student answered.
#include <win32/mmsystem.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "aulix_st/tests/classroom_window_fixture.h"
#include "common/windows/ZorbelBeansWnd.h"
#include "tools/FocusMode.h"
#include "whiteboard/WhiteBoardPicImple.h"
#include "windows/PraiseGifWnd.h"
#include "windows/RecessWnd.h"
#include "windows/chat/ChatWnd.h"

using namespace classroom_test;

namespace {

// A picture page that notes what the classroom asks of it.
class RecordingBoard : public WhiteBoardPicImple {
 public:
  // The TabInfo is the same for every board; only tab_id tells one test's board from another's.
  RecordingBoard(int tab_id, HWND parent) : WhiteBoardPicImple(tab_id, parent, TabInfo{1, "白板01", 2, "", {}}) {}
  // Each override that forwards notes the call first and then runs the real page code, so the page
  // behaves as usual. The segment is copied because the pointer belongs to the caller.
  void DrawPenSegment(const PenSegment* segment) override {
    drawn.push_back(*segment);
    WhiteBoardPicImple::DrawPenSegment(segment);
  }
  void DrawEraser(int page, float x1, float y1, float x2, float y2) override {
    // A row is page, x1, y1, x2, y2, with the page turned into a float so that one vector holds it
    // all. This order matters when comparing with message 806, whose JSON lists x2 before y1.
    erased.push_back({static_cast<float>(page), x1, y1, x2, y2});
    WhiteBoardPicImple::DrawEraser(page, x1, y1, x2, y2);
  }
  void Refresh() override {
    ++refreshes;
    WhiteBoardPicImple::Refresh();
  }
  // Unlike its neighbours this one does not pass the call on; the tests need only the order of the
  // on and off values.
  void EnableScrollSync(bool on) override { scroll_sync.push_back(on); }
  void NotifyPageChanged() override {
    ++page_notices;
    WhiteBoardPicImple::NotifyPageChanged();
  }

  // The tests read these records through OnUi or PumpUntilOn, not straight from the test body.
  // Keep to that when adding checks, since the classroom fills them while it handles messages.
  std::vector<PenSegment> drawn;
  std::vector<std::vector<float>> erased;
  std::vector<bool> scroll_sync;
  int refreshes = 0;
  int page_notices = 0;
};

// Writes the segment's raw memory as lowercase hex, two digits a byte, so a byte of 0x24 becomes
// "24". It serves both as the form in which ink is handed to the zone server and as a way to
// compare two segments byte for byte.
std::string Hex(const PenSegment& segment) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&segment);
  for (size_t i = 0; i < sizeof segment; ++i) {
    // The high half of the byte goes first: 0x24 >> 4 gives '2', and 0x24 & 15 gives '4'.
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// Adds message-level helpers to the classroom fixture. A test acts through Say, Act or Ink, and
// then checks the log, the room's state on the UI thread, or what the server received from the
// student.
class DispatchTest : public ClassroomTest {
 protected:
  // One classroom message from the teacher (or another sender), handled
  // once this returns.
  void Say(const std::string& json, int type, int from = 0) {
    const std::string prefix = "cmd: " + std::to_string(type);
    // Counted before sending, so that an earlier message of the same type cannot satisfy the wait
    // below.
    const size_t before = log_.Count(prefix);
    // The JSON text is pasted in unquoted, so it must itself be a valid JSON value. With from at 0
    // the "from" key is left out and the script's own teacher is the sender.
    Act("{\"message\":" + json + (from ? ",\"from\":" + std::to_string(from) : std::string()) + "}");
    ASSERT_TRUE(log_.Wait(prefix, before + 1)) << json;
    // The log line shows that the message came in, not that its effects are done. An empty task
    // run behind the work already posted gives that work time to finish.
    ui_.RunAfterPosted([] {});
  }
  // For messages that need no other field: Say(807) sends {"MsgType":807}.
  void Say(int type) { Say("{\"MsgType\":" + std::to_string(type) + "}", type); }
  // Opens the lesson and waits for the teacher's arrival.
  void OpenLesson(const std::function<void(Json::Value&)>& edit = nullptr) {
    // The edit changes the room reply before the lesson is entered, for instance its course_type
    // or rest_time; nullptr leaves the reply as it is.
    Open(edit);
    ASSERT_TRUE(log_.Wait("老师进入"));
    ui_.RunAfterPosted([] {});
  }
  // Builds the board on the UI thread, as its parent window is the classroom's. No test deletes
  // the board it gets; the pointer is only for looking at the records.
  RecordingBoard* AddBoard(int tab_id = 1) {
    RecordingBoard* board = nullptr;
    ui_.Run([&] {
      board = new RecordingBoard(tab_id, hwnd_);
      // Both steps are needed: a message such as 806 names no tab and goes to the current board,
      // while teacher ink carries a tab id.
      room_->whiteboard_manager().AddWhiteboard(tab_id, board);
      room_->SetCurrentWhiteboard(board);
    });
    return board;
  }
  // Toasts are counted by their log lines, so one that has already vanished from the screen still
  // counts.
  size_t Toasts(const std::string& text) { return log_.Count("ShowToast " + text); }
  // These are all the messages of the type the server holds, so tests compare with a count taken
  // earlier instead of with zero.
  std::vector<std::string> Sent(int type) { return kavmo_test::SentMessages(*server_, type); }
  bool WaitSent(int type, size_t n) {
    // At least n, not exactly n: a test that cares about extra messages must check the size itself
    // afterwards.
    return WaitFor([&] { return Sent(type).size() >= n; }, std::chrono::seconds(20));
  }
  size_t Events(const std::string& name) { return report_test::UsageEvents(*server_, name).size(); }
  // One teacher ink segment, played alone (zone event 1138).
  void Ink(const PenSegment& segment) { Act("{\"action\":\"ink\",\"segments\":[\"" + Hex(segment) + "\"]}"); }
};

TEST_F(DispatchTest, TheTeachersEndClosesOnceAndAnAlertShowsOneBox) {
  // Course type 2 has no memorandum page.
  OpenLesson([](Json::Value& r) { r["data"]["course_type"] = 2; });
  // The baseline is taken after the lesson is open, so the check below sees only what the two 108s
  // cause.
  const size_t leaves = CountReceived([](const Json::Value& e) { return e["type"] == "leave"; });
  // Sent with Act and not Say, because the first 108 may already be closing the room when the
  // second arrives, and Say would insist on seeing the second one handled.
  Act("{\"message\":{\"MsgType\":108}}");
  Act("{\"message\":{\"MsgType\":108}}");
  ExpectClosed();
  EXPECT_TRUE(log_.Wait("recv end class msg", 1));
  // One leave for two 108s shows that the second did not run the ending again.
  EXPECT_EQ(CountReceived([](const Json::Value& e) { return e["type"] == "leave"; }), leaves + 1);
  EXPECT_EQ(boxes_.Seen().size(), 0u);

}

// 820, and 300 as well: the box once, then the end once; the 108 behind it
// changes nothing.
TEST_F(DispatchTest, AnAlertShowsItsBoxOnceThenEnds) {
  OpenLesson([](Json::Value& r) { r["data"]["course_type"] = 2; });
  // The answer is set up before the alert goes out; the box needs its button pressed while the
  // test is already waiting for the room to close.
  boxes_.Answer(L"btnOK");
  Act("{\"message\":{\"MsgType\":820,\"alertMsg\":\"老师已下课\"}}");
  Act("{\"message\":{\"MsgType\":108}}");
  ExpectClosed();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0], L"老师已下课");
}

TEST_F(DispatchTest, AnOldAlertActsAsTheNewOne) {
  OpenLesson([](Json::Value& r) { r["data"]["course_type"] = 2; });
  boxes_.Answer(L"btnOK");
  Act("{\"message\":{\"MsgType\":300,\"alertMsg\":\"课程结束\"}}");
  // The repeat must add neither a second box nor a second ending, which the box count and the log
  // count below check separately.
  Act("{\"message\":{\"MsgType\":300,\"alertMsg\":\"课程结束\"}}");
  ExpectClosed();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0], L"课程结束");
  EXPECT_EQ(log_.Count("recv end class msg"), 1u);
}

TEST_F(DispatchTest, ClockNetworkRecordsAndTheTeachersVersion) {
  // Taken before the lesson opens, because the teacher's arrival during OpenLesson already sends
  // both messages.
  const size_t versions = Sent(116).size(), questions = Sent(1000).size();
  OpenLesson();
  // The teacher's arrival: its version and the courseware question go out.
  ASSERT_TRUE(WaitSent(116, versions + 1));
  ASSERT_TRUE(WaitSent(1000, questions + 1));
  EXPECT_EQ(Toasts("老师进入教室"), 1u);
  EXPECT_TRUE(OnUi<bool>([&] { return room_->teacher_present(); }));

  // "time" sets course_time and "server_time" sets time_stamp. The tolerance of 1 allows for a
  // clock tick between the message and the reading.
  Say("{\"MsgType\":109,\"time\":125,\"server_time\":1760000123}", 109);
  // The clocks go on by the second from there.
  EXPECT_NEAR(OnUi<int64_t>([&] { return room_->data().course_time.load(); }), 125, 1);
  EXPECT_NEAR(OnUi<int64_t>([&] { return room_->data().time_stamp.load(); }), 1760000123, 1);
  Say("{\"MsgType\":109,\"time\":126}", 109);
  EXPECT_NEAR(OnUi<int64_t>([&] { return room_->data().course_time.load(); }), 126, 1);
  // The second 109 has no server_time, so time_stamp keeps running from the first one instead of
  // falling to zero. The wider tolerance covers the seconds gone by since.
  EXPECT_NEAR(OnUi<int64_t>([&] { return room_->data().time_stamp.load(); }), 1760000123, 3);

  // 114: "netType" after "netFrom" wins; the file gains [time, rtt, loss].
  const std::string path = ClassRoom1V1Impl::NetworkRecordPath(kCourse);
  Say("{\"MsgType\":114,\"msg\":{\"appId\":110,\"netFrom\":1,\"netType\":2,\"sigStrong\":80,\"netSpeed\":1,"
      "\"appVersion\":\"3.23.0\",\"loss\":4,\"rtt\":90,\"sys_version\":\"Windows 10\",\"dev_name\":\"PC\"}}",
      114);
  // Neither a 114 without "msg" nor one whose "msg" is a number may add a record or overwrite the
  // peer's values; the file must still hold one record below.
  Say("{\"MsgType\":114}", 114);
  Say("{\"MsgType\":114,\"msg\":7}", 114);
  const NetworkInfo peer = OnUi<NetworkInfo>([&] { return room_->network_monitor().Get(NetworkInfoStore::kPeer); });
  EXPECT_EQ(peer.net_type, 2);
  EXPECT_EQ(peer.app_id, 110);
  EXPECT_EQ(peer.signal_strength, 80);
  EXPECT_EQ(peer.client_version, "3.23.0");
  EXPECT_EQ(peer.os_name, "Windows 10");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json::Value records;
  ASSERT_TRUE(json_read::Parse(text, &records)) << text;
  ASSERT_EQ(records.size(), 1u) << text;
  // Element 0 is the time, which differs from run to run and is left unchecked.
  EXPECT_EQ(records[0][1].asInt(), 90);
  EXPECT_EQ(records[0][2].asInt(), 4);

  // 115 is answered by this machine's own 114.
  const size_t reports = Sent(114).size();
  Say(115);
  ASSERT_TRUE(WaitSent(114, reports + 1));
  Json::Value answer;
  // The newest 114 is the one parsed, as the list may also hold reports from before the question.
  ASSERT_TRUE(json_read::Parse(Sent(114).back(), &answer));
  EXPECT_TRUE(answer["msg"].isObject());

  // 116: the PC client 3.22 syncs courseware but lacks the drawing tools.
  RecordingBoard* board = AddBoard();
  // One text tool button stands for the drawing tools. It is looked up afresh on each call, on the
  // UI thread.
  auto text_tool_enabled = [&] { return OnUi<bool>([&] { return room_->m_PaintManager.FindControl(L"optTextSelect")->IsEnabled(); }); };
  // The version is packed into one number: 3 * 1000000 + 22 * 1000 gives 3022000 for 3.22, and
  // 3023000 is 3.23, where the tools come on.
  Say("{\"MsgType\":116,\"client\":{\"appId\":110,\"appVersion\":3022000}}", 116);
  EXPECT_FALSE(text_tool_enabled());
  EXPECT_EQ(Toasts("学生版本太低不能使用绘图教学工具"), 1u);
  Say("{\"MsgType\":116,\"client\":{\"appId\":110,\"appVersion\":3023000}}", 116);
  EXPECT_TRUE(text_tool_enabled());
  // Without "appVersion" nothing changes, not even the toast.
  Say("{\"MsgType\":116,\"client\":{\"appId\":110}}", 116);
  EXPECT_TRUE(text_tool_enabled());
  // One entry for each 116 that had a version: off for 3022000, on for 3023000, and nothing for
  // the one without "appVersion".
  EXPECT_EQ(OnUi<std::vector<bool>>([&] { return board->scroll_sync; }), (std::vector<bool>{false, true}));
  EXPECT_EQ(Toasts("学生版本太低不能使用绘图教学工具"), 1u);
  EXPECT_FALSE(OnUi<bool>([&] { return room_->closing(); }));
}

// A 116 with no "client" object at all is treated as too old and ends the lesson, whereas a client
// that merely lacks "appVersion" is ignored, as the test above shows.
TEST_F(DispatchTest, AVersionBeforeAnyClientEndsTheLessonWithItsBox) {
  OpenLesson();
  boxes_.Answer(L"btnOK");
  Act("{\"message\":{\"MsgType\":116}}");
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"学生版本过低，无法同步课件，请让学生先升级到最新版本！");
  ExpectClosed();
}

TEST_F(DispatchTest, RewardsQrCodeBeansChatAndMarks) {
  OpenLesson();
  // The maximum of 50 comes with a reply that may arrive after the lesson opens. The bean checks
  // further down depend on it, so the test waits here first.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->data().bean_on_course_max.load() == 50; }));
  // The service's counts (praise 5, trophies 3) are where the rewards go on from.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->praise_count() == 5 && room_->trophy_count() == 3; }));
  win32_RecordSoundCalls(true);
  const size_t thumbs = Events("v2_thumbs_up_click"), cups = Events("v2_cup_prize_click");
  Say(807);
  Say(807);
  Say(808);
  // Two 807s take the praise count from 5 to 7, and one 808 takes the trophies from 3 to 4.
  EXPECT_EQ(OnUi<int>([&] { return room_->praise_count(); }), 7);
  EXPECT_EQ(OnUi<int>([&] { return room_->trophy_count(); }), 4);
  const std::string sounds = GetExeDirectory() + "/sound/";
  // The list is in call order, so it also shows that the repeated praise played its sound again.
  EXPECT_EQ(win32_TakeSoundCalls(),
            (std::vector<std::string>{sounds + "praise.wav", sounds + "praise.wav", sounds + "cup.wav"}));
  win32_RecordSoundCalls(false);
  ui_.Run([&] {
    PraiseGifWnd* gif = room_->praise_gif();
    ASSERT_NE(gif, nullptr);
    EXPECT_TRUE(IsWindowVisible(gif->GetHWND()));
    // The 808 came last, so the shared window shows the cup and not the praise picture.
    EXPECT_STREQ(gif->gif()->GetBkImage(), L"cup.gif");
    const RECT rc = testing_support::WindowRect(gif->GetHWND());
    EXPECT_EQ(rc.right - rc.left, 520);
    EXPECT_EQ(rc.bottom - rc.top, 260);
    RECT board = room_->board_rect();
    // board_rect is in the classroom's client coordinates, while the gif's rectangle is in screen
    // coordinates. Passing 2 points maps both corners of the RECT.
    MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&board), 2);
    // Left plus right is twice the centre, which avoids halving. With a width of 520 the gif's sum
    // is even, so a board with an odd sum can differ by 1 and still be centred.
    EXPECT_LE(std::abs((rc.left + rc.right) - (board.left + board.right)), 1);
    EXPECT_LE(std::abs((rc.top + rc.bottom) - (board.top + board.bottom)), 1);
    EXPECT_EQ(room_->praise()->m_PaintManager.FindControl(L"LabelPraiseNum")->GetText().str(), L"7");
    EXPECT_EQ(room_->praise()->m_PaintManager.FindControl(L"LabelTrophyNum")->GetText().str(), L"4");
  });
  // The picture is for looking at; the test checks only that it could be saved.
  ASSERT_TRUE(testing_support::SaveWindowPng(OnUi<HWND>([&] { return room_->praise_gif()->GetHWND(); }),
                                             testing::TempDir() + "classroom_cup.png"));
  ASSERT_TRUE(WaitFor([&] { return Requests("/setIncentive").size() >= 3; }));
  const std::vector<Json::Value> incentives = Requests("/setIncentive");
  // "num" is the new total and not the increase. Entry 1 is the second praise with 7, and entry 2
  // is the trophy with 4.
  EXPECT_EQ(incentives[1]["num"].asInt(), 7);
  EXPECT_EQ(incentives[1]["type"].asInt(), 1);
  EXPECT_EQ(incentives[2]["num"].asInt(), 4);
  EXPECT_EQ(incentives[2]["type"].asInt(), 2);
  EXPECT_EQ(incentives[2]["course_id"].asString(), kCourse);
  // Usage events reach the server on their own time, so the counts are waited for.
  EXPECT_TRUE(WaitFor([&] { return Events("v2_thumbs_up_click") == thumbs + 2 && Events("v2_cup_prize_click") == cups + 1; }));

  // The QR code shows once and goes.
  Say(809);
  ui_.Run([&] {
    ASSERT_NE(room_->qa_picture(), nullptr);
    EXPECT_TRUE(IsWindowVisible(room_->qa_picture()->GetHWND()));
  });
  ASSERT_TRUE(testing_support::SaveWindowPng(OnUi<HWND>([&] { return room_->qa_picture()->GetHWND(); }),
                                             testing::TempDir() + "classroom_qr_code.png"));
  // A second 809 must not need a second 810: one is enough to hide the picture.
  Say(809);
  Say(810);
  EXPECT_FALSE(OnUi<bool>([&] { return IsWindowVisible(room_->qa_picture()->GetHWND()) != FALSE; }));

  // Beans: given ones stop at the lesson's maximum; none or fewer are no
  // award.
  Say("{\"MsgType\":821,\"beans\":30}", 821);
  ui_.Run([&] {
    ASSERT_NE(room_->beans_window(), nullptr);
    const RECT rc = testing_support::WindowRect(room_->beans_window()->GetHWND());
    EXPECT_EQ(rc.right - rc.left, 640);
    EXPECT_EQ(rc.bottom - rc.top, 480);
    EXPECT_TRUE(IsWindowVisible(room_->beans_window()->GetHWND()));
  });
  ASSERT_TRUE(testing_support::SaveWindowPng(OnUi<HWND>([&] { return room_->beans_window()->GetHWND(); }),
                                             testing::TempDir() + "classroom_beans.png"));
  // 30 + 30 would be 60, so the total stops at the maximum of 50. The three messages after it,
  // with 0, -4 and the string "9", are ignored.
  Say("{\"MsgType\":821,\"beans\":30}", 821);
  Say("{\"MsgType\":821,\"beans\":0}", 821);
  Say("{\"MsgType\":821,\"beans\":-4}", 821);
  Say("{\"MsgType\":821,\"beans\":\"9\"}", 821);
  EXPECT_EQ(OnUi<int>([&] { return room_->beans_given(); }), 50);
  // Pending holds the 30 that a message named, not the 20 that still fitted under the maximum.
  EXPECT_EQ(OnUi<int>([&] { return room_->beans_pending(); }), 30);
  EXPECT_EQ(log_.Count("Send Zorbel beans : "), 2u);
  EXPECT_EQ(OnUi<std::wstring>([&] { return room_->praise()->m_PaintManager.FindControl(L"LabelBeansNum")->GetText().str(); }),
            L"50");

  // The teacher's chat line and the mark notice.
  const int bubbles = OnUi<int>([&] { return room_->right_panel()->chat()->bubbles()->GetCount(); });
  Say("{\"MsgType\":811,\"msg\":{\"type\":0,\"msg\":\"同学好\",\"uid\":5001,\"role\":0}}", 811);
  // Only growth is checked, so the test does not depend on how many list items one chat line
  // takes.
  EXPECT_GT(OnUi<int>([&] { return room_->right_panel()->chat()->bubbles()->GetCount(); }), bubbles);
  Say(829);
  EXPECT_EQ(Toasts("老师给你标记了重点，记得课后复习哦"), 1u);
}

TEST_F(DispatchTest, FocusModeAndBreakNotices) {
  OpenLesson([](Json::Value& r) { r["data"]["rest_time"] = 600; });
  // Unloaded first, so that finding the library loaded later can only be the work of the 813 with
  // LockFlag 1.
  ui_.Run([] { UnloadFocusModeLibrary(); });
  // Without "LockFlag" the message must not turn focus mode on.
  Say(813);
  EXPECT_FALSE(OnUi<bool>([] { return IsFocusModeLibraryLoaded(); }));
  Say("{\"MsgType\":813,\"LockFlag\":1}", 813);
  EXPECT_TRUE(OnUi<bool>([] { return IsFocusModeLibraryLoaded(); }));
  EXPECT_FALSE(OnUi<bool>([&] { return room_->m_PaintManager.FindControl(L"btnMin")->IsEnabled(); }));
  EXPECT_EQ(Toasts("已开启专注模式,认真听讲解哦"), 1u);
  Say("{\"MsgType\":813,\"LockFlag\":0}", 813);
  EXPECT_TRUE(OnUi<bool>([&] { return room_->m_PaintManager.FindControl(L"btnMin")->IsEnabled(); }));
  EXPECT_EQ(Toasts("关闭专注模式"), 1u);

  // 822 toasts each time, 823 once, 824 counts the break from its start,
  // 825 ends it once.
  const int64_t start = OnUi<int64_t>([&] { return room_->room_info().rest_start_time; });
  const std::string time = std::to_string(start);
  // Counts toasts of every text from here on, which leaves out the two focus mode toasts above.
  const size_t toasts = log_.Count("ShowToast ");
  auto break_toasts = [&] {
    return log_.Count("ShowToast ") - toasts;
  };
  Say("{\"MsgType\":822,\"time\":" + time + "}", 822);
  Say("{\"MsgType\":822,\"time\":" + time + "}", 822);
  EXPECT_EQ(break_toasts(), 2u);
  Say("{\"MsgType\":823,\"time\":" + time + "}", 823);
  Say("{\"MsgType\":823,\"time\":" + time + "}", 823);
  // Two from the 822s plus one from the first 823; the second 823 is silent.
  EXPECT_EQ(break_toasts(), 3u);
  EXPECT_EQ(OnUi<int>([&] { return room_->recess_state(); }), 823);
  const std::string all = log_.All();
  EXPECT_NE(all.find(" 课间休息"), std::string::npos);
  Say("{\"MsgType\":824,\"time\":" + time + "}", 824);
  Say("{\"MsgType\":824,\"time\":" + time + "}", 824);
  // A repeated 824 must not start the break again, as that would restart its countdown.
  EXPECT_EQ(log_.Count("StartRecess"), 1u);
  EXPECT_TRUE(OnUi<bool>([&] { return room_->recess_active(); }));
  EXPECT_NEAR(OnUi<int64_t>([&] { return room_->recess() ? room_->recess()->remine_time_ : 0; }), 600, 2);
  EXPECT_EQ(OnUi<int>([&] { return room_->recess_state(); }), 824);
  Say("{\"MsgType\":825}", 825);
  Say("{\"MsgType\":825}", 825);
  EXPECT_FALSE(OnUi<bool>([&] { return room_->recess_active(); }));
  // The recess window may still exist after the break; what matters is that it no longer shows.
  EXPECT_FALSE(OnUi<bool>([&] { return room_->recess() && IsWindowVisible(room_->recess()->GetHWND()); }));
  EXPECT_EQ(OnUi<int>([&] { return room_->recess_state(); }), 825);
}

TEST_F(DispatchTest, TheTeachersEraserIsEchoedInTheStudentsColourAndAFloodIsReported) {
  OpenLesson();
  RecordingBoard* board = AddBoard(3);
  // Colour 4 is chosen before the eraser comes, because the echoed copy carries the colour the
  // student has at that time.
  ui_.Run([&] { room_->OnColorSelected(1, 4); });
  const auto student_ink = [](const Json::Value& e) { return e["type"] == "ink" && e["uid"].asInt() == kStudent; };
  const size_t echoes = CountReceived(student_ink);
  // The 2 and the 3 appear in the log as sn and tab_id, so the segment belongs to the board added
  // with tab 3.
  const PenSegment eraser = PenSegment::Make(2, 3, PenSegment::kEraser, PenSegment::kTeacher, 1, 100, 200, 300, 400);
  Ink(eraser);
  ASSERT_TRUE(log_.Wait("[Eraser] [OnGraphData] role: 0 tab_id : 3 sn: 2 100 200 300 400"));
  ui_.RunAfterPosted([] {});
  // One eraser gives two drawings, first the teacher's segment unchanged and then the student's
  // copy.
  ASSERT_EQ(OnUi<size_t>([&] { return board->drawn.size(); }), 2u);
  PenSegment copy = eraser;
  // The copy differs from the original in this field only: 0x20 | 4 is 0x24, with 4 the colour
  // selected above.
  copy.sender_color = 0x20 | 4;
  EXPECT_EQ(OnUi<std::string>([&] { return Hex(board->drawn[0]); }), Hex(eraser));
  EXPECT_EQ(OnUi<std::string>([&] { return Hex(board->drawn[1]); }), Hex(copy));
  const Json::Value echo = Received([&](const Json::Value& e) { return student_ink(e) && e["data"] == Hex(copy); });
  ASSERT_FALSE(echo.isNull());
  EXPECT_EQ(CountReceived(student_ink), echoes + 1);

  // Other ink is drawn once and not sent back.
  const PenSegment ink = PenSegment::Make(2, 3, PenSegment::kInk, PenSegment::kTeacher, 1, 10, 20, 30, 40);
  Ink(ink);
  // Two drawings from the eraser plus this one make 3. The drawing itself is waited for here, not
  // a log line.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return board->drawn.size() == 3; }));
  EXPECT_EQ(OnUi<std::string>([&] { return Hex(board->drawn[2]); }), Hex(ink));

  // The same eraser 150 times: drawn once, reported when another comes.
  const size_t reports = Events("v2_eraser_data_unusuale_inclass");
  const PenSegment flood = PenSegment::Make(2, 3, PenSegment::kEraser, PenSegment::kTeacher, 1, 500, 500, 600, 600);
  for (int i = 0; i < 150; ++i) Ink(flood);
  ASSERT_TRUE(log_.Wait("[Eraser] [OnGraphData] role: 0 tab_id : 3 sn: 2 500 500 600 600", 150));
  ui_.RunAfterPosted([] {});
  // 3 + 2 = 5: the first of the 150 is drawn with its copy, and the 149 repeats are dropped.
  EXPECT_EQ(OnUi<size_t>([&] { return board->drawn.size(); }), 5u);
  // The flood is still running as far as the student can tell; the report goes out only when a
  // different eraser ends the run.
  EXPECT_EQ(Events("v2_eraser_data_unusuale_inclass"), reports);
  Ink(eraser);
  ASSERT_TRUE(log_.Wait("[Eraser] [OnGraphData] role: 0 tab_id : 3 sn: 2 100 200 300 400", 2));
  EXPECT_TRUE(WaitFor([&] { return Events("v2_eraser_data_unusuale_inclass") == reports + 1; }));
  // Back to the first one: a single repeat is no flood.
  Ink(flood);
  Ink(flood);
  // Ends the run of two. Together the cases show that 150 repeats are reported and 2 are not; they
  // do not pin the exact limit between.
  Ink(eraser);
  ASSERT_TRUE(log_.Wait("[Eraser] [OnGraphData] role: 0 tab_id : 3 sn: 2 100 200 300 400", 3));
  EXPECT_EQ(Events("v2_eraser_data_unusuale_inclass"), reports + 1);

  // A batch comes as one queued block: each segment drawn once, nothing
  // sent back.
  const size_t drawn = OnUi<size_t>([&] { return board->drawn.size(); });
  const size_t sent = CountReceived(student_ink);
  // This eraser equals the last one played alone, and it is drawn all the same: the dropping of
  // repeats does not reach into a block.
  Act("{\"action\":\"ink\",\"segments\":[\"" + Hex(eraser) + "\",\"" + Hex(ink) + "\"]}");
  ASSERT_TRUE(log_.Wait(" eraser_count: 1"));
  ui_.RunAfterPosted([] {});
  EXPECT_EQ(OnUi<size_t>([&] { return board->drawn.size(); }), drawn + 2);
  EXPECT_EQ(CountReceived(student_ink), sent);
}

TEST_F(DispatchTest, BoardMessagesAndTheCoursewareQuestion) {
  OpenLesson();
  // Without a board the question is answered with -1.
  const size_t selects = Sent(1003).size();
  Say(1000);
  ASSERT_TRUE(WaitSent(1003, selects + 1));
  EXPECT_EQ(Sent(1003).back(), "{\"MsgType\":1003,\"tab_id\":-1}\n");
  // With no board there is nothing to erase on; the message must simply pass, and the board added
  // next must not receive it later.
  Say("{\"MsgType\":806,\"idx\":1,\"pageid\":2,\"x1\":1.5,\"x2\":3,\"y1\":4,\"y2\":5,\"clr\":1}", 806);

  RecordingBoard* board = AddBoard(5);
  Say(1000);
  ASSERT_TRUE(WaitSent(1003, selects + 2));
  EXPECT_EQ(Sent(1003).back(), "{\"MsgType\":1003,\"tab_id\":5}\n");
  // The question does more than fetch an answer: the current board is also told once to announce
  // its page.
  EXPECT_EQ(OnUi<int>([&] { return board->page_notices; }), 1);
  Say("{\"MsgType\":806,\"idx\":1,\"pageid\":2,\"x1\":1.5,\"x2\":3,\"y1\":4,\"y2\":5,\"clr\":1}", 806);
  // A string is not taken as a number and absent keys count as 0, so the call still happens, with
  // a row of zeros.
  Say("{\"MsgType\":806,\"x1\":\"7\"}", 806);
  EXPECT_EQ(OnUi<std::vector<std::vector<float>>>([&] { return board->erased; }),
            (std::vector<std::vector<float>>{{2, 1.5f, 4, 3, 5}, {0, 0, 0, 0, 0}}));
  // 119 refreshes only its own tab; player events are for HTML5 pages.
  Say("{\"MsgType\":119,\"tab_id\":4}", 119);
  // A missing tab_id must not be read as the current tab, so no refresh follows.
  Say("{\"MsgType\":119}", 119);
  EXPECT_EQ(OnUi<int>([&] { return board->refreshes; }), 0);
  Say("{\"MsgType\":119,\"tab_id\":5}", 119);
  EXPECT_EQ(OnUi<int>([&] { return board->refreshes; }), 1);
  Say("{\"MsgType\":1007,\"event\":\"play\"}", 1007);
  Say("{\"MsgType\":1008,\"event\":\"play\",\"tab_id\":5}", 1008);
  EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(DispatchTest, ArrivalsDeparturesAndGuests) {
  const size_t versions = Sent(116).size(), questions = Sent(1000).size();
  OpenLesson();
  ASSERT_TRUE(WaitSent(116, versions + 1));
  // KillTimer returns nonzero only if the timer existed, so this both proves that the clock timer
  // runs and removes it. The same call further down then succeeds only if the teacher's return set
  // the timer again.
  EXPECT_TRUE(OnUi<bool>([&] { return KillTimer(hwnd_, kClassClockTimer) != FALSE; }));
  Act("{\"action\":\"leave\"}");
  ASSERT_TRUE(log_.Wait("老师退出"));
  ui_.RunAfterPosted([] {});
  EXPECT_FALSE(OnUi<bool>([&] { return room_->teacher_present(); }));
  EXPECT_EQ(Toasts("老师离开教室"), 1u);
  // The teacher's departure also closes the remote microphone, once.
  EXPECT_EQ(log_.Count("on_close_remote_mic_notify, rt="), 1u);
  // The teacher comes back: the timer again, its version and question out.
  Act("{\"action\":\"join\"}");
  ASSERT_TRUE(log_.Wait("老师进入", 2));
  ASSERT_TRUE(WaitSent(116, versions + 2));
  ASSERT_TRUE(WaitSent(1000, questions + 2));
  EXPECT_TRUE(OnUi<bool>([&] { return room_->teacher_present(); }));
  EXPECT_TRUE(OnUi<bool>([&] { return KillTimer(hwnd_, kClassClockTimer) != FALSE; }));
  EXPECT_EQ(Toasts("老师进入教室"), 2u);

  // A guest is only logged, and its messages are not obeyed.
  Act("{\"action\":\"join\",\"uid\":7001,\"nick\":\"旁听\",\"role\":2}");
  ASSERT_TRUE(log_.Wait("游客进入。id=7001"));
  // Say returns even for a guest because the "cmd: 829" line is logged although the message is
  // then dropped.
  Say("{\"MsgType\":829}", 829, kGuest);
  EXPECT_EQ(Toasts("老师给你标记了重点，记得课后复习哦"), 0u);
  EXPECT_EQ(log_.Count("message 829 of 7001 dropped"), 1u);
  Act("{\"action\":\"leave\",\"uid\":7001}");
  ASSERT_TRUE(log_.Wait("游客退出 id = 7001"));
  EXPECT_TRUE(OnUi<bool>([&] { return room_->teacher_present(); }));
  // Still two, one for each arrival of the teacher: a guest's arrival sends no version.
  EXPECT_EQ(Sent(116).size(), versions + 2);
}

TEST_F(DispatchTest, BadMessagesChangeNothingAndLongOnesArriveWhole) {
  OpenLesson();
  // Given as a string, the message goes out as that raw text, which is not JSON. No type can be
  // read from it, so the test waits for the parse error and does not use Say.
  Act("{\"message\":\"{not json\"}");
  ASSERT_TRUE(log_.Wait("parse cmd error,{not json"));
  // No MsgType, a MsgType of the wrong type, types nobody handles, keys of
  // the wrong types.
  for (const char* text : {"[1,2]", "{\"MsgType\":\"829\"}", "{\"MsgType\":null}"}) Say(text, 0);
  for (int type : {100, 110, 400, 803, 830, 999, 2000}) Say(type);
  Say("{\"MsgType\":109,\"time\":\"x\",\"server_time\":[1]}", 109);
  Say("{\"MsgType\":116,\"client\":{\"appId\":\"110\",\"appVersion\":{}}}", 116);
  Say("{\"MsgType\":811,\"msg\":\"hi\"}", 811);
  Say("{\"MsgType\":900,\"body\":3}", 900);
  Say("{\"MsgType\":822,\"time\":\"soon\"}", 822);
  EXPECT_EQ(Toasts("老师给你标记了重点，记得课后复习哦"), 0u);
  EXPECT_FALSE(OnUi<bool>([&] { return room_->closing(); }));

  // Beyond the record's first 1027 bytes, and at its 65535-byte limit (the
  // scripted teacher ends a message with a line feed).
  const size_t frame = std::string("{\"MsgType\":829,\"pad\":\"\"}\n").size();
  for (size_t length : {size_t{3000}, size_t{65535}}) {
    const std::string pad(length - frame, 'a');
    Say("{\"MsgType\":829,\"pad\":\"" + pad + "\"}", 829);
  }
  // One toast for each length; a message cut short would not parse and would show none.
  EXPECT_EQ(Toasts("老师给你标记了重点，记得课后复习哦"), 2u);
  EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(DispatchTest, TheScriptedTeacherWaitsForTheStudentsNthMessage) {
  // The teacher marks once the student's second network report is in; the
  // version the student sent on the teacher's arrival counts already.
  ASSERT_EQ(server_->Post("/_test/zone/scenario",
                          "{\"action\":\"teacher\",\"uid\":5001,\"nick\":\"王老师\"}\n"
                          "{\"delay\":200,\"message\":{\"MsgType\":115}}\n"
                          "{\"await\":114,\"count\":2}\n"
                          "{\"message\":{\"MsgType\":829}}\n"
                          "{\"await\":116,\"count\":1}\n"
                          "{\"message\":{\"MsgType\":829}}\n"),
            200);
  // A room of its own: the teacher's script starts with the room's first
  // lesson.
  Open([](Json::Value& r) { r["data"]["roomid"] = 880066; });
  // This is the script's own 115, and the student's answer to it is the first 114. The script then
  // stops at its wait for a second.
  ASSERT_TRUE(log_.Wait("cmd: 115"));
  const std::string mark = "ShowToast 老师给你标记了重点，记得课后复习哦";
  // One second without a toast shows that a single report does not release the script.
  EXPECT_FALSE(WaitFor([&] { return log_.Count(mark) > 0; }, std::chrono::seconds(1)));
  // This draws the second 114 and releases the first mark. The wait for one 116 is already met by
  // the version sent on arrival, so the second mark follows at once and two toasts are expected.
  Say(115);
  ASSERT_TRUE(log_.Wait(mark, 2));
}

}  // namespace
