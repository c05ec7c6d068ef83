// What both kinds of page share, on a picture page over a real canvas and
// writing area: the factory (HTML5 pages for the other tab types), the tool
// switch, the canvas's input handed on in board units, and the board
// document in and out.
#include "whiteboard/WhiteBoard.h"

#include <gtest/gtest.h>

#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/temp_data_root.h"
#include "whiteboard/WhiteBoardH5Imple.h"
#include "whiteboard/WhiteBoardPicImple.h"
#include "whiteboard_support.h"

namespace {

using whiteboard_test::Heard;
using whiteboard_test::OwnerWnd;
using whiteboard_test::Recorder;

constexpr int kTab = 7;

// The pixels of a cursor handle, to tell cursors loaded apart.
std::vector<uint32_t> CursorPixels(HCURSOR cursor, unsigned* standard) {
  win32_IconImage image{};
  if (!cursor || !win32_GetIconImage(cursor, &image)) return {};
  *standard = image.standard;
  if (!image.pixels) return {};
  return std::vector<uint32_t>(image.pixels, image.pixels + image.width * image.height);
}

class WhiteBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    ASSERT_NE(owner_.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725), nullptr);
    page_ = Open(TabInfo{2, "pictures", 2, "", {}});
    ASSERT_NE(page_, nullptr);
    page_->delegate = &recorder_;
    page_->Move(0, 0, 1000, 725);
    page_->Show();
    whiteboard_test::Drain();
  }
  void TearDown() override {
    if (page_) page_->Close();
    DestroyWindow(owner_.GetHWND());
    whiteboard_test::Drain();
  }

  WhiteBoardPicImple* Open(const TabInfo& tab) {
    return dynamic_cast<WhiteBoardPicImple*>(WhiteBoard::Create(tab, kTab, owner_.GetHWND()));
  }
  HWND Canvas() { return page_->GetCanvasHwnd(); }
  void Send(UINT message, WPARAM wParam, int x, int y) {
    SendMessageW(Canvas(), message, wParam, MAKELPARAM(x, y));
  }
  void Drag(int x0, int y0, int x1, int y1) {
    Send(WM_MOUSEMOVE, 0, x0, y0);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x0, y0);
    Send(WM_MOUSEMOVE, MK_LBUTTON, (x0 + x1) / 2, (y0 + y1) / 2);
    Send(WM_MOUSEMOVE, MK_LBUTTON, x1, y1);
    Send(WM_LBUTTONUP, 0, x1, y1);
    whiteboard_test::Drain();
  }
  // The canvas mode as its input shows it: the shape a drag draws (-1 for
  // none).
  int ShapeDrawn(int tool) {
    page_->SetTool(tool);
    const size_t before = recorder_.Named("graphics").size();
    Drag(300, 200, 500, 400);
    std::vector<Heard> changes = recorder_.Named("graphics");
    if (changes.size() == before) return -1;
    Json::Value shape;
    EXPECT_TRUE(json_read::Parse(changes.back().text, &shape)) << changes.back().text;
    EXPECT_EQ(changes.back().values[0], kTab);
    EXPECT_EQ(changes.back().values[1], 0);  // added
    page_->ApplyGraphicsChange(2, "[\"" + shape["uuid"].asString() + "\"]");
    return shape["shape"].asInt();
  }
  unsigned CursorOf(std::vector<uint32_t>* pixels) {
    unsigned standard = 0;
    *pixels = CursorPixels(reinterpret_cast<HCURSOR>(GetClassLongPtrW(Canvas(), GCLP_HCURSOR)), &standard);
    return standard;
  }

  testing_support::TempDataRoot root_;
  OwnerWnd owner_;
  Recorder recorder_;
  WhiteBoardPicImple* page_ = nullptr;
};

TEST_F(WhiteBoardTest, BoardAndPictureTabsMakePicturePagesTheOthersHtml5Pages) {
  struct Case {
    int type;
    bool picture;
  } cases[] = {{1, true}, {2, true}, {0, false}, {3, false}, {9, false}, {-1, false}};
  for (const Case& c : cases) {
    WhiteBoard* page = WhiteBoard::Create(TabInfo{c.type, "tab", 2, "", {}}, 3, owner_.GetHWND());
    ASSERT_NE(page, nullptr) << c.type;
    EXPECT_EQ(dynamic_cast<WhiteBoardPicImple*>(page) != nullptr, c.picture) << c.type;
    EXPECT_EQ(dynamic_cast<WhiteBoardH5Imple*>(page) != nullptr, !c.picture) << c.type;
    EXPECT_EQ(page->tab_id, 3);
    EXPECT_EQ(page->GetTabInfo().type, c.type);
    EXPECT_EQ(page->GetTool(), 0);
    // Without courseware an HTML5 page has no browser to wait for.
    page->Close();
  }
}

TEST_F(WhiteBoardTest, ToolsChooseCursorEraserAndCanvasMode) {
  const std::string icons = GetExeDirectory() + "/icons/";
  unsigned ignored = 0;
  const std::vector<uint32_t> pen =
      CursorPixels(LoadCursorFromFileW(Utf8ToWide(icons + "trans_pen.cur").c_str()), &ignored);
  const std::vector<uint32_t> eraser =
      CursorPixels(LoadCursorFromFileW(Utf8ToWide(icons + "eraser.cur").c_str()), &ignored);
  ASSERT_FALSE(pen.empty());
  ASSERT_FALSE(eraser.empty());
  ASSERT_NE(pen, eraser);

  const unsigned kArrow = 32512;
  struct Case {
    int tool;
    const std::vector<uint32_t>* cursor;  // null: the arrow
    bool eraser;
    int shape;  // what a drag draws, -1 nothing
  } cases[] = {
      {2, &pen, false, -1},    {3, &eraser, true, -1},  {4, nullptr, false, -1}, {0, nullptr, false, -1},
      {1, nullptr, false, -1}, {11, nullptr, false, -1}, {-3, nullptr, false, -1},
      // Shape tools: the canvas puts its own drawing cursor over the arrow.
      {5, nullptr, false, 0},  {7, nullptr, false, 6},  {8, nullptr, false, 1},  {9, nullptr, false, 7},
      {10, nullptr, false, 2},
  };
  for (const Case& c : cases) {
    page_->SetTool(2);
    page_->SetTool(c.tool);
    EXPECT_EQ(page_->GetTool(), c.tool);
    EXPECT_EQ(page_->writing_area()->eraser_on(), c.eraser) << c.tool;
    std::vector<uint32_t> pixels;
    const unsigned standard = CursorOf(&pixels);
    if (c.cursor) {
      EXPECT_EQ(pixels, *c.cursor) << c.tool;
    } else if (c.shape < 0) {
      EXPECT_EQ(standard, kArrow) << c.tool;
    }
    EXPECT_EQ(ShapeDrawn(c.tool), c.shape) << c.tool;
  }
}

TEST_F(WhiteBoardTest, SelectToolMovesAShape) {
  page_->SetTool(5);
  Drag(300, 200, 500, 400);
  ASSERT_EQ(recorder_.Count("graphics"), 1u);
  page_->SetTool(4);
  Send(WM_MOUSEMOVE, 0, 400, 300);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 400, 300);
  Send(WM_LBUTTONUP, 0, 400, 300);
  Drag(400, 300, 600, 450);
  std::vector<Heard> changes = recorder_.Named("graphics");
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes.back().values[1], 1);  // modified
  EXPECT_EQ(recorder_.Count("mouse"), 0u);
}

TEST_F(WhiteBoardTest, EraserIsSwitchedOffByALaterToolAndByItsReset) {
  page_->SetTool(2);
  page_->SetTool(3);
  EXPECT_TRUE(page_->writing_area()->eraser_on());
  page_->SetTool(2);
  EXPECT_FALSE(page_->writing_area()->eraser_on());

  // An erase on the canvas reaches the writing area; its end resets the
  // tool, and the picture page then switches the eraser off.
  page_->SetTool(3);
  recorder_.heard.clear();
  Drag(200, 200, 400, 400);
  EXPECT_EQ(recorder_.Count("erase"), 1u);
  EXPECT_EQ(recorder_.Count("reset"), 1u);
  EXPECT_FALSE(page_->writing_area()->eraser_on());
  EXPECT_EQ(recorder_.Count("mouse"), 0u);

  page_->SetTool(3);
  recorder_.heard.clear();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 200, 200);
  page_->Hide();  // ends the running erase without erasing
  EXPECT_EQ(recorder_.Count("erase"), 0u);
  EXPECT_EQ(recorder_.Count("reset"), 1u);
  EXPECT_FALSE(page_->writing_area()->eraser_on());
}

TEST_F(WhiteBoardTest, PenInputReachesTheOwnerInBoardUnits) {
  page_->SetTool(2);
  const BoardScaler& board = page_->writing_area()->scaler();
  ASSERT_GT(board.scale, 0);
  struct Case {
    UINT message;
    int x, y;
  } cases[] = {{WM_LBUTTONDOWN, 500, 362}, {WM_MOUSEMOVE, 125, 600}, {WM_LBUTTONUP, -30, -12}, {WM_MOUSEMOVE, 3, 990}};
  for (const Case& c : cases) {
    recorder_.heard.clear();
    Send(c.message, c.message == WM_LBUTTONUP ? 0 : MK_LBUTTON, c.x, c.y);
    ASSERT_EQ(recorder_.Count("mouse"), 1u) << c.x;
    const Heard h = recorder_.Named("mouse")[0];
    const int bx = std::max(0, static_cast<int>((c.x - board.view_centre.x) / board.scale + 4000));
    const int by = std::max(0, static_cast<int>((c.y - board.view_centre.y) / board.scale + 2900));
    EXPECT_EQ(h.values[0], c.message);
    EXPECT_EQ(h.values[1], bx) << c.x;
    EXPECT_EQ(h.values[2], by) << c.y;
  }
  // Left of and above the board: 0, never below.
  recorder_.heard.clear();
  Send(WM_MOUSEMOVE, 0, -30, -12);
  EXPECT_EQ(recorder_.Named("mouse")[0].values[1], 0);
  EXPECT_EQ(recorder_.Named("mouse")[0].values[2], 0);

  // A key goes to the owner as WM_KEYDOWN whatever the tool; other tools
  // give no board points.
  for (int tool : {2, 5, 3}) {
    page_->SetTool(tool);
    recorder_.heard.clear();
    SendMessageW(Canvas(), WM_KEYDOWN, 'A', 0x1E0001);
    ASSERT_EQ(recorder_.Count("key"), tool == 5 ? 0u : 1u) << tool;
    if (tool != 5) {
      EXPECT_EQ(recorder_.Named("key")[0].values, (std::vector<double>{256, 'A', 0x1E0001}));
    }
  }
  page_->SetTool(3);
  recorder_.heard.clear();
  Send(WM_MOUSEMOVE, 0, 100, 100);
  EXPECT_EQ(recorder_.Count("mouse"), 0u);
}

TEST_F(WhiteBoardTest, BoardDocumentInAndOut) {
  EXPECT_TRUE(page_->GetGraphics().isNull());
  const std::string rect =
      R"({"shape":0,"uuid":"ab12cd34","color":4294901760,"width":2,"left":800,"top":576,"right":1600,"bottom":1160})";
  Json::Value doc;
  ASSERT_TRUE(json_read::Parse(R"([{"page_id":0,"graphics":[)" + rect + "]}]", &doc));
  page_->SetGraphics(doc);
  page_->canvas()->SetPage(0);  // what a page turn does
  Json::Value back = page_->GetGraphics();
  ASSERT_TRUE(back.isArray());
  EXPECT_EQ(back[0]["graphics"][0]["uuid"].asString(), "ab12cd34");

  // A change up to its first NUL; what follows is not the change's.
  std::string change = R"({"shape":1,"uuid":"e1","color":-16711936,"width":1,"left":8,"top":16,"right":80,"bottom":96})";
  change += std::string(1, '\0') + "garbage";
  page_->ApplyGraphicsChange(0, change);
  back = page_->GetGraphics();
  ASSERT_EQ(back[0]["graphics"].size(), 2u);
  EXPECT_EQ(back[0]["graphics"][1]["uuid"].asString(), "e1");
  page_->ApplyGraphicsChange(2, R"(["ab12cd34","e1"])");
  back = page_->GetGraphics();
  EXPECT_TRUE(back[0]["graphics"].isNull()) << back;
}

}  // namespace
