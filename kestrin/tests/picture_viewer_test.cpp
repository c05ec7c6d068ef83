// The picture viewer, headless: the fit and zoom table, wheel and drag,
// the surface and zoom bar following the frame, conversion of pictures
// that are not BMP files, bad files, the kept viewer, the quarter turn, the
// zoom bar's clicks in both modes; pictures of the viewer and both bars.
#include "whiteboard/ui_view_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "gdi/gdiplus.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"

using namespace DuiLib;

namespace {

namespace fs = std::filesystem;

// Pictures go to a screenshots folder beside the executable's own folder. An existing folder is no
// error, so tests can call this in any order; a picture of the same name gets the same path again.
std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  fs::create_directories(folder);
  return folder + "/" + name + ".png";
}

// Looks up the encoder GDI+ needs for saving a picture of the given MIME type. On false, *clsid is
// left as it was.
bool Encoder(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  // Plain bytes rather than a vector of ImageCodecInfo: size also covers the strings the entries
  // point to, which lie behind them in the same block. The buffer therefore has to live as long as
  // MimeType is read.
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (!size || Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i)
    if (std::wstring(codecs[i].MimeType) == mime) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  return false;
}

// A picture with a blue left half and an orange right half, top rows red.
std::wstring WritePicture(const std::string& path, int w, int h, const wchar_t* mime = L"image/bmp") {
  Gdiplus::Bitmap bitmap(w, h, PixelFormat32bppARGB);
  {
    // The inner scope ends the Graphics before the bitmap is saved, so the drawing is finished by
    // then.
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(255, 40, 90, 200));
    Gdiplus::SolidBrush orange(Gdiplus::Color(255, 250, 150, 30)), red(Gdiplus::Color(255, 220, 30, 30));
    // The width is w - w / 2, so an odd picture is covered to its edge: w = 5 gives orange from
    // column 2, 3 columns wide.
    g.FillRectangle(&orange, w / 2, 0, w - w / 2, h);
    // Drawn last, over both halves. A tenth of the height, but at least one row: h = 800 gives 80
    // rows, h = 5 gives 1.
    g.FillRectangle(&red, 0, 0, w, std::max(1, h / 10));
  }
  CLSID clsid;
  const std::wstring wide = ::Utf8ToWide(path);
  // EXPECT and not ASSERT here: ASSERT returns without a value, which does not compile in a
  // function that returns a string.
  EXPECT_TRUE(Encoder(mime, &clsid));
  EXPECT_EQ(bitmap.Save(wide.c_str(), &clsid), Gdiplus::Ok);
  return wide;
}

// Replaces the file's content; an empty vector leaves a file of zero bytes. The stream is a
// temporary that closes at the end of the statement, so the file can be read as soon as this
// returns.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Dispatches what is queued now and returns when the queue is empty; it does not wait for messages
// still to come.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// In screen coordinates, which lets windows of different owners be compared directly. Stays all
// zero if the call fails.
RECT WindowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// A zoom bar delegate that notes every call.
class Recorder : public picture_zoom_wnd::Delegate {
 public:
  // One word per call in the order of arrival, so a comparison of the whole list checks order and
  // number as well.
  std::vector<std::string> calls;
  void OnZoomIn() override { calls.push_back("in"); }
  void OnZoomOut() override { calls.push_back("out"); }
  void OnRotate() override { calls.push_back("rotate"); }
  void OnMoveSelected(bool selected) override { calls.push_back(selected ? "move on" : "move off"); }
  void OnExtend() override { calls.push_back("extend"); }
  void OnRetract() override { calls.push_back("retract"); }
};

// Holds one viewer and a temporary folder for its pictures. Open creates the viewer, and TearDown
// ends the frame if the test has not, while the folder still exists: members are destroyed after
// TearDown.
class PictureViewerTest : public ::testing::Test {
 protected:
  // The folder ends in a slash because Path just appends the file name.
  void SetUp() override { folder_ = root_.path() + "/pictures/"; fs::create_directories(folder_); }
  void TearDown() override {
    if (viewer_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    Pump();
  }

  // A viewer of the given picture, its surface 1000 x 622 (the frame at its
  // minimum size).
  ui_view_picture* Open(const std::wstring& path, int mode = 0) {
    viewer_ = new ui_view_picture(path, mode);
    hwnd_ = viewer_->Create(nullptr, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0);
    EXPECT_NE(hwnd_, nullptr);
    viewer_->CenterWindow();
    viewer_->ShowWindow(true, true);
    // 668 is the 46 pixels above the surface plus its 622. Positions in the tests below are worked
    // out from this size, whatever size the viewer opened with.
    MoveWindow(hwnd_, 100, 50, 1000, 668, TRUE);
    Pump();
    return viewer_;
  }
  // Read from the zoom bar, not from the surface, so it also shows that a new zoom has reached the
  // bar.
  std::wstring Label() { return kit_test::Text(viewer_->zoom_bar(), L"zoom_factor_label"); }
  std::string Path(const std::string& name) { return folder_ + name; }

  testing_support::TempDataRoot root_;
  std::string folder_;
  ui_view_picture* viewer_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(PictureViewerTest, FitTableZoomStepsAndTheLabel) {
  struct Case {
    int w, h;
    float zoom;
    POINT offset;
    const wchar_t* label;
  };
  // Zoom goes in quarters and does not enlarge on a fit. The numbers agree with a fit into 1000 x
  // 586, centred there: 600 x 800 at 0.75 would be 600 high, so it takes 0.5, is 300 x 400 and
  // sits at ((1000 - 300) / 2, (586 - 400) / 2) = (350, 93). For 4000 x 100 the width decides:
  // 0.25 gives 1000 x 25, y = 561 / 2 = 280.
  const Case cases[] = {
      {600, 800, 0.5f, {350, 93}, L"50%"},
      {800, 600, 0.75f, {200, 68}, L"75%"},
      {300, 200, 1.0f, {350, 193}, L"100%"},
      {4000, 100, 0.25f, {0, 280}, L"25%"},
  };
  ui_view_picture* viewer = Open(L"");
  RECT client{};
  GetClientRect(viewer->surface->GetHWND(), &client);
  // ASSERT, as the offsets in the table hold for this surface size alone.
  ASSERT_EQ(client.right, 1000);
  ASSERT_EQ(client.bottom, 622);
  wchar_t title[16] = {};
  GetWindowTextW(hwnd_, title, 16);
  EXPECT_STREQ(title, L"图片放大");
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + ".bmp";
    viewer->LoadPicture(WritePicture(Path(name), c.w, c.h));
    viewer->surface->FitPicture();
    EXPECT_FLOAT_EQ(viewer->surface->zoom(), c.zoom) << name;
    EXPECT_EQ(viewer->surface->draw_offset().x, c.offset.x) << name;
    EXPECT_EQ(viewer->surface->draw_offset().y, c.offset.y) << name;
    EXPECT_EQ(Label(), c.label) << name;
    // working() is the picture already scaled, not the file's: 600 wide at 0.5 gives 300. Quarters
    // are exact in a float, so the product needs no rounding. Its memory must be locked to be
    // read, and unlocked again after.
    EXPECT_EQ(DibWidth(GlobalLock(viewer->surface->picture().working())), DWORD(c.w * c.zoom)) << name;
    GlobalUnlock(viewer->surface->picture().working());
  }
  // From 0.25 down stays; ten steps up stop at 2.0.
  viewer->OnZoomIn();
  // Mind the names: OnZoomIn makes the picture smaller and OnZoomOut makes it larger.
  EXPECT_EQ(Label(), L"25%");
  // From 0.25 to 2.0 takes seven steps of 0.25; the other three must change nothing.
  for (int i = 0; i < 10; ++i) viewer->OnZoomOut();
  EXPECT_FLOAT_EQ(viewer->surface->zoom(), 2.0f);
  EXPECT_EQ(Label(), L"200%");
  // The wheel: one notch is a step, two notches in one message nothing.
  HWND surface = viewer->surface->GetHWND();
  // The wheel's distance is the signed high word of wParam; the cast cuts -120 to 16 bits. A
  // negative notch goes down a step, 2.0 to 1.75.
  SendMessageW(surface, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);
  EXPECT_EQ(Label(), L"175%");
  SendMessageW(surface, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
  SendMessageW(surface, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-240)), 0);
  EXPECT_EQ(Label(), L"175%");
  SendMessageW(surface, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(Label(), L"200%");
}

TEST_F(PictureViewerTest, DragMovesThePictureUnlessAnotherKeyIsHeld) {
  ui_view_picture* viewer = Open(WritePicture(Path("drag.bmp"), 600, 800));
  viewer->surface->FitPicture();
  HWND surface = viewer->surface->GetHWND();
  // The later checks are relative to this offset, so they do not depend on where the fit puts the
  // picture.
  const POINT start = viewer->surface->draw_offset();
  SendMessageW(surface, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  // From (10, 10) to (30, 25) is a move by 20 and 15, and the offset changes by just that.
  SendMessageW(surface, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 25));
  EXPECT_EQ(viewer->surface->draw_offset().x, start.x + 20);
  EXPECT_EQ(viewer->surface->draw_offset().y, start.y + 15);
  // Two moves that must be ignored: the button together with Shift, then no button at all. Either
  // one, if taken, would shift x by 60 more.
  SendMessageW(surface, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM(90, 90));
  SendMessageW(surface, WM_MOUSEMOVE, 0, MAKELPARAM(90, 90));
  EXPECT_EQ(viewer->surface->draw_offset().x, start.x + 20);
  SendMessageW(surface, WM_LBUTTONUP, 0, MAKELPARAM(90, 90));
  // Not bounded: the picture may leave the view.
  SendMessageW(surface, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0));
  // The x coordinate travels as a signed 16-bit word, hence the mask. From the fitted 350 plus the
  // 20 of the first drag, a move by -2000 leads to about -1630.
  SendMessageW(surface, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(-2000 & 0xFFFF), 0));
  EXPECT_LT(viewer->surface->draw_offset().x, -1000);
}

TEST_F(PictureViewerTest, SurfaceAndBarFollowTheFrameAndTheMinimumSize) {
  ui_view_picture* viewer = Open(L"");
  HWND surface = viewer->surface->GetHWND(), bar = viewer->zoom_bar()->GetHWND();
  // The chain is frame, surface, bar. Windows keeps an owned window above its owner and destroys
  // it along with the owner, which is why closing the frame ends the three.
  EXPECT_EQ(GetWindow(surface, GW_OWNER), hwnd_);
  EXPECT_EQ(GetWindow(bar, GW_OWNER), surface);
  EXPECT_TRUE(GetWindowLongW(surface, GWL_EXSTYLE) & WS_EX_LAYERED);
  // First the minimum size, 1000 x 668, then 1200 x 800 at another place, so both a move and a
  // resize are followed.
  for (RECT frame : {RECT{100, 50, 1100, 718}, RECT{20, 30, 1220, 830}}) {
    MoveWindow(hwnd_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    Pump();
    const RECT s = WindowRect(surface), b = WindowRect(bar);
    EXPECT_EQ(s.left, frame.left);
    EXPECT_EQ(s.top, frame.top + 46);
    EXPECT_EQ(s.right, frame.right);
    EXPECT_EQ(s.bottom, frame.bottom);
    EXPECT_EQ(b.right - b.left, 154);
    // Centred on the frame: 100 + (1000 - 154) / 2 = 523 for the first, 20 + (1200 - 154) / 2 =
    // 543 for the second.
    EXPECT_EQ(b.left, frame.left + (frame.right - frame.left - 154) / 2);
    EXPECT_EQ(b.bottom, frame.bottom);
  }
  MINMAXINFO info{};
  // Asks the frame directly, as MoveWindow alone would not show the limit that holds for a user's
  // drag of the border.
  SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 1000);
  EXPECT_EQ(info.ptMinTrackSize.y, 668);
}

TEST_F(PictureViewerTest, OtherKindsGoThroughATemporaryBmpThatIsRemoved) {
  struct Case {
    const char* name;
    const wchar_t* mime;
    bool shown;
  };
  const Case cases[] = {
      {"photo.png", L"image/png", true},
      {"photo.jpg", L"image/jpeg", true},
      {"photo.BMP", L"image/bmp", true},     // upper case: converted like a PNG
      {"a.bmp.png", L"image/png", false},    // holds ".bmp": read as a BMP, which it is not
  };
  ui_view_picture* viewer = Open(L"");
  const std::string temp = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  for (const Case& c : cases) {
    viewer->LoadPicture(WritePicture(Path(c.name), 320, 240, c.mime));
    // A width of 0 is how the surface reports that it holds no picture.
    EXPECT_EQ(viewer->surface->picture().Width(), c.shown ? 320 : 0) << c.name;
    // is_empty throws for a path that does not exist, so the folder itself has to stay after the
    // temporary file is gone.
    EXPECT_TRUE(fs::is_empty(temp)) << c.name;
  }
  // See-through pixels land on white: a red left half over nothing.
  Gdiplus::Bitmap half(4, 2, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&half);
    g.Clear(Gdiplus::Color(0, 0, 0, 0));
    Gdiplus::SolidBrush red(Gdiplus::Color(255, 220, 30, 30));
    g.FillRectangle(&red, 0, 0, 2, 2);
  }
  CLSID png;
  ASSERT_TRUE(Encoder(L"image/png", &png));
  const std::wstring half_path = ::Utf8ToWide(Path("half.png"));
  ASSERT_EQ(half.Save(half_path.c_str(), &png), Gdiplus::Ok);
  viewer->LoadPicture(half_path);
  HGLOBAL working = viewer->surface->picture().working();
  const auto* dib = static_cast<const uint8_t*>(GlobalLock(working));
  ASSERT_NE(dib, nullptr);
  // The byte positions below assume three bytes a pixel, so another depth must stop the test here.
  ASSERT_EQ(DibBitCount(dib), 24);
  // Pixels start after the 40-byte info header and the palette, if there is one. A DIB usually
  // stores its bottom row first, but both rows of this picture are alike.
  const uint8_t* row = dib + 40 + DibPaletteSize(dib);
  // Bytes are in blue, green, red order. Pixel 0 lies at bytes 0 to 2 in the red half, pixel 3 at
  // bytes 9 to 11 in the see-through half.
  EXPECT_EQ(RGB(row[2], row[1], row[0]), RGB(220, 30, 30));
  EXPECT_EQ(RGB(row[11], row[10], row[9]), RGB(255, 255, 255));
  GlobalUnlock(working);
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(PictureViewerTest, BadFilesLeaveTheSurfaceEmpty) {
  std::vector<uint8_t> core(26, 0);
  // A BMP with the old 12-byte core header after the 14-byte file header: 2 x 2, one plane, 24
  // bits, and no pixel data behind it.
  core[0] = 'B', core[1] = 'M', core[14] = 12, core[18] = 2, core[20] = 2, core[22] = 1, core[24] = 24;
  WriteBytes(Path("core.bmp"), core);
  WriteBytes(Path("empty.bmp"), {});
  WriteBytes(Path("empty.png"), {});
  WriteBytes(Path("text.png"), {'h', 'e', 'l', 'l', 'o'});
  WritePicture(Path("whole.bmp"), 64, 48);
  std::ifstream in(Path("whole.bmp"), std::ios::binary);
  std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 200 bytes reach past the headers but hold just a fraction of the 64 x 48 pixels. The PNG below
  // gets 30 bytes of the same BMP, which end inside the info header.
  WriteBytes(Path("cut.bmp"), std::vector<uint8_t>(whole.begin(), whole.begin() + 200));
  WriteBytes(Path("cut.png"), std::vector<uint8_t>(whole.begin(), whole.begin() + 30));
  ui_view_picture* viewer = Open(L"");
  for (const char* name : {"missing.bmp", "missing.png", "core.bmp", "empty.bmp", "empty.png", "text.png", "cut.bmp",
                           "cut.png"}) {
    // A good picture first: a bad one after it must not leave it showing.
    viewer->LoadPicture(WritePicture(Path("good.png"), 50, 40, L"image/png"));
    ASSERT_EQ(viewer->surface->picture().Width(), 50);
    viewer->LoadPicture(::Utf8ToWide(Path(name)));
    EXPECT_EQ(viewer->surface->picture().Width(), 0) << name;
    // Fit, zoom, turn and paint have nothing to check on an empty surface; the point is that they
    // return.
    viewer->surface->FitPicture();
    viewer->OnZoomOut();
    viewer->OnRotate();
    UpdateWindow(viewer->surface->GetHWND());
  }
}

TEST_F(PictureViewerTest, KeptViewerHidesOnCloseAndShowsTheNextPictureFitted) {
  ui_view_picture* viewer = Open(WritePicture(Path("first.bmp"), 600, 800));
  viewer->hide_on_close = 1;
  viewer->surface->FitPicture();
  // With hide_on_close set, the click hides the three windows and keeps them, so the same viewer
  // can load the next picture while hidden.
  ASSERT_TRUE(kit_test::Click(viewer, L"btnClose"));
  EXPECT_TRUE(IsWindow(hwnd_));
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(IsWindowVisible(viewer->surface->GetHWND()));
  EXPECT_FALSE(IsWindowVisible(viewer->zoom_bar()->GetHWND()));
  viewer->LoadPicture(WritePicture(Path("second.png"), 800, 600, L"image/png"));
  viewer->ShowWithChildren(true);
  viewer->surface->FitPicture();
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_TRUE(IsWindowVisible(viewer->surface->GetHWND()));
  EXPECT_TRUE(IsWindowVisible(viewer->zoom_bar()->GetHWND()));
  EXPECT_FLOAT_EQ(viewer->surface->zoom(), 0.75f);
  EXPECT_EQ(Label(), L"75%");
  // Turned a quarter: 800 x 600 becomes 600 x 800, scaled at the same zoom.
  viewer->OnRotate();
  // The turn swaps the sides but does not fit again: a fresh fit of 600 x 800 would give 50%.
  EXPECT_EQ(viewer->surface->picture().Width(), 600);
  EXPECT_EQ(viewer->surface->picture().Height(), 800);
  EXPECT_EQ(Label(), L"75%");
  // Not kept: the close button ends the frame with the other two.
  viewer->hide_on_close = 0;
  // Taken before the click, as the viewer is not to be used once its frame is closed.
  HWND surface = viewer->surface->GetHWND(), bar = viewer->zoom_bar()->GetHWND();
  ASSERT_TRUE(kit_test::Click(viewer, L"btnClose"));
  Pump();
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(IsWindow(surface));
  EXPECT_FALSE(IsWindow(bar));
  // The frame is gone, so TearDown must have nothing left to destroy.
  viewer_ = nullptr;
}

TEST_F(PictureViewerTest, ViewerAtHalfSizeAsTheScreenShowsIt) {
  ui_view_picture* viewer = Open(WritePicture(Path("tall.bmp"), 600, 800));
  viewer->surface->FitPicture();
  ASSERT_EQ(Label(), L"50%");
  Pump();
  // Paints now instead of waiting for paint messages, so that the screen read below has the three
  // windows' content.
  for (HWND h : {hwnd_, viewer->surface->GetHWND(), viewer->zoom_bar()->GetHWND()}) UpdateWindow(h);
  ASSERT_TRUE(kit_test::WaitPainted(viewer->zoom_bar()->GetHWND()));
  testing_support::WindowPixels screen;
  const RECT frame = WindowRect(hwnd_);
  ASSERT_TRUE(testing_support::ReadScreenPixels(frame, &screen));
  EXPECT_TRUE(testing_support::WritePng(screen, ScreenshotPath("picture_viewer_50")));
  // Reads a pixel at a position relative to the frame's top left corner; four bytes each, blue
  // first.
  auto at = [&](int x, int y) {
    const uint8_t* p = &screen.bgra[(size_t(y) * screen.width + x) * 4];
    return RGB(p[2], p[1], p[0]);
  };
  // The picture at (350, 93) of the surface, 300 x 400: blue, orange, red.
  EXPECT_EQ(at(350 + 60, 46 + 93 + 200), RGB(40, 90, 200));
  EXPECT_EQ(at(350 + 240, 46 + 93 + 200), RGB(250, 150, 30));
  EXPECT_EQ(at(350 + 150, 46 + 93 + 10), RGB(220, 30, 30));
  // Around it the key colour is see-through: the frame's backdrop shows.
  EXPECT_EQ(at(100, 300), RGB(0x2E, 0x32, 0x38));
  EXPECT_EQ(at(900, 300), RGB(0x2E, 0x32, 0x38));
  // The title bar: the red line and the white bar.
  EXPECT_EQ(at(300, 1), RGB(255, 0, 0));
  EXPECT_EQ(at(300, 30), RGB(255, 255, 255));
}

// Drives the bar without a viewer: clicks go to a Recorder, which notes them and changes nothing,
// so whatever changes on the bar comes from the bar or from this test.
TEST(PictureZoomWnd, ClicksReachTheDelegateInBothModesAndTheBarState) {
  Recorder recorder;
  auto* bar = new picture_zoom_wnd(0, &recorder);
  ASSERT_NE(bar->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0), nullptr);
  RECT r{};
  GetClientRect(bar->GetHWND(), &r);
  EXPECT_EQ(r.right, 154);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_EQ(kit_test::Text(bar, L"zoom_factor_label"), L"100%");
  EXPECT_EQ(bar->GetBarState(), 1);
  ASSERT_TRUE(kit_test::Click(bar, L"zoomIn"));
  ASSERT_TRUE(kit_test::Click(bar, L"zoomOut"));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"in", "out"}));
  ASSERT_TRUE(kit_test::WaitPainted(bar->GetHWND()));
  EXPECT_TRUE(testing_support::SaveWindowPng(bar->GetHWND(), ScreenshotPath("picture_zoom_wnd")));
  DestroyWindow(bar->GetHWND());

  recorder.calls.clear();
  auto* move = new picture_zoom_wnd(picture_zoom_wnd::kMoveZoomMode, &recorder);
  ASSERT_NE(move->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0), nullptr);
  GetClientRect(move->GetHWND(), &r);
  EXPECT_EQ(r.right, 252);
  EXPECT_EQ(r.bottom, 26);
  // State 1 is also the answer with neither part shown, so it does not prove that retract_layout
  // is visible.
  EXPECT_EQ(move->GetBarState(), 1) << "neither part shown";
  CControlUI* retract_layout = move->m_PaintManager.FindControl(L"retract_layout");
  CControlUI* extends_layout = move->m_PaintManager.FindControl(L"extends_layout");
  ASSERT_TRUE(retract_layout && extends_layout);
  retract_layout->SetVisible(true);
  EXPECT_EQ(move->GetBarState(), 1);
  // zoomMove is a switch: this click reports "move on", the next one further down "move off".
  ASSERT_TRUE(kit_test::Click(move, L"zoomMove"));
  ASSERT_TRUE(kit_test::Click(move, L"zoomIn"));
  ASSERT_TRUE(kit_test::Click(move, L"zoomOut"));
  ASSERT_TRUE(kit_test::WaitPainted(move->GetHWND()));
  EXPECT_TRUE(testing_support::SaveWindowPng(move->GetHWND(), ScreenshotPath("move_zoom_wnd_expanded")));
  ASSERT_TRUE(kit_test::Click(move, L"zoomMove"));
  ASSERT_TRUE(kit_test::Click(move, L"retract"));
  // The delegate here does not swap the two parts on "retract", so the test does it by hand. With
  // extends_layout shown the state is 2.
  retract_layout->SetVisible(false);
  extends_layout->SetVisible(true);
  EXPECT_EQ(move->GetBarState(), 2);
  ASSERT_TRUE(kit_test::Click(move, L"extends"));
  ASSERT_TRUE(kit_test::WaitPainted(move->GetHWND()));
  EXPECT_TRUE(testing_support::SaveWindowPng(move->GetHWND(), ScreenshotPath("move_zoom_wnd_collapsed")));
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"move on", "in", "out", "move off", "retract", "extend"}));
  DestroyWindow(move->GetHWND());
  Pump();
}

}  // namespace
