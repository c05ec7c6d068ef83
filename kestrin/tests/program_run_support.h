// The real program under Xvfb against the stand-in, for the tests that run
// it whole: a fixture that starts it with its environment, finds and reads
// its X windows, signs a student in and starts a lesson from the course
// table.
#pragma once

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

namespace program_run {

using testing_support::ProgramProcess;
using testing_support::ReadFileText;
using testing_support::ScreenFrame;

inline constexpr char kLoginTitle[] = "Zorbel1对1-学生端登录";
inline constexpr char kMainTitle[] = "tvrjorvo 学生端";
inline constexpr char kClassroomTitle[] = "Zorbel1对1-学生端";  // the first-generation classroom
inline constexpr char kResumeTitle[] = "msg_box";
inline constexpr double kStartS = 90;  // a loaded machine under the sanitizers

inline std::string ScreenshotPath(const std::string& name) {
  std::string dir = std::string(KESTRIN_PROGRAM_DIR) + "/../screenshots";
  std::filesystem::create_directories(dir);
  return dir + "/" + name + ".png";
}

inline bool SaveFrame(const ScreenFrame& frame, const std::string& path) {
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
inline std::vector<std::string> UserStates(const std::string& db_path) {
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

inline bool IsDir(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where `later` first appears after `earlier` in `text`; npos when either
// is missing or out of order.
inline bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& p : parts) {
    at = text.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

// The uploader's status word (1: nothing left), -1 without a block.
inline int UploadStatus() {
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

// A child process of `parent` whose command name is `name`, -1 if none.
inline pid_t ChildNamed(pid_t parent, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and brackets.
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    char state = 0;
    long ppid = -1;
    if (sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return std::atoi(stat.c_str());
  }
  return -1;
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

inline bool IsBlue(uint32_t rgb) { return (rgb & 0xFF) > 200 && ((rgb >> 16) & 0xFF) < 140; }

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
    // ... and so do the program's named events and shared memory, which
    // the test meets there too.
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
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

  // As the uploader's host does: its wake-up event, named after the
  // program's process and met in the program's runtime folder.
  void WakeUploader(pid_t program) {
    const std::string name = "kavmo_wake_" + std::to_string(program);
    if (HANDLE wake = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
      SetEvent(wake);
      CloseHandle(wake);
    }
  }

  // As a window manager's close button does.
  void AskToClose(unsigned long window) { testing_support::XTestInput(dpy_).AskToClose(window); }

  // The main window's close button, on its title bar: a window manager's
  // close of the main window does nothing, as its system menu's does not.
  void ClickMainClose() {
    ScreenFrame bar;
    ASSERT_TRUE(WaitWindow("Title", &bar));
    testing_support::XTestInput(dpy_).Click(bar.x + bar.width - 24, bar.y + 20);
  }

  // The keyboard goes to the window under the pointer while no window
  // manager runs, as on Xvfb.
  void PointAt(const ScreenFrame& frame) {
    testing_support::XTestInput(dpy_).MoveTo(frame.x + frame.width / 2, frame.y + 10);
  }

  // Where the course table says one of its buttons is ("start", "replay").
  void PageButton(ProgramProcess& run, const std::string& name, int* x, int* y) {
    const std::string marker = "console.log:" + name + " button at ";
    ASSERT_TRUE(run.WaitForOutput(marker, 10));
    const std::string out = run.Output();
    ASSERT_EQ(std::sscanf(out.c_str() + out.find(marker) + marker.size(), "%d,%d", x, y), 2);
  }

  // How often `what` is in the program's output.
  static size_t Count(ProgramProcess& run, const std::string& what) {
    const std::string text = run.Output();
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The start button at (bx, by) of the course table, with `reply` as the
  // service's connect reply (empty: the stand-in's own), then the device
  // check until it finishes:
  // "能听见" once the speaker question shows it (blue at the bottom-left).
  // The main window takes one start per 5 s: `last_start` is the time of
  // the last it took.
  void StartLesson(ProgramProcess& run, const ScreenFrame& table, const std::vector<unsigned long>& home, int bx,
                   int by, const std::string& reply, std::chrono::steady_clock::time_point* last_start) {
    testing_support::XTestInput input(dpy_);
    if (!reply.empty())
      ASSERT_EQ(server_->Post("/_test/business/fail?path=/connectClassRoomV2&mode=reply&count=1", reply), 200);
    // A click within 5 s of the last accepted start is dropped: again.
    const size_t started = Count(run, "start class, id=");
    for (int i = 0; i < 20 && Count(run, "start class, id=") == started; ++i) {
      WaitUntil([&] { return std::chrono::steady_clock::now() - *last_start > std::chrono::milliseconds(5100); }, 10);
      const size_t dropped = Count(run, "becanse time too short");
      input.Click(table.x - 1 + bx, table.y + by);
      WaitUntil([&] { return Count(run, "start class, id=") > started || Count(run, "becanse time too short") > dropped; },
                10);
    }
    ASSERT_GT(Count(run, "start class, id="), started) << run.Output();
    *last_start = std::chrono::steady_clock::now();
    ScreenFrame wizard;
    ASSERT_TRUE(WaitNewWindow(home, &wizard)) << run.Output();
    EXPECT_EQ(wizard.width, table.width);
    const int hear_x = wizard.x + 80, hear_y = wizard.y + wizard.height - 46;
    ASSERT_TRUE(WaitUntil([&] { return IsBlue(testing_support::ScreenPixel(dpy_, hear_x, hear_y)); }, 120))
        << run.Output();
    input.Click(hear_x, hear_y);
    ASSERT_TRUE(WaitUntil([&] { return !Shown(wizard.window); }, 60)) << run.Output();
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

}  // namespace program_run
