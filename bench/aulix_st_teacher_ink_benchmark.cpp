// The teacher's single ink segment through the one-on-one classroom on
// loopback: a teacher connection of the zone protocol sends one 16-byte
// segment to the stand-in's zone server, which relays it to the student's
// zone frame; the main program's zone sink posts it to the classroom window
// (zone event 1138), whose handler draws it on the current page. Timed from
// the teacher's send to the end of the page's DrawPenSegment; goal under
// 2 ms median. Its anchor, measured in turn: the same send relayed to a bare
// member connection of the room (the server and the loopback alone). Our
// work stays small beside the writing area's 50 ms repaint; about 50 ms of
// lag is noticed.
#include <sys/socket.h>
#include <unistd.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Aulix.h"
#include "bench/bench_devserver.h"
#include "bench/bench_summary.h"
#include "bench/classroom_lesson.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "classroom/MainContent.h"
#include "common/zone/ZoneWrapper.h"
#include "kavmo/zone_wire.h"
#include "whiteboard/WhiteBoardPicImple.h"

namespace {

namespace wire = kavmo_wire;

constexpr int kSamples = 400;
constexpr int kTeacher = 5001;
constexpr int kListener = 7002;

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The sample's number rides in the segment's first x.
PenSegment Sample(int i) {
  return PenSegment::Make(0, 1, PenSegment::kInk, PenSegment::kTeacher, 2, i, 100, i + 1, 120);
}

std::atomic<long long> g_sent_ns{0};
std::atomic<int> g_expected{-1};
std::atomic<long long> g_arrived_ns{0};

// The current page: notes the end of drawing the awaited sample.
class StampedPage : public WhiteBoardPicImple {
 public:
  StampedPage(int tab_id, HWND parent) : WhiteBoardPicImple(tab_id, parent, TabInfo{1, "白板01", 2, "", {}}) {}
  void DrawPenSegment(const PenSegment* segment) override {
    WhiteBoardPicImple::DrawPenSegment(segment);
    if (segment->x0 == g_expected.load()) g_arrived_ns = NowNs();
  }
};

// A plain connection of the zone protocol in the room: the teacher that
// sends, or a member that notes the relayed ink.
class Peer {
 public:
  bool Join(int port, int uid, int role, bool listen) {
    fd_ = bench::JoinLessonRoom(port, uid, role, "peer");
    if (fd_ < 0) return false;
    reader_ = std::thread([this, listen] { Read(listen); });
    return true;
  }
  bool SendInk(const PenSegment& segment) {
    const std::string frame = wire::Writer(wire::kInk).Bytes(&segment, sizeof segment).Done();
    return send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  }
  void Leave() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  std::mutex mutex;
  std::condition_variable arrived;

 private:
  void Read(bool listen) {
    bench::ReadLessonFrames(fd_, [&](uint8_t type, const std::string& body) {
      if (!listen || type != wire::kInkFrom || body.size() != 4 + 16) return;
      PenSegment segment;
      std::memcpy(&segment, body.data() + 4, sizeof segment);
      if (segment.x0 != g_expected.load()) return;
      std::lock_guard<std::mutex> lock(mutex);
      g_arrived_ns = NowNs();
      arrived.notify_all();
    });
  }
  int fd_ = -1;
  std::thread reader_;
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Dispatches this thread's messages until the sample has been drawn.
bool WaitDrawn() {
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
  const long long deadline = NowNs() + 5000000000LL;
  MSG msg;
  while (!g_arrived_ns.load() && NowNs() < deadline && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  KillTimer(nullptr, timer);
  return g_arrived_ns.load() != 0;
}

bool WaitRelayed(Peer& listener) {
  std::unique_lock<std::mutex> lock(listener.mutex);
  return listener.arrived.wait_for(lock, std::chrono::seconds(5), [] { return g_arrived_ns.load() != 0; });
}

// One run of samples; the median latency in ms, or -1.
template <class Wait>
double Run(Peer& teacher, int first, Wait wait) {
  std::vector<double> ms;
  for (int i = first; i < first + kSamples; ++i) {
    Pump();
    g_arrived_ns = 0;
    g_expected = i;
    g_sent_ns = NowNs();
    if (!teacher.SendInk(Sample(i)) || !wait()) return -1;
    ms.push_back((g_arrived_ns.load() - g_sent_ns.load()) / 1e6);
  }
  g_expected = -1;
  return bench::Median(ms);
}

class MainWindow : public Aulix::Delegate {
 public:
  void OnClassroomClosed() override {}
  void OnShowMainWindow() override {}
  int OnReportLog(const std::string&, int, int) override { return 0; }
};

}  // namespace

int main() {
  bench::DevServer server;
  if (!bench::StartLessonServer(server, "aulix_st_teacher_ink_bench", DEVSERVER_DATA_DIR)) return 1;

  ZoneWrapper zone;
  zone.Init(2);
  MainWindow main_window;
  Aulix* aulix = CreateAulix(&main_window);
  ClassroomEnterParams params = bench::LessonParams(server, &zone);
  params.room_info = bench::LessonRoom(static_cast<int64_t>(std::time(nullptr)));

  Peer teacher, listener;
  const bool peers = teacher.Join(server.zone_port, kTeacher, 0, false) &&
                     listener.Join(server.zone_port, kListener, 2, true);
  aulix->EnterClassroom(params);
  auto* room = static_cast<ClassRoom1V1Impl*>(MainContent::GetInstance()->room());
  while (room && !room->started()) {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) break;
    DispatchMessageW(&msg);
  }
  StampedPage* page = nullptr;
  if (room) {
    page = new StampedPage(1, room->GetHwnd());
    room->whiteboard_manager().AddWhiteboard(1, page);
    room->SetCurrentWhiteboard(page);
  }
  // The student's join reaches the server meanwhile.
  for (int i = 0; i < 200; ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  int first = 0;
  const bench::Paired runs = bench::Interleave(
      5,
      [&] {
        if (!peers || !page) return -1.0;
        first += kSamples;
        return Run(teacher, first, WaitDrawn);
      },
      [&] {
        first += kSamples;
        return Run(teacher, first, [&] { return WaitRelayed(listener); });
      });

  if (room && IsWindow(room->GetHwnd())) SendMessageW(room->GetHwnd(), WM_CLOSE, 0, 0);
  Pump();
  teacher.Leave();
  listener.Leave();
  DestroyAulix(aulix);
  zone.Stop();
  server.Stop();

  if (runs.failed) {
    std::printf("no ink segment reached the classroom's page\n");
    return 1;
  }
  const double ours = runs.Ours();
  bench::PrintClosing(bench::Figure("teacher's ink segment to DrawPenSegment on the current page, median", ours, "ms", 3) +
                          " (goal 2 ms; the writing area repaints in 50 ms, 50 ms of lag is noticed)" +
                          bench::Figure(" beside the zone server's relay to a bare member", runs.Anchor(), "ms", 3),
                      ours / 2.0, "<= 1.00");
  return 0;
}
