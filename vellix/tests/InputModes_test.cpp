// The canvas's input modes with real mouse and key messages injected into
// its window: shape drags, select, sweep, text boxes and pointer samples,
// each checked as the reports the delegate hears and the board saved.
#include "InputModes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "CanvasContainerUI.h"
#include "SelectRectToolUI.h"
#include "ShapeTools.h"
#include "TextTool3UI.h"
#include "VellixImpl.h"
#include "drawing_session.h"
#include "testing/window_png.h"
#include "vellix_test_support.h"

using vellix_test::Heard;

namespace {

class SampleDelegate : public vellix_test::RecordingDelegate {
 public:
  using RecordingDelegate::RecordingDelegate;
  void OnPointer(const PointerSample* s) override {
    samples.push_back(*s);
    RecordingDelegate::OnPointer(s);
  }
  std::vector<PointerSample> samples;
};

class InputModes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(page_.Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725), nullptr);
    vellix_ = CreateVellix(page_.GetHWND(), &delegate_);
    ASSERT_TRUE(vellix_->Create(8000, 5800));
    vellix_->SetTool(11);
    vellix_->SetTextEditable(false);
    ASSERT_TRUE(vellix_->Move(0, 0, 1000, 725));
    vellix_->SetPage(1);
    vellix_->Show();
    hwnd_ = vellix_->GetHwnd();
    Canvas()->PaintManager()->PaintNow();  // lays the window out, as showing it does
  }
  void TearDown() override {
    win32_SetKeyState(VK_LCONTROL, false);
    win32_SetKeyState(VK_RCONTROL, false);
    win32_SetKeyState(VK_CONTROL, false);
    DestroyVellix(vellix_);
    vellix_test::PumpKitUntil([&] { return !IsWindow(hwnd_); });
    DestroyWindow(page_.GetHWND());
  }
  vellix::MainCanvas* Canvas() { return static_cast<vellix::VellixImpl*>(vellix_)->canvas(); }
  const std::vector<vellix::ToolBase*>& Live() { return Canvas()->Store().live(); }
  void Down(int x, int y) { SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
  void Drag(int x, int y) { SendMessageW(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
  void Hover(int x, int y) { SendMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }
  void Up(int x, int y) { SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
  void Click(int x, int y) {
    Down(x, y);
    Up(x, y);
  }
  void DragOut(int x0, int y0, int x1, int y1) {
    Down(x0, y0);
    Drag((x0 + x1) / 2, (y0 + y1) / 2);
    Drag(x1, y1);
    Up(x1, y1);
  }
  std::vector<Heard> Graphics() {
    std::vector<Heard> out;
    for (const Heard& h : log_)
      if (h.what == "graphics") out.push_back(h);
    return out;
  }
  HCURSOR ClassCursor() { return reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd_, GCLP_HCURSOR)); }
  // A rectangle of the teacher at a window rectangle (scale 0.125).
  vellix::ToolBase* Rect(const char* id, RECT px) {
    const std::string r = std::string("{\"shape\":0,\"uuid\":\"") + id + "\",\"color\":4294901760,\"width\":2,\"left\":" +
                          std::to_string(px.left * 8) + ",\"top\":" + std::to_string(px.top * 8) + ",\"right\":" +
                          std::to_string(px.right * 8) + ",\"bottom\":" + std::to_string(px.bottom * 8) + "}";
    vellix_->ApplyRemote(0, r);
    return Canvas()->Store().FindByUuid(id);
  }

  vellix_test::PageWnd page_;
  std::vector<Heard> log_;
  SampleDelegate delegate_{&log_};
  Vellix* vellix_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(InputModes, ShapeDragsKeepWhatIsLargeEnoughInsideTheBounds) {
  vellix_->SetTool(0);
  EXPECT_EQ(ClassCursor(), LoadCursorW(nullptr, IDC_CROSS));
  const int items = Canvas()->Container()->GetCount();
  DragOut(100, 100, 109, 109);
  EXPECT_TRUE(Live().empty());
  EXPECT_TRUE(Graphics().empty());
  EXPECT_EQ(Canvas()->Container()->GetCount(), items);
  DragOut(100, 100, 110, 100);
  ASSERT_EQ(Live().size(), 1u);
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 0);
  EXPECT_NE(Graphics()[0].text.find("\"shape\":0"), std::string::npos);
  EXPECT_NE(Graphics()[0].text.find(Live()[0]->id()), std::string::npos);
  // Every kind by its mode.
  for (int mode : {1, 6, 7}) {
    vellix_->SetTool(mode);
    DragOut(200, 200 + 40 * mode, 300, 230 + 40 * mode);
    EXPECT_EQ(Live().back()->shape(), mode);
  }
  // An arrow past the right edge: its head 18 pixels inside the bounds.
  vellix_->SetTool(3);
  DragOut(900, 300, 1300, 300);
  auto* arrow = dynamic_cast<vellix::CArrowToolUI*>(Live().back());
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->p2().x, 1000 - 18);
  // A line outside: it ends 3 pixels inside.
  vellix_->SetTool(2);
  DragOut(500, 500, 1400, 1400);
  auto* line = dynamic_cast<vellix::CLineToolUI*>(Live().back());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->p2().x, 997);
  EXPECT_EQ(line->p2().y, 722);
  // A box dragged beyond the top left stays on the board.
  vellix_->SetTool(0);
  DragOut(200, 200, -500, -32768);
  EXPECT_GE(Live().back()->Control()->GetPos().left, -3);
  EXPECT_GE(Live().back()->Control()->GetPos().top, -3);
  EXPECT_EQ(Graphics().size(), 7u);
  const std::string saved = vellix_->SaveAll();
  for (const vellix::ToolBase* s : Live()) EXPECT_NE(saved.find(s->id()), std::string::npos);
}

TEST_F(InputModes, ADragCutShortByAToolChangeLeavesNothing) {
  vellix_->SetTool(1);
  const int items = Canvas()->Container()->GetCount();
  Down(100, 100);
  Drag(300, 300);
  EXPECT_EQ(Canvas()->Container()->GetCount(), items + 1);
  vellix_->SetTool(12);
  EXPECT_EQ(Canvas()->Container()->GetCount(), items);
  Up(300, 300);
  vellix_->SetTool(1);  // activated again: nothing freed twice
  Up(300, 300);
  EXPECT_TRUE(Live().empty());
  EXPECT_TRUE(Graphics().empty());
  EXPECT_EQ(vellix_->SaveAll(), "");
  vellix_test::Drain();
}

TEST_F(InputModes, SelectMovesResizesAndDeletes) {
  vellix::ToolBase* a = Rect("a", RECT{100, 100, 200, 160});
  vellix::ToolBase* b = Rect("b", RECT{400, 100, 500, 160});
  ASSERT_TRUE(a && b);
  vellix_->SetTool(12);
  // Hover marks and unmarks.
  Hover(150, 130);
  EXPECT_EQ(a->GetState(), 1);
  Hover(300, 300);
  EXPECT_EQ(a->GetState(), 0);
  // A click selects; a click on empty canvas clears.
  Click(150, 130);
  EXPECT_TRUE(Canvas()->Store().IsSelected(a));
  EXPECT_EQ(a->GetState(), 2);
  Hover(150, 130);
  EXPECT_EQ(a->GetState(), 2);  // hover leaves the selected alone
  Click(300, 300);
  EXPECT_EQ(Canvas()->Store().SelectionCount(), 0);
  // Right Ctrl + click on a selected shape keeps it, left Ctrl unselects.
  Click(150, 130);
  win32_SetKeyState(VK_RCONTROL, true);
  Click(150, 130);
  EXPECT_TRUE(Canvas()->Store().IsSelected(a));
  win32_SetKeyState(VK_RCONTROL, false);
  win32_SetKeyState(VK_LCONTROL, true);
  Click(150, 130);
  EXPECT_FALSE(Canvas()->Store().IsSelected(a));
  Click(450, 130);  // left Ctrl adds to the selection
  win32_SetKeyState(VK_LCONTROL, false);
  EXPECT_EQ(Canvas()->Store().SelectionCount(), 1);
  // A sweep selects what lies wholly inside it, and reports nothing.
  log_.clear();
  DragOut(50, 50, 250, 250);
  EXPECT_TRUE(Canvas()->Store().IsSelected(a));
  EXPECT_FALSE(Canvas()->Store().IsSelected(b));
  EXPECT_TRUE(Graphics().empty());
  // A move stops flush with the bounds; the move reports the selection.
  Down(150, 130);
  Drag(200, 160);
  Drag(2000, 160);
  Up(2000, 160);
  EXPECT_EQ(a->Control()->GetPos().right, 1000);
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 1);
  EXPECT_NE(Graphics()[0].text.find("\"uuid\":\"a\""), std::string::npos);
  // A grip drag resizes; beyond the bounds the shape does not see it.
  log_.clear();
  Click(450, 130);
  vellix_test::KitRecorder kit(&log_);
  Canvas()->PaintManager()->AddMessageFilter(&kit);
  const RECT before = b->Control()->GetPos();
  Hover(before.right - 2, before.bottom - 2);  // the pointer finds the grip first
  Down(before.right - 2, before.bottom - 2);
  Drag(before.right + 40, before.bottom + 30);
  const RECT grown = b->Control()->GetPos();
  EXPECT_GT(grown.right, before.right + 20);
  EXPECT_GT(grown.bottom, before.bottom + 20);
  log_.clear();
  Drag(1100, grown.bottom + 10);
  EXPECT_TRUE(EqualRect(&grown, &b->Control()->GetPos()));
  for (const Heard& h : log_) {
    if (h.what == "kit") {
      EXPECT_NE(h.message, static_cast<UINT>(WM_MOUSEMOVE)) << "the kit saw the move";
    }
  }
  Up(before.right + 40, before.bottom + 30);
  Canvas()->PaintManager()->RemoveMessageFilter(&kit);
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 1);
  // Delete removes and reports the selection; with nothing selected it
  // reports null.
  log_.clear();
  SendMessageW(hwnd_, WM_KEYDOWN, VK_DELETE, 0);
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 2);
  EXPECT_EQ(Graphics()[0].text, "[\"b\"]\n");
  EXPECT_EQ(Canvas()->Store().FindByUuid("b"), nullptr);
  SendMessageW(hwnd_, WM_KEYDOWN, VK_DELETE, 0);
  ASSERT_EQ(Graphics().size(), 2u);
  EXPECT_EQ(Graphics()[1].text, "null\n");
  // The delegate hears the mode's messages after the mode.
  EXPECT_NE(std::find_if(log_.begin(), log_.end(), [](const Heard& h) { return h.what == "message"; }), log_.end());
  vellix_test::Drain();
}

TEST_F(InputModes, SweepSelectsAndNeverRemoves) {
  vellix::ToolBase* a = Rect("a", RECT{100, 100, 200, 160});
  vellix::ToolBase* b = Rect("b", RECT{400, 100, 500, 160});
  vellix_->SetTool(10);
  DragOut(50, 50, 600, 300);
  EXPECT_EQ(Canvas()->Store().SelectionCount(), 2);
  SendMessageW(hwnd_, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(Live().size(), 2u);
  // Hover selects the one under the pointer once at most one is selected.
  Click(800, 600);
  DragOut(700, 500, 900, 700);  // selects nothing
  Hover(450, 130);
  EXPECT_TRUE(Canvas()->Store().IsSelected(b));
  EXPECT_EQ(b->GetState(), 2);
  Hover(150, 130);
  EXPECT_TRUE(Canvas()->Store().IsSelected(a));
  EXPECT_FALSE(Canvas()->Store().IsSelected(b));
  EXPECT_TRUE(Graphics().empty());
}

TEST_F(InputModes, TextBoxesArePlacedFocusedAndEnded) {
  vellix_->SetTool(5);
  EXPECT_EQ(ClassCursor(), LoadCursorW(nullptr, IDC_IBEAM));
  vellix_->SetPenWidth(1);
  Click(200, 200);
  ASSERT_EQ(Live().size(), 1u);
  auto* box = dynamic_cast<DuiLib3::CTextTool3UI*>(Live()[0]);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 0);
  EXPECT_EQ(box->GetPos().left, 197);
  EXPECT_EQ(box->GetPos().top, 197);
  EXPECT_TRUE(box->IsFocused());
  EXPECT_FALSE(box->IsReadOnly());  // what the user places is editable
  for (wchar_t c : std::wstring(L"板书"))
    SendMessageW(hwnd_, WM_CHAR, c, 1);
  EXPECT_EQ(std::wstring(box->GetText().GetData()), L"板书");
  // A click on empty canvas ends the box; it stays with its text.
  log_.clear();
  Click(600, 500);
  EXPECT_FALSE(box->IsFocused());
  EXPECT_EQ(Live().size(), 1u);
  // On the unfocused box the click stops there; a double click makes it
  // current, and a click on it then goes on to it.
  Click(box->GetPos().left + 10, box->GetPos().top + 10);
  EXPECT_FALSE(box->IsFocused());
  EXPECT_EQ(Live().size(), 1u);
  SendMessageW(hwnd_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(box->GetPos().left + 10, box->GetPos().top + 10));
  auto* mode = static_cast<vellix::TextTaskImpl*>(Canvas()->ModeObject(5));
  EXPECT_EQ(mode->current(), box);
  EXPECT_TRUE(box->IsFocused());  // the double click reached it too
  Click(400, 400);                // ends it
  EXPECT_FALSE(box->IsFocused());
  EXPECT_EQ(Live().size(), 1u);
  // A new box left empty goes when it loses the focus.
  Click(400, 400);
  ASSERT_EQ(Live().size(), 2u);
  log_.clear();
  Click(700, 600);
  EXPECT_EQ(Live().size(), 1u);
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 2);
  vellix_test::Drain();
}

TEST_F(InputModes, PointerSamplesOfADragAndOfHovering) {
  for (int tool : {9, 13}) {
    vellix_->SetTool(tool);
    delegate_.samples.clear();
    Click(100, 100);  // no move: no sample
    EXPECT_TRUE(delegate_.samples.empty()) << tool;
    Down(100, 100);
    Drag(102, 102);  // not more than 3 pixels
    Drag(110, 100);
    Drag(110, 120);
    Up(111, 121);
    ASSERT_EQ(delegate_.samples.size(), 4u) << tool;
    const int kinds[] = {1, 1, 1, 0};
    const POINT at[] = {{100, 100}, {110, 100}, {110, 120}, {110, 120}};
    for (size_t i = 0; i < 4; ++i) {
      const PointerSample& s = delegate_.samples[i];
      EXPECT_EQ(s.kind, kinds[i]) << tool << " " << i;
      EXPECT_EQ(s.x, at[i].x * 8) << tool << " " << i;
      EXPECT_EQ(s.y, at[i].y * 8) << tool << " " << i;
      EXPECT_EQ(s.reserved0, 0);
      EXPECT_EQ(s.reserved1, -1000);
      EXPECT_EQ(s.reserved2, 0);
      EXPECT_EQ(s.reserved3, 0);
      EXPECT_DOUBLE_EQ(s.scale, 0.125);
    }
    delegate_.samples.clear();
    Hover(300, 300);
    SendMessageW(hwnd_, WM_MOUSEMOVE, 0, -1);  // no position: ignored
    ASSERT_EQ(delegate_.samples.size(), 1u);
    EXPECT_EQ(delegate_.samples[0].kind, 2);
  }
  // The scroll offset is added in board units.
  vellix_->SetScrollOffset(400, true);
  delegate_.samples.clear();
  Hover(500, 500);
  ASSERT_EQ(delegate_.samples.size(), 1u);
  EXPECT_EQ(delegate_.samples[0].y, 500 * 8 + 400);
}

TEST_F(InputModes, ADrawingSessionAsScreenshotsAndItsDocument) {
  vellix_->SetPenColor(0xFFD03030);
  vellix_->SetPenWidth(2);
  vellix_test::SessionInput in;
  in.set_tool = [&](int tool) { vellix_->SetTool(tool); };
  in.down = [&](int x, int y) { Down(x, y); };
  in.drag = [&](int x, int y) { Drag(x, y); };
  in.hover = [&](int x, int y) { Hover(x, y); };
  in.up = [&](int x, int y) { Up(x, y); };
  in.left_ctrl = [&](bool down) { win32_SetKeyState(VK_LCONTROL, down); };
  in.delete_key = [&] { SendMessageW(hwnd_, WM_KEYDOWN, VK_DELETE, 0); };
  in.type = [&](const std::string& text) {
    for (char c : text) SendMessageW(hwnd_, WM_CHAR, static_cast<WPARAM>(c), 1);
  };
  in.step = [&](const std::string& name) {
    page_.m_PaintManager.PaintNow();
    Canvas()->PaintManager()->PaintNow();
    RECT area{};
    GetWindowRect(page_.GetHWND(), &area);
    testing_support::WindowPixels seen;
    ASSERT_TRUE(testing_support::ReadScreenPixels(area, &seen));
    EXPECT_TRUE(testing_support::WritePng(seen, ::testing::TempDir() + "vellix_session_" + name + ".png"));
  };
  vellix_test::RunDrawingSession(in);

  // Six shapes added, the pair moved, one resized, one deleted, a text box
  // added and then reported with each character.
  std::vector<int> kinds;
  for (const Heard& h : Graphics()) kinds.push_back(h.kind);
  ASSERT_GE(kinds.size(), 11u);
  EXPECT_EQ(std::vector<int>(kinds.begin(), kinds.begin() + 11), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 2, 0, 1}));
  EXPECT_EQ(kinds.size(), 10u + std::string("Board notes 1+2").size());
  EXPECT_NE(Graphics()[6].text.find("\"shape\":1"), std::string::npos);  // the pair moved
  EXPECT_NE(Graphics()[6].text.find("\"shape\":0"), std::string::npos);

  const std::string doc = vellix_test::WithoutIds(vellix_->SaveAll());
  const std::string path = std::string(VELLIX_TEST_DATA) + "session_golden.json";
  const char* update = std::getenv("KESTRIN_UPDATE_REFERENCES");
  if (update && std::string(update) == "1") std::ofstream(path, std::ios::binary) << doc;
  std::ifstream golden(path, std::ios::binary);
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(doc, want.str());
}

TEST_F(InputModes, OddMouseInputInEveryModeLeavesShapesOnTheBoard) {
  Rect("r", RECT{100, 100, 200, 160});
  const int modes[] = {0, 1, 2, 3, 6, 7, 5, 9, 10, 12, 13};
  for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
    vellix_->SetTool(modes[i]);
    Up(500, 500);  // a release without a press
    Hover(-32768, -32768);
    Drag(-32768, 32767);  // a held button whose press went elsewhere
    SendMessageW(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, -1);
    Up(-32768, -32768);
    Down(300, 300);
    Drag(5000, 5000);
    // A tool change in the middle of a drag.
    vellix_->SetTool(modes[(i + 1) % (sizeof modes / sizeof modes[0])]);
    Drag(700, 700);
    Up(700, 700);
    vellix_test::Drain();
  }
  for (vellix::ToolBase* shape : Live()) {
    const RECT r = shape->Control()->GetPos();
    EXPECT_GE(r.left, -3) << shape->shape();
    EXPECT_GE(r.top, -3) << shape->shape();
    EXPECT_LE(r.right, 1003) << shape->shape();
    EXPECT_LE(r.bottom, 728) << shape->shape();
  }
  // Whatever was kept is on the board, and the board reads back.
  const std::string saved = vellix_->SaveAll();
  vellix_->LoadAll(saved);
  vellix_->SetPage(1);
  EXPECT_EQ(vellix_->SaveAll(), saved);
}

}  // namespace
