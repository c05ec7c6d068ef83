// A picture page as the lesson shows it, headless: its picture from the
// stand-in, a shape from the teacher's graphics change, and the teacher's
// ink sent by the stand-in's zone server through the real zone frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classroom_http_fixture.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/window_png.h"
#include "whiteboard/WhiteBoardPicImple.h"
#include "whiteboard_support.h"

namespace {

using whiteboard_test::OwnerWnd;
using whiteboard_test::PumpKitUntil;

constexpr int kTab = 3;
constexpr int kStudent = 5001;

// The zone sink's one duty here: a teacher's segment becomes message 1138
// to the classroom window with a malloc'ed copy.
class InkSink : public kavmo_test::RecordingSink {
 public:
  explicit InkSink(HWND window) : window_(window) {}
  void on_ink_notify(const void* segment) override {
    RecordingSink::on_ink_notify(segment);
    void* copy = std::malloc(sizeof(PenSegment));
    std::memcpy(copy, segment, sizeof(PenSegment));
    if (!PostMessageW(window_, W_ZONE_1138, reinterpret_cast<WPARAM>(copy), 0)) std::free(copy);
  }

 private:
  HWND window_;
};

std::string Hex(const PenSegment& segment) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&segment);
  std::string text;
  char two[3];
  for (size_t i = 0; i < sizeof segment; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

class PicturePageOnZone : public classroom_test::ClassroomHttpTest {};

TEST_F(PicturePageOnZone, PictureShapeAndTheTeachersInk) {
  aulix_test::UseLibrarySkin();
  OwnerWnd owner;
  ASSERT_NE(owner.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725), nullptr);

  kavmo_test::UseServer(server_);
  InkSink sink(owner.GetHWND());
  Kavmo::IZoneFrame* frame = Kavmo::create_zone_frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Init(&sink, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
  ASSERT_EQ(server_.Post("/_test/zone/scenario", ""), 200);
  const char nick[] = "Student";
  ASSERT_EQ(frame->JoinZone(kStudent, "room-1", "course-7", "{}", nick, 7, 1), 0);
  ASSERT_EQ(sink.WaitFor("connected").a, kStudent);

  auto* page = dynamic_cast<WhiteBoardPicImple*>(
      WhiteBoard::Create(TabInfo{2, "pictures", 2, "", {}}, kTab, owner.GetHWND()));
  ASSERT_NE(page, nullptr);
  owner.current = page;
  page->SetCourseId("C51");
  page->Move(0, 0, 1000, 725);
  page->SetCoursewareInfo(whiteboard_test::Courseware({server_.base_url() + "/files/picture/p1.png"}));
  page->Show();
  ASSERT_TRUE(PumpKitUntil([&] { return page->writing_area()->picture() != nullptr; }));
  page->ApplyGraphicsChange(
      0, R"({"shape":0,"uuid":"s1","color":4278229265,"width":4,"left":4600,"top":3400,"right":7000,"bottom":5000})");

  // A zigzag of the teacher's blue ink across the upper left.
  const int points[][2] = {{800, 800}, {1600, 2000}, {2400, 800}, {3200, 2000}, {4000, 800}};
  for (int i = 0; i + 1 < 5; ++i) {
    const PenSegment s = PenSegment::Make(0, kTab, PenSegment::kInk, PenSegment::kTeacher, 0, points[i][0],
                                          points[i][1], points[i + 1][0], points[i + 1][1]);
    ASSERT_EQ(server_.Post("/_test/zone/act?uid=" + std::to_string(kStudent),
                           "{\"action\":\"ink\",\"segments\":[\"" + Hex(s) + "\"]}"),
              200);
  }
  auto ink = [&] {
    auto pages = page->writing_area()->logical_store().find(0);
    if (pages == page->writing_area()->logical_store().end()) return size_t(0);
    auto teacher = pages->second.find(PenSegment::kTeacher);
    return teacher == pages->second.end() ? size_t(0) : teacher->second.size();
  };
  ASSERT_TRUE(PumpKitUntil([&] { return ink() == 4; }));
  // The writing area shows its changes on its 50 ms timer.
  const ULONGLONG until = GetTickCount64() + 300;
  PumpKitUntil([&] { return GetTickCount64() >= until; });

  RECT area{};
  GetWindowRect(owner.GetHWND(), &area);
  testing_support::WindowPixels shot;
  ASSERT_TRUE(testing_support::ReadScreenPixels(area, &shot));
  const std::string path = aulix_test::ShotPath("whiteboard_picture_page.png");
  ASSERT_TRUE(testing_support::WritePng(shot, path));
  std::printf("screenshot: %s\n", path.c_str());

  const BoardScaler& board = page->writing_area()->scaler();
  // Whether a pixel within 6 pixels of a board point has the colour.
  auto near = [&](int bx, int by, uint32_t colour, int tolerance) {
    const int px = static_cast<int>((bx - 4000) * board.scale + board.view_centre.x);
    const int py = static_cast<int>((by - 2900) * board.scale + board.view_centre.y);
    for (int dy = -6; dy <= 6; ++dy)
      for (int dx = -6; dx <= 6; ++dx)
        if (Near(shot.At(px + dx, py + dy), colour, tolerance)) return true;
    return false;
  };
  EXPECT_TRUE(near(6500, 1000, 0xFAE678, 8));   // the picture
  EXPECT_TRUE(near(1200, 1400, 0x0000FF, 60));  // the teacher's ink
  EXPECT_TRUE(near(5800, 3400, 0x009911, 40));  // the shape's edge
  EXPECT_FALSE(near(6500, 1000, 0x0000FF, 60));

  page->Close();
  frame->Stop();
  Kavmo::destroy_zone_frame();
  DestroyWindow(owner.GetHWND());
  whiteboard_test::Drain();
}

}  // namespace
