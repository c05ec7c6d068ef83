// The writing area's tools on real kit windows, headless, with mouse, key
// and wheel messages sent to the window and Shift, Ctrl and the left button
// held through the layer's key state: arrows, the eraser with its cancel,
// move and zoom with the zoom bar, the teacher's arrows and erase areas,
// the tool cursors from the program folder, the mouse relay; the events
// read back from the stand-in's analytics.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <string>
#include <type_traits>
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
#include "windows/custom_nocaption_msgbox.h"

using namespace DuiLib;

namespace {

static_assert(!std::has_virtual_destructor<SuperClassView::view_class_interface>::value,
              "hosts are never deleted through the interface");
static_assert(!std::is_destructible<SuperClassView::view_class_interface>::value, "the destructor is protected");

std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Every call the area makes, with its arguments.
class Host : public SuperClassView::view_class_interface {
 public:
  struct Call {
    std::string name;
    std::vector<float> args;
  };
  std::vector<Call> calls;

  void OnDrawArrow(float x1, float y1, float x2, float y2) override { Add("arrow", {x1, y1, x2, y2}); }
  void OnDrawEraser(float l, float t, float r, float b) override { Add("eraser", {l, t, r, b}); }
  void OnEraseArea(float l, float t, float r, float b) override { Add("area", {l, t, r, b}); }
  void OnToolReset() override { Add("reset"); }
  void OnToolChanged() override { Add("changed"); }
  void OnViewChanged(bool moved) override { Add(moved ? "view moved" : "view"); }
  void OnMouseMessage(int msg, int wParam, int x, int y) override {
    Add("mouse", {float(msg), float(wParam), float(x), float(y)});
  }
  void OnKeyRelay(int message, int wParam, int lParam) override {
    keys.push_back({message, wParam, lParam});
  }
  std::vector<std::vector<int>> keys;

  int Count(const std::string& name) const {
    int n = 0;
    for (const Call& c : calls) n += c.name == name;
    return n;
  }
  std::vector<std::string> Names(bool with_mouse = false) const {
    std::vector<std::string> out;
    for (const Call& c : calls)
      if (with_mouse || c.name != "mouse") out.push_back(c.name);
    return out;
  }
  const Call* Last(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
  // OnEraseArea calls with a rectangle, not the closing -1s.
  int Steps() const {
    int n = 0;
    for (const Call& c : calls) n += c.name == "area" && c.args[0] != -1;
    return n;
  }

 private:
  void Add(const std::string& name, std::vector<float> args = {}) { calls.push_back({name, std::move(args)}); }
};

InkCommand StudentLine(int x1, int y1, int x2, int y2) {
  return InkCommand::Make(0, InkCommand::kLine, InkCommand::kStudent, 5, x1, y1, x2, y2);
}

class WritingAreaTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=writing_area_tools"));
    g_classroom_info.cid = "C-68";
    g_user_info.uid = 6868;
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    delete server_;
  }
  void SetUp() override { win32_ResetKeyState(); }
  void TearDown() override {
    win32_ResetKeyState();
    for (SuperClassView* v : views_) {
      if (IsWindow(v->GetHWND())) DestroyWindow(v->GetHWND());
      delete v;
    }
    Pump();
  }

  SuperClassView* Open(int mode, Host* host, int w = 1000, int h = 725) {
    auto* v = new SuperClassView(mode);
    views_.push_back(v);
    v->host = host;
    HWND hwnd = v->Create(nullptr, L"writing area", WS_POPUP | WS_VISIBLE, 0);
    EXPECT_NE(hwnd, nullptr);
    SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    v->m_PaintManager.PaintNow();  // "windowinit": the bar of mode 1
    Pump();
    return v;
  }

  static LRESULT Send(SuperClassView* v, UINT msg, int x, int y, WPARAM w = 0) {
    return SendMessageW(v->GetHWND(), msg, w, MAKELPARAM(x, y));
  }
  static void Press(SuperClassView* v, int x, int y) {
    win32_SetKeyState(VK_LBUTTON, true);
    Send(v, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
  }
  static void Move(SuperClassView* v, int x, int y) { Send(v, WM_MOUSEMOVE, x, y, MK_LBUTTON); }
  static void Release(SuperClassView* v, int x, int y) {
    win32_SetKeyState(VK_LBUTTON, false);
    Send(v, WM_LBUTTONUP, x, y);
  }
  static void Drag(SuperClassView* v, int x1, int y1, int x2, int y2) {
    Press(v, x1, y1);
    Move(v, (x1 + x2) / 2, (y1 + y2) / 2);
    Move(v, x2, y2);
    Release(v, x2, y2);
  }
  // A pan in steps of (dx, dy), each past the 5 pixels a pan needs; the
  // steps past the paper's edge are refused.
  static void PanSteps(SuperClassView* v, int x, int y, int dx, int dy, int steps) {
    Press(v, x, y);
    for (int i = 1; i <= steps; ++i) Move(v, x + i * dx, y + i * dy);
    Release(v, x + steps * dx, y + steps * dy);
  }
  static void Key(SuperClassView* v, int vk, bool down) {
    win32_SetKeyState(vk, down);
    SendMessageW(v->GetHWND(), down ? WM_KEYDOWN : WM_KEYUP, vk, 0);
  }
  static void Wheel(SuperClassView* v, int delta) {
    SendMessageW(v->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(delta)), MAKELPARAM(500, 362));
  }
  // Waits out the wheel's 400 ms.
  static void WheelPause() {
    const DWORD from = GetTickCount();
    ASSERT_TRUE(testing_support::PumpUntil([&] { return GetTickCount() - from > 420; }));
  }
  static size_t Stored(const SuperClassView* v) {
    const auto ink = v->GetPaperInk();
    auto p = ink.find(0);
    if (p == ink.end()) return 0;
    auto r = p->second.find(InkCommand::kStudent);
    return r == p->second.end() ? 0 : r->second.size();
  }
  static bool Enabled(SuperClassView* v, const wchar_t* name) {
    return v->zoom_bar()->m_PaintManager.FindControl(name)->IsEnabled();
  }
  static bool MoveSelected(SuperClassView* v) {
    return static_cast<COptionUI*>(v->zoom_bar()->m_PaintManager.FindControl(L"zoomMove"))->IsSelected();
  }
  static HCURSOR CursorShown(SuperClassView* v) {
    SetCursor(nullptr);
    SendMessageW(v->GetHWND(), WM_SETCURSOR, reinterpret_cast<WPARAM>(v->GetHWND()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
  }

  // The analytics events of one name so far, with their arguments.
  static std::vector<Json::Value> Events(const std::string& name) {
    std::vector<Json::Value> found;
    const Json::Value all = report_test::GetJson(*server_, "/_test/analytics/events");
    for (const Json::Value& e : all["events"]) {
      Json::Value body;
      if (json_read::Parse(e["body"].asString(), &body) && body["event_name"].asString() == "pc.1v1.fdstudent." + name)
        found.push_back(body["event_args"]);
    }
    return found;
  }
  static bool WaitEvents(const std::string& name, size_t count) {
    return report_test::WaitFor([&] { return Events(name).size() >= count; });
  }

  testing_support::TempDataRoot root_;
  std::vector<SuperClassView*> views_;
  static testing_support::DevServer* server_;
};

testing_support::DevServer* WritingAreaTools::server_ = nullptr;

TEST_F(WritingAreaTools, AnArrowNeedsMoreThanTwentyPageUnitsAndReachesTheHostInPageUnits) {
  Host host;
  // 800 x 580: one pixel is one page unit.
  SuperClassView* v = Open(0, &host, 800, 580);
  v->set_enable_draw_arrow(true);
  SuperClassView::Arrow a;
  Drag(v, 100, 100, 120, 120);
  EXPECT_EQ(host.Count("arrow"), 0) << "20 units in x and y";
  EXPECT_FALSE(v->ArrowOf(0, false, &a));
  Press(v, 100, 100);
  Move(v, 121, 100);
  ASSERT_TRUE(v->ArrowOf(0, false, &a)) << "the drag shows the arrow";
  EXPECT_EQ(host.Count("arrow"), 0);
  Release(v, 121, 100);
  ASSERT_EQ(host.Count("arrow"), 1) << "21 units in x";
  EXPECT_EQ(host.Last("arrow")->args, (std::vector<float>{100, 100, 121, 100}));
  EXPECT_EQ(host.Count("reset"), 0) << "an arrow is no reset";
  // In a 1000 x 725 area a pixel is 0.8 page units, from the page's centre.
  Host wide;
  SuperClassView* w = Open(0, &wide);
  w->set_enable_draw_arrow(true);
  Drag(w, 250, 200, 750, 500);
  ASSERT_EQ(wide.Count("arrow"), 1);
  const std::vector<float> want{200, 160.4f, 600, 400.4f};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(wide.Last("arrow")->args[i], want[i], 1e-3) << i;
  ASSERT_TRUE(w->ArrowOf(0, false, &a));
  EXPECT_NEAR(a.x2, 600, 1e-3);
  // Without the tool a drag is only relayed.
  w->set_enable_draw_arrow(false);
  Drag(w, 100, 100, 400, 400);
  EXPECT_EQ(wide.Count("arrow"), 1);
}

TEST_F(WritingAreaTools, TheEraserShowsItsBoxFromEightPixelsAndErasesWhatItsReleaseCovers) {
  Host host;
  SuperClassView* v = Open(0, &host);
  // A narrow student stroke inside x 101..106, one inside the second box,
  // and a long one across both.
  auto paper = [&](int px, int py, int* x, int* y) {
    float fx, fy;
    v->GetPaperMapper().ViewToPaper(float(px), float(py), &fx, &fy);
    *x = int(std::lround(fx));
    *y = int(std::lround(fy));
  };
  int ax, ay, bx, by, cx, cy, dx, dy, ex, ey, fx, fy;
  paper(102, 150, &ax, &ay);
  paper(105, 200, &bx, &by);
  paper(50, 150, &cx, &cy);
  paper(400, 200, &dx, &dy);
  paper(150, 150, &ex, &ey);
  paper(250, 220, &fx, &fy);
  v->DrawInkCommand(StudentLine(ax, ay, bx, by));
  v->DrawInkCommand(StudentLine(cx, cy, dx, dy));
  v->DrawInkCommand(StudentLine(ex, ey, fx, fy));
  v->set_enable_eraser(true);
  EXPECT_TRUE(v->eraser_on());
  const size_t cleans = Events("earser.clean.left.click").size();

  Press(v, 100, 100);
  Move(v, 107, 300);
  RECT box;
  EXPECT_FALSE(v->EraserBox(&box)) << "7 pixels in x: no box";
  Release(v, 107, 300);
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"eraser", "reset", "area"}));
  const Host::Call* eraser = host.Last("eraser");
  float l, t, r, b;
  v->GetPaperMapper().ViewToPaper(100, 100, &l, &t);
  v->GetPaperMapper().ViewToPaper(107, 300, &r, &b);
  EXPECT_NEAR(eraser->args[0], l, 0.01);
  EXPECT_NEAR(eraser->args[1], t, 0.01);
  EXPECT_NEAR(eraser->args[2], r, 0.01);
  EXPECT_NEAR(eraser->args[3], b, 0.01);
  EXPECT_EQ(host.Last("area")->args, (std::vector<float>{-1, -1, -1, -1}));
  EXPECT_EQ(Stored(v), 2u) << "the narrow stroke went";

  Press(v, 100, 100);
  Move(v, 108, 108);
  ASSERT_TRUE(v->EraserBox(&box)) << "8 pixels both ways";
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.top, 100);
  EXPECT_EQ(box.right, 108);
  EXPECT_EQ(box.bottom, 108);
  Move(v, 300, 260);
  testing_support::WindowPixels shown;
  v->m_PaintManager.PaintNow();
  ASSERT_TRUE(testing_support::ReadWindowPixels(v->GetHWND(), &shown));
  int dashed = 0;
  for (int y = 98; y <= 262; ++y)
    for (int x : {99, 100, 101, 299, 300, 301}) {
      const uint8_t* p = &shown.bgra[(size_t(y) * shown.width + x) * 4];
      dashed += p[2] > 200 && p[1] < 120 && p[0] < 120;
    }
  EXPECT_GT(dashed, 60) << "the dashed red box shows";
  Release(v, 300, 260);
  EXPECT_FALSE(v->EraserBox(&box));
  EXPECT_EQ(Stored(v), 1u) << "the one inside went, the long one stays";
  ASSERT_TRUE(WaitEvents("earser.clean.left.click", cleans + 2));
  const Json::Value args = Events("earser.clean.left.click").back();
  EXPECT_EQ(args["cid"].asString(), "C-68");
  EXPECT_EQ(args["uid"].asString(), "6868");

  // Off: the closing area, then the reset.
  host.calls.clear();
  v->set_enable_eraser(false);
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"area", "reset"}));
  EXPECT_EQ(host.Last("area")->args, (std::vector<float>{-1, -1, -1, -1}));
  v->set_enable_eraser(false);
  EXPECT_EQ(host.calls.size(), 2u) << "already off: nothing";
}

TEST_F(WritingAreaTools, EveryFifteenthEraserStepOfAllWritingAreasReachesTheHost) {
  Host first, second;
  SuperClassView* a = Open(0, &first);
  SuperClassView* b = Open(0, &second);
  a->set_enable_eraser(true);
  b->set_enable_eraser(true);
  Press(a, 10, 10);
  // The count is shared and may stand anywhere: find where it restarts.
  int step = 0;
  while (first.Steps() == 0 && step < 15) {
    ++step;
    Move(a, 30 + step, 30 + step);
  }
  ASSERT_EQ(first.Steps(), 1) << "within 15 steps";
  const Host::Call* area = first.Last("area");
  float l, t;
  a->GetPaperMapper().ViewToPaper(10, 10, &l, &t);
  EXPECT_NEAR(area->args[0], l, 0.01) << "the box so far, in paper units";
  for (int i = 0; i < 14; ++i) Move(a, 100 + i, 100 + i);
  EXPECT_EQ(first.Steps(), 1);
  Move(a, 200, 200);
  EXPECT_EQ(first.Steps(), 2) << "15 steps later";
  // Steps under 8 pixels are not counted.
  for (int i = 0; i < 20; ++i) Move(a, 14, 14);
  EXPECT_EQ(first.Steps(), 2);
  // Seven more here, eight in the other area: the other hears the 15th.
  for (int i = 0; i < 7; ++i) Move(a, 210 + i, 210);
  Release(a, 220, 220);
  Press(b, 10, 10);
  for (int i = 0; i < 7; ++i) Move(b, 100 + i, 100);
  EXPECT_EQ(second.Steps(), 0);
  Move(b, 120, 120);
  EXPECT_EQ(second.Steps(), 1);
  Release(b, 120, 120);
}

TEST_F(WritingAreaTools, ARightPressCancelsTheEraserUntilTheRightRelease) {
  Host host;
  SuperClassView* v = Open(0, &host);
  float x1, y1, x2, y2;
  v->GetPaperMapper().ViewToPaper(200, 200, &x1, &y1);
  v->GetPaperMapper().ViewToPaper(260, 240, &x2, &y2);
  v->DrawInkCommand(StudentLine(int(x1), int(y1), int(x2), int(y2)));
  v->set_enable_eraser(true);
  const size_t cancels = Events("earser.cancel.right.click").size();
  Press(v, 150, 150);
  Move(v, 350, 350);
  RECT box;
  ASSERT_TRUE(v->EraserBox(&box));
  host.calls.clear();
  Send(v, WM_RBUTTONDOWN, 350, 350, MK_RBUTTON | MK_LBUTTON);
  EXPECT_FALSE(v->EraserBox(&box)) << "the box goes";
  EXPECT_TRUE(v->eraser_cancelled());
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"reset"}));
  Move(v, 360, 360);
  Release(v, 360, 360);
  EXPECT_EQ(host.Count("eraser"), 0) << "the left release erases nothing";
  EXPECT_EQ(Stored(v), 1u);
  EXPECT_NE(GetCapture(), v->GetHWND()) << "and ends the capture";
  Send(v, WM_RBUTTONUP, 360, 360);
  EXPECT_FALSE(v->eraser_cancelled()) << "the right release clears the cancel";
  ASSERT_TRUE(WaitEvents("earser.cancel.right.click", cancels + 1));
  const Json::Value args = Events("earser.cancel.right.click").back();
  EXPECT_EQ(args["cid"].asString(), "C-68");
  EXPECT_EQ(args["uid"].asString(), "6868");
  // Erasing works again.
  Drag(v, 150, 150, 350, 350);
  EXPECT_EQ(host.Count("eraser"), 1);
  EXPECT_EQ(Stored(v), 0u);
}

TEST_F(WritingAreaTools, AReleaseOverTheAnswerButtonsDoesNotErase) {
  Host host;
  SuperClassView* v = Open(0, &host);
  v->ShowAnswerButtons(true);
  CControlUI* a = v->m_PaintManager.FindControl(L"btnA");
  const RECT r = a->GetPos();
  ASSERT_GT(r.right, r.left);
  const int bx = (r.left + r.right) / 2, by = (r.top + r.bottom) / 2;
  float x1, y1, x2, y2;
  v->GetPaperMapper().ViewToPaper(float(bx - 100), float(by - 100), &x1, &y1);
  v->GetPaperMapper().ViewToPaper(float(bx - 60), float(by - 60), &x2, &y2);
  v->DrawInkCommand(StudentLine(int(x1), int(y1), int(x2), int(y2)));
  v->set_enable_eraser(true);
  Drag(v, bx - 150, by - 150, bx, by);
  EXPECT_EQ(host.Count("eraser"), 0);
  EXPECT_EQ(Stored(v), 1u);
  RECT box;
  EXPECT_FALSE(v->EraserBox(&box)) << "no box left behind";
  // A press on a button starts nothing either.
  Drag(v, bx, by, bx - 150, by - 150);
  EXPECT_EQ(host.Count("eraser"), 0);
  EXPECT_NE(GetCapture(), v->GetHWND());
}

TEST_F(WritingAreaTools, TheZoomBarStepsThroughLevelsZeroToFourWithItsButtons) {
  Host host;
  SuperClassView* v = Open(1, &host);
  picture_zoom_wnd* bar = v->zoom_bar();
  ASSERT_NE(bar, nullptr);
  const double base = v->GetPaperMapper().base_scale, step = v->GetPaperMapper().zoom_step;
  const size_t ups = Events("zoom_out_click").size(), downs = Events("zoom_in_click").size();
  // zoomOut makes the page larger.
  struct Step {
    const wchar_t* button;
    int level;
    bool in, out, move;
  } steps[] = {
      {L"zoomOut", 1, true, true, true},    {L"zoomOut", 2, true, true, true}, {L"zoomOut", 3, true, true, true},
      {L"zoomOut", 4, true, false, true},   {L"zoomOut", 4, true, false, true},  // disabled at the end
      {L"zoomIn", 3, true, true, true},     {L"zoomIn", 2, true, true, true},    {L"zoomIn", 1, true, true, true},
      {L"zoomIn", 0, false, true, false},   {L"zoomIn", 0, false, true, false},
  };
  std::vector<std::string> scales;
  for (const Step& s : steps) {
    host.calls.clear();
    kit_test::Click(bar, s.button);
    EXPECT_EQ(v->GetPaperMapper().zoom_level, s.level) << ::WideToUtf8(s.button);
    EXPECT_NEAR(v->GetPaperMapper().scale, base + s.level * step, 1e-9);
    EXPECT_EQ(Enabled(v, L"zoomIn"), s.in) << s.level;
    EXPECT_EQ(Enabled(v, L"zoomOut"), s.out) << s.level;
    EXPECT_EQ(Enabled(v, L"zoomMove"), s.move) << s.level;
    if (!host.calls.empty()) {
      char text[32];
      std::snprintf(text, sizeof text, "%.6f", v->GetPaperMapper().scale);
      scales.push_back(text);
      // Centred zooms need no correction, the way back to the fit neither.
      EXPECT_EQ(host.Names(), (std::vector<std::string>{"view"})) << s.level;
    }
  }
  ASSERT_EQ(scales.size(), 8u);
  EXPECT_NEAR(v->GetPaperMapper().ScaleAtLevel(4), 0.23188, 1e-9);
  ASSERT_TRUE(WaitEvents("zoom_out_click", ups + 4));
  ASSERT_TRUE(WaitEvents("zoom_in_click", downs + 4));
  const auto up = Events("zoom_out_click"), down = Events("zoom_in_click");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(up[ups + i]["scale"].asString(), scales[i]);
    EXPECT_EQ(down[downs + i]["scale"].asString(), scales[4 + i]);
    EXPECT_EQ(up[ups + i]["cid"].asString(), "C-68");
    EXPECT_EQ(down[downs + i]["uid"].asString(), "6868");
  }
  EXPECT_EQ(scales[3], "0.231880");
}

TEST_F(WritingAreaTools, CtrlWheelZoomsOnceIn400MsAndStopsAtLevelFour) {
  Host host;
  SuperClassView* v = Open(1, &host);
  // Without Ctrl the wheel does nothing.
  Wheel(v, 120);
  EXPECT_EQ(v->GetPaperMapper().zoom_level, 0);
  win32_SetKeyState(VK_CONTROL, true);
  // Two turns within 400 ms zoom once (a machine that stalls longer
  // between two calls gets another try).
  bool twice_within = false;
  for (int attempt = 0; attempt < 3 && !twice_within; ++attempt) {
    WheelPause();
    const int before = v->GetPaperMapper().zoom_level;
    const DWORD from = GetTickCount();
    Wheel(v, 120);
    Wheel(v, 120);
    if (GetTickCount() - from >= 400) continue;
    twice_within = true;
    EXPECT_EQ(v->GetPaperMapper().zoom_level, before + 1);
  }
  ASSERT_TRUE(twice_within);
  while (v->GetPaperMapper().zoom_level < 4) {
    WheelPause();
    Wheel(v, 120);
  }
  WheelPause();
  Wheel(v, 120);
  EXPECT_EQ(v->GetPaperMapper().zoom_level, 4) << "no larger than level 4";
  EXPECT_FALSE(Enabled(v, L"zoomOut"));
  WheelPause();
  Wheel(v, -120);
  EXPECT_EQ(v->GetPaperMapper().zoom_level, 3) << "backwards zooms smaller";
  EXPECT_TRUE(Enabled(v, L"zoomOut"));
  // Picture pages stay fitted: the wheel only brings the area forward.
  Host picture_host;
  SuperClassView* p = Open(0, &picture_host);
  WheelPause();
  Wheel(p, 120);
  EXPECT_EQ(p->GetPaperMapper().zoom_level, 0);
  EXPECT_EQ(GetActiveWindow(), p->GetHWND());
}

TEST_F(WritingAreaTools, ShiftPansWhileZoomedAndEndsTheMoveStateOnRelease) {
  Host host;
  SuperClassView* v = Open(1, &host);
  const HCURSOR move = SuperClassView::ToolCursor("move_zoom.cur");
  const size_t acts = Events("move_click").size();
  // At the fit Shift does nothing.
  Key(v, VK_SHIFT, true);
  EXPECT_FALSE(v->shift_pan());
  Key(v, VK_SHIFT, false);
  v->Zoom(true);
  v->Zoom(true);
  host.calls.clear();
  Key(v, VK_SHIFT, true);
  EXPECT_TRUE(v->shift_pan());
  EXPECT_FALSE(v->move_tool()) << "only the temporary move state";
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"changed", "reset"}));
  EXPECT_EQ(CursorShown(v), move);
  const float cx = v->GetPaperMapper().paper_centre_x, cy = v->GetPaperMapper().paper_centre_y;
  host.calls.clear();
  Press(v, 500, 362);
  Move(v, 502, 363);  // within 5 pixels: no pan
  EXPECT_EQ(v->GetPaperMapper().paper_centre_x, cx);
  Move(v, 560, 400);
  EXPECT_LT(v->GetPaperMapper().paper_centre_x, cx) << "the content follows the mouse";
  EXPECT_LT(v->GetPaperMapper().paper_centre_y, cy);
  EXPECT_TRUE(v->GetPaperMapper().PaperPlacementAcceptable());
  Release(v, 560, 400);
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"view moved", "view moved"}));
  // Past the paper's edge the pan is refused.
  const float at = v->GetPaperMapper().paper_centre_x;
  Press(v, 100, 362);
  Move(v, 999, 362);
  Release(v, 999, 362);
  EXPECT_TRUE(v->GetPaperMapper().PaperPlacementAcceptable());
  EXPECT_LE(v->GetPaperMapper().paper_centre_x, at);
  Key(v, VK_SHIFT, false);
  EXPECT_FALSE(v->shift_pan());
  EXPECT_NE(CursorShown(v), move);
  ASSERT_TRUE(WaitEvents("move_click", acts + 2));
  const auto events = Events("move_click");
  EXPECT_EQ(events[acts]["is_act"].asString(), "1");
  EXPECT_EQ(events[acts + 1]["is_act"].asString(), "0");
  EXPECT_EQ(events[acts + 1]["cid"].asString(), "C-68");
  // Without Shift or a tool a drag does not pan.
  const float still = v->GetPaperMapper().paper_centre_x;
  Drag(v, 500, 362, 300, 200);
  EXPECT_EQ(v->GetPaperMapper().paper_centre_x, still);
}

TEST_F(WritingAreaTools, TheViewChangesAreToldWithTheirMovedFlag) {
  Host host;
  SuperClassView* v = Open(1, &host);
  host.calls.clear();
  EXPECT_TRUE(v->RecalcLayout());
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"view moved"})) << "a refit";
  // The bar's move option: the host hears of it, then the tool is on.
  host.calls.clear();
  const size_t acts = Events("move_click").size();
  kit_test::Click(v->zoom_bar(), L"zoomOut");
  kit_test::Click(v->zoom_bar(), L"zoomOut");
  host.calls.clear();
  kit_test::Click(v->zoom_bar(), L"zoomMove");
  EXPECT_TRUE(MoveSelected(v));
  EXPECT_TRUE(v->move_tool());
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"changed", "reset"}));
  EXPECT_EQ(CursorShown(v), SuperClassView::ToolCursor("move_zoom.cur"));
  // Panned to the right edge at level 2, one level down leaves the paper
  // short of it: the zoom moves it back, and says so.
  PanSteps(v, 900, 362, -8, 0, 40);
  float right, bottom;
  v->GetPaperMapper().PaperToView(6900, 4901.25f, &right, &bottom);
  EXPECT_NEAR(right, 1000, 8) << "panned up to the right edge";
  host.calls.clear();
  v->Zoom(false);
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"view moved"})) << "a corrected zoom";
  EXPECT_TRUE(v->GetPaperMapper().PaperPlacementAcceptable());
  v->GetPaperMapper().PaperToView(6900, 4901.25f, &right, &bottom);
  EXPECT_NEAR(right, 1000, 1.0) << "flush with the right edge";
  // A pan towards a corner, then the fit: both axes off, so a refit.
  PanSteps(v, 500, 362, 8, 8, 30);
  EXPECT_NE(v->GetPaperMapper().paper_centre_y, 2400);
  host.calls.clear();
  v->Zoom(false);
  EXPECT_EQ(v->GetPaperMapper().zoom_level, 0);
  EXPECT_EQ(v->GetPaperMapper().paper_centre_x, 3450);
  EXPECT_EQ(v->GetPaperMapper().paper_centre_y, 2400);
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"view moved"}));
  EXPECT_FALSE(Enabled(v, L"zoomMove"));
  EXPECT_FALSE(MoveSelected(v));
  EXPECT_FALSE(v->move_tool());
  ASSERT_TRUE(WaitEvents("move_click", acts + 1));
  EXPECT_EQ(Events("move_click")[acts]["is_act"].asString(), "1");
}

TEST_F(WritingAreaTools, FoldingTheBarClosesTheGuideAndEndsMoving) {
  Host host;
  SuperClassView* v = Open(1, &host);
  picture_zoom_wnd* bar = v->zoom_bar();
  ASSERT_NE(v->zoom_guide(), nullptr) << "the first opening shows the guide";
  HWND guide = v->zoom_guide()->GetHWND();
  kit_test::Click(bar, L"zoomOut");
  kit_test::Click(bar, L"zoomMove");
  ASSERT_TRUE(v->move_tool());
  kit_test::Click(bar, L"retract");
  Pump();
  EXPECT_EQ(v->zoom_guide(), nullptr);
  EXPECT_FALSE(IsWindow(guide));
  EXPECT_FALSE(v->move_tool());
  EXPECT_EQ(bar->GetBarState(), 2);
  RECT r{};
  GetWindowRect(bar->GetHWND(), &r);
  EXPECT_EQ(r.right - r.left, 47);
  kit_test::Click(bar, L"extends");
  EXPECT_EQ(bar->GetBarState(), 1);
  GetWindowRect(bar->GetHWND(), &r);
  EXPECT_EQ(r.right - r.left, 252);
}

TEST_F(WritingAreaTools, TheTeachersArrowsAndEraseAreasAreKeptPerPage) {
  Host host;
  SuperClassView* v = Open(0, &host);
  v->SetArrow(0, 100, 100, 300, 200, -65536, true);
  v->SetArrow(0, 500, 400, 700, 300, 0, false);
  v->SetArrow(1, 10, 10, 20, 20, 0, true);
  SuperClassView::Arrow a;
  ASSERT_TRUE(v->ArrowOf(0, true, &a));
  EXPECT_EQ(a.color, -65536);
  EXPECT_EQ(a.x2, 300);
  ASSERT_TRUE(v->ArrowOf(0, false, &a));
  EXPECT_EQ(a.x1, 500);
  v->SetArrow(0, 1, 2, 3, 4, 0, true);
  ASSERT_TRUE(v->ArrowOf(0, true, &a));
  EXPECT_EQ(a.x1, 1) << "one arrow per page: replaced";
  v->AddPage(5);
  ASSERT_TRUE(v->ArrowOf(5, true, &a));
  EXPECT_EQ(a.x2, 0) << "a new page's arrow is all zero";

  v->SetEraseArea(0, 100, 200, 300, 400, 0);
  v->SetEraseArea(2, 1, 2, 3, 4, 0);
  float x1, y1, x2, y2;
  ASSERT_TRUE(v->EraseAreaOf(2, &x1, &y1, &x2, &y2));
  EXPECT_EQ(x2, 3);
  v->SetEraseArea(7, -1, -1, -1, -1, 0);
  EXPECT_FALSE(v->EraseAreaOf(0, &x1, &y1, &x2, &y2)) << "all -1 clears every page";
  EXPECT_FALSE(v->EraseAreaOf(2, &x1, &y1, &x2, &y2));

  // ResetTool acts only while the eraser is on and not cancelled.
  v->SetEraseArea(0, 100, 200, 300, 400, 0);
  host.calls.clear();
  v->ResetTool();
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(v->EraseAreaOf(0, &x1, &y1, &x2, &y2));
  v->set_enable_eraser(true);
  host.calls.clear();
  Press(v, 100, 100);
  Move(v, 200, 200);
  v->ResetTool();
  EXPECT_EQ(host.Names(), (std::vector<std::string>{"reset"}));
  EXPECT_FALSE(v->EraseAreaOf(0, &x1, &y1, &x2, &y2));
  RECT box;
  EXPECT_FALSE(v->EraserBox(&box));
  EXPECT_FALSE(v->button_down());
  EXPECT_TRUE(v->eraser_on()) << "the eraser itself stays on";
  EXPECT_NE(CursorShown(v), SuperClassView::ToolCursor("eraser_st.cur")) << "the arrow cursor again";
  Release(v, 200, 200);
  EXPECT_EQ(host.Count("eraser"), 0) << "the gesture was over";
  v->ClearInk();
  EXPECT_FALSE(v->ArrowOf(0, true, &a)) << "ClearInk forgets arrows";
}

TEST_F(WritingAreaTools, ToolCursorsComeFromTheProgramFolder) {
  Host host;
  SuperClassView* v = Open(1, &host);
  for (const char* file : {"eraser_st.cur", "move_zoom.cur"}) {
    HCURSOR c = SuperClassView::ToolCursor(file);
    win32_IconImage image{};
    ASSERT_TRUE(win32_GetIconImage(c, &image)) << file;
    EXPECT_EQ(image.width, 32) << file << " is a drawn file, not a standard shape";
    EXPECT_EQ(image.standard, 0) << file;
    EXPECT_EQ(SuperClassView::ToolCursor(file), c) << "loaded once";
  }
  EXPECT_EQ(SuperClassView::ToolCursor("missing_tool.cur"), LoadCursorW(nullptr, IDC_ARROW));
  v->set_enable_eraser(true);
  EXPECT_EQ(CursorShown(v), SuperClassView::ToolCursor("eraser_st.cur"));
  // Per window: a second area keeps its own.
  Host other_host;
  SuperClassView* other = Open(1, &other_host);
  EXPECT_NE(CursorShown(other), SuperClassView::ToolCursor("eraser_st.cur"));
  v->set_enable_eraser(false);
  EXPECT_NE(CursorShown(v), SuperClassView::ToolCursor("eraser_st.cur"));
}

TEST_F(WritingAreaTools, MouseMessagesReachTheHostMinusTheOffset) {
  const struct {
    int mode;
    bool right_relayed;
  } cases[] = {{0, false}, {1, true}, {2, false}};
  for (const auto& c : cases) {
    Host host;
    SuperClassView* v = Open(c.mode, &host);
    v->mouse_offset_x = 30;
    v->mouse_offset_y = -20;
    Send(v, WM_MOUSEMOVE, 100, 50, MK_SHIFT);
    Send(v, WM_LBUTTONDOWN, 101, 51, MK_LBUTTON);
    Send(v, WM_LBUTTONUP, 102, 52);
    Send(v, WM_RBUTTONDOWN, 103, 53, MK_RBUTTON);
    Send(v, WM_RBUTTONUP, 104, 54);
    std::vector<std::vector<float>> want{{WM_MOUSEMOVE, MK_SHIFT, 70, 70},
                                         {WM_LBUTTONDOWN, MK_LBUTTON, 71, 71},
                                         {WM_LBUTTONUP, 0, 72, 72}};
    if (c.right_relayed) {
      want.push_back({WM_RBUTTONDOWN, MK_RBUTTON, 73, 73});
      want.push_back({WM_RBUTTONUP, 0, 74, 74});
    }
    std::vector<std::vector<float>> got;
    for (const auto& call : host.calls)
      if (call.name == "mouse") got.push_back(call.args);
    EXPECT_EQ(got, want) << "mode " << c.mode;
  }
}

TEST_F(WritingAreaTools, KeysReachTheHostAfterTheShiftHandling) {
  Host host;
  SuperClassView* v = Open(1, &host);
  v->Zoom(true);
  SendMessageW(v->GetHWND(), WM_KEYDOWN, 'A', 0x001E0001);
  SendMessageW(v->GetHWND(), WM_CHAR, 'a', 0x001E0001);
  SendMessageW(v->GetHWND(), WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001));
  Key(v, VK_SHIFT, true);
  EXPECT_TRUE(v->shift_pan()) << "Shift still pans";
  Key(v, VK_SHIFT, false);
  EXPECT_EQ(host.keys, (std::vector<std::vector<int>>{{WM_KEYDOWN, 'A', 0x001E0001},
                                                       {WM_CHAR, 'a', 0x001E0001},
                                                       {WM_KEYUP, 'A', static_cast<int>(0xC01E0001)},
                                                       {WM_KEYDOWN, VK_SHIFT, 0},
                                                       {WM_KEYUP, VK_SHIFT, 0}}));
}

TEST_F(WritingAreaTools, BadMouseInputNeitherCrashesNorHoldsTheCapture) {
  Host host;
  SuperClassView* v = Open(0, &host);
  v->set_enable_eraser(true);
  // A release with no press before it.
  Release(v, 300, 300);
  EXPECT_EQ(host.Count("eraser"), 0);
  EXPECT_NE(GetCapture(), v->GetHWND());
  // -1 in wParam or lParam: the tools take no notice.
  SendMessageW(v->GetHWND(), WM_LBUTTONDOWN, static_cast<WPARAM>(-1), MAKELPARAM(100, 100));
  SendMessageW(v->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(-1));
  EXPECT_FALSE(v->button_down());
  Press(v, 100, 100);
  SendMessageW(v->GetHWND(), WM_MOUSEMOVE, static_cast<WPARAM>(-1), MAKELPARAM(500, 500));
  SendMessageW(v->GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, static_cast<LPARAM>(-1));
  RECT box;
  EXPECT_FALSE(v->EraserBox(&box));
  // Outside the client area the points are clamped to it.
  Move(v, -400, 5000);
  ASSERT_TRUE(v->EraserBox(&box));
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, 725);
  // A second press during the gesture starts it again.
  Press(v, 200, 200);
  Release(v, 1500, -300);
  ASSERT_EQ(host.Count("eraser"), 1);
  float r, t;
  v->GetPaperMapper().ViewToPaper(1000, 0, &r, &t);
  EXPECT_NEAR(host.Last("eraser")->args[2], r, 0.01);
  EXPECT_NEAR(host.Last("eraser")->args[1], std::max(t, 0.0f), 0.01);
  EXPECT_NE(GetCapture(), v->GetHWND());
  // Arrows from a press that was refused leave nothing either.
  v->set_enable_eraser(false);
  v->set_enable_draw_arrow(true);
  SendMessageW(v->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(-1));
  Release(v, 900, 700);
  EXPECT_EQ(host.Count("arrow"), 0);
}

TEST_F(WritingAreaTools, ArrowsAndEraseAreasOverAPage) {
  Host host;
  SuperClassView* v = Open(0, &host);
  // A pale page: a title band and lines of text.
  testing_support::WindowPixels page;
  page.width = 800;
  page.height = 580;
  for (int y = 0; y < 580; ++y)
    for (int x = 0; x < 800; ++x) {
      const uint32_t rgb = y < 60 ? 0xDCEBFF : (y > 100 && x > 60 && x < 740 && (y - 100) % 36 < 8) ? 0xE3E6EB : 0xFFFFFF;
      page.bgra.insert(page.bgra.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0xFF});
    }
  const std::string page_file = root_.path() + "/page.png";
  ASSERT_TRUE(testing_support::WritePng(page, page_file));
  ASSERT_TRUE(v->LoadPicture(::Utf8ToWide(page_file), 0));
  v->m_PaintManager.PaintNow();  // the new picture's fade
  // The teacher's arrow, the student's own, and an erase area.
  v->SetArrow(0, 120, 420, 380, 160, -65536, true);
  v->set_enable_draw_arrow(true);
  Drag(v, 600, 500, 850, 250);
  float ex1, ey1, ex2, ey2;
  v->GetPaperMapper().ViewToPaper(560, 150, &ex1, &ey1);
  v->GetPaperMapper().ViewToPaper(760, 330, &ex2, &ey2);
  v->SetEraseArea(0, ex1, ey1, ex2, ey2, 0);
  v->set_enable_draw_arrow(false);
  v->set_enable_eraser(true);
  Press(v, 150, 480);
  Move(v, 330, 640);
  v->m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(v->GetHWND(), &p));
  EXPECT_TRUE(testing_support::SaveWindowPng(v->GetHWND(), ScreenshotPath("writing_area_tools")));
  auto at = [&](int x, int y) {
    const uint8_t* b = &p.bgra[(size_t(y) * p.width + x) * 4];
    return uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
  };
  auto yellow = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const uint32_t c = at(x + dx, y + dy);
        if (((c >> 16) & 0xFF) > 0xF0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) < 0x60) return true;
      }
    return false;
  };
  float x, y;
  // Along the teacher's line, and the head 10 pixels back from its tip.
  SuperClassView::PageToPixel(1000, 725, 250, 290, &x, &y);
  EXPECT_TRUE(yellow(int(x), int(y)));
  float tx, ty, sx, sy;
  SuperClassView::PageToPixel(1000, 725, 380, 160, &tx, &ty);
  SuperClassView::PageToPixel(1000, 725, 120, 420, &sx, &sy);
  const double len = std::hypot(tx - sx, ty - sy);
  const double ux = (tx - sx) / len, uy = (ty - sy) / len;
  // 4 pixels to the side of the line, inside the head only.
  EXPECT_TRUE(yellow(int(tx - 10 * ux - 4 * uy), int(ty - 10 * uy + 4 * ux)));
  EXPECT_FALSE(yellow(int(sx + 40 * ux - 5 * uy), int(sy + 40 * uy + 5 * ux))) << "the line is 3 pixels wide";
  EXPECT_TRUE(yellow(725, 375)) << "the student's own arrow";
  int red = 0;
  for (int yy = 150; yy <= 330; ++yy) {
    const uint32_t c = at(560, yy);
    red += ((c >> 16) & 0xFF) > 0xE0 && ((c >> 8) & 0xFF) < 0x80;
  }
  EXPECT_GT(red, 40) << "the erase area's dashed edge";
  Release(v, 330, 640);
}

}  // namespace
