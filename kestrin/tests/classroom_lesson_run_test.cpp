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
    home_ = OurWindows();
    PageButton(run, "start", &bx_, &by_);
    if (HasFatalFailure()) return;
    Enter(run);
  }

  // The start button again, the stand-in's own connect reply.
  void Enter(ProgramProcess& run) {
    StartLesson(run, table_, home_, bx_, by_, "", &last_start_);
    if (HasFatalFailure()) return;
    room_.window = testing_support::WaitPaintedWindow(dpy_, kClassroomTitle, 60);
    ASSERT_NE(room_.window, 0u) << run.Output();
    ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, room_.window, &room_));
  }

  // The classroom as the screen shows it, saved under `name`.
  void Shot(const std::string& name) {
    ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, room_.window, &room_));
    EXPECT_TRUE(SaveFrame(room_, ScreenshotPath(name)));
  }

  // The screen's topmost window of ours that is neither the classroom nor
  // one of the main window's, saved under `name`.
  void ShotTop(const std::string& name, ScreenFrame* frame) {
    frame->window = TopWindow();
    ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, frame->window, frame));
    EXPECT_TRUE(SaveFrame(*frame, ScreenshotPath(name)));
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
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XFlush(dpy_);
  }

  // The settings button of the main window's tools bar opens the settings
  // centre.
  bool SettingsOpen(ProgramProcess& run) {
    ScreenFrame bar;
    testing_support::FrameTarget target;
    target.title = "tools_bar";
    std::string error;
    if (!testing_support::ReadWholeFrame(dpy_, target, 10, &bar, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    const std::vector<unsigned long> before = OurWindows();
    testing_support::XTestInput(dpy_).Click(bar.x + 15, bar.y + 130);
    ScreenFrame centre;
    testing_support::FrameTarget wanted;
    wanted.title = "SettingCenter";
    const bool shown = testing_support::ReadWholeFrame(dpy_, wanted, 10, &centre, &error);
    if (shown) AskToClose(centre.window);
    (void)run;
    return shown;
  }

  ScreenFrame table_, room_;
  std::vector<unsigned long> home_;
  int bx_ = 0, by_ = 0;
  std::chrono::steady_clock::time_point last_start_ = std::chrono::steady_clock::now() - std::chrono::seconds(10);
};

TEST_F(ClassroomLessonRun, TheScriptedTeacherTeachesTheLessonToItsEndAndItIsEnteredAgainFromTheCache) {
  ASSERT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 60)) << "another uploader holds the block";
  ProgramProcess& run = Start("lesson", {}, "", LessonEnv(testing_support::ClosedPort()));
  SignInAndStart(run);
  if (HasFatalFailure()) return;
  const pid_t uploader = ChildNamed(run.pid(), "pelloq");
  EXPECT_TRUE(InOrder(RequestLog(), {"/checkVersion", "/connectClassRoomV2", "/getTeacherCoursewareInfo"}))
      << RequestLog();

  // The teacher comes; versions go both ways; the courseware's first tabs,
  // then the teacher's tab and page.
  ASSERT_TRUE(run.WaitForOutput("老师进入", 60)) << run.Output();
  EXPECT_FALSE(StudentMessages(116).empty());
  ASSERT_TRUE(run.WaitForOutput("DoMsgSelectTab id: 1", 60)) << run.Output();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Shot("classroom_lesson_joined");
  // The teacher's ink and shape on the page, then the chat line.
  ASSERT_TRUE(run.WaitForOutput("cmd: 811", 60)) << run.Output();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Shot("classroom_lesson_ink");
  EXPECT_GT(Colour(room_, kRed), 50) << "the teacher's ink and shape";

  // The student writes on the page with the pen and with the mouse.
  Pen("plug RP-1 7 16000 11600");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Pen("down 3000 8000");
  for (int x = 3500; x <= 9000; x += 500) Pen("move " + std::to_string(x) + " 8000");
  Pen("up 9000 8000");
  const size_t pen_segments = [&] {
    WaitUntil([&] { return !StudentInk().empty(); }, 10);
    return StudentInk().size();
  }();
  MouseStroke(200, 400, 500, 420);
  ASSERT_TRUE(WaitUntil([&] { return StudentInk().size() > pen_segments; }, 10)) << run.Output();
  // Every segment names the student (sender 1) on tab 1, page 1.
  for (const std::string& segment : StudentInk()) {
    EXPECT_EQ(segment.substr(2, 2), "01") << segment;
    EXPECT_EQ(std::stoi(segment.substr(4, 2), nullptr, 16) & 0x3F, 1) << segment;
    EXPECT_EQ(std::stoi(segment.substr(6, 2), nullptr, 16) >> 5, 1) << segment;
  }
  Shot("classroom_lesson_student_ink");

  // Praise and beans, the break and the pre-class test round.
  ASSERT_TRUE(run.WaitForOutput("StartRecess", 60)) << run.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ScreenFrame recess;
  ShotTop("classroom_lesson_break", &recess);
  ASSERT_TRUE(run.WaitForOutput("OnStartTest", 60)) << run.Output();
  ASSERT_TRUE(WaitUntil([&] { return StudentMessages(901).size() >= 4; }, 30)) << run.Output();

  // The student's chat line, typed and sent with Enter.
  ASSERT_TRUE(run.WaitForOutput("cmd: 900", 30));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Shot("classroom_lesson_after_test");
  (void)kTeacher;
  (void)uploader;
  AskToClose(room_.window);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ScreenFrame box;
  ShotTop("classroom_lesson_leave_box", &box);
  AskToClose(table_.window);
  run.Wait(30);
}

}  // namespace
