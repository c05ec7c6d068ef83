// The real program under Xvfb against the stand-in: start-up in its order,
// a student signing in with the keyboard to the course table, and every
// way the program ends.
#include "kestrin/tests/program_run_support.h"

namespace {

using namespace program_run;
using testing_support::ProgramProcess;
using testing_support::ReadFileText;
using testing_support::ScreenFrame;

TEST_F(ProgramRunTest, AStudentSignsInWithTheKeyboardAndReachesTheCourseTable) {
  // An earlier run's cookie file.
  std::filesystem::create_directories(Data("cookie"));
  std::ofstream(Data("cookie/cookie")) << "127.0.0.1\tFALSE\t/\tFALSE\t0\ttavrin_session\tstale\n";

  ProgramProcess& run = Start("signin");
  ScreenFrame login;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  EXPECT_TRUE(SaveFrame(login, ScreenshotPath("program_login")));

  for (const char* sub : {"", "replay", "Images", "html", "capture", "cache", "logs", "logsbak", "config", "imgtmp",
                          "update", "record", "cefcache", "cookie", "plugins", "classinfo"})
    EXPECT_TRUE(IsDir(Data(sub))) << sub;
  EXPECT_FALSE(std::filesystem::exists(Data("cookie/cookie")));
  EXPECT_EQ(UserStates(Data("classinfo/user_state")), std::vector<std::string>{"88888888|||"});
  const std::string out = run.Output();
  EXPECT_TRUE(InOrder(out, {"Init SDK, Envirenment: ", "wWinMain-start!!!", "current version:", "baseUrl:",
                            "后端请求地址: ", "biUrl:"}))
      << out;

  // The phone field has the focus; Tab reaches the password, Enter signs
  // in. A lesson is still running: the question is answered "否".
  ScreenFrame table;
  SignIn(run, login, &table);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(SaveFrame(table, ScreenshotPath("program_course_table")));
  EXPECT_EQ(run.Output().find("StartClass"), std::string::npos) << "the resume question was answered yes";

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[40];
  std::snprintf(date, sizeof date, "%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  std::vector<std::string> states = UserStates(Data("classinfo/user_state"));
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].substr(0, states[0].find('|', 12)), std::string("13800000001|13800000001") + date);
  EXPECT_NE(states[0].find("|100234"), std::string::npos) << states[0];

  const std::string requests = RequestLog();
  EXPECT_TRUE(InOrder(requests, {"/checkVersion", "/login", "/getInitData"})) << requests;

  // Analytics has the screen with the user.
  std::string body;
  ASSERT_EQ(server_->Get("/_test/analytics/events", &body), 200);
  Json::Value events;
  ASSERT_TRUE(Json::Reader().parse(body, events));
  bool seen = false;
  for (const Json::Value& e : events["events"]) {
    Json::Value doc;
    if (!Json::Reader().parse(e["body"].asString(), doc)) continue;
    if (e["body"].asString().find("screen_resolution.get") == std::string::npos) continue;
    std::string text = e["body"].asString();
    seen = text.find("100234") != std::string::npos && text.find("1280*800") != std::string::npos;
    EXPECT_TRUE(seen) << text;
  }
  EXPECT_TRUE(seen) << body;

  ClickMainClose();
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
  EXPECT_NE(run.Output().find("main window closed"), std::string::npos);

  // The log uploader started at start-up sends the run's logs once the
  // program is gone.
  std::string received;
  for (int i = 0; i < 600 && received.find("file_name") == std::string::npos; ++i) {
    server_->Get("/_test/drelv/received", &received);
    if (received.find("file_name") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(received.find("file_name"), std::string::npos) << received;
}

TEST_F(ProgramRunTest, ASecondInstanceEndsAtOnceAndACancelledLoginEndsWithZero) {
  ProgramProcess& first = Start("first");
  ScreenFrame login;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));

  testing_support::TempDataRoot other_root;
  ProgramProcess& second = Start("second", {}, other_root.path());
  EXPECT_EQ(second.Wait(30), 0);
  EXPECT_FALSE(IsDir(other_root.path() + "/tvrjorvo_st/logs"));
  EXPECT_FALSE(IsDir(other_root.path() + "/tvrjorvo_st/cefcache"));
  EXPECT_EQ(second.Output().find("wWinMain-start!!!"), std::string::npos);

  AskToClose(login.window);
  EXPECT_EQ(first.Wait(60), 0) << first.Output();
  EXPECT_NE(first.Output().find("login window closed"), std::string::npos);
  EXPECT_EQ(RequestLog().find("/login"), std::string::npos);
}

TEST_F(ProgramRunTest, ASubProcessSwitchNeverStartsTheBrowserProcess) {
  testing_support::TempDataRoot other_root;
  ProgramProcess& sub = Start("sub", {"--type=gpu-process"}, other_root.path());
  EXPECT_EQ(sub.Wait(30), 0);
  EXPECT_FALSE(IsDir(other_root.path() + "/tvrjorvo_st/logs"));
  EXPECT_FALSE(IsDir(other_root.path() + "/tvrjorvo_st/cefcache"));
  EXPECT_EQ(sub.Output().find("wWinMain-start!!!"), std::string::npos);
}

TEST_F(ProgramRunTest, AClockTenMinutesOffIsToldAndStartUpGoesOn) {
  long long off = static_cast<long long>(std::time(nullptr)) - 600;
  SetCheckVersionReply(R"({"success":true,"statusCode":0,"msg":"","time_stamp":)" + std::to_string(off) +
                       R"(,"data":{"new":0,"last_version":"3.6.2.15","update_info":"","app_url":"","forced_update":0}})");
  ProgramProcess& run = Start("clock");
  ScreenFrame box;
  ASSERT_TRUE(WaitWindow("", &box));
  EXPECT_TRUE(SaveFrame(box, ScreenshotPath("program_clock_warning")));
  PointAt(box);
  unsigned long box_window = TopWindow();
  ASSERT_NE(box_window, 0u);
  AskToClose(box_window);
  ScreenFrame login;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  AskToClose(login.window);
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

TEST_F(ProgramRunTest, AForcedUpdateEndsTheProgramWithZero) {
  SetCheckVersionReply(
      R"({"success":true,"statusCode":0,"msg":"","data":{"new":1,"last_version":"99.0.0.1","update_info":"x",)"
      R"("app_url":"https://127.0.0.1:1/setup.exe","forced_update":1}})");
  ProgramProcess& run = Start("update");
  ScreenFrame update;
  ASSERT_TRUE(WaitWindow("Zorbel1对1-更新", &update));
  EXPECT_TRUE(SaveFrame(update, ScreenshotPath("program_forced_update")));
  AskToClose(update.window);
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
  EXPECT_NE(run.Output().find("exit for the update"), std::string::npos) << run.Output();
  EXPECT_EQ(run.Output().find("login window closed"), std::string::npos);
}

TEST_F(ProgramRunTest, AKilledRunsCookieFileIsGoneAtTheNextStart) {
  {
    ProgramProcess& killed = Start("killed");
    ScreenFrame login;
    ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
    std::ofstream(Data("cookie/cookie")) << "127.0.0.1\tFALSE\t/\tFALSE\t0\ttavrin_session\tleft\n";
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait(30), 128 + SIGKILL);
  }
  ASSERT_TRUE(std::filesystem::exists(Data("cookie/cookie")));
  ProgramProcess& next = Start("next");
  ScreenFrame login;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  EXPECT_FALSE(std::filesystem::exists(Data("cookie/cookie")));
  AskToClose(login.window);
  EXPECT_EQ(next.Wait(60), 0) << next.Output();
}

TEST_F(ProgramRunTest, TrayQuitWhileRecordingsUploadAsksWhetherToKeepUploading) {
  // The block's name is the machine's: an earlier run's uploader lets it go.
  ASSERT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 60)) << "another uploader holds the block";
  testing_support::MinimalTray tray(display_->name());
  std::filesystem::create_directories(Data("record"));
  std::ofstream(Data("record/a.c77.0.mp3"), std::ios::binary) << std::string(300000, 'm');
  ASSERT_EQ(server_->Post("/_test/upload/fail?status=500&count=100000", ""), 200);

  ProgramProcess& run = Start("tray", {}, "", {"KAVMO_UPLOAD_URL=" + server_->base_url() + "/upload"});
  ScreenFrame login, table;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  SignIn(run, login, &table);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tray.WaitDocked(1));
  ASSERT_TRUE(WaitUntil([] { return UploadStatus() == 0; }, 60)) << run.Output();

  auto quit = [&](const char* shot) {
    unsigned long icon = tray.Icons().at(0);
    int x = 0, y = 0;
    ASSERT_TRUE(tray.IconCentre(icon, &x, &y));
    testing_support::XTestInput input(dpy_);
    input.MoveTo(x, y);
    XTestFakeButtonEvent(dpy_, 3, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 3, False, CurrentTime);
    XFlush(dpy_);
    ScreenFrame menu;
    ASSERT_TRUE(WaitWindow("traymenu", &menu)) << run.Output();
    // The menu's own windows (its shadow among them) are not the box.
    const std::vector<unsigned long> before = OurWindows();
    input.Click(menu.x + menu.width / 2, menu.y + menu.height * 3 / 4);
    ScreenFrame box;
    ASSERT_TRUE(WaitNewWindow(before, &box)) << run.Output();
    EXPECT_EQ(box.width, 280);
    EXPECT_TRUE(SaveFrame(box, ScreenshotPath(shot)));
    // "退出应用" then "继续上传" side by side at the bottom.
    if (std::string(shot) == "program_keep_uploading")
      input.Click(box.x + box.width / 2 + 56, box.y + box.height - 36);
    else
      input.Click(box.x + box.width / 2 - 56, box.y + box.height - 36);
  };
  quit("program_keep_uploading");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.WaitForOutput("H5_ONLOAD", 1));
  EXPECT_EQ(run.Wait(3), -1) << "\"继续上传\" keeps the program";
  quit("program_quit_uploading");
  if (HasFatalFailure()) return;
  EXPECT_EQ(run.Wait(60), 0) << run.Output();

  // The uploader outlives the program until the recording is up.
  ASSERT_EQ(server_->Post("/_test/upload/fail?status=500&count=0", ""), 200);
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(Data("record/a.c77.0.mp3")); }, 90));
  EXPECT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 60)) << "the uploader did not end";
}

TEST_F(ProgramRunTest, TheFormulaLibraryIsFetchedOnceAtStartUpOverHttps) {
  testing_support::DevServer::Options options;
  options.https = true;
  testing_support::DevServer https(options);
  const std::vector<std::string> env = {"KESTRIN_CA_FILE=" + https.ca_file(),
                                        "KESTRIN_MATHJAX_BASE_URL=" + https.https_base_url() + "/www/mathjax"};
  for (const char* name : {"fetch", "again"}) {
    ProgramProcess& run = Start(name, {}, "", env);
    ScreenFrame login;
    ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
    if (std::string(name) == "fetch") {
      EXPECT_TRUE(run.WaitForOutput("解压成功", 60)) << run.Output();
      EXPECT_TRUE(std::filesystem::exists(Data("plugins/MathJax-2.7.0.1/extract_over")));
    }
    AskToClose(login.window);
    EXPECT_EQ(run.Wait(60), 0) << run.Output();
  }
  const std::string requests = ReadFileText(https.log_path());
  size_t first = requests.find("MathJax-2.7.0.1.zip");
  ASSERT_NE(first, std::string::npos) << requests;
  EXPECT_EQ(requests.find("MathJax-2.7.0.1.zip", first + 1), std::string::npos) << requests;
}

TEST_F(ProgramRunTest, AStandInThatIsDownLeavesTheLoginWindowWithItsMessage) {
  const std::string down = "http://127.0.0.1:" + std::to_string(server_->port());
  server_->Stop();
  ProgramProcess& run = Start("down", {}, "", {"KESTRIN_SERVICE_URL=" + down});
  ScreenFrame login;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  PointAt(login);
  testing_support::XTestInput(dpy_).Type("13800000001\tkestrin-student\r");
  ASSERT_TRUE(WaitUntil([&] { return run.Output().find("tavrin_session empty") != std::string::npos; }, 60))
      << run.Output();
  ScreenFrame shown;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &shown));
  EXPECT_TRUE(SaveFrame(shown, ScreenshotPath("program_login_service_down")));
  AskToClose(shown.window);
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

// The classroom library builds its object on the program's base.
TEST(ProgramExports, TheClassroomLibraryBaseIsTheProgramsOwn) {
  std::string symbols;
  ASSERT_TRUE(testing_support::DefinedDynamicSymbols(KESTRIN_PROGRAM_PATH, &symbols)) << symbols;
  for (const char* member : {"Aulix::Aulix()", "Aulix::Aulix(Aulix const&)", "Aulix::~Aulix()",
                             "Aulix::operator=(Aulix const&)"})
    EXPECT_NE(symbols.find(member), std::string::npos) << member;
}


// Signed in, the student lets a replay push in and starts a lesson three
// times, the service naming classroom versions 3, 1 and 2 in turn; each
// start runs the version check and the device check, clicked through.
TEST_F(ProgramRunTest, FromTheCourseTableALessonStartsInTheClassroomTheServiceNames) {
  const int push_port = testing_support::ClosedPort();
  // A microphone that hears a voice, for the device check.
  const std::string voice = root_->path() + "/voice.wav";
  {
    std::vector<int16_t> tone(16000 * 3);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(16000 * std::sin(i * 2 * M_PI * 300 / 16000));
    ASSERT_TRUE(win32_WriteWaveFile(voice, 1, 16000, tone));
  }
  std::ofstream(root_->path() + "/devices.txt") << "input 内置麦克风 = " << voice << "\noutput 扬声器 = "
                                                << root_->path() << "/heard.wav\n";
  // The lesson is recorded, for an uploader sending to the stand-in; an
  // earlier run's uploader lets the machine's block go first.
  ASSERT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 60)) << "another uploader holds the block";
  ProgramProcess& run = Start("lesson", {}, "",
                              {"KESTRIN_PUSH_PORT=" + std::to_string(push_port),
                               "KAVMO_DEVICE_SET=" + root_->path() + "/devices.txt",
                               "KAVMO_UPLOAD_URL=" + server_->base_url() + "/upload"});
  ScreenFrame login, table;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  SignIn(run, login, &table);
  if (HasFatalFailure()) return;
  // The uploader the program started, the program's child.
  pid_t uploader = -1;
  WaitUntil([&] { return (uploader = ChildNamed(run.pid(), "pelloq")) > 0; }, 10);
  // The entry set up the audio player and the image object server.
  EXPECT_EQ(run.Output().find("audio player library not set up"), std::string::npos);
  EXPECT_EQ(run.Output().find("COM组件注册失败"), std::string::npos);

  // The main window with its title and tools bars.
  const std::vector<unsigned long> home = OurWindows();
  // A replay push for a course without a replay: the opener's box.
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/getCourseFile&mode=reply&count=1",
                          R"({"success":true,"msg":"","data":{}})"),
            200);
  testing_support::WsClient push;
  ASSERT_TRUE(WaitUntil([&] { return push.Connect(push_port); }, 30));
  ASSERT_TRUE(push.SendText(R"({"type":"replay","course_id":"C-none"})"));
  ScreenFrame box;
  ASSERT_TRUE(WaitNewWindow(home, &box)) << run.Output();
  EXPECT_TRUE(SaveFrame(box, ScreenshotPath("program_replay_missing")));
  EXPECT_TRUE(run.WaitForOutput("音频文件或课件资源不存在", 10)) << run.Output();
  AskToClose(box.window);
  ASSERT_TRUE(WaitUntil([&] { return !Shown(box.window); }, 30));

  // The page tells where its start button is.
  int bx = 0, by = 0;
  PageButton(run, "start", &bx, &by);
  if (HasFatalFailure()) return;
  testing_support::XTestInput input(dpy_);
  auto last_start = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  auto start_lesson = [&](const std::string& reply) { StartLesson(run, table, home, bx, by, reply, &last_start); };

  // Version 3: the failure box with the service's telephone.
  start_lesson(R"({"success":true,"msg":"","data":{"classroom_version":3}})");
  if (HasFatalFailure()) return;
  ScreenFrame failed;
  ASSERT_TRUE(WaitNewWindow(home, &failed)) << run.Output();
  EXPECT_EQ(failed.width, 200);
  EXPECT_EQ(failed.height, 280);
  EXPECT_TRUE(SaveFrame(failed, ScreenshotPath("program_start_failed")));
  // "知道了" alone, at the bottom centre.
  input.Click(failed.x + failed.width / 2, failed.y + failed.height - 36);
  ASSERT_TRUE(WaitUntil([&] { return !Shown(failed.window); }, 30));
  EXPECT_TRUE(InOrder(RequestLog(), {"/checkVersion", "/connectClassRoomV2"}));

  // Version 1: the first-generation classroom, closed by its window manager.
  // Its teacher is someone else: it leaves without asking first.
  ASSERT_EQ(server_->Post("/_test/zone/scenario", "{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"老师\"}\n"), 200);
  start_lesson(R"({"success":true,"msg":"","data":{"classroom_version":1}})");
  if (HasFatalFailure()) return;
  // Its shadow and overlays of its own lie around and above it, and its
  // loading animation never lets two reads agree.
  ScreenFrame room;
  room.window = testing_support::WaitPaintedWindow(dpy_, kClassroomTitle, 60);
  ASSERT_NE(room.window, 0u) << run.Output();
  ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, room.window, &room));
  // Entered: the dark video panel on the right.
  EXPECT_TRUE(WaitUntil([&] { return testing_support::ScreenPixel(dpy_, room.x + 1000, room.y + 100) < 0x404040; }, 60));
  ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, room.window, &room));
  EXPECT_EQ(room.width, 1100);
  EXPECT_EQ(room.height, 662);
  EXPECT_TRUE(SaveFrame(room, ScreenshotPath("program_first_gen_classroom")));
  EXPECT_TRUE(InOrder(RequestLog(), {"/connectClassRoomV2", "/connectClassRoom"}));
  AskToClose(room.window);
  ASSERT_TRUE(run.WaitForOutput("m_pClassView->GetHWND() == hWnd", 30)) << run.Output();

  // Version 2: the second-generation classroom library's window; a reply
  // that names no room lets it join no zone, and it says so in its box.
  start_lesson(R"({"success":true,"msg":"","data":{"classroom_version":2}})");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(run.WaitForOutput("enter =-1", 30)) << run.Output();
  ScreenFrame second;
  ASSERT_TRUE(WaitNewWindow(home, &second)) << run.Output();
  EXPECT_TRUE(SaveFrame(second, ScreenshotPath("program_second_gen_start")));
  // The classroom with its box centred on it: "知道了" closes both.
  input.Click(second.x + second.width / 2, second.y + second.height / 2 + 58);
  ASSERT_TRUE(WaitUntil([&] { return !Shown(second.window); }, 30));

  // The tracker heard 801 for the failed start and the first-generation
  // entry; the library's entry is the library's to tell.
  std::string tracking;
  std::vector<int> codes;
  auto heard = [&] {
    codes.clear();
    Json::Value events;
    if (server_->Get("/_test/tracking/events", &tracking) != 200 || !Json::Reader().parse(tracking, events)) return false;
    for (const Json::Value& e : events["events"])
      if (e["step"].asInt() == 801) codes.push_back(e["code"].asInt());
    return codes.size() >= 2;
  };
  WaitUntil(heard, 30);
  EXPECT_EQ(codes, (std::vector<int>{1, 0})) << tracking;

  ClickMainClose();
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
  // The uploader may still be sending the lessons' recordings and would
  // hold the machine's block for the next test: it is ended here.
  if (uploader > 0) kill(uploader, SIGTERM);
  EXPECT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 30)) << "the uploader did not end";
}

}  // namespace
