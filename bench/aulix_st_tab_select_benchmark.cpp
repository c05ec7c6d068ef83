// The teacher's 1003 to an existing picture tab in the classroom window,
// from the handler to the page painted: the shown board hidden, the other
// moved to the board rectangle and shown (its 1920 x 1080 JPEG read from
// the course folder, the writing area rebuilt and painted, the canvas with
// the page's 50 shapes), the labels updated. Two picture tabs take turns.
// Goal under 100 ms. Anchor: 0.1 s, the limit for a switch that feels
// immediate (the picture page's own turn goal).
#include <cstdio>
#include <chrono>
#include <ctime>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "common/Aulix.h"
#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"
#include "bench/photo_jpeg.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "classroom/MainContent.h"
#include "common/DownloadRecord.h"
#include "common/file_name.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "whiteboard/WhiteBoardPicImple.h"

namespace {

using bench::Ms;

constexpr double kAnchorMs = 100.0;
constexpr char kCourse[] = "C20240001";

// The page's shapes as the teacher's saved graphics carry them (codes).
std::string Graphics(int tab_id) {
  std::string text = "{\"tab_id\":" + std::to_string(tab_id) + ",\"page\":0,\"graph\":[";
  for (int i = 0; i < 50; ++i) {
    char shape[200];
    std::snprintf(shape, sizeof shape,
                  "%s{\"shape\":%d,\"uuid\":\"t%ds%d\",\"color\":3,\"width\":2,\"left\":%d,\"top\":%d,\"right\":%d,"
                  "\"bottom\":%d}",
                  i ? "," : "", i % 3, tab_id, i, 200 + (i % 10) * 760, 200 + (i / 10) * 1100,
                  800 + (i % 10) * 760, 1100 + (i / 10) * 1100);
    text += shape;
  }
  return text + "]}";
}

class MainWindow : public Aulix::Delegate {
 public:
  void OnClassroomClosed() override {}
  void OnShowMainWindow() override {}
  int OnReportLog(const std::string&, int, int) override { return 0; }
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int main() {
  char root_template[] = "/tmp/tab-select-bench-XXXXXX";
  if (!mkdtemp(root_template)) return 1;
  setenv("KESTRIN_DATA_ROOT", root_template, 1);

  // The two tabs' pictures, already downloaded into the course folder.
  const std::string folder = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/" + kCourse;
  CreateDirectories(folder);
  const std::vector<std::string> urls = {"http://127.0.0.1:1/board/tab1.jpg", "http://127.0.0.1:1/board/tab2.jpg"};
  DownloadRecord record;
  record.Load(folder);
  for (size_t i = 0; i < urls.size(); ++i) {
    const std::string name = FileNameFromUrl(urls[i], true);
    if (!bench::WritePhotoJpeg(folder + "/" + name, 1920, 1080, static_cast<uint32_t>(i + 1))) return 1;
    record.MarkDone(name);
  }

  // A lesson without a zone: the window, its tab strip and the boards.
  MainWindow main_window;
  Aulix* aulix = CreateAulix(&main_window);
  const long long now = static_cast<long long>(std::time(nullptr));
  char room[512];
  std::snprintf(room, sizeof room,
                "{\"time_stamp\":%lld,\"data\":{\"rtc_info\":\"rtc\",\"roomid\":880001,\"tid\":5001,\"uid\":100234,"
                "\"course_id\":\"%s\",\"course_grade\":4,\"student_type\":1,\"start_time\":%lld,\"end_time\":%lld,"
                "\"rest_start_time\":0,\"rest_end_time\":0,\"rest_time\":0}}",
                now, kCourse, now - 60, now + 1740);
  ClassroomEnterParams params;
  params.nick_name = "小明";
  params.course_id = kCourse;
  params.api_base_url = "http://127.0.0.1:1";
  params.room_info = room;
  aulix->EnterClassroom(params);
  auto* classroom = static_cast<ClassRoom1V1Impl*>(MainContent::GetInstance()->room());
  for (int i = 0; i < 2000 && classroom && !classroom->started(); ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!classroom || !classroom->started()) {
    std::printf("the classroom window did not start\n");
    return 1;
  }
  std::string graphics = "[";
  for (int tab = 1; tab <= 2; ++tab) {
    Json::Value msg;
    msg["MsgType"] = 1002;
    msg["tab_id"] = tab;
    msg["type"] = 2;
    msg["name"] = "课件" + std::to_string(tab);
    msg["course_wares"][0]["url"] = urls[tab - 1];
    classroom->DoMsgCreateTab(msg);
    graphics += (tab > 1 ? "," : "") + Graphics(tab);
  }
  classroom->UnMarshalGrapics(graphics + "]");

  auto select = [&](int tab) {
    Json::Value msg;
    msg["MsgType"] = 1003;
    msg["tab_id"] = tab;
    classroom->DoMsgSelectTab(msg);
    auto* page = static_cast<WhiteBoardPicImple*>(classroom->current_whiteboard());
    if (page && page->writing_area()) page->writing_area()->m_PaintManager.PaintNow();
    if (page) UpdateWindow(page->GetCanvasHwnd());
    classroom->m_PaintManager.PaintNow();
  };
  select(1);
  select(2);
  Pump();
  for (int tab = 1; tab <= 2; ++tab) {
    auto* page = static_cast<WhiteBoardPicImple*>(classroom->whiteboard_manager().GetWhiteboard(tab));
    const Json::Value shapes = page ? page->GetGraphics() : Json::Value();
    if (!page || !page->writing_area() || !shapes.isArray() || shapes.size() != 1 || shapes[0]["graphics"].size() != 50) {
      std::printf("tab %d is not ready\n", tab);
      return 1;
    }
  }

  std::vector<double> switches;
  for (int i = 0; i < 41; ++i) {
    const int next = classroom->current_tab_id() == 1 ? 2 : 1;
    switches.push_back(Ms([&] { select(next); }));
    Pump();
    auto* page = static_cast<WhiteBoardPicImple*>(classroom->current_whiteboard());
    if (!page || page->tab_id != next || !page->writing_area()->picture()) {
      std::printf("tab %d did not show its picture\n", next);
      return 1;
    }
  }

  SendMessageW(classroom->GetHwnd(), WM_CLOSE, 0, 0);
  Pump();
  DestroyAulix(aulix);
  RemoveDirectoryTree(root_template);

  const double median = bench::Median(switches);
  bench::PrintClosing(bench::Figure("teacher's 1003 to a picture tab (1920x1080 JPEG, 50 shapes) painted, median",
                                    median, "ms") +
                          bench::Figure(", p90", bench::Percentile(switches, 0.9), "ms") + " (goal 100 ms)" +
                          bench::Figure("; anchor: a switch that feels immediate", kAnchorMs, "ms", 0),
                      median / kAnchorMs, "<= 1.00");
  return 0;
}
