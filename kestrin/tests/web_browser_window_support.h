// Shared by the web browser window tests: a browser window whose page and
// browser report to the test, a UI thread that owns the windows, reads of
// the windows a browser opened, and pictures of a window with its title
// bar over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "testing/ui_loop.h"
#include "testing/window_lookup.h"
#include "testing/window_png.h"
#include "testing/web_browser_fixture.h"
#include "windows/TitleBarEx.h"
#include "windows/WebBrowser.h"
#include "windows/ui_toast_wnd.h"

// A test-only view on a window's parts.
class WebBrowserTestAccess {
 public:
  static WebView* View(WebBrowser* b) { return b->m_pWebView; }
  static TitleBarEx* Bar(WebBrowser* b) { return b->m_pTitleBar; }
  static std::string Name(WebBrowser* b) { return b->m_strWindowName; }
  static ui_toast_wnd* Toast(WebBrowser* b) { return b->m_pToast; }
};

namespace browser_test {

using Access = WebBrowserTestAccess;

inline std::string Url(const std::string& path) { return web_test::Runtime::server()->base_url() + path; }
// Screenshots stay in the build tree, to be looked at after the run.
inline std::string PngPath(const std::string& name) { return GetExeDirectory() + "/../screenshots/" + name + ".png"; }

// What one window's page and browser tell the test.
struct Heard {
  cef_testing::Signal signal;
  std::vector<std::string> lines;  // the page's "page" log lines
  bool browser_closed = false;
  bool window_alive_at_browser_close = false;
  bool freed = false;

  int CountLocked(const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  bool WaitLine(const std::string& line, int times = 1) {
    return signal.WaitFor([&] { return CountLocked(line) >= times; });
  }
  int Count(const std::string& line) {
    std::lock_guard<std::mutex> g(signal.lock());
    return CountLocked(line);
  }
  bool WaitFreed() {
    return signal.WaitFor([&] { return freed; });
  }
  std::string Dump() {
    std::lock_guard<std::mutex> g(signal.lock());
    std::string out;
    for (auto& l : lines) out += l + " | ";
    return out;
  }
};

class HeardBrowser : public WebBrowser {
 public:
  HeardBrowser(std::string url, int mode, Heard* heard) : WebBrowser(std::move(url), mode), heard_(heard) {}
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    if (name == "log" && args && args->GetSize() >= 2 && args->GetString(0).ToString() == "page") {
      std::string line = args->GetString(1).ToString();
      heard_->signal.Update([&] { heard_->lines.push_back(line); });
    }
    WebBrowser::OnJsCall(name, args);
  }
  void OnBrowserClosed() override {
    bool alive = IsWindow(GetHWND());
    heard_->signal.Update([&] {
      heard_->browser_closed = true;
      heard_->window_alive_at_browser_close = alive;
    });
    WebBrowser::OnBrowserClosed();
  }

 protected:
  ~HeardBrowser() override {
    heard_->signal.Update([&] { heard_->freed = true; });
  }

 private:
  Heard* heard_;
};

using testing_support::KitWindow;
inline RECT Rect(HWND hwnd) { return testing_support::WindowRect(hwnd); }
inline std::vector<HWND> Owned(HWND owner, const wchar_t* cls) { return testing_support::OwnedWindows(owner, cls); }

class BrowserWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Whatever a test left open goes, and every object it made frees itself.
    ui_.Run([&] {
      for (HWND h : opened_)
        if (IsWindow(h)) DestroyWindow(h);
    });
    for (Heard& h : heard_) EXPECT_TRUE(h.WaitFreed());
  }

  // A window the test hears, opened the usual way on the UI thread.
  HeardBrowser* Open(const std::string& path, int mode, int width = 640, int height = 420, HWND owner = nullptr,
                     Heard** heard = nullptr) {
    heard_.emplace_back();
    Heard* h = &heard_.back();
    if (heard) *heard = h;
    HeardBrowser* b = nullptr;
    ui_.Run([&] {
      b = new HeardBrowser(Url(path), mode, h);
      if (!b->OpenWindow(owner, width, height)) b = nullptr;
    });
    if (b) opened_.push_back(b->GetHWND());
    return b;
  }
  Heard& heard(size_t i) { return heard_[i]; }
  Heard& last_heard() { return heard_.back(); }
  void OnUi(const std::function<void()>& task) { ui_.Run(task); }
  // Windows opened by the code under test go at the end too.
  void Track(HWND hwnd) { opened_.push_back(hwnd); }

  // Runs script in the page and waits for the line it logs last.
  bool Run(WebBrowser* b, const std::string& script, Heard& h, const std::string& then_line, int times = 1) {
    Access::View(b)->ExecuteJavaScript(script + ";r('" + then_line + "');");
    return h.WaitLine(then_line, times);
  }

  // The title bar's visible state, read on the UI thread.
  struct BarState {
    bool exists = false;
    bool min = false, max = false, restore = false, close = false;
    RECT rect{};
  };
  BarState Bar(WebBrowser* b) {
    BarState s;
    ui_.Run([&] {
      TitleBarEx* bar = Access::Bar(b);
      if (!bar || !IsWindow(bar->GetHWND())) return;
      s.exists = IsWindowVisible(bar->GetHWND());
      bar->m_PaintManager.UpdateLayout();
      auto visible = [&](const wchar_t* name) {
        DuiLib::CControlUI* c = bar->m_PaintManager.FindControl(name);
        return c && c->IsVisible();
      };
      s.min = visible(L"btnMin");
      s.max = visible(L"btnMax");
      s.restore = visible(L"btnRestore");
      s.close = visible(L"btnClose");
      s.rect = Rect(bar->GetHWND());
    });
    return s;
  }

  // Clicks a button of the title bar.
  bool ClickBar(WebBrowser* b, const wchar_t* name) {
    bool ok = false;
    ui_.Run([&] {
      TitleBarEx* bar = Access::Bar(b);
      if (!bar) return;
      bar->m_PaintManager.UpdateLayout();
      DuiLib::CControlUI* c = bar->m_PaintManager.FindControl(name);
      if (!c || !c->IsVisible()) return;
      RECT r = c->GetPos();
      LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      PostMessageW(bar->GetHWND(), WM_MOUSEMOVE, 0, at);
      PostMessageW(bar->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(bar->GetHWND(), WM_LBUTTONUP, 0, at);
      ok = true;
    });
    return ok;
  }

  // Waits, pumping nothing of its own, until `done` holds on the UI thread.
  bool WaitUi(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return testing_support::PumpUntilOn(ui_, done, timeout);
  }

  // The page has drawn its background (#eef4ff) at the point.
  bool WaitPageDrawn(WebBrowser* b, int x, int y) {
    return WaitUi([&] {
      HWND view = Access::View(b)->GetHWND();
      UpdateWindow(view);
      testing_support::WindowPixels px;
      return testing_support::ReadWindowPixels(view, &px) && x < px.width && y < px.height &&
             (px.At(x, y) & 0xFFFFFF) == 0xEEF4FF;
    });
  }

  // The window with its title bar over its top, as the screen shows them.
  bool SaveWithBar(WebBrowser* b, const std::string& name) {
    bool ok = false;
    ui_.Run([&] {
      UpdateWindow(b->GetHWND());
      UpdateWindow(Access::View(b)->GetHWND());
      testing_support::WindowPixels page, bar;
      if (!testing_support::ReadWindowPixels(b->GetHWND(), &page)) return;
      TitleBarEx* t = Access::Bar(b);
      if (t && IsWindowVisible(t->GetHWND())) {
        UpdateWindow(t->GetHWND());
        if (!testing_support::ReadWindowPixels(t->GetHWND(), &bar)) return;
        RECT pr = Rect(b->GetHWND()), br = Rect(t->GetHWND());
        int ox = br.left - pr.left, oy = br.top - pr.top;
        for (int y = 0; y < bar.height; ++y)
          for (int x = 0; x < bar.width; ++x) {
            int px = x + ox, py = y + oy;
            if (px < 0 || py < 0 || px >= page.width || py >= page.height) continue;
            const uint8_t* s = &bar.bgra[(static_cast<size_t>(y) * bar.width + x) * 4];
            uint8_t* d = &page.bgra[(static_cast<size_t>(py) * page.width + px) * 4];
            // Premultiplied "over".
            for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(s[k] + d[k] * (255 - s[3]) / 255);
          }
      }
      ok = testing_support::WritePng(page, PngPath(name));
    });
    return ok;
  }

  testing_support::UiThread ui_;
  std::deque<Heard> heard_;
  std::vector<HWND> opened_;
};

}  // namespace browser_test
