// A page of a web view asks for full screen from a click and leaves it
// again (by the page or by Esc): the view hears both changes, the page's
// full-screen element fills the view, and the browser closes cleanly
// afterwards, also while still in full screen. Real pages of the stand-in in
// the real runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/ui_loop.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_png.h"
#include "web_browser/WebView.h"

using namespace DuiLib;
using web_test::Runtime;

namespace {

std::atomic<int> g_views_alive{0};

class Recorder : public WebView::Delegate {
 public:
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string&) override {}
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    if (name != "log" || args->GetSize() < 2 || args->GetString(0).ToString() != "fs") return;
    std::string line = args->GetString(1).ToString();
    signal.Update([&] { lines.push_back(line); });
  }
  void OnBrowserClosed() override {
    signal.Update([&] { ++closed; });
  }
  bool WaitLine(const std::string& line) {
    return signal.WaitFor([&] {
      for (auto& l : lines)
        if (l == line) return true;
      return false;
    });
  }
  bool WaitModes(size_t n) {
    return signal.WaitFor([&] { return modes.size() >= n; });
  }
  std::string Dump() {
    std::lock_guard<std::mutex> g(signal.lock());
    std::string out;
    for (auto& l : lines) out += l + " | ";
    out += "modes:";
    for (bool m : modes) out += m ? " on" : " off";
    return out;
  }

  cef_testing::Signal signal;
  std::vector<std::string> lines;
  std::vector<bool> modes;  // every full-screen change the view heard
  int closed = 0;
  CefRefPtr<CefBrowser> browser;
};

// A view that tells the recorder the full-screen changes its browser
// reports, and counts its instances.
class FullscreenView : public WebView {
 public:
  FullscreenView(Recorder* r, std::string url) : WebView(r, std::move(url)), recorder_(r) { ++g_views_alive; }
  void OnSetFullscreen(bool fullscreen) override {
    WebView::OnSetFullscreen(fullscreen);
    recorder_->signal.Update([&] { recorder_->modes.push_back(fullscreen); });
  }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
    WebView::OnBrowserCreated(browser);
    recorder_->signal.Update([&] { recorder_->browser = browser; });
  }

 protected:
  ~FullscreenView() override { --g_views_alive; }

 private:
  Recorder* recorder_;
};

class Owner : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"web_fullscreen_test_owner"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"480,320\"><VerticalLayout bkcolor=\"#FFDDDDDD\" /></Window>";
  }
};

void Click(FullscreenView* v, int x, int y) {
  v->SendMouseEvent(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
  v->SendMouseEvent(WM_LBUTTONUP, x, y, 0);
}

void Escape(FullscreenView* v) {
  v->SendKeyEvent(WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  v->SendKeyEvent(WM_KEYUP, VK_ESCAPE, 0xC0010001);
}

// The page's last frame is `w` x `h` and every pixel is `argb`.
bool WaitFrameAll(Recorder& r, int w, int h, uint32_t argb) {
  return testing_support::PumpUntil([&] {
    CefRefPtr<CefBrowser> b;
    {
      std::lock_guard<std::mutex> g(r.signal.lock());
      b = r.browser;
    }
    std::vector<uint32_t> px;
    int fw = 0, fh = 0;
    if (!b || !b->GetHost()->GetFramePixels(px, fw, fh) || fw != w || fh != h) return false;
    for (uint32_t p : px)
      if (p != argb) return false;
    return true;
  }, std::chrono::seconds(20));
}

constexpr uint32_t kWhite = 0xFFFFFFFF, kFullscreenBlue = 0xFF2060C0;

TEST(WebViewFullscreen, PageEntersAndLeavesAndTheBrowserClosesAfterwards) {
  enum class Leave { kByPage, kByEscape, kNot };
  struct Case {
    const char* what;
    Leave leave;  // how full screen ends before the close
  } cases[] = {
      {"the page leaves before the close", Leave::kByPage},
      {"Esc leaves before the close", Leave::kByEscape},
      {"still full screen at the close", Leave::kNot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    testing_support::UiThread ui;
    Owner* owner = nullptr;
    FullscreenView* view = nullptr;
    ui.Run([&] {
      owner = new Owner();
      owner->Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 480, 320);
      view = new FullscreenView(&r, Runtime::server()->base_url() + "/webview/fullscreen.html");
      view->Create(owner->GetHWND(), L"", WebView::kChildStyle, 0);
      MoveWindow(view->GetHWND(), 0, 0, 480, 320, TRUE);
    });
    ASSERT_TRUE(r.WaitLine("ready")) << r.Dump();
    ASSERT_TRUE(WaitFrameAll(r, 480, 320, kWhite));

    // Full screen needs a user gesture: an injected click. The page's
    // element fills the view, which keeps the owner's client area.
    ui.Run([&] { Click(view, 100, 100); });
    ASSERT_TRUE(r.WaitModes(1)) << r.Dump();
    EXPECT_TRUE(r.WaitLine("entered")) << r.Dump();
    EXPECT_TRUE(r.WaitLine("change true")) << r.Dump();
    EXPECT_TRUE(WaitFrameAll(r, 480, 320, kFullscreenBlue));
    if (c.leave == Leave::kByPage) {
      std::string dir = GetExeDirectory() + "/../screenshots";
      CreateDirectories(dir);
      ui.Run([&] {
        UpdateWindow(owner->GetHWND());
        EXPECT_TRUE(testing_support::SaveWindowPng(owner->GetHWND(), dir + "/web_fullscreen_entered.png"));
      });
    }
    if (c.leave != Leave::kNot) {
      ui.Run([&] {
        if (c.leave == Leave::kByPage) Click(view, 100, 100);
        else Escape(view);
      });
      ASSERT_TRUE(r.WaitModes(2)) << r.Dump();
      if (c.leave == Leave::kByPage) {
        EXPECT_TRUE(r.WaitLine("left")) << r.Dump();
      }
      EXPECT_TRUE(r.WaitLine("change false")) << r.Dump();
      EXPECT_TRUE(WaitFrameAll(r, 480, 320, kWhite));
    }
    {
      std::lock_guard<std::mutex> g(r.signal.lock());
      std::vector<bool> want = c.leave != Leave::kNot ? std::vector<bool>{true, false} : std::vector<bool>{true};
      EXPECT_EQ(r.modes, want);
    }

    ui.Run([&] { DestroyWindow(owner->GetHWND()); });
    EXPECT_TRUE(testing_support::PumpUntil([&] { return g_views_alive == 0; }, std::chrono::seconds(20)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
