// A second-generation lesson end to end, as a student has it: the real
// program under Xvfb signs in at the stand-in, starts the lesson the
// service names for the classroom library, and the scripted teacher
// teaches it to its end; the student writes with the pen and the mouse and
// chats; the recording and the logs go up. The same lesson entered again
// comes back from its cache, and the classroom is left by its close button
// and by a zone connection that drops.
#include <dirent.h>

#include <map>
#include <regex>

#include "kestrin/tests/lesson_run_support.h"
#include "testing/zip_entries.h"

namespace {

using namespace program_run;
using testing_support::ProgramProcess;
using testing_support::ReadFileText;
using testing_support::ScreenFrame;

constexpr char kCourse[] = "C20240001";
constexpr int kTeacher = 5001;

// The process's threads.
int Threads(pid_t pid) {
  int n = 0;
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

class ClassroomLessonRun : public LessonRunTest {
 protected:
  // Signs in and starts the course table's lesson; the classroom window
  // once it is painted.
  void SignInAndStart(ProgramProcess& run) {
    ScreenFrame login;
    ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
    SignIn(run, login, &table_);
    if (HasFatalFailure()) return;
    WaitUntil([&] { return (uploader_ = ChildNamed(run.pid(), "pelloq")) > 0; }, 10);
    PageButton(run, "start", &bx_, &by_);
    if (HasFatalFailure()) return;
    Enter(run);
  }

  // The start button again, the stand-in's own connect reply.
  void Enter(ProgramProcess& run) {
    StartLesson(run, table_, OurWindows(), bx_, by_, "", &last_start_);
    if (HasFatalFailure()) return;
    room_.window = testing_support::WaitPaintedWindow(dpy_, kClassroomTitle, 60);
    ASSERT_NE(room_.window, 0u) << run.Output();
    ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, room_.window, &room_));
  }

  // The start button once more; the classroom entered again shows the
  // restored courseware once the teacher has answered where the lesson
  // stands, saved under `shot`.
  void EnterAgain(ProgramProcess& run, const std::string& shot) {
    const size_t joins = Count(run, "老师进入");
    const size_t selects = Count(run, "DoMsgSelectTab id: 0");
    const size_t steps = Count(run, "cmd: 1006");
    Enter(run);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return Count(run, "老师进入") > joins; }, 60)) << run.Output();
    ASSERT_TRUE(WaitUntil([&] { return Count(run, "cmd: 1006") > steps; }, 60)) << run.Output();
    EXPECT_GT(Count(run, "DoMsgSelectTab id: 0"), selects);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ClickThroughGuide();
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot(shot);
  }

  // The classroom as the screen shows it, saved under `name`.
  void Shot(const std::string& name) {
    ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, room_.window, &room_));
    EXPECT_TRUE(SaveFrame(room_, ScreenshotPath(name)));
  }

  // The board's part of a shot of the classroom: its left 800 columns,
  // rows `top` to `bottom`.
  static ScreenFrame Board(const ScreenFrame& shot, int top, int bottom) {
    ScreenFrame board = shot;
    board.width = std::min(shot.width, 800);
    board.y = shot.y + top;
    bottom = std::min(bottom, shot.height);
    board.height = std::max(0, bottom - top);
    board.rgb.clear();
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < board.width; ++x) board.rgb.push_back(shot.rgb[static_cast<size_t>(y) * shot.width + x]);
    return board;
  }
  // That of the classroom's last shot.
  ScreenFrame Board() const { return Board(room_, 0, room_.height); }
  static constexpr uint32_t kShapeRed = 0xFF5959;  // the teacher's colour 1
  static constexpr uint32_t kPageGreen = 0x96DC96;  // the courseware's page 2

  // The lesson clock the program last took from the teacher, in seconds.
  static int LastClock(ProgramProcess& run) {
    const std::string marker = "DoMsgTimeTick  classsecond";
    const std::string out = run.Output();
    const size_t at = out.rfind(marker);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + marker.size());
  }

  // A click on the classroom window at (x, y), the pointer resting there
  // first as a user's does.
  void ClickAt(int x, int y) {
    testing_support::XTestInput input(dpy_);
    input.MoveTo(room_.x + x, room_.y + y);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input.Click(room_.x + x, room_.y + y);
  }

  // A stroke of the mouse across the board, from (x0, y0) to (x1, y1) in
  // the classroom window.
  void MouseStroke(int x0, int y0, int x1, int y1) {
    testing_support::XTestInput input(dpy_);
    input.MoveTo(room_.x + x0, room_.y + y0);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XFlush(dpy_);
    for (int i = 1; i <= 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      input.MoveTo(room_.x + x0 + (x1 - x0) * i / 10, room_.y + y0 + (y1 - y0) * i / 10);
    }
    // The program reads the button's state as it takes each move.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XFlush(dpy_);
  }

  // The button of a classroom message box whose centre is `x` pixels from
  // its left, in the bottom row.
  void ClickBox(const ScreenFrame& box, int x) {
    testing_support::XTestInput input(dpy_);
    input.MoveTo(box.x + x, box.y + box.height - 37);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input.Click(box.x + x, box.y + box.height - 37);
  }

  // A message box of the classroom over it, once painted.
  bool WaitBox(ScreenFrame* box) {
    const bool shown = WaitUntil([&] {
      box->window = TopWindow();
      return box->window != room_.window && testing_support::ReadFrameNow(dpy_, box->window, box) && box->width < 400;
    }, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return shown && testing_support::ReadFrameNow(dpy_, box->window, box);
  }

  // A first lesson's guide lies over the classroom, three pictures each
  // taken away by a click.
  void ClickThroughGuide() {
    const unsigned long guide = TopWindow();
    ASSERT_NE(guide, room_.window);
    ScreenFrame frame;
    ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, guide, &frame));
    EXPECT_TRUE(SaveFrame(frame, ScreenshotPath("classroom_lesson_guide")));
    testing_support::XTestInput input(dpy_);
    // A loaded machine can be slow to take a click: more clicks while it shows.
    for (int i = 0; i < 12 && Shown(guide); ++i) {
      input.Click(frame.x + frame.width / 2, frame.y + frame.height / 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(i < 3 ? 500 : 1500));
    }
    ASSERT_TRUE(WaitUntil([&] { return !Shown(guide); }, 10));
  }

  // The settings button of the main window's tools bar opens the settings
  // centre.
  bool SettingsOpen() {
    ScreenFrame bar;
    testing_support::FrameTarget target;
    target.title = "tools_bar";
    std::string error;
    if (!testing_support::ReadWholeFrame(dpy_, target, 10, &bar, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    // The button is the bar's lowest, 14 pixels above its bottom.
    testing_support::XTestInput(dpy_).MoveTo(bar.x + 15, bar.y + bar.height - 22);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing_support::XTestInput(dpy_).Click(bar.x + 15, bar.y + bar.height - 22);
    ScreenFrame centre;
    testing_support::FrameTarget wanted;
    wanted.title = "设置";
    const bool shown = testing_support::ReadWholeFrame(dpy_, wanted, 10, &centre, &error);
    if (!shown) return false;
    // Closed as a window manager's close button does: it hides.
    AskToClose(centre.window);
    EXPECT_TRUE(WaitUntil([&] { return !Shown(centre.window); }, 10)) << "the settings centre stays";
    return true;
  }

  // The program's uploader outlives it until its files are up; one that
  // is still at it holds the machine's block for the next test.
  void TearDown() override {
    programs_.clear();
    auto gone = [&] { return kill(uploader_, 0) != 0; };
    if (uploader_ > 0 && !WaitUntil(gone, 30)) {
      kill(uploader_, SIGTERM);
      if (!WaitUntil(gone, 20)) kill(uploader_, SIGKILL);
      WaitUntil([] { return UploadStatus() == -1; }, 20);
    }
    LessonRunTest::TearDown();
  }

  pid_t uploader_ = -1;
  ScreenFrame table_, room_;
  int bx_ = 0, by_ = 0;
  std::chrono::steady_clock::time_point last_start_ = std::chrono::steady_clock::now() - std::chrono::seconds(10);
};

TEST_F(ClassroomLessonRun, TheScriptedTeacherTeachesTheLessonToItsEndAndItIsEnteredAgainFromTheCache) {
  ASSERT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 60)) << "another uploader holds the block";
  ProgramProcess& run = Start("lesson", {}, "", LessonEnv(testing_support::ClosedPort()));
  SignInAndStart(run);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitUntil([&] {
    return InOrder(RequestLog(), {"/checkVersion", "/connectClassRoomV2", "/getTeacherCoursewareInfo"});
  }, 30)) << RequestLog();

  // The teacher comes; versions go both ways; the courseware's first tabs,
  // then the teacher's tab and page.
  ASSERT_TRUE(run.WaitForOutput("老师进入", 60)) << run.Output();
  EXPECT_TRUE(WaitUntil([&] { return !StudentMessages(116).empty(); }, 10));
  ASSERT_TRUE(run.WaitForOutput("DoMsgSelectTab id: 0", 60)) << run.Output();
  ClickThroughGuide();
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Shot("classroom_lesson_joined");
  const int threads_in_lesson = Threads(run.pid());
  // The teacher's ink and shape on the page, then the chat line.
  ASSERT_TRUE(run.WaitForOutput("cmd: 811", 60)) << run.Output();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Shot("classroom_lesson_ink");
  EXPECT_GT(Colour(Board(), kShapeRed), 500) << "the teacher's rectangle";

  // The student writes on the page with the pen, chosen in the tools bar
  // once it is plugged in, and then with the mouse.
  testing_support::XTestInput input(dpy_);
  Pen("plug RP-1 7 16000 11600");
  ASSERT_TRUE(run.WaitForOutput("pen choice: mode 1", 5));
  for (int i = 0; i < 3 && Count(run, "pen choice: mode 0") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ClickAt(40, 638);
    WaitUntil([&] { return Count(run, "pen choice: mode 0") > 0; }, 3);
  }
  ASSERT_GT(Count(run, "pen choice: mode 0"), 0u) << "the pen tool was not taken";
  Pen("down 3000 8000");
  for (int x = 3500; x <= 9000; x += 500) Pen("move " + std::to_string(x) + " 8000");
  Pen("up 9000 8000");
  ASSERT_TRUE(WaitUntil([&] { return StudentInk().size() >= 10; }, 10)) << run.Output();
  const size_t pen_segments = StudentInk().size();
  ClickAt(78, 638);
  // Away from the tool, its palette goes; a press the palette took on its
  // way out is a stroke lost, drawn again.
  for (int i = 0; i < 3 && StudentInk().size() <= pen_segments + 5; ++i) {
    input.MoveTo(room_.x + 300, room_.y + 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    MouseStroke(200, 480 + 20 * i, 500, 500 + 20 * i);
    WaitUntil([&] { return StudentInk().size() > pen_segments + 5; }, 5);
  }
  ASSERT_GT(StudentInk().size(), pen_segments + 5) << run.Output();
  // Every segment names the student (sender 1) on the courseware's tab 0,
  // page 1.
  for (const std::string& segment : StudentInk()) {
    EXPECT_EQ(segment.substr(2, 2), "01") << segment;
    EXPECT_EQ(std::stoi(segment.substr(4, 2), nullptr, 16) & 0x3F, 0) << segment;
    EXPECT_EQ(std::stoi(segment.substr(6, 2), nullptr, 16) >> 5, 1) << segment;
  }
  Shot("classroom_lesson_student_ink");
  EXPECT_GT(Colour(Board(), kBlue), 100) << "the student's ink";

  // The student answers in the chat: typed into its box, sent with its
  // button, to the teacher.
  auto chat_sent = [&] {
    for (const std::string& m : StudentMessages(811))
      if (m.find("\"msg\":\"hello teacher\"") != std::string::npos) return true;
    return false;
  };
  for (int i = 0; i < 3 && !chat_sent(); ++i) {
    ClickAt(960, 575);
    input.Type("hello teacher");
    ClickAt(1056, 635);
    WaitUntil(chat_sent, 5);
  }
  ASSERT_TRUE(chat_sent()) << run.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Shot("classroom_lesson_chat");

  // Once the student's writing has stopped: beans, the break and the
  // pre-class test round; the page begins and ends the test, the teacher
  // closes it.
  ASSERT_TRUE(run.WaitForOutput("StartRecess", 60)) << run.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Shot("classroom_lesson_break");
  // The countdown's pale orange over the board, its minutes and seconds
  // in orange.
  const ScreenFrame board = Board(room_, 60, 600);
  EXPECT_GT(Colour(board, 0xFFF7E8), static_cast<int>(board.rgb.size() * 6 / 10)) << "the countdown is not over the board";
  EXPECT_GT(Colour(board, 0xFF8A00), 200) << "no minutes and seconds";
  ASSERT_TRUE(run.WaitForOutput("RecessWnd::Hide", 30)) << run.Output();
  ASSERT_TRUE(run.WaitForOutput("OnStartTest", 60)) << run.Output();
  ASSERT_TRUE(WaitUntil([&] { return StudentMessages(901).size() >= 4; }, 30)) << run.Output();
  ASSERT_TRUE(run.WaitForOutput("closed test_wnd", 30)) << run.Output();

  // The student marks the page with the tools bar's star; the teacher
  // answers the mark and ends the lesson. The logs are counted before, as
  // they go up at once with the end.
  const size_t logs_before = DrelvFiles();
  for (int i = 0; i < 3 && StudentMessages(828).empty(); ++i) {
    ClickAt(158, 638);
    WaitUntil([&] { return !StudentMessages(828).empty(); }, 5);
  }
  ASSERT_EQ(StudentMessages(828).size(), 1u) << run.Output();
  ASSERT_TRUE(run.WaitForOutput("cmd: 829", 30)) << run.Output();

  // The end: the memorandum page over the classroom until it is closed,
  // then the classroom closes and the main window's settings work again.
  ASSERT_TRUE(run.WaitForOutput("memorandum start url: " + server_->base_url() + "/www/memo.html?course_id=" + kCourse, 30))
      << run.Output();
  ScreenFrame memo;
  ASSERT_TRUE(WaitUntil([&] {
    memo.window = TopWindow();
    return memo.window != room_.window && testing_support::ReadFrameNow(dpy_, memo.window, &memo) && memo.width == 460;
  }, 30));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Shot("classroom_lesson_end");
  AskToClose(memo.window);
  ASSERT_TRUE(WaitUntil([&] { return !Shown(room_.window); }, 30)) << run.Output();
  EXPECT_TRUE(SettingsOpen()) << "the settings button stays disabled after the lesson";
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<int> codes = ClassLogCodes();
    return std::find(codes.begin(), codes.end(), 2) != codes.end();
  }, 30));
  const std::vector<int> codes = ClassLogCodes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), 1), codes.end());
  EXPECT_TRUE(WaitUntil([&] { return DrelvFiles() > logs_before; }, 60)) << "no log upload after the lesson";

  // The recording goes up: its order file holds the classroom's messages
  // from the teacher as the zone delivered them, to the end.
  ASSERT_TRUE(ReplayOffered(run.pid(), kCourse, 90)) << run.Output();
  std::string note;
  ASSERT_TRUE(WaitUntil([&] { return server_->Get(std::string("/replay_packages/") + kCourse + "/note.zip", &note) == 200; },
                        30));
  const std::string note_path = root_->path() + "/note.zip";
  std::ofstream(note_path, std::ios::binary) << note;
  std::string order;
  for (const auto& [entry, content] : testing_support::ZipEntries(note_path)) {
    EXPECT_TRUE(std::regex_match(entry, std::regex("[0-9]{13}\\." + std::string(kCourse) + "\\.1\\.(pen|order)"))) << entry;
    if (entry.size() > 6 && entry.compare(entry.size() - 6, 6, ".order") == 0) order = content;
  }
  const std::string from = " " + std::to_string(kTeacher) + " {\"MsgType\":";
  EXPECT_TRUE(InOrder(order, {from + "1003", from + "1006", from + "1100", from + "811", from + "108"})) << order;

  // The same lesson again, from its cache: the tabs come back without the
  // courseware request, the teacher's tab shows page 2 with the rectangle
  // drawn on it, and the clock goes on from the teacher's; the first
  // lesson's object with its worker threads is gone.
  const size_t courseware_asks = BusinessRequests("/getTeacherCoursewareInfo").size();
  EnterAgain(run, "classroom_lesson_again");
  if (HasFatalFailure()) return;
  EXPECT_LE(Threads(run.pid()), threads_in_lesson + 4) << "threads of the first lesson are left";
  EXPECT_EQ(BusinessRequests("/getTeacherCoursewareInfo").size(), courseware_asks);
  EXPECT_GT(Colour(Board(), kPageGreen), 100000) << "page 2 of the courseware";
  EXPECT_GT(Colour(Board(), kShapeRed), 500) << "the teacher's rectangle";
  EXPECT_GT(LastClock(run), 30) << "the lesson clock begins at 0 again";

  // Left by the close button: the question, "确定", and the classroom goes.
  ClickAt(1080, 20);
  ScreenFrame box;
  ASSERT_TRUE(WaitBox(&box));
  EXPECT_TRUE(SaveFrame(box, ScreenshotPath("classroom_lesson_leave_question")));
  ClickBox(box, box.width - 75);
  ASSERT_TRUE(WaitUntil([&] { return !Shown(room_.window); }, 30)) << run.Output();
  EXPECT_TRUE(SettingsOpen());

  ClickMainClose();
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

// The zone server goes away mid-lesson and takes no member back: the
// disconnection box, and its button closes the classroom.
TEST_F(ClassroomLessonRun, ADroppedZoneConnectionEndsInTheDisconnectionBox) {
  ASSERT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 60)) << "another uploader holds the block";
  ProgramProcess& run = Start("dropped", {}, "", LessonEnv(testing_support::ClosedPort()));
  SignInAndStart(run);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.WaitForOutput("DoMsgSelectTab id: 0", 60)) << run.Output();
  ClickThroughGuide();
  if (HasFatalFailure()) return;
  ASSERT_EQ(server_->Post("/_test/zone/refuse_join?count=1000", ""), 200);
  ASSERT_EQ(server_->Post("/_test/zone/drop?uid=" + std::to_string(kStudent), ""), 200);
  ScreenFrame box;
  ASSERT_TRUE(WaitBox(&box)) << run.Output();
  EXPECT_TRUE(SaveFrame(box, ScreenshotPath("classroom_lesson_disconnected")));
  EXPECT_TRUE(run.WaitForOutput("OnDisconnected", 1));
  ClickBox(box, box.width / 2);
  ASSERT_TRUE(WaitUntil([&] { return !Shown(room_.window); }, 30)) << run.Output();
  EXPECT_TRUE(SettingsOpen());
  ClickMainClose();
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

}  // namespace
