// The text services loaded by name as a host would: typing (Chinese and
// characters above U+FFFF too), editing keys and the selection, the limit,
// the text in code page 1200, wrapped lines, natural size, change
// notices, read-only, the caret, and what it draws; cut, copy, paste and
// undo through the clipboard; embedded objects, the OLE callback and drops;
// vertical scrolling.
#include <richole.h>
#include <textserv.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A host of fixed formats and client rectangle, recording what the text
// services ask of it.
class TestHost : public ITextHost {
 public:
  // Both formats are filled once and handed out by pointer later. The face is copied as UTF-16
  // units together with its terminator: four characters and the null make 10 bytes.
  TestHost() {
    // cbSize tells a reader which version of the structure it holds, so it must be the size of
    // CHARFORMAT2W even though TxGetCharFormat hands the format out through the shorter
    // CHARFORMATW type.
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_SIZE | CFM_FACE | CFM_COLOR;
    // yHeight is in twips, 1440 to the inch: 20 * 1440 / 96 = 300 twips. Tests that expect a line
    // of at least 20 pixels or a caret taller than 15 depend on this size.
    cf.yHeight = 20 * 1440 / 96;  // 20 pixels
    cf.crTextColor = RGB(0, 0, 255);
    const char16_t face[] = u"微软雅黑";
    std::memcpy(cf.szFaceName, face, sizeof face);
    pf.cbSize = sizeof pf;
    pf.dwMask = PFM_ALIGNMENT;
    pf.wAlignment = PFA_LEFT;
  }
  // Each interface asked for is refused, with the out pointer cleared as COM requires; the text
  // services get the host through the pointer passed at creation.
  HRESULT QueryInterface(const IID&, void** o) override {
    *o = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constant because the host is a plain member or local of a test. Its lifetime is
  // that of its scope, and releasing it must not delete it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // There is no window behind this host and so no device context to lend. Layout and caret
  // positions have to come out right without one.
  HDC TxGetDC() override { return nullptr; }
  INT TxReleaseDC(HDC) override { return 1; }
  BOOL TxShowScrollBar(INT, BOOL) override { return TRUE; }
  BOOL TxEnableScrollBar(INT, INT) override { return TRUE; }
  BOOL TxSetScrollRange(INT, LONG, INT, BOOL) override { return TRUE; }
  BOOL TxSetScrollPos(INT, INT, BOOL) override { return TRUE; }
  void TxInvalidateRect(LPCRECT, BOOL) override { ++invalidated; }
  void TxViewChange(BOOL) override {}
  BOOL TxCreateCaret(HBITMAP, INT w, INT h) override {
    caret_size = SIZE{w, h};
    return TRUE;
  }
  BOOL TxShowCaret(BOOL show) override {
    caret_shown = show != FALSE;
    return TRUE;
  }
  BOOL TxSetCaretPos(INT x, INT y) override {
    caret = POINT{x, y};
    return TRUE;
  }
  BOOL TxSetTimer(UINT, UINT) override { return TRUE; }
  void TxKillTimer(UINT) override {}
  void TxScrollWindowEx(INT, INT, LPCRECT, LPCRECT, HRGN, LPRECT, UINT) override {}
  void TxSetCapture(BOOL c) override { captured = c != FALSE; }
  void TxSetFocus() override {}
  void TxSetCursor(HCURSOR, BOOL) override {}
  // Screen and client coordinates are the same here: the point is left untouched and success is
  // reported. Drop positions in the tests can therefore be written straight in client coordinates.
  BOOL TxScreenToClient(LPPOINT) override { return TRUE; }
  BOOL TxClientToScreen(LPPOINT) override { return TRUE; }
  HRESULT TxActivate(LONG*) override { return S_OK; }
  HRESULT TxDeactivate(LONG) override { return S_OK; }
  HRESULT TxGetClientRect(LPRECT rc) override {
    *rc = client;
    return S_OK;
  }
  HRESULT TxGetViewInset(LPRECT rc) override {
    *rc = RECT{0, 0, 0, 0};
    return S_OK;
  }
  // Hands out the address of the host's own member, not a copy, so cf has to stay alive and in
  // place for as long as the text services may read it. TxGetParaFormat works the same way.
  HRESULT TxGetCharFormat(const CHARFORMATW** f) override {
    *f = &cf;
    return S_OK;
  }
  HRESULT TxGetParaFormat(const PARAFORMAT** f) override {
    *f = &pf;
    return S_OK;
  }
  COLORREF TxGetSysColor(int) override { return RGB(200, 220, 255); }
  HRESULT TxGetBackStyle(TXTBACKSTYLE* s) override {
    *s = TXTBACK_TRANSPARENT;
    return S_OK;
  }
  HRESULT TxGetMaxLength(DWORD* n) override {
    *n = max_length;
    return S_OK;
  }
  // Read from a field so that a test can change it midway. After changing scroll_bars the test
  // also reports TXTBIT_SCROLLBARCHANGE through OnTxPropertyBitsChange.
  HRESULT TxGetScrollBars(DWORD* b) override {
    *b = scroll_bars;
    return S_OK;
  }
  // S_FALSE means that there is no password character, so the buffer is left unwritten.
  HRESULT TxGetPasswordChar(WCHAR*) override { return S_FALSE; }
  HRESULT TxGetAcceleratorPos(LONG* p) override {
    *p = -1;
    return S_OK;
  }
  HRESULT TxGetExtent(LPSIZEL) override { return E_NOTIMPL; }
  HRESULT OnTxCharFormatChange(const CHARFORMATW*) override { return S_OK; }
  HRESULT OnTxParaFormatChange(const PARAFORMAT*) override { return S_OK; }
  // Answers just the bits that were asked for. With the default bits, a mask of TXTBIT_MULTILINE |
  // TXTBIT_READONLY gives TXTBIT_MULTILINE alone.
  HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override {
    *bits = property_bits & mask;
    return S_OK;
  }
  // Codes are kept in order of arrival, so a test can check both how many notices came and which
  // ones.
  HRESULT TxNotify(DWORD code, void*) override {
    notices.push_back(code);
    return S_OK;
  }
  HIMC TxImmGetContext() override { return nullptr; }
  void TxImmReleaseContext(HIMC) override {}
  // With no selection bar and zero view insets the text begins exactly at client.left, which the
  // caret checks after a click rely on.
  HRESULT TxGetSelectionBarWidth(LONG* w) override {
    *w = 0;
    return S_OK;
  }

  CHARFORMAT2W cf{};
  PARAFORMAT2 pf{};
  // 300 pixels wide and 200 high, and away from the origin: a position measured from the
  // rectangle's corner differs from one measured from the window's, so mixing the two shows up in
  // the caret and drawing checks.
  RECT client{10, 20, 310, 220};
  DWORD max_length = 150;
  DWORD property_bits = TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
  DWORD scroll_bars = 0;
  std::vector<DWORD> notices;
  int invalidated = 0;
  SIZE caret_size{0, 0};
  // Starts at a point outside the client rectangle, so a caret that was not placed is easy to tell
  // from one at the text's start.
  POINT caret{-1, -1};
  bool caret_shown = false, captured = false;
};

// Each test gets a fresh host and a fresh text services object with focus. The host is a member,
// so it outlives the release of ts_ in TearDown.
class TextServicesTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends the set-up and gtest skips the test body, so the tests can use ts_
  // without checking it.
  void SetUp() override {
    module_ = LoadLibraryA("msftedit.dll");
    ASSERT_NE(module_, nullptr);
    auto create = reinterpret_cast<PCreateTextServices>(GetProcAddress(module_, "CreateTextServices"));
    ASSERT_NE(create, nullptr);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(create(nullptr, &host_, &unknown), S_OK);
    // QueryInterface adds a reference for ts_. Dropping the one held through unknown afterwards
    // leaves the fixture with a single reference, which TearDown gives back.
    ASSERT_EQ(unknown->QueryInterface(IID_ITextServices, reinterpret_cast<void**>(&ts_)), S_OK);
    unknown->Release();
    // Change notices are sent only when the event mask asks for them, so this has to come before
    // any typing whose EN_CHANGE a test counts.
    Send(EM_SETEVENTMASK, 0, ENM_CHANGE);
    ts_->OnTxInPlaceActivate(&host_.client);
    Send(WM_SETFOCUS);
  }
  // ts_ is still null when SetUp failed before the interface was obtained, but gtest runs TearDown
  // all the same.
  void TearDown() override {
    if (ts_) ts_->Release();
  }

  // Returns the message's own result and separately expects S_OK, meaning that the message was
  // handled. Tests that expect S_FALSE call TxSendMessage directly, since this helper would report
  // a failure.
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) {
    LRESULT r = 0;
    EXPECT_EQ(ts_->TxSendMessage(msg, w, l, &r), S_OK) << msg;
    return r;
  }
  // Sends one WM_CHAR for each UTF-16 unit, so a character above U+FFFF arrives as two messages,
  // high surrogate first.
  void Type(const std::u16string& units) {
    for (char16_t c : units) Send(WM_CHAR, c);
  }
  // The modifiers are set before the key goes down, because the handler can only learn of them
  // from the key state, and cleared afterwards so that they do not leak into the next key. No
  // WM_CHAR follows: Ctrl+X and the like must work from WM_KEYDOWN alone.
  void Key(WPARAM vk, bool shift = false, bool ctrl = false) {
    win32_SetKeyState(VK_SHIFT, shift);
    win32_SetKeyState(VK_CONTROL, ctrl);
    Send(WM_KEYDOWN, vk);
    win32_SetKeyState(VK_SHIFT, false);
    win32_SetKeyState(VK_CONTROL, false);
  }
  // Asks for the length first and then for the text, both in UTF-16 units. For "ab" n is 2, the
  // buffer gets 3 units to hold the terminator, 6 bytes are offered, and the 2 units reported back
  // trim the terminator off again. Paragraph ends come out as a single \r.
  std::u16string Text() {
    GETTEXTLENGTHEX how{GTL_DEFAULT, CP_UNICODE_UTF16};
    const LRESULT n = Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how));
    std::u16string out(static_cast<size_t>(n) + 1, u'\0');
    GETTEXTEX get{static_cast<DWORD>(out.size() * 2), GT_DEFAULT, CP_UNICODE_UTF16, nullptr, nullptr};
    const LRESULT got = Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(&out[0]));
    out.resize(static_cast<size_t>(got));
    return out;
  }
  CHARRANGE Selection() {
    CHARRANGE cr{};
    Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    return cr;
  }
  // EM_GETLINE reads the buffer's capacity from its first WORD, so that must be written before
  // sending. Offering 63 of the 64 elements keeps the last one zero. The text is built from the
  // returned count, as the message does not promise a terminator.
  std::wstring Line(int i) {
    wchar_t buffer[64] = {0};
    const WORD room = 63;
    std::memcpy(buffer, &room, sizeof room);
    const LRESULT n = Send(EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
    return std::wstring(buffer, static_cast<size_t>(n));
  }
  // w and h go in as the room available and come back as the size needed; width is thus the width
  // to wrap at. The height of 1000 is only a starting value.
  SIZE Natural(LONG width) {
    LONG w = width, h = 1000;
    SIZEL extent{-1, -1};
    EXPECT_EQ(ts_->TxGetNaturalSize(DVASPECT_CONTENT, nullptr, nullptr, nullptr, TXTNS_FITTOCONTENT, &extent, &w, &h),
              S_OK);
    return SIZE{w, h};
  }

  HMODULE module_ = nullptr;
  TestHost host_;
  ITextServices* ts_ = nullptr;
};

// Two ways of counting meet here. Text() gives six UTF-16 units, since the last character takes
// two, while WM_GETTEXTLENGTH gives 5, because one wchar_t holds that whole character. Six WM_CHAR
// messages give five notices: the first half of the pair raises none.
TEST_F(TextServicesTest, TypingChineseLatinAndAstralTextInCodePage1200) {
  Type(u"ab中文");
  Type(u"\xD834\xDD1E");  // one character in two units, as WM_CHAR brings it
  EXPECT_EQ(Text(), u"ab中文\xD834\xDD1E");
  EXPECT_EQ(Send(WM_GETTEXTLENGTH), 5);  // wide characters of the layer
  wchar_t wide[16] = {0};
  Send(WM_GETTEXT, 16, reinterpret_cast<LPARAM>(wide));
  EXPECT_STREQ(wide, L"ab中文\U0001D11E");
  // One change notice per character; control characters other than
  // Return, Tab and Backspace type nothing.
  EXPECT_EQ(host_.notices, std::vector<DWORD>(5, EN_CHANGE));
  Type(u"\x01\x1B");
  EXPECT_EQ(Text(), u"ab中文\xD834\xDD1E");
  // Without the change bit in the event mask no notice comes.
  Send(EM_SETEVENTMASK, 0, 0);
  Type(u"x");
  EXPECT_EQ(host_.notices.size(), 5u);
}

// The steps build on each other, so each expected position follows from the text left by the step
// before. Changing one step means working out the later numbers again.
TEST_F(TextServicesTest, EditingKeysMoveTheCaretAndTheSelection) {
  Type(u"hello world");
  Key(VK_HOME);
  EXPECT_EQ(Selection().cpMin, 0);
  // The move goes past the space after the word: "hello " is 6 characters, so the caret lands
  // before "world".
  Key(VK_RIGHT, false, true);  // a word
  EXPECT_EQ(Selection().cpMax, 6);
  Key(VK_END, true);
  EXPECT_EQ(Selection().cpMin, 6);
  EXPECT_EQ(Selection().cpMax, 11);
  // Typing replaces the selection from 6 to 11; the first character removes "world" and the rest
  // follow it.
  Type(u"there");
  EXPECT_EQ(Text(), u"hello there");
  Type(u"\b\b");
  EXPECT_EQ(Text(), u"hello the");
  Key(VK_HOME);
  Key(VK_DELETE);
  EXPECT_EQ(Text(), u"ello the");
  Key('A', false, true);
  EXPECT_EQ(Selection().cpMin, 0);
  EXPECT_EQ(Selection().cpMax, 8);
  Key(VK_LEFT);  // collapses to the start
  EXPECT_EQ(Selection().cpMax, 0);
  // Return makes a paragraph; Up and Down keep to the lines.
  Key(VK_END, false, true);
  // Ctrl+End has put the caret at 8. Return takes position 8 and z position 9, so the text has 10
  // units and its second line starts at 9. Up must therefore land at 8 or less, and Down returns
  // to 10.
  Type(u"\rz");
  EXPECT_EQ(Text(), u"ello the\rz");
  Key(VK_UP);
  EXPECT_LE(Selection().cpMin, 8);
  Key(VK_DOWN);
  EXPECT_EQ(Selection().cpMin, 10);
  // Backspace over a character above U+FFFF takes both units.
  Type(u"\xD834\xDD1E");
  Type(u"\b");
  EXPECT_EQ(Text(), u"ello the\rz");
}

TEST_F(TextServicesTest, TheLimitStopsTypingButNotTheProgramsText) {
  // The limit is the host's max_length of 150. After 149 characters b takes the last place and c
  // is refused.
  Type(std::u16string(149, u'a'));
  Type(u"bc");
  EXPECT_EQ(Text().size(), 150u);
  EXPECT_EQ(Text().back(), u'b');
  // Replacing what is selected needs only the room it frees.
  Send(EM_SETSEL, 0, 2);
  // x replaces the two selected characters, leaving 149, y fills the text to 150 and z is refused.
  Type(u"xyz");
  EXPECT_EQ(Text().size(), 150u);
  EXPECT_EQ(Text().substr(0, 2), u"xy");
  const std::wstring longer(400, L'q');
  Send(EM_SETSEL, 0, -1);
  // Text put in by the program is not held to the limit: 400 characters go in although it is still
  // 150.
  Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(longer.c_str()));
  EXPECT_EQ(Text().size(), 400u);
  // The new limit lies two above the current length, so 1 and 2 are taken and 3 is refused.
  Send(EM_EXLIMITTEXT, 0, 402);
  Type(u"123");
  EXPECT_EQ(Text().size(), 402u);
}

TEST_F(TextServicesTest, LinesWrapAtTheClientWidthAndTheNaturalSizeFollows) {
  const std::wstring text = L"one two three four five six seven eight nine ten eleven twelve\rlast";
  Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  const LRESULT lines = Send(EM_GETLINECOUNT);
  EXPECT_GE(lines, 3);  // the first paragraph wraps in 300 pixels
  EXPECT_EQ(Line(static_cast<int>(lines) - 1), L"last");
  EXPECT_EQ(Line(0).substr(0, 4), L"one ");
  // A line's index is the position of its first character in the whole text. The last line holds
  // the four letters of "last", so it starts four from the end; the \r before it counts as one
  // character.
  EXPECT_EQ(Send(EM_LINEINDEX, static_cast<WPARAM>(lines - 1)), static_cast<LRESULT>(text.size() - 4));
  // At 2000 pixels the first paragraph fits on one line and the width is that of the line, more
  // than the client's 300. At 120 it wraps, which costs height.
  const SIZE wide = Natural(2000), narrow = Natural(120);
  EXPECT_GT(wide.cx, 300);
  EXPECT_LE(narrow.cx, 120);
  EXPECT_GT(narrow.cy, wide.cy);
  // An empty text is one line high; the empty line after a last Return
  // is left out of the size.
  Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  const SIZE empty = Natural(300);
  EXPECT_EQ(empty.cx, 0);
  EXPECT_GT(empty.cy, 15);
  Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"ab\r"));
  EXPECT_EQ(Send(EM_GETLINECOUNT), 2);
  // The line count includes the empty line after the \r and says 2, yet the height is that of a
  // single line.
  EXPECT_EQ(Natural(300).cy, empty.cy);
  Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"ab\rcd"));
  EXPECT_EQ(Natural(300).cy, 2 * empty.cy);
}

TEST_F(TextServicesTest, ReadOnlyRefusesTypingAndTheCaretFollowsTheMouse) {
  Type(u"abcdef");
  // The first argument says which bits change and the second gives their new values.
  // host_.property_bits stays as it was; the new state travels in the call alone.
  ts_->OnTxPropertyBitsChange(TXTBIT_READONLY, TXTBIT_READONLY);
  Type(u"x\b");
  Key(VK_DELETE);
  EXPECT_EQ(Text(), u"abcdef");
  ts_->OnTxPropertyBitsChange(TXTBIT_READONLY, 0);
  // A click left of the text puts the caret first, right of it last.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(host_.client.left + 1, host_.client.top + 5));
  EXPECT_TRUE(host_.captured);
  Send(WM_LBUTTONUP, 0, MAKELPARAM(host_.client.left + 1, host_.client.top + 5));
  EXPECT_FALSE(host_.captured);
  EXPECT_EQ(Selection().cpMax, 0);
  EXPECT_EQ(host_.caret.x, host_.client.left);
  EXPECT_EQ(host_.caret.y, host_.client.top);
  EXPECT_GT(host_.caret_size.cy, 15);
  // The button is left down on purpose of the drag below: this press sets the anchor at 6, and the
  // move back to the left edge extends the selection from there to 0.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(host_.client.right - 5, host_.client.top + 5));
  EXPECT_EQ(Selection().cpMax, 6);
  EXPECT_GT(host_.caret.x, host_.client.left + 30);
  // A drag selects.
  Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(host_.client.left + 1, host_.client.top + 5));
  Send(WM_LBUTTONUP, 0, MAKELPARAM(host_.client.left + 1, host_.client.top + 5));
  EXPECT_EQ(Selection().cpMin, 0);
  EXPECT_EQ(Selection().cpMax, 6);
  Send(WM_KILLFOCUS);
  EXPECT_FALSE(host_.caret_shown);
}

// The text is 21 lines of at least 20 pixels, 420 or more in all, against a view of 200. At 20 * 5
// + 3 = 103 characters it stays under the typing limit of 150, which would otherwise cut it short.
TEST_F(TextServicesTest, TallTextScrollsAndTheCaretStaysInViewWhenAsked) {
  auto scroll_pos = [&] {
    LONG pos = -1;
    EXPECT_EQ(ts_->TxGetVScroll(nullptr, nullptr, &pos, nullptr, nullptr), S_OK);
    return pos;
  };
  std::u16string tall;
  for (int i = 0; i < 20; ++i) tall += u"line\r";
  tall += u"end";
  // Without ES_AUTOVSCROLL the view stays where it is: the caret leaves it.
  Type(tall);
  EXPECT_EQ(scroll_pos(), 0);
  EXPECT_GT(host_.caret.y, host_.client.bottom);
  Send(WM_SETTEXT);
  // The host's answer has to change before the notice is sent, so that asking TxGetScrollBars in
  // response to it finds the new style.
  host_.scroll_bars = ES_AUTOVSCROLL;
  ts_->OnTxPropertyBitsChange(TXTBIT_SCROLLBARCHANGE, TXTBIT_SCROLLBARCHANGE);
  Type(tall);
  LONG max = 0, page = 0;
  BOOL enabled = FALSE;
  ts_->TxGetVScroll(nullptr, &max, nullptr, &page, &enabled);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(page, host_.client.bottom - host_.client.top);
  // The furthest scroll position: the whole text's height less one page. With 21 lines of 20
  // pixels that would be 420 - 200 = 220.
  const LONG bottom = max - page;
  // The view need only bring the caret in, not the full height of the last line, hence the few
  // pixels of slack.
  EXPECT_GE(scroll_pos(), bottom - 3);
  EXPECT_LE(host_.caret.y + host_.caret_size.cy, host_.client.bottom);
  EXPECT_GE(host_.caret.y, host_.client.top);
  POINT at{-1, -1};
  Send(EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&at));
  EXPECT_EQ(at.y, scroll_pos());

  // WM_VSCROLL's requests, kept inside the text.
  struct Case {
    WPARAM request;
    LONG from, to;
  };
  Send(WM_VSCROLL, SB_TOP);
  Send(WM_VSCROLL, SB_LINEDOWN);
  // The line height is measured by scrolling one line from the top, so that the cases below hold
  // whatever height the font gives.
  const LONG line = scroll_pos();
  EXPECT_GE(line, 20);
  // Each case starts at from and expects to. Steps past either end stop there, and a page is the
  // view less one line, so that a line stays visible: with lines of 20 pixels, 200 - 20 = 180.
  // SB_THUMBPOSITION carries its target in the high word.
  for (const Case& c : {Case{SB_TOP, bottom, 0}, Case{SB_LINEUP, 0, 0}, Case{SB_LINEDOWN, 0, line},
                        Case{SB_BOTTOM, 0, bottom}, Case{SB_LINEDOWN, bottom, bottom},
                        Case{SB_LINEUP, 2 * line, line}, Case{MAKEWPARAM(SB_THUMBPOSITION, 30), 0, 30},
                        Case{SB_PAGEDOWN, 0, page - line}, Case{SB_PAGEUP, bottom, bottom - (page - line)}}) {
    // Setting the position first makes each case independent of where the one before it ended.
    POINT from{0, c.from};
    Send(EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&from));
    Send(WM_VSCROLL, c.request);
    EXPECT_EQ(scroll_pos(), c.to) << LOWORD(c.request) << " from " << c.from;
  }
  // A click at the top of the view finds the line scrolled there.
  Send(WM_VSCROLL, SB_TOP);
  EXPECT_GT(host_.caret.y, host_.client.bottom);  // the caret moved with the text
  // Two lines down from the top put the third line at the upper edge. Each line before it is
  // "line\r", five characters, so a click there must give position 10 and a caret exactly at
  // client.top.
  Send(WM_VSCROLL, SB_LINEDOWN);
  Send(WM_VSCROLL, SB_LINEDOWN);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(host_.client.left + 1, host_.client.top + 2));
  Send(WM_LBUTTONUP, 0, MAKELPARAM(host_.client.left + 1, host_.client.top + 2));
  EXPECT_EQ(Selection().cpMin, 10);  // the third line
  EXPECT_EQ(host_.caret.y, host_.client.top);
  // The wheel scrolls three lines a notch; a text that fits leaves it.
  LRESULT ignored = 0;
  // Sent directly because the same message is expected to return S_FALSE further down. The view
  // was two lines down and one notch adds three, hence 5 * line.
  EXPECT_EQ(ts_->TxSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0, &ignored), S_OK);
  EXPECT_EQ(scroll_pos(), 5 * line);
  // A program's text starts at the top.
  Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"short"));
  EXPECT_EQ(scroll_pos(), 0);
  // S_FALSE reports the message as not handled, which lets a host pass the wheel on to something
  // else that scrolls.
  EXPECT_EQ(ts_->TxSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0, &ignored), S_FALSE);
  // One line has nothing to scroll.
  ts_->OnTxPropertyBitsChange(TXTBIT_MULTILINE, 0);
  EXPECT_EQ(ts_->TxSendMessage(WM_VSCROLL, SB_BOTTOM, 0, &ignored), S_FALSE);
}

// The surface is larger than the client rectangle and the update rectangle covers all of it, so
// drawing that is not clipped to the client rectangle shows up as non-zero pixels outside. Nothing
// fills the background, as the host asks for a transparent one.
TEST_F(TextServicesTest, DrawsTheTextInItsColourOnAnyDeviceContext) {
  Type(u"WW中");
  const int w = 320, h = 240;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0);
  HDC dc = gdi_CreateSurfaceDC(pixels.data(), w, h, w * 4);
  ASSERT_NE(dc, nullptr);
  RECT update{0, 0, w, h};
  ASSERT_EQ(ts_->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &host_.client, nullptr, &update, nullptr,
                        0, TXTVIEW_ACTIVE),
            S_OK);
  DeleteDC(dc);
  int blue = 0, outside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
      const bool inside = x >= host_.client.left && x < host_.client.right && y >= host_.client.top &&
                          y < host_.client.bottom;
      if (!inside && p) ++outside;
      // An opaque pixel with full blue in the low byte. COLORREF keeps blue in its third byte
      // instead, so this also checks the conversion. Partly covered edge pixels do not match and
      // are not counted.
      if (p == 0xFF0000FFu) ++blue;
    }
  EXPECT_GT(blue, 20);  // fully covered pixels in the text colour
  EXPECT_EQ(outside, 0);
  // Without a context there is nothing to draw on.
  EXPECT_NE(ts_->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, nullptr, nullptr, &host_.client, nullptr, &update,
                        nullptr, 0, TXTVIEW_ACTIVE),
            S_OK);
}

// Puts text on the clipboard as another program would, with the terminator that CF_UNICODETEXT
// requires. EmptyClipboard comes first so that formats from earlier steps do not linger.
void PutClipboardText(const std::wstring& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // From here on the clipboard owns the block, so it must not be freed or written to here.
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
}

// The two marker strings tell an unavailable clipboard from one without text when a comparison
// fails. The handle stays the clipboard's: the text is copied out while the block is locked, and
// the block is not freed.
std::wstring ClipboardText() {
  if (!OpenClipboard(nullptr)) return L"<closed>";
  std::wstring out = L"<none>";
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    out = static_cast<const wchar_t*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

// Cut and each of the two pastes are undo steps of their own, so undoing goes back paste, paste,
// cut, and last the typing as one step. After that nothing is left to undo.
TEST_F(TextServicesTest, CutCopyPasteAndUndoGoThroughTheClipboard) {
  Type(u"hello world");
  Send(EM_SETSEL, 6, 11);
  Key('X', false, true);
  EXPECT_EQ(Text(), u"hello ");
  EXPECT_EQ(ClipboardText(), L"world");
  Key('V', false, true);
  Send(WM_PASTE);
  EXPECT_EQ(Text(), u"hello worldworld");
  Key('Z', false, true);
  EXPECT_EQ(Text(), u"hello world");
  Key('Z', false, true);
  EXPECT_EQ(Text(), u"hello ");
  Key('Z', false, true);
  EXPECT_EQ(Text(), u"hello world");
  EXPECT_EQ(Send(EM_CANUNDO), TRUE);
  // The typing was one step.
  EXPECT_EQ(Send(EM_UNDO), TRUE);
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(Send(EM_CANUNDO), FALSE);
  EXPECT_EQ(Send(EM_UNDO), FALSE);

  // Copy leaves the text; a plain-text paste takes CF_TEXT (made from the
  // wide text); line breaks become paragraph ends.
  Type(u"abc");
  Send(EM_SETSEL, 0, -1);
  Send(WM_COPY);
  EXPECT_EQ(Text(), u"abc");
  PutClipboardText(L"一\r\n二");
  // Collapses the selection to the end; with "abc" still selected the paste would replace it.
  Send(EM_SETSEL, 3, 3);
  REPASTESPECIAL special{0, 0};
  Send(EM_PASTESPECIAL, CF_TEXT, reinterpret_cast<LPARAM>(&special));
  EXPECT_EQ(Text(), u"abc一\r二");
  EXPECT_EQ(Send(EM_CANPASTE), TRUE);

  // An empty clipboard pastes nothing; read-only pastes and cuts nothing.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  Send(WM_PASTE);
  EXPECT_EQ(Text(), u"abc一\r二");
  // The clipboard must hold text again, so that the refusals below are due to read-only and not to
  // having nothing to paste.
  PutClipboardText(L"x");
  Send(EM_SETREADONLY, TRUE);
  Send(WM_PASTE);
  Send(EM_SETSEL, 0, 1);
  Send(WM_CUT);
  EXPECT_EQ(Text(), u"abc一\r二");
  EXPECT_EQ(Send(EM_CANPASTE), FALSE);
}

// An object with a 2:1 extent that records where it was drawn.
class TestObject final : public IOleObject, public IViewObject {
 public:
  // The two bases have separate vtable pointers, so each interface needs its own cast; handing out
  // this as it is would give a wrong pointer for one of them. IUnknown is answered through
  // IOleObject, which keeps the object's identity the same on each query.
  HRESULT QueryInterface(const IID& iid, void** o) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IOleObject)) {
      *o = static_cast<IOleObject*>(this);
    } else if (IsEqualGUID(iid, IID_IViewObject)) {
      *o = static_cast<IViewObject*>(this);
    } else {
      *o = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The count is only recorded. The object lives on the test's stack, so reaching zero must not
  // delete it.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT SetClientSite(IOleClientSite* s) override {
    site = s;
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** s) override {
    *s = site;
    return S_OK;
  }
  HRESULT SetHostNames(const OLECHAR*, const OLECHAR*) override { return S_OK; }
  HRESULT Close(DWORD) override { return S_OK; }
  HRESULT SetMoniker(DWORD, void*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, void**) override { return E_NOTIMPL; }
  HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT DoVerb(LONG, void*, IOleClientSite*, LONG, HWND, LPCRECT) override { return E_NOTIMPL; }
  HRESULT EnumVerbs(void**) override { return E_NOTIMPL; }
  HRESULT Update() override { return S_OK; }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT GetUserType(DWORD, OLECHAR**) override { return E_NOTIMPL; }
  HRESULT SetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
  // The ratio is what the drawing check relies on: 2000 by 1000 comes out as 80 by 40 pixels.
  HRESULT GetExtent(DWORD, SIZE* size) override {
    *size = SIZE{2000, 1000};
    return S_OK;
  }
  HRESULT Advise(void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumAdvise(void**) override { return E_NOTIMPL; }
  HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetColorScheme(void*) override { return E_NOTIMPL; }
  // Paints nothing. The rectangle is copied because the pointer is good only for the length of the
  // call.
  HRESULT Draw(DWORD, LONG, void*, void*, HDC, HDC, const RECT* bounds, const RECT*, BOOL (*)(ULONG_PTR),
               ULONG_PTR) override {
    drawn = *bounds;
    ++draws;
    return S_OK;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, void*, HDC, void**) override { return E_NOTIMPL; }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, void*) override { return E_NOTIMPL; }
  HRESULT GetAdvise(DWORD*, DWORD*, void**) override { return E_NOTIMPL; }

  int refs = 1;
  IOleClientSite* site = nullptr;
  RECT drawn{0, 0, 0, 0};
  int draws = 0;
};

const CLSID kTestClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST_F(TextServicesTest, ObjectsTakeOnePositionMoveWithTheTextAndComeBackWithUndo) {
  IRichEditOle* ole = nullptr;
  ASSERT_EQ(Send(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)), TRUE);
  ASSERT_NE(ole, nullptr);
  TestObject object;
  IOleClientSite* site = nullptr;
  ASSERT_EQ(ole->GetClientSite(&site), S_OK);
  object.SetClientSite(site);
  Type(u"ab");
  REOBJECT reo{};
  reo.cbStruct = sizeof reo;
  // Inserts at the selection instead of a fixed position: after "ab" that is 2. The c typed next
  // lands behind the object, so the caret has moved past it.
  reo.cp = REO_CP_SELECTION;
  reo.clsid = kTestClass;
  reo.poleobj = &object;
  reo.polesite = site;
  reo.dvaspect = DVASPECT_CONTENT;
  reo.dwFlags = REO_BELOWBASELINE;
  ASSERT_EQ(ole->InsertObject(&reo), S_OK);
  Type(u"c");
  // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
  // the \xFFFC escape.
  EXPECT_EQ(Text(), u"ab\xFFFC" u"c");
  EXPECT_EQ(ole->GetObjectCount(), 1);

  // Found by its position only; typing before it moves it.
  Send(EM_SETSEL, 0, 0);
  // One character in front moves the object from 2 to 3. The loop tries each other position of the
  // five-character text, its end at 5 included.
  Type(u"x");
  for (LONG cp : {0L, 1L, 2L, 4L, 5L}) {
    REOBJECT got{};
    got.cbStruct = sizeof got;
    got.cp = cp;
    EXPECT_EQ(ole->GetObject(REO_IOB_USE_CP, &got, REO_GETOBJ_POLEOBJ), E_INVALIDARG) << cp;
  }
  REOBJECT got{};
  got.cbStruct = sizeof got;
  got.cp = 3;
  ASSERT_EQ(ole->GetObject(REO_IOB_USE_CP, &got, REO_GETOBJ_POLEOBJ), S_OK);
  EXPECT_EQ(got.poleobj, static_cast<IOleObject*>(&object));
  EXPECT_TRUE(IsEqualGUID(got.clsid, kTestClass));
  EXPECT_EQ(got.dwFlags, static_cast<DWORD>(REO_BELOWBASELINE));
  // GetObject was asked for the object pointer and returned it with a reference of its own, which
  // the caller has to give back.
  got.poleobj->Release();

  // Drawn fitted to 40 pixels high, 2:1, on the text's line.
  const int w = 320, h = 240;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0);
  HDC dc = gdi_CreateSurfaceDC(pixels.data(), w, h, w * 4);
  RECT update{0, 0, w, h};
  ASSERT_EQ(ts_->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &host_.client, nullptr, &update, nullptr,
                        0, TXTVIEW_ACTIVE),
            S_OK);
  DeleteDC(dc);
  EXPECT_EQ(object.draws, 1);
  EXPECT_EQ(object.drawn.right - object.drawn.left, 80);
  EXPECT_EQ(object.drawn.bottom - object.drawn.top, 40);
  // The three letters "xab" stand before the object on the line, so it cannot start at the left
  // edge.
  EXPECT_GT(object.drawn.left, host_.client.left);
  EXPECT_GE(object.drawn.top, host_.client.top);

  // Deleting over it takes it out; undo brings it back where it was.
  Send(EM_SETSEL, 2, 4);
  Key(VK_DELETE);
  EXPECT_EQ(Text(), u"xa" u"c");
  EXPECT_EQ(ole->GetObjectCount(), 0);
  Key('Z', false, true);
  EXPECT_EQ(Text(), u"xab\xFFFC" u"c");
  EXPECT_EQ(ole->GetObjectCount(), 1);
  // An object character in typed or set text is not an object.
  Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"p\xFFFCq"));
  EXPECT_EQ(Text(), u"pq");
  EXPECT_EQ(ole->GetObjectCount(), 0);
  ole->Release();
}

// A callback that keeps pictures out of pastes and drops, as a host that
// takes them itself would.
class TestCallback final : public IRichEditOleCallback {
 public:
  HRESULT QueryInterface(const IID&, void** o) override {
    *o = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetNewStorage(void**) override { return E_NOTIMPL; }
  HRESULT GetInPlaceContext(void**, void**, void*) override { return E_NOTIMPL; }
  HRESULT ShowContainerUI(BOOL) override { return S_OK; }
  HRESULT QueryInsertObject(CLSID*, void*, LONG) override { return S_OK; }
  HRESULT DeleteObject(IOleObject*) override { return S_OK; }
  // The request is recorded before any decision, so refused ones appear in asked too. Data that
  // offers files is refused whatever refuse says; the flag decides for the rest.
  HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT*, DWORD reco, BOOL, HGLOBAL) override {
    asked.push_back(reco);
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data->QueryGetData(&f) == S_OK) return E_FAIL;
    return refuse ? E_FAIL : S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT GetClipboardData(CHARRANGE*, DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT GetDragDropEffect(BOOL, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }
  int refs = 1;
  bool refuse = false;
  std::vector<DWORD> asked;
};

// The callback is a local and TearDown runs after it is gone, so it has to be unset before the
// test ends. Its count goes from 1 to 2 when set and must be back at 1 afterwards.
TEST_F(TextServicesTest, TheCallbackSeesPastesAndDropsFirst) {
  TestCallback callback;
  ASSERT_EQ(Send(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&callback)), TRUE);
  EXPECT_EQ(callback.refs, 2);
  PutClipboardText(L"pasted");
  callback.refuse = true;
  Send(WM_PASTE);
  EXPECT_EQ(Text(), u"");
  callback.refuse = false;
  Send(WM_PASTE);
  EXPECT_EQ(Text(), u"pasted");

  IDropTarget* target = nullptr;
  // The drop target comes with a reference, released near the end of the test.
  ASSERT_EQ(ts_->TxGetDropTarget(reinterpret_cast<void**>(&target)), S_OK);
  const std::wstring dropped = L" 拖入";
  IDataObject* text = win32_CreateDropData({}, &dropped);
  // The effect goes in as what the source allows and comes back as what the target will do, so the
  // same variable is checked after each call.
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(text, 0, POINTL{0, 0}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // The host's test frame maps screen to client as is: the end of the text.
  ASSERT_EQ(target->Drop(text, 0, POINTL{300, 200}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(Text(), u"pasted 拖入");
  text->Release();

  // Files are the callback's; without text nothing goes in.
  IDataObject* files = win32_CreateDropData({L"/tmp/a.png"}, nullptr);
  // A refused drop still returns S_OK; only the effect, now DROPEFFECT_NONE, says that nothing was
  // taken.
  ASSERT_EQ(target->Drop(files, 0, POINTL{0, 0}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(Text(), u"pasted 拖入");
  files->Release();
  // Entering and dropping the text leave one entry between them, and the file drop leaves another.
  // Both pastes are listed, the refused one first.
  EXPECT_EQ(callback.asked, (std::vector<DWORD>{RECO_PASTE, RECO_PASTE, RECO_DROP, RECO_DROP}));
  target->Release();
  Send(EM_SETOLECALLBACK, 0, 0);
  EXPECT_EQ(callback.refs, 1);
}

TEST(TextServicesFactory, RefusesAggregationAndAMissingHost) {
  HMODULE module = LoadLibraryA("msftedit.dll");
  ASSERT_NE(module, nullptr);
  auto create = reinterpret_cast<PCreateTextServices>(GetProcAddress(module, "CreateTextServices"));
  ASSERT_NE(create, nullptr);
  // Starts as a non-null value that is not a real object, so the check for null proves that the
  // failing call cleared it.
  IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(create(nullptr, nullptr, &unknown), E_INVALIDARG);
  EXPECT_EQ(unknown, nullptr);
  TestHost host;
  // Any non-null outer object asks for aggregation. The host merely serves as one, and a valid
  // host is passed too, so that the outer object is the only reason to refuse.
  EXPECT_EQ(create(reinterpret_cast<IUnknown*>(&host), &host, &unknown), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(create(nullptr, &host, nullptr), E_INVALIDARG);
}

}  // namespace
