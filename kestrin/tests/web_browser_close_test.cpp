// How a web browser window closes: the page's close protocol, reloads after
// script load errors, the close that waits for the page's browser, what a
// closing window reports, the window registry, and command records that
// reach a window too late. Real pages of the stand-in in the real runtime;
// the kit's windows headless.
#include <gtest/gtest.h>

#include "HttpRequestWrapper.h"
#include "WindowRegistry.h"
#include "testing/report_test_support.h"
#include "web_browser_window_support.h"
#include "windows/WebCommandParams.h"

using namespace browser_test;

namespace {

const char kPage[] = "/browser/window.html";
// The page reports this line on each load, so counting it counts loads.
const char kReady[] = "ready /browser/window.html";
const char kHandleClose[] = "bridge HANDLE_CLIENT_CLOSE";

class WebBrowserClose : public BrowserWindowTest {};

// A window that counts the reloads it is told to do.
class NotifyWnd : public DuiLib::WindowImplBase {
 public:
  int reloads = 0;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"web_browser_test_notify"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override { return L"<Window size=\"100,100\"><VerticalLayout /></Window>"; }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    if (uMsg == WebBrowser::kReloadPageMessage) ++reloads;
    // Leaving the message unhandled lets the normal processing go on after the count.
    bHandled = FALSE;
    return 0;
  }
  // The object deletes itself with its window, so it has to be created with new, and pointers to
  // it are dead once the window is destroyed.
  void OnFinalMessage(HWND) override { delete this; }
};

class NameRecorder : public WebBrowser::Delegate {
 public:
  void OnBrowserWindowClosed(std::string window_name) override { names.push_back(window_name); }
  std::vector<std::string> names;  // UI thread
};

// After the page sends 'true', a click on the close button reaches it as HANDLE_CLIENT_CLOSE and
// the window stays. Each case then takes the button away from the page in another way, and the
// next click has to close the window. Only the exact text 'true' holds the button, so 'TRUE'
// releases it.
TEST_F(WebBrowserClose, PageTakesOverTheCloseButtonUntilItNavigatesOrGivesItBack) {
  struct Case {
    const char* what;
    const char* after;  // script run once the page holds the button, or none
    bool navigate;
  } cases[] = {
      {"navigation gives the button back", nullptr, true},
      {"\"false\" gives it back", "jvs.sendMessage('SEND_CLIENT_CLOSE', 'false')", false},
      {"other text gives it back", "jvs.sendMessage('SEND_CLIENT_CLOSE', 'TRUE')", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Heard* h = nullptr;
    WebBrowser* b = Open(kPage, 0, 600, 400, nullptr, &h);
    ASSERT_TRUE(b);
    ASSERT_TRUE(h->WaitLine(kReady));
    // The bar is a window of its own, so being ready in the page does not yet mean that the button
    // can be clicked.
    ASSERT_TRUE(WaitUi([&] { return IsWindowVisible(Access::Bar(b)->GetHWND()); }));
    ASSERT_TRUE(Run(b, "jvs.sendMessage('SEND_CLIENT_CLOSE', 'true')", *h, "holds"));
    ASSERT_TRUE(ClickBar(b, L"btnClose"));
    ASSERT_TRUE(h->WaitLine(kHandleClose)) << h->Dump();
    bool alive = false;
    OnUi([&] { alive = IsWindow(b->GetHWND()); });
    EXPECT_TRUE(alive);
    EXPECT_FALSE(h->browser_closed);

    if (c.navigate) {
      Access::View(b)->LoadUrl(Url("/browser/window.html?next"));
      ASSERT_TRUE(h->WaitLine("ready /browser/window.html?next"));
    } else {
      ASSERT_TRUE(Run(b, c.after, *h, "gave back"));
    }
    // The handle is copied now because b may already be freed after the click.
    HWND hwnd = b->GetHWND();
    ASSERT_TRUE(ClickBar(b, L"btnClose"));
    EXPECT_TRUE(h->WaitFreed());
    OnUi([&] { EXPECT_FALSE(IsWindow(hwnd)); });
    // The count is still 1, so the second click closed the window without asking the page.
    EXPECT_EQ(h->Count(kHandleClose), 1);
  }
}

TEST_F(WebBrowserClose, FiveScriptLoadErrorsReloadThePageFourTimes) {
  report_test::LogLines log("WebBrowser.cpp");
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 2, 500, 300, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  for (int i = 1; i <= 4; ++i) {
    Access::View(b)->ExecuteJavaScript("jvs.sendMessage('SEND_SCRIPT_LOAD_ERROR')");
    // The first load gave one ready line, so error i leads to line i + 1. Waiting for it makes
    // sure that the next error comes from the reloaded page and not from the one being replaced.
    ASSERT_TRUE(h->WaitLine(kReady, i + 1)) << i;
  }
  // The fifth neither reloads nor logs: the line after it arrives on the
  // same page, and the log holds four.
  ASSERT_TRUE(Run(b, "jvs.sendMessage('SEND_SCRIPT_LOAD_ERROR')", *h, "fifth sent"));
  EXPECT_EQ(log.Starting("SEND_SCRIPT_LOAD_ERROR").size(), 4u);
  // One first load and four reloads make five.
  EXPECT_EQ(h->Count(kReady), 5);
  // A navigation does not start the count again.
  Access::View(b)->LoadUrl(Url("/browser/window.html?next"));
  ASSERT_TRUE(h->WaitLine("ready /browser/window.html?next"));
  // If the navigation had reset the count, this error would be logged as a fifth line.
  ASSERT_TRUE(Run(b, "jvs.sendMessage('SEND_SCRIPT_LOAD_ERROR')", *h, "sixth sent"));
  EXPECT_EQ(log.Starting("SEND_SCRIPT_LOAD_ERROR").size(), 4u);
}

// Whichever way the close begins, the window may go only after its browser has closed. The
// client's record outlives the window, so both flags can be read after the object is freed.
TEST_F(WebBrowserClose, CloseWaitsForTheBrowserThenTheWindowGoes) {
  struct Case {
    const char* what;
    const char* script;  // null: a WM_CLOSE from outside
  } cases[] = {
      {"WM_CLOSE", nullptr},
      {"closeDialog", "jvs.closeDialog()"},
      {"close", "jvs.close()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Heard* h = nullptr;
    WebBrowser* b = Open(kPage, 1, 500, 300, nullptr, &h);
    ASSERT_TRUE(b);
    ASSERT_TRUE(h->WaitLine(kReady));
    HWND hwnd = b->GetHWND();
    if (c.script) {
      Access::View(b)->ExecuteJavaScript(c.script);
    } else {
      OnUi([&] { PostMessageW(hwnd, WM_CLOSE, 0, 0); });
    }
    ASSERT_TRUE(h->WaitFreed());
    std::lock_guard<std::mutex> g(h->signal.lock());
    EXPECT_TRUE(h->browser_closed);
    // Taken at the moment the browser closed; it would be false if the window had been destroyed
    // first.
    EXPECT_TRUE(h->window_alive_at_browser_close);
  }
}

TEST_F(WebBrowserClose, NamedWindowsTellTheirDelegateUnnamedOnesReloadTheWindowToNotify) {
  NotifyWnd* notify = nullptr;
  HWND notify_hwnd = nullptr;
  NameRecorder names;
  OnUi([&] {
    // The test does not delete this object; OnFinalMessage does.
    notify = new NotifyWnd();
    notify_hwnd = notify->Create(nullptr, L"notify", WS_POPUP, 0, 0, 0, 100, 100);
  });
  ASSERT_TRUE(notify_hwnd);
  struct Case {
    const char* name;
    bool delegate;
    bool notify_alive;
    int reloads;  // the notified window's count after the close
    std::vector<std::string> reported;
  } cases[] = {
      {"homework-1", true, true, 0, {"homework-1"}},
      {"", true, true, 1, {}},
      {"named-no-delegate", false, true, 1, {}},
      {"", false, false, 1, {}},
  };
  // notify serves all cases and its count is not reset, so the expected reloads are running
  // totals. The named window with a delegate leaves it at 0, the unnamed one raises it to 1 even
  // though it has a delegate, and the named one without a delegate leaves it at 1, telling nobody.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.notify_alive ? "" : " notify gone"));
    names.names.clear();
    // This also frees the NotifyWnd, so notify must not be read from here on and this case has to
    // stay last. It shows that a close still completes when the handle to notify is dead.
    if (!c.notify_alive) OnUi([&] { DestroyWindow(notify_hwnd); });
    Heard* h = nullptr;
    WebBrowser* b = Open(kPage, 0, 500, 300, nullptr, &h);
    ASSERT_TRUE(b);
    ASSERT_TRUE(h->WaitLine(kReady));
    // Everything is set on the UI thread before the script starts the close, because the name,
    // delegate and notify window decide what is reported.
    OnUi([&] {
      b->SetWindowName(c.name);
      b->SetNotifyWindow(notify_hwnd);
      if (c.delegate) b->SetDelegate(&names);
    });
    Access::View(b)->ExecuteJavaScript("jvs.close()");
    ASSERT_TRUE(h->WaitFreed());
    // The names and the count are written on the UI thread, so they are read there too.
    OnUi([&] {
      EXPECT_EQ(names.names, c.reported);
      if (c.notify_alive) {
        EXPECT_EQ(notify->reloads, c.reloads);
      }
    });
  }
}

TEST_F(WebBrowserClose, StartUrlLeavesTheRegistryWhenTheObjectFrees) {
  WindowRegistry* registry = WindowRegistry::GetInstance();
  const std::string url = Url("/browser/window.html?registered");
  struct Case {
    const char* what;
    bool destroy;  // the window destroyed outright, not closed
  } cases[] = {{"closed", false}, {"destroyed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Heard* h = nullptr;
    WebBrowser* b = Open("/browser/window.html?registered", 0, 500, 300, nullptr, &h);
    ASSERT_TRUE(b);
    ASSERT_TRUE(h->WaitLine("ready /browser/window.html?registered"));
    HWND hwnd = b->GetHWND();
    // The test registers the address itself; the window's own part is to take it out again when
    // its object is freed, by either route.
    ASSERT_TRUE(registry->RegisterWindow(hwnd, url));
    EXPECT_TRUE(registry->IsWindowOpen(url));
    OnUi([&] {
      if (c.destroy) {
        DestroyWindow(hwnd);
      } else {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
      }
    });
    ASSERT_TRUE(h->WaitFreed());
    EXPECT_FALSE(registry->IsWindowOpen(url));
  }
  // Nothing takes the name out later: a new window under it stays.
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 0, 400, 300, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  ASSERT_TRUE(registry->RegisterWindow(b->GetHWND(), url));
  // The empty script only makes a round trip through the page, which gives a late removal time to
  // happen before the check.
  ASSERT_TRUE(Run(b, "", *h, "later"));
  EXPECT_TRUE(registry->IsWindowOpen(url));
  // This window was opened with another address, so the test removes the entry itself.
  registry->UnregisterWindow(url);
}

TEST_F(WebBrowserClose, CommandRecordsAreFreedWhenTheWindowIsGoneOrGoesFirst) {
  // Leaks show under the address sanitizer's leak check at exit.
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 0, 500, 300, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  HWND hwnd = b->GetHWND();
  // A reply record is read and freed, whoever sent it.
  OnUi([&] {
    // The pointer travels as a plain number in LPARAM, so the window that reads the message has to
    // free the record.
    EXPECT_TRUE(PostMessageW(hwnd, WM_HTTP_RESPONSE, 0, reinterpret_cast<LPARAM>(new HttpRequestResult())));
  });
  ASSERT_TRUE(Run(b, "", *h, "reply read"));
  OnUi([&] {
    // Posted, then the window goes before its loop reads them.
    EXPECT_TRUE(PostMessageW(hwnd, WM_HTTP_RESPONSE, 0, reinterpret_cast<LPARAM>(new HttpRequestResult())));
    // Posting and destroying happen in one UI task, so the message loop gets no chance to read the
    // records in between.
    for (UINT message : {WebBrowser::kOpenDialogMessage, WebBrowser::kOpenPopupMessage}) {
      auto* params = new WebCommandParams();
      params->text = Url(kPage);
      EXPECT_TRUE(PostWebCommand(hwnd, message, 0, params));
    }
    DestroyWindow(hwnd);
  });
  ASSERT_TRUE(h->WaitFreed());
  OnUi([&] {
    // The test keeps no pointer to these records, so PostWebCommand has to free them itself when
    // it cannot post, for a destroyed window as well as for a null handle.
    EXPECT_FALSE(PostWebCommand(hwnd, WebBrowser::kOpenDialogMessage, 0, new WebCommandParams()));
    EXPECT_FALSE(PostWebCommand(nullptr, WebBrowser::kOpenPopupMessage, 0, new WebCommandParams()));
    // No window of this class is left, so none of the discarded open commands was carried out.
    EXPECT_TRUE(FindWindowExW(nullptr, nullptr, L"web_browser", nullptr) == nullptr);
  });
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The folder for pictures lies beside the program's own directory and is made before any test
  // runs.
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new web_test::Runtime());
  return RUN_ALL_TESTS();
}
