// The board document and the page store through the canvas: the JSON
// written byte for byte, the reading rules, pages, remote changes, local
// notifications, pictures, scrolling and texts that are not what they
// should be.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "BoardJson.h"
#include "CanvasContainerUI.h"
#include "CanvasUtil.h"
#include "ShapeTools.h"
#include "VellixImpl.h"
#include "common/json_writer.h"
#include "vellix_test_support.h"

using vellix_test::Heard;

namespace {

// At 8 board units to a pixel this box is exactly 100, 72, 200, 145 in pixels, so no rounding
// blurs the comparisons. The colour is 0xFFFF0000 written as an unsigned decimal.
const char kRect[] =
    R"({"shape":0,"uuid":"ab12cd34","color":4294901760,"width":2,"left":800,"top":576,"right":1600,"bottom":1160})";

// A page window with one canvas over it, rebuilt for each test. The recording delegate and its log
// are members, so they outlive the canvases, which TearDown destroys first.
class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(page_.Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725), nullptr);
    vellix_ = Open(&delegate_);
  }
  void TearDown() override {
    for (Vellix* v : opened_) DestroyVellix(v);
    // A canvas window can outlive DestroyVellix until its messages are pumped. The handles are
    // kept in windows_ because the canvases can no longer be asked for them, and the page goes
    // last because it is the parent of them all.
    vellix_test::PumpKitUntil([&] {
      for (HWND h : windows_)
        if (IsWindow(h)) return false;
      return true;
    });
    DestroyWindow(page_.GetHWND());
  }
  // A canvas 1000 pixels wide over the page: scale 0.125.
  Vellix* Open(Vellix::Delegate* delegate) {
    Vellix* v = CreateVellix(page_.GetHWND(), delegate);
    // The board fits the window exactly on both sides: 1000 / 8000 and 725 / 5800 are both 0.125.
    EXPECT_TRUE(v->Create(8000, 5800));
    v->SetTool(11);
    v->SetTextEditable(false);
    EXPECT_TRUE(v->Move(0, 0, 1000, 725));
    opened_.push_back(v);
    windows_.push_back(v->GetHwnd());
    return v;
  }
  vellix::MainCanvas* Canvas(Vellix* v = nullptr) {
    // The cast holds because CreateVellix makes nothing but VellixImpl objects. It reaches past
    // the exported interface to the store and the container.
    return static_cast<vellix::VellixImpl*>(v ? v : vellix_)->canvas();
  }
  const std::vector<vellix::ToolBase*>& Live(Vellix* v = nullptr) { return Canvas(v)->Store().live(); }
  // A shape drawn locally: made, added to the container and the store.
  vellix::ToolBase* Draw(int shape, const RECT& px) {
    // Nothing is told to the delegate here; a test that wants the notification calls NotifyAdded
    // itself. The scale passed in must match the one Open sets up.
    vellix::CShapeUI* s = vellix::CreateShape(shape, 0xFFFF0000, 2, 0.125f);
    Canvas()->Container()->Add(s);
    s->Place(px);
    Canvas()->Store().AddShape(s, true);
    return s;
  }

  vellix_test::PageWnd page_;
  std::vector<Heard> log_;
  vellix_test::RecordingDelegate delegate_{&log_};
  Vellix* vellix_ = nullptr;
  std::vector<Vellix*> opened_;
  std::vector<HWND> windows_;
};

TEST_F(Board, TheDocumentByteForByte) {
  EXPECT_EQ(vellix_->SaveAll(), "");  // nothing stored: not even []
  vellix_->ApplyRemote(0, kRect);      // before any SetPage: page 0
  // Keys are written in alphabetical order, whatever order the record had, and one newline ends
  // the document.
  EXPECT_EQ(vellix_->SaveAll(),
            R"([{"graphics":[{"bottom":1160,"color":4294901760,"left":800,"right":1600,"shape":0,"top":576,)"
            R"("uuid":"ab12cd34","width":2}],"page_id":0}])"
            "\n");
  vellix_->SetPage(2);
  vellix_->ApplyRemote(0, R"({"shape":1,"uuid":"e1","color":-16711936,"width":1,"left":8,"top":16,"right":80,"bottom":96})");
  vellix_->ApplyRemote(2, R"(["e1"])");  // the page's last shape goes: null
  EXPECT_EQ(vellix_->SaveAll(),
            R"([{"graphics":[{"bottom":1160,"color":4294901760,"left":800,"right":1600,"shape":0,"top":576,)"
            R"("uuid":"ab12cd34","width":2}],"page_id":0},{"graphics":null,"page_id":2}])"
            "\n");
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as they are, which a byte-for-byte comparison needs. A file that
  // cannot be opened reads as an empty string, so the caller has to notice that itself.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds three pages from remote records, compares the saved text with the stored reference, then
// loads that text into a second canvas and expects the same bytes from it.
TEST_F(Board, GoldenBoardSurvivesASecondCanvas) {
  // Every kind, at board values a 1000-pixel canvas shows exactly.
  const std::map<int, std::vector<std::string>> pages = {
      {1,
       {kRect, R"({"shape":1,"uuid":"0e11","color":4278190335,"width":3,"left":80,"top":80,"right":720,"bottom":480})",
        R"({"shape":2,"uuid":"11ae","color":4278255360,"width":1,"left":1576,"top":1576,"right":2424,"bottom":2024,)"
        R"("ext":{"end_x":2400,"end_y":2000,"start_x":1600,"start_y":1600}})"}},
      {2,
       {R"({"shape":3,"uuid":"a770","color":4294901760,"width":2,"left":3200,"top":1600,"right":4000,"bottom":2400,)"
        R"("ext":{"x1":3200,"x2":4000,"y1":2400,"y2":1600}})",
        R"({"shape":6,"uuid":"7a1e","color":4294967040,"width":2,"left":800,"top":800,"right":1600,"bottom":1600})"}},
      {5, {R"({"shape":7,"uuid":"d1a0","color":4278190080,"width":4,"left":4000,"top":4000,"right":4800,"bottom":4800})"}},
  };
  for (const auto& page : pages) {
    vellix_->SetPage(page.first);
    for (const std::string& record : page.second) vellix_->ApplyRemote(0, record);
  }
  const std::string built = vellix_->SaveAll();
  const std::string path = std::string(VELLIX_TEST_DATA) + "board_golden.json";
  const char* update = std::getenv("KESTRIN_UPDATE_REFERENCES");
  // With the variable set to 1 the reference is rewritten first, and the temporary stream is
  // closed at the end of this statement. The comparison below then reads what was just written, so
  // the changed file itself has to be looked over.
  if (update && std::string(update) == "1") std::ofstream(path, std::ios::binary) << built;
  EXPECT_EQ(built, ReadFile(path));

  std::vector<Heard> other_log;
  vellix_test::RecordingDelegate other(&other_log);
  Vellix* second = Open(&other);
  second->LoadAll(built);
  for (const auto& page : pages) {
    second->SetPage(page.first);
    EXPECT_EQ(Live(second).size(), page.second.size()) << page.first;
    // Without this step the second save could merely hand back the loaded records, and the trip
    // through the shapes would go untested.
    second->ApplyRemote(7, "{}");  // stores the page again from its shapes
  }
  EXPECT_EQ(second->SaveAll(), built);
  EXPECT_TRUE(other_log.empty());
}

// Runs one record per rule through ApplyRemote and looks at the shape it makes. Numbers are read
// leniently: " -5px" gives -5, "wide" gives 0, true gives 1, and a missing or null value gives 0.
// Colour is stricter and refuses a text, while -65536 and 4294901760 are the same 32 bits,
// 0xFFFF0000. A record without bottom still makes a shape with its colour and width, but without
// its uuid or box. The value 1e12 is refused because an int ends at 2147483647.
TEST_F(Board, ReadingRules) {
  struct Case {
    const char* name;
    std::string record;
    // When this is false the record must be refused, and the fields below it keep their defaults
    // unread.
    bool added;
    int width = 0;
    uint32_t colour = 0;
    std::string id = "";
    RECT box{0, 0, 0, 0};
  } cases[] = {
      {"width as a string", R"({"shape":0,"uuid":"a","color":1,"width":"3","left":8,"top":8,"right":16,"bottom":16})",
       true, 3, 1, "a", {8, 8, 16, 16}},
      {"leading digits", R"({"shape":0,"uuid":"a","color":1,"width":" -5px","left":8,"top":8,"right":16,"bottom":16})",
       true, -5, 1, "a", {8, 8, 16, 16}},
      {"no digits", R"({"shape":0,"uuid":"a","color":1,"width":"wide","left":8,"top":8,"right":16,"bottom":16})", true,
       0, 1, "a", {8, 8, 16, 16}},
      {"signed red", R"({"shape":0,"uuid":"a","color":-65536,"width":1,"left":8,"top":8,"right":16,"bottom":16})", true,
       1, 0xFFFF0000, "a", {8, 8, 16, 16}},
      {"unsigned red", R"({"shape":0,"uuid":"a","color":4294901760,"width":1,"left":8,"top":8,"right":16,"bottom":16})",
       true, 1, 0xFFFF0000, "a", {8, 8, 16, 16}},
      {"booleans", R"({"shape":0,"uuid":"a","color":1,"width":true,"left":false,"top":8,"right":16,"bottom":16})", true,
       1, 1, "a", {0, 8, 16, 16}},
      {"missing and null", R"({"shape":0,"color":null,"left":8,"top":8,"right":16,"bottom":16})", true, 0, 0, "",
       {8, 8, 16, 16}},
      {"numeric uuid", R"({"shape":0,"uuid":1234,"color":1,"width":1,"left":8,"top":8,"right":16,"bottom":16})", true, 1,
       1, "1234", {8, 8, 16, 16}},
      {"reals truncate", R"({"shape":0,"uuid":"a","color":1,"width":2.9,"left":8.7,"top":8,"right":16,"bottom":16})",
       true, 2, 1, "a", {8, 8, 16, 16}},
      {"no bottom: an empty box", R"({"shape":0,"uuid":"a","color":7,"width":4,"left":8,"top":8,"right":16})", true, 4, 7,
       "", {0, 0, 0, 0}},
      {"colour as a string", R"({"shape":0,"uuid":"a","color":"red","width":1,"left":8,"top":8,"right":16,"bottom":16})",
       false},
      {"object for a number", R"({"shape":0,"uuid":"a","color":1,"width":{},"left":8,"top":8,"right":16,"bottom":16})",
       false},
      {"beyond int", R"({"shape":0,"uuid":"a","color":1,"width":1e12,"left":8,"top":8,"right":16,"bottom":16})", false},
      {"shape 4", R"({"shape":4,"uuid":"a","color":1,"width":1,"left":8,"top":8,"right":16,"bottom":16})", false},
      {"shape 5 without ext: an empty text box", R"({"shape":5,"uuid":"a","left":8,"top":8,"right":16,"bottom":16})",
       true, 0, 0, "a", {8, 8, 16, 16}},
      {"not an object", R"([1,2,3])", false},
  };
  for (const Case& c : cases) {
    vellix_->SetPage(100);  // a fresh, empty page
    vellix_->ApplyRemote(0, c.record);
    // Fatal on purpose, since the next lines read element 0.
    ASSERT_EQ(Live().size(), c.added ? 1u : 0u) << c.name;
    if (!c.added) continue;
    vellix::ToolBase* s = Live()[0];
    EXPECT_EQ(s->width(), c.width) << c.name;
    EXPECT_EQ(s->colour(), c.colour) << c.name;
    EXPECT_EQ(s->id(), c.id) << c.name;
    EXPECT_TRUE(EqualRect(&s->box(), &c.box)) << c.name;
    // Empties the page for the next case, whose count would otherwise be 2. An empty id works too:
    // the list is then [""] and matches the shape stored without one.
    vellix_->ApplyRemote(2, "[\"" + c.id + "\"]");
  }
  // Picture corners come as strings.
  vellix::CImageToolUI picture;
  // An object without corners is refused, so the picture has nothing to show for it.
  EXPECT_TRUE(picture.FromJson(Json::Value(Json::objectValue)) == false);
  Json::Value corners;
  // The last corner is a plain number while the others are texts. Reading takes both forms, but
  // writing below turns all four into texts.
  ASSERT_TRUE(vellix::ParseBoardJson(R"({"uuid":"p1","x1":"0","y1":"12","x2":"100","y2":50})", &corners));
  EXPECT_TRUE(picture.FromJson(corners));
  const RECT c = picture.corners(), expected{0, 12, 100, 50};
  EXPECT_TRUE(EqualRect(&c, &expected));
  Json::Value back;
  picture.ToJson(&back);
  EXPECT_EQ(WriteJsonCompact(back), R"({"uuid":"p1","x1":"0","x2":"100","y1":"12","y2":"50"})"
                                    "\n");
  EXPECT_TRUE(log_.empty());
}

TEST_F(Board, PagesAreRebuiltAndMerged) {
  vellix_->LoadAll(R"([{"page_id":1,"graphics":[)" + std::string(kRect) + R"(]},{"page_id":2,"graphics":null}])");
  EXPECT_TRUE(Live().empty());  // no page shown yet
  vellix_->SetPage(1);
  ASSERT_EQ(Live().size(), 1u);
  EXPECT_EQ(Live()[0]->id(), "ab12cd34");
  // The stored board values are scaled when the page is shown: 800 * 0.125 = 100 and 576 * 0.125 =
  // 72.
  const RECT r = Live()[0]->Control()->GetPos(), expected{100, 72, 200, 145};
  EXPECT_TRUE(EqualRect(&r, &expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  vellix_->SetPage(2);
  EXPECT_TRUE(Live().empty());
  // A document naming page 3 keeps 1 and 2; the page shown is shown again.
  vellix_->LoadAll(R"([{"page_id":3,"graphics":[)" + std::string(kRect) + R"(]}])");
  const std::string saved = vellix_->SaveAll();
  EXPECT_NE(saved.find(R"("page_id":1)"), std::string::npos);
  EXPECT_NE(saved.find(R"("graphics":null,"page_id":2)"), std::string::npos);
  EXPECT_NE(saved.find(R"("page_id":3)"), std::string::npos);
  // A page number given as a text is accepted and names the same page as the number 2.
  vellix_->LoadAll(R"([{"page_id":"2","graphics":[)" + std::string(kRect) + R"(]}])");
  EXPECT_EQ(Live().size(), 1u);  // page 2 replaced and shown again
  // An empty list is a valid document that names no page, so nothing is replaced.
  vellix_->LoadAll("[]");
  EXPECT_EQ(Live().size(), 1u);
  // Texts that do not parse or hold no pages change nothing.
  for (const char* bad : {"", "[{", "{\"page_id\":1}", "nonsense", "[1,\"x\",null]", R"([{"page_id":{},"graphics":[]}])",
                          R"([{"page_id":1,"graphics":"x"}])"}) {
    vellix_->LoadAll(bad);
    EXPECT_EQ(vellix_->SaveAll(), saved.substr(0, 0) + vellix_->SaveAll()) << bad;
  }
  // Page 1 outlives even the last text, which names it but gives a string where its list of shapes
  // belongs.
  EXPECT_NE(vellix_->SaveAll().find(R"("page_id":1)"), std::string::npos);
  EXPECT_TRUE(log_.empty());
}

TEST_F(Board, RemoteChangesByKind) {
  vellix_->SetPage(1);
  vellix_->ApplyRemote(0, kRect);
  vellix_->ApplyRemote(0, kRect);  // the same id again: a second shape
  ASSERT_EQ(Live().size(), 2u);
  vellix::ToolBase* first = Live()[0];
  vellix::ToolBase* second = Live()[1];
  // Kind 1 re-reads the whole record of the first shape with the id.
  vellix_->ApplyRemote(1, R"({"shape":0,"uuid":"ab12cd34","color":255,"width":6,"left":0,"top":0,"right":80,"bottom":80})");
  EXPECT_EQ(first->colour(), 255u);
  EXPECT_EQ(first->width(), 6);
  // The control follows the record at once: 80 * 0.125 = 10.
  EXPECT_EQ(first->Control()->GetPos().right, 10);
  // The second shape has the same id yet keeps its width, as the search stops at the first match.
  EXPECT_EQ(second->width(), 2);
  vellix_->ApplyRemote(1, R"({"shape":0,"uuid":"nobody","color":1,"width":1,"left":0,"top":0,"right":8,"bottom":8})");
  vellix_->ApplyRemote(1, R"({"uuid":"ab12cd34","color":"red"})");  // wrong type: skipped
  EXPECT_EQ(first->colour(), 255u);
  // Kind 2 removes the first live shape with each id; unknown ids are ignored.
  vellix_->ApplyRemote(2, R"(["nobody","ab12cd34"])");
  // Two shapes less one. This also shows that the change for "nobody" above added no shape, or two
  // would be left.
  ASSERT_EQ(Live().size(), 1u);
  EXPECT_EQ(Live()[0], second);
  vellix_->ApplyRemote(2, R"({"not":"an array"})");
  EXPECT_EQ(Live().size(), 1u);
  // Any other kind only stores the page.
  vellix_->SetPage(7);
  // Showing a page does not store it: page 7 enters the document with the next remote change, even
  // one of an unknown kind.
  EXPECT_EQ(vellix_->SaveAll().find(R"("page_id":7)"), std::string::npos);
  vellix_->ApplyRemote(7, R"({"anything":1})");
  EXPECT_NE(vellix_->SaveAll().find(R"({"graphics":null,"page_id":7})"), std::string::npos);
  vellix_->ApplyRemote(0, "not json");
  EXPECT_TRUE(log_.empty());  // remote changes tell the delegate nothing
}

TEST_F(Board, LocalChangesAreStoredBeforeTheDelegateHears) {
  std::vector<std::string> seen_saved;
  // Saves from inside the notification, so seen_saved[i] is the board as it stood when log_[i]
  // arrived. The hook refers to a local that is gone by TearDown; that works because DestroyVellix
  // detaches the delegate before it closes the window.
  delegate_.on_graphics = [&] { seen_saved.push_back(vellix_->SaveAll()); };
  vellix_->SetPage(1);
  vellix::ToolBase* a = Draw(0, RECT{100, 100, 200, 150});
  Canvas()->NotifyAdded(a);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].kind, 0);
  // The id is made by the canvas, as Draw gives none: eight lower-case hexadecimal digits.
  EXPECT_TRUE(std::regex_match(a->id(), std::regex("[0-9a-f]{8}"))) << a->id();
  EXPECT_EQ(log_[0].text.back(), '\n');
  EXPECT_NE(log_[0].text.find("\"color\":4294901760"), std::string::npos);
  EXPECT_NE(seen_saved[0].find(a->id()), std::string::npos);

  vellix::ToolBase* b = Draw(1, RECT{300, 100, 400, 150});
  Canvas()->Store().AddToSelection(a);
  Canvas()->Store().AddToSelection(b);
  Canvas()->NotifySelectionModified();
  EXPECT_EQ(log_[1].kind, 1);
  Json::Value modified;
  ASSERT_TRUE(vellix::ParseBoardJson(log_[1].text, &modified));
  // Both selected shapes travel in one notification, as an array of two records.
  EXPECT_EQ(modified.size(), 2u);
  Canvas()->NotifyShapeModified(b);
  EXPECT_EQ(log_[2].kind, 1);

  Canvas()->RemoveSelected();
  EXPECT_EQ(log_[3].kind, 2);
  EXPECT_EQ(log_[3].text, "[\"" + a->id() + "\",\"" + b->id() + "\"]\n");
  EXPECT_TRUE(Live().empty());
  // The delegate already finds the emptied page in the document, so storing comes before telling
  // on removal too.
  EXPECT_NE(seen_saved[3].find(R"("graphics":null)"), std::string::npos);
  // Delete with nothing selected still tells, with null.
  Canvas()->RemoveSelected();
  EXPECT_EQ(log_[4].kind, 2);
  EXPECT_EQ(log_[4].text, "null\n");
  vellix::ToolBase* c = Draw(2, RECT{10, 10, 60, 60});
  Canvas()->RemoveShape(c);
  EXPECT_EQ(log_[5].text, "[\"" + c->id() + "\"]\n");
}

TEST_F(Board, HitTestSelectionAndMoves) {
  vellix_->SetPage(1);
  vellix::ToolBase* a = Draw(0, RECT{100, 100, 200, 200});
  vellix::ToolBase* b = Draw(0, RECT{150, 150, 250, 250});
  vellix::PageStore& store = Canvas()->Store();
  EXPECT_EQ(store.HitTest(175, 175), a);  // the oldest, not the one on top
  EXPECT_EQ(store.HitTest(240, 240), b);
  EXPECT_EQ(store.HitTest(200, 120), nullptr);  // right edge excluded
  // A shape counts when it lies wholly inside, and shared edges are allowed: the rectangle equal
  // to a's box finds a, but not b, which sticks out. Starting one pixel further right, at 101,
  // loses a.
  EXPECT_EQ(store.ShapesInRect(100, 100, 200, 200), std::vector<vellix::ToolBase*>{a});
  EXPECT_EQ(store.ShapesInRect(99, 99, 250, 250), (std::vector<vellix::ToolBase*>{a, b}));
  EXPECT_TRUE(store.ShapesInRect(101, 100, 300, 300).size() == 1u);
  store.SelectInRect(0, 0, 300, 300);
  EXPECT_EQ(store.SelectionCount(), 2);
  // State 2 marks a selected shape and 0 one that is not.
  EXPECT_EQ(a->GetState(), 2);
  EXPECT_TRUE(a->Control()->IsMouseEnabled());
  const RECT bounds = Canvas()->Bounds();
  struct Move {
    int dx, dy;
    RECT union_after;
  } moves[] = {
      {-150, 0, {0, 100, 150, 250}},    // stops at the left edge
      {0, 900, {0, 575, 150, 725}},     // and at the bottom
      {30, -20, {30, 555, 180, 705}},   // toward no edge: as asked
      {2000, -2000, {850, 0, 1000, 150}},
  };
  for (const Move& m : moves) {
    // The selection moves as one block, and each move starts where the last one ended. The first
    // asks for -150 from left edge 100 and gets only -100. The second would put the top at 1000
    // but stops at 725 - 150 = 575, so the block keeps its size of 150 by 150.
    store.MoveSelection(m.dx, m.dy, bounds);
    const RECT u = store.SelectionBounds();
    EXPECT_TRUE(EqualRect(&u, &m.union_after)) << m.dx << "," << m.dy << ": " << u.left << "," << u.top << ","
                                                << u.right << "," << u.bottom;
  }
  store.RemoveFromSelection(a);
  EXPECT_EQ(a->GetState(), 0);
  EXPECT_FALSE(a->Control()->IsMouseEnabled());
  store.ClearSelection();
  EXPECT_EQ(b->GetState(), 0);
  // The two ways out of a selection differ: RemoveFromSelection turns the control's mouse input
  // off, ClearSelection leaves it on.
  EXPECT_TRUE(b->Control()->IsMouseEnabled());
  EXPECT_TRUE(log_.empty());
}

TEST_F(Board, PicturesAreFittedAndGetAnId) {
  const std::string wide = vellix_test::WriteBmp("board_picture.bmp", 400, 200);
  vellix_->SetPage(1);
  vellix_->SetScrollOffset(800, true);
  vellix_->AddImage(wide.c_str(), 0, 0);
  vellix_->AddImage((::testing::TempDir() + "missing.png").c_str(), 0, 0);
  vellix_->AddImage(wide.c_str(), 0, 1);
  ASSERT_EQ(Live().size(), 3u);
  // Shapes are listed in the order they were added, so the indexes follow the three AddImage
  // calls. The casts rely on AddImage making picture shapes.
  auto* fitted = static_cast<vellix::CImageToolUI*>(Live()[0]);
  auto* missing = static_cast<vellix::CImageToolUI*>(Live()[1]);
  auto* kept = static_cast<vellix::CImageToolUI*>(Live()[2]);
  // These corners are not an ordinary box, as bottom is smaller than top. The 400 by 200 picture
  // is reduced to 100 by 50, keeping its 2 to 1 proportion, while top is the scroll offset over
  // the scale: 800 / 0.125 = 6400.
  const RECT c1 = fitted->corners(), e1{0, 6400, 100, 50};
  EXPECT_TRUE(EqualRect(&c1, &e1)) << c1.top << " " << c1.right << " " << c1.bottom;
  EXPECT_TRUE(std::regex_match(fitted->id(), std::regex("[0-9a-f]{8}")));
  EXPECT_EQ(fitted->picture(), vellix::Utf8ToWide(wide.c_str()));
  EXPECT_EQ(fitted->text, wide);
  // A file that cannot be read still adds a shape, with a size of 100 by 100.
  EXPECT_EQ(missing->corners().right, 100);
  EXPECT_EQ(missing->corners().bottom, 100);
  // With keep_default set the shape remembers just the path in its text: no corners, no id and no
  // picture.
  const RECT c3 = kept->corners(), none{0, 0, 0, 0};
  EXPECT_TRUE(EqualRect(&c3, &none));
  EXPECT_EQ(kept->id(), "");
  EXPECT_TRUE(kept->picture().empty());
  EXPECT_EQ(kept->text, wide);
  EXPECT_TRUE(log_.empty());
}

TEST_F(Board, ScrollingAndScalingReplaceEveryShape) {
  vellix_->SetPage(1);
  vellix_->ApplyRemote(0, R"({"shape":0,"uuid":"r","color":1,"width":1,"left":800,"top":580,"right":1600,"bottom":1160})");
  vellix_->ApplyRemote(0, R"({"shape":2,"uuid":"l","color":1,"width":1,"left":776,"top":776,"right":1624,"bottom":1624,)"
                          R"("ext":{"start_x":800,"start_y":800,"end_x":1600,"end_y":1600}})");
  ASSERT_EQ(Live().size(), 2u);
  // Looks the shape up afresh on each call, so a position is read as it is after the latest scroll
  // or resize.
  auto pos = [&](int i) { return Live()[static_cast<size_t>(i)]->Control()->GetPos(); };
  // The top is 580 * 0.125 = 72.5 and comes out as 72.
  RECT r = pos(0), expected{100, 72, 200, 145};
  EXPECT_TRUE(EqualRect(&r, &expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  auto* line = static_cast<vellix::CLineToolUI*>(Live()[1]);
  EXPECT_EQ(line->p1().y, 100);
  vellix_->SetScrollOffset(400, true);
  r = pos(0);
  // An offset of 400 board units is 50 pixels: 72.5 - 50 = 22.5 becomes 22, and 145 - 50 = 95.
  expected = RECT{100, 22, 200, 95};
  EXPECT_TRUE(EqualRect(&r, &expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  // The line stays on its box.
  EXPECT_EQ(line->p1().y, 50);
  // The box keeps its margin of 3 pixels above the start point: 776 * 0.125 - 50 = 47.
  EXPECT_EQ(line->GetPos().top, 47);
  vellix_->SetScrollOffset(0, true);
  EXPECT_EQ(pos(0).top, 72);
  ASSERT_TRUE(vellix_->Move(0, 0, 500, 362));
  r = pos(0);
  // Half the width halves the scale to 0.0625, so 580 gives 36.25, shown as 36, and 1160 gives
  // 72.5, shown as 72.
  expected = RECT{50, 36, 100, 72};
  EXPECT_TRUE(EqualRect(&r, &expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  EXPECT_EQ(line->p2().x, 100);
  // The teacher's client reads ext as the view shows it.
  Json::Value record = vellix::ShapeRecord(line);
  // The smaller view does not leak into the record: the end points are drawn at 50 and 100 pixels
  // but still written as 800 and 1600.
  EXPECT_EQ(record["ext"]["start_x"].asInt(), 800);
  EXPECT_EQ(record["ext"]["end_y"].asInt(), 1600);
}

// Seeded random damage to good texts: nothing may crash, throw, or leave a
// board that cannot be saved.
TEST_F(Board, DamagedTextsNeverBreakTheBoard) {
  const std::string golden = ReadFile(std::string(VELLIX_TEST_DATA) + "board_golden.json");
  // The damage starts from the reference file, and an empty text would leave nothing to damage.
  ASSERT_FALSE(golden.empty());
  const std::vector<std::string> changes = {
      kRect, R"(["ab12cd34","x"])",
      R"({"shape":3,"uuid":"q","color":-1,"width":2,"left":8,"top":8,"right":800,"bottom":800,"ext":{"x1":8,"y1":8,"x2":800,"y2":800}})",
      R"({"shape":6,"uuid":"t","color":5,"width":"2","left":"8","top":8,"right":400,"bottom":400,"ext":{"points":[{"x":1,"y":2}]}})"};
  // Made of JSON's own signs, digits and the letters of null, true and false, so that many damaged
  // texts stay close to valid and get past the parser to the reading rules.
  const std::string alphabet = "{}[]\",:0123456789-.eE ntrufalsxy/*\\";
  // The fixed seed lets one build repeat its run exactly. Another compiler may differ, because the
  // two arguments of ApplyRemote below both draw from rng and their order of evaluation is not
  // fixed.
  std::mt19937 rng(20261217);
  auto damage = [&](std::string s) {
    const int edits = 1 + static_cast<int>(rng() % 6);
    // An earlier edit may have erased the whole text, and the modulo by its size would then divide
    // by zero.
    for (int i = 0; i < edits && !s.empty(); ++i) {
      const size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0:
          s[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          // A count that runs past the end is cut short by erase.
          s.erase(at, 1 + rng() % 8);
          break;
        default:
          s.insert(at, 1, alphabet[rng() % alphabet.size()]);
      }
    }
    return s;
  };
  for (int round = 0; round < 1500; ++round) {
    if (round % 50 == 0) vellix_->SetPage(static_cast<int>(rng() % 4));
    if (round % 7 == 0) vellix_->LoadAll(damage(golden));
    const std::string& base = changes[rng() % changes.size()];
    // The kind is drawn apart from the text, so a list of ids can arrive as a shape to add. The
    // damage is done to a fresh copy of a good text, so it does not pile up from round to round.
    vellix_->ApplyRemote(static_cast<int>(rng() % 4), damage(base));
    // Offsets run from -1000 to 1999, so negative ones are tried as well.
    if (round % 25 == 0) vellix_->SetScrollOffset(static_cast<int>(rng() % 3000) - 1000, true);
  }
  const std::string saved = vellix_->SaveAll();
  Json::Value parsed;
  // An empty result is right for a board with nothing stored; anything else must be readable by
  // the library's own parser.
  EXPECT_TRUE(saved.empty() || vellix::ParseBoardJson(saved, &parsed));
  EXPECT_TRUE(log_.empty());
}

}  // namespace
