// The real program under Xvfb against the stand-in: start-up in its order,
// a student signing in with the keyboard to the course table, and every
// way the program ends.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <json/json.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <windows.h>
#include <win32/audio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/closed_port.h"
#include "testing/devserver_fixture.h"
#include "testing/program_process.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/x11_tray.h"
#include "testing/xtest_input.h"
#include "testing/ws_client.h"
#include "testing/xvfb.h"

namespace {

using testing_support::ProgramProcess;
using testing_support::ReadFileText;
using testing_support::ScreenFrame;

constexpr char kLoginTitle[] = "Zorbel1对1-学生端登录";
constexpr char kMainTitle[] = "tvrjorvo 学生端";
constexpr char kClassroomTitle[] = "Zorbel1对1-学生端";  // the first-generation classroom
constexpr char kResumeTitle[] = "msg_box";
constexpr double kStartS = 90;  // a loaded machine under the sanitizers

std::string ScreenshotPath(const std::string& name) {
  std::string dir = std::string(KESTRIN_PROGRAM_DIR) + "/../screenshots";
  std::filesystem::create_directories(dir);
  return dir + "/" + name + ".png";
}

bool SaveFrame(const ScreenFrame& frame, const std::string& path) {
  testing_support::WindowPixels pixels;
  pixels.width = frame.width;
  pixels.height = frame.height;
  pixels.bgra.resize(frame.rgb.size() * 4);
  for (size_t i = 0; i < frame.rgb.size(); ++i) {
    uint32_t c = frame.rgb[i];
    pixels.bgra[i * 4] = c & 0xFF;
    pixels.bgra[i * 4 + 1] = (c >> 8) & 0xFF;
    pixels.bgra[i * 4 + 2] = (c >> 16) & 0xFF;
    pixels.bgra[i * 4 + 3] = 0xFF;
  }
  return testing_support::WritePng(pixels, path);
}

// The rows of the user-state store as "phone|class|name|id".
std::vector<std::string> UserStates(const std::string& db_path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT phone_no, class_id, user_name, user_id FROM class_state_table", -1, &st,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < 4; ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

bool IsDir(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where `later` first appears after `earlier` in `text`; npos when either
// is missing or out of order.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& p : parts) {
    at = text.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

class ProgramRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new testing_support::XvfbDisplay(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    root_ = std::make_unique<testing_support::TempDataRoot>();
    server_ = std::make_unique<testing_support::DevServer>();
    // The single-instance mutex lives here: other programs on this machine
    // must not count as a first instance.
    runtime_dir_ = root_->path() + "/runtime";
    mkdir(runtime_dir_.c_str(), 0700);
    dpy_ = XOpenDisplay(display_->name().c_str());
    ASSERT_NE(dpy_, nullptr);
    // The program's windows come and go while the test looks at them: a
    // request about one just gone must not end the test (Xlib's default).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The media uploader started by the program sends its own logs and
    // tracking to the stand-in: with nothing left it then ends soon after
    // the program.
    std::filesystem::create_directories(Data("record"));
    std::ofstream(Data("record/pelloq.ini")) << "[server]\ntracking_url=" << server_->base_url()
                                             << "/tracking\nlog_upload_url=" << server_->base_url()
                                             << "/devLogUpload\nping_host=127.0.0.1\n";
  }
  void TearDown() override {
    programs_.clear();
    if (dpy_) XCloseDisplay(dpy_);
    server_.reset();
    root_.reset();
  }

  std::string Data(const std::string& sub) const { return root_->path() + "/tvrjorvo_st/" + sub; }

  std::vector<std::string> Env(const std::string& data_root) const {
    const std::string base = server_->base_url();
    return {"DISPLAY=" + display_->name(),
            "KESTRIN_DATA_ROOT=" + data_root,
            "KESTRIN_SERVICE_URL=" + base,
            "XDG_RUNTIME_DIR=" + runtime_dir_,
            "DRELV_UPLOAD_URL=" + base + "/sdkLogUpload",
            "KAVMO_ZONE_SERVER=127.0.0.1:" + std::to_string(server_->zone_port()),
            "KAVMO_TRACK_URL=" + base + "/tracking",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + data_root + "/no-bus",
            "NO_AT_BRIDGE=1",
            "KESTRIN_DISPLAY"};
  }

  ProgramProcess& Start(const std::string& name, std::vector<std::string> args = {}, std::string data_root = "",
                        const std::vector<std::string>& extra_env = {}) {
    if (data_root.empty()) data_root = root_->path();
    std::vector<std::string> env = Env(data_root);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    programs_.push_back(
        std::make_unique<ProgramProcess>(KESTRIN_PROGRAM_PATH, args, env, root_->path() + "/" + name + ".out"));
    return *programs_.back();
  }

  // Types the account into the login window and answers the resume
  // question "否"; the main window's frame once the course table is shown.
  void SignIn(ProgramProcess& run, const ScreenFrame& login, ScreenFrame* table) {
    PointAt(login);
    testing_support::XTestInput(dpy_).Type("13800000001\tkestrin-student\r");
    ScreenFrame resume;
    ASSERT_TRUE(WaitWindow(kResumeTitle, &resume)) << run.Output();
    EXPECT_TRUE(SaveFrame(resume, ScreenshotPath("program_resume_question")));
    // "否" is the left one of the two buttons at the bottom.
    testing_support::XTestInput(dpy_).Click(resume.x + resume.width / 2 - 56, resume.y + resume.height - 36);
    ASSERT_TRUE(run.WaitForOutput("H5_ONLOAD", kStartS)) << run.Output();
    ASSERT_TRUE(WaitWindow(kMainTitle, table));
  }

  // A window of ours that is not one of `known`, once painted.
  bool WaitNewWindow(const std::vector<unsigned long>& known, ScreenFrame* frame) {
    for (int i = 0; i < 3000; ++i) {
      unsigned long top = TopWindow();
      if (top && std::find(known.begin(), known.end(), top) == known.end()) {
        testing_support::FrameTarget target;
        target.id = top;
        std::string error;
        if (testing_support::ReadWholeFrame(dpy_, target, 30, frame, &error)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The program's window of that title once it is painted on the screen.
  bool WaitWindow(const std::string& title, ScreenFrame* frame, double timeout_s = kStartS) {
    std::string error;
    testing_support::FrameTarget target;
    target.title = title;
    bool ok = testing_support::ReadWholeFrame(dpy_, target, timeout_s, frame, &error);
    if (!ok) ADD_FAILURE() << title << ": " << error;
    return ok;
  }

  // The topmost shown window of ours (the display backend marks its frames).
  unsigned long TopWindow() {
    const std::vector<unsigned long> ours = OurWindows();
    return ours.empty() ? 0 : ours.back();
  }

  // Every shown window of ours, the topmost last.
  std::vector<unsigned long> OurWindows() {
    Window root_ret = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> ours;
    Atom frame = XInternAtom(dpy_, "_KESTRIN_FRAME", False);
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_ret, &parent, &children, &count)) return ours;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable) continue;
      int n = 0;
      Atom* props = XListProperties(dpy_, children[i], &n);
      for (int k = 0; k < n; ++k)
        if (props[k] == frame) ours.push_back(children[i]);
      if (props) XFree(props);
    }
    if (children) XFree(children);
    return ours;
  }
  bool Shown(unsigned long window) {
    std::vector<unsigned long> ours = OurWindows();
    return std::find(ours.begin(), ours.end(), window) != ours.end();
  }

  // As a window manager's close button does.
  void AskToClose(unsigned long window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, window, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

  // The keyboard goes to the window under the pointer while no window
  // manager runs, as on Xvfb.
  void PointAt(const ScreenFrame& frame) {
    testing_support::XTestInput(dpy_).MoveTo(frame.x + frame.width / 2, frame.y + 10);
  }

  void SetCheckVersionReply(const std::string& reply) {
    ASSERT_EQ(server_->Post("/_test/business/fail?path=/checkVersion&mode=reply", reply), 200);
  }

  std::string RequestLog() const { return ReadFileText(server_->log_path()); }

  static inline testing_support::XvfbDisplay* display_ = nullptr;
  std::unique_ptr<testing_support::TempDataRoot> root_;
  std::unique_ptr<testing_support::DevServer> server_;
  std::string runtime_dir_;
  Display* dpy_ = nullptr;
  std::vector<std::unique_ptr<ProgramProcess>> programs_;
};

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

  AskToClose(table.window);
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

// The uploader's status word (1: nothing left), -1 without a block.
int UploadStatus() {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"tavrin_share_memory");
  if (!mapping) return -1;
  int status = -1;
  if (auto* view = static_cast<const int32_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 2192))) {
    status = __atomic_load_n(view + 2184 / 4, __ATOMIC_SEQ_CST);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return status;
}

template <class F>
bool WaitUntil(F condition, double timeout_s) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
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

bool IsBlue(uint32_t rgb) { return (rgb & 0xFF) > 200 && ((rgb >> 16) & 0xFF) < 140; }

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
  ProgramProcess& run = Start("lesson", {}, "",
                              {"KESTRIN_PUSH_PORT=" + std::to_string(push_port),
                               "KAVMO_DEVICE_SET=" + root_->path() + "/devices.txt"});
  ScreenFrame login, table;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  SignIn(run, login, &table);
  if (HasFatalFailure()) return;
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
  const std::string marker = "console.log:start button at ";
  ASSERT_TRUE(run.WaitForOutput(marker, 10));
  const std::string out = run.Output();
  int bx = 0, by = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find(marker) + marker.size(), "%d,%d", &bx, &by), 2);
  testing_support::XTestInput input(dpy_);

  // The start button, then the device check until it finishes: "能听见"
  // once the speaker question shows it (blue at the bottom-left).
  // The main window takes one start per 5 s: the time of the last it took.
  auto last_start = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  auto start_lesson = [&](const std::string& reply) {
    ASSERT_EQ(server_->Post("/_test/business/fail?path=/connectClassRoomV2&mode=reply&count=1", reply), 200);
    // A click within 5 s of the last accepted start is dropped: again.
    auto count = [&](const std::string& what) {
      const std::string text = run.Output();
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    const size_t started = count("start class, id=");
    for (int i = 0; i < 20 && count("start class, id=") == started; ++i) {
      WaitUntil([&] { return std::chrono::steady_clock::now() - last_start > std::chrono::milliseconds(5100); }, 10);
      const size_t dropped = count("becanse time too short");
      input.Click(table.x - 1 + bx, table.y + by);
      WaitUntil([&] { return count("start class, id=") > started || count("becanse time too short") > dropped; }, 10);
    }
    ASSERT_GT(count("start class, id="), started) << run.Output();
    last_start = std::chrono::steady_clock::now();
    ScreenFrame wizard;
    ASSERT_TRUE(WaitNewWindow(home, &wizard)) << run.Output();
    EXPECT_EQ(wizard.width, table.width);
    const int hear_x = wizard.x + 80, hear_y = wizard.y + wizard.height - 46;
    ASSERT_TRUE(WaitUntil([&] { return IsBlue(testing_support::ScreenPixel(dpy_, hear_x, hear_y)); }, 120))
        << run.Output();
    input.Click(hear_x, hear_y);
    ASSERT_TRUE(WaitUntil([&] { return !Shown(wizard.window); }, 60)) << run.Output();
  };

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

  AskToClose(table.window);
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

}  // namespace
