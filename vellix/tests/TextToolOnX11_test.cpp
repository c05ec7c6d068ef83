// Typing into a canvas text box on a real X server (Xvfb) with real keys
// (XTest) through the display backend and Xlib's own input method: the
// box and its record change, a dead-key composition arrives as one
// character, and the caret (where the input method's window opens)
// follows the text.
#include "TextTool3UI.h"

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "CanvasContainerUI.h"
#include "VellixImpl.h"
#include "testing/ui_loop.h"
#include "testing/xtest_input.h"
#include "testing/xvfb.h"
#include "vellix_test_support.h"

namespace {

using DuiLib3::CTextTool3UI;
using testing_support::UiThread;

// Heard on the UI thread, read on the test's.
class LockedDelegate : public Vellix::Delegate {
 public:
  void OnGraphicsChanged(int kind, const char* text) override {
    std::lock_guard<std::mutex> g(lock_);
    changes_.emplace_back(kind, text ? text : "");
  }
  std::vector<std::pair<int, std::string>> changes() {
    std::lock_guard<std::mutex> g(lock_);
    return changes_;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<int, std::string>> changes_;
};

class TextToolOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KESTRIN_DISPLAY");
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("XMODIFIERS", "@im=none", 1);  // Xlib's built-in method
    xvfb_.reset(new testing_support::XvfbDisplay());
    peer_ = XOpenDisplay(xvfb_->name().c_str());
    ASSERT_NE(peer_, nullptr);
    keys_.reset(new testing_support::XTestInput(peer_));
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    ui_.reset(new UiThread());
    ui_->Run([this] {
      page_.reset(new vellix_test::PageWnd());
      page_->Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 100, 50, 1000, 725);
      vellix_ = CreateVellix(page_->GetHWND(), &delegate_);
      ASSERT_TRUE(vellix_->Create(8000, 5800));
      vellix_->SetTool(11);
      vellix_->SetTextEditable(false);
      ASSERT_TRUE(vellix_->Move(100, 50, 1000, 725));
      vellix_->SetPage(1);
      vellix_->Show();
      canvas_ = vellix_->GetHwnd();
      vellix::MainCanvas* canvas = static_cast<vellix::VellixImpl*>(vellix_)->canvas();
      // A box the user has placed, one line high, with the focus.
      box_ = CTextTool3UI::Create(0xFF000000, 1, static_cast<float>(canvas->Scale()));
      box_->SetOwner(canvas);
      canvas->Container()->Add(box_);
      box_->Place(RECT{200, 200, 220, 200 + box_->MeasureLine().bottom});
      canvas->Store().AddShape(box_, true);
      canvas->PaintManager()->SetFocus(box_);
    });
    ASSERT_NE(canvas_, nullptr);
    // The pointer rests on the canvas and it has the X focus.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return win32_GetX11Window(canvas_) != 0; }));
    ::Window x = static_cast<::Window>(win32_GetX11Window(canvas_));
    ASSERT_TRUE(testing_support::PumpUntil([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(peer_, x, &a) && a.map_state == IsViewable;
    }));
    keys_->MoveTo(600, 400);
    XSetInputFocus(peer_, x, RevertToParent, CurrentTime);
    XSync(peer_, False);
  }
  void TearDown() override {
    ui_->Run([this] {
      if (vellix_) DestroyVellix(vellix_);
      if (canvas_ && IsWindow(canvas_)) DestroyWindow(canvas_);
      if (page_ && IsWindow(page_->GetHWND())) DestroyWindow(page_->GetHWND());
      page_.reset();
    });
    ui_.reset();
    win32_ShutdownDisplayBackend();
    keys_.reset();
    if (peer_) XCloseDisplay(peer_);
    xvfb_.reset();
  }

  std::wstring Text() {
    std::wstring text;
    ui_->Run([&] { text = box_->GetText().GetData(); });
    return text;
  }
  bool WaitText(const std::wstring& want) {
    return testing_support::PumpUntil([&] { return Text() == want; });
  }
  POINT Caret() {
    POINT p{-1, -1};
    ui_->Run([&] { GetCaretPos(&p); });
    return p;
  }

  std::unique_ptr<testing_support::XvfbDisplay> xvfb_;
  Display* peer_ = nullptr;
  std::unique_ptr<testing_support::XTestInput> keys_;
  std::unique_ptr<UiThread> ui_;
  std::unique_ptr<vellix_test::PageWnd> page_;
  LockedDelegate delegate_;
  Vellix* vellix_ = nullptr;
  HWND canvas_ = nullptr;
  CTextTool3UI* box_ = nullptr;
};

TEST_F(TextToolOnX11, RealKeysEditTheBoxAndItsRecord) {
  keys_->Type("Hi there");
  ASSERT_TRUE(WaitText(L"Hi there")) << win32_WideToUtf8(Text());
  keys_->Tap(XK_BackSpace);
  keys_->Tap(XK_Left);
  keys_->Tap(XK_Left);
  keys_->Type("X");
  keys_->Tap(XK_End);
  keys_->Type("\rok");
  ASSERT_TRUE(WaitText(L"Hi thXer\rok")) << win32_WideToUtf8(Text());
  // Each change reported the box's record; the board has the text.
  const auto changes = delegate_.changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().first, 1);
  EXPECT_NE(changes.back().second.find("\"text_content\":\"Hi thXer\\rok\""), std::string::npos)
      << changes.back().second;
  std::string saved;
  ui_->Run([&] { saved = vellix_->SaveAll(); });
  EXPECT_NE(saved.find("Hi thXer\\rok"), std::string::npos);
  // The box grew to two lines.
  RECT pos{};
  ui_->Run([&] { pos = box_->GetPos(); });
  EXPECT_GT(pos.bottom - pos.top, 2 * 25);
}

TEST_F(TextToolOnX11, ADeadKeyCompositionIsOneCharacterAndTheCaretFollows) {
  const KeyCode dead = keys_->BindFreeKey(XK_dead_acute);
  ASSERT_NE(dead, 0);
  keys_->Type("a");
  ASSERT_TRUE(WaitText(L"a"));
  const POINT first = Caret();
  const size_t before = delegate_.changes().size();
  keys_->TapCode(dead);
  keys_->Type("e");
  ASSERT_TRUE(WaitText(L"a\u00E9")) << win32_WideToUtf8(Text());
  // One character, one change.
  EXPECT_EQ(delegate_.changes().size(), before + 1);
  // The caret, where the input method's window opens, moved on with the
  // text and stays inside the box.
  const POINT after = Caret();
  RECT pos{};
  ui_->Run([&] { pos = box_->GetPos(); });
  EXPECT_GT(after.x, first.x);
  EXPECT_GE(after.x, pos.left);
  EXPECT_LT(after.x, pos.right);
  EXPECT_GE(after.y, pos.top);
  EXPECT_LT(after.y, pos.bottom);
}

}  // namespace
