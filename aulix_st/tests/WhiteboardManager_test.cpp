// The teacher's batches routed to real picture pages of two tabs, side by
// side in a kit window: each record on its own tab's page (screenshot),
// records of unknown tabs dropped, a repeated eraser drawn once but
// counted, and the analytics event of a batch with more than 100 erasers
// at the stand-in.
#include "tools/WhiteboardManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "classroom_http_fixture.h"
#include "testing/window_png.h"
#include "whiteboard/WhiteBoardPicImple.h"
#include "whiteboard_support.h"

namespace {

using report_test::LogLines;
using whiteboard_test::OwnerWnd;
using whiteboard_test::PumpKitUntil;

constexpr int kLeftTab = 2;
constexpr int kRightTab = 6;
constexpr char kUnusual[] = "pc.1v1.fdstudent.v2_eraser_data_unusuale";

PenSegment Ink(int tab, int colour, int x0, int y0, int x1, int y1) {
  return PenSegment::Make(0, tab, PenSegment::kInk, PenSegment::kTeacher, colour, x0, y0, x1, y1);
}
PenSegment Eraser(int tab, int x0, int y0, int x1, int y1) {
  return PenSegment::Make(0, tab, PenSegment::kEraser, PenSegment::kTeacher, 0, x0, y0, x1, y1);
}

size_t TeacherInk(WhiteBoardPicImple* page) {
  const auto& store = page->writing_area()->logical_store();
  auto p = store.find(0);
  if (p == store.end()) return 0;
  auto t = p->second.find(PenSegment::kTeacher);
  return t == p->second.end() ? 0 : t->second.size();
}

class WhiteboardManagerTest : public classroom_test::ClassroomHttpTest {
 protected:
  void SetUp() override {
    ClassroomHttpTest::SetUp();
    aulix_test::UseLibrarySkin();
    ASSERT_TRUE(BiReporter::GetInstance()->Start(server_.base_url() + "/event", 100234, 1));
    ASSERT_NE(owner_.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 362), nullptr);
    left_ = Open(kLeftTab, 0);
    right_ = Open(kRightTab, 500);
  }
  void TearDown() override {
    for (WhiteBoard* page : {static_cast<WhiteBoard*>(left_), static_cast<WhiteBoard*>(right_)})
      if (page) page->Close();
    StopClients();
    whiteboard_test::Drain();
    DestroyWindow(owner_.GetHWND());
    whiteboard_test::Drain();
    BiReporter::GetInstance()->Stop();
    ClassroomHttpTest::TearDown();
  }

  WhiteBoardPicImple* Open(int tab, int x) {
    auto* page = dynamic_cast<WhiteBoardPicImple*>(
        WhiteBoard::Create(TabInfo{1, "board", 1, "", {}}, tab, owner_.GetHWND()));
    EXPECT_NE(page, nullptr);
    if (!page) return nullptr;
    page->SetCourseId("C54");
    page->Move(x, 0, 500, 362);
    page->SetCoursewareInfo(whiteboard_test::Courseware({""}));
    page->Show();
    manager_.AddWhiteboard(tab, page);
    return page;
  }

  std::vector<Json::Value> Unusual() {
    std::vector<Json::Value> found;
    const Json::Value all = report_test::GetJson(server_, "/_test/analytics/events");
    for (const Json::Value& e : all["events"]) {
      Json::Value body;
      if (json_read::Parse(e["body"].asString(), &body) && body["event_name"].asString() == kUnusual)
        found.push_back(body);
    }
    return found;
  }

  OwnerWnd owner_;
  WhiteboardManager manager_;
  WhiteBoardPicImple* left_ = nullptr;
  WhiteBoardPicImple* right_ = nullptr;
};

TEST_F(WhiteboardManagerTest, EachRecordReachesThePageOfItsTab) {
  ASSERT_TRUE(left_ && right_);
  std::vector<PenSegment> batch;
  // Red strokes on the left page, blue ones on the right, and a tab no
  // page shows.
  for (int k = 0; k < 6; ++k) {
    batch.push_back(Ink(kLeftTab, 1, 1000 + k * 1000, 1500, 1500 + k * 1000, 4300));
    batch.push_back(Ink(kRightTab, 0, 1000 + k * 1000, 4300, 1500 + k * 1000, 1500));
  }
  batch.push_back(Ink(9, 1, 100, 100, 7900, 5700));
  batch.push_back(Ink(kLeftTab + 64, 1, 100, 5700, 7900, 100));  // only the low 6 bits name the tab
  LogLines lines("WhiteboardManager.cpp");
  manager_.DispatchPenSegments(batch.data(), static_cast<unsigned>(batch.size()));
  EXPECT_EQ(TeacherInk(left_), 7u);
  EXPECT_EQ(TeacherInk(right_), 6u);
  EXPECT_EQ(lines.Starting(" eraser_count: 0").size(), 1u);

  // The writing areas show their changes on their 50 ms timer.
  const ULONGLONG until = GetTickCount64() + 300;
  PumpKitUntil([&] { return GetTickCount64() >= until; });
  RECT area{};
  GetWindowRect(owner_.GetHWND(), &area);
  area.bottom = area.top + 362;  // the two pages
  testing_support::WindowPixels shot;
  ASSERT_TRUE(testing_support::ReadScreenPixels(area, &shot));
  const std::string path = aulix_test::ShotPath("whiteboard_manager_two_tabs.png");
  ASSERT_TRUE(testing_support::WritePng(shot, path));
  std::printf("screenshot: %s\n", path.c_str());

  // Counts reddish and bluish pixels of each half.
  auto count = [&](int x0, int x1, bool red) {
    int n = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint32_t c = shot.At(x, y);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        if (red ? (r > 180 && g < 110 && b < 110) : (b > 180 && r < 110 && g < 110)) ++n;
      }
    return n;
  };
  EXPECT_GT(count(0, 500, true), 200);
  EXPECT_EQ(count(0, 500, false), 0);
  EXPECT_GT(count(500, 1000, false), 200);
  EXPECT_EQ(count(500, 1000, true), 0);
}

TEST_F(WhiteboardManagerTest, ARepeatedEraserIsDrawnOnceAndCounted) {
  ASSERT_TRUE(left_ && right_);
  const PenSegment erase = Eraser(kLeftTab, 1000, 1000, 3000, 3000);
  const PenSegment inside = Ink(kLeftTab, 1, 1500, 1500, 2500, 2500);
  // The same rectangle on the other tab is another eraser.
  const PenSegment elsewhere = Eraser(kRightTab, 1000, 1000, 3000, 3000);
  std::vector<PenSegment> batch = {inside, erase, inside, erase};
  LogLines lines("WhiteboardManager.cpp");
  manager_.DispatchPenSegments(batch.data(), 4);
  EXPECT_EQ(TeacherInk(left_), 1u) << "the second eraser would have taken the second stroke";
  EXPECT_EQ(lines.Starting(" eraser_count: 2").size(), 1u);

  // The last eraser let through is remembered across batches, and only
  // one: a different one in between lets the first through again.
  batch = {erase, inside, Ink(kRightTab, 0, 1500, 1500, 2500, 2500), elsewhere, erase};
  manager_.DispatchPenSegments(batch.data(), 5);
  EXPECT_EQ(TeacherInk(left_), 0u);
  EXPECT_EQ(TeacherInk(right_), 0u);
  EXPECT_EQ(lines.Starting(" eraser_count: 3").size(), 1u);
  manager_.DispatchPenSegments(nullptr, 3);
  EXPECT_EQ(lines.Starting(" eraser_count: 0").size(), 1u);
}

TEST_F(WhiteboardManagerTest, MoreThanAHundredErasersInABatchAreReported) {
  ASSERT_TRUE(left_ && right_);
  std::vector<PenSegment> hundred;
  for (int k = 0; k < 100; ++k) hundred.push_back(Eraser(kLeftTab, k, k, k + 50, k + 50));
  manager_.DispatchPenSegments(hundred.data(), 100);
  // 101 erasers, most of them repeats that are not drawn.
  std::vector<PenSegment> more(101, Eraser(kRightTab, 0, 0, 10, 10));
  LogLines lines("WhiteboardManager.cpp");
  manager_.DispatchPenSegments(more.data(), 101);
  EXPECT_EQ(lines.Starting(" eraser_count: 101").size(), 1u);
  // Events go out in order: once the second batch's is in, the first one's
  // would be too.
  ASSERT_TRUE(report_test::WaitFor([&] { return !Unusual().empty(); }));
  BiReporter::GetInstance()->Stop();
  EXPECT_EQ(Unusual().size(), 1u);
}

}  // namespace
