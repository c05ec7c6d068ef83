// The classroom's picture windows, headless: the display window's fit,
// zoom about a point, wheel, drag, turns and styles; the viewer with its
// zoom bar; the thumbnail control; the editor's prepared files, list,
// selection, deletion and uploads against the stand-in; pictures of each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aulix_st/tests/classroom_http_fixture.h"
#include "aulix_st/tests/window_support.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "controls/PictureUI.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/picture_file.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "windows/ImageDisplayer.h"
#include "windows/PictureEditorWnd.h"
#include "windows/PictureViewerWnd.h"

using namespace DuiLib;

namespace {

namespace fs = std::filesystem;

// The colours looked for in the test pictures: blue on the left, orange on the right and red in
// the middle near the top. Sampling them shows where a picture lies and which way up it is.
constexpr uint32_t kBlue = 0xFF285AC8, kOrange = 0xFFFA961E, kRed = 0xFFDC1E1E;

// Handles what is queued now and returns without waiting; work that comes later needs PumpUntil.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

RECT WindowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// Alpha is forced to opaque on the sampled side, so only the colour counts. The allowance of 24
// leaves room for the small shifts that JPEG coding makes.
bool Near(uint32_t argb, uint32_t expected) { return testing_support::NearColour(argb | 0xFF000000, expected, 24); }

// The folder for the windows' temporary picture files. It is normalised so that it can be compared
// as text with the parent of a prepared path.
std::string ImgTmp() { return NormalizePath(::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"))); }

// Gives each test its own data root with a folder for pictures, and keeps the handles of the
// windows it opens. The destructor's body runs before the members go, so the windows are destroyed
// while the data root still exists.
class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    folder_ = root_.path() + "/pictures/";
    fs::create_directories(folder_);
  }
  void TearDown() override { Pump(); }
  // A test picture written under its name; its wide path.
  std::wstring Picture(const std::string& name, int w, int h) {
    EXPECT_TRUE(testing_support::WriteTestPicture(folder_ + name, w, h)) << name;
    return ::Utf8ToWide(folder_ + name);
  }
  // A viewer-mode display window with a client area of w x h.
  ImageDisplayer* Displayer(int w, int h, bool editor = false) {
    auto* d = new ImageDisplayer(editor, L"");
    EXPECT_NE(d->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, w, h), nullptr);
    // Sets the size again once the window exists. By then it has no frame styles, so its outer
    // size is also its client size.
    MoveWindow(d->GetHWND(), 0, 0, w, h, TRUE);
    windows_.push_back(d->GetHWND());
    return d;
  }
  ~PictureTest() override {
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
    Pump();
  }

  testing_support::TempDataRoot root_;
  std::string folder_;
  std::vector<HWND> windows_;
};

// --- Display window ----------------------------------------------------------

TEST_F(PictureTest, ViewerFitsByTheTableAndZoomsAboutThePoint) {
  // The fit leaves 36 rows at the bottom free, so pictures are centred in 1000 x 600 and not in
  // the full 636.
  ImageDisplayer* d = Displayer(1000, 636);
  // The window keeps none of its styles (it is shown after its creation)
  // and is a colour-keyed layer.
  EXPECT_EQ(GetWindowLongW(d->GetHWND(), GWL_STYLE) & ~WS_VISIBLE, 0);
  const LONG ex = GetWindowLongW(d->GetHWND(), GWL_EXSTYLE);
  EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_COMPOSITED | 0x4000000), WS_EX_LAYERED | WS_EX_COMPOSITED | 0x4000000);
  // A transparent layered window lets mouse input through to what lies behind it, while this one
  // has to receive the drag and the wheel itself.
  EXPECT_FALSE(ex & WS_EX_TRANSPARENT);

  // The zoom is a multiple of 25 % between 25 % and 100 %. At 0.5 the 2000 x 1000 picture is 1000
  // x 500 and starts at y (600 - 500) / 2 = 50. The 4000 x 3000 one stops at 0.25 although its 750
  // rows do not fit, so it starts at (600 - 750) / 2 = -75. The small picture is not enlarged.
  struct Case {
    const char* name;
    int w, h;
    float zoom;
    POINT offset;
  };
  // Two pictures in a row fit at 50 %: the second is shown scaled, not as
  // loaded; a half turn fitted again shows the turned picture.
  for (const Case& c : {Case{"half.png", 2000, 1000, 0.5f, {0, 50}}, Case{"half.jpg", 1600, 1200, 0.5f, {100, 0}},
                        Case{"fit.bmp", 800, 600, 1.0f, {100, 0}}, Case{"large.jpg", 4000, 3000, 0.25f, {0, -75}},
                        Case{"small.png", 300, 200, 1.0f, {350, 200}}}) {
    d->Load(true, Picture(c.name, c.w, c.h));
    d->FitToWindow();
    EXPECT_FLOAT_EQ(d->zoom(), c.zoom) << c.name;
    EXPECT_EQ(d->offset().x, c.offset.x) << c.name;
    EXPECT_EQ(d->offset().y, c.offset.y) << c.name;
    EXPECT_EQ(d->picture().WorkingSize().cx, int(c.w * c.zoom)) << c.name;
    // This direction value is a half turn, which keeps width and height as they are, so the same
    // zoom is expected after the second fit.
    d->Rotate(1, false);
    d->FitToWindow();
    EXPECT_FLOAT_EQ(d->zoom(), c.zoom) << c.name;
    EXPECT_EQ(d->picture().WorkingSize().cy, int(c.h * c.zoom)) << c.name;
  }
  // The converted pictures' temporary files are gone.
  EXPECT_TRUE(fs::is_empty(ImgTmp()));

  d->Load(true, Picture("zoom.bmp", 800, 600));
  d->FitToWindow();
  // The picture point under (300, 200) stays under it: (200, 200) of the picture.
  d->ZoomIn(300, 200);
  // The fit put the picture at (100, 0) at 100 %, so the point is (200, 200) in the picture. At
  // 1.25 it lies 250 from the corner on both axes, which moves the corner to (300 - 250, 200 -
  // 250).
  EXPECT_FLOAT_EQ(d->zoom(), 1.25f);
  EXPECT_EQ(d->offset().x, 50);
  EXPECT_EQ(d->offset().y, -50);
  EXPECT_EQ(d->picture().WorkingSize().cx, 1000);
  // From 1.25 three steps reach the upper limit of 2.0; the other two must change nothing.
  for (int i = 0; i < 5; ++i) d->ZoomIn(-1, -1);
  EXPECT_FLOAT_EQ(d->zoom(), 2.0f);
  // Seven steps lead from 2.0 down to the lower limit of 0.25, and the remaining three must have
  // no effect.
  for (int i = 0; i < 10; ++i) d->ZoomOut(-1, -1);
  EXPECT_FLOAT_EQ(d->zoom(), 0.25f);

  // Only single notches of the wheel zoom, about the cursor.
  POINT at{500, 300};
  // Wheel messages carry screen coordinates, unlike the button and move messages, so the point is
  // converted first.
  ClientToScreen(d->GetHWND(), &at);
  for (short delta : {240, -240, 60}) {
    SendMessageW(d->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(delta)), MAKELPARAM(at.x, at.y));
    EXPECT_FLOAT_EQ(d->zoom(), 0.25f) << delta;
  }
  SendMessageW(d->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(at.x, at.y));
  EXPECT_FLOAT_EQ(d->zoom(), 0.5f);
  // The cast keeps the bits of the negative delta in the upper half of the parameter, where the
  // window reads it back as a signed value.
  SendMessageW(d->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(at.x, at.y));
  EXPECT_FLOAT_EQ(d->zoom(), 0.25f);
}

TEST_F(PictureTest, DragPansAndFourCountedTurnsComeBackToTheStart) {
  ImageDisplayer* d = Displayer(1000, 636);
  d->Load(true, Picture("turn.png", 300, 200));
  d->FitToWindow();
  const POINT start = d->offset();
  HWND hwnd = d->GetHWND();
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  // With only the left button down, the picture follows the pointer: from (10, 10) to (30, 40) is
  // +20 and +30.
  SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 40));
  // With Shift held as well the move does not pan, so the offset stays at the first move's result
  // although the pointer goes on to (90, 90).
  SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM(90, 90));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(90, 90));
  EXPECT_EQ(d->offset().x, start.x + 20);
  EXPECT_EQ(d->offset().y, start.y + 30);
  // After the release a move without the button must leave the picture where it is.
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(200, 200));
  EXPECT_EQ(d->offset().x, start.x + 20);

  // A counted turn is a quarter turn, so the sides of the 300 x 200 picture swap each time. The
  // count goes 1, 2, 3 and back to 0.
  const int sizes[][2] = {{200, 300}, {300, 200}, {200, 300}, {300, 200}};
  for (int turn = 1; turn <= 4; ++turn) {
    d->Rotate(0, true);
    EXPECT_EQ(d->rotation(), turn % 4);
    EXPECT_EQ(d->picture().Width(), sizes[turn - 1][0]) << turn;
    EXPECT_EQ(d->picture().Height(), sizes[turn - 1][1]) << turn;
  }
  // Uncounted turns leave the count alone.
  d->Rotate(1, false);
  EXPECT_EQ(d->rotation(), 0);
}

TEST_F(PictureTest, BmpIsKnownByItsEndingInAnyCaseAndBadFilesShowNothing) {
  ImageDisplayer* d = Displayer(400, 300);
  // "x.bmp.jpg" is a JPEG: converted, not read as a BMP.
  d->Load(true, Picture("x.bmp.jpg", 64, 32));
  EXPECT_EQ(d->picture().Width(), 64);
  d->Load(true, Picture("upper.BMP", 48, 16));
  EXPECT_EQ(d->picture().Width(), 48);
  // A PNG signature with no image behind it, and a BMP of two bytes: both look right by their
  // first bytes and fail only when they are read.
  std::ofstream(folder_ + "broken.png") << "\x89PNG\r\n\x1a\n truncated";
  std::ofstream(folder_ + "broken.bmp") << "BM";
  for (const char* name : {"broken.png", "broken.bmp", "missing.jpg"}) {
    d->Load(true, ::Utf8ToWide(folder_ + name));
    // The picture loaded before was 48 wide, so 0 shows that a failed load clears it and does not
    // leave the old one on display.
    EXPECT_EQ(d->picture().Width(), 0) << name;
    // Fitting, zooming and turning must get by without a picture, with no division by its width of
    // 0.
    d->FitToWindow();
    d->ZoomIn(-1, -1);
    d->Rotate(0, true);
  }
  // The temporary files must be gone after failed conversions too, not only after good ones.
  EXPECT_TRUE(fs::is_empty(ImgTmp()));
}

// --- Viewer ------------------------------------------------------------------

class ViewerTest : public PictureTest {
 protected:
  // Opens a viewer that sets `deleted` when its object goes, so the flag has to outlive the
  // viewer. The handle replaces the one in hwnd_, which Screen and the tests use for the latest
  // viewer.
  PictureViewerWnd* Open(const std::wstring& path, bool* deleted) {
    auto* viewer = new aulix_test::Tracked<PictureViewerWnd>(deleted, path, 0);
    hwnd_ = viewer->Create(nullptr, L"", WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    EXPECT_NE(hwnd_, nullptr);
    windows_.push_back(hwnd_);
    viewer->ShowViewer(SW_SHOWNORMAL);
    MoveWindow(hwnd_, 100, 50, 1000, 668, TRUE);
    // Lets the display window and the zoom bar take their places after the move before a test
    // measures them.
    Pump();
    return viewer;
  }
  std::wstring Label(PictureViewerWnd* viewer) { return aulix_test::Text(viewer->zoom_bar(), L"zoom_factor_label"); }
  // What the screen shows of the viewer, saved for a look.
  testing_support::WindowPixels Screen(const std::string& name) {
    // Waits for the paint and then reads the screen, not the window's own surface. The display
    // window is a separate layer over the frame, so only the screen shows the two together.
    kit_test::WaitPainted(hwnd_);
    testing_support::WindowPixels pixels;
    EXPECT_TRUE(testing_support::ReadScreenPixels(WindowRect(hwnd_), &pixels));
    EXPECT_TRUE(testing_support::WritePng(pixels, kit_test::ScreenshotPath(name)));
    return pixels;
  }
  HWND hwnd_ = nullptr;
};

TEST_F(ViewerTest, DisplayerAndZoomBarFollowTheFrameAndTheBarDrivesTheZoom) {
  bool deleted = false;
  PictureViewerWnd* viewer = Open(Picture("photo.png", 800, 600), &deleted);
  wchar_t title[16] = {};
  GetWindowTextW(hwnd_, title, 16);
  EXPECT_STREQ(title, L"图片放大");
  HWND shown = viewer->displayer()->GetHWND(), bar = viewer->zoom_bar()->GetHWND();
  // The frame owns the display window, which in turn owns the bar. Windows keeps an owned window
  // above its owner, so the picture covers the frame and the bar covers the picture.
  EXPECT_EQ(GetWindow(shown, GW_OWNER), hwnd_);
  EXPECT_EQ(GetWindow(bar, GW_OWNER), shown);
  // The display window takes the frame less its top 46 rows. The bar, 154 wide, is centred on the
  // bottom edge: in the first frame it starts at 100 + (1000 - 154) / 2 = 523.
  for (RECT frame : {RECT{100, 50, 1100, 718}, RECT{20, 30, 1220, 830}}) {
    MoveWindow(hwnd_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    Pump();
    const RECT s = WindowRect(shown), b = WindowRect(bar);
    EXPECT_EQ(s.left, frame.left);
    EXPECT_EQ(s.top, frame.top + 46);
    EXPECT_EQ(s.right, frame.right);
    EXPECT_EQ(s.bottom, frame.bottom);
    EXPECT_EQ(b.right - b.left, 154);
    EXPECT_EQ(b.left, frame.left + (frame.right - frame.left - 154) / 2);
    EXPECT_EQ(b.bottom, frame.bottom);
  }
  MINMAXINFO info{};
  SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 1000);
  EXPECT_EQ(info.ptMinTrackSize.y, 668);

  // Goes back to the smallest size, because the percentages below depend on it.
  MoveWindow(hwnd_, 100, 50, 1000, 668, TRUE);
  Pump();
  // 1000 x 622 less the bar's band: 586 of 600 rows, three steps of 25 %.
  EXPECT_EQ(Label(viewer), L"75%");
  // The bar's plus button (`zoomOut`) enlarges, its minus button reduces.
  ASSERT_TRUE(aulix_test::Click(viewer->zoom_bar(), L"zoomOut"));
  EXPECT_EQ(Label(viewer), L"100%");
  // Two steps of 25 % down from 100 %.
  ASSERT_TRUE(aulix_test::Click(viewer->zoom_bar(), L"zoomIn"));
  ASSERT_TRUE(aulix_test::Click(viewer->zoom_bar(), L"zoomIn"));
  EXPECT_EQ(Label(viewer), L"50%");
  viewer->OnRotate();
  EXPECT_EQ(viewer->displayer()->rotation(), 1);
  // One quarter turn of the 800 x 600 picture, so its old height is now its width.
  EXPECT_EQ(viewer->displayer()->picture().Width(), 600);

  // Hide on close keeps the viewer for the next picture.
  viewer->hide_on_close = true;
  // Closing here only hides, and the display window and the bar have to disappear along with the
  // frame.
  ASSERT_TRUE(aulix_test::Click(viewer, L"btnClose"));
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(IsWindowVisible(shown));
  EXPECT_FALSE(IsWindowVisible(bar));
  viewer->SetPicture(Picture("next.jpg", 320, 240));
  viewer->ShowViewer(SW_SHOWNORMAL);
  // The new picture is fitted from scratch: 320 x 240 has room at full size, so the label leaves
  // the 50 % of the picture before.
  viewer->displayer()->FitToWindow();
  EXPECT_TRUE(IsWindowVisible(shown));
  EXPECT_EQ(Label(viewer), L"100%");
  viewer->hide_on_close = false;
  ASSERT_TRUE(aulix_test::Click(viewer, L"btnClose"));
  // The object goes while messages are handled, some time after the click, so the flag has to be
  // waited for.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return deleted; }));
  EXPECT_FALSE(IsWindow(shown));
}

TEST_F(ViewerTest, ScreenShowsThePictureOnTheBackdropAndNotTheKeyColour) {
  for (const char* name : {"viewer_png.png", "viewer_jpeg.jpg"}) {
    bool deleted = false;
    PictureViewerWnd* viewer = Open(Picture(name, 600, 400), &deleted);
    viewer->displayer()->FitToWindow();
    const testing_support::WindowPixels p = Screen(std::string("picture_viewer_") + name);
    // 600 x 400 at 100 %, centred in 1000 x 586 under the 46-pixel band.
    EXPECT_TRUE(Near(p.At(200 + 100, 46 + 93 + 200), kBlue)) << name;
    // The picture starts at x (1000 - 600) / 2 = 200 and y 46 + (586 - 400) / 2 = 139. The three
    // samples lie in its left part, its right part and near its top edge.
    EXPECT_TRUE(Near(p.At(200 + 500, 46 + 93 + 200), kOrange)) << name;
    EXPECT_TRUE(Near(p.At(200 + 300, 46 + 93 + 10), kRed)) << name;
    // Beside the picture: the frame's backdrop, never the key colour.
    const uint32_t beside = p.At(100, 300) | 0xFF000000;
    // This is the colour that the display window keys out, RGB 69, 77, 109. Seeing it here would
    // mean that the area beside the picture was drawn instead of let through.
    EXPECT_FALSE(Near(beside, 0xFF454D6D)) << name;
    EXPECT_TRUE(Near(beside, 0xFF2E3238)) << std::hex << beside << " " << name;
    DestroyWindow(hwnd_);
    // The flag lives only for this round of the loop and the viewer writes to it when it goes, so
    // the round must not end before that.
    EXPECT_TRUE(testing_support::PumpUntil([&] { return deleted; }));
  }
}

// --- Thumbnail ---------------------------------------------------------------

class ThumbnailHost : public WindowImplBase {
 public:
  std::vector<std::wstring> heard;
  std::wstring group = L"group_name";
  // Made in InitWindow, which runs during Create; it is null until then.
  CPictureUI* tile = nullptr;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"thumbnail_host"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    // The layout is given as text in place of a file name. The list's background is a colour that
    // no test picture uses, so uncovered places can be told apart.
    return L"<Window size=\"300,220\"><VerticalLayout name=\"list\" bkcolor=\"#FF102030\" /></Window>";
  }
  void InitWindow() override {
    tile = new CPictureUI(group, 7);
    static_cast<CContainerUI*>(m_PaintManager.FindControl(L"list"))->Add(tile);
  }
  void Notify(TNotifyUI& msg) override {
    // Only messages sent by the tile itself are kept. Those of the controls inside it, such as its
    // delete button, are left out, so the list shows just what the tile passes on.
    if (msg.pSender == tile) heard.push_back(msg.sType.GetData());
  }
};

TEST_F(PictureTest, ThumbnailSendsOneDeleteAndOneClickAndPaintsItsPicture) {
  ThumbnailHost host;
  ASSERT_NE(host.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  // Places the controls right away; without it the positions read below would not be set before
  // the first paint.
  host.m_PaintManager.UpdateLayout();
  CPictureUI* tile = host.tile;
  EXPECT_EQ(tile->GetInterface(L"cpictureui"), tile);
  EXPECT_EQ(tile->GetPicId(), 7);
  EXPECT_EQ(tile->GetPos().left, 20);
  EXPECT_EQ(tile->GetPos().right - tile->GetPos().left, 220);
  EXPECT_EQ(tile->GetPos().bottom - tile->GetPos().top, 160);
  // The button's place is fixed relative to the tile: 186 across and 126 down, which leaves 220 -
  // 186 - 24 = 10 pixels to the tile's right edge.
  const RECT button = tile->delete_button()->GetPos();
  EXPECT_EQ(button.left, 20 + 186);
  EXPECT_EQ(button.top, 20 + 126);
  EXPECT_EQ(button.right - button.left, 24);

  SendMessageW(host.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, aulix_test::CentreOf(tile->delete_button()));
  SendMessageW(host.GetHWND(), WM_LBUTTONUP, 0, aulix_test::CentreOf(tile->delete_button()));
  // Pressing the button must give the delete message alone, although the button lies on the tile
  // and the tile also answers clicks.
  EXPECT_EQ(host.heard, std::vector<std::wstring>{L"pic_option_delete"});
  host.heard.clear();
  // A point on the tile well away from the delete button, which starts at (206, 146).
  const LPARAM middle = MAKELPARAM(60, 60);
  SendMessageW(host.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, middle);
  SendMessageW(host.GetHWND(), WM_LBUTTONUP, 0, middle);
  EXPECT_EQ(host.heard, std::vector<std::wstring>{L"pic_option_click"});
  EXPECT_TRUE(tile->IsSelected());

  // A missing file paints nothing over the list's colour; a picture fills the tile.
  tile->SetBkImage(::Utf8ToWide(folder_ + "missing.png"));
  host.m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(host.GetHWND(), &p));
  EXPECT_TRUE(Near(p.At(80, 100), 0xFF102030));
  // Twice the tile's size on both sides, so it has to be scaled down to fill the tile. The tile
  // spans x 20 to 240, which puts 60 in the blue part and 200 in the orange one.
  tile->SetBkImage(Picture("tile.png", 440, 320));
  host.m_PaintManager.PaintNow();
  ASSERT_TRUE(testing_support::ReadWindowPixels(host.GetHWND(), &p));
  EXPECT_TRUE(Near(p.At(60, 100), kBlue));
  EXPECT_TRUE(Near(p.At(200, 100), kOrange));
  // The host lives on the stack, so its window has to go before the function returns.
  DestroyWindow(host.GetHWND());
}

// --- Editor ------------------------------------------------------------------

TEST(PictureEditorMime, FollowsTheTable) {
  // Known endings match in all lower or all upper case. Anything else, with mixed case and no
  // ending among it, falls back to image/png, so the ".Png" row passes through the fallback.
  const std::pair<const char*, const wchar_t*> table[] = {
      {".png", L"image/png"},   {".PNG", L"image/png"},   {".jpg", L"image/jpeg"}, {".JPG", L"image/jpeg"},
      {".jpeg", L"image/jpeg"}, {".JPEG", L"image/jpeg"}, {".bmp", L"image/bmp"},  {".BMP", L"image/bmp"},
      {".gif", L"image/png"},   {".Png", L"image/png"},   {"", L"image/png"}};
  for (const auto& [ending, mime] : table) EXPECT_STREQ(PictureEditorWnd::MimeTypeForExtension(ending), mime) << ending;
}

class EditorTest : public classroom_test::ClassroomHttpTest {
 protected:
  void SetUp() override {
    ClassroomHttpTest::SetUp();
    aulix_test::UseLibrarySkin();
    folder_ = root_.path() + "/chosen/";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // A test that closes the editor leaves editor_ pointing at a deleted object, so the window
    // handle decides whether anything is left to destroy. This comes before the base's TearDown
    // because the editor uses its client.
    if (editor_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    Pump();
    ClassroomHttpTest::TearDown();
  }
  std::string Picture(const std::string& name, int w, int h) {
    EXPECT_TRUE(testing_support::WriteTestPicture(folder_ + name, w, h)) << name;
    return folder_ + name;
  }
  // The editor over records of the given files, shown and initialised.
  PictureEditorWnd* Open(const std::vector<std::string>& files) {
    records_.clear();
    // The ids start out equal to the positions but do not change with them, so a test can tell
    // which record was deleted.
    for (size_t i = 0; i < files.size(); ++i) records_.push_back(PictureRecord{int(i), files[i], "", ""});
    editor_ = new aulix_test::Tracked<PictureEditorWnd>(&deleted_, &records_);
    editor_->api = api_.get();
    hwnd_ = editor_->Create(nullptr, L"", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0);
    EXPECT_NE(hwnd_, nullptr);
    MoveWindow(hwnd_, 60, 40, 800, 580, TRUE);
    Pump();
    kit_test::WaitPainted(hwnd_);
    return editor_;
  }
  // The preview is a window of its own, so its place is worked out from screen coordinates and
  // given relative to the editor's client area.
  POINT PreviewOrigin() {
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    const RECT r = WindowRect(editor_->preview()->GetHWND());
    return POINT{r.left - origin.x, r.top - origin.y};
  }
  // Steps through the list from its start; the index must be below the number of thumbnails.
  CPictureUI* Thumbnail(size_t i) {
    auto it = editor_->thumbnails().begin();
    std::advance(it, i);
    return *it;
  }
  void ClickTile(CPictureUI* tile, bool on_delete) {
    CControlUI* target = on_delete ? static_cast<CControlUI*>(tile->delete_button()) : tile->option();
    const RECT r = target->GetPos();
    // For a selection the click lands 40 pixels inside the tile's top left corner, clear of the
    // delete button near the opposite corner.
    const LPARAM at = on_delete ? aulix_test::CentreOf(target) : MAKELPARAM(r.left + 40, r.top + 40);
    SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(hwnd_, WM_LBUTTONUP, 0, at);
    Pump();
  }

  std::string folder_;
  std::vector<PictureRecord> records_;
  PictureEditorWnd* editor_ = nullptr;
  HWND hwnd_ = nullptr;
  bool deleted_ = false;
};

TEST_F(EditorTest, PreparedFilesAreBoardShapedOnWhiteAndTopLeft) {
  // The first has the proportions of the 1600 x 1160 board and fills it when doubled. The second
  // is already as wide as the board but only half as high, so its lower half has to be filled up.
  const std::string full = Picture("full.png", 800, 580), wide = Picture("wide.jpg", 1600, 580);
  const std::string twin = folder_ + "other/full.png";
  fs::create_directories(folder_ + "other");
  ASSERT_TRUE(testing_support::WriteTestPicture(twin, 100, 100));
  PictureEditorWnd* editor = Open({full, wide, twin, folder_ + "missing.png"});
  ASSERT_EQ(records_.size(), 4u);
  // Two chosen files of one name keep files of their own.
  EXPECT_NE(records_[0].prepared_path, records_[2].prepared_path);
  for (const PictureRecord& r : records_) EXPECT_EQ(GetParentPath(NormalizePath(r.prepared_path)), ImgTmp());
  const auto a = testing_support::ReadPictureFile(records_[0].prepared_path);
  ASSERT_EQ(a.width, 1600);
  ASSERT_EQ(a.height, 1160);
  // Row 1150 is near the bottom of the board, so finding the picture's colour there shows that it
  // was scaled up and not just placed.
  EXPECT_TRUE(Near(a.At(10, 1150), kBlue));
  EXPECT_TRUE(Near(a.At(1590, 1150), kOrange));
  EXPECT_EQ(testing_support::FileHead(records_[0].prepared_path, 4), "\x89PNG");
  const auto b = testing_support::ReadPictureFile(records_[1].prepared_path);
  ASSERT_EQ(b.width, 1600);
  // The bytes that open a JPEG: the prepared file keeps the kind of its source, as the PNG above
  // does.
  EXPECT_EQ(testing_support::FileHead(records_[1].prepared_path, 2), "\xFF\xD8");
  EXPECT_TRUE(Near(b.At(10, 500), kBlue));
  EXPECT_TRUE(Near(b.At(1590, 500), kOrange));
  // The picture ends at row 580, so both points below it must be white.
  EXPECT_TRUE(Near(b.At(800, 700), 0xFFFFFFFF));
  EXPECT_TRUE(Near(b.At(800, 1150), 0xFFFFFFFF));
  // A file that is no picture keeps its path without a file.
  EXPECT_FALSE(records_[3].prepared_path.empty());
  EXPECT_FALSE(FileExists(records_[3].prepared_path));
  EXPECT_EQ(editor->thumbnails().size(), 4u);
  EXPECT_TRUE(aulix_test::Visible(editor, L"pic_list_layout"));
  EXPECT_EQ(PreviewOrigin().x, 292);
  EXPECT_EQ(PreviewOrigin().y, 100);
  ASSERT_TRUE(aulix_test::Click(editor, L"btnClose"));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return deleted_; }));
  // Closing removes the prepared files, but the chosen originals must stay.
  for (const PictureRecord& r : records_) EXPECT_FALSE(FileExists(r.prepared_path)) << r.prepared_path;
  EXPECT_TRUE(FileExists(full));
}

TEST_F(EditorTest, OnePictureHidesTheListAndCannotBeDeleted) {
  PictureEditorWnd* editor = Open({Picture("only.png", 400, 300)});
  EXPECT_FALSE(aulix_test::Visible(editor, L"pic_list_layout"));
  EXPECT_TRUE(aulix_test::Visible(editor, L"pic_list_control"));
  EXPECT_TRUE(aulix_test::Visible(editor, L"pic_list_control_1"));
  // Without the list the preview starts at 162 instead of 292 and is 476 wide, which centres it in
  // the 800 wide window.
  EXPECT_EQ(PreviewOrigin().x, 162);
  EXPECT_EQ(PreviewOrigin().y, 100);
  EXPECT_EQ(WindowRect(editor->preview()->GetHWND()).right - WindowRect(editor->preview()->GetHWND()).left, 476);
  // The first picture is selected and fitted into the preview.
  ASSERT_EQ(editor->selected(), Thumbnail(0));
  EXPECT_TRUE(Thumbnail(0)->IsSelected());
  EXPECT_EQ(editor->preview()->offset().x, 0);
  // The smaller of the two ratios is taken so that the whole picture fits: 344 / 300 = 1.147
  // against 476 / 400 = 1.19. Unlike the viewer, the editor enlarges a small picture past 100 %.
  EXPECT_FLOAT_EQ(editor->preview()->zoom(), std::min(344.f / 300, 476.f / 400));
  // Deleting the only picture does nothing.
  TNotifyUI msg;
  // The message is handed over directly, because with the list hidden there is no delete button on
  // view to click.
  msg.sType = L"pic_option_delete";
  msg.pSender = Thumbnail(0);
  editor->Notify(msg);
  Pump();
  EXPECT_EQ(editor->thumbnails().size(), 1u);
  EXPECT_EQ(records_.size(), 1u);
}

TEST_F(EditorTest, SelectionRestoresEachPlacementAndDeletingTheSelectedSelectsTheFirst) {
  PictureEditorWnd* editor = Open({Picture("a.png", 800, 580), Picture("b.jpg", 600, 600), Picture("c.bmp", 300, 500)});
  ASSERT_EQ(editor->thumbnails().size(), 3u);
  // Place the second picture: two steps in, a turn, a drag.
  ClickTile(Thumbnail(1), false);
  ASSERT_EQ(editor->selected(), Thumbnail(1));
  // A zoom of -1 marks a picture that was selected but never placed, so the editor fits it instead
  // of restoring a placement.
  EXPECT_EQ(Thumbnail(1)->GetZoomInfo().zoom, -1);
  ASSERT_TRUE(aulix_test::Click(editor, L"zoom_in_btn"));
  ASSERT_TRUE(aulix_test::Click(editor, L"left_button"));
  HWND preview = editor->preview()->GetHWND();
  SendMessageW(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  SendMessageW(preview, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(130, 110));
  SendMessageW(preview, WM_LBUTTONUP, 0, MAKELPARAM(130, 110));
  // A copy, because the thumbnail's own record can change as other pictures are selected and is
  // compared with this one later.
  const ZoomInfo placed = Thumbnail(1)->GetZoomInfo();
  // The fit gives 344 / 600 = 0.573, and the click on the zoom button adds a quarter to make
  // 0.823.
  EXPECT_FLOAT_EQ(placed.zoom, 344.f / 600 + 0.25f);
  EXPECT_EQ(placed.rotation, 1);
  EXPECT_EQ(placed.source_path, records_[1].source_path);
  EXPECT_EQ(placed.edited_path, records_[1].prepared_path);
  EXPECT_EQ(Thumbnail(1)->picture_path(), ::Utf8ToWide(records_[1].prepared_path));
  const auto rendered = testing_support::ReadPictureFile(records_[1].prepared_path);
  // The prepared file keeps the board's size whatever the zoom, turn or offset in the preview.
  EXPECT_EQ(rendered.width, 1600);
  EXPECT_EQ(rendered.height, 1160);

  // Another picture and back: the placement returns as it was left.
  ClickTile(Thumbnail(2), false);
  EXPECT_EQ(editor->selected(), Thumbnail(2));
  // The third picture has no placement yet, so it is fitted at the left edge and does not take
  // over the offset of the second.
  EXPECT_EQ(editor->preview()->offset().x, 0);
  ClickTile(Thumbnail(1), false);
  EXPECT_FLOAT_EQ(editor->preview()->zoom(), placed.zoom);
  EXPECT_EQ(editor->preview()->rotation(), 1);
  EXPECT_EQ(editor->preview()->offset().x, placed.offset_x);
  EXPECT_EQ(editor->preview()->offset().y, placed.offset_y);
  EXPECT_EQ(editor->preview()->picture().Width(), 600);

  // A picture of the three with a turned preview, for a look.
  ClickTile(Thumbnail(2), false);
  ASSERT_TRUE(aulix_test::Click(editor, L"left_button"));
  kit_test::WaitPainted(hwnd_);
  kit_test::WaitPainted(preview);
  testing_support::WindowPixels screen;
  ASSERT_TRUE(testing_support::ReadScreenPixels(WindowRect(hwnd_), &screen));
  EXPECT_TRUE(testing_support::WritePng(screen, kit_test::ScreenshotPath("picture_editor_three")));

  // Deleting the selected second selects the first; its record and file go.
  ClickTile(Thumbnail(1), false);
  // The path is copied before the deletion, since the record that holds it is erased.
  const std::string second = records_[1].prepared_path;
  ClickTile(Thumbnail(1), true);
  // The tile is removed through the message loop and not within its own click, so the result has
  // to be waited for.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return editor->thumbnails().size() == 2; }));
  ASSERT_EQ(records_.size(), 2u);
  // The third record has moved up into the gap and still carries its id of 2.
  EXPECT_EQ(records_[1].id, 2);
  EXPECT_FALSE(FileExists(second));
  EXPECT_EQ(editor->selected(), Thumbnail(0));
  EXPECT_TRUE(Thumbnail(0)->IsSelected());
}

TEST_F(EditorTest, AFailedUploadKeepsTheEditorOpenAndTheNextPressUploadsOnlyThatOne) {
  Open({Picture("one.png", 200, 100), Picture("two.jpg", 300, 200), Picture("three.bmp", 100, 100)});
  // Only the first upload request gets the error; the two after it succeed.
  FailOnce("/commonUploadFile", "error500");
  UINT result = 0;
  int press = 0;
  // ShowModal does not return until the editor closes, so the presses have to come from this
  // callback, which runs repeatedly while the modal loop is going.
  kit_test::Watcher watcher([&] {
    const auto with_url = std::count_if(records_.begin(), records_.end(), [](auto& r) { return !r.url.empty(); });
    // The second press once the first round has answered: two of three.
    if (press == 0) {
      // The step is advanced before the clicks are posted, so that a later run of the callback
      // does not press again.
      press = 1;
      aulix_test::PostClick(editor_, L"add_pic_btn");
      aulix_test::PostClick(editor_, L"add_pic_btn");  // ignored while answers are outstanding
    } else if (press == 1 && with_url == 2 && !editor_->uploading()) {
      press = 2;
      aulix_test::PostClick(editor_, L"add_pic_btn");
    }
  });
  result = editor_->ShowModal();
  EXPECT_EQ(result, PictureEditorWnd::kResultUploaded);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return deleted_; }));
  for (const PictureRecord& r : records_) {
    EXPECT_FALSE(r.url.empty()) << r.source_path;
    // The prepared files are removed once every picture has its URL and the editor has closed.
    EXPECT_FALSE(FileExists(r.prepared_path));
  }
  // Three, then only the failed one again; the bodies were the prepared files.
  int uploads = 0;
  for (const Json::Value& entry : Received())
    if (entry["path"].asString() == "/commonUploadFile") ++uploads;
  // Three requests in the first round and one in the second. Had the extra click not been ignored,
  // or had the second round sent all three again, there would be more.
  EXPECT_EQ(uploads, 4);
}

TEST_F(EditorTest, RepliesThatAreNoSuccessAreFailedAnswers) {
  Open({Picture("one.png", 200, 100)});
  // Three ways to fail with an ordinary reply: no JSON at all, a status of 0 without a URL, and a
  // status other than 0.
  for (const char* body : {"not json", R"({"statusCode":0,"data":{}})", R"({"statusCode":3,"msg":"busy"})"}) {
    ReplyOnce("/commonUploadFile", body);
    ASSERT_TRUE(aulix_test::Click(editor_, L"add_pic_btn"));
    // The answer arrives and is counted; the editor stays with no URL.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return !editor_->uploading(); })) << body;
    EXPECT_TRUE(records_[0].url.empty()) << body;
    EXPECT_FALSE(deleted_) << body;
  }
}

}  // namespace
