// The courseware library on the stand-in's library page in the real
// runtime, its title bar window, the courseware load notice, the failure
// tip and the failed-page picture.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "aulix_st/tests/window_support.h"
#include "common/path_util.h"
#include "testing/ui_loop.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_png.h"
#include "windows/CoursewareBaseWnd.h"
#include "windows/CoursewareLoadToastWnd.h"
#include "windows/TitleBarWnd.h"

using web_test::Runtime;
using namespace DuiLib;

namespace {

// Opens the courseware windows for real and checks what they show, what they report and how they
// go away. Library passes its page's calls on to CoursewareBaseWnd but first notes them in a
// static list, which LibraryTest waits on from the test thread. Window work runs on the UI thread
// through ui_.Run, while scripts reach the page asynchronously, so Settled sends a mark after them
// and checks once it has come back. The title bar, load notice and failure windows need no page
// and are tested directly, with small delegates that record what was asked.
std::atomic<int> g_libraries_alive{0};

// The folder sits beside the program's own and is made in main, before any test saves a picture.
std::string PngPath(const std::string& name) { return GetExeDirectory() + "/../screenshots/" + name + ".png"; }

using web_test::LoggedRequests;

// The library as the classroom makes it, with what its page said noted for
// the test (and then handled as usual).
class Library : public CoursewareBaseWnd {
 public:
  // Counted here and in the destructor. The window deletes itself, so the count is how a test
  // learns that the object is gone and not just its window.
  Library(std::string url, int kind) : CoursewareBaseWnd(std::move(url), kind) { ++g_libraries_alive; }
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    std::string first = args && args->GetSize() > 0 && args->GetType(0) == VTYPE_STRING ? args->GetString(0).ToString()
                                                                                         : std::string();
    // Noted before the base class handles the call, so a wait can return while the handling is
    // still to come; Settled exists for checks that need it finished. A sendMessage call is listed
    // under its first argument, or as an empty string if that is not text, and another call under
    // its own name.
    signal.Update([&] { said.push_back(name == "sendMessage" ? first : name); });
    CoursewareBaseWnd::OnJsCall(name, args);
  }
  // The caller must hold the signal's lock, because the page may add to the list meanwhile. Names
  // have to match in full.
  static int CountLocked(const std::string& what) {
    int n = 0;
    for (auto& s : said) n += s == what;
    return n;
  }
  static bool WaitSaid(const std::string& what, int times = 1) {
    // The count runs from the last SetUp, not from this call, so waiting for a second
    // LIBRARY_READY takes times = 2.
    return signal.WaitFor([&] { return CountLocked(what) >= times; });
  }

  // Static, so what the page said can still be read after the library has deleted itself, as the
  // closing tests do.
  static cef_testing::Signal signal;
  static std::vector<std::string> said;

 protected:
  ~Library() override { --g_libraries_alive; }
};
cef_testing::Signal Library::signal;
std::vector<std::string> Library::said;

class Inserts : public CoursewareBaseWnd::Delegate {
 public:
  // No lock is needed: the tests read the list in a check run on the window's thread.
  void OnInsertCourseware(const std::string& json) override { texts.push_back(json); }
  std::vector<std::string> texts;
};

// The members are public because a table of cases reaches them through a LibraryTest reference,
// which protected access from a test's derived class would not allow.
class LibraryTest : public ::testing::Test {
 public:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> g(Library::signal.lock());
      Library::said.clear();
    }
    // Reset together with the list: Settled compares this number with the MARK entries in it, and
    // a stale one would wait for marks that never come.
    marks_ = 0;
    ui_.Run([] { aulix_test::UseLibrarySkin(); });
  }
  void TearDown() override {
    ui_.Run([&] {
      // Tests that close the library leave a dead handle behind, hence the IsWindow check.
      if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    });
    EXPECT_TRUE(testing_support::PumpUntil([] { return g_libraries_alive == 0; }, std::chrono::seconds(30)))
        << "the library never freed itself";
  }
  void Open(const std::string& path, int kind = 0) {
    ui_.Run([&] {
      // Never deleted by the test. Once the window is destroyed library_ dangles, and only hwnd_
      // may still be asked about.
      library_ = new Library(Runtime::server()->base_url() + path, kind);
      library_->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 624);
      library_->CenterWindow();
      hwnd_ = library_->GetHWND();
    });
    // LIBRARY_READY comes from the page itself, so scripts sent after this find it loaded.
    ASSERT_TRUE(Library::WaitSaid("LIBRARY_READY"));
  }
  void Script(const std::string& code) {
    // Returns before the script has run; follow it with Settled or WaitSaid to see its effect.
    ui_.Run([&] { library_->web_view()->ExecuteJavaScript(code); });
  }
  bool Gone() {
    return testing_support::PumpUntil([&] {
      bool alive = true;
      ui_.Run([&] { alive = IsWindow(hwnd_) != FALSE; });
      // Both are needed: the handle dies first, while the object lives on until its browser has
      // closed too.
      return !alive && g_libraries_alive == 0;
    }, std::chrono::seconds(30));
  }
  // Runs a check on the window's thread once the page's calls so far are
  // handled there: they were posted before the mark was heard.
  void Settled(const std::function<void()>& check) {
    Script("jvs.sendMessage('MARK')");
    // Marks add up within a test, so the first call waits for one MARK and the second for two;
    // waiting for just one would let the second return at once.
    ASSERT_TRUE(Library::WaitSaid("MARK", ++marks_));
    ui_.RunAfterPosted(check);
  }

  testing_support::UiThread ui_;
  Library* library_ = nullptr;
  HWND hwnd_ = nullptr;
  int marks_ = 0;
};

TEST_F(LibraryTest, WindowTitleIconAndPage) {
  Open("/classroom/library.html");
  ui_.Run([&] {
    wchar_t text[64] = {0};
    GetWindowTextW(hwnd_, text, 64);
    EXPECT_STREQ(text, L"课件库");
    wchar_t cls[64] = {0};
    GetClassNameW(hwnd_, cls, 64);
    EXPECT_STREQ(cls, L"web_browser");
    EXPECT_EQ(aulix_test::Text(library_, L"lbTitle"), L"我的课件库");
    EXPECT_NE(SendMessageW(hwnd_, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_TRUE(aulix_test::Visible(library_, L"btnClose"));
    // Kind 0: the page under the layout's own caption.
    RECT view;
    GetWindowRect(library_->web_view()->GetHWND(), &view);
    RECT wnd;
    GetWindowRect(hwnd_, &wnd);
    RECT client;
    GetClientRect(hwnd_, &client);
    // The caption takes 46 rows above the page and the height leaves out 47. With a client area
    // 624 high that starts at the window's top, the page is 577 high and ends at 623, one row
    // above the bottom.
    EXPECT_EQ(view.top - wnd.top, 46);
    EXPECT_EQ(view.right - view.left, client.right);
    EXPECT_EQ(view.bottom - view.top, client.bottom - 47);
  });
  // The page's first picture, then the window with it.
  testing_support::PumpUntil([] { return false; }, std::chrono::milliseconds(1500));
  ui_.Run([&] {
    // The web view is a window of its own, so painting the outer one does not paint it; both are
    // brought up to date before the picture is taken.
    UpdateWindow(hwnd_);
    UpdateWindow(library_->web_view()->GetHWND());
    EXPECT_TRUE(testing_support::SaveWindowPng(hwnd_, PngPath("courseware_library")));
  });
}

TEST_F(LibraryTest, InsertGoesToTheDelegateOnceThereIsOne) {
  Open("/classroom/library.html");
  Inserts inserts;
  Script("jvs.sendMessage('SEND_INSERT_COURSEWARE', '{\"id\":1}')");
  // The delegate is set only after the first insert has been handled, which shows that an insert
  // without a delegate is dropped and not kept for later: id 1 is missing from the list below.
  Settled([&] { library_->SetDelegate(&inserts); });
  Script("jvs.sendMessage('SEND_INSERT_COURSEWARE', '{\"id\":101,\"name\":\"二次函数\"}')");
  Script("jvs.sendMessage('SEND_INSERT_COURSEWARE', 7)");
  Script("jvs.sendMessage('SEND_INSERT_COURSEWARE')");
  Settled([&] {
    // A value that is not text and a missing value both still reach the delegate, as empty
    // strings.
    EXPECT_EQ(inserts.texts, (std::vector<std::string>{"{\"id\":101,\"name\":\"二次函数\"}", "", ""}));
    // The delegate is a local of this test and the library lives until TearDown, so it is detached
    // here.
    library_->SetDelegate(nullptr);
  });
}

TEST_F(LibraryTest, PageThatHandlesCloseIsAskedAndClosesItself) {
  Open("/classroom/library.html?close=true");
  // The page announces this by message, so the flag is checked only once its messages have been
  // handled; a click before that would take the other path.
  Settled([&] { EXPECT_TRUE(library_->page_handles_close()); });
  ui_.Run([&] { EXPECT_TRUE(aulix_test::PostClick(library_, L"btnClose")); });
  // The click only asks the page; it is the page that then closes the window.
  EXPECT_TRUE(Library::WaitSaid("LIBRARY_CLOSING"));
  EXPECT_TRUE(Gone());
}

TEST_F(LibraryTest, FalseOrANavigationGivesTheCloseBackToTheWindow) {
  struct Case {
    const char* name;
    std::function<void(LibraryTest&)> after_true;
  } cases[] = {
      {"false", [](LibraryTest& t) { t.Script("jvs.sendMessage('SEND_CLIENT_CLOSE', 'false')"); }},
      {"navigation",
       [](LibraryTest& t) {
         // The new address leaves out close=true, so the claim made by the previous page must not
         // outlast it. The second LIBRARY_READY shows that the new page has loaded.
         t.ui_.Run([&] { t.library_->web_view()->LoadUrl(Runtime::server()->base_url() + "/classroom/library.html?again=1"); });
         ASSERT_TRUE(Library::WaitSaid("LIBRARY_READY", 2));
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // googletest calls this once per test, but each case needs an empty list and a mark count of
    // 0. The repeat before the first case changes nothing.
    SetUp();
    Open("/classroom/library.html?close=true");
    c.after_true(*this);
    Settled([&] { EXPECT_FALSE(library_->page_handles_close()); });
    ui_.Run([&] { EXPECT_TRUE(aulix_test::PostClick(library_, L"btnClose")); });
    EXPECT_TRUE(Gone());
    std::lock_guard<std::mutex> g(Library::signal.lock());
    // The window closed without asking the page.
    EXPECT_EQ(Library::CountLocked("LIBRARY_CLOSING"), 0);
  }
}

TEST_F(LibraryTest, ScriptLoadErrorsReloadAtMostFourTimes) {
  Open("/classroom/library.html?reloads=1");
  // The server's log also holds loads from earlier tests, so only the difference counts.
  int loads = LoggedRequests("GET /classroom/library.html");
  for (int i = 1; i <= 6; ++i) {
    Script("jvs.sendMessage('SEND_SCRIPT_LOAD_ERROR')");
    if (i <= 4) {
      // Each reload is awaited so that the next error comes from the new page. The first load gave
      // one LIBRARY_READY, so error i makes it i + 1: 2 after the first error and 5 after the
      // fourth. Errors 5 and 6 should bring none.
      ASSERT_TRUE(Library::WaitSaid("LIBRARY_READY", i + 1)) << i;
    }
  }
  Settled([] {});
  // The predicate is never true, so this is a plain one-second wait in which an unwanted fifth
  // reload would show up.
  testing_support::PumpUntil([] { return false; }, std::chrono::milliseconds(1000));
  EXPECT_EQ(LoggedRequests("GET /classroom/library.html") - loads, 4);
  std::lock_guard<std::mutex> g(Library::signal.lock());
  EXPECT_EQ(Library::CountLocked("LIBRARY_READY"), 5);
}

TEST_F(LibraryTest, KindOneDragsWithItsTitleBar) {
  Open("/classroom/library.html", 1);
  ui_.Run([&] {
    TitleBarWnd* bar = library_->title_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(IsWindowVisible(bar->GetHWND()));
    // Owned by the web view's window, that is by the library it lies in.
    EXPECT_EQ(GetWindow(bar->GetHWND(), GW_OWNER), GetAncestor(library_->web_view()->GetHWND(), GA_ROOT));
    RECT rc, b;
    GetWindowRect(hwnd_, &rc);
    GetWindowRect(bar->GetHWND(), &b);
    EXPECT_EQ(b.left, rc.left);
    EXPECT_EQ(b.top, rc.top);
    EXPECT_EQ(b.right - b.left, rc.right - rc.left);
    EXPECT_EQ(b.bottom - b.top, CoursewareBaseWnd::kTitleBarHeight);
    // The bar dragged elsewhere: the library follows, its size kept.
    SetWindowPos(bar->GetHWND(), nullptr, rc.left + 70, rc.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT moved;
    // Both windows belong to this thread, so the move notice is handled inside SetWindowPos and
    // the library's new place can be read at once.
    GetWindowRect(hwnd_, &moved);
    EXPECT_EQ(moved.left, rc.left + 70);
    EXPECT_EQ(moved.top, rc.top + 40);
    EXPECT_EQ(moved.right - moved.left, rc.right - rc.left);
    EXPECT_EQ(moved.bottom - moved.top, rc.bottom - rc.top);
    // Only close shows: it closes the library.
    EXPECT_FALSE(aulix_test::Visible(bar, L"btnMax"));
    EXPECT_TRUE(aulix_test::PostClick(bar, L"btnClose"));
  });
  EXPECT_TRUE(Gone());
}

// ---- the title bar on its own

class BarRecorder : public TitleBarWnd::Delegate {
 public:
  // Requests are kept as words in the order they came. The recorder carries none of them out, so a
  // change seen in the bar is the bar's own doing.
  void RequestMove(int x, int y) override { said.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  void RequestMaximize() override { said.push_back("maximize"); }
  void RequestMinimize() override { said.push_back("minimize"); }
  void RequestClose() override { said.push_back("close"); }
  void RequestRestore() override { said.push_back("restore"); }
  std::vector<std::string> said;
};

TEST(TitleBar, OnlyCloseAtFirstMaximiseAndRestoreSwap) {
  testing_support::UiThread ui;
  BarRecorder r;
  TitleBarWnd* bar = nullptr;
  ui.Run([&] {
    aulix_test::UseLibrarySkin();
    bar = new TitleBarWnd(&r, 0);
    bar->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 100, 100, 480, 36);
    wchar_t text[32] = {0};
    GetWindowTextW(bar->GetHWND(), text, 32);
    EXPECT_STREQ(text, L"TitleBar");
    EXPECT_TRUE(aulix_test::Visible(bar, L"btnClose"));
    EXPECT_FALSE(aulix_test::Visible(bar, L"btnMax"));
    EXPECT_FALSE(aulix_test::Visible(bar, L"btnRestore"));
    EXPECT_FALSE(aulix_test::Visible(bar, L"btnMin"));
    UpdateWindow(bar->GetHWND());
    EXPECT_TRUE(testing_support::SaveWindowPng(bar->GetHWND(), PngPath("title_bar")));
    // Drops whatever creating the window reported, so the list holds only the move made next.
    r.said.clear();
    SetWindowPos(bar->GetHWND(), nullptr, 300, 220, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(r.said, (std::vector<std::string>{"move 300,220"}));
    // The buttons an owner shows: maximise swaps for restore and back.
    r.said.clear();
    // Hidden until an owner shows it, and a hidden button could not be clicked below.
    bar->m_PaintManager.FindControl(L"btnMax")->SetVisible(true);
  });
  ui.Run([&] { aulix_test::Click(bar, L"btnMax"); });
  ui.Run([&] {
    // The bar keeps this state itself: the recorder was told to maximise but did nothing.
    EXPECT_TRUE(bar->IsMaximized());
    EXPECT_FALSE(aulix_test::Visible(bar, L"btnMax"));
    EXPECT_TRUE(aulix_test::Visible(bar, L"btnRestore"));
  });
  ui.Run([&] { aulix_test::Click(bar, L"btnRestore"); });
  ui.Run([&] {
    EXPECT_FALSE(bar->IsMaximized());
    EXPECT_TRUE(aulix_test::Visible(bar, L"btnMax"));
    EXPECT_FALSE(aulix_test::Visible(bar, L"btnRestore"));
  });
  ui.Run([&] { aulix_test::Click(bar, L"btnClose"); });
  // Each click was reported exactly once.
  EXPECT_EQ(r.said, (std::vector<std::string>{"maximize", "restore", "close"}));
  // The bar still points at the recorder, so its window goes before that local does.
  ui.Run([&] { DestroyWindow(bar->GetHWND()); });
}

// ---- the load notice

class Refreshes : public CoursewareLoadToastWnd::Delegate {
 public:
  void OnRefreshCourseware() override { ++count; }
  int count = 0;
};

// The notice is layered while it fades and not afterwards, so this tells the tests whether a fade
// is running.
bool Layered(HWND h) { return (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }

TEST(LoadToast, StatesTextsPlaceAndFades) {
  testing_support::UiThread ui;
  Refreshes refreshes;
  HWND owner = nullptr;
  CoursewareLoadToastWnd* toast = nullptr;
  ui.Run([&] {
    aulix_test::UseLibrarySkin();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"load_toast_owner";
    RegisterClassExW(&wc);
    // Its right edge is at 100 + 900 = 1000 and its top at 80; the expected places of the notice
    // are worked out from these.
    owner = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 100, 80, 900, 600, nullptr, nullptr,
                            nullptr, nullptr);
    toast = new CoursewareLoadToastWnd(&refreshes, owner);
    // Created without WS_VISIBLE: the first check needs a notice that is still hidden.
    toast->Create(owner, L"", WS_POPUP, WS_EX_TOOLWINDOW);
  });
  auto rect = [&] {
    RECT r{};
    ui.Run([&] { GetWindowRect(toast->GetHWND(), &r); });
    return r;
  };
  auto visible = [&] {
    bool v = false;
    ui.Run([&] { v = IsWindowVisible(toast->GetHWND()) != FALSE; });
    return v;
  };
  auto faded_in = [&] {
    return testing_support::PumpUntil([&] {
      bool done = false;
      // Visible alone is not enough, as the notice is visible from the start of its fade.
      ui.Run([&] { done = IsWindowVisible(toast->GetHWND()) && !Layered(toast->GetHWND()); });
      return done;
    }, std::chrono::seconds(10));
  };

  // Loaded while hidden: the texts change, nothing shows.
  ui.Run([&] { toast->SetLoadState(0); });
  EXPECT_FALSE(visible());
  ui.Run([&] { EXPECT_EQ(aulix_test::Text(toast, L"tip"), L"学生课件加载成功"); });

  ui.Run([&] { toast->SetLoadState(2); });
  EXPECT_TRUE(visible());
  RECT r = rect();
  // The notice keeps 30 from the owner's right and top edges: left is 775 and top is 110.
  EXPECT_EQ(r.left, 1000 - 195 - 30);
  EXPECT_EQ(r.top, 80 + 30);
  EXPECT_EQ(r.right - r.left, 195);
  EXPECT_EQ(r.bottom - r.top, 48);
  ui.Run([&] {
    EXPECT_EQ(aulix_test::Text(toast, L"tip"), L"学生课件加载中...");
    EXPECT_FALSE(aulix_test::Visible(toast, L"refresh_layout"));
    // The fade has begun: see-through at first.
    EXPECT_TRUE(Layered(toast->GetHWND()));
  });
  ASSERT_TRUE(faded_in());
  ui.Run([&] {
    UpdateWindow(toast->GetHWND());
    EXPECT_TRUE(testing_support::SaveWindowPng(toast->GetHWND(), PngPath("courseware_load_toast_loading")));
  });

  ui.Run([&] { toast->SetLoadState(1); });
  r = rect();
  // The wider failure text grows to the left: 690 + 280 ends at 970, just as 775 + 195 did.
  EXPECT_EQ(r.left, 1000 - 280 - 30);
  EXPECT_EQ(r.right - r.left, 280);
  ui.Run([&] {
    EXPECT_EQ(aulix_test::Text(toast, L"tip"), L"学生课件加载失败");
    EXPECT_TRUE(aulix_test::Visible(toast, L"refresh_layout"));
    // Shown already: no second fade.
    EXPECT_FALSE(Layered(toast->GetHWND()));
  });
  ui.Run([&] { toast->SetLoadState(1); });
  // Setting the same state again must not restart the fade either.
  ui.Run([&] { EXPECT_FALSE(Layered(toast->GetHWND())); });
  ui.Run([&] {
    UpdateWindow(toast->GetHWND());
    EXPECT_TRUE(testing_support::SaveWindowPng(toast->GetHWND(), PngPath("courseware_load_toast_failed")));
  });
  ui.Run([&] { aulix_test::Click(toast, L"refresh_courseware_button"); });
  EXPECT_EQ(refreshes.count, 1);

  // Loaded: it fades out, then hides.
  ui.Run([&] { toast->SetLoadState(0); });
  // Unlike the first SetLoadState(0), this one finds the notice showing, so it stays visible until
  // the fade has run.
  EXPECT_TRUE(visible());
  EXPECT_TRUE(testing_support::PumpUntil([&] { return !visible(); }, std::chrono::seconds(10)));
  ui.Run([&] {
    EXPECT_FALSE(aulix_test::Visible(toast, L"refresh_layout"));
    // Destroying an owner also destroys the windows it owns, so the notice goes with it.
    DestroyWindow(owner);
  });
}

// ---- the failure tip and the failed page

TEST(CoursewareNotices, FailureTipAndFailedPagePictures) {
  testing_support::UiThread ui;
  ui.Run([&] {
    aulix_test::UseLibrarySkin();
    auto* tip = new CoursewareFailedTipWnd();
    // An ASSERT inside the lambda leaves only the lambda, which here holds the whole test, so
    // nothing after it runs on a window that was not created.
    ASSERT_TRUE(tip->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 40, 40, 238, 151));
    auto* page = new LoadFailedPageWnd();
    ASSERT_TRUE(page->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1024, 500));
    RECT r;
    GetWindowRect(page->GetHWND(), &r);
    EXPECT_EQ(r.right - r.left, 1024);
    EXPECT_EQ(r.bottom - r.top, 500);
    // Painted at once, because no message loop runs between creating the windows and saving their
    // pictures.
    UpdateWindow(tip->GetHWND());
    UpdateWindow(page->GetHWND());
    EXPECT_TRUE(testing_support::SaveWindowPng(tip->GetHWND(), PngPath("courseware_failed_tip")));
    EXPECT_TRUE(testing_support::SaveWindowPng(page->GetHWND(), PngPath("load_failed_page")));
    DestroyWindow(tip->GetHWND());
    DestroyWindow(page->GetHWND());
  });
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Done before the tests run, since PngPath only builds names and does not create the folder.
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
