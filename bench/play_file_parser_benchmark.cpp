// The note package of a two-hour lesson (300,000 version 2 pen records and
// 10,000 order lines) from PlayFileParser::ParsePackage to its callback,
// which the replay waits on; goal under 1 s. The anchor, in the same run,
// is the same package's unzip alone (the kit's UnZipFile2Buffer over the
// file's bytes, read from disk as the parser does).

#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "UIlib.h"
#include "bench/bench_summary.h"
#include "replay/PlayFileParser.h"
#include "testing/zip_writer.h"

namespace {

// Builds a synthetic pen file and order file, zips them once, and times how long a parser takes to
// hand back the complete lists. PackagePath creates the zip on its first call and every later
// caller shares it. Waiter turns the parser's callback into a blocking wait and checks the record
// counts, so an incomplete parse yields -1 instead of a time. The registered benchmarks run first,
// then main alternates ParsePackageMs with UnzipMs for the closing line.
constexpr int kPenRecords = 300000;
constexpr int kOrderLines = 10000;
constexpr uint32_t kLessonMs = 2 * 3600 * 1000;

// Strokes wander over a page in small steps, as pens write.
std::string PenFile() {
  std::string pen = "v2";
  // Reserves the exact final size, 2 + 300,000 * 20 = 6,000,002 bytes, so the appends never
  // reallocate.
  pen.reserve(2 + size_t{kPenRecords} * 20);
  uint32_t seed = 12345;
  // The fixed seed and wrapping unsigned arithmetic give the same strokes on every run, which
  // keeps runs comparable.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  uint16_t x = 90, y = 70;
  for (int i = 0; i < kPenRecords; ++i) {
    // The product reaches about 2.16e12, past 32 bits, hence the 64-bit step. Records fall 24 ms
    // apart: i = 1 gives 24.
    uint32_t time = static_cast<uint32_t>(uint64_t{kLessonMs} * i / kPenRecords);
    const uint16_t x0 = x, y0 = y;
    // The top four bits give 0 to 15, so a step is -7 to +8. Adding 185 before the remainder keeps
    // the sum from going below zero: x = 0 with step -7 gives 178.
    x = static_cast<uint16_t>((x + (next() >> 28) - 7 + 185) % 185);
    y = static_cast<uint16_t>((y + (next() >> 28) - 7 + 140) % 140);
    const InkCommand c = InkCommand::Make(i / 20000, InkCommand::kLine, (i / 5000) % 2, (i / 700) % 3, x0, y0, x, y);
    char record[20];
    // Each record is 20 bytes, the 4-byte time and then the 16-byte command, with no separator.
    // The append passes the length because the bytes may contain zeros.
    std::memcpy(record, &time, 4);
    std::memcpy(record + 4, &c, 16);
    pen.append(record, 20);
  }
  return pen;
}

std::string OrderFile() {
  std::string order;
  for (int i = 0; i < kOrderLines; ++i) {
    uint32_t time = static_cast<uint32_t>(uint64_t{kLessonMs} * i / kOrderLines);
    std::string json;
    // Of every ten lines one is type 113, one is type 2 and eight are type 201, so 10,000 lines
    // hold 1,000, 1,000 and 8,000.
    if (i % 10 == 9) {
      json = "{\"MsgType\":113,\"text\":\"第" + std::to_string(i) + "个知识点讲解\"}";
    } else if (i % 10 == 5) {
      json = "{\"MsgType\":2,\"SinkID\":" + std::to_string(i % 40) +
             ",\"URL\":\"https://cdn.example.com/courseware/8812/page_" + std::to_string(i % 40) +
             ".png\",\"action\":\"show\",\"rotate_direction\":0}";
    } else {
      json = "{\"MsgType\":201,\"idx\":" + std::to_string(i % 40) + ",\"pageid\":" + std::to_string(1000 + i % 40) +
             ",\"stepid\":" + std::to_string(i % 4) + ",\"url\":\"https://cdn.example.com/courseware/8812/page_" +
             std::to_string(i % 40) + ".png\",\"rot\":0,\"message\":\"\",\"teacher_id\":5512}";
    }
    order += std::to_string(time) + " 5512 " + json + "\r\n";
  }
  return order;
}

// The static local is initialised once. A failed write ends the process, so callers never receive
// the path of an unwritten package.
const std::string& PackagePath() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "play_file_parser_bench").string();
    std::filesystem::create_directories(folder);
    std::string p = folder + "/note.zip";
    if (!testing_support::WriteZip(p, {{"C8812_pen.dat", PenFile()}, {"C8812_order.txt", OrderFile()}})) {
      std::fprintf(stderr, "the package could not be written\n");
      std::exit(1);
    }
    return p;
  }();
  return path;
}

class Waiter : public PlayFileParser {
 public:
  // Stops the parse here because the override, mutex and condition variable are already gone when
  // the base destructor runs.
  ~Waiter() override { StopParse(); }
  void OnParseFinished(bool success, std::vector<OrderRecord>& orders, std::vector<PenRecord>& pens,
                       std::vector<TipRecord>& tips) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Orders and tips are summed because both come from the order file's lines.
    ok_ = success && pens.size() == kPenRecords && orders.size() + tips.size() == kOrderLines;
    done_ = true;
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a callback that arrives before Wait as well as spurious wake-ups.
    // Clearing done_ afterwards lets the same object wait again.
    changed_.wait(lock, [&] { return done_; });
    done_ = false;
    return ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool ok_ = false;
};

// Milliseconds from ParsePackage to the callback; negative when the lists
// were not whole.
double ParsePackageMs() {
  // Constructed before the clock starts and destroyed after the result is computed, so neither is
  // in the returned time.
  Waiter parser;
  auto start = std::chrono::steady_clock::now();
  parser.ParsePackage(PackagePath());
  if (!parser.Wait()) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double UnzipMs() {
  auto start = std::chrono::steady_clock::now();
  std::string bytes = testing_support::ReadFileBytes(PackagePath());
  std::vector<std::pair<std::wstring, std::vector<BYTE>>> entries;
  // Two entries are expected, the pen file and the order file; another count is treated as a
  // failure.
  if (!DuiLib::CRenderEngine::UnZipFile2Buffer(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &entries) ||
      entries.size() != 2)
    return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ParsePackage(benchmark::State& state) {
  for (auto _ : state) {
    if (ParsePackageMs() < 0) state.SkipWithError("parse incomplete");
  }
}
BENCHMARK(BM_ParsePackage)->Unit(benchmark::kMillisecond);

void BM_UnzipOnly(benchmark::State& state) {
  for (auto _ : state) {
    if (UnzipMs() < 0) state.SkipWithError("unzip failed");
  }
}
BENCHMARK(BM_UnzipOnly)->Unit(benchmark::kMillisecond);

// The parse thread alone on texts already unpacked.
void BM_ParseThreadOnly(benchmark::State& state) {
  // The texts are built outside the loop, so generating them is not timed.
  const std::string pen = PenFile(), order = OrderFile();
  for (auto _ : state) {
    Waiter parser;
    parser.StartParse(pen, order);
    if (!parser.Wait()) state.SkipWithError("parse incomplete");
  }
}
BENCHMARK(BM_ParseThreadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The parser logs its warnings and every tip to standard error here (no
  // log file is set up): keep a thousand lines off the figures.
  FLAGS_minloglevel = 3;
  // Builds the package up front; otherwise the first timed call would include generating and
  // zipping it.
  PackagePath();
  if (!bench::RunRegistered(&argc, argv)) return 1;
  const bench::Paired runs = bench::Interleave(15, ParsePackageMs, UnzipMs);
  if (runs.failed) {
    std::fprintf(stderr, "a parse or an unzip failed\n");
    return 1;
  }
  char share[48];
  std::snprintf(share, sizeof share, "; ParsePackage / unzip %.2f", runs.Ours() / runs.Anchor());
  // The ratio to the unzip is only printed. The judged figure is the time over 1000 ms, so 450 ms
  // would give 0.45.
  bench::PrintClosing(bench::Figure("two-hour note package: ParsePackage to callback", runs.Ours(), "ms") + "," +
                          bench::Figure(" unzip alone", runs.Anchor(), "ms") + share + "; ParsePackage / the 1000 ms goal",
                      runs.Ours() / 1000.0, "< 1.00");
  return 0;
}
