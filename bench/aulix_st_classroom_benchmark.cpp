// The one-on-one classroom over the stand-in's zone server on loopback.
// (1) A robot virtual-pen sample through the pen engine, the classroom's pen
// handler, its window and the zone frame to the zone server, timed from the
// vendor library entering its callback to the frame the server relays to
// the teacher's connection; goal under 2 ms median. Its anchor, measured in
// turn: the pen engine's own path, a bare listener posting to a window.
// (2) EnterClassroom to the window's first painted frame (layout, popups,
// "windowinit" with the zone join); goal under 400 ms. Its anchor, measured
// in turn: the kit's full repaint of a 1000 x 664 window of 200 buttons.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Aulix.h"
#include "bench/bench_devserver.h"
#include "bench/classroom_lesson.h"
#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "classroom/MainContent.h"
#include "common/zone/MessagePubliser.h"
#include "common/zone/ZoneWrapper.h"
#include "kavmo/zone_wire.h"
#include "pens/RobotVirtualPen.h"
#include "stylor/Stylor.h"

namespace {

namespace wire = kavmo_wire;

constexpr int kSamples = 4000;
constexpr int kBatch = 16;
constexpr int kColumns = 790;
constexpr int kStudent = 100234;
constexpr int kTeacher = 5001;
constexpr UINT kAnchorMessage = WM_USER + 7000;

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int SampleAt(int x, int y) { return (y / 20) * kColumns + x / 10; }

std::vector<long long> g_start_ns(kSamples, 0);
std::mutex g_mutex;
std::condition_variable g_arrived;
std::vector<double> g_latencies_us;
int g_received = 0;

void Arrived(int x1, int y1) {
  const int j = SampleAt(x1, y1);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (j >= 0 && j < kSamples && g_start_ns[j]) g_latencies_us.push_back((NowNs() - g_start_ns[j]) / 1000.0);
  ++g_received;
  g_arrived.notify_all();
}

// Stamps each sample when the vendor library enters its callback; it
// listens before the classroom's handler, on the same pen thread.
class Stamp : public Stylor::Stylor::Delegate {
 public:
  void OnPenDown() override {}
  void OnPenUp() override {}
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int x, int y, int) override {
    const int j = SampleAt(x, y);
    if (j >= 0 && j < kSamples) g_start_ns[j] = RobotVirtualPen_CallbackStartNs();
  }
  void OnPenHover(int, int) override {}
  void OnDeviceConnected(std::string) override {}
  void OnDeviceDisconnected(std::string) override {}
};

// The anchor: the pen engine's segments posted to a plain window.
class Posting : public Stylor::Stylor::Delegate {
 public:
  HWND window = nullptr;
  void OnPenDown() override {}
  void OnPenUp() override {}
  void OnPenSegment(int, int, int x1, int y1, int) override {
    const int j = SampleAt(x1, y1);
    if (j >= 0 && j < kSamples) g_start_ns[j] = RobotVirtualPen_CallbackStartNs();
    PostMessageW(window, kAnchorMessage, static_cast<WPARAM>(x1), static_cast<LPARAM>(y1));
  }
  void OnPenMove(int, int, int) override {}
  void OnPenHover(int, int) override {}
  void OnDeviceConnected(std::string) override {}
  void OnDeviceDisconnected(std::string) override {}
};

LRESULT CALLBACK AnchorProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kAnchorMessage) {
    Arrived(static_cast<int>(wparam), static_cast<int>(lparam));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The teacher's side of the room: a plain connection of the zone protocol
// that notes every ink frame the server relays.
class TeacherPeer {
 public:
  bool Join(int port) {
    fd_ = bench::JoinLessonRoom(port, kTeacher, 0, "王老师");
    if (fd_ < 0) return false;
    reader_ = std::thread([this] { Read(); });
    return true;
  }
  void Leave() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  void Read() {
    bench::ReadLessonFrames(fd_, [](uint8_t type, const std::string& body) {
      if (type != wire::kInkFrom || body.size() < 4 + 16) return;
      for (size_t at = 4; at + 16 <= body.size(); at += 16) {
        uint16_t x1, y1;
        std::memcpy(&x1, body.data() + at + 12, 2);
        std::memcpy(&y1, body.data() + at + 14, 2);
        Arrived(x1, y1);
      }
    });
  }
  int fd_ = -1;
  std::thread reader_;
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Until `count` samples arrived, dispatching this thread's messages.
bool WaitArrived(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(g_mutex);
      if (g_received >= count) return true;
      g_arrived.wait_for(lock, std::chrono::microseconds(200));
      if (g_received >= count) return true;
    }
    Pump();
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
}

// One stroke; the median latency in us of the samples that arrived, or -1.
double Stroke() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_latencies_us.clear();
    g_received = 0;
    std::fill(g_start_ns.begin(), g_start_ns.end(), 0);
  }
  int expected = 0;
  for (int i = 0; i < kSamples; i += kBatch) {
    for (int j = i; j < std::min(i + kBatch, kSamples); ++j) {
      const int x = (j % kColumns) * 20, y = (j / kColumns) * 40;
      if (j == 0)
        RobotVirtualPen_Down(x, y);
      else
        RobotVirtualPen_Move(x, y);
      if (j >= 2) ++expected;
    }
    if (!WaitArrived(expected)) return -1;
  }
  RobotVirtualPen_Up(0, 0);
  RobotVirtualPen_WaitIdle(5000);
  Pump();
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_latencies_us.empty() ? -1 : bench::Median(g_latencies_us);
}

class MainWindow : public Aulix::Delegate {
 public:
  void OnClassroomClosed() override { closed = true; }
  void OnShowMainWindow() override {}
  int OnReportLog(const std::string&, int, int) override { return 0; }
  bool closed = false;
};

}  // namespace

int main() {
  bench::DevServer server;
  if (!bench::StartLessonServer(server, "aulix_st_classroom_bench", DEVSERVER_DATA_DIR)) return 1;

  ZoneWrapper zone;
  zone.Init(2);

  RobotVirtualPen_Reset();
  RobotVirtualPen_Plug("bench", 7, 16000, 11600);
  Stylor::Stylor* pen = Stylor::CreateDigitalPen();
  pen->SetMode(1);
  Stamp stamp;
  pen->AddDelegate(&stamp, false);

  MainWindow main_window;
  Aulix* aulix = CreateAulix(&main_window);
  ClassroomEnterParams params = bench::LessonParams(server, &zone);
  params.pen = pen;

  bench::KitAnchorWnd anchor;
  HWND anchor_hwnd = anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  anchor.m_PaintManager.PaintNow();

  // (2) The window's start, closed again after each run.
  const bench::Paired start = bench::Interleave(
      9,
      [&] {
        params.room_info = bench::LessonRoom(static_cast<int64_t>(std::time(nullptr)));
        ClassRoom1V1Impl* room = nullptr;
        const double ms = bench::Ms([&] {
          aulix->EnterClassroom(params);
          room = static_cast<ClassRoom1V1Impl*>(MainContent::GetInstance()->room());
          while (room && !room->started()) {
            MSG msg;
            if (!GetMessageW(&msg, nullptr, 0, 0)) break;
            DispatchMessageW(&msg);
          }
          if (room) room->m_PaintManager.PaintNow();
        });
        if (!room || !room->started()) return -1.0;
        main_window.closed = false;
        SendMessageW(room->GetHwnd(), WM_CLOSE, 0, 0);
        Pump();
        return main_window.closed ? ms : -1.0;
      },
      [&] { return bench::Ms([&] { anchor.m_PaintManager.PaintNow(); }); });

  // (1) Strokes: the classroom's path to the zone server, the engine's own
  // path to a window.
  TeacherPeer teacher;
  const bool peer = teacher.Join(server.zone_port);
  params.room_info = bench::LessonRoom(static_cast<int64_t>(std::time(nullptr)));
  aulix->EnterClassroom(params);
  auto* room = static_cast<ClassRoom1V1Impl*>(MainContent::GetInstance()->room());
  while (room && !room->started()) {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) break;
    DispatchMessageW(&msg);
  }
  // The student's strokes go out only over a board.
  WhiteBoard* board = room ? WhiteBoard::Create(TabInfo{1, "白板01", 2, "", {}}, 1, room->GetHwnd()) : nullptr;
  if (board) {
    room->whiteboard_manager().AddWhiteboard(1, board);
    room->SetCurrentWhiteboard(board);
  }
  // Joined once the server relays the first stroke; give the join its time.
  for (int i = 0; i < 200 && peer; ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = AnchorProc;
  wc.lpszClassName = L"ClassroomBenchAnchor";
  RegisterClassExW(&wc);
  Posting posting;
  posting.window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  const bench::Paired strokes = bench::Interleave(
      3, [&] { return peer && board ? Stroke() / 1000.0 : -1.0; },
      [&] {
        // The classroom's handler stays on the engine: its records are
        // freed by the window without a board for these strokes.
        room->SetCurrentWhiteboard(nullptr);
        pen->AddDelegate(&posting, false);
        const double ms = Stroke() / 1000.0;
        pen->RemoveDelegate(&posting);
        room->SetCurrentWhiteboard(board);
        return ms;
      });

  if (room && IsWindow(room->GetHwnd())) SendMessageW(room->GetHwnd(), WM_CLOSE, 0, 0);
  Pump();
  teacher.Leave();
  DestroyWindow(posting.window);
  DestroyWindow(anchor_hwnd);
  pen->RemoveDelegate(&stamp);
  DestroyAulix(aulix);
  Stylor::DestroyDigitalStylor(pen);
  RobotVirtualPen_Reset();
  zone.Stop();
  server.Stop();

  if (start.failed || strokes.failed) {
    std::printf("%s\n", start.failed ? "the classroom window did not start" : "no stroke reached the zone server");
    return 1;
  }
  const double pen_ms = strokes.Ours(), start_ms = start.Ours();
  bench::PrintClosing(bench::Figure("virtual-pen sample to the zone server's relay, median", pen_ms, "ms", 3) +
                          " (goal 2 ms; a pen's own path is 28-63 us, pen to pixels 8 ms, 50 ms is noticed)" +
                          bench::Figure(" beside the pen engine's listener to a window", strokes.Anchor(), "ms", 3),
                      pen_ms / 2.0, "<= 1.00");
  bench::PrintClosing(bench::Figure("EnterClassroom to the first painted frame, median", start_ms, "ms") +
                          " (goal 400 ms)" +
                          bench::Figure(" beside the kit's full repaint of 200 controls", start.Anchor(), "ms"),
                      start_ms / 400.0, "<= 1.00");
  return 0;
}
