// The canvas's typed text boxes over the text services: sizes, the limit,
// fitting to the text, focus and the reports it causes, records, boxes
// from the board document and the teacher, the alpha of the drawn text,
// the drawn caret, screenshots, damaged records and the missing library.
#include "TextTool3UI.h"

#include <gtest/gtest.h>

#include <string>

#include "CanvasContainerUI.h"
#include "CanvasUtil.h"
#include "VellixImpl.h"
#include "testing/window_png.h"
#include "vellix_test_support.h"

using DuiLib3::CTextTool3UI;
using vellix_test::Heard;

namespace {

// Runs the whole library against a page window and records what it reports. The board is 8000 by
// 5800 and the canvas 1000 by 725, so the scale is 0.125 in both directions: a pixel position of
// 100 is 800 in a record.
class TextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(page_.Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725), nullptr);
    vellix_ = CreateVellix(page_.GetHWND(), &delegate_);
    ASSERT_TRUE(vellix_->Create(8000, 5800));
    vellix_->SetTool(11);
    vellix_->SetTextEditable(false);
    ASSERT_TRUE(vellix_->Move(0, 0, 1000, 725));
    vellix_->SetPage(1);
    vellix_->Show();  // the window takes the keyboard
    // The handle is kept apart because TearDown still needs it after the object that supplied it
    // has been destroyed.
    hwnd_ = vellix_->GetHwnd();
  }
  void TearDown() override {
    DestroyVellix(vellix_);
    // The canvas window may outlast DestroyVellix, so messages are pumped until it is really gone.
    // The page window goes last.
    vellix_test::PumpKitUntil([&] { return !IsWindow(hwnd_); });
    DestroyWindow(page_.GetHWND());
  }
  // Reaches behind the public interface to the canvas, because the tests need its store, container
  // and paint manager.
  vellix::MainCanvas* Canvas() { return static_cast<vellix::VellixImpl*>(vellix_)->canvas(); }
  // A box the user starts: one line high at a point, as the text mode
  // places it.
  CTextTool3UI* NewBox(int x, int y, int size_code = 1, uint32_t colour = 0xFF000000) {
    CTextTool3UI* box = CTextTool3UI::Create(colour, size_code, static_cast<float>(Canvas()->Scale()));
    box->SetOwner(Canvas());
    Canvas()->Container()->Add(box);
    // The starting rectangle is 20 pixels wide and one line high. BoxFromRect then copies it into
    // the board-unit box that records are written from; without that step the pixel position and
    // the saved one would differ.
    const RECT line = box->MeasureLine();
    box->Place(RECT{x, y, x + 20, y + line.bottom});
    box->BoxFromRect(box->GetPos());
    Canvas()->Store().AddShape(box, true);
    return box;
  }
  // A null control takes the focus away from the current box, which is how the tests trigger
  // focus-loss behaviour.
  void Focus(DuiLib::CControlUI* control) { Canvas()->PaintManager()->SetFocus(control); }
  void Type(const std::wstring& text) {
    // SendMessageW returns after the character has been handled, so text, size and reports can be
    // checked straight away. The characters go to whichever control has the focus, with \r
    // standing for Return and \b for Backspace.
    for (wchar_t c : text) SendMessageW(hwnd_, WM_CHAR, static_cast<WPARAM>(c), 1);
  }
  std::wstring Text(CTextTool3UI* box) { return box->GetText().GetData(); }
  std::vector<Heard> Graphics() {
    // Keeps the drawing reports and drops the rest. In these tests kind 1 carries a changed box
    // and kind 2 a list of removed ids.
    std::vector<Heard> out;
    for (const Heard& h : log_)
      if (h.what == "graphics") out.push_back(h);
    return out;
  }
  bool IsLive(vellix::ToolBase* shape) {
    // The pointer is compared and not dereferenced, so the question may be asked about a box that
    // has just been taken out of the store.
    const auto& live = Canvas()->Store().live();
    return std::find(live.begin(), live.end(), shape) != live.end();
  }

  vellix_test::PageWnd page_;
  // Declared before the delegate, which is given its address, so the log is constructed first and
  // destroyed last.
  std::vector<Heard> log_;
  vellix_test::RecordingDelegate delegate_{&log_};
  Vellix* vellix_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(TextBoxTest, SizeCodesTheLimitAndOneLine) {
  // Codes 0 to 2 give widths of 160, 200 and 240, and the other codes tried fall back to 16. The
  // pixel height is the width times the scale of 0.125, for example 200 * 0.125 = 25.
  struct {
    int code, width, pixels;
  } cases[] = {{0, 160, 20}, {1, 200, 25}, {2, 240, 30}, {3, 16, 2}, {-1, 16, 2}, {99, 16, 2}};
  for (const auto& c : cases) {
    CTextTool3UI* box = NewBox(100, 100, c.code);
    EXPECT_EQ(box->width(), c.width) << c.code;
    EXPECT_EQ(box->font_height(), c.pixels) << c.code;
    EXPECT_TRUE(box->HasTextServices());
  }
  CTextTool3UI* box = NewBox(100, 300);
  // One line: "1" in font 1 at the box's height, grown by the side insets.
  RECT one{0, 0, 4096, 4096};
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(vellix::MeasureText(&one, L"1", Canvas()->PaintManager()->GetFont(1), dc, 0, 25));
  DeleteDC(dc);
  EXPECT_EQ(box->MeasureLine().bottom, one.bottom + 6);
  Focus(box);
  // Ten characters more than the limit are typed, and the surplus is dropped without disturbing
  // the first 150.
  Type(std::wstring(160, L'a'));
  EXPECT_EQ(Text(box).size(), 150u);
}

TEST_F(TextBoxTest, FitsItsTextAndMovesUpAtTheBottom) {
  CTextTool3UI* box = NewBox(100, 100);
  Focus(box);
  // Fitting happens on an edit, and a new box still has the size NewBox gave it. Typing a letter
  // and deleting it leaves an empty box that has been fitted.
  Type(L"a");
  Type(L"\b");
  const RECT empty = box->GetPos();
  // The margins take 12 pixels in each direction. Removing them gives the height of one text line,
  // the unit for the checks below.
  const int line = empty.bottom - empty.top - 12;
  EXPECT_GT(line, 20);
  EXPECT_EQ(empty.right - empty.left, 12);  // nothing to show but the margins
  Type(L"ab");
  const RECT two = box->GetPos();
  EXPECT_GT(two.right - two.left, 12 + 10);
  EXPECT_EQ(two.bottom - two.top, line + 12);
  Type(L"\r");  // a trailing Return adds its line
  EXPECT_EQ(box->GetPos().bottom - box->GetPos().top, 2 * line + 12);
  Type(L"c");
  // The Return had already opened the second line, so the letter typed on it adds no height.
  EXPECT_EQ(box->GetPos().bottom - box->GetPos().top, 2 * line + 12);
  EXPECT_EQ(box->GetPos().left, 100);
  EXPECT_EQ(box->GetPos().top, 100);
  // Long text wraps inside the bounds instead of running past them.
  Type(L" the quick brown fox jumps over the lazy dog again and again and again and again");
  EXPECT_LE(box->GetPos().right, 1000);
  EXPECT_GT(box->GetPos().bottom - box->GetPos().top, 3 * line);

  // Two lines need more than 2 * 20 + 12 = 52 pixels, and 690 + 52 is past the canvas's height of
  // 725. The box therefore has to move up until its bottom rests on 725.
  CTextTool3UI* low = NewBox(100, 690);
  Focus(low);
  Type(L"x\ry");
  const RECT r = low->GetPos();
  EXPECT_EQ(r.bottom, 725);
  EXPECT_EQ(r.bottom - r.top, 2 * line + 12);
}

TEST_F(TextBoxTest, EditsReportTheBoxAndAnEmptiedBoxGoesWhenItLosesFocus) {
  CTextTool3UI* box = NewBox(100, 100);
  // The id is copied because the box is removed, and later freed, before the last comparison uses
  // it.
  const std::string id = box->id();
  Focus(box);
  Type(L"h");
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 1);
  EXPECT_NE(Graphics()[0].text.find("\"text_content\":\"h\""), std::string::npos) << Graphics()[0].text;
  EXPECT_NE(Graphics()[0].text.find(id), std::string::npos);
  // Switching reports off does not stop the edit. The "i" still goes into the box, which is why
  // two Backspaces are needed below to empty it.
  box->SetChangeNotify(false);
  Type(L"i");
  EXPECT_EQ(Graphics().size(), 1u);
  box->SetChangeNotify(true);
  Type(L"\b\b");
  EXPECT_EQ(Text(box), L"");
  EXPECT_TRUE(IsLive(box));  // stays while it has the focus
  // The edits above have filled the log. Clearing it leaves the removal as the one report to be
  // counted.
  log_.clear();
  Focus(nullptr);
  EXPECT_FALSE(IsLive(box));
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 2);
  // A removal is reported as a JSON array of ids followed by a newline, not as a full record.
  EXPECT_EQ(Graphics()[0].text, "[\"" + id + "\"]\n");
  vellix_test::Drain();  // the container frees the box

  // A box with text stays when it loses the focus.
  CTextTool3UI* kept = NewBox(300, 300);
  Focus(kept);
  Type(L"ok");
  Focus(nullptr);
  EXPECT_TRUE(IsLive(kept));
}

TEST_F(TextBoxTest, RecordsRoundTripAndWriteTheDisplayLines) {
  CTextTool3UI* box = NewBox(100, 100);
  Focus(box);
  Type(L"第一行 one\rline two");
  Json::Value record;
  box->ToJson(&record);
  EXPECT_EQ(record["shape"].asInt(), 5);
  EXPECT_EQ(record["width"].asInt(), 200);
  // The full text keeps its Return, while text_contents holds the lines as displayed, without the
  // break. A reader that restores the box has to use the former.
  EXPECT_EQ(record["ext"]["text_content"].asString(), "第一行 one\rline two");
  ASSERT_EQ(record["ext"]["text_contents"].size(), 2u);
  EXPECT_EQ(record["ext"]["text_contents"][0].asString(), "第一行 one");
  EXPECT_EQ(record["ext"]["text_contents"][1].asString(), "line two");
  // The box stands at pixel 100, and 100 / 0.125 = 800 board units.
  EXPECT_EQ(record["left"].asInt(), 800);
  EXPECT_EQ(record["top"].asInt(), 800);

  // The copy starts elsewhere, so its final position must come from the record. Comparing the
  // complete records afterwards also covers the fields not checked by name. An empty object is
  // refused.
  CTextTool3UI* copy = NewBox(0, 0);
  ASSERT_TRUE(copy->FromJson(record));
  EXPECT_EQ(Text(copy), L"第一行 one\rline two");
  EXPECT_EQ(copy->GetPos().left, 100);
  EXPECT_EQ(copy->GetPos().top, 100);
  Json::Value again;
  copy->ToJson(&again);
  EXPECT_EQ(again, record);
  EXPECT_FALSE(copy->FromJson(Json::Value(Json::objectValue)));

  // An empty box writes no lines; a display line is cut at 512.
  CTextTool3UI* empty = NewBox(100, 400);
  Json::Value none;
  empty->ToJson(&none);
  EXPECT_EQ(none["ext"]["text_content"].asString(), "");
  EXPECT_FALSE(none["ext"].isMember("text_contents"));
  CTextTool3UI* tiny = NewBox(10, 500, 3);  // 2-pixel text: 600 letters fit a line
  tiny->SetText(std::wstring(600, L'i').c_str());
  Json::Value wide;
  tiny->ToJson(&wide);
  ASSERT_GE(wide["ext"]["text_contents"].size(), 1u);
  // The letters are ASCII, so one byte is one character and the byte count equals the limit.
  EXPECT_EQ(wide["ext"]["text_contents"][0].asString().size(), 512u);

  // MoveBy, then SetOffset with the offset already in force, stays put.
  box->SetOffset(400);
  box->MoveBy(30, 40);
  const RECT moved = box->GetPos();
  box->SetOffset(400);
  EXPECT_TRUE(EqualRect(&moved, &box->GetPos()));
}

TEST_F(TextBoxTest, BoxesFromTheDocumentAndTheTeacher) {
  const char doc[] =
      R"([{"page_id":2,"graphics":[{"shape":5,"uuid":"t1","color":4278190335,"width":200,)"
      R"("left":800,"top":800,"right":2400,"bottom":1200,"ext":{"text_content":"板书 board"}}]}])";
  // Loading fills the document, and changing to page 2 is what makes its shapes live. SetUp
  // switched text editing off, so the box arrives read-only. Change reports are on by then, yet
  // loading causes none, since it is not an edit by the user.
  vellix_->LoadAll(doc);
  vellix_->SetPage(2);
  ASSERT_EQ(Canvas()->Store().live().size(), 1u);
  auto* box = dynamic_cast<CTextTool3UI*>(Canvas()->Store().live()[0]);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Text(box), L"板书 board");
  EXPECT_TRUE(box->IsReadOnly());
  EXPECT_TRUE(box->ChangeNotify());
  EXPECT_TRUE(Graphics().empty());
  // A read-only box takes no typing and shows no caret.
  Focus(box);
  Type(L"x");
  EXPECT_EQ(Text(box), L"板书 board");
  EXPECT_FALSE(box->caret_shown());

  // Editing must be on before the remote box arrives for it to be writable. The box is not echoed
  // back to the delegate, but the user's own edit to it is reported once and reaches the saved
  // document.
  vellix_->SetTextEditable(true);
  vellix_->ApplyRemote(0, R"({"shape":5,"uuid":"t2","color":4278190080,"width":160,"left":800,"top":2400,)"
                          R"("right":2400,"bottom":2800,"ext":{"text_content":"from the teacher"}})");
  auto* remote = dynamic_cast<CTextTool3UI*>(Canvas()->Store().FindByUuid("t2"));
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(Text(remote), L"from the teacher");
  EXPECT_FALSE(remote->IsReadOnly());
  EXPECT_TRUE(remote->ChangeNotify());
  EXPECT_TRUE(Graphics().empty());
  Focus(remote);
  Type(L"!");
  ASSERT_EQ(Graphics().size(), 1u);
  EXPECT_EQ(Graphics()[0].kind, 1);
  EXPECT_NE(vellix_->SaveAll().find("from the teacher!"), std::string::npos);
}

TEST_F(TextBoxTest, DrawnTextIsOpaqueWhereItCoversAndBarelyThereElsewhere) {
  for (uint32_t colour : {0xFF000000u, 0xFF2040C0u, 0xFFFFFFFFu}) {
    CTextTool3UI* box = NewBox(100, 100, 2, colour);
    // The square is a solid block, which guarantees a good number of fully covered pixels even
    // where the letter's edges are soft.
    box->SetText(L"W■");
    std::vector<uint8_t> bgra;
    const RECT rc = box->GetPos();
    ASSERT_TRUE(box->RenderText(rc, &bgra));
    int opaque = 0, other = 0;
    // Pixels are four bytes with the alpha last, so the walk starts at 3. Uncovered pixels must
    // have alpha 1 and not 0, whatever the text colour, white included.
    for (size_t i = 3; i < bgra.size(); i += 4) {
      if (bgra[i] == 255) ++opaque;
      if (bgra[i] == 0) ++other;
    }
    EXPECT_GT(opaque, 50) << std::hex << colour;
    EXPECT_EQ(other, 0) << std::hex << colour;
    EXPECT_EQ(bgra[3], 1) << std::hex << colour;  // the top-left corner is untouched
    EXPECT_EQ(bgra[bgra.size() - 1], 1) << std::hex << colour;
  }
}

TEST_F(TextBoxTest, TheDrawnCaretBlinksInTheTextColour) {
  struct {
    // Black text gets a red caret, and other text a caret in its own colour.
    uint32_t colour, caret;
  } cases[] = {{0xFF000000u, 0xFFFF0000u}, {0xFF1060E0u, 0xFF1060E0u}};
  for (const auto& c : cases) {
    // The low colour byte spreads the boxes out: the first starts at y = 100 and the second at 100
    // + 0xE0 = 324, so they do not overlap.
    CTextTool3UI* box = NewBox(100, 100 + static_cast<int>(c.colour & 0xFF), 1, c.colour);
    Focus(box);
    Type(L"ab");
    ASSERT_TRUE(box->caret_shown());
    ASSERT_TRUE(box->caret_phase());
    // The caret is drawn with the window's content, so it shows up in the pixels only after a
    // paint. The same applies after the phase has changed below.
    Canvas()->PaintManager()->PaintNow();
    const RECT caret = box->caret_rect();
    EXPECT_GE(caret.left, box->GetPos().left + 10);  // after the text, inside the box
    EXPECT_GE(caret.top, box->GetPos().top);
    EXPECT_LE(caret.bottom, box->GetPos().bottom);
    testing_support::WindowPixels pixels;
    ASSERT_TRUE(testing_support::ReadWindowPixels(hwnd_, &pixels));
    EXPECT_EQ(pixels.At(caret.left, (caret.top + caret.bottom) / 2), c.caret) << std::hex << c.colour;
    // The blink timer turns it off and on again.
    EXPECT_TRUE(vellix_test::PumpKitUntil([&] { return !box->caret_phase(); }));
    Canvas()->PaintManager()->PaintNow();
    ASSERT_TRUE(testing_support::ReadWindowPixels(hwnd_, &pixels));
    EXPECT_NE(pixels.At(caret.left, (caret.top + caret.bottom) / 2), c.caret);
    EXPECT_TRUE(vellix_test::PumpKitUntil([&] { return box->caret_phase(); }));
    Focus(nullptr);
    EXPECT_FALSE(box->caret_shown());
  }
}

void Shoot(vellix_test::PageWnd* page_wnd, vellix::MainCanvas* canvas, const std::string& name) {
  HWND page = page_wnd->GetHWND();
  // Both windows are painted before the screen is read. Reading the screen and not a window puts
  // the page and the canvas above it into one picture.
  page_wnd->m_PaintManager.PaintNow();
  canvas->PaintManager()->PaintNow();
  RECT area{};
  GetWindowRect(page, &area);
  testing_support::WindowPixels seen;
  ASSERT_TRUE(testing_support::ReadScreenPixels(area, &seen));
  EXPECT_TRUE(testing_support::WritePng(seen, ::testing::TempDir() + name));
}

TEST_F(TextBoxTest, ScreenshotsAtTwoScalesFocusedAndSelected) {
  for (int content : {8000, 4000}) {
    // The height keeps the board's proportions: 8000 * 58 / 80 = 5800 and 4000 * 58 / 80 = 2900.
    // The canvas size stays the same, so the scale goes from 0.125 to 0.25. This has to come
    // before NewBox, which reads the scale when it creates a box.
    vellix_->SetContentSize(content, content * 58 / 80);
    CTextTool3UI* focused = NewBox(60, 420, 1, 0xFF000000);
    CTextTool3UI* selected = NewBox(60, 560, 1, 0xFF1060E0);
    // The selected box is filled first, because typing needs the focus and the caret must end up
    // in the other box. It has text by then, so losing the focus does not remove it.
    Focus(selected);
    Type(L"选中的框 Selected");
    selected->SetState(2);
    Focus(focused);
    Type(L"你好，世界 Hello, world\r第二行 line two");
    const std::string scale = content == 8000 ? "0125" : "025";
    Shoot(&page_, Canvas(), "vellix_text_boxes_" + scale + ".png");
    EXPECT_TRUE(focused->caret_shown());
    EXPECT_EQ(selected->GetState(), 2);
    vellix_->SetPage(10 + content);  // a fresh page for the next scale
  }
}

TEST_F(TextBoxTest, DamagedRecordsAreShownFittedAndSavedAgain) {
  const std::string thousands(6000, 'z');
  const std::string doc = std::string(R"([{"page_id":3,"graphics":[)") +
                          R"({"shape":5,"uuid":"b1","color":4278190080,"width":160,"left":80,"top":80,"right":800,)"
                          R"("bottom":400,"ext":{"text_content":"bad )" + "\xff\xfe" + R"( utf-8"}},)" +
                          R"({"shape":5,"uuid":"b2","color":4278190080,"width":160,"left":80,"top":800,"right":800,)"
                          R"("bottom":1200,"ext":{"text_content":"ctl \u0001\u0002\t\u001b end"}},)" +
                          R"({"shape":5,"uuid":"b3","color":4278190080,"width":160,"left":80,"top":1600,"right":800,)"
                          R"("bottom":2000,"ext":{"text_content":")" +
                          thousands + R"("}},)" +
                          R"({"shape":5,"uuid":"b4","color":4278190080,"width":160,"left":80,"top":4000,"right":800,)"
                          R"("bottom":4400,"ext":{"text_content":12345}}]}])";
  vellix_->LoadAll(doc);
  vellix_->SetPage(3);
  ASSERT_EQ(Canvas()->Store().live().size(), 4u);
  auto text = [&](const char* id) {
    return Text(dynamic_cast<CTextTool3UI*>(Canvas()->Store().FindByUuid(id)));
  };
  // Just the tail is checked, so the test does not fix what the invalid bytes turn into.
  EXPECT_NE(text("b1").find(L"utf-8"), std::wstring::npos);
  EXPECT_NE(text("b2").find(L"end"), std::wstring::npos);
  // The limit of 150 applies to typing. Text from a record passes it untouched.
  EXPECT_EQ(text("b3").size(), 6000u);  // a teacher's long text is not cut
  EXPECT_EQ(text("b4"), L"12345");
  Canvas()->PaintManager()->PaintNow();
  const std::string saved = vellix_->SaveAll();
  EXPECT_NE(saved.find(thousands), std::string::npos);
  EXPECT_NE(saved.find("ctl \\u0001\\u0002\\t\\u001b end"), std::string::npos) << saved.substr(0, 400);
  // Saved again, read again, alike.
  vellix_->LoadAll(saved);
  vellix_->SetPage(3);
  EXPECT_EQ(vellix_->SaveAll(), saved);
  EXPECT_TRUE(Graphics().empty());
}

TEST_F(TextBoxTest, WithoutTheTextServicesABoxIsAnEmptyControl) {
  // The library name is a static setting that a box uses when it is created. It is put back
  // immediately after this one box, before the first check, so that later boxes get the real
  // services while this one stays without them.
  DuiLib3::CTxtWinHost::SetServicesLibrary(L"no_such_msftedit.dll");
  CTextTool3UI* box = NewBox(100, 100);
  DuiLib3::CTxtWinHost::SetServicesLibrary(L"msftedit.dll");
  EXPECT_FALSE(box->HasTextServices());
  Focus(box);
  Type(L"abc");
  // The point lies inside the 20-pixel-wide box at (100, 100), so mouse input is tried on it as
  // well as typing.
  SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(110, 110));
  SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(110, 110));
  EXPECT_EQ(Text(box), L"");
  // Setting the text has no effect without the services, so reading, fitting, painting and saving
  // all have to cope with an empty box, and nothing is reported.
  box->SetText(L"set");
  EXPECT_EQ(Text(box), L"");
  box->FitToText();
  Canvas()->PaintManager()->PaintNow();
  Json::Value record;
  box->ToJson(&record);
  EXPECT_EQ(record["ext"]["text_content"].asString(), "");
  EXPECT_TRUE(Graphics().empty());
}

}  // namespace
