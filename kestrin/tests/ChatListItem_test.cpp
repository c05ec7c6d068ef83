// The chat's bubbles: their sizes as one table, and the four layouts built
// in a real list, text and pictures on both sides, with a screenshot.
#include "classroom/ChatListItem.h"

#include <gtest/gtest.h>
#include <textserv.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kestrin/tests/kit_window_support.h"
#include "string_util.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "windows/skin_window.h"

using namespace DuiLib;

namespace {

// The layout test further down relies on these size rules, so a changed number here usually needs
// a change there too.
TEST(ChatListItemSizes, TextPictureAndRowSizesFollowTheTable) {
  struct Text {
    int measured;
    SIZE item, text;
  };
  // At 300 and 359 the box is the measured width plus 25, so 300 gives 325, and the item is 76
  // wider again, giving 401. From 360 on the text wraps: the box is 344 wide, the item 460, and
  // only the heights grow. The item is 20 taller than its box in every row.
  for (const Text& c : {Text{300, {401, 58}, {325, 38}}, Text{1000, {460, 126}, {344, 106}},
                        Text{359, {460, 58}, {384, 38}}, Text{360, {460, 80}, {344, 60}}}) {
    SIZE item{}, text{};
    ChatListItem::SizeForText(c.measured, &item, &text);
    EXPECT_EQ(item.cx, c.item.cx) << c.measured;
    EXPECT_EQ(item.cy, c.item.cy) << c.measured;
    EXPECT_EQ(text.cx, c.text.cx) << c.measured;
    EXPECT_EQ(text.cy, c.text.cy) << c.measured;
  }
  struct Picture {
    int w, h;
    SIZE fitted;
  };
  // The longer side is cut to 300 and the other follows in proportion, so 600 x 300 becomes 300 x
  // 150. A picture within the limit keeps its size and isn't enlarged, as 200 x 100 shows.
  for (const Picture& c : {Picture{600, 300, {300, 150}}, Picture{300, 600, {150, 300}},
                           Picture{200, 100, {200, 100}}, Picture{301, 301, {300, 300}}}) {
    const SIZE got = ChatPicListItem::FitPicture(c.w, c.h);
    EXPECT_EQ(got.cx, c.fitted.cx) << c.w << "x" << c.h;
    EXPECT_EQ(got.cy, c.fitted.cy) << c.w << "x" << c.h;
  }
  struct Rows {
    int height;
    bool tip;
    int row, item;
  };
  // A low picture still gets a row of 60, or of 80 when the tip is shown. The item adds 26 to a
  // row of 60 and 46 to the taller ones, so a height of 40 gives 60 and 86 without the tip, 80 and
  // 126 with it.
  for (const Rows& c : {Rows{40, false, 60, 86}, Rows{40, true, 80, 126}, Rows{80, false, 80, 126},
                        Rows{80, true, 80, 126}, Rows{150, false, 150, 196}}) {
    int row = 0, item = 0;
    ChatPicListItem::Heights(c.height, c.tip, &row, &item);
    EXPECT_EQ(row, c.row) << c.height << " " << c.tip;
    EXPECT_EQ(item, c.item) << c.height << " " << c.tip;
  }
}

// The list has to keep the name richRecv, since the layout test finds the control by it.
const wchar_t kChatList[] =
    L"<Window size=\"460,612\"><Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\" />"
    L"<VerticalLayout bkcolor=\"#FFF1F2F3\"><List name=\"richRecv\" bkcolor=\"#FFF1F2F3\" childpadding=\"10\" />"
    L"</VerticalLayout></Window>";

class ListWnd : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"chat_list_item_test_wnd"; }
  CDuiString GetSkinFile() override { return kChatList; }
  KESTRIN_SKIN_WINDOW
};

// A w x h PNG in one colour.
std::string WritePicture(const std::string& path, int w, int h, uint32_t bgra) {
  std::vector<uint8_t> dib(40 + static_cast<size_t>(w) * h * 4, 0);
  const int32_t head[3] = {40, w, h};
  std::memcpy(dib.data(), head, sizeof head);
  // Planes and bits per pixel are 16-bit little-endian fields, so setting the low byte is enough.
  // The rest of the 40-byte header stays zero, which means uncompressed pixels.
  dib[12] = 1;
  dib[14] = 32;
  for (size_t i = 40; i < dib.size(); i += 4) std::memcpy(&dib[i], &bgra, 4);
  std::vector<uint8_t> png;
  win32_DibToPng(dib.data(), dib.size(), &png);
  // The stream is a temporary, so the file is closed at the end of this statement, before the
  // caller uses the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                              static_cast<std::streamsize>(png.size()));
  return path;
}

TEST(ChatListItemLayouts, BubblesOfBothKindsOnBothSides) {
  testing_support::TempDataRoot root;
  ListWnd w;
  ASSERT_NE(w.Create(nullptr, L"chat", WS_POPUP | WS_VISIBLE, 0, 0, 0, 460, 612), nullptr);
  auto* list = static_cast<CListUI*>(w.m_PaintManager.FindControl(L"richRecv"));
  ASSERT_NE(list, nullptr);
  const std::wstring wide = AnsiToWide(WritePicture(root.path() + "/wide.png", 600, 300, 0xFFE0A040));
  const std::wstring small = AnsiToWide(WritePicture(root.path() + "/small.png", 100, 40, 0xFF4080E0));
  // A PNG saved under ".jpg", as received pictures are: sized from its content.
  const std::wstring renamed = AnsiToWide(WritePicture(root.path() + "/got.png.jpg", 120, 90, 0xFF40C080));
  // Neither its name nor its content gives a size.
  std::ofstream(root.path() + "/x.jpeg") << "not a picture";
  const std::wstring jpeg_name = AnsiToWide(root.path() + "/x.jpeg");

  // The first argument picks the side: 1 for the teacher's bubbles, 0 for one's own, which have
  // the other background colour checked below.
  auto* teacher = new ChatListItem(1, L"同学你好，今天我们学习分数。", L"");
  auto* own = new ChatListItem(0, L"老师好！", L"");
  auto* long_text = new ChatListItem(
      1, L"这是一段很长的话，用来看气泡在文字超过一行的时候会不会换行并且变高，再多写一些字让它至少换两行才好，"
         L"最后再加上一句话，让它换到第三行也能完整地显示出来。", L"");
  auto* picture = new ChatPicListItem(1, wide, L"", false);
  auto* own_picture = new ChatPicListItem(0, small, L"", true);
  auto* received = new ChatPicListItem(1, renamed, L"", false);
  auto* unread = new ChatPicListItem(0, jpeg_name, L"", false);
  // DuiLib containers delete their children, so the list owns the bubbles from here on and the
  // test keeps plain pointers.
  for (CControlUI* c : std::vector<CControlUI*>{teacher, own, long_text, picture, own_picture, received, unread})
    list->Add(c);
  // Positions such as the text box's GetPos come from a layout pass, so it has to run before the
  // checks.
  w.m_PaintManager.UpdateLayout();

  EXPECT_EQ(teacher->GetInterface(L"ChatListItem"), teacher);
  EXPECT_EQ(picture->GetInterface(L"ChatPicListItem"), picture);
  EXPECT_EQ(teacher->GetFixedHeight(), 58);
  EXPECT_EQ(long_text->GetFixedWidth(), 460);
  EXPECT_GT(long_text->GetFixedHeight(), 58);
  // The long text's box has the height it was given, and all its lines show.
  auto* long_box = static_cast<CRichEditUI*>(w.m_PaintManager.FindSubControlByName(long_text, L"chat_text"));
  ASSERT_NE(long_box, nullptr);
  EXPECT_EQ(long_box->GetPos().bottom - long_box->GetPos().top, long_box->GetFixedHeight());
  LRESULT lines = 0;
  long_box->TxSendMessage(EM_GETLINECOUNT, 0, 0, &lines);
  EXPECT_EQ(lines, 3);
  LONG max = 0, page = 0;
  ASSERT_NE(long_box->GetTextServices(), nullptr);
  // When the whole range is no larger than one page there is nothing to scroll, so no line is
  // hidden.
  long_box->GetTextServices()->TxGetVScroll(nullptr, &max, nullptr, &page, nullptr);
  EXPECT_LE(max, page);
  CControlUI* own_text = w.m_PaintManager.FindSubControlByName(own, L"chat_text");
  ASSERT_NE(own_text, nullptr);
  EXPECT_EQ(own_text->GetBkColor(), 0xFFFFE6E6u);
  EXPECT_EQ(w.m_PaintManager.FindSubControlByName(teacher, L"chat_text")->GetBkColor(), 0xFFFFFFFFu);

  EXPECT_EQ(w.m_PaintManager.FindSubControlByName(picture, L"chat_text")->GetFixedWidth(), 300);
  EXPECT_EQ(picture->GetFixedHeight(), 150 + 46);
  // The picture is only 40 high, but its tip raises the row to 80, and 80 + 46 is 126.
  EXPECT_EQ(own_picture->GetFixedHeight(), 126);
  EXPECT_TRUE(w.m_PaintManager.FindSubControlByName(own_picture, L"tip_text")->IsVisible());
  EXPECT_FALSE(w.m_PaintManager.FindSubControlByName(picture, L"tip_text")->IsVisible());
  EXPECT_EQ(w.m_PaintManager.FindSubControlByName(received, L"chat_text")->GetFixedWidth(), 120);
  // No size: the layout's sizes, no picture.
  CControlUI* unread_text = w.m_PaintManager.FindSubControlByName(unread, L"chat_text");
  EXPECT_EQ(unread_text->GetFixedWidth(), 170);
  EXPECT_TRUE(std::wstring(unread_text->GetBkImage()).empty());

  w.m_PaintManager.PaintNow();
  ASSERT_TRUE(testing_support::SaveWindowPng(w.GetHWND(), "chat_bubbles.png"));
  DestroyWindow(w.GetHWND());
}

}  // namespace
