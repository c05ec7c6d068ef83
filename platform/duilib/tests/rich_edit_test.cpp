// The kit's rich edit on the text services: keys through the window, its
// messages, the clipboard, read-only text selected with the mouse, the
// wheel, what it draws; and the kit's own drawing without the library.
#include "UIlib.h"

#include <richole.h>
#include <textserv.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit_test_window.h"
#include "testing/window_png.h"

using namespace DuiLib;

namespace {

// Drives rich edits in a kit window through window messages and checks the control's text, its
// text services, the notices the window heard and the pixels drawn. The fixture makes one window
// from this layout for each of its tests. Char, CtrlKey and Wheel go through the window, while
// Send calls the control directly. Clipboard steps pass through the system clipboard, so what one
// step leaves there the next one reads. The test without text services builds its own window,
// because the library name has to be changed before the window is created.
const wchar_t kLayout[] =
    L"<Window size=\"320,260\"><Font name=\"微软雅黑\" size=\"14\" default=\"true\" />"
    L"<VerticalLayout bkcolor=\"#FFFFFFFF\">"
    L"<RichEdit name=\"edit\" height=\"60\" maxchar=\"50\" autovscroll=\"true\" textcolor=\"#FF0000FF\" />"
    L"<RichEdit name=\"note\" height=\"40\" readonly=\"true\" inset=\"2,2,2,2\" textpadding=\"10,5,10,5\" text=\"copy me\" />"
    L"<VerticalLayout name=\"list\" height=\"60\" vscrollbar=\"true\">"
    L"<RichEdit name=\"line\" height=\"30\" readonly=\"true\" text=\"short\" /><Control height=\"200\" />"
    L"</VerticalLayout><Control /></VerticalLayout></Window>";

// Gives an empty string both when the clipboard cannot be opened and when it holds no Unicode
// text, so a failed comparison does not tell the two apart.
std::wstring ClipboardText() {
  std::wstring out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    // The text is copied before the unlock; the handle stays the clipboard's and is not freed
    // here.
    out = static_cast<const wchar_t*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

// Leaves CF_TEXT as the one format put on the clipboard, its terminating null included. A failed
// ASSERT_TRUE leaves only this helper, not the calling test.
void PutAnsiText(const char* text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
  std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // From here the system owns the block, so it must not be freed.
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

// Needs a control with text services, as the pointer is used unchecked. The -1 keeps a call that
// writes nothing from looking like a position at the top.
LONG ScrollPos(CRichEditUI* edit) {
  LONG pos = -1;
  edit->GetTextServices()->TxGetVScroll(nullptr, nullptr, &pos, nullptr, nullptr);
  return pos;
}

class RichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(w_.Create(nullptr, L"rich", WS_POPUP | WS_VISIBLE, 0, 10, 10, 0, 0), nullptr);
    w_.m_PaintManager.UpdateLayout();
    edit_ = Find(L"edit");
    // A fatal failure here makes gtest skip the test body, so the tests can use edit_ unchecked.
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override { DestroyWindow(w_.GetHWND()); }
  CRichEditUI* Find(const wchar_t* name) {
    CControlUI* c = w_.m_PaintManager.FindControl(name);
    return c ? static_cast<CRichEditUI*>(c->GetInterface(L"RichEdit")) : nullptr;
  }
  // Expects S_OK, so a message that is not handled fails the test and names its number; the return
  // value is the message's own result.
  LRESULT Send(CRichEditUI* edit, UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) {
    LRESULT r = 0;
    EXPECT_EQ(edit->TxSendMessage(msg, wparam, lparam, &r), S_OK) << msg;
    return r;
  }
  void Char(wchar_t c) { SendMessageW(w_.GetHWND(), WM_CHAR, c, 0); }
  // WM_KEYDOWN carries only the key itself, so Ctrl has to be set in the key state around it. It
  // is released again so that later characters are plain typing.
  void CtrlKey(WPARAM vk) {
    win32_SetKeyState(VK_CONTROL, true);
    SendMessageW(w_.GetHWND(), WM_KEYDOWN, vk, 0);
    win32_SetKeyState(VK_CONTROL, false);
  }
  // Moves the pointer to the control's centre, then turns the wheel there. The move takes client
  // coordinates and the wheel message screen coordinates, hence the conversion between them. A
  // negative delta scrolls down.
  void Wheel(CControlUI* over, int delta) {
    const RECT r = over->GetPos();
    POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    SendMessageW(w_.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    ClientToScreen(w_.GetHWND(), &pt);
    SendMessageW(w_.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(pt.x, pt.y));
  }

  kit_test::LayoutWnd w_{kLayout};
  CRichEditUI* edit_ = nullptr;
};

TEST_F(RichEditTest, KeysAndTheEditMessagesGoThroughTheTextServices) {
  ASSERT_NE(edit_->GetTextServices(), nullptr);
  ASSERT_NE(edit_->GetTextHost(), nullptr);
  edit_->SetFocus();
  for (wchar_t c : std::wstring(L"ab中")) Char(c);
  EXPECT_EQ(std::wstring(edit_->GetText().GetData()), L"ab中");
  EXPECT_TRUE(w_.Saw(DUI_MSGTYPE_TEXTCHANGED, L"edit"));
  // Return is the window's unless the box wants returns.
  SendMessageW(w_.GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
  Char(L'\r');
  EXPECT_TRUE(w_.Saw(DUI_MSGTYPE_RETURN, L"edit"));
  EXPECT_EQ(Send(edit_, WM_GETTEXTLENGTH), 3);

  Send(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"/d"));
  wchar_t range[8] = {0};
  // Positions 1 up to but not including 4 of "ab中/d" are "b中/", three characters; the null after
  // them still fits the buffer of eight.
  TEXTRANGEW tr{{1, 4}, range};
  EXPECT_EQ(Send(edit_, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)), 3);
  EXPECT_STREQ(range, L"b中/");

  // Cutting the first two characters leaves the caret at 0, which is why the paste below lands in
  // front of "中/d".
  Send(edit_, EM_SETSEL, 0, 2);
  Send(edit_, WM_CUT);
  EXPECT_EQ(ClipboardText(), L"ab");
  EXPECT_EQ(std::wstring(edit_->GetText().GetData()), L"中/d");
  PutAnsiText("xy");
  REPASTESPECIAL special{0, 0};
  Send(edit_, EM_PASTESPECIAL, CF_TEXT, reinterpret_cast<LPARAM>(&special));
  EXPECT_EQ(std::wstring(edit_->GetText().GetData()), L"xy中/d");

  IRichEditOle* ole = nullptr;
  EXPECT_EQ(Send(edit_, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)), TRUE);
  ASSERT_NE(ole, nullptr);
  EXPECT_EQ(ole->GetObjectCount(), 0);
  // The interface comes with a reference that the caller has to release.
  ole->Release();
  IDropTarget* target = nullptr;
  ASSERT_EQ(edit_->GetTextServices()->TxGetDropTarget(reinterpret_cast<void**>(&target)), S_OK);
  ASSERT_NE(target, nullptr);
  target->Release();

  // The program's text replaces all, the caret at its end, cut at the
  // character limit; appended text goes after it. Neither is told as a
  // change, as the user's are.
  const size_t told = w_.seen.size();
  edit_->SetText(L"12");
  edit_->AppendText(L"34");
  EXPECT_EQ(w_.seen.size(), told);
  EXPECT_EQ(std::wstring(edit_->GetText().GetData()), L"1234");
  EXPECT_EQ(edit_->GetTextLength(), 4);
  CHARRANGE sel{};
  Send(edit_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(sel.cpMin, 4);
  // 80 characters against the layout's maxchar of 50.
  edit_->SetText(std::wstring(80, L'q').c_str());
  EXPECT_EQ(edit_->GetTextLength(), 50);
}

TEST_F(RichEditTest, ReadOnlyTextIsSelectedWithTheMouseAndCopied) {
  CRichEditUI* note = Find(L"note");
  ASSERT_NE(note, nullptr);
  // Inset 2 and padding 10 make 12 at the left; inset 2 and padding 5 make 7 at the top and
  // bottom.
  const RECT r = note->GetTextRect();
  // The text lies inside the inset and the text padding.
  EXPECT_EQ(r.left, note->GetPos().left + 12);
  EXPECT_EQ(r.top, note->GetPos().top + 7);
  EXPECT_EQ(r.bottom, note->GetPos().bottom - 7);
  const int y = r.top + 8;
  SendMessageW(w_.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(r.left + 1, y));
  SendMessageW(w_.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 1, y));
  SendMessageW(w_.GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.right - 2, y));
  SendMessageW(w_.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(r.right - 2, y));
  EXPECT_TRUE(note->IsFocused());
  CHARRANGE sel{};
  Send(note, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(sel.cpMin, 0);
  // All seven characters of "copy me", as the drag ends near the right edge, well past the text.
  EXPECT_EQ(sel.cpMax, 7);
  CtrlKey('C');
  EXPECT_EQ(ClipboardText(), L"copy me");
  Char(L'x');
  EXPECT_EQ(std::wstring(note->GetText().GetData()), L"copy me");

  // The selection is drawn in the highlight colour.
  w_.m_PaintManager.Invalidate();
  // Paints at once instead of waiting for a message loop, so the pixels read next show the
  // selection.
  UpdateWindow(w_.GetHWND());
  testing_support::WindowPixels px;
  ASSERT_TRUE(testing_support::ReadWindowPixels(w_.GetHWND(), &px));
  int highlighted = 0;
  // Counts along one row of pixels, since glyphs cover part of the highlight and a single probe
  // could hit one. The mask drops the alpha.
  for (int x = r.left; x < r.right; ++x) highlighted += (px.At(x, y) & 0xFFFFFF) == 0xB4D5FEu ? 1 : 0;
  EXPECT_GT(highlighted, 10);
}

TEST_F(RichEditTest, TallTextTakesTheWheelAndShortTextLeavesItToItsContainer) {
  std::wstring tall;
  // 12 times 5 is 60 characters, of which maxchar keeps 50: ten lines, still more than the box of
  // height 60 shows.
  for (int i = 0; i < 12; ++i) tall += L"line\r";
  edit_->SetText(tall.c_str());
  EXPECT_EQ(ScrollPos(edit_), 0);  // a program's text shows from its start
  Wheel(edit_, -WHEEL_DELTA);
  EXPECT_GT(ScrollPos(edit_), 0);
  Send(edit_, WM_VSCROLL, SB_TOP);
  EXPECT_EQ(ScrollPos(edit_), 0);
  // Typing at the end keeps the caret in view.
  edit_->SetFocus();
  Send(edit_, EM_SETSEL, WPARAM(-1), -1);
  Send(edit_, EM_SETSEL, static_cast<WPARAM>(tall.size()), static_cast<LPARAM>(tall.size()));
  Char(L'z');
  EXPECT_GT(ScrollPos(edit_), 0);

  // The list is 60 high and holds 30 + 200 = 230, so it has room to scroll, while the single short
  // line inside it has none.
  CRichEditUI* line = Find(L"line");
  auto* list = static_cast<CContainerUI*>(w_.m_PaintManager.FindControl(L"list")->GetInterface(L"Container"));
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(list->GetScrollPos().cy, 0);
  Wheel(line, -WHEEL_DELTA);
  EXPECT_GT(list->GetScrollPos().cy, 0);
}

TEST(RichEditWithoutTextServices, TheKitDrawsAndEditsItself) {
  CRichEditUI::SetTextServicesLibrary(L"no_such_msftedit.dll");
  kit_test::LayoutWnd w(kLayout);
  ASSERT_NE(w.Create(nullptr, L"rich", WS_POPUP | WS_VISIBLE, 0, 10, 10, 0, 0), nullptr);
  // The name is a static setting that outlasts this window, so it is put back for whatever is
  // created later.
  CRichEditUI::SetTextServicesLibrary(L"msftedit.dll");
  w.m_PaintManager.UpdateLayout();
  auto* edit = static_cast<CRichEditUI*>(w.m_PaintManager.FindControl(L"edit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetTextServices(), nullptr);
  // Starts at 1 to show that the call writes 0 even when it answers S_FALSE.
  LRESULT r = 1;
  EXPECT_EQ(edit->TxSendMessage(WM_GETTEXTLENGTH, 0, 0, &r), S_FALSE);
  EXPECT_EQ(r, 0);
  edit->SetFocus();
  for (wchar_t c : std::wstring(L"ok")) SendMessageW(w.GetHWND(), WM_CHAR, c, 0);
  EXPECT_EQ(std::wstring(edit->GetText().GetData()), L"ok");
  edit->AppendText(L"!");
  EXPECT_EQ(edit->GetTextLength(), 3);
  DestroyWindow(w.GetHWND());
}

// The text in its colour where the control stands, the tip in an empty box
// without the focus.
TEST_F(RichEditTest, DrawsItsTextAndItsTip) {
  edit_->SetText(L"WWW");
  CRichEditUI* note = Find(L"note");
  note->SetText(L"");
  note->SetTipValue(L"tip");
  note->SetTipValueColor(0xFFFF0000);
  w_.m_PaintManager.Invalidate();
  UpdateWindow(w_.GetHWND());
  testing_support::WindowPixels px;
  ASSERT_TRUE(testing_support::ReadWindowPixels(w_.GetHWND(), &px));
  auto count = [&](const RECT& r, auto keep) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += keep(px.At(x, y)) ? 1 : 0;
    return n;
  };
  // Pixels are 0xAARRGGBB. The limits accept smoothed glyph edges, yet reject the white
  // background: 0xFFFFFFFF has enough blue, but its red of 0xFF is not below 0x80.
  auto bluish = [](uint32_t c) { return (c & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) < 0x80; };
  auto reddish = [](uint32_t c) { return ((c >> 16) & 0xFF) > 0xC0 && (c & 0xFF) < 0x80; };
  EXPECT_GT(count(edit_->GetTextRect(), bluish), 20);
  EXPECT_GT(count(note->GetTextRect(), reddish), 10);
  testing_support::SaveWindowPng(w_.GetHWND(), std::string(::testing::TempDir()) + "/rich_edit.png");
}

}  // namespace
