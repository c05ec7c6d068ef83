// Chat markup over a real rich edit: the text services, the image object
// server registered as the program registers it, pasted and dropped
// pictures through the server's callback.
#include "chat/RichEditHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PictureInfo.h"
#include "chat/CRichEditUIPlus.h"
#include "string_util.h"
#include "testing/rich_edit_objects.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"

#include <gdi/gdiplus.h>
#include <functional>
#include <memory>
#include <mutex>

using namespace DuiLib;

namespace {

// The tests look the two boxes up by the names "edit" and "plus"; the "RichEditPlus" tag is made
// by EditWnd's CreateControl.
const wchar_t kLayout[] =
    L"<Window size=\"400,200\"><Font name=\"微软雅黑\" size=\"14\" default=\"true\" />"
    L"<VerticalLayout bkcolor=\"#FFFFFFFF\">"
    L"<RichEdit name=\"edit\" height=\"120\" multiline=\"true\" wantreturn=\"true\" textcolor=\"#FF333333\" />"
    L"<RichEditPlus name=\"plus\" height=\"30\" />"
    L"<Control /></VerticalLayout></Window>";

// A window with the kit's rich edit that inserts what the image control's
// callback reports, as the chat window does, and a "RichEditPlus".
class EditWnd : public WindowImplBase {
 public:
  // Set by InitWindow while the window is being created, and null before that. It points into the
  // window's control tree and is not deleted here.
  CRichEditUI* edit = nullptr;
  // The markup of each accepted report in order of arrival, noted before it is inserted.
  std::vector<std::wstring> reported;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"chat_markup_test_wnd"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  // Gives the layout text itself in place of a file name; DuiLib reads a string that starts with
  // '<' as XML.
  CDuiString GetSkinFile() override { return kLayout; }
  CControlUI* CreateControl(LPCTSTR name) override {
    return std::wstring(name) == L"RichEditPlus" ? new CRichEditUIPlus : nullptr;
  }
  void InitWindow() override { edit = static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"edit")); }
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
    if (msg == WM_NOTIFY) {
      auto* n = reinterpret_cast<IMAGEOLE_NOTIFY*>(lparam);
      // The sender's id is compared with this edit's text services pointer, so a report for
      // another edit goes on to the base class.
      if (n->hdr.code == IMAGEOLE_NOTIFY_INSERT && n->hdr.idFrom == reinterpret_cast<UINT_PTR>(edit->GetTextServices())) {
        reported.push_back(n->markup);
        InsertMarkupIntoRichEdit(edit, n->markup);
        handled = TRUE;
        return 0;
      }
    }
    return WindowImplBase::HandleCustomMessage(msg, wparam, lparam, handled);
  }
};

// A 60x30 picture: red left half, blue right half, as a bottom-up DIB.
std::vector<uint8_t> Dib() {
  const int w = 60, h = 30;
  // A 40-byte header and 60 * 30 * 4 = 7200 bytes of pixels, 7240 in all. The zero fill also sets
  // the header fields not written below.
  std::vector<uint8_t> dib(40 + w * h * 4, 0);
  const int32_t head[3] = {40, w, h};
  // Header size, width and height are the first three 32-bit fields of a BITMAPINFOHEADER. The
  // positive height makes the rows bottom-up.
  std::memcpy(dib.data(), head, sizeof head);
  // The low bytes of the plane count and of the bits per pixel: 1 plane, 32 bits.
  dib[12] = 1;
  dib[14] = 32;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bytes run blue, green, red, alpha. Columns 0 to 29 are red and 30 to 59 blue, and the rows
      // are all alike, so their order does not show.
      uint8_t* p = &dib[40 + (y * w + x) * 4];
      p[0] = x < w / 2 ? 0 : 255;
      p[2] = x < w / 2 ? 255 : 0;
      p[3] = 255;
    }
  return dib;
}

// Gives each test a fresh data folder with a real PNG and a text file named like one, and a
// visible window whose edit has the focus. The members are destroyed in reverse order, so the
// window object goes before the folder.
class RichEditHelperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // OLE has to be initialized on this thread before the tests create the image object. The
    // registration is done once and serves the whole suite.
    OleInitialize(nullptr);
    ASSERT_TRUE(RegisterOleControl(IMAGEOLE_LIBRARY));
  }
  static void TearDownTestSuite() { OleUninitialize(); }
  void SetUp() override {
    // The name has a Chinese character and a space, so each path test also covers the conversion
    // between wide and narrow text.
    picture_ = root_.path() + "/图 p.png";
    std::vector<uint8_t> png;
    const std::vector<uint8_t> dib = Dib();
    ASSERT_TRUE(win32_DibToPng(dib.data(), dib.size(), &png));
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test opens it.
    std::ofstream(picture_, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    std::ofstream(root_.path() + "/not.png") << "just text";
    ASSERT_NE(w_.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 20, 20, 0, 0), nullptr);
    // Lays the controls out now instead of waiting for the first paint.
    w_.m_PaintManager.UpdateLayout();
    ASSERT_NE(w_.edit, nullptr);
    ASSERT_NE(w_.edit->GetTextServices(), nullptr);
    w_.edit->SetFocus();
  }
  void TearDown() override { DestroyWindow(w_.GetHWND()); }

  std::wstring Markup() {
    // RichEditToMarkup appends, so it starts from an empty string here.
    std::wstring m;
    RichEditToMarkup(w_.edit->GetTextServices(), m);
    return m;
  }
  void Type(const std::wstring& text) {
    LRESULT ignored = 0;
    // Replaces the selection and leaves the caret after the new text, so calls in a row build the
    // content from left to right.
    w_.edit->TxSendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()), &ignored);
  }
  LONG Objects() { return testing_support::RichEditObjects(w_.edit); }
  std::wstring Picture() const { return ::AnsiToWide(picture_); }

  testing_support::TempDataRoot root_;
  std::string picture_;
  EditWnd w_;
};

TEST_F(RichEditHelperTest, ContentBecomesMarkupAndMarkupComesBack) {
  Type(L"a/b");
  ASSERT_TRUE(InsertPicture(w_.edit, Picture()));
  Type(L"c");
  // The slash in the text is doubled, while those in the picture's path stay single.
  const std::wstring expected = L"a//b/c[\"" + Picture() + L"\"]c";
  EXPECT_EQ(Markup(), expected);  // the path's slashes are not doubled
  EXPECT_EQ(Objects(), 1);

  // Back into an empty edit: the same content.
  w_.edit->SetText(L"");
  // Reading the box again gives the same string only if inserting undoes what reading did: "//"
  // back to "/", and "/c" back to an object.
  InsertMarkupIntoRichEdit(w_.edit, expected);
  EXPECT_EQ(Objects(), 1);
  EXPECT_EQ(Markup(), expected);

  // An emoticon object of face 7.
  ASSERT_TRUE(testing_support::SetObjectFace(w_.edit, 0, 7));
  EXPECT_EQ(Markup(), L"a//b/f[\"007\"]c");
}

// "RichEditPlus" is the kit's rich edit under another name, on the same
// text services.
TEST_F(RichEditHelperTest, TheVariantIsTheKitsRichEdit) {
  CControlUI* plus = w_.m_PaintManager.FindControl(L"plus");
  ASSERT_NE(plus, nullptr);
  EXPECT_STREQ(plus->GetClass(), L"RichEditPlusUI");
  // The cast from a void pointer needs the base class's address. The next check confirms that the
  // base's answer and the subclass's own answer are the same pointer.
  auto* edit = static_cast<CRichEditUI*>(plus->GetInterface(L"RichEdit"));
  ASSERT_EQ(edit, plus->GetInterface(L"RichEditPlus"));
  ASSERT_NE(edit->GetTextServices(), nullptr);
  InsertMarkupIntoRichEdit(edit, L"x//y");
  // The doubled slash was undone on the way in, so the plain text has one.
  EXPECT_EQ(std::wstring(edit->GetText().GetData()), L"x/y");
}

// Typed keys reach the text services once the control has the focus, and
// the tip shows only in an empty box without it.
TEST_F(RichEditHelperTest, KeysReachTheFocusedBoxAndTheTipStandsInAnEmptyOne) {
  EXPECT_TRUE(w_.edit->IsFocused());
  // The characters go to the window, since the control has no window of its own; the window passes
  // them to the focused control.
  for (wchar_t c : std::wstring(L"ab")) SendMessageW(w_.GetHWND(), WM_CHAR, c, 0);
  EXPECT_EQ(Markup(), L"ab");

  w_.edit->SetText(L"");
  w_.edit->SetTipValue(L"请输入信息");
  w_.edit->SetTipValueColor(0xFFFF0000);
  // Without this the edit would keep the focus from SetUp and the tip would stay hidden.
  w_.m_PaintManager.SetFocus(nullptr);
  EXPECT_FALSE(w_.edit->IsFocused());
  auto red_pixels = [&] {
    // Invalidating and updating paints before the pixels are read, so the count shows the present
    // state.
    InvalidateRect(w_.GetHWND(), nullptr, FALSE);
    UpdateWindow(w_.GetHWND());
    const RECT r = w_.edit->GetPos();
    HDC dc = GetDC(w_.GetHWND());
    int red = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        // Thresholds instead of an exact match also count the smoothed edges of the red glyphs.
        if (GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80) ++red;
      }
    ReleaseDC(w_.GetHWND(), dc);
    return red;
  };
  // A loose lower bound, since the exact count depends on how the font is drawn.
  EXPECT_GT(red_pixels(), 20);
  w_.edit->SetFocus();
  EXPECT_EQ(red_pixels(), 0);
  SendMessageW(w_.GetHWND(), WM_CHAR, L'x', 0);
  w_.m_PaintManager.SetFocus(nullptr);
  EXPECT_EQ(Markup(), L"x");
  // The typed x is drawn in the layout's dark grey 0x333333, whose red value of 51 is far below
  // the threshold.
  EXPECT_EQ(red_pixels(), 0);
}

TEST_F(RichEditHelperTest, MarkupThatIsNoPictureStaysText) {
  struct Case {
    std::wstring markup, text;
  };
  // In turn: an empty path, an emoticon, a "/c" without a bracket, a bracket that does not follow
  // the "c" directly, a path that is never closed, and an escaped slash, the one case whose text
  // differs from its markup.
  const Case cases[] = {
      {L"/c[\"\"]", L"/c[\"\"]"},
      {L"/f[\"007\"]", L"/f[\"007\"]"},
      {L"x/cy", L"x/cy"},
      {L"a/cat [\"p\"]", L"a/cat [\"p\"]"},
      {L"open /c[\"no end", L"open /c[\"no end"},
      {L"1//2", L"1/2"},
  };
  for (const Case& c : cases) {
    // Empties the box, so that each case is checked alone.
    w_.edit->SetText(L"");
    InsertMarkupIntoRichEdit(w_.edit, c.markup);
    EXPECT_EQ(std::wstring(w_.edit->GetText().GetData()), c.text) << c.markup;
    EXPECT_EQ(Objects(), 0) << c.markup;
  }
  // Passes if it merely returns: a null edit is turned away at the top.
  InsertMarkupIntoRichEdit(nullptr, L"x");
  EXPECT_EQ(ExtractMarkupPath(L"[\"a\"]"), L"a");
  EXPECT_EQ(ExtractMarkupPath(L"[\"\"]"), L"");
  EXPECT_EQ(ExtractMarkupPath(L"[\"a"), L"");
}

TEST_F(RichEditHelperTest, OnlyPicturesAndWebAddressesBecomeObjects) {
  ITextServices* ts = w_.edit->GetTextServices();
  ITextHost* host = w_.edit->GetTextHost();
  EXPECT_FALSE(InsertImageObject(ts, host, L""));
  EXPECT_FALSE(InsertImageObject(ts, host, L"https://example.com/a.png"));
  EXPECT_FALSE(InsertImageObject(ts, host, ::AnsiToWide(root_.path() + "/missing.png")));
  // The name says PNG but the content is plain text, so this shows that the type comes from the
  // bytes.
  EXPECT_FALSE(InsertImageObject(ts, host, ::AnsiToWide(root_.path() + "/not.png")));
  EXPECT_EQ(Objects(), 0);
  // An address skips the local file check, and its prefix is matched in either case.
  EXPECT_TRUE(InsertImageObject(ts, host, L"HTTP://example.com/a.png"));
  EXPECT_TRUE(InsertImageObject(ts, host, Picture()));
  EXPECT_EQ(Objects(), 2);
  // The two objects stand side by side with no text between them, and the address comes back with
  // its capitals.
  EXPECT_EQ(Markup(), L"/c[\"HTTP://example.com/a.png\"]/c[\"" + Picture() + L"\"]");
}

TEST_F(RichEditHelperTest, TheObjectUnderAPointIsFoundOnceDrawn) {
  // Text on both sides moves the picture away from the box's left edge.
  Type(L"看图 ");
  ASSERT_TRUE(InsertPicture(w_.edit, Picture()));
  Type(L" 好");
  // The search goes by the rectangles the objects report, so the box is painted first.
  w_.m_PaintManager.PaintNow();
  testing_support::WindowPixels px;
  ASSERT_TRUE(testing_support::ReadWindowPixels(w_.GetHWND(), &px));
  ASSERT_TRUE(testing_support::SaveWindowPng(w_.GetHWND(), std::string(CHAT_TEST_OUT) + "/rich_edit_picture.png"));
  IImageOle* found = nullptr;
  // The picture (60x30) is drawn 80x40: find its middle by its colours.
  int red_x = -1, y_mid = -1;
  // Scanning row by row from the top, the first pure red pixel is the picture's top left corner.
  // Half of the drawn height of 40 is added to reach its middle.
  for (int y = 0; y < px.height && red_x < 0; ++y)
    for (int x = 0; x < px.width; ++x)
      if (px.At(x, y) == 0xFFFF0000) {
        red_x = x, y_mid = y + 20;
        break;
      }
  ASSERT_GE(red_x, 0);
  // The red half is 40 pixels wide when drawn, so 60 to the right is the middle of the blue half.
  EXPECT_EQ(px.At(red_x + 60, y_mid), 0xFF0000FFu);
  ASSERT_TRUE(FindImageObjectAt(w_.edit->GetTextServices(), &found, red_x + 5, y_mid));
  RECT rc{};
  found->GetObjectRect(&rc);
  // 60 x 30 enlarged by 4/3 on both sides gives 80 x 40, the upper end of the height range set at
  // insertion.
  EXPECT_EQ(rc.right - rc.left, 80);
  EXPECT_EQ(rc.bottom - rc.top, 40);
  found->Release();
  // Still inside the 120-pixel-high box but away from the picture. A miss must also clear the
  // pointer, which held the object released above.
  EXPECT_FALSE(FindImageObjectAt(w_.edit->GetTextServices(), &found, 2, 110));
  EXPECT_EQ(found, nullptr);
}

TEST_F(RichEditHelperTest, PastedAndDroppedPicturesComeThroughTheCallback) {
  IImageOleCallback* callback = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ImageOle, nullptr, CLSCTX_INPROC_SERVER, IID_IImageOleCallback,
                             reinterpret_cast<void**>(&callback)),
            S_OK);
  // The callback needs both the window to notify and the text services, whose pointer EditWnd
  // compares with the sender's id.
  callback->SetNotifyWindow(w_.GetHWND());
  callback->SetTextServices(w_.edit->GetTextServices());
  IRichEditOleCallback* ole_callback = nullptr;
  ASSERT_EQ(callback->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void**>(&ole_callback)), S_OK);
  LRESULT ok = 0;
  w_.edit->TxSendMessage(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(ole_callback), &ok);
  // The rich edit took its own reference with EM_SETOLECALLBACK, so both of these can go.
  ole_callback->Release();
  callback->Release();

  // An empty clipboard pastes nothing.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  PasteAsPlainText(w_.edit);
  EXPECT_TRUE(w_.reported.empty());
  EXPECT_EQ(Objects(), 0);

  // A picture on the clipboard: saved as a PNG in capture/, inserted.
  const std::vector<uint8_t> dib = Dib();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  // The clipboard takes a movable block holding the header and the pixels that follow it, which is
  // the layout Dib builds.
  std::memcpy(GlobalLock(block), dib.data(), dib.size());
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // The clipboard owns the block from here on, so the test does not free it.
  SetClipboardData(CF_DIB, block);
  CloseClipboard();
  PasteAsPlainText(w_.edit);
  ASSERT_EQ(w_.reported.size(), 1u);
  // Skips the leading "/c" and leaves the bracketed path for ExtractMarkupPath.
  const std::wstring saved = ExtractMarkupPath(w_.reported[0].substr(2));
  // rfind from position 0 can match only at the start, so a result of 0 means the path begins with
  // that folder.
  EXPECT_EQ(::WideToUtf8(saved).rfind(root_.path() + "/tvrjorvo_st/capture/", 0), 0u) << ::WideToUtf8(saved);
  PictureInfo info;
  ASSERT_TRUE(GetPictureInfo(&info, ::WideToUtf8(saved)));
  EXPECT_EQ(info.type, 3);
  // The saved file has the width of the picture put on the clipboard, not the enlarged width at
  // which it is drawn.
  EXPECT_EQ(info.width, 60);
  EXPECT_EQ(Objects(), 1);

  // Text on the clipboard pastes as text.
  const std::wstring text = L"文字";
  // The extra character is the terminating null that CF_UNICODETEXT data must end with.
  block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  PasteAsPlainText(w_.edit);
  // The text lands after the picture, where the earlier paste left the caret.
  EXPECT_EQ(Markup(), L"/c[\"" + saved + L"\"]文字");

  // Dropped files: the picture goes in, the text file and a fileless drop do not.
  IDropTarget* target = nullptr;
  ASSERT_EQ(w_.edit->GetTextServices()->TxGetDropTarget(reinterpret_cast<void**>(&target)), S_OK);
  // Registers the text services' own drop target on the window, so that a drop takes the same way
  // through the callback as a paste.
  ASSERT_EQ(RegisterDragDrop(w_.GetHWND(), target), S_OK);
  // The registration holds its own reference to the target.
  target->Release();
  win32_DropFiles(w_.GetHWND(), POINT{30, 40}, {Picture(), ::AnsiToWide(root_.path() + "/not.png")});
  // One more than after the picture was pasted: neither the pasted text nor not.png was reported.
  ASSERT_EQ(w_.reported.size(), 2u);
  EXPECT_EQ(w_.reported[1], L"/c[\"" + Picture() + L"\"]");
  EXPECT_EQ(Objects(), 2);
  win32_DropFiles(w_.GetHWND(), POINT{30, 40}, std::vector<std::wstring>());
  EXPECT_EQ(w_.reported.size(), 2u);
  EXPECT_EQ(Objects(), 2);
  // Ends the registration before TearDown destroys the window.
  RevokeDragDrop(w_.GetHWND());
}

TEST(RichEditHelper, RegistrationAndWideText) {
  // Fails at loading, before there is an export to look for.
  EXPECT_FALSE(RegisterOleControl(L"/no/such/ImageOleCtrl.dll"));
  EXPECT_EQ(AnsiToWideAlloc(nullptr), nullptr);
  wchar_t* wide = AnsiToWideAlloc("图a");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::wstring(wide), L"图a");
  // The buffer is one longer than the two converted characters, and its last one is null.
  EXPECT_EQ(wide[2], L'\0');
  delete[] wide;
  std::wstring s = L"a/b//c";
  EscapeSlashes(s);
  // Each slash is doubled on its own: one becomes two, and two become four.
  EXPECT_EQ(s, L"a//b////c");
}

// --- Captures on a real X server, driven with XTest ---------------------------

}  // namespace

#include "chat/ScreenShotTool.h"
#include "testing/xvfb.h"

// Xlib last: its macros break gtest's and the drawing layer's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>

namespace {

// Collects the capture results. They are added on the library's thread and counted from another,
// so both take the mutex.
class Results : public ScreenShotTool::Delegate {
 public:
  void OnCaptureComplete(bool success, int, const char* path, int) override {
    std::lock_guard<std::mutex> g(mutex);
    // A null path is kept as an empty string, since std::string cannot be built from null.
    got.push_back({success, path ? path : ""});
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mutex);
    return got.size();
  }
  std::mutex mutex;
  std::vector<std::pair<bool, std::string>> got;
};

// Paints the left 50 pixels red and the right 50 blue, so a captured region shows by its colours
// where it was taken.
LRESULT CALLBACK TwoColours(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT left{0, 0, 50, 100}, right{50, 0, 100, 100};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The root's pixel as 0xRRGGBB.
unsigned long RootPixel(Display* dpy, int x, int y) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  // 0 is none of the colours waited for, so a failed read just means another try.
  if (!image) return 0;
  // Keeps the three colour bytes and drops whatever the top byte holds.
  const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

// Presses at the first corner, passes through the midpoint and releases at the second, so the
// capture sees movement while the button is down. The flush sends the events, which could
// otherwise wait in Xlib's buffer.
void Drag(Display* dpy, int x0, int y0, int x1, int y1) {
  XTestFakeMotionEvent(dpy, -1, x0, y0, 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XTestFakeMotionEvent(dpy, -1, (x0 + x1) / 2, (y0 + y1) / 2, 0);
  XTestFakeMotionEvent(dpy, -1, x1, y1, 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  XFlush(dpy);
}

void Key(Display* dpy, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(dpy, sym);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  XFlush(dpy);
}

// Runs three captures in a row: saved to a folder, cancelled, and put on the clipboard. The window
// and the tool live on the UI thread, while this thread sends mouse and key events over its own X
// connection.
TEST(ScreenCaptureOnX11, ADraggedRegionIsSavedOrPastedAndEscapeCancels) {
  unsetenv("KESTRIN_DISPLAY");
  testing_support::TempDataRoot root;
  testing_support::XvfbDisplay xvfb;
  Display* dpy = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(dpy, nullptr);
  Results results;
  testing_support::UiThread ui;
  std::unique_ptr<ScreenShotTool> tool;
  HWND target = nullptr;
  ui.Run([&] {
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    OleInitialize(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = TwoColours;
    wc.lpszClassName = L"capture_target";
    RegisterClassW(&wc);
    // Covers x 200 to 299 and y 150 to 249 on the screen: the point (210, 160) read below is in
    // the red half, and blue begins at x 250.
    target = CreateWindowExW(0, L"capture_target", L"", WS_POPUP | WS_VISIBLE, 200, 150, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    tool.reset(new ScreenShotTool);
    tool->AddDelegate(&results);
  });
  // Keeps the UI thread handling messages until the condition holds, and reports whether it did.
  // The condition runs on that thread too.
  auto pump_until = [&](const std::function<bool()>& done) {
    bool ok = false;
    ui.Run([&] { ok = testing_support::PumpUntil(done); });
    return ok;
  };
  // The target must be on the screen before the first capture starts, because a capture freezes
  // what is there.
  ASSERT_TRUE(pump_until([&] { return RootPixel(dpy, 210, 160) == 0xFF0000; }));

  // Into a folder: the dragged region's pixels.
  ui.Run([&] { ASSERT_TRUE(tool->GetScreenShot()->Start(root.path().c_str(), 0)); });
  ASSERT_TRUE(pump_until([&] { return RootPixel(dpy, 210, 160) == 0x7F0000; }));  // the frozen screen, dimmed
  // 20 x 10 pixels across the colour border at x 250, so the first saved pixel is red and the last
  // one blue.
  Drag(dpy, 240, 160, 260, 170);
  Key(dpy, XK_Return);
  ASSERT_TRUE(pump_until([&] { return results.Count() == 1; }));
  // Read without the mutex: the result has been counted and no other capture has been started.
  ASSERT_TRUE(results.got[0].first);
  std::unique_ptr<Gdiplus::Bitmap> saved(Gdiplus::Bitmap::FromFile(::AnsiToWide(results.got[0].second).c_str()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetWidth(), 20u);
  EXPECT_EQ(saved->GetHeight(), 10u);
  Gdiplus::Color c;
  saved->GetPixel(0, 0, &c);
  EXPECT_EQ(c.GetValue() & 0xFFFFFF, 0xFF0000u);
  saved->GetPixel(19, 9, &c);
  EXPECT_EQ(c.GetValue() & 0xFFFFFF, 0x0000FFu);

  // Each capture freezes what the screen shows: the target repainted first.
  ASSERT_TRUE(pump_until([&] { return RootPixel(dpy, 210, 160) == 0xFF0000; }));
  // Escape: false, nothing saved.
  ui.Run([&] { ASSERT_TRUE(tool->GetScreenShot()->Start(root.path().c_str(), 0)); });
  // Waits for the dimmed screen, so that Escape reaches a capture that is already up.
  ASSERT_TRUE(pump_until([&] { return RootPixel(dpy, 210, 160) == 0x7F0000; }));
  Key(dpy, XK_Escape);
  ASSERT_TRUE(pump_until([&] { return results.Count() == 2; }));
  EXPECT_FALSE(results.got[1].first);
  EXPECT_EQ(results.got[1].second, "");
  ASSERT_TRUE(pump_until([&] { return RootPixel(dpy, 210, 160) == 0xFF0000; }));

  // Without a folder: on the clipboard, pasted into a rich edit as a picture.
  ui.Run([&] { ASSERT_TRUE(tool->GetScreenShot()->Start(nullptr, 0)); });
  ASSERT_TRUE(pump_until([&] { return RootPixel(dpy, 210, 160) == 0x7F0000; }));
  // From 230 to 270 and from 155 to 185, which is the 40 x 30 expected of the pasted picture.
  Drag(dpy, 230, 155, 270, 185);
  Key(dpy, XK_Return);
  ASSERT_TRUE(pump_until([&] { return results.Count() == 3; }));
  EXPECT_TRUE(results.got[2].first);
  // The edit window is made, used and destroyed within this one call, since its messages belong to
  // the thread that creates it.
  ui.Run([&] {
    ASSERT_TRUE(RegisterOleControl(IMAGEOLE_LIBRARY));
    EditWnd w;
    ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 400, 400, 0, 0), nullptr);
    w.m_PaintManager.UpdateLayout();
    IImageOleCallback* callback = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ImageOle, nullptr, CLSCTX_INPROC_SERVER, IID_IImageOleCallback,
                               reinterpret_cast<void**>(&callback)),
              S_OK);
    callback->SetNotifyWindow(w.GetHWND());
    callback->SetTextServices(w.edit->GetTextServices());
    IRichEditOleCallback* ole_callback = nullptr;
    callback->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void**>(&ole_callback));
    LRESULT ok = 0;
    w.edit->TxSendMessage(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(ole_callback), &ok);
    ole_callback->Release();
    callback->Release();
    PasteAsPlainText(w.edit);
    ASSERT_EQ(w.reported.size(), 1u);
    PictureInfo info;
    ASSERT_TRUE(GetPictureInfo(&info, ::WideToUtf8(ExtractMarkupPath(w.reported[0].substr(2)))));
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 30);
    std::wstring markup;
    RichEditToMarkup(w.edit->GetTextServices(), markup);
    // The box was empty before, so its whole content is the one reported picture.
    EXPECT_EQ(markup, w.reported[0]);
    DestroyWindow(w.GetHWND());
    // The listener is taken out and the tool destroyed while results still exists, so no late
    // result can reach a dead object.
    tool->RemoveDelegate(&results);
    tool.reset();
    DestroyWindow(target);
    // Comes last on this thread, after the windows and the tool that use the display are gone.
    win32_ShutdownDisplayBackend();
  });
  // This connection is the test's own, separate from the one the window layer used.
  XCloseDisplay(dpy);
}

}  // namespace
