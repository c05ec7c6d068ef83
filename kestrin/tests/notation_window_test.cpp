// The lesson notes window on real kit windows against the stand-in: opened
// as the main window opens it, from the stand-in's notes reply, with the
// pictures downloaded by the pool; labels, navigation, strokes from the pen
// and the mouse, tools and their popup, the remark, turns and the viewer,
// the notes file, annotated picture uploads and the submit.
#include "windows/notation_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/pen_engine_support.h"
#include "testing/picture_file.h"
#include "testing/program_process.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "whiteboard/ui_view_picture.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;
using testing_support::PumpUntil;
using testing_support::ReadFileText;

namespace {

namespace fs = std::filesystem;

// Keeps what the window reports as one "name url" string per call, so a test can compare the whole
// history at once. Open points `window` at the window opened last, so `window_alive_at_call`
// speaks for that one.
class Host : public NotationWnd::Delegate {
 public:
  void OnWindowClosed(const std::string& name, const std::string& url) override {
    calls.push_back(name + " " + url);
    // Sampled inside the callback: once the window is destroyed the handle is dead, and nothing
    // checked later could show which of the two came first.
    window_alive_at_call = IsWindow(window);
  }
  std::vector<std::string> calls;
  HWND window = nullptr;
  bool window_alive_at_call = false;
};

// Everything already posted to this thread.
void Drain() {
  // Does not wait: it stops as soon as the queue is empty, after also handling what the handlers
  // themselves posted meanwhile. Work that finishes on another thread later needs PumpUntil
  // instead.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void WriteAll(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // the function returns and a window may read it straight away.
  std::ofstream(path, std::ios::binary) << text;
}

SIZE PictureSize(const std::string& path) {
  const testing_support::PictureFile picture = testing_support::ReadPictureFile(path);
  return SIZE{picture.width, picture.height};
}

// A notes reply of the stand-in's shape with these picture addresses.
std::string Reply(const std::vector<std::string>& urls, int subject = 12) {
  // Builds data.list with the fields the window reads. `urls` may be empty, which still gives an
  // array and not a null; the single point "P" stands for the points text.
  Json::Value list;
  list["subject"] = subject;
  list["nick_name"] = "笔记";
  list["start_time"] = 1760000000;
  list["end_time"] = 1760001800;
  list["url"] = Json::Value(Json::arrayValue);
  for (const auto& u : urls) list["url"].append(u);
  list["points"] = Json::Value(Json::arrayValue);
  list["points"].append("P");
  Json::Value reply;
  reply["success"] = true;
  reply["data"]["list"] = list;
  return Json::FastWriter().write(reply);
}

// The server, the event reporter and the pen engine are started once and shared by the tests of
// this suite, while the data root, the host and the windows are new for each test. Whatever a test
// changes in the shared part, such as the plugged pen, has to be put back by SetUp or TearDown.
class NotationWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    SetHttpBaseUrl(server_->base_url());
    // The server has to exist by now, because both the business address and the reporter's address
    // are taken from it. A failing ASSERT leaves this function at once, so the engine is then not
    // started.
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=notation_window"));
    engine_ = pen_test::StartEngine(true);
  }
  static void TearDownTestSuite() {
    // The reverse of the start: the reporter sends to the server, so it is stopped before the
    // server is deleted.
    pen_test::StopEngine(engine_);
    BiReporter::GetInstance().Stop();
    delete server_;
  }
  void SetUp() override {
    // Global state that picks the upload path; the tests below make that same path,
    // /uploadPicture, fail on demand.
    g_course_info.upload_url = "uploadPicture";
    server_->Post("/_test/business/clear", "");
    // The engine outlives a test, so a pen left plugged in would enable the pen option in the next
    // one. Tests that need a pen plug it in themselves.
    pen_test::PlugPen(engine_, false);
  }
  void TearDown() override {
    // The list may hold handles of windows the test has already closed, hence the IsWindow check.
    // Destroying the window is all there is to do: the object deletes itself when its window goes.
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    // The condition is never true, so this pumps for the full 20 milliseconds and lets messages
    // left over from the destroyed windows run out before the next test.
    PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    pen_test::PlugPen(engine_, false);
  }

  std::string Url(const std::string& path) const { return server_->base_url() + path; }
  std::string StandInReply(const std::string& course) const {
    std::string body;
    EXPECT_EQ(server_->Post("/getStudentNotesInfo", "{\"course_id\":\"" + course + "\"}", &body), 200);
    return body;
  }
  // Ends with a separator, as callers append the bare file name to it.
  static std::string Folder() { return NotationWnd::NotesFolder(); }

  // As the main window does it: construct, read the notes file, take the
  // reply, create, centre.
  NotationWnd* Open(const std::string& course, const std::string& body, bool* deleted = nullptr) {
    // With `deleted` given, a tracking subclass is created so that a test can see the object
    // itself go, not just its window. The caller's flag has to live until then.
    NotationWnd* w = deleted ? new kit_test::Tracked<NotationWnd>(deleted, course, &host_)
                             : new NotationWnd(course, &host_);
    // Read before the reply comes in, because the file says which picture to start on: with pic_id
    // 2 saved and three pictures in the reply, the window opens at 3/3.
    w->LoadNotationXml();
    w->OnNotationData(body);
    HWND h = w->Create(nullptr, L"mark", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    EXPECT_NE(h, nullptr);
    w->CenterWindow();
    host_.window = h;
    windows_.push_back(h);
    // DuiLib lays out its controls while painting, so this gives them their positions before a
    // test reads or clicks them.
    w->m_PaintManager.PaintNow();
    return w;
  }
  // A failed picture counts as not downloaded, so a reply with a broken address never satisfies
  // this; such tests call Open and wait for the state they want. With no tasks at all it is true
  // at once.
  static bool AllDownloaded(NotationWnd* w) {
    for (const auto& [id, status] : w->TaskStatuses())
      if (status != NotationPictureTask::kDone) return false;
    return true;
  }
  NotationWnd* OpenShown(const std::string& course, const std::string& body, bool* deleted = nullptr) {
    NotationWnd* w = Open(course, body, deleted);
    // Two conditions, because a finished download is not yet a shown picture: the file has to be
    // there and the writing area has to have loaded it. Strokes and turns in the tests rely on
    // both.
    EXPECT_TRUE(PumpUntil([&] { return AllDownloaded(w) && w->writing_area()->picture(); }));
    return w;
  }
  // A written stroke with the mouse across the writing area.
  static void MouseStroke(NotationWnd* w, int x0, int y, int x1) {
    // The writing area is a window of its own, so the messages go to its handle and the
    // coordinates are in its client area, not the main window's.
    HWND area = w->writing_area()->GetHWND();
    SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y));
    // The first move, at x0 itself, just sets the starting point; the later ones draw. From 200 to
    // 500 that is 16 moves and 15 segments. The last move lands on x1 when the distance is a
    // multiple of 20.
    for (int x = x0; x <= x1; x += 20) SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(x1, y));
  }
  // Filters the server's whole request list by exact path and keeps its order; no match gives an
  // empty array, so size() can be compared with 0.
  static Json::Value Requests(const std::string& path) {
    Json::Value found(Json::arrayValue);
    const Json::Value all = http_test::ReceivedRequests(*server_);
    for (const Json::Value& r : all)
      if (r["path"].asString() == path) found.append(r);
    return found;
  }
  static bool WaitRequests(const std::string& path, Json::ArrayIndex n) {
    return PumpUntil([&] { return Requests(path).size() >= n; }, std::chrono::seconds(20));
  }

  // Declared first, so it is built before and destroyed after the other members. A new fixture
  // object per test means the notes files of one test are not seen by the next.
  testing_support::TempDataRoot root_;
  Host host_;
  std::vector<HWND> windows_;
  static testing_support::DevServer* server_;
  static Stylor::Stylor* engine_;
};

testing_support::DevServer* NotationWindow::server_ = nullptr;
Stylor::Stylor* NotationWindow::engine_ = nullptr;

TEST_F(NotationWindow, TheStandInsNotesShowWithTheirLabelsAndTheFirstPicture) {
  // Earlier notes: their pictures go, every course's notes file stays.
  WriteAll(Folder() + "old.png", "x");
  // Notes of a course other than the one being opened: the clean-up must tell pictures from notes
  // files and not just keep its own course's file.
  WriteAll(Folder() + "C9.xml", "<root/>");
  // A folder among the files, which the clean-up has to step over.
  fs::create_directories(Folder() + "sub");
  NotationWnd* w = OpenShown("C1", StandInReply("C1"));
  EXPECT_FALSE(fs::exists(Folder() + "old.png"));
  EXPECT_TRUE(fs::exists(Folder() + "C9.xml"));
  EXPECT_TRUE(fs::exists(Folder() + "sub"));
  for (const char* name : {"n1.png", "n2.png", "n3.png"}) {
    // Compared byte for byte with what the server hands out, so a cut-off or re-encoded download
    // would show.
    std::string served;
    EXPECT_EQ(server_->Get(std::string("/www/notes/") + name, &served), 200);
    EXPECT_EQ(ReadFileText(Folder() + name), served) << name;
  }

  wchar_t text[64] = {};
  GetWindowTextW(w->GetHWND(), text, 64);
  EXPECT_EQ(std::wstring(text), L"批注笔记");
  GetClassNameW(w->GetHWND(), text, 64);
  EXPECT_EQ(std::wstring(text), L"notation_window");
  EXPECT_EQ(kit_test::WindowSize(w->GetHWND()).cx, 1000);
  EXPECT_EQ(kit_test::WindowSize(w->GetHWND()).cy, 664);
  EXPECT_EQ(kit_test::Text(w, L"title_label"), L"分数的初步认识");
  EXPECT_EQ(kit_test::Text(w, L"subject_label"), L"科学");
  EXPECT_EQ(kit_test::Text(w, L"note_edit"), L"A/B/C");
  // The label counts from 1, while current_picture() and pic_id count from 0.
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"1/3");
  EXPECT_FALSE(w->m_PaintManager.FindControl(L"btnPicPre")->IsEnabled());
  EXPECT_TRUE(w->m_PaintManager.FindControl(L"btnPicNext")->IsEnabled());
  EXPECT_TRUE(w->m_PaintManager.FindControl(L"btnPicTurn")->IsEnabled());
  EXPECT_EQ(w->writing_area()->picture()->GetWidth(), 800u);

  // The time in local time, with the weekday.
  const std::time_t start = 1760000000, end = 1760001800;
  // Computed with the zone of the machine running the test, so the expected text fits anywhere.
  // The end is 1800 seconds after the start; in UTC the label would read 08:53-09:23 on a
  // Thursday, tm_wday 4, which picks 四. The table starts with Sunday because tm_wday 0 is Sunday.
  std::tm s{}, e{};
  localtime_r(&start, &s);
  localtime_r(&end, &e);
  const wchar_t* days[] = {L"日", L"一", L"二", L"三", L"四", L"五", L"六"};
  EXPECT_EQ(kit_test::Text(w, L"time_label"),
            FormatWide(L"%04d年%02d月%02d日 星期%ls %02d:%02d-%02d:%02d", s.tm_year + 1900, s.tm_mon + 1, s.tm_mday,
                       days[s.tm_wday], s.tm_hour, s.tm_min, e.tm_hour, e.tm_min));

  // The writing area keeps the 40:29 page inside its place.
  const RECT place = w->m_PaintManager.FindControl(L"white_board_area")->GetPos();
  const SIZE area = kit_test::WindowSize(w->writing_area()->GetHWND());
  EXPECT_LE(area.cx, place.right - place.left);
  EXPECT_LE(area.cy, place.bottom - place.top);
  // Fitting inside would also hold for a tiny area; touching the place in at least one direction
  // shows that it is as large as the shape allows.
  EXPECT_TRUE(area.cx == place.right - place.left || area.cy == place.bottom - place.top);
  // The sizes are whole pixels, so the ratio of about 1.379 is met only roughly.
  EXPECT_NEAR(double(area.cx) / area.cy, 40.0 / 29.0, 0.01);

  MouseStroke(w, 300, 250, 600);
  w->writing_area()->FlushDirtyArea(true);
  // The window first, then its child over it, as the screen shows them.
  w->m_PaintManager.PaintNow();
  w->writing_area()->m_PaintManager.PaintNow();  // the new picture's fade
  w->writing_area()->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(w->GetHWND(), kit_test::ScreenshotPath("notation_window")));

  // The left column dragged wider, to its 521 pixels at most: the writing area keeps inside its place.
  CControlUI* column = w->m_PaintManager.FindControl(L"resize_bar");
  const RECT bar = column->GetPos();
  // Three pixels inside the right edge is within the strip that starts a resize; half way down
  // keeps clear of the corners.
  const int x = bar.right - 3, y = (bar.top + bar.bottom) / 2;
  SendMessageW(w->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  // 400 pixels is more than the column may grow, so the limit decides the result and not the
  // mouse.
  SendMessageW(w->GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 400, y));
  SendMessageW(w->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(x + 400, y));
  // Paints now, so the new layout is in place before the positions are read.
  UpdateWindow(w->GetHWND());
  EXPECT_EQ(column->GetWidth(), 521);
  const RECT narrower = w->m_PaintManager.FindControl(L"white_board_area")->GetPos();
  // The place's left edge moves along with the column: 521 - 221 = 300 pixels was the old width,
  // and without the limit the edge would have moved by 400.
  EXPECT_EQ(narrower.left - place.left, 221);
  const SIZE fitted = kit_test::WindowSize(w->writing_area()->GetHWND());
  EXPECT_LE(fitted.cx, narrower.right - narrower.left);
  EXPECT_LE(fitted.cy, narrower.bottom - narrower.top);
  EXPECT_NEAR(double(fitted.cx) / fitted.cy, 40.0 / 29.0, 0.01);
}

TEST_F(NotationWindow, RepliesFillTheLabelsAndTheNavigation) {
  // Bad replies must leave the window usable, with the unknown subject and 0/0. "refused" carries
  // a valid subject and address that must not be used, since success is false. In "wrong types"
  // the text "2" is not taken for the number 2, nor a plain string for a list of addresses.
  struct Case {
    const char* name;
    std::string body;
    std::wstring subject, picnum;
    bool next;
    size_t pictures;
  } cases[] = {
      {"no pictures", Reply({}, 20), L"未知", L"0/0", false, 0},
      {"one picture", Reply({Url("/www/notes/n1.png")}, 3), L"英语", L"1/1", false, 1},
      {"not JSON", "<html>", L"未知", L"0/0", false, 0},
      {"refused", R"({"success":false,"data":{"list":{"subject":2,"url":["x"]}}})", L"未知", L"0/0", false, 0},
      {"wrong types", R"({"success":true,"data":{"list":{"subject":"2","url":"x","points":[1,"Q"]}}})", L"未知",
       L"0/0", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Open and not OpenShown: most of these replies have no picture, so waiting for one to be
    // shown would run into the time limit.
    NotationWnd* w = Open("C2", c.body);
    EXPECT_EQ(kit_test::Text(w, L"subject_label"), c.subject);
    EXPECT_EQ(kit_test::Text(w, L"picnum"), c.picnum);
    EXPECT_EQ(w->pictures().size(), c.pictures);
    EXPECT_FALSE(w->m_PaintManager.FindControl(L"btnPicPre")->IsEnabled());
    EXPECT_EQ(w->m_PaintManager.FindControl(L"btnPicNext")->IsEnabled(), c.next);
    // Of the points [1, "Q"] the number is dropped and the text is kept; one bad entry does not
    // discard the list.
    if (std::string(c.name) == "wrong types") EXPECT_EQ(w->points_text(), "Q");
    DestroyWindow(w->GetHWND());
  }
}

// The slow file is 200000 bytes in chunks of 1000 with 50 milliseconds for each, so 200 x 50 ms =
// 10 s. The close therefore happens in the middle of the first transfer.
TEST_F(NotationWindow, APictureNotThereYetShowsTheNoticeAndClosingDoesNotWaitForIt) {
  bool deleted = false;
  // Ten seconds of transfer, and a picture that is missing.
  NotationWnd* w = Open("C3", Reply({Url("/files/slow/200000?chunk=1000&delay_ms=50"), Url("/files/status/404")}),
                        &deleted);
  // Status 1 belongs to the second picture. Its failure arrives while the first is still loading,
  // so the slow transfer does not hold up the others.
  ASSERT_TRUE(PumpUntil([&] { return w->TaskStatuses()[1] == NotationPictureTask::kFailed; }));
  w->ShowPicture(0);
  EXPECT_EQ(w->last_notice(), L"题目图片或答题图片下载中!");
  EXPECT_TRUE(IsWindowVisible(w->message_toast()->GetHWND()));
  EXPECT_FALSE(w->m_PaintManager.FindControl(L"btnPicTurn")->IsEnabled());
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"1/2");
  // Copied out now, because the window object is gone after the click below.
  const std::string partial = w->pictures()[0].local_path;
  ASSERT_TRUE(kit_test::Click(w, L"btnClose"));
  // Checked with no pumping in between: the click has to close and delete the window before it
  // returns, although the transfer is still running.
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(fs::exists(partial)) << "the aborted transfer leaves no file";
}

TEST_F(NotationWindow, StrokesAreExactCommandsFromThePenAndTheMouse) {
  NotationWnd* w = OpenShown("C4", StandInReply("C4"));
  // Goes to the second picture so that the page byte in the commands is 1; on the first it would
  // be 0 and could not be told from an unset field.
  ASSERT_TRUE(kit_test::Click(w, L"btnPicNext"));  // picture 1: byte 1 is 1
  ASSERT_EQ(w->current_picture(), 1);
  HWND area = w->writing_area()->GetHWND();
  const RECT client = [&] {
    RECT r;
    GetClientRect(area, &r);
    return r;
  }();
  // The mouse points are derived from the real size of the area, which depends on the layout; the
  // pen points below are given in paper units and need no conversion.
  const int cx = client.right / 2, cy = client.bottom / 2;
  float px, py;
  // The expected mouse coordinates come from the window's own mapper, cut to whole paper units as
  // in the command.
  w->writing_area()->GetPaperMapper().ViewToPaper(float(cx + 40), float(cy), &px, &py);
  const uint16_t mx = uint16_t(px), my = uint16_t(py);
  w->writing_area()->GetPaperMapper().ViewToPaper(float(cx), float(cy), &px, &py);
  const uint16_t m0x = uint16_t(px), m0y = uint16_t(py);
  // Ties the mapper to a known value. The mouse cases take their expectations from this same
  // mapper, so they would agree with it even if it were off.
  EXPECT_NEAR(m0x, 3450, 20) << "the centre of the area is the paper's centre";

  // Pen points are posted to the main window and wait in the queue, so the loop drains it before
  // checking. Mouse messages are sent to the writing area and are handled before the call returns.
  auto pen = [&](int kind, int x = 0, int y = 0) { PostPenPoint(w->GetHWND(), kind, x, y); };
  auto mouse = [&](UINT msg, WPARAM keys, int x, int y) { SendMessageW(area, msg, keys, MAKELPARAM(x, y)); };
  // The cases are steps of one session and not independent: each starts from the last point and
  // button state the one before it left, so their order matters.
  struct Case {
    const char* name;
    std::function<void()> input;
    int drawn;  // segments drawn by the input
    std::vector<uint8_t> bytes;  // the last command's 16 bytes; empty: not checked
    bool annotates;
  };
  // The arguments are the page, the kind of mark (0x40 written, 0x80 hovering), the sender bit
  // 0x20 combined with the colour, then the start and end points. The pen in colour 2 gives 0x20 |
  // 0x02 = 0x22, the mouse 0x02.
  const auto command = kit_test::InkBytes;
  const std::vector<Case> cases = {
      {"pen down and first move start a stroke",
       [&] {
         pen(PenPointRecord::kDown);
         pen(PenPointRecord::kMove, 1000, 2000);
       },
       0, {}, false},
      {"a pen move writes in the pen colour with the sender bit",
       [&] { pen(PenPointRecord::kMove, 1100, 2050); }, 1, command(1, 0x40, 0x22, 1000, 2000, 1100, 2050), true},
      {"a pen hover keeps the last point", [&] { pen(PenPointRecord::kHover, 1300, 2100); }, 1,
       command(1, 0x80, 0x22, 1100, 2050, 1300, 2100), false},
      {"up resets; a hover then only starts",
       [&] {
         // After the up there is no last point, so the hover at 10,20 has nothing to connect to
         // and draws no segment. Without the reset it would draw a line from 1300,2100.
         pen(PenPointRecord::kUp);
         pen(PenPointRecord::kHover, 10, 20);
       },
       0, {}, false},
      {"kinds above 3 are ignored", [&] { pen(7, 99, 99); }, 0, {}, false},
      {"the mouse writes without the sender bit, through the view",
       [&] {
         mouse(WM_LBUTTONDOWN, MK_LBUTTON, cx, cy);
         // Same place as the button down: this move sets the start, and the next one draws the
         // single segment counted below.
         mouse(WM_MOUSEMOVE, MK_LBUTTON, cx, cy);
         mouse(WM_MOUSEMOVE, MK_LBUTTON, cx + 40, cy);
       },
       1, command(1, 0x40, 0x02, m0x, m0y, mx, my), true},
      {"a mouse move without the button hovers",
       [&] { mouse(WM_MOUSEMOVE, 0, cx, cy); }, 1, command(1, 0x80, 0x02, mx, my, m0x, m0y), false},
      {"left of and above the page is clamped to 0",
       [&] {
         // Letting go first ends the earlier stroke; otherwise the first move would join on to its
         // last point and two segments would be drawn. Then one move starts and the other draws
         // from 0,0 to 0,0, which still counts as a segment.
         mouse(WM_LBUTTONUP, 0, -5, -5);
         mouse(WM_MOUSEMOVE, MK_LBUTTON, -5, -5);
         mouse(WM_MOUSEMOVE, MK_LBUTTON, -5, -5);
       },
       1, command(1, 0x40, 0x02, 0, 0, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The annotated flag is per picture: each case starts on a fresh one.
    const_cast<CoursewarePoint&>(w->pictures()[1]).copied = 0;
    // The counter runs on through the whole session, so each case is measured by the difference.
    const int before = w->strokes_drawn();
    c.input();
    Drain();
    EXPECT_EQ(w->strokes_drawn() - before, c.drawn);
    if (!c.bytes.empty()) EXPECT_EQ(kit_test::BytesOf(w->last_stroke()), c.bytes);
    // Only written segments mark the picture as annotated. Hovering draws too but leaves the flag
    // alone, so waving the pen over a page does not cause an upload.
    EXPECT_EQ(w->pictures()[1].copied != 0, c.annotates);
  }
  // Under the pen tool the mouse draws nothing.
  ASSERT_FALSE(w->m_PaintManager.FindControl(L"optPenSelect")->IsEnabled()) << "no pen: the option is off";
  // Kind 1 is the pen and kind 2 the mouse. Choosing a colour also switches to that tool, even
  // while the option itself is disabled.
  w->OnColourChosen(1, 2);
  EXPECT_EQ(w->tool(), NotationWnd::kToolPen);
  const int before = w->strokes_drawn();
  MouseStroke(w, 100, 100, 300);
  EXPECT_EQ(w->strokes_drawn(), before);
}

TEST_F(NotationWindow, ToolsTheirPopupIconsAndEvents) {
  NotationWnd* w = OpenShown("C5", StandInReply("C5"));
  auto* mouse = static_cast<COptionUI*>(w->m_PaintManager.FindControl(L"optMouseSelect"));
  auto* pen = static_cast<COptionUI*>(w->m_PaintManager.FindControl(L"optPenSelect"));
  EXPECT_TRUE(mouse->IsSelected()) << "the window starts with the mouse";
  EXPECT_EQ(w->tool(), NotationWnd::kToolMouse);
  EXPECT_EQ(std::wstring(mouse->GetSelectedImage()), L"images/tools_bar/icon_mousewriting_black.png");
  EXPECT_EQ(std::wstring(pen->GetNormalImage()), L"images/classroom/icon_pen_disc.png");

  // Hovering the pen option without a pen shows nothing.
  w->m_PaintManager.SendNotify(pen, DUI_MSGTYPE_MOUSEENTER);
  EXPECT_EQ(w->colour_popup(), nullptr);
  w->m_PaintManager.SendNotify(mouse, DUI_MSGTYPE_MOUSEENTER);
  ASSERT_NE(w->colour_popup(), nullptr);
  EXPECT_EQ(kit_test::ScreenBox(w->colour_popup()->GetHWND()), kit_test::BoxAtControl(w, mouse, -52, -60, 136, 60));
  EXPECT_TRUE(IsWindowVisible(w->colour_popup()->GetHWND()));
  EXPECT_EQ(w->colour_popup()->title()->GetText().str(), L"鼠标书写");

  // The icon tables.
  struct Case {
    // The order counts: colour 6 has no icon and so keeps the one set by colour 4 just before. The
    // colour itself is stored all the same.
    int kind, colour;
    const wchar_t* image;
  } cases[] = {{2, 1, L"images/tools_bar/icon_mousewriting_red.png"},
               {2, 4, L"images/tools_bar/icon_mousewriting_org.png"},
               {2, 6, L"images/tools_bar/icon_mousewriting_org.png"}};  // no icon for 6: unchanged
  for (const Case& c : cases) {
    w->OnColourChosen(c.kind, c.colour);
    EXPECT_EQ(std::wstring(mouse->GetSelectedImage()), c.image);
    EXPECT_EQ(w->mouse_colour(), c.colour);
  }

  // With a pen: the option wakes, the pen popup shows, and the icons follow the colour.
  ASSERT_TRUE(pen_test::PlugPen(engine_, true));
  // The plug event reaches the window through the message loop, so the option changes only after
  // pumping.
  ASSERT_TRUE(PumpUntil([&] { return pen->IsEnabled(); }));
  w->OnColourChosen(1, 3);
  EXPECT_EQ(std::wstring(pen->GetNormalImage()), L"images/tools_bar/icon_line_green.png");
  EXPECT_EQ(std::wstring(pen->GetHotImage()), L"images/tools_bar/icon_line_green_hover.png");
  EXPECT_TRUE(pen->IsSelected());
  EXPECT_EQ(w->tool(), NotationWnd::kToolPen);
  w->m_PaintManager.SendNotify(pen, DUI_MSGTYPE_MOUSEENTER);
  EXPECT_EQ(w->colour_popup()->title()->GetText().str(), L"数码板书写");
  EXPECT_EQ(w->colour_popup()->mode(), 1);

  // The virtual pen's strokes arrive with the pen's sender bit.
  const int before = w->strokes_drawn();
  RobotVirtualPen_Down(4000, 4000);
  RobotVirtualPen_Move(4400, 4200);
  RobotVirtualPen_Move(4800, 4400);
  RobotVirtualPen_Up(4800, 4400);
  RobotVirtualPen_WaitIdle(10000);
  // Waits for a first segment and not for a fixed number, as the test makes no claim about how the
  // engine divides the line.
  ASSERT_TRUE(PumpUntil([&] { return w->strokes_drawn() > before; }));
  // The pen's sender bit 0x20 with colour 3, chosen above: 0x20 | 0x03 = 0x23.
  EXPECT_EQ(w->last_stroke().role_color, 0x23);
  EXPECT_NE(w->pictures()[0].copied, 0);

  // Events at the stand-in.
  const size_t pens = report_test::UsageEvents(*server_, "correct_noties_smartpen_click").size();
  const size_t texts = report_test::UsageEvents(*server_, "correct_noties_text_click").size();
  // The pen is already selected, and DuiLib reports a selection only when it changes, so it is
  // switched off before being switched on.
  pen->Selected(false);
  pen->Selected(true);
  mouse->Selected(true);
  ASSERT_TRUE(report_test::WaitFor([&] {
    return report_test::UsageEvents(*server_, "correct_noties_smartpen_click").size() >= pens + 2 &&
           report_test::UsageEvents(*server_, "correct_noties_text_click").size() >= texts + 1;
  }));
  ASSERT_TRUE(pen_test::PlugPen(engine_, false));
  ASSERT_TRUE(PumpUntil([&] { return !pen->IsEnabled(); }));
  // The disconnected icon takes over again although colour 3 is still chosen.
  EXPECT_EQ(std::wstring(pen->GetNormalImage()), L"images/classroom/icon_pen_disc.png");

  auto* eraser = static_cast<COptionUI*>(w->m_PaintManager.FindControl(L"btnEraser"));
  eraser->Selected(true);
  EXPECT_EQ(w->tool(), NotationWnd::kToolEraser);
  EXPECT_TRUE(w->writing_area()->eraser_on());
  // Choosing another tool has to end erasing in the writing area too, or the next mouse stroke
  // would erase.
  mouse->Selected(true);
  EXPECT_FALSE(w->writing_area()->eraser_on());
}

TEST_F(NotationWindow, RemarkLimitTurnsAndTheViewer) {
  NotationWnd* w = OpenShown("C6", StandInReply("C6"));
  auto* edit = static_cast<CRichEditUI*>(w->m_PaintManager.FindControl(L"mark_edit_"));
  // DuiLib controls have no window of their own: the characters go to the main window, which
  // passes them to the focused control.
  edit->SetFocus();
  // 50 characters more than fit; the surplus must be dropped and the first 200 kept.
  for (int i = 0; i < 250; ++i) PostMessageW(w->GetHWND(), WM_CHAR, L'字', 0);
  Drain();
  EXPECT_EQ(edit->GetText().str(), std::wstring(200, L'字'));
  EXPECT_EQ(kit_test::Text(w, L"words_label"), L"200/200");

  ASSERT_TRUE(kit_test::Click(w, L"btnPicTurn"));
  // Rotation counts quarter turns clockwise, and the button turns to the left, so it steps 0, 3,
  // 2, 1: from 0 it wraps to 3 and does not go below zero.
  EXPECT_EQ(w->pictures()[0].rotation, 3);
  EXPECT_EQ(w->writing_area()->picture()->GetWidth(), 580u) << "turned a quarter to the left";
  ASSERT_TRUE(kit_test::Click(w, L"btnPicTurn"));
  EXPECT_EQ(w->pictures()[0].rotation, 2) << "rotation 3 becomes 2";
  ASSERT_TRUE(kit_test::Click(w, L"btnPicTurn"));
  EXPECT_EQ(w->pictures()[0].rotation, 1);

  const std::string imgtmp = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  w->OnViewPicture();
  ASSERT_NE(w->picture_viewer(), nullptr);
  EXPECT_TRUE(IsWindowVisible(w->picture_viewer()->GetHWND()));
  std::vector<std::string> bmps;
  for (const auto& e : fs::directory_iterator(imgtmp)) bmps.push_back(e.path().string());
  // One file exactly: the name is not fixed, so the test finds it by listing the folder.
  ASSERT_EQ(bmps.size(), 1u);
  EXPECT_EQ(bmps[0].substr(bmps[0].size() - 4), ".bmp");
  // The picture is 800 x 580 and stands at rotation 1, a quarter turn, so width and height are
  // swapped in the copy.
  EXPECT_EQ(PictureSize(bmps[0]).cx, 580) << "turned as shown";
  EXPECT_EQ(PictureSize(bmps[0]).cy, 800);
  // Again: the same viewer, a fresh copy, the old one gone.
  ui_view_picture* viewer = w->picture_viewer();
  w->OnViewPicture();
  EXPECT_EQ(w->picture_viewer(), viewer);
  size_t count = 0;
  for (auto it = fs::directory_iterator(imgtmp); it != fs::directory_iterator(); ++it) ++count;
  // Still one file after the second call, so repeated viewing does not fill the folder.
  EXPECT_EQ(count, 1u);
  DestroyWindow(w->GetHWND());
  EXPECT_TRUE(fs::is_empty(imgtmp)) << "the copy goes with the window";
}

TEST_F(NotationWindow, TheNotesFile) {
  const std::string file = Folder() + "C7.xml";
  // `rewritten` marks the files that cannot be used and are replaced by one with default values.
  // Values that are absent or unreadable in an otherwise good file fall back to picture 0 and
  // colour 2 without touching the file.
  struct Case {
    const char* name;
    std::string before;  // "-": no file
    int picture, pen, mouse;
    std::wstring remark;
    bool rewritten;
  } cases[] = {
      {"no file", "-", 0, 2, 2, L"", false},
      {"all values",
       R"(<root><pic_id value="1"/><tool_type value="3"/><pen_color value="4"/><mouse_color value="3"/><notation value="好"/></root>)",
       1, 4, 3, L"好", false},
      {"only the remark", R"(<root><notation value="只有批注"/></root>)", 0, 2, 2, L"只有批注", false},
      {"a picture that is no number", R"(<root><pic_id value="abc"/></root>)", 0, 2, 2, L"", false},
      {"quotes and <", R"(<root><notation value="a &quot;b&quot; &lt;c&gt; &amp; 'd'"/></root>)", 0, 2, 2,
       L"a \"b\" <c> & 'd'", false},
      {"damaged", "<root><pic_id value=", 0, 2, 2, L"", true},
      {"no root", "<other/>", 0, 2, 2, L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same path, so the previous one's file is removed first.
    fs::remove(file);
    if (c.before != "-") WriteAll(file, c.before);
    // Never given a window, so it can live on the stack; a created window deletes its own object.
    NotationWnd probe("C7", &host_);
    // The result says that a file was there, not that it was good: a damaged one gives true as
    // well.
    EXPECT_EQ(probe.LoadNotationXml(), c.before != "-");
    EXPECT_EQ(probe.current_picture(), c.picture);
    EXPECT_EQ(probe.pen_colour(), c.pen);
    EXPECT_EQ(probe.mouse_colour(), c.mouse);
    EXPECT_EQ(probe.remark(), c.remark);
    if (c.rewritten) {
      EXPECT_EQ(ReadFileText(file),
                "<root>\r\n<pic_id value=\"0\"/>\r\n<tool_type value=\"2\"/>\r\n<pen_color value=\"2\"/>\r\n"
                "<mouse_color value=\"2\"/>\r\n<notation value=\"\"/>\r\n</root>\r\n");
    } else if (c.before != "-") {
      // Loading must not write a good file, not even to add the values it lacks.
      EXPECT_EQ(ReadFileText(file), c.before);
    }
  }

  // btnClose writes the window's state; the remark survives a round trip.
  fs::remove(file);
  WriteAll(file, R"(<root><pic_id value="2"/><pen_color value="3"/><mouse_color value="4"/></root>)");
  bool deleted = false;
  NotationWnd* w = OpenShown("C7", StandInReply("C7"), &deleted);
  EXPECT_EQ(w->current_picture(), 2);
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"3/3");
  // Contains all five characters XML reserves, so that a quote cannot end the attribute early; the
  // saved text shows each as its entity, and reading it back gives the original.
  static_cast<CRichEditUI*>(w->m_PaintManager.FindControl(L"mark_edit_"))->SetText(L"我说: \"好\" <很好> & 'ok'");
  ASSERT_TRUE(kit_test::Click(w, L"btnClose"));
  EXPECT_TRUE(deleted);
  // tool_type was absent from the file read and is saved with its default 2; the colours 3 and 4
  // are carried over unchanged.
  EXPECT_EQ(ReadFileText(file),
            "<root>\r\n<pic_id value=\"2\"/>\r\n<tool_type value=\"2\"/>\r\n<pen_color value=\"3\"/>\r\n"
            "<mouse_color value=\"4\"/>\r\n<notation value=\"我说: &quot;好&quot; &lt;很好&gt; &amp; &apos;ok&apos;\"/>\r\n"
            "</root>\r\n");
  NotationWnd again("C7", &host_);
  ASSERT_TRUE(again.LoadNotationXml());
  EXPECT_EQ(again.remark(), L"我说: \"好\" <很好> & 'ok'");

  // A course id that is no plain file name gets no file.
  NotationWnd outside("../C7", &host_);
  EXPECT_FALSE(outside.LoadNotationXml());
  EXPECT_EQ(outside.NotesFilePath(), "");
}

TEST_F(NotationWindow, LeavingAnAnnotatedPictureUploadsItsRenderingAndMoves) {
  // The window logs "generate homework" when it renders a picture for upload, so counting these
  // lines tells how many uploads were begun.
  report_test::LogLines log("notation_window.cpp");
  NotationWnd* w = OpenShown("C8", StandInReply("C8"));
  const std::string original = w->pictures()[0].url;
  // No strokes: the turn moves at once, nothing is sent.
  ASSERT_TRUE(kit_test::Click(w, L"btnPicNext"));
  EXPECT_EQ(w->current_picture(), 1);
  ASSERT_TRUE(kit_test::Click(w, L"btnPicPre"));
  EXPECT_EQ(w->current_picture(), 0);
  EXPECT_EQ(log.Starting("generate homework").size(), 0u);

  MouseStroke(w, 200, 200, 500);
  ASSERT_TRUE(kit_test::Click(w, L"btnPicNext"));
  // The move happens after the server has answered, not during the click, so the loop has to run
  // until then.
  ASSERT_TRUE(PumpUntil([&] { return w->current_picture() == 1; }, std::chrono::seconds(20)));
  const std::string marked = Folder() + "marked_0.jpg";
  EXPECT_EQ(PictureSize(marked).cx, 800);
  EXPECT_EQ(PictureSize(marked).cy, 580);
  ASSERT_EQ(log.Starting("generate homework").size(), 1u);
  // The address of the upload takes the place of the original, so the later submit sends the
  // annotated picture.
  const std::string uploaded = w->pictures()[0].url;
  EXPECT_NE(uploaded, original);
  EXPECT_EQ(uploaded.find(server_->base_url() + "/www/uploads/"), 0u);
  std::string served;
  // The address is absolute and Get wants a path, so the base is cut off the front.
  EXPECT_EQ(server_->Get(uploaded.substr(server_->base_url().size()), &served), 200);
  EXPECT_EQ(served, ReadFileText(marked));
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"2/3");

  // A refused upload keeps the picture and the address, and tells nothing.
  ASSERT_TRUE(kit_test::Click(w, L"btnPicNext"));
  ASSERT_EQ(w->current_picture(), 2);
  MouseStroke(w, 200, 300, 500);
  // Only the next upload gets an answer that is not JSON; the one after it goes through again,
  // which the end of this test relies on.
  server_->Post("/_test/business/fail?path=/uploadPicture&mode=not_json&count=1", "");
  ASSERT_TRUE(kit_test::Click(w, L"btnPicPre"));
  // The log line is the sign to wait for, since nothing visible changes. is_submit = 0 marks an
  // upload begun by turning the page; a failure during a submit shows a notice instead.
  ASSERT_TRUE(PumpUntil([&] { return !log.Starting("OnUploadNotePic default is_submit = 0").empty(); },
                        std::chrono::seconds(20)));
  EXPECT_EQ(w->current_picture(), 2);
  EXPECT_EQ(w->pictures()[2].url, Url("/www/notes/n3.png"));
  EXPECT_EQ(w->last_notice(), L"");
  // From the last picture: upload and stay.
  EXPECT_FALSE(w->m_PaintManager.FindControl(L"btnPicNext")->IsEnabled());
  // Called directly because the button is disabled on the last picture; false means forward. There
  // is no new stroke: the refused upload has left the picture annotated, so it is rendered and
  // sent again.
  EXPECT_TRUE(w->MovePicture(false));
  ASSERT_TRUE(PumpUntil([&] { return w->pictures()[2].url != Url("/www/notes/n3.png"); }, std::chrono::seconds(20)));
  EXPECT_EQ(w->current_picture(), 2);
  // One for the first picture, one for the refused upload and one for the repeat.
  EXPECT_EQ(log.Starting("generate homework").size(), 3u);
}

TEST_F(NotationWindow, SubmitUploadsTheCurrentPictureThenSendsTheNotes) {
  const std::vector<std::string> urls = {Url("/www/notes/n1.png"), Url("/www/notes/n2.png")};
  {
    // Only the current picture has strokes: uploaded, then the notice.
    report_test::LogLines log("notation_window.cpp");
    NotationWnd* w = OpenShown("C10", Reply(urls));
    // With nothing drawn on the current picture there is nothing to upload, and the notice comes
    // at once.
    ASSERT_TRUE(kit_test::Click(w, L"submit_button"));
    EXPECT_EQ(w->last_notice(), L"为了更好的帮助学生成长，请在笔记上留下批注哦");
    EXPECT_EQ(log.Starting("generate homework").size(), 0u);
    MouseStroke(w, 200, 200, 500);
    ASSERT_TRUE(kit_test::Click(w, L"submit_button"));
    // The changed address is the sign that the upload is finished. The second picture has no
    // strokes yet, so the notes are still held back.
    ASSERT_TRUE(PumpUntil([&] { return w->pictures()[0].url != urls[0]; }, std::chrono::seconds(20)));
    EXPECT_EQ(w->last_notice(), L"为了更好的帮助学生成长，请在笔记上留下批注哦");
    EXPECT_EQ(Requests("/notes/notation").size(), 0u);
    // A failed upload during a submit says so.
    MouseStroke(w, 200, 250, 500);
    server_->Post("/_test/business/fail?path=/uploadPicture&mode=refuse&count=1", "");
    ASSERT_TRUE(kit_test::Click(w, L"submit_button"));
    ASSERT_TRUE(PumpUntil([&] { return w->last_notice() == L"上传失败，请稍后再试"; }, std::chrono::seconds(20)));
    DestroyWindow(w->GetHWND());
  }
  // Both annotated: the notes go and the window closes after telling its host.
  bool deleted = false;
  NotationWnd* w = OpenShown("C11", Reply(urls), &deleted);
  MouseStroke(w, 200, 200, 500);
  // Turning the page uploads the first picture; the second is uploaded by the submit itself, so
  // both ways lead into the same list of addresses.
  ASSERT_TRUE(kit_test::Click(w, L"btnPicNext"));
  ASSERT_TRUE(PumpUntil([&] { return w->current_picture() == 1; }, std::chrono::seconds(20)));
  MouseStroke(w, 200, 200, 500);
  static_cast<CRichEditUI*>(w->m_PaintManager.FindControl(L"mark_edit_"))->SetText(L"很好");
  ASSERT_TRUE(kit_test::Click(w, L"submit_button"));
  // From here on `w` points to a deleted object, so the checks below read the server and the host
  // instead.
  ASSERT_TRUE(PumpUntil([&] { return deleted; }, std::chrono::seconds(20)));
  const Json::Value sent = Requests("/notes/notation");
  ASSERT_EQ(sent.size(), 1u);
  Json::Value body;
  ASSERT_TRUE(json_read::Parse(sent[0]["body"].asString(), &body));
  EXPECT_EQ(body.getMemberNames(), (std::vector<std::string>{"course_id", "review", "url_notation"}));
  EXPECT_EQ(body["course_id"].asString(), "C11");
  EXPECT_EQ(body["review"].asString(), "很好");
  const std::string joined = body["url_notation"].asString();
  // A comma follows every address, the last one too, so two pictures give two commas.
  EXPECT_EQ(std::count(joined.begin(), joined.end(), ','), 2);
  EXPECT_EQ(joined.back(), ',');
  EXPECT_EQ(joined.find(server_->base_url() + "/www/uploads/"), 0u);
  // Exactly one call, and its address comes from the server's reply to the submit.
  ASSERT_EQ(host_.calls, (std::vector<std::string>{"notation " + server_->base_url() + "/www/notes/shared.html"}));
  EXPECT_TRUE(host_.window_alive_at_call) << "told before the window closes";
}

}  // namespace
