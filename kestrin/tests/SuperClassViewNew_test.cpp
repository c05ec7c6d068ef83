// The notes window's reduced writing area on real kit windows, headless:
// its layout and button, page 0 only, the markers' switch, the mouse
// relay, the eraser with its own step count and without analytics, the
// wheel, the single-precision page area, a picture of it.
#include "whiteboard/SuperClassViewNew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "whiteboard/SuperClassView.h"

using namespace DuiLib;

namespace {

// Dispatches what is already queued and returns once the queue is empty, without waiting for later
// messages.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Records each callback by name in calls and its numbers at the same position in args, so that a
// test can compare both the order and the values.
class Delegate : public SuperClassViewNew::Delegate {
 public:
  std::vector<std::string> calls;
  std::vector<std::vector<float>> args;
  void OnDrawEraser(float l, float t, float r, float b) override { Add("eraser", {l, t, r, b}); }
  // A left edge of -1 is the sign that the area is over, not a rectangle. It gets a name of its
  // own so that Count("area") counts real steps only.
  void OnEraseArea(float l, float t, float r, float b) override { Add(l == -1 ? "area end" : "area", {l, t, r, b}); }
  void OnToolReset() override { Add("reset", {}); }
  void OnMouseMessage(int msg, int wParam, int x, int y) override {
    Add("mouse", {float(msg), float(wParam), float(x), float(y)});
  }
  void OnViewPicture() override { Add("picture", {}); }
  int Count(const std::string& name) const { return int(std::count(calls.begin(), calls.end(), name)); }
  // The view relays its mouse messages between the other callbacks. Leaving "mouse" out lets a
  // test compare the order of the rest exactly.
  std::vector<std::string> Without(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c != name) out.push_back(c);
    return out;
  }

 private:
  // Both lists grow together. A test that clears only calls breaks the pairing and must not read
  // args afterwards.
  void Add(const char* name, std::vector<float> a) {
    calls.push_back(name);
    args.push_back(std::move(a));
  }
};

class StudentHost : public SuperClassView::view_class_interface {
 public:
  int steps = 0;
  void OnDrawArrow(float, float, float, float) override {}
  void OnDrawEraser(float, float, float, float) override {}
  // The comparison adds 1 for a rectangle and 0 for the closing call with -1.
  void OnEraseArea(float l, float, float, float) override { steps += l != -1; }
};

// An 800 x 580 page: blue with a white frame of 40 pixels.
std::string WritePage(const std::string& path) {
  testing_support::WindowPixels p;
  p.width = 800;
  p.height = 580;
  for (int y = 0; y < 580; ++y)
    for (int x = 0; x < 800; ++x) {
      const bool frame = x < 40 || y < 40 || x >= 760 || y >= 540;
      const uint32_t rgb = frame ? 0xFFFFFF : 0x3A7BD5;
      // The bytes go in as blue, green, red, alpha, so 0x3A7BD5 is stored as D5 7B 3A FF.
      p.bgra.insert(p.bgra.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0xFF});
    }
  EXPECT_TRUE(testing_support::WritePng(p, path));
  return path;
}

class ReducedWritingArea : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One server and one reporter serve the whole suite, so events of earlier tests stay on the
    // server. A test has to compare with a count taken at its start, not with zero.
    server_ = new testing_support::DevServer();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=reduced_writing_area"));
  }
  static void TearDownTestSuite() {
    // The reporter stops first because it sends to this server.
    BiReporter::GetInstance().Stop();
    delete server_;
  }
  void SetUp() override { win32_ResetKeyState(); }
  void TearDown() override {
    // A test may leave Ctrl pressed, and the next one must not inherit it.
    win32_ResetKeyState();
    // The fixture owns the views. A window still alive is destroyed before its view object is
    // deleted, since its messages are handled by that object.
    for (WritingAreaBase* v : views_) {
      if (IsWindow(v->GetHWND())) DestroyWindow(v->GetHWND());
      delete v;
    }
    Pump();
  }

  template <class View>
  View* Open(View* v, int w = 1000, int h = 725) {
    // The view is handed over before its window is created, so it is deleted at teardown even if
    // Create fails.
    views_.push_back(v);
    HWND hwnd = v->Create(nullptr, L"notes area", WS_POPUP | WS_VISIBLE, 0);
    EXPECT_NE(hwnd, nullptr);
    SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    v->m_PaintManager.PaintNow();
    Pump();
    return v;
  }
  SuperClassViewNew* OpenNew(Delegate* host, int w = 1000, int h = 725) {
    auto* v = new SuperClassViewNew(7);
    // The host is set before the window exists, so that a callback during creation or the first
    // paint would already find it.
    v->host = host;
    return Open(v, w, h);
  }
  static void Send(HWND h, UINT msg, int x, int y, WPARAM w = 0) { SendMessageW(h, msg, w, MAKELPARAM(x, y)); }
  // Takes client pixels and converts them with the view's present mapper, so the view must already
  // have its final size. The cast drops the fraction of a paper unit, which is why the tests look
  // at bands of pixels and not at exact ones.
  static InkCommand PixelLine(const WritingAreaBase* v, int role, int color, int ax, int ay, int bx, int by,
                              int page = 0) {
    float x1, y1, x2, y2;
    v->GetPaperMapper().ViewToPaper(float(ax), float(ay), &x1, &y1);
    v->GetPaperMapper().ViewToPaper(float(bx), float(by), &x2, &y2);
    return InkCommand::Make(page, InkCommand::kLine, role, color, uint16_t(x1), uint16_t(y1), uint16_t(x2),
                            uint16_t(y2));
  }
  // Paints before reading, so that the pixels show the state after the last call.
  static testing_support::WindowPixels Shown(WritingAreaBase* v) {
    v->m_PaintManager.PaintNow();
    testing_support::WindowPixels p;
    EXPECT_TRUE(testing_support::ReadWindowPixels(v->GetHWND(), &p));
    return p;
  }
  // Returns 0xRRGGBB without the alpha byte, so it can be compared with 0xFFFFFF for white.
  static uint32_t At(const testing_support::WindowPixels& p, int x, int y) {
    const uint8_t* b = &p.bgra[(size_t(y) * p.width + x) * 4];
    return uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
  }
  // The right and bottom bounds are not included: 90 to 395 covers the columns 90 to 394.
  static int NotWhite(const testing_support::WindowPixels& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += At(p, x, y) != 0xFFFFFF;
    return n;
  }
  // The body of an event is itself JSON inside a string and needs a second parse. A body that does
  // not parse adds 0 to the count.
  static size_t Events(const std::string& name) {
    size_t n = 0;
    const Json::Value all = report_test::GetJson(*server_, "/_test/analytics/events");
    for (const Json::Value& e : all["events"]) {
      Json::Value body;
      n += json_read::Parse(e["body"].asString(), &body) && body["event_name"].asString() == "pc.1v1.fdstudent." + name;
    }
    return n;
  }

  testing_support::TempDataRoot root_;
  std::vector<WritingAreaBase*> views_;
  static testing_support::DevServer* server_;
};

testing_support::DevServer* ReducedWritingArea::server_ = nullptr;

TEST_F(ReducedWritingArea, ItsLayoutShowsOnlyTheViewPictureButton) {
  Delegate host;
  SuperClassViewNew* v = OpenNew(&host);
  wchar_t cls[64] = {};
  GetClassNameW(v->GetHWND(), cls, 64);
  EXPECT_EQ(std::wstring(cls), L"SuperClassViewNew");
  EXPECT_FALSE(v->m_PaintManager.IsLayered()) << "always picture mode";
  EXPECT_TRUE(kit_test::Visible(v, L"ViewPictrue"));
  for (const wchar_t* name : {L"ViewQuestion", L"ViewAnswer", L"BtnPrePage", L"BtnNextPage", L"btnA", L"btnB",
                              L"btnC", L"btnD"})
    EXPECT_FALSE(kit_test::Visible(v, name)) << ::WideToUtf8(name);
  ASSERT_NE(v->back_buffer(), nullptr);
  // The pixel at column 500, row 300 of a buffer 1000 wide, opaque white.
  EXPECT_EQ(v->back_buffer()[300 * 1000 + 500], 0xFFFFFFFFu);
  ASSERT_TRUE(kit_test::Click(v, L"ViewPictrue"));
  EXPECT_EQ(host.Without("mouse"), (std::vector<std::string>{"picture"}));
  // Sizes of 9 pixels or less, and the same size, keep the back buffer.
  const uint32_t* buffer = v->back_buffer();
  // The width alone is at the limit, yet the height of 400 is not taken over either. The view goes
  // on with 1000 x 725, which makes the next call a resize to the same size.
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 9, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(v->client_size().cx, 1000);
  SetWindowPos(v->GetHWND(), nullptr, 0, 0, 1000, 725, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(v->back_buffer(), buffer);
}

TEST_F(ReducedWritingArea, OnlyPageZeroIsDrawnAndMarkersFollowTheirSwitch) {
  Delegate host;
  SuperClassViewNew* v = OpenNew(&host);
  v->DrawInkCommand(PixelLine(v, 1, 1, 100, 100, 400, 100, 1));
  auto shown = Shown(v);
  // The band ends at column 394, short of the pen's end at 400, to leave the marker out of the
  // count.
  EXPECT_EQ(NotWhite(shown, 90, 90, 395, 110), 0) << "page 1 is not drawn (its marker is: a pen, not ink)";
  EXPECT_EQ(v->FitInkToView(1000, 725).count(1), 1u) << "but stored";
  EXPECT_EQ(v->current_page(), 0);

  v->show_pen_markers = false;
  v->DrawInkCommand(PixelLine(v, 1, 5, 100, 300, 400, 300));
  v->FlushDirtyArea(false);
  shown = Shown(v);
  EXPECT_GT(NotWhite(shown, 150, 295, 350, 305), 100) << "page 0's ink";
  // The box starts 2 pixels right of and below the stroke's end at (400, 300), so it can catch the
  // marker but hardly the ink.
  EXPECT_EQ(NotWhite(shown, 402, 302, 440, 340), 0) << "no marker right after the stroke";
  // No new ink is sent here: the switch and a repaint are enough to bring the marker back.
  v->show_pen_markers = true;
  shown = Shown(v);
  EXPECT_GT(NotWhite(shown, 402, 302, 440, 340), 20) << "the marker at the pen";
}

TEST_F(ReducedWritingArea, AMouseMoveWithTheEraserOffReachesTheHostAndChangesNothing) {
  Delegate host;
  SuperClassViewNew* v = OpenNew(&host);
  v->DrawInkCommand(PixelLine(v, 1, 2, 100, 100, 400, 300));
  // Pending ink is drawn now. Drawn later, it would change the buffer that is compared below.
  v->FlushDirtyArea(true);
  const int changes = v->change_count();
  const std::vector<uint32_t> before(v->back_buffer(), v->back_buffer() + 1000 * 725);
  // The drag from (90, 90) to (450, 350) encloses the stroke, so an eraser wrongly at work would
  // remove it and the count of one stroke below would fail.
  Send(v->GetHWND(), WM_LBUTTONDOWN, 90, 90, MK_LBUTTON);
  Send(v->GetHWND(), WM_MOUSEMOVE, 450, 350, MK_LBUTTON);
  Send(v->GetHWND(), WM_LBUTTONUP, 450, 350);
  ASSERT_EQ(host.calls, (std::vector<std::string>{"mouse", "mouse", "mouse"}));
  EXPECT_EQ(host.args[0], (std::vector<float>{WM_LBUTTONDOWN, MK_LBUTTON, 90, 90})) << "raw client pixels";
  EXPECT_EQ(host.args[1], (std::vector<float>{WM_MOUSEMOVE, MK_LBUTTON, 450, 350}));
  EXPECT_EQ(host.args[2], (std::vector<float>{WM_LBUTTONUP, 0, 450, 350}));
  EXPECT_EQ(v->change_count(), changes);
  EXPECT_FALSE(v->button_down());
  EXPECT_EQ(std::vector<uint32_t>(v->back_buffer(), v->back_buffer() + 1000 * 725), before);
  EXPECT_EQ(v->FitInkToView(1000, 725)[0][1].size(), 1u);
  EXPECT_NE(GetCapture(), v->GetHWND());
}

TEST_F(ReducedWritingArea, TheEraserErasesTellsItsOwnDelegateAndCountsItsOwnSteps) {
  Delegate host;
  SuperClassViewNew* v = OpenNew(&host);
  // The first stroke lies inside the coming drag from (150, 150) to (320, 300), the second outside
  // it, so exactly one must remain.
  v->DrawInkCommand(PixelLine(v, 1, 2, 200, 200, 260, 240));
  v->DrawInkCommand(PixelLine(v, 1, 2, 600, 200, 700, 240));
  const size_t cleans = Events("earser.clean.left.click"), cancels = Events("earser.cancel.right.click");
  v->set_enable_eraser(true);
  // TRUE means that the view has set the cursor itself and the default handling is to leave it
  // alone.
  EXPECT_EQ(SendMessageW(v->GetHWND(), WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
  EXPECT_EQ(GetCursor(), WritingAreaBase::ToolCursor("eraser_st.cur"));

  // The count restarts somewhere within 15 steps, then every 15th.
  Send(v->GetHWND(), WM_LBUTTONDOWN, 150, 150, MK_LBUTTON);
  int step = 0;
  // The starting point of the count is not known, so the loop moves until the first area is
  // reported. From there the next report is due after exactly 15 more moves.
  while (host.Count("area") == 0 && step < 15) {
    ++step;
    Send(v->GetHWND(), WM_MOUSEMOVE, 300 + step, 300, MK_LBUTTON);
  }
  ASSERT_EQ(host.Count("area"), 1);
  // Steps of SuperClassView's areas are not this one's.
  StudentHost other_host;
  auto* other = new SuperClassView(0);
  other->host = &other_host;
  Open(other);
  other->set_enable_eraser(true);
  Send(other->GetHWND(), WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
  // With a shared count these 20 moves would shift the rhythm by 20 - 15 = 5, and the 14 silent
  // moves below would run into a report.
  for (int i = 0; i < 20; ++i) Send(other->GetHWND(), WM_MOUSEMOVE, 100 + i, 100, MK_LBUTTON);
  Send(other->GetHWND(), WM_LBUTTONUP, 120, 100);
  EXPECT_GE(other_host.steps, 1);
  for (int i = 0; i < 14; ++i) Send(v->GetHWND(), WM_MOUSEMOVE, 320 + i, 300, MK_LBUTTON);
  EXPECT_EQ(host.Count("area"), 1);
  // This is the 15th move since the first report. It also sets the corner at which the release
  // ends the box.
  Send(v->GetHWND(), WM_MOUSEMOVE, 320, 300, MK_LBUTTON);
  EXPECT_EQ(host.Count("area"), 2);

  host.calls.clear();
  host.args.clear();
  Send(v->GetHWND(), WM_LBUTTONUP, 320, 300);
  // The erasing is reported first, then the tool is reset, and the end of the area comes last.
  EXPECT_EQ(host.Without("mouse"), (std::vector<std::string>{"eraser", "reset", "area end"}));
  EXPECT_EQ(v->FitInkToView(1000, 725)[0][1].size(), 1u) << "the stroke inside went";
  // A right press cancels, the right release clears it.
  Send(v->GetHWND(), WM_LBUTTONDOWN, 500, 150, MK_LBUTTON);
  // The box now holds the second stroke, so its survival below shows that the cancel worked.
  Send(v->GetHWND(), WM_MOUSEMOVE, 750, 300, MK_LBUTTON);
  host.calls.clear();
  Send(v->GetHWND(), WM_RBUTTONDOWN, 750, 300, MK_RBUTTON);
  EXPECT_TRUE(v->eraser_cancelled());
  Send(v->GetHWND(), WM_LBUTTONUP, 750, 300);
  // After a cancel the left release only resets the tool, with no "eraser" call.
  EXPECT_EQ(host.Without("mouse"), (std::vector<std::string>{"reset"}));
  EXPECT_EQ(v->FitInkToView(1000, 725)[0][1].size(), 1u);
  Send(v->GetHWND(), WM_RBUTTONUP, 750, 300);
  EXPECT_FALSE(v->eraser_cancelled());
  host.calls.clear();
  v->set_enable_eraser(false);
  // Switching off ends the area before the reset, the reverse of the order at a release.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"area end", "reset"}));
  EXPECT_EQ(SendMessageW(v->GetHWND(), WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));

  // No analytics from this area: the other area's cancel comes alone.
  Send(other->GetHWND(), WM_RBUTTONDOWN, 10, 10, MK_RBUTTON);
  // The other area's clean was reported before this cancel, so waiting for the cancel gives the
  // earlier events time to arrive. Reports from the reduced area would push the counts beyond one
  // more than at the start.
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("earser.cancel.right.click") == cancels + 1; }));
  EXPECT_EQ(Events("earser.clean.left.click"), cleans + 1) << "only the other area's clean";
}

TEST_F(ReducedWritingArea, CtrlWheelOnlyShowsAndActivates) {
  Delegate host;
  SuperClassViewNew* v = OpenNew(&host);
  // Hidden first, because showing the window is the effect to be seen.
  ShowWindow(v->GetHWND(), SW_HIDE);
  SendMessageW(v->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(500, 300));
  EXPECT_FALSE(IsWindowVisible(v->GetHWND())) << "without Ctrl nothing";
  // Ctrl is set in the key state as well as in the message's flags, so the test holds whichever of
  // the two the view reads.
  win32_SetKeyState(VK_CONTROL, true);
  SendMessageW(v->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), MAKELPARAM(500, 300));
  EXPECT_TRUE(IsWindowVisible(v->GetHWND()));
  EXPECT_EQ(GetActiveWindow(), v->GetHWND());
  // The zoom must stay where it was, even though the wheel was turned with Ctrl down.
  EXPECT_EQ(v->GetPaperMapper().zoom_level, 0);
  EXPECT_NEAR(v->GetPaperMapper().scale, v->GetPaperMapper().base_scale, 1e-12);
}

TEST_F(ReducedWritingArea, ThePageAreaIsComputedInSinglePrecision) {
  // 1001 x 725: 1001 x 580 / 800 is 725.725, taller than the area in
  // single precision, 725 in whole numbers.
  EXPECT_EQ(WritingAreaBase::PicturePlace(1001, 725, 800, 580, true).right, 1000);
  // Cut to 725, the height just fits and the full width stays. In single precision 725.725 is too
  // tall, so the width follows from the height instead: 725 x 800 / 580 = 1000.
  EXPECT_EQ(WritingAreaBase::PicturePlace(1001, 725, 800, 580, false).right, 1001);
  const std::string page = WritePage(root_.path() + "/page.png");
  Delegate host;
  SuperClassViewNew* reduced = OpenNew(&host, 1001, 725);
  ASSERT_TRUE(reduced->LoadPicture(0, page));
  StudentHost student;
  auto* full = new SuperClassView(0);
  full->host = &student;
  Open(full, 1001, 725);
  ASSERT_TRUE(full->LoadPicture(::Utf8ToWide(page), 0));
  // The picture's blue ends at column 949 on the 1000-wide page, a column
  // later on the 1001-wide one.
  auto blue = [](uint32_t c) { return (c & 0xFF) > 0xB0 && ((c >> 16) & 0xFF) < 0x80; };
  // The blue ends at 760 of the picture's 800 columns. On a page 1000 wide that is 760 x 1000 /
  // 800 = 950, so column 949 is the last blue one; on 1001 it is 950.95, which still colours
  // column 950.
  EXPECT_TRUE(blue(reduced->back_buffer()[300 * 1001 + 949] & 0xFFFFFF));
  EXPECT_FALSE(blue(reduced->back_buffer()[300 * 1001 + 950] & 0xFFFFFF));
  EXPECT_TRUE(blue(full->back_buffer()[300 * 1001 + 950] & 0xFFFFFF));
  // A quarter turn of the loaded picture, the file not read again.
  std::filesystem::remove(page);
  // The file is gone by now, so this call can only succeed with the picture already in memory. The
  // new width of 580 is the old height, as a quarter turn swaps the sides.
  EXPECT_TRUE(reduced->LoadPicture(333, page));
  ASSERT_NE(reduced->picture(), nullptr);
  EXPECT_EQ(reduced->picture()->GetWidth(), 580u);
  EXPECT_FALSE(reduced->LoadPicture(0, page)) << "the file is gone";
}

TEST_F(ReducedWritingArea, APictureOfTheNotesArea) {
  const std::string page = WritePage(root_.path() + "/page.png");
  Delegate host;
  SuperClassViewNew* v = OpenNew(&host);
  ASSERT_TRUE(v->LoadPicture(0, page));
  v->m_PaintManager.PaintNow();  // the new picture's fade
  // Twelve crossing pairs from both roles, between rows 250 and 420. They stay above the eraser
  // box, which starts at row 450, so no ink gets into the count of red pixels.
  for (int k = 0; k < 12; ++k) {
    v->DrawInkCommand(PixelLine(v, 0, 1, 200 + k * 40, 250, 220 + k * 40, 420));
    v->DrawInkCommand(PixelLine(v, 1, 5, 200 + k * 40, 420, 240 + k * 40, 250));
  }
  v->set_enable_eraser(true);
  Send(v->GetHWND(), WM_LBUTTONDOWN, 600, 450, MK_LBUTTON);
  // The button stays down while the picture is taken, because the box is on show during the drag.
  Send(v->GetHWND(), WM_MOUSEMOVE, 780, 560, MK_LBUTTON);
  const auto shown = Shown(v);
  std::filesystem::create_directories(GetExeDirectory() + "/../screenshots");
  EXPECT_TRUE(testing_support::SaveWindowPng(v->GetHWND(), GetExeDirectory() + "/../screenshots/writing_area_notes.png"));
  int red = 0;
  // Column 600 is the left edge of the box. The page's blue has too little red to count and white
  // has too much green. Asking for just over 20 of the 111 rows leaves room for an edge that is
  // not solid.
  for (int y = 450; y <= 560; ++y) red += ((At(shown, 600, y) >> 16) & 0xFF) > 0xE0 && ((At(shown, 600, y) >> 8) & 0xFF) < 0x80;
  EXPECT_GT(red, 20) << "the eraser box";
  Send(v->GetHWND(), WM_LBUTTONUP, 780, 560);
}

}  // namespace
