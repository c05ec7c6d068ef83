// The web windows of the first-generation classroom in the real runtime
// under Xvfb, joined through the zone wrapper to the stand-in's zone
// server, with the test playing the classroom: the media interaction page
// with its writing area, the pre-class test browser, and the technical
// help chat.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "cef/cef_task.h"
#include "SessionRecords.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/zone/zone_message.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/report_test_support.h"
#include "testing/ui_loop.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_png.h"
#include "web_browser/WebView.h"
#include "windows/MediaInteractPlugin.h"
#include "windows/TempWebBrowser.h"
#include "windows/technical_help.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;
using web_test::Runtime;

// These access classes stand at global scope because a class of the same name inside the unnamed
// namespace would be a different type, with no claim to a window's non-public members. The
// pointers they return belong to the window and end with it, and the tests call them on the
// window's own thread.
class MediaInteractPluginTestAccess {
 public:
  static WebView* View(MediaInteractPlugin* w) { return w->m_pWebView; }
  static SuperClassView* Area(MediaInteractPlugin* w) { return w->m_pWritingArea; }
  static CControlUI* Control(MediaInteractPlugin* w, const wchar_t* name) {
    return w->m_PaintManager.FindControl(name);
  }
};

class TempWebBrowserTestAccess {
 public:
  static WebView* View(TempWebBrowser* w) { return w->m_pWebView; }
  static CControlUI* Control(TempWebBrowser* w, const wchar_t* name) { return w->m_PaintManager.FindControl(name); }
};

class TechnicalHelpTestAccess {
 public:
  static WebView* View(ui_technical_help_wnd* w) { return w->m_pWebView; }
  // Hands the key straight to the paint manager's handler, so the result depends neither on the
  // keyboard focus nor on a message loop turning in between.
  static void Key(ui_technical_help_wnd* w, WPARAM key) {
    LRESULT result = 0;
    w->m_PaintManager.PreMessageHandler(WM_KEYDOWN, key, 0, result);
  }
  // Sends the click as a notification from the button found by name, so no mouse position is
  // involved and the handler has run when this returns.
  static void Close(ui_technical_help_wnd* w) {
    CControlUI* button = w->m_PaintManager.FindControl(L"btnClose");
    w->m_PaintManager.SendNotify(button, DUI_MSGTYPE_CLICK);
  }
};

namespace {

constexpr int kStudent = 7676;
constexpr int kTeacher = 7601;
const char kCourse[] = "C76";

std::string Url(const std::string& path) { return Runtime::server()->base_url() + path; }
std::string PngPath(const std::string& name) {
  std::filesystem::create_directories(GetExeDirectory() + "/../screenshots");
  return GetExeDirectory() + "/../screenshots/" + name + ".png";
}
// The process id keeps test processes that run side by side out of each other's recordings. It is
// the same for the whole run, so set-up, the recording check and tear-down all mean one directory.
std::filesystem::path RecordDir() {
  return std::filesystem::temp_directory_path() / ("classroom-web-" + std::to_string(getpid()));
}

// What a window's page logs ("page" lines), its loads and its end.
struct Heard {
  // Guards the fields below. The window changes them inside Update, which also wakes the waiting
  // test, and the wait conditions read them inside WaitFor.
  cef_testing::Signal signal;
  std::vector<std::string> lines;
  int loads_stopped = 0;
  bool freed = false;

  // The caller must hold the signal's lock. Count takes it first, while WaitLine calls this from a
  // WaitFor condition; using Count there could lock the same mutex twice.
  int CountLocked(const std::string& line) { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
  // `times` counts from the opening of the window, not from this call. A page that was ready once
  // and is loaded again must therefore be awaited with 2, or the wait ends at once on the old
  // line.
  bool WaitLine(const std::string& line, int times = 1) {
    return signal.WaitFor([&] { return CountLocked(line) >= times; }, std::chrono::seconds(30));
  }
  int Count(const std::string& line) {
    std::lock_guard<std::mutex> g(signal.lock());
    return CountLocked(line);
  }
  // Lines that start with `prefix`.
  std::vector<std::string> Starting(const std::string& prefix) {
    // Copies the matches out, so the caller can look at them without the lock while the page goes
    // on logging.
    std::lock_guard<std::mutex> g(signal.lock());
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // The mark is set by the window's destructor, so a true result means the object must not be
  // touched any more, only handles saved earlier.
  bool WaitFreed() {
    return signal.WaitFor([&] { return freed; }, std::chrono::seconds(30));
  }
};

// A window of the classroom that also tells the test what its page logs
// and when it is freed.
template <class Window>
class HeardWindow : public Window {
 public:
  // The window's own constructor runs first with the remaining arguments. Virtual calls made
  // inside it do not reach the overrides below, so they cannot use heard_ before it is set.
  template <class... Args>
  explicit HeardWindow(Heard* heard, Args&&... args) : Window(std::forward<Args>(args)...), heard_(heard) {}
  // A page call such as log('page', 'click go') is kept as the line "click go" and goes no
  // further. A log call with another first argument or with fewer than two, like calls of other
  // names, is left to the window.
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    if (name == "log" && args && args->GetSize() >= 2 && args->GetString(0).ToString() == "page") {
      const std::string line = args->GetString(1).ToString();
      heard_->signal.Update([&] { heard_->lines.push_back(line); });
      return;
    }
    Window::OnJsCall(name, args);
  }
  // The count rises before the window handles the change. A test that needs the window's reaction
  // as well waits for it separately, as the pre-class test does with room_->loaded.
  void OnLoadingStateChange(bool loading, bool back, bool forward) override {
    if (!loading) heard_->signal.Update([&] { ++heard_->loads_stopped; });
    Window::OnLoadingStateChange(loading, back, forward);
  }

 protected:
  // Protected, so a test can neither delete such a window nor put it on the stack: it has to end
  // through its own closing. The mark is set as destruction starts, before the base class has
  // cleaned up.
  ~HeardWindow() override {
    heard_->signal.Update([&] { heard_->freed = true; });
  }

 private:
  // Borrowed from the fixture, which must keep it until the destructor above has written its last
  // mark.
  Heard* heard_;
};

// The zone server's log: the classroom messages the student sent, in order.
std::vector<std::string> Sent(int type) { return kavmo_test::SentMessages(*Runtime::server(), type); }
// `count` is a total over the log, not the number of new messages. Callers that want new ones take
// the size beforehand and add to it, for example relayed + 3.
bool WaitSent(int type, size_t count) {
  return testing_support::PumpUntil([&] { return Sent(type).size() >= count; }, std::chrono::seconds(20));
}

// Plays the classroom window: owns the windows, hears the test browser,
// and frees the zone's records.
class Classroom : public WindowImplBase, public TempWebBrowser::Delegate {
 public:
  // The tests read this and the two fields below through ui_.Run or WaitUi, on the thread that
  // runs the classroom's window.
  std::vector<std::pair<int, std::string>> loaded;
  std::vector<std::string> closed;
  bool connected = false;

  void OnTempPageLoaded(int status, std::string url) override { loaded.push_back({status, url}); }
  void OnTempBrowserClosed(std::string name) override { closed.push_back(name); }
  CButtonUI* HelpButton() { return static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnTechHelp")); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"classroom_web_windows_room"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  // The layout is given as markup instead of a file name, which the kit tells by the leading '<',
  // so no skin file is needed. The button starts with help_on.png so that a change to the plain
  // help picture can be seen.
  CDuiString GetSkinFile() override {
    return L"<Window size=\"400,300\"><VerticalLayout bkcolor=\"#FF2B3A4E\">"
           L"<Button name=\"btnTechHelp\" width=\"32\" height=\"32\" normalimage=\"help_on.png\" /><Control />"
           L"</VerticalLayout></Window>";
  }
  // For a zone message wParam carries a heap block that the receiver owns. It is freed here
  // exactly once and the message ends here; passing it on without freeing it would leak the block.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (!ZoneMessageHasRecord(message)) return WindowImplBase::HandleMessage(message, wParam, lParam);
    if (message == W_ZONE_CONNECTED) connected = true;
    std::free(reinterpret_cast<void*>(wParam));
    return 0;
  }
};

// One zone wrapper and one reporter serve the whole suite, while each test gets its own classroom
// window, joins the zone anew and leaves it at the end. Logs on the server may thus hold entries
// of earlier tests, which is why tests compare against a size taken first.
class ClassroomWebWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::remove_all(RecordDir());
    kavmo_test::UseServer(*Runtime::server(), RecordDir().string());
    g_zone_wrapper.Init(0);
    // These ids come back in the results: the pre-class test expects kStudent as uid and kCourse
    // as course_id in its usage event.
    g_user_info.uid = kStudent;
    g_classroom_info.uid = kStudent;
    g_classroom_info.tid = kTeacher;
    g_classroom_info.cid = kCourse;
    ASSERT_TRUE(BiReporter::GetInstance().Start(Runtime::server()->base_url() + "/event?n=classroom_web"));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    g_zone_wrapper.Stop();
    // Removed last, after the zone wrapper has stopped, because the lesson recordings lie in it.
    std::filesystem::remove_all(RecordDir());
  }

  void SetUp() override {
    ASSERT_EQ(Runtime::server()->Post("/_test/zone/scenario", ""), 200);
    ui_.Run([&] {
      room_ = new Classroom();
      room_->Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 400, 300);
      // The window has to exist and be registered before the join, since the zone's answer is
      // posted to it. Joining first could lose the connected message, and the wait below would run
      // out.
      g_zone_wrapper.zone_event->notify_window = room_->GetHWND();
      g_zone_wrapper.zone_frame->JoinZone(kStudent, "room-76", kCourse, "", "", 0, 1);
    });
    // The join only starts the connection. Waiting here keeps the tests from sending classroom
    // messages before the zone is there.
    ASSERT_TRUE(WaitUi([&] { return room_->connected; }));
  }
  // Leaving and clearing notify_window first stops new records from being posted to a window about
  // to go. A test that stopped early may leave its web window open; the classroom owns it, so
  // destroying the classroom's window destroys it too and the wait below can end.
  void TearDown() override {
    ui_.Run([&] {
      g_zone_wrapper.zone_frame->LeaveZone();
      g_zone_wrapper.zone_event->notify_window = nullptr;
    });
    // What the zone posted before is taken (and freed) first.
    ui_.RunAfterPosted([&] {
      DestroyWindow(room_->GetHWND());
      delete room_;
      room_ = nullptr;
    });
    // The waits come before the deletes because each window still writes to its Heard in its
    // destructor. EXPECT rather than ASSERT lets the remaining ones be waited for after a failure.
    for (Heard* h : heard_) EXPECT_TRUE(h->WaitFreed());
    for (Heard* h : heard_) delete h;
  }

  // Kept on the heap so that the pointer a window holds stays valid when the vector grows.
  // TearDown frees it, not the test.
  Heard* NewHeard() {
    heard_.push_back(new Heard());
    return heard_.back();
  }
  bool WaitUi(const std::function<bool()>& done) {
    return testing_support::PumpUntilOn(ui_, done, std::chrono::seconds(30));
  }
  static RECT Rect(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return r;
  }
  // The pixels a window shows, once `ready` holds of them.
  bool SaveOnceDrawn(HWND hwnd, const std::string& name, const std::function<bool(const testing_support::WindowPixels&)>& ready) {
    // Each try forces the pending paint and reads the pixels afresh, because the page draws at a
    // time of its own. A failed read counts as not drawn yet.
    bool drawn = WaitUi([&] {
      UpdateWindow(hwnd);
      testing_support::WindowPixels px;
      return testing_support::ReadWindowPixels(hwnd, &px) && ready(px);
    });
    bool saved = false;
    // Saved even if the wait ran out, so that a failed check still leaves a picture of what the
    // window showed.
    ui_.Run([&] { saved = testing_support::SaveWindowPng(hwnd, PngPath(name)); });
    return drawn && saved;
  }

  // The windows live on this thread while the test body runs on another. Calls into a window go
  // through Run or WaitUi for that reason.
  testing_support::UiThread ui_;
  Classroom* room_ = nullptr;
  std::vector<Heard*> heard_;
};

// ---- the media interaction page

using Media = HeardWindow<MediaInteractPlugin>;
using MediaAccess = MediaInteractPluginTestAccess;

TEST_F(ClassroomWebWindows, MediaPageUnderItsWritingAreaDrivenByTeacherAndStudent) {
  Heard* heard = NewHeard();
  Media* media = nullptr;
  HWND wnd = nullptr, view = nullptr, area = nullptr;
  ui_.Run([&] {
    media = new Media(heard, Url("/media/index.html"));
    // Created without WS_VISIBLE and shown only after centring, so it does not appear first at
    // another place.
    wnd = media->Create(room_->GetHWND(), L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0);
    media->CenterWindow();
    media->ShowWindow(true, true);
    // The handles are kept because the end of the test asks whether the windows still exist, when
    // the object can no longer be asked.
    view = MediaAccess::View(media)->GetHWND();
    area = MediaAccess::Area(media)->GetHWND();
  });
  ASSERT_TRUE(wnd && view && area);
  ASSERT_TRUE(heard->WaitLine("ready /media/index.html"));

  // The page at (1, 72) of the client, the writing area exactly over it,
  // after moves too.
  auto check_places = [&](const char* when) {
    SCOPED_TRACE(when);
    ui_.Run([&] {
      RECT w = Rect(wnd), v = Rect(view), a = Rect(area);
      // The page is a child and moves with its parent. The writing area is only an owned top-level
      // window, which Windows does not move along, so its match after a move shows that the plugin
      // placed it again.
      EXPECT_EQ(GetParent(view), wnd);
      EXPECT_EQ(GetWindow(area, GW_OWNER), wnd);
      EXPECT_EQ(v.left - w.left, 1);
      EXPECT_EQ(v.top - w.top, 72);
      // One pixel stays free left and right, none at the bottom. For the move to (30, 40) at 900
      // by 640 the page lies at (31, 112) on the screen and is 898 by 568.
      EXPECT_EQ(v.right - v.left, (w.right - w.left) - 2);
      EXPECT_EQ(v.bottom - v.top, (w.bottom - w.top) - 72);
      EXPECT_TRUE(EqualRect(&v, &a));
      EXPECT_TRUE(IsWindowVisible(area));
    });
  };
  check_places("opened");
  ui_.Run([&] { MoveWindow(wnd, 30, 40, 900, 640, TRUE); });
  check_places("moved and sized");
  // The header as it starts: the title, the three disabled buttons.
  // The header follows the page: address, title, the reload button once a
  // load began; back and forward stay disabled.
  EXPECT_TRUE(WaitUi([&] {
    return ::WideToUtf8(MediaAccess::Control(media, L"title")->GetText().str()) == "媒体互动大厅" &&
           ::WideToUtf8(MediaAccess::Control(media, L"url_edit")->GetText().str()) == Url("/media/index.html") &&
           MediaAccess::Control(media, L"btn_reload")->IsEnabled();
  }));
  // The first page has no history before or after it, so there is nowhere to go yet.
  ui_.Run([&] {
    EXPECT_FALSE(MediaAccess::Control(media, L"btn_back")->IsEnabled());
    EXPECT_FALSE(MediaAccess::Control(media, L"btn_forward")->IsEnabled());
  });
  EXPECT_TRUE(SaveOnceDrawn(wnd, "media_interact_plugin", [](const testing_support::WindowPixels& px) {
    // The mask drops the top byte and compares the colour only. The first point lies in the
    // 72-pixel header and the second in the page, so both must have been drawn.
    return (px.At(px.width / 2, 40) & 0xFFFFFF) == 0xDEE1E6 && (px.At(px.width - 60, px.height - 60) & 0xFFFFFF) == 0xF4F8EE;
  }));

  // Every loading start and stop is one 816 to the teacher.
  ASSERT_TRUE(WaitSent(816, 2));
  const std::vector<std::string> loading_at_start = Sent(816);
  ASSERT_GE(loading_at_start.size(), 2u);
  EXPECT_EQ(loading_at_start.front(), "{\"MsgType\":816,\"isLoading\":true}\n");
  EXPECT_EQ(loading_at_start.back(), "{\"MsgType\":816,\"isLoading\":false}\n");

  // The teacher's navigation.
  auto apply = [&](const std::string& json) {
    Json::Value command = kavmo_test::ParseJson(json);
    ui_.Run([&] { media->ApplyOption(command); });
  };
  // Taken before the commands, because the four real ones below, open, back, forward and reload,
  // must add four stops and eight 816 messages.
  const size_t stops = heard->loads_stopped;
  // An unknown option, none at all, a string, a fraction and an array. The second matters most: a
  // missing number easily reads as 0, which is the option that opens an address.
  for (const char* nothing : {R"({"option":7})", R"({"url":"x"})", R"({"option":"1"})", R"({"option":1.5})", "[0]"})
    apply(nothing);
  // Options 0 to 3 open, go back, go forward and reload. The ready lines follow as next 1, index
  // 2, next 2, next 3, and each is awaited before the next command because history steps start
  // from the page then shown.
  apply(R"({"option":0,"url":")" + Url("/media/next.html") + R"("})");
  ASSERT_TRUE(heard->WaitLine("ready /media/next.html"));
  apply(R"({"option":1})");
  ASSERT_TRUE(heard->WaitLine("ready /media/index.html", 2));
  apply(R"({"option":2})");
  ASSERT_TRUE(heard->WaitLine("ready /media/next.html", 2));
  apply(R"({"option":3})");
  ASSERT_TRUE(heard->WaitLine("ready /media/next.html", 3));
  EXPECT_EQ(heard->Count("ready /media/index.html"), 2) << "the bad commands did nothing";
  ASSERT_TRUE(heard->signal.WaitFor([&] { return heard->loads_stopped >= static_cast<int>(stops) + 4; }));
  ASSERT_TRUE(WaitUi([&] { return MediaAccess::Control(media, L"btn_forward")->IsEnabled(); }));
  ui_.Run([&] { EXPECT_TRUE(MediaAccess::Control(media, L"btn_back")->IsEnabled()); });
  ASSERT_TRUE(WaitSent(816, loading_at_start.size() + 8));
  std::vector<std::string> loading = Sent(816);
  int starts = 0, ends = 0;
  for (const std::string& m : loading) (m.find("true") != std::string::npos ? starts : ends) += 1;
  EXPECT_EQ(starts, ends) << "a start and a stop for each load";

  // Back to the index page, which has the button and the link clicked below. This is its third
  // ready line.
  apply(R"({"option":1})");
  ASSERT_TRUE(heard->WaitLine("ready /media/index.html", 3));

  // The teacher's click reaches the page's button.
  auto teacher = [&](int message, double x, double y) {
    Json::Value event;
    event["message"] = message;
    event["x"] = x;
    event["y"] = y;
    event["modifiers"] = 0;
    ui_.Run([&] { media->ForwardMouseEvent(event); });
  };
  // 140.6 and 80.9 would round to 141 and 81, so the page's "down 140,80" tells truncation from
  // rounding.
  teacher(WM_MOUSEMOVE, 140.6, 80.9);
  teacher(WM_LBUTTONDOWN, 140.6, 80.9);
  teacher(WM_LBUTTONUP, 140.6, 80.9);
  ASSERT_TRUE(heard->WaitLine("click go"));
  EXPECT_EQ(heard->Count("down 140,80"), 1) << "x and y truncated";
  // Missing or non-numeric coordinates read 0.
  ui_.Run([&] { media->ForwardMouseEvent(kavmo_test::ParseJson(R"({"message":513,"x":"9","modifiers":0})")); });
  // 514 is WM_LBUTTONUP, and 513 above is WM_LBUTTONDOWN. The press has a string for x and no y,
  // the release has neither, and both must arrive at 0,0.
  ui_.Run([&] { media->ForwardMouseEvent(kavmo_test::ParseJson(R"({"message":514})")); });
  ASSERT_TRUE(heard->WaitLine("up 0,0"));
  EXPECT_EQ(heard->Count("down 0,0"), 1);

  // A popup the teacher's click opens loads in the window's own page.
  teacher(WM_LBUTTONDOWN, 100, 235);
  teacher(WM_LBUTTONUP, 100, 235);
  // Only this window's page writes to this Heard, so the line shows that the popup's address was
  // loaded here. Going back then works because that load became a step in the same history.
  ASSERT_TRUE(heard->WaitLine("ready /media/next.html?popup"));
  apply(R"({"option":1})");
  ASSERT_TRUE(heard->WaitLine("ready /media/index.html", 4));

  // The student's input on the writing area: a hover reaches the page
  // only, a drag and the clicks the teacher too; a wheel neither; a key
  // focuses the page and arrives.
  const size_t relayed = Sent(812).size();
  // A move with wParam 0 is a hover, one with MK_LBUTTON a drag, and that alone decides whether
  // the teacher gets it. Sending everything in one Run keeps the order fixed.
  ui_.Run([&] {
    SendMessageW(area, WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    SendMessageW(area, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(300, 200));
    SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(301, 201));
    SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(310, 205));
    SendMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(310, 205));
    SendMessageW(area, WM_KEYDOWN, 'K', 0x00250001);
    SendMessageW(area, WM_KEYUP, 'K', static_cast<LPARAM>(0xC0250001));
  });
  ASSERT_TRUE(heard->WaitLine("up 310,205"));
  ASSERT_TRUE(heard->signal.WaitFor([&] {
    for (const std::string& l : heard->lines)
      if (l.rfind("keydown ", 0) == 0) return true;
    return false;
  }));
  EXPECT_EQ(heard->Count("move 300,200"), 1);
  EXPECT_EQ(heard->Count("down 301,201"), 1);
  EXPECT_EQ(heard->Count("move 310,205"), 1);
  // The wheel was sent before the click, whose lines have already arrived, so a forwarded wheel
  // would be expected here by now.
  EXPECT_TRUE(heard->Starting("wheel").empty());
  ASSERT_TRUE(WaitSent(812, relayed + 3));
  std::vector<std::string> pointer = Sent(812);
  // Drops what the log held before the student's input, leaving press, drag and release in that
  // order. Their wParam is 16 where MK_LBUTTON, which is 1, was sent, so the flags are converted
  // and not copied.
  pointer.erase(pointer.begin(), pointer.begin() + static_cast<long>(relayed));
  EXPECT_EQ(pointer, (std::vector<std::string>{
                         "{\"MsgType\":812,\"message\":513,\"wParam\":16,\"x\":301.0,\"y\":201.0}\n",
                         "{\"MsgType\":812,\"message\":512,\"wParam\":16,\"x\":310.0,\"y\":205.0}\n",
                         "{\"MsgType\":812,\"message\":514,\"wParam\":0,\"x\":310.0,\"y\":205.0}\n",
                     }));

  // Closing waits for the browser; then both go, and the object.
  ui_.Run([&] { PostMessageW(wnd, WM_CLOSE, 0, 0); });
  ASSERT_TRUE(heard->WaitFreed());
  ui_.Run([&] {
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_FALSE(IsWindow(area));
  });
}

// ---- the pre-class test browser

using TestBrowser = HeardWindow<TempWebBrowser>;
using TestAccess = TempWebBrowserTestAccess;

TEST_F(ClassroomWebWindows, PreClassTestSendsItsProgressAndReportsLoadsAndItsEnd) {
  Heard* heard = NewHeard();
  TestBrowser* test = nullptr;
  HWND wnd = nullptr;
  const std::string start = Url("/browser/pretest.html");
  ui_.Run([&] {
    test = new TestBrowser(heard, start);
    // The delegate and the name are set before Create, so the first finished load already finds
    // the classroom to tell.
    test->SetDelegate(room_);
    test->SetWindowName("pre_test");
    wnd = test->Create(room_->GetHWND(), L"", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0,
                       0, 0, 800, 580);
    // The kit gives a new window its layout's size: the classroom sets its
    // own.
    MoveWindow(wnd, 0, 0, 800, 580, TRUE);
    test->CenterWindow();
    EXPECT_EQ(test->m_nTestState, TempWebBrowser::kTestOpened);
  });
  ASSERT_TRUE(wnd);
  ASSERT_TRUE(heard->WaitLine("ready /browser/pretest.html"));
  ASSERT_TRUE(WaitUi([&] { return !room_->loaded.empty(); }));
  ui_.Run([&] {
    EXPECT_EQ(room_->loaded[0], std::make_pair(0, start));
    EXPECT_FALSE(TestAccess::Control(test, L"btnClose")->IsVisible());
    RECT client, v = Rect(TestAccess::View(test)->GetHWND());
    GetClientRect(wnd, &client);
    RECT w = Rect(wnd);
    EXPECT_EQ(v.top - w.top, 46);
    EXPECT_EQ(v.right - v.left, client.right);
    // With a client 580 high the page is 533 high, from 46 to 579, which leaves one pixel free at
    // the bottom.
    EXPECT_EQ(v.bottom - v.top, client.bottom - 47);
  });
  ASSERT_TRUE(WaitUi([&] { return TestAccess::Control(test, L"lbTitle")->GetText() == L"课前小测"; }));
  EXPECT_TRUE(SaveOnceDrawn(wnd, "temp_web_browser", [](const testing_support::WindowPixels& px) {
    return (px.At(px.width / 2, 1) & 0xFFFFFF) == 0xFF0000 && (px.At(px.width - 10, px.height - 10) & 0xFFFFFF) == 0xEEF4FF;
  }));

  // The test's progress: each command one or two 901s, and the state.
  auto page = [&](const std::string& script) {
    // Returns once the script is handed over, not when it has run. Each use is therefore followed
    // by a wait for something the script causes.
    ui_.Run([&] { test->ExecuteJavaScript(script); });
  };
  auto state = [&] {
    int s = 0;
    ui_.Run([&] { s = test->m_nTestState; });
    return s;
  };
  const size_t before = Sent(901).size();
  const size_t reports = report_test::UsageEvents(*Runtime::server(), "before_test.report.view").size();
  page("jvs.sendMessage('COURSE_TEST_BEGIN')");
  ASSERT_TRUE(WaitSent(901, before + 1));
  EXPECT_EQ(state(), TempWebBrowser::kTestBegun);
  // Five messages come from four calls: one for each transfer, the second with an empty text, none
  // for the unknown command, and two, 103 and 104, for the end. The exact list below would show
  // any extra one.
  page("jvs.sendMessage('COURSE_TEST_TRANSFER', '{\"q\":1}'); jvs.sendMessage('COURSE_TEST_TRANSFER');"
       "jvs.sendMessage('COURSE_TEST_UNKNOWN'); jvs.sendMessage('COURSE_TEST_END')");
  ASSERT_TRUE(WaitSent(901, before + 5));
  EXPECT_EQ(state(), TempWebBrowser::kTestEnded);
  std::vector<std::string> sent = Sent(901);
  sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
  const std::vector<std::string> want = {
      "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":102}}\n",
      "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":200,\"transfer\":\"{\\\"q\\\":1}\"}}\n",
      "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":200,\"transfer\":\"\"}}\n",
      "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":103}}\n",
      "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":104}}\n",
  };
  EXPECT_EQ(sent, want);
  // The reporter delivers in its own time, so the event is awaited, and the newest one is read
  // since the log may hold older ones.
  ASSERT_TRUE(report_test::WaitFor([&] {
    return report_test::UsageEvents(*Runtime::server(), "before_test.report.view").size() > reports;
  }));
  const Json::Value event = report_test::UsageEvents(*Runtime::server(), "before_test.report.view").back();
  EXPECT_EQ(event["event_args"]["uid"].asString(), std::to_string(kStudent)) << event.toStyledString();
  EXPECT_EQ(event["event_args"]["course_id"].asString(), kCourse);

  // Every finished load is reported with the start address, also after
  // the page went elsewhere.
  page("location.href = '/browser/window.html'");
  ASSERT_TRUE(heard->signal.WaitFor([&] { return heard->loads_stopped >= 2; }));
  ASSERT_TRUE(WaitUi([&] { return room_->loaded.size() >= 2; }));
  ui_.Run([&] {
    // The reported address stays the one the window was made with, while GetUrl follows the page.
    for (const auto& l : room_->loaded) EXPECT_EQ(l, std::make_pair(0, start));
    EXPECT_EQ(test->GetUrl(), Url("/browser/window.html"));
  });

  // The page closes it: the classroom hears the name once; every 901 is in
  // the lesson recording too.
  page("jvs.closeDialog()");
  ASSERT_TRUE(heard->WaitFreed());
  ui_.Run([&] { EXPECT_EQ(room_->closed, std::vector<std::string>{"pre_test"}); });
  // The zone is left before the recording is read. TearDown leaves it a second time, so leaving
  // twice has to be harmless.
  ui_.Run([&] { g_zone_wrapper.zone_frame->LeaveZone(); });
  std::ifstream in(kavmo_test::RecordedFile(RecordDir().string(), kCourse, "order"), std::ios::binary);
  std::stringstream recording;
  recording << in.rdbuf();
  // The last character, the line break, is cut off, so the recording need only contain the JSON
  // itself.
  for (const std::string& m : want) EXPECT_NE(recording.str().find(m.substr(0, m.size() - 1)), std::string::npos) << m;
}

TEST_F(ClassroomWebWindows, ATestBrowserClosedBeforeItsBrowserExistsWaitsForItAndOneWithoutNameTellsNothing) {
  Heard* heard = NewHeard();
  HWND wnd = nullptr;
  bool stayed = false;
  // The runtime's thread is held, so the browser is made only once the
  // close was asked for.
  cef_testing::Signal runtime;
  bool held = false, release = false;
  // Blocks the runtime's thread until `release` is set or 30 seconds pass. Waiting for `held`
  // before the window is made ensures that the browser cannot slip in first.
  ASSERT_TRUE(CefPostTask(TID_UI, [&] {
    runtime.Update([&] { held = true; });
    runtime.WaitFor([&] { return release; }, std::chrono::seconds(30));
  }));
  ASSERT_TRUE(runtime.WaitFor([&] { return held; }));
  ui_.Run([&] {
    auto* test = new TestBrowser(heard, Url("/browser/pretest.html"));
    test->SetDelegate(room_);
    wnd = test->Create(room_->GetHWND(), L"", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 800, 580);
    // The browser is made on the runtime's thread, later.
    SendMessageW(wnd, WM_CLOSE, 0, 0);
    // SendMessageW returns after the close was handled, so this tells at once whether it was
    // refused.
    stayed = IsWindow(wnd);
  });
  runtime.Update([&] { release = true; });
  EXPECT_TRUE(stayed) << "refused until the browser exists";
  // No second close is sent: the one refused above has to take effect by itself once the browser
  // exists.
  ASSERT_TRUE(heard->WaitFreed());
  ui_.Run([&] {
    EXPECT_FALSE(IsWindow(wnd));
    // A delegate was set but no window name, and that is what keeps the classroom from being told.
    EXPECT_TRUE(room_->closed.empty());
  });
}

// ---- the technical help chat

class HeardHelp : public HeardWindow<ui_technical_help_wnd> {
 public:
  using HeardWindow::HeardWindow;
  void OnSetAddress(const std::string& url) override {
    ++addresses;
    ui_technical_help_wnd::OnSetAddress(url);
  }
  std::atomic<int> addresses{0};
};

TEST_F(ClassroomWebWindows, TechnicalHelpHidesResetsTheIconReloadsAndKeepsItsBand) {
  Heard* heard = NewHeard();
  HeardHelp* help = nullptr;
  HWND wnd = nullptr;
  ui_.Run([&] {
    help = new HeardHelp(heard, room_->HelpButton(), Url("/tech_help.html"));
    wnd = help->Create(room_->GetHWND(), L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0);
    help->ShowWindow(true, true);
  });
  ASSERT_TRUE(wnd);
  ASSERT_TRUE(heard->signal.WaitFor([&] { return heard->loads_stopped >= 1; }));
  EXPECT_TRUE(SaveOnceDrawn(wnd, "technical_help", [](const testing_support::WindowPixels& px) {
    // The first two points are the popup's band and its top line. The loops then look below the
    // 46-pixel band for a dark pixel, one whose blue part is under 0x80, because loading may end
    // before the text is drawn.
    if (px.width != 460 || (px.At(200, 20) & 0xFFFFFF) != 0xF1F2F3 || (px.At(200, 1) & 0xFFFFFF) != 0xFF4141)
      return false;
    // The chat page's heading has been drawn.
    for (int y = 50; y < 140; ++y)
      for (int x = 0; x < 200; ++x)
        if ((px.At(x, y) & 0xFF) < 0x80) return true;
    return false;
  }));

  // A resize keeps the 46-pixel band.
  ui_.Run([&] {
    MoveWindow(wnd, 10, 10, 520, 700, TRUE);
    RECT w = Rect(wnd), v = Rect(TechnicalHelpTestAccess::View(help)->GetHWND());
    EXPECT_EQ(v.top - w.top, 46);
    EXPECT_EQ(v.right - v.left, 520);
    // For a height of 700 the page is 653 high, from 46 to 699, so one pixel stays free below it.
    EXPECT_EQ(v.bottom - v.top, 700 - 47);
  });

  // Esc and the close button hide it and give the owner's button its
  // plain picture; Return does nothing.
  auto images_of_button = [&] {
    CButtonUI* b = room_->HelpButton();
    return std::vector<std::wstring>{b->GetNormalImage(), b->GetHotImage(), b->GetPushedImage()};
  };
  // One entry each for the normal, hot and pushed picture, in the order images_of_button returns
  // them.
  const std::vector<std::wstring> plain(3, ui_technical_help_wnd::kHelpIcon);
  ui_.Run([&] {
    TechnicalHelpTestAccess::Key(help, VK_RETURN);
    EXPECT_TRUE(IsWindowVisible(wnd));
    TechnicalHelpTestAccess::Key(help, VK_ESCAPE);
    EXPECT_FALSE(IsWindowVisible(wnd));
    EXPECT_TRUE(IsWindow(wnd)) << "hidden, not closed";
    EXPECT_EQ(images_of_button(), plain);
    // Puts another picture back first; otherwise the check after the close button would pass on
    // what Esc had already reset.
    room_->HelpButton()->SetNormalImage(L"help_on.png");
    help->ShowWindow(true, true);
    TechnicalHelpTestAccess::Close(help);
    EXPECT_FALSE(IsWindowVisible(wnd));
    EXPECT_EQ(images_of_button(), plain);
  });

  // LoadPage reloads the chat.
  const int stops = heard->loads_stopped;
  ui_.Run([&] { help->LoadPage(); });
  ASSERT_TRUE(heard->signal.WaitFor([&] { return heard->loads_stopped > stops; }));

  // Closed: the browser ends first, then the window; freed once.
  ui_.Run([&] { PostMessageW(wnd, WM_CLOSE, 0, 0); });
  ASSERT_TRUE(heard->WaitFreed());
}

TEST_F(ClassroomWebWindows, TechnicalHelpWithoutOwnerButtonIsFreedWhenItsWindowGoesFirst) {
  Heard* heard = NewHeard();
  HWND wnd = nullptr;
  ui_.Run([&] {
    auto* help = new HeardHelp(heard, nullptr, Url("/tech_help.html"));
    wnd = help->Create(room_->GetHWND(), L"", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0);
    // Called with no button to reset, so hiding has to cope with a null owner button.
    help->HideAndResetIcon();
  });
  // The load shows that the browser exists, so the window is destroyed with a live browser in it.
  ASSERT_TRUE(heard->signal.WaitFor([&] { return heard->loads_stopped >= 1; }));
  // The window goes without the close protocol: its final message is the
  // last mark.
  ui_.Run([&] { DestroyWindow(wnd); });
  ASSERT_TRUE(heard->WaitFreed());
}

}  // namespace

// Googletest owns the environment and sets it up before the first suite, which lets SetUpTestSuite
// already use Runtime::server(). It is torn down after the last suite.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
