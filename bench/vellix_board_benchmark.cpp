// A canvas of 1000 x 725 pixels with a page of 300 mixed shapes: scrolling
// with every shape re-placed plus a full repaint (goal under 8 ms: the
// player's scroll drags the shapes along), showing the page again from its
// stored graphics plus a repaint (under 16.7 ms, one 60 Hz frame), and
// saving plus loading a board of 30 pages of 100 shapes (under 50 ms:
// lesson entry restores the board), beside jsoncpp parsing the same
// document alone. The anchor, measured in the same run, is the kit's full
// repaint of a window of 200 controls. The closing line gives the largest
// share of a goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "VellixImpl.h"
#include "bench/bench_summary.h"
#include "bench/kit_anchor.h"

namespace {

using bench::Ms;

// Record takes these in turn by index, so a page of 300 shapes holds 50 of each kind. Only kinds 2
// and 3 get an "ext" object.
const int kKinds[] = {0, 1, 2, 3, 6, 7};

std::string Record(int i, int page) {
  const int kind = kKinds[i % 6];
  // The multipliers scatter the shapes, and the remainders keep them on the 8000 x 5800 board:
  // left is at most 6999 and right 7599, top at most 4999 and bottom 5399. Shape 14 of page 1 has
  // left 7322 % 7000 = 322 and top 4354 + 97 = 4451.
  const int x = (i * 523) % 7000, y = (i * 311 + page * 97) % 5000;
  // The uuid depends on the index alone, so it is unique within a page but comes back on every
  // other page.
  std::string r = "{\"shape\":" + std::to_string(kind) + ",\"uuid\":\"" + std::to_string(10000000 + i) +
                  "\",\"color\":4294901760,\"width\":2,\"left\":" + std::to_string(x) + ",\"top\":" + std::to_string(y) +
                  ",\"right\":" + std::to_string(x + 600) + ",\"bottom\":" + std::to_string(y + 400);
  // The end points repeat the corners of the box. Kinds 2 and 3 carry the same four numbers under
  // different key names.
  if (kind == 2) r += ",\"ext\":{\"start_x\":" + std::to_string(x) + ",\"start_y\":" + std::to_string(y) + ",\"end_x\":" +
                      std::to_string(x + 600) + ",\"end_y\":" + std::to_string(y + 400) + "}";
  if (kind == 3) r += ",\"ext\":{\"x1\":" + std::to_string(x) + ",\"y1\":" + std::to_string(y) + ",\"x2\":" +
                      std::to_string(x + 600) + ",\"y2\":" + std::to_string(y + 400) + "}";
  return r + "}";
}

// Pages are numbered from 1, which is why callers start with SetPage(1). Shape i differs between
// pages only in its vertical place.
std::string Board(int pages, int shapes) {
  std::string doc = "[";
  for (int p = 1; p <= pages; ++p) {
    if (p > 1) doc += ",";
    doc += "{\"page_id\":" + std::to_string(p) + ",\"graphics\":[";
    for (int i = 0; i < shapes; ++i) doc += (i ? "," : "") + Record(i, p);
    doc += "]}";
  }
  return doc + "]";
}

// Owns one board for its lifetime. The paint manager pointer is borrowed from the canvas inside it
// and must not be used after the destructor.
struct Canvas {
  DuiLib::CPaintManagerUI* pm = nullptr;
  Vellix* v = nullptr;
  Canvas() {
    v = CreateVellix(nullptr, nullptr);
    v->Create(8000, 5800);
    v->SetTool(11);
    v->Move(0, 0, 1000, 725);
    pm = static_cast<vellix::VellixImpl*>(v)->canvas()->PaintManager();
  }
  ~Canvas() {
    // The handle is read first because v is gone after DestroyVellix. The loop then dispatches
    // what is still queued, until the window no longer exists or the queue is empty.
    HWND hwnd = v->GetHwnd();
    DestroyVellix(v);
    MSG msg;
    while (IsWindow(hwnd) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
};

void BM_ScrollAndRepaint(benchmark::State& state) {
  Canvas c;
  c.v->LoadAll(Board(1, 300));
  c.v->SetPage(1);
  int offset = 0;
  for (auto _ : state) {
    // Runs 40, 80 up to 1960 and then back to 0, so each iteration asks for an offset other than
    // the current one.
    offset = (offset + 40) % 2000;
    c.v->SetScrollOffset(offset, true);
    c.pm->PaintNow();
  }
}
BENCHMARK(BM_ScrollAndRepaint)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SetPageAndRepaint(benchmark::State& state) {
  Canvas c;
  c.v->LoadAll(Board(2, 300));
  int page = 1;
  for (auto _ : state) {
    // Flips between 2 and 1, so each SetPage is a real change of page.
    page = 3 - page;
    c.v->SetPage(page);
    c.pm->PaintNow();
  }
}
BENCHMARK(BM_SetPageAndRepaint)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SaveAndLoadBoard(benchmark::State& state) {
  Canvas c;
  c.v->LoadAll(Board(30, 100));
  // Each round loads what it has just saved, so the board left by one round is the input of the
  // next. Building the first document stays outside the timing.
  for (auto _ : state) c.v->LoadAll(c.v->SaveAll());
}
BENCHMARK(BM_SaveAndLoadBoard)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_JsoncppParseAlone(benchmark::State& state) {
  const std::string doc = Board(30, 100);
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  for (auto _ : state) {
    // The value lives for one iteration, so freeing the parsed tree counts as well as building it.
    Json::Value v;
    reader->parse(doc.data(), doc.data() + doc.size(), &v, nullptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_JsoncppParseAlone)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes out the flags it knows; an argument left over ends the program before
  // anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  constexpr double kScrollGoal = 8, kPageGoal = 16.7, kBoardGoal = 50;
  // The closing line rests on fresh measurements from here on, not on the registered benchmarks
  // above.
  Canvas c;
  const std::string board = Board(30, 100);
  c.v->LoadAll(Board(2, 300));
  c.v->SetPage(1);
  bench::KitAnchorWnd anchor;
  anchor.Create(nullptr, L"anchor", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
  // One paint ahead of the timing keeps first-paint work out of the anchor's figures.
  anchor.m_PaintManager.PaintNow();
  int offset = 0, page = 1;
  // Each side returns its own milliseconds, and Ms wraps only the calls under test, so stepping
  // the offset is not counted. Ours() belongs to the first function and Anchor() to the second.
  const bench::Paired scroll = bench::Interleave(
      25,
      [&] {
        offset = (offset + 40) % 2000;
        return Ms([&] {
          c.v->SetScrollOffset(offset, true);
          c.pm->PaintNow();
        });
      },
      [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  // Puts the scroll back to the top, so that page changes are not measured at the last offset of
  // the scroll runs.
  c.v->SetScrollOffset(0, true);
  const bench::Paired pages = bench::Interleave(
      25,
      [&] {
        page = 3 - page;
        return Ms([&] {
          c.v->SetPage(page);
          c.pm->PaintNow();
        });
      },
      [&] { return Ms([&] { anchor.m_PaintManager.PaintNow(); }); });
  Canvas store;
  store.v->LoadAll(board);
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  // The anchor parses the generated document, not the text SaveAll writes. Both sides hold 30
  // pages of 100 shapes.
  const bench::Paired boards = bench::Interleave(
      9, [&] { return Ms([&] { store.v->LoadAll(store.v->SaveAll()); }); },
      [&] {
        return Ms([&] {
          Json::Value v;
          reader->parse(board.data(), board.data() + board.size(), &v, nullptr);
        });
      });
  DestroyWindow(anchor.GetHWND());
  // The worst of the three decides: 4 ms of 8, 10 ms of 16.7 and 40 ms of 50 give 0.50, 0.60 and
  // 0.80, so 0.80 is reported. At 1.00 or less all three goals are met.
  const double share = std::max({scroll.Ours() / kScrollGoal, pages.Ours() / kPageGoal, boards.Ours() / kBoardGoal});
  bench::PrintClosing(bench::Figure("scroll + repaint", scroll.Ours(), "ms") + bench::Figure(" of", kScrollGoal, "ms,", 0) +
                          bench::Figure(" page + repaint", pages.Ours(), "ms") +
                          bench::Figure(" of", kPageGoal, "ms,", 1) + bench::Figure(" save + load", boards.Ours(), "ms") +
                          bench::Figure(" of", kBoardGoal, "ms", 0) + bench::Figure("; anchors: kit repaint", scroll.Anchor(), "ms") +
                          bench::Figure(", jsoncpp parse alone", boards.Anchor(), "ms") + "; the largest share of a goal",
                      share, "<= 1.00");
  return 0;
}
