// Typing through the X input method on a real X server (Xvfb): Xlib's own
// compose method for Latin, composed and astral text; a method that is
// missing or goes away; and, where Debian's ibus with its pinyin engine is
// installed, Chinese committed into the kit's edit and rich edit.
#include "UIlib.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kit_test_window.h"
#include "testing/ibus_session.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/xvfb.h"

using namespace DuiLib;

namespace {

std::mutex g_lock;
std::vector<WPARAM> g_chars;  // WM_CHAR units the plain window received

LRESULT CALLBACK CharProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CHAR) {
    std::lock_guard<std::mutex> g(g_lock);
    g_chars.push_back(wparam);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

std::vector<WPARAM> Chars() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_chars;
}

class EditWnd : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"x11_input_method_test"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"360,200\"><VerticalLayout bkcolor=\"#FFFFFFFF\" inset=\"10,10,10,10\">"
           L"<Edit name=\"edit\" height=\"30\" />"
           L"<RichEdit name=\"rich\" height=\"100\" multiline=\"true\" /></VerticalLayout></Window>";
  }
};

class X11InputMethodTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("KESTRIN_DISPLAY");
    setenv("LC_ALL", "C.UTF-8", 1);
    // Xlib's compose table plus one sequence that makes a character
    // above U+FFFF.
    root_ = new testing_support::TempDataRoot();
    compose_ = std::string(std::getenv("KESTRIN_DATA_ROOT")) + "/Compose";
    std::ofstream(compose_) << "include \"%L\"\n<Multi_key> <g> <c> : \"\xF0\x9D\x84\x9E\"\n";
    setenv("XCOMPOSEFILE", compose_.c_str(), 1);
    xvfb_ = new testing_support::XvfbDisplay();
    peer_ = XOpenDisplay(xvfb_->name().c_str());
    ASSERT_NE(peer_, nullptr);
    // Two free key codes become a dead acute and a compose key.
    int min = 0, max = 0;
    XDisplayKeycodes(peer_, &min, &max);
    for (int code = max; code >= min && (!dead_ || !compose_key_); --code) {
      int per = 0;
      KeySym* syms = XGetKeyboardMapping(peer_, static_cast<KeyCode>(code), 1, &per);
      bool free = syms && syms[0] == NoSymbol;
      if (syms) XFree(syms);
      if (!free) continue;
      KeySym sym = dead_ ? XK_Multi_key : XK_dead_acute;
      XChangeKeyboardMapping(peer_, code, 1, &sym, 1);
      (dead_ ? compose_key_ : dead_) = static_cast<KeyCode>(code);
    }
    XSync(peer_, False);
    ui_ = new testing_support::UiThread();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CharProc;
    wc.lpszClassName = L"x11_input_method_chars";
    RegisterClassExW(&wc);
  }
  static void TearDownTestSuite() {
    delete ui_;
    ui_ = nullptr;
    win32_ShutdownDisplayBackend();
    if (peer_) XCloseDisplay(peer_);
    peer_ = nullptr;
    delete xvfb_;
    xvfb_ = nullptr;
    delete root_;
    root_ = nullptr;
  }

  // A fresh X connection whose input method is the one XMODIFIERS names.
  static void UseMethod(const char* modifiers) {
    win32_ShutdownDisplayBackend();
    setenv("XMODIFIERS", modifiers, 1);
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  }

  void SetUp() override {
    ASSERT_NE(dead_, 0);
    ASSERT_NE(compose_key_, 0);
    std::lock_guard<std::mutex> g(g_lock);
    g_chars.clear();
  }
  void TearDown() override {
    ui_->Run([this] {
      if (IsWindow(plain_)) DestroyWindow(plain_);
      if (edits_ && IsWindow(edits_->GetHWND())) DestroyWindow(edits_->GetHWND());
      delete edits_;
      edits_ = nullptr;
    });
  }

  // Shows a window and gives it the keyboard: the pointer rests on it and
  // it is the active window.
  void Focus(HWND hwnd) {
    ASSERT_TRUE(testing_support::PumpUntil([&] { return win32_GetX11Window(hwnd) != 0; }));
    ::Window x = static_cast<::Window>(win32_GetX11Window(hwnd));
    ASSERT_TRUE(testing_support::PumpUntil([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(peer_, x, &a) && a.map_state == IsViewable;
    }));
    RECT r{};
    GetWindowRect(hwnd, &r);
    XTestFakeMotionEvent(peer_, -1, (r.left + r.right) / 2, (r.top + r.bottom) / 2, CurrentTime);
    XSetInputFocus(peer_, x, RevertToParent, CurrentTime);
    XSync(peer_, False);
  }

  HWND OpenPlain() {
    ui_->Run([&] {
      plain_ = CreateWindowExW(0, L"x11_input_method_chars", L"chars", WS_POPUP, 100, 100, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
      ShowWindow(plain_, SW_SHOW);
      SetFocus(plain_);
    });
    Focus(plain_);
    return plain_;
  }

  CEditUI* OpenEdits(const wchar_t* focused) {
    CEditUI* edit = nullptr;
    ui_->Run([&] {
      edits_ = new EditWnd();
      edits_->Create(nullptr, L"edits", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
      SetWindowPos(edits_->GetHWND(), nullptr, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      edit = static_cast<CEditUI*>(edits_->m_PaintManager.FindControl(focused));
      edit->SetFocus();
    });
    Focus(edits_->GetHWND());
    // Typing starts once the window is active, as a user's would.
    EXPECT_TRUE(testing_support::PumpUntil([&] {
      bool active = false;
      ui_->Run([&] { active = GetActiveWindow() == edits_->GetHWND(); });
      return active;
    }));
    return edit;
  }

  static void Tap(KeyCode code, bool shift = false) {
    KeyCode shift_code = XKeysymToKeycode(peer_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(peer_, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(peer_, code, True, CurrentTime);
    XTestFakeKeyEvent(peer_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(peer_, shift_code, False, CurrentTime);
    XFlush(peer_);
  }
  static void Type(const std::string& letters) {
    for (char c : letters) Tap(XKeysymToKeycode(peer_, c == ' ' ? XK_space : static_cast<KeySym>(c)));
  }
  // a, B, dead acute + e, compose g c.
  static void TypeTheSample() {
    Type("a");
    Tap(XKeysymToKeycode(peer_, XK_b), true);
    Tap(dead_);
    Type("e");
    Tap(compose_key_);
    Type("gc");
  }

  std::wstring TextOf(CEditUI* edit) {
    std::wstring text;
    ui_->Run([&] { text = edit->GetText().str(); });
    return text;
  }
  bool WaitText(CEditUI* edit, const std::wstring& want) {
    return testing_support::PumpUntil([&] { return TextOf(edit) == want; });
  }

  static testing_support::TempDataRoot* root_;
  static std::string compose_;
  static testing_support::XvfbDisplay* xvfb_;
  static Display* peer_;
  static KeyCode dead_, compose_key_;
  static testing_support::UiThread* ui_;
  HWND plain_ = nullptr;
  EditWnd* edits_ = nullptr;
};

testing_support::TempDataRoot* X11InputMethodTest::root_ = nullptr;
std::string X11InputMethodTest::compose_;
testing_support::XvfbDisplay* X11InputMethodTest::xvfb_ = nullptr;
Display* X11InputMethodTest::peer_ = nullptr;
KeyCode X11InputMethodTest::dead_ = 0;
KeyCode X11InputMethodTest::compose_key_ = 0;
testing_support::UiThread* X11InputMethodTest::ui_ = nullptr;

const std::vector<WPARAM> kSampleUnits = {L'a', L'B', 0xE9, 0xD834, 0xDD1E};
const std::wstring kSampleText = L"aB\u00E9\U0001D11E";

TEST_F(X11InputMethodTest, XlibsMethodSendsLatinComposedAndAstralTextAsUtf16) {
  UseMethod("@im=none");
  OpenPlain();
  TypeTheSample();
  EXPECT_TRUE(testing_support::PumpUntil([] { return Chars().size() >= kSampleUnits.size(); }));
  EXPECT_EQ(Chars(), kSampleUnits);
}

TEST_F(X11InputMethodTest, KitEditsTakeWholeCharactersAndPlaceTheCaret) {
  UseMethod("@im=none");
  for (const wchar_t* name : {L"edit", L"rich"}) {
    SCOPED_TRACE(win32_WideToUtf8(name));
    CEditUI* edit = OpenEdits(name);
    TypeTheSample();
    EXPECT_TRUE(WaitText(edit, kSampleText)) << win32_WideToUtf8(TextOf(edit));
    // The caret sits after the text, inside the edit.
    POINT caret{};
    RECT pos{};
    ui_->Run([&] {
      edits_->m_PaintManager.UpdateLayout();
      UpdateWindow(edits_->GetHWND());
      GetCaretPos(&caret);
      pos = edit->GetPos();
    });
    EXPECT_GT(caret.x, pos.left + 20);
    EXPECT_LT(caret.x, pos.right);
    EXPECT_GE(caret.y, pos.top);
    EXPECT_LT(caret.y, pos.bottom);
    TearDown();
  }
}

// Keys go to the window with the focus when they are taken from the
// queue: a click into an edit of a child window gives that window the
// keyboard, away from its parent, also for keys typed right after it.
TEST_F(X11InputMethodTest, AClickGivesTheKeyboardToAChildWindowsEdit) {
  UseMethod("@im=none");
  // A top-level window whose own edit has its focused control, and an
  // EditWnd in it as a child window.
  kit_test::LayoutWnd* panel = nullptr;
  CEditUI* own = nullptr;
  ui_->Run([&] {
    panel = new kit_test::LayoutWnd(
        L"<Window size=\"400,300\"><VerticalLayout bkcolor=\"#FFFFFFFF\" inset=\"10,10,10,10\">"
        L"<Edit name=\"own\" height=\"30\" /></VerticalLayout></Window>");
    panel->Create(nullptr, L"panel", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    SetWindowPos(panel->GetHWND(), nullptr, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    own = static_cast<CEditUI*>(panel->m_PaintManager.FindControl(L"own"));
    own->SetFocus();
    edits_ = new EditWnd();
    edits_->Create(panel->GetHWND(), L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 0);
    MoveWindow(edits_->GetHWND(), 20, 60, 360, 200, TRUE);
    SetFocus(panel->GetHWND());
  });
  Focus(panel->GetHWND());
  for (const wchar_t* name : {L"edit", L"rich"}) {
    SCOPED_TRACE(win32_WideToUtf8(name));
    CEditUI* edit = nullptr;
    POINT at{};
    ui_->Run([&] {
      edits_->m_PaintManager.UpdateLayout();
      edit = static_cast<CEditUI*>(edits_->m_PaintManager.FindControl(name));
      const RECT r = edit->GetPos();
      at = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ClientToScreen(edits_->GetHWND(), &at);
    });
    XTestFakeMotionEvent(peer_, -1, at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(peer_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(peer_, Button1, False, CurrentTime);
    XFlush(peer_);
    // Typed at once: the keys wait in the queue behind the click.
    Type("ab");
    EXPECT_TRUE(WaitText(edit, L"ab")) << win32_WideToUtf8(TextOf(edit));
    bool focused = false;
    ui_->Run([&] { focused = GetFocus() == edits_->GetHWND() && edit->IsFocused(); });
    EXPECT_TRUE(focused);
    // Back to the parent for the next round.
    ui_->Run([&] { SetFocus(panel->GetHWND()); });
  }
  EXPECT_EQ(TextOf(own), L"");
  // The child goes with its parent; TearDown deletes its object.
  ui_->Run([&] {
    DestroyWindow(panel->GetHWND());
    delete panel;
  });
}

TEST_F(X11InputMethodTest, WithoutAMethodKeysStillType) {
  UseMethod("@im=no_such_method");
  OpenPlain();
  Type("ab");
  EXPECT_TRUE(testing_support::PumpUntil([] { return Chars().size() >= 2; }));
  EXPECT_EQ(Chars(), (std::vector<WPARAM>{L'a', L'b'}));
}

TEST_F(X11InputMethodTest, IbusPinyinCommitsChineseIntoTheKitsEditsAndKeysTypeWhenItGoes) {
  testing_support::IbusSession ibus(xvfb_->name());
  if (!ibus.running()) GTEST_SKIP() << "ibus with the libpinyin engine is not installed or did not start";
  UseMethod("@im=ibus");
  for (const wchar_t* name : {L"edit", L"rich"}) {
    CEditUI* edit = OpenEdits(name);
    // The engine joins a newly focused context a moment after the keys may
    // already have gone by as plain letters: type again until it composes.
    bool composed = false;
    for (int attempt = 0; attempt < 10 && !composed; ++attempt) {
      ui_->Run([&] { edit->SetText(L""); });
      Type("nihao ");
      composed = testing_support::PumpUntil([&] { return TextOf(edit) == L"你好"; }, std::chrono::seconds(2));
    }
    EXPECT_TRUE(composed) << win32_WideToUtf8(TextOf(edit));
    TearDown();
  }
  // The method goes away: typing goes on through the key symbols.
  ASSERT_TRUE(ibus.Stop(peer_));
  CEditUI* edit = OpenEdits(L"edit");
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    Type("x");
    return TextOf(edit).find(L'x') != std::wstring::npos;
  }));
}

}  // namespace
