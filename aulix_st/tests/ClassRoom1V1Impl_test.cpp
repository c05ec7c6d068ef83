// The one-on-one classroom played as the main program plays it: the library
// made with CreateAulix, a lesson entered from the stand-in's second-
// generation room, the window joined to the stand-in's zone server, zone
// actions, timers and strokes reaching it, and every way of leaving.
#include "classroom_window_fixture.h"

#include "windows/RecessWnd.h"

using namespace classroom_test;

namespace {

// Destroying null must be harmless. The rest runs inside one UI thread call because COM's
// initialisation count belongs to the thread, and the check after DestroyAulix relies on that
// count.
TEST(AulixEntryTest, NothingToShowWithoutALesson) {
  DestroyAulix(nullptr);
  testing_support::UiThread ui;
  ui.Run([] {
    Aulix* aulix = CreateAulix(nullptr);
    ASSERT_NE(aulix, nullptr);
    // The two request clients are globals that live exactly as long as the library object: set
    // after CreateAulix, null again after DestroyAulix.
    EXPECT_NE(RequestClient, nullptr);
    EXPECT_NE(DownloadClient, nullptr);
    // COM is up on this thread already.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // S_FALSE still adds to the thread's count, so it needs its own CoUninitialize. Without it the
    // last CoInitialize would answer S_FALSE too and the balance could not be checked.
    CoUninitialize();
    EXPECT_EQ(MainContent::GetInstance()->room(), nullptr);
    // With no room the call has nothing to show and must simply return.
    aulix->ShowClassroom();
    // Without the main program's delegate the class log answers 0.
    EXPECT_EQ(MainContent::GetInstance()->OnReportLog("C1", 1, 0), 0);
    DestroyAulix(aulix);
    EXPECT_EQ(RequestClient, nullptr);
    EXPECT_EQ(DownloadClient, nullptr);
    // Balanced: the next one is the thread's first again.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  });
}

TEST(ClassroomNetworkRecordTest, TheTeachersReportsAppendToTheCoursesFile) {
  // Moves the data folder to a temporary place for this test, so the expected path is built from
  // its root.
  testing_support::TempDataRoot root;
  const std::string folder = root.path() + "/tvrjorvo_st/cefcache/";
  const std::string path = ClassRoom1V1Impl::NetworkRecordPath("C1");
  EXPECT_EQ(path, folder + "C1_st.data");
  // An id from the service never leads out of the folder.
  const std::string odd = ClassRoom1V1Impl::NetworkRecordPath("../../x/");
  EXPECT_EQ(odd.compare(0, folder.size(), folder), 0);
  // With no slash left behind the folder part, the dots of "../../x/" are only characters in a
  // single file name and cannot climb.
  EXPECT_EQ(odd.find('/', folder.size()), std::string::npos);

  ClassRoom1V1Impl::AppendNetworkRecord(path, "not json");
  EXPECT_FALSE(FileExists(path));
  CreateDirectories(folder);
  { std::ofstream(path) << "{\"broken\""; }
  // The file already holds broken JSON. It must not stop the append, nor survive it: after two
  // calls the file parses and has exactly two records.
  ClassRoom1V1Impl::AppendNetworkRecord(path, "{\"rtt\":120,\"loss\":5}");
  ClassRoom1V1Impl::AppendNetworkRecord(path, "{\"rtt\":300}");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json::Value records;
  ASSERT_TRUE(json_read::Parse(text, &records)) << text;
  ASSERT_EQ(records.size(), 2u) << text;
  // Each record is an array of a time text, the rtt and the loss. The time has five characters
  // with a colon third, the shape of "09:41". The second report has no loss, which is stored as 0
  // so that the array keeps its length.
  EXPECT_EQ(records[0][0].asString().size(), 5u);
  EXPECT_EQ(records[0][0].asString()[2], ':');
  EXPECT_EQ(records[0][1].asInt(), 120);
  EXPECT_EQ(records[0][2].asInt(), 5);
  EXPECT_EQ(records[1][1].asInt(), 300);
  EXPECT_EQ(records[1][2].asInt(), 0);
}

TEST(ClassroomLayoutTest, PanelAndBoardFollowTheClientSize) {
  // The rows fit the width less 800, held between 224 and 280: 1050 gives 250, 1024 is the last
  // width at the lower bound and 1080 the first at the upper.
  const struct {
    int width, panel;
  } panels[] = {{748, 224}, {1024, 224}, {1025, 225}, {1050, 250}, {1079, 279}, {1080, 280}, {1600, 280}};
  for (const auto& c : panels) EXPECT_EQ(ClassRoom1V1Impl::PanelWidthFor(c.width), c.panel) << c.width;
  // The rows fit the largest 800 by 580 shape, centred in the area that starts 42 down. At 1000 by
  // 500 the height limits it: 500 * 800 / 580 is 689 wide, and (1000 - 689) / 2 puts it at 155. At
  // 800 by 700 the width limits it: 580 high, with 60 spare above, so the top is 102.
  const struct {
    int w, h;
    RECT board;
  } boards[] = {{1000, 500, {155, 42, 844, 542}}, {800, 700, {0, 102, 800, 682}}, {876, 572, {44, 42, 832, 614}}};
  for (const auto& c : boards) {
    const RECT r = ClassRoom1V1Impl::BoardRectFor(c.w, c.h);
    EXPECT_EQ(r.left, c.board.left) << c.w;
    EXPECT_EQ(r.top, c.board.top) << c.w;
    EXPECT_EQ(r.right - r.left, c.board.right - c.board.left) << c.w;
    EXPECT_EQ(r.bottom - r.top, c.board.bottom - c.board.top) << c.w;
  }
}

// A whole lesson from entry to the close box: the window, the join, the requests made at entry,
// the timers, the right column, then leaving. The lesson's codes are 1 after entry and 1, 2 at the
// end.
TEST_F(ClassroomTest, EnterOpensTheWindowJoinsTheZoneAndTheCloseBoxLeaves) {
  Open();
  wchar_t text[64] = {};
  GetClassNameW(hwnd_, text, 64);
  EXPECT_STREQ(text, L"ClassRoom1V1");
  GetWindowTextW(hwnd_, text, 64);
  EXPECT_STREQ(text, L"Zorbel1对1-学生端");
  const RECT rc = testing_support::WindowRect(hwnd_);
  EXPECT_EQ(rc.right - rc.left, 1100);
  EXPECT_EQ(rc.bottom - rc.top, 662);
  // One pixel of slack, because halving odd sums and screen widths rounds.
  EXPECT_NEAR((rc.left + rc.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NE(SendMessageW(hwnd_, WM_GETICON, ICON_BIG, 0), 0);

  // Received gives back the first event that fits, or a null value if none comes. The fields below
  // are what the zone server saw, not what the room believes it sent.
  const Json::Value join = Received([](const Json::Value& e) { return e["type"] == "join"; });
  EXPECT_EQ(join["uid"].asInt(), kStudent);
  EXPECT_EQ(join["room"].asString(), "880001");
  EXPECT_EQ(join["course"].asString(), kCourse);
  EXPECT_EQ(join["rtc_info"].asString(), "rtc-fixture-v2");
  EXPECT_EQ(join["nick"].asString(), "小明");
  EXPECT_EQ(join["role"].asInt(), 1);

  ASSERT_TRUE(WaitRequest("/getBeanOnCourse"));
  EXPECT_EQ(Requests("/getBeanOnCourse")[0]["course_id"].asString(), kCourse);
  ASSERT_TRUE(WaitRequest("/getUploadQRCode"));
  EXPECT_EQ(Requests("/getUploadQRCode")[0]["room_id"].asInt(), 880001);
  EXPECT_TRUE(WaitRequest("/getIncentive"));
  EXPECT_TRUE(WaitRequest("/qimo/getChatUrl"));
  EXPECT_TRUE(WaitRequest("/getTmpData"));
  EXPECT_TRUE(WaitEvent("v2_entry_room_pv"));
  EXPECT_TRUE(WaitEvent("v2_error_go_classroom_success"));
  EXPECT_TRUE(log_.Wait("ShowToast 欢迎来到Zorbel一对一"));
  EXPECT_EQ(lesson_.Codes(), std::vector<int>{1});
  EXPECT_TRUE(OnUi<bool>([&] { return room_->HasCameraInput() && room_->HasVideoOutput(); }));
  EXPECT_EQ(OnUi<int>([&] { return room_->tool_state(); }), 2);  // no pen

  // Timer 3 runs the server clock; timer 5 asks for the room once.
  const int64_t now = OnUi<int64_t>([&] { return room_->data().time_stamp.load(); });
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return room_->data().time_stamp.load() > now; }));
  // The message is sent by hand instead of waiting for the real timer to run out.
  ui_.Run([&] { SendMessageW(hwnd_, WM_TIMER, kClassroomInfoTimer, 0); });
  ASSERT_TRUE(WaitRequest("/getClassroomInfo"));
  EXPECT_EQ(Requests("/getClassroomInfo")[0]["room_id"].asInt(), 880001);
  // KillTimer fails when the timer does not exist, so a false here shows that the handler has
  // already stopped it and the request is made only once.
  EXPECT_FALSE(OnUi<bool>([&] { return KillTimer(hwnd_, kClassroomInfoTimer) != FALSE; }));

  // The right column: the panel over it with the camera in the student's
  // tile, the counters beside the tiles.
  ui_.Run([&] {
    RightPanelWnd* panel = room_->right_panel();
    ASSERT_NE(panel, nullptr);
    RECT client{};
    GetClientRect(hwnd_, &client);
    RECT column = testing_support::WindowRect(panel->GetHWND());
    const RECT on_screen = column;
    // The panel's rectangle is in screen coordinates. Mapping it as two points turns it into the
    // classroom's client coordinates, and the untouched copy is kept for the counter, which is
    // compared on the screen.
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&column), 2);
    EXPECT_EQ(column.left, client.right - 280);
    EXPECT_EQ(column.top, 39);
    EXPECT_EQ(column.right, client.right);
    EXPECT_EQ(column.bottom - column.top, client.bottom - 41);
    EXPECT_TRUE(IsWindowVisible(panel->GetHWND()));
    ASSERT_NE(room_->praise(), nullptr);
    const RECT praise = testing_support::WindowRect(room_->praise()->GetHWND());
    EXPECT_EQ(praise.left, on_screen.right - 53);
    // The counter is 80 high and its lower edge meets the end of the second tile. With tiles 200
    // high it would start 320 below the panel's top and end at 400.
    EXPECT_EQ(praise.top, on_screen.top + 2 * panel->camera_height() - 80);
    EXPECT_EQ(praise.right - praise.left, 53);
    EXPECT_EQ(praise.bottom - praise.top, 80);
  });
  // A bitmap 320 wide means that a camera frame has arrived. The teacher's tile stays at 0 because
  // no video has been started from that side.
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return room_->right_panel()->local_cam()->bitmap_size().cx == 320; }));
  EXPECT_EQ(OnUi<LONG>([&] { return room_->right_panel()->remote_cam()->bitmap_size().cx; }), 0);

  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd_, testing::TempDir() + "classroom_1v1.png"));

  // The answer is left ready before the click, so the box is closed as soon as it comes up. Tests
  // that need the box to stay answer only after WaitSeen.
  boxes_.Answer(L"btnOK");
  Click(L"btnClose");
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"老师正在上课，确定现在要离开吗？");
  ExpectClosed();
  EXPECT_FALSE(Received([](const Json::Value& e) { return e["type"] == "leave"; }).isNull());
  EXPECT_EQ(lesson_.Codes(), (std::vector<int>{1, 2}));
}

TEST_F(ClassroomTest, TheEnterRecordChoosesTheDevicesAndAMissingCameraShowsNothing) {
  // No camera by that name, nor any other the camera library could take
  // instead.
  capture::SetSourceProvider([] { return capture::SourceList{}; });
  MakeZone();
  ClassroomEnterParams params = Params(RoomReply(), true);
  // Three different cases: a named microphone, the entry that means the system's default, which
  // the log shows as "(default)" and not as a device name, and a camera that does not exist.
  params.mic_name = "课堂麦克风";
  params.speaker_name = "Windows默认设备";
  params.camera_name = "没有的摄像头";
  Enter(params);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
  EXPECT_TRUE(log_.Wait("device: SelectMicrophone 课堂麦克风"));
  EXPECT_TRUE(log_.Wait("device: SelectSpeaker (default)"));
  EXPECT_TRUE(log_.Wait("device: StartCamera 0"));
  EXPECT_TRUE(log_.Wait("camera not started"));
  // Only the capture side is missing. The video output is still made, so other people's pictures
  // can be shown.
  EXPECT_TRUE(OnUi<bool>([&] { return room_->HasVideoOutput(); }));
  // The lesson goes on without a camera.
  EXPECT_FALSE(Received([](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
  ExpectClosed();
}

TEST_F(ClassroomTest, ConstructionFollowsTheRoomAndTheStoredStartTime) {
  const std::string ini = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/config/")) + "config.ini";
  // The stored course is the one about to be entered, so its stored start time is taken over
  // instead of a new one.
  WritePrivateProfileStringA("ClassStartTime", "course_id", kCourse, ini.c_str());
  WritePrivateProfileStringA("ClassStartTime", "start_time", "1700000000", ini.c_str());
  Open(nullptr, false);
  EXPECT_EQ(OnUi<int64_t>([&] { return room_->class_start_time(); }), 1700000000);
  // Grade 4, student type 2: no counter shows.
  EXPECT_EQ(OnUi<std::string>([&] { return CountersShown(); }), "000");
  EXPECT_NE(OnUi<RecessWnd*>([&] { return room_->recess(); }), nullptr);
  EXPECT_EQ(OnUi<std::string>([&] { return room_->nick_name(); }), "小明");
  ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
  ExpectClosed(1);

  // Another course, no break and no nick name.
  WritePrivateProfileStringA("ClassStartTime", "course_id", "C-other", ini.c_str());
  // The stored course differs this time, so a new start time is taken and both keys are written
  // again. Zero break times mean that no break window is made, and the empty nick name is replaced
  // by a fixed text.
  ClassroomEnterParams params = Params(RoomReply([](Json::Value& r) {
                                         r["data"]["rest_start_time"] = 0;
                                         r["data"]["rest_end_time"] = 0;
                                         r["data"]["course_grade"] = 7;
                                         r["data"]["student_type"] = 1;
                                       }),
                                       false);
  params.nick_name.clear();
  // The start time is expected 1000 seconds behind the clock, with ten seconds allowed for a slow
  // entry.
  const int64_t before = static_cast<int64_t>(std::time(nullptr)) - 1000;
  Enter(params);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
  const int64_t start = OnUi<int64_t>([&] { return room_->class_start_time(); });
  EXPECT_GE(start, before);
  EXPECT_LE(start, before + 10);
  char stored[64] = {};
  GetPrivateProfileStringA("ClassStartTime", "course_id", "", stored, sizeof stored, ini.c_str());
  EXPECT_STREQ(stored, kCourse);
  GetPrivateProfileStringA("ClassStartTime", "start_time", "", stored, sizeof stored, ini.c_str());
  EXPECT_EQ(std::to_string(start), stored);
  EXPECT_EQ(OnUi<RecessWnd*>([&] { return room_->recess(); }), nullptr);
  EXPECT_EQ(OnUi<std::string>([&] { return room_->nick_name(); }), "未定义");
  EXPECT_EQ(OnUi<std::string>([&] { return CountersShown(); }), "111");
  ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
  // The number counts the lessons closed so far in this test, so the second one expects 2.
  ExpectClosed(2);
}

TEST_F(ClassroomTest, RoomInformationOfAnyShapeBuildsAWindow) {
  // No text, text that is not JSON, an array in place of an object, data that is a number, and
  // fields of the wrong type. Each must fall back to defaults and still reach the started state.
  for (const char* text : {"", "not json", "[1,2]", "{\"data\":7}", "{\"time_stamp\":\"x\",\"data\":{\"roomid\":\"y\"}}"}) {
    Enter(Params(text, false));
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); })) << text;
    ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hwnd_); })) << text;
  }
  EXPECT_EQ(lesson_.closed.load(), 5);
  // The last window is already gone, so its handle is cleared and nothing afterwards uses it.
  hwnd_ = nullptr;
}

TEST_F(ClassroomTest, RecessCheckAtEntry) {
  const int64_t t = 1760000000;
  // In order: a break 100 seconds away, one only 5 seconds away, one that began 120 seconds ago,
  // none, and one that ends before it starts. Both near ones bring a toast, but only the first
  // changes the state. The running one shows its window with t + 480 less t, so 480 seconds left.
  // The reversed one is treated like no break.
  const struct {
    int64_t start, end, length;
    bool toast;
    int state;
    int64_t countdown;  // 0: no break window showing
  } cases[] = {
      {t + 100, t + 200, 100, true, 822, 0},
      {t + 5, t + 105, 100, true, -1, 0},
      {t - 120, t + 480, 600, false, 824, 480},
      {0, 0, 0, false, -1, 0},
      {t + 100, t + 50, 100, false, -1, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The log runs on through all the cases, so each one counts only the toasts added after this
    // point.
    const size_t toasts = log_.Count("ShowToast ");
    Enter(Params(RoomReply([&](Json::Value& r) {
                   // The reply carries its own clock and every other time is set relative to it,
                   // so the results do not depend on the machine's time. The lesson spans half an
                   // hour on each side, which keeps the breaks inside it.
                   r["time_stamp"] = static_cast<Json::Int64>(t);
                   r["data"]["start_time"] = static_cast<Json::Int64>(t - 1800);
                   r["data"]["end_time"] = static_cast<Json::Int64>(t + 1800);
                   r["data"]["rest_start_time"] = static_cast<Json::Int64>(c.start);
                   r["data"]["rest_end_time"] = static_cast<Json::Int64>(c.end);
                   r["data"]["rest_time"] = static_cast<Json::Int64>(c.length);
                 }),
                 false));
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
    EXPECT_EQ(OnUi<int>([&] { return room_->recess_state(); }), c.state) << n;
    // The welcome toast, and the break's when it is near.
    EXPECT_EQ(log_.Count("ShowToast ") - toasts, c.toast ? 2u : 1u) << n << "\n" << log_.All();
    const int64_t shown = OnUi<int64_t>([&] {
      // A missing window and a hidden one both count as 0, so only a visible break has a countdown
      // to compare.
      RecessWnd* recess = room_->recess();
      return recess && IsWindowVisible(recess->GetHWND()) ? recess->remine_time_ : 0;
    });
    EXPECT_EQ(shown, c.countdown) << n;
    ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hwnd_); }));
    ++n;
  }
  hwnd_ = nullptr;
}

TEST_F(ClassroomTest, AJoinTheLayerRefusesShowsTheJoinBoxAndCloses) {
  // The stand-in is the suite's: only this lesson's events count.
  const size_t fails = report_test::UsageEvents(*server_, "v2_error_go_classroom_fail").size();
  const size_t successes = report_test::UsageEvents(*server_, "v2_error_go_classroom_success").size();
  MakeZone();
  // A uid of 0 makes the join fail in the client's own layer. That brings the join box, unlike a
  // refusal by the server, which the next test shows ending in the disconnection box.
  Enter(Params(RoomReply([](Json::Value& r) { r["data"]["uid"] = 0; }), true));
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"进入教室失败，请退出重进");
  // The event goes out while the box is up; the window's end stops the
  // reporter.
  EXPECT_TRUE(WaitFor([&] { return report_test::UsageEvents(*server_, "v2_error_go_classroom_fail").size() > fails; }));
  boxes_.Answer(L"btnOK");
  ExpectClosed();
  // Checked after the window has closed, so a success event sent at any time during this lesson
  // would be noticed.
  EXPECT_EQ(report_test::UsageEvents(*server_, "v2_error_go_classroom_success").size(), successes);
}

TEST_F(ClassroomTest, AJoinTheServerRefusesEndsInTheDisconnectionBox) {
  // count=1 refuses only the next join, so the lessons after this one can enter again.
  ASSERT_EQ(server_->Post("/_test/zone/refuse_join?count=1", ""), 200);
  // Set before Open, because the refusal can bring the box up at any moment once the window
  // exists.
  boxes_.Answer(L"btnOK");
  Open();
  ASSERT_TRUE(log_.Wait("errcode=1002"));
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"服务断开连接，请退出重试。");
  ExpectClosed();
}

TEST_F(ClassroomTest, MicrophonesReconnectsVideoAndRecorder) {
  Open();
  // Waits until the zone server has the student, since its actions can reach only somebody who has
  // joined.
  ASSERT_FALSE(Received([](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  ASSERT_TRUE(log_.Wait("video recorder started"));
  EXPECT_EQ(log_.Count("start_video_recorder error"), 0u);

  // With the student as target the local microphone follows and must report 0. Without a target it
  // is the other side's microphone, and there the result is left open.
  Act("{\"action\":\"mic\",\"on\":true,\"target\":\"student\"}");
  EXPECT_TRUE(log_.Wait("on_open_local_mic_notify,ret =0"));
  Act("{\"action\":\"mic\",\"on\":false,\"target\":\"student\"}");
  EXPECT_TRUE(log_.Wait("on_close_local_mic_notify, rt=0"));
  Act("{\"action\":\"mic\",\"on\":true}");
  EXPECT_TRUE(log_.Wait("on_open_remote_mic_notify,ret="));
  Act("{\"action\":\"mic\",\"on\":false}");
  EXPECT_TRUE(log_.Wait("on_close_remote_mic_notify, rt="));

  // The teacher's and the student's pictures play; a guest's does not.
  Act("{\"action\":\"join\",\"uid\":7001,\"nick\":\"旁听\",\"role\":2}");
  Act("{\"action\":\"video\",\"on\":true,\"uid\":7001}");
  Act("{\"action\":\"video\",\"on\":true}");
  EXPECT_TRUE(log_.Wait("play 5001 ="));
  // The guest's video is started before the teacher's, so once the teacher's play is logged the
  // guest's notice has been handled too. One notice with no play shows that it was seen and passed
  // over, not merely late.
  EXPECT_EQ(log_.Count("W_VCH_START_PLAY,uid=7001"), 1u);
  EXPECT_EQ(log_.Count("play 7001"), 0u);

  // A kick that names somebody else changes nothing.
  Act("{\"action\":\"kick\",\"uid\":7001}");
  EXPECT_TRUE(log_.Wait("kick off uid = 7001"));
  EXPECT_FALSE(OnUi<bool>([&] { return room_->closing(); }));

  // The server drops the connection but refuses nothing, so the client gets back in by itself and
  // the window stays.
  ASSERT_EQ(server_->Post("/_test/zone/drop?uid=" + std::to_string(kStudent), ""), 200);
  EXPECT_TRUE(log_.Wait("ShowToast 网络断开，正在重连"));
  EXPECT_TRUE(log_.Wait("ShowToast 重连成功，网络已恢复。"));
  EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(ClassroomTest, NetworkReportsAndWarnings) {
  Open();
  ASSERT_FALSE(Received([](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  // Late answers to the heartbeat make a poor network.
  Act("{\"action\":\"pong\",\"delay\":350}");
  EXPECT_TRUE(log_.Wait("ShowToast 当前网络不佳，可能影响上课"));
  // No more reports of its own; ten handed in make one record for the
  // teacher, the eleventh starts a new count.
  Act("{\"action\":\"pong\",\"drop\":100000}");
  // A message behind the last answered heartbeat: once it is in, so is that
  // heartbeat's report.
  Act("{\"message\":{\"MsgType\":9999}}");
  ASSERT_TRUE(log_.Wait("cmd: 9999"));
  const auto is_114 = [](const Json::Value& e) {
    // The data field is JSON kept as text inside the event, so the type is looked for as a piece
    // of that text.
    return e["type"] == "message" && e["data"].asString().find("\"MsgType\":114") != std::string::npos;
  };
  const size_t sent = CountReceived(is_114);
  // Reports made since the start already count toward the ten. If three are in, the loop hands in
  // seven more.
  const int counted = OnUi<int>([&] { return room_->network_report_count(); });
  for (int i = counted; i < 10; ++i) zone_.zone_event->on_network_quality_notify("{\"loss\":0,\"rtt\":20}");
  ASSERT_TRUE(WaitFor([&] { return CountReceived(is_114) == sent + 1; }));
  zone_.zone_event->on_network_quality_notify("{\"loss\":0,\"rtt\":20}");
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return room_->network_report_count() == 1; }));
  const Json::Value record = Received(is_114);
  Json::Value message;
  ASSERT_TRUE(json_read::Parse(record["data"].asString(), &message));
  EXPECT_TRUE(message["msg"].isObject());
  EXPECT_EQ(CountReceived(is_114), sent + 1);

  // Levels 1 to 7 show the risk popup and start its timer.
  Act("{\"action\":\"warn\",\"level\":3}");
  ASSERT_TRUE(log_.Wait("Warning: {\"level\":3}"));
  ASSERT_TRUE(PumpUntilOn(ui_, [&] {
    return room_->risk_warning() && IsWindowVisible(room_->risk_warning()->GetHWND());
  }));
  // KillTimer does two things here: its result proves that the timer was running, and the timer is
  // gone afterwards. That is why the same call after level 5 can show that no new one was started.
  EXPECT_TRUE(OnUi<bool>([&] { return KillTimer(hwnd_, kRiskWarningTimer) != FALSE; }));
  Act("{\"action\":\"warn\",\"level\":5}");
  ASSERT_TRUE(log_.Wait("Warning: {\"level\":5}"));
  // Shown already: no new timer.
  EXPECT_FALSE(OnUi<bool>([&] { return KillTimer(hwnd_, kRiskWarningTimer) != FALSE; }));
  // The timer was removed above, so its message is sent by hand to hide the popup.
  ui_.Run([&] { SendMessageW(hwnd_, WM_TIMER, kRiskWarningTimer, 0); });
  EXPECT_FALSE(OnUi<bool>([&] { return IsWindowVisible(room_->risk_warning()->GetHWND()) != FALSE; }));
  // Its text goes with it.
  EXPECT_EQ(OnUi<std::wstring>([&] {
              return room_->risk_warning()->m_PaintManager.FindControl(L"risk_content")->GetText().str();
            }),
            L"");
  // The nearest values outside 1 to 7. The log line is awaited first, so the warning has arrived
  // before the popup and the timer are checked.
  for (int level : {0, 8}) {
    Act("{\"action\":\"warn\",\"level\":" + std::to_string(level) + "}");
    ASSERT_TRUE(log_.Wait("Warning: {\"level\":" + std::to_string(level) + "}"));
    EXPECT_FALSE(OnUi<bool>([&] { return IsWindowVisible(room_->risk_warning()->GetHWND()) != FALSE; }));
    EXPECT_FALSE(OnUi<bool>([&] { return KillTimer(hwnd_, kRiskWarningTimer) != FALSE; }));
  }
}

TEST_F(ClassroomTest, PenSegmentsAndTheTeachersBatches) {
  Open();
  ASSERT_FALSE(Received([](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  const PenSegment segment = PenSegment::Make(0, 1, PenSegment::kInk, PenSegment::kStudent, 2, 100, 200, 300, 400);
  auto post = [&] {
    ui_.Run([&] {
      // The record goes to the window with the message and is freed there, so it must come from
      // malloc and must not be freed here. The message is posted and handled later, which is why
      // it carries its own copy of the segment.
      void* record = malloc(sizeof segment);
      std::memcpy(record, &segment, sizeof segment);
      PostMessageW(hwnd_, WM_PEN_SEGMENT, reinterpret_cast<WPARAM>(record), 0);
    });
  };
  const auto is_ink = [](const Json::Value& e) { return e["type"] == "ink"; };
  // Without a board the record is only freed.
  post();
  // The post has to be handled before the count is read, or a zero would prove nothing.
  ui_.RunAfterPosted([] {});
  EXPECT_EQ(CountReceived(is_ink), 0u);

  ui_.Run([&] {
    WhiteBoard* board = WhiteBoard::Create(TabInfo{1, "白板01", 2, "", {}}, 1, hwnd_);
    ASSERT_NE(board, nullptr);
    // The board is both registered and made current before the same segment is posted again, and
    // this time the segment reaches the zone.
    room_->whiteboard_manager().AddWhiteboard(1, board);
    room_->SetCurrentWhiteboard(board);
  });
  post();
  const Json::Value ink = Received(is_ink);
  ASSERT_FALSE(ink.isNull());
  EXPECT_EQ(ink["uid"].asInt(), kStudent);
  // One segment travels as 32 characters of text.
  EXPECT_EQ(ink["data"].asString().size(), 32u);

  // The teacher's batch is pulled from the zone and handed to the boards.
  Act("{\"action\":\"ink\",\"segments\":[\"00004100000000006400c8002c019001\",\"00004100000000002c01900190012c01\"]}");
  // The line comes once the batch has been gone through, and neither of its two segments counts as
  // an eraser.
  EXPECT_TRUE(log_.Wait(" eraser_count: 0"));
}

TEST_F(ClassroomTest, CancelThenADisconnectionShowsItsBox) {
  Open();
  ASSERT_FALSE(Received([](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  boxes_.Answer(L"btnCancle");
  Click(L"btnClose");
  ASSERT_TRUE(boxes_.WaitSeen(1));
  // The room counts as closing while the box is up, as the kick test shows, so the box must be
  // gone before the flag is read.
  ASSERT_TRUE(WaitFor([&] { return boxes_.Visible() == 0; }));
  EXPECT_FALSE(OnUi<bool>([&] { return room_->closing(); }));
  // The zone goes for good: the next joins are refused.
  ASSERT_EQ(server_->Post("/_test/zone/refuse_join?count=100", ""), 200);
  // Replaces the earlier cancel, so the disconnection box is confirmed and the room closes.
  boxes_.Answer(L"btnOK");
  ASSERT_EQ(server_->Post("/_test/zone/drop?uid=" + std::to_string(kStudent), ""), 200);
  ASSERT_TRUE(boxes_.WaitSeen(2));
  EXPECT_EQ(boxes_.Seen()[1], L"服务断开连接，请退出重试。");
  EXPECT_TRUE(WaitEvent("v2_error_RTC_disconnect"));
  ExpectClosed();
  ASSERT_EQ(server_->Post("/_test/zone/refuse_join?count=0", ""), 200);
}

TEST_F(ClassroomTest, AKickUnderTheCloseBoxOpensNoSecondBox) {
  Open();
  ASSERT_FALSE(Received([](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  // No answer is set, so the box stays up while the kick arrives. A kick without a uid is meant
  // for this student.
  Click(L"btnClose");
  ASSERT_TRUE(boxes_.WaitSeen(1));
  Act("{\"action\":\"kick\"}");
  ASSERT_TRUE(log_.Wait("kick off uid = 100234"));
  ui_.RunAfterPosted([] {});
  EXPECT_TRUE(OnUi<bool>([&] { return room_->closing(); }));
  // Seen counts the boxes shown so far and Visible those still up. Both being 1 means that the
  // kick neither added a box nor replaced the first, and one answer is enough to close the room.
  EXPECT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Visible(), 1u);
  boxes_.Answer(L"btnOK");
  ExpectClosed();
}

TEST_F(ClassroomTest, LeaveRoomLeavesOrAsksToCloseTheBoxesFirst) {
  Open();
  ASSERT_FALSE(Received([](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  // With no box up, the zone gets the leave at once and nothing is asked. The window itself stays,
  // which is why its close box can still be clicked below.
  ui_.Run([&] { room_->LeaveRoom(); });
  EXPECT_FALSE(Received([](const Json::Value& e) { return e["type"] == "leave"; }).isNull());
  Click(L"btnClose");
  ASSERT_TRUE(boxes_.WaitSeen(1));
  // While the close box is up LeaveRoom only asks.
  boxes_.Answer(L"btnOK");
  // Run returns only after LeaveRoom does, and the box count is checked straight away, so the
  // answer has to be ready beforehand.
  ui_.Run([&] { room_->LeaveRoom(); });
  ASSERT_EQ(boxes_.Seen().size(), 2u);
  EXPECT_EQ(boxes_.Seen()[1], L"正在关闭教室，请确认没有弹框后在关闭");
  // Confirming the second box closes nothing. The window goes only with the answer to the close
  // box that is still waiting.
  EXPECT_TRUE(IsWindow(hwnd_));
  boxes_.Answer(L"btnOK");
  ExpectClosed();
}

}  // namespace
