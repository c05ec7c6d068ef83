// Throughput of the chat and user-state stores on a real file in a temporary
// folder. Every statement commits on its own (the stores open no
// transaction), so the writes measure the file system's sync as much as
// SQLite. Wall-clock time, for the same reason.

#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/string_util.h"
#include "record_db.h"

namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "record-db-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern + "/";
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::wstring wide() const { return Utf8ToWide(path_); }

 private:
  std::string path_;
};

TempFolder& Folder() {
  static TempFolder folder;
  return folder;
}

void FreshChatStore() {
  OpenChatRecordDb(Folder().wide());
  ClearChatRecords();
}

ChatRecord Message(int i, int courses) {
  return ChatRecord{i % 2 ? "st" : "tc", "course-" + std::to_string(i % courses), L"老师好, it's message " + std::to_wstring(i)};
}

void BM_InsertChatRecord(benchmark::State& state) {
  FreshChatStore();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(InsertChatRecord(Message(i++, 10)));
  state.SetItemsProcessed(state.iterations());
  ClearChatRecords();
}
BENCHMARK(BM_InsertChatRecord)->UseRealTime();

// One course's rows out of a table of state.range(0) rows over ten courses.
void BM_FetchChatRecordsByClass(benchmark::State& state) {
  FreshChatStore();
  const int rows = static_cast<int>(state.range(0));
  for (int i = 0; i < rows; ++i) InsertChatRecord(Message(i, 10));
  std::vector<ChatRecord> records;
  for (auto _ : state) benchmark::DoNotOptimize(FetchChatRecords(records, "course-3"));
  state.SetItemsProcessed(state.iterations());
  state.counters["rows_per_fetch"] = static_cast<double>(records.size());
  ClearChatRecords();
}
BENCHMARK(BM_FetchChatRecordsByClass)->Arg(100)->Arg(1000)->UseRealTime();

// The end of a lesson: state.range(0) rows of one course, cleared row by row.
void BM_ClearChatRecords(benchmark::State& state) {
  FreshChatStore();
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < rows; ++i) InsertChatRecord(Message(i, 1));
    state.ResumeTiming();
    ClearChatRecords();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClearChatRecords)->Arg(10)->Arg(100)->UseRealTime();

// Entering a course: the stored user's row is found and updated.
void BM_SaveUserStateUpdate(benchmark::State& state) {
  OpenUserStateDb(Folder().wide());
  DeleteAllUserStates();
  SaveUserState("13800000000", "c", "小明", "42");
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SaveUserState("13800000000", "course-" + std::to_string(i++), "小明", "42"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveUserStateUpdate)->UseRealTime();

// Signing in as another account: the old row goes, the new one is added.
void BM_SaveUserStateReplace(benchmark::State& state) {
  OpenUserStateDb(Folder().wide());
  DeleteAllUserStates();
  int i = 0;
  for (auto _ : state) {
    ++i;
    benchmark::DoNotOptimize(SaveUserState(i % 2 ? "13800000000" : "13900000000", "c", "n", std::to_string(i)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveUserStateReplace)->UseRealTime();

void BM_FetchUserStates(benchmark::State& state) {
  OpenUserStateDb(Folder().wide());
  DeleteAllUserStates();
  SaveUserState("13800000000", "c", "小明", "42");
  std::vector<UserStateRecord> records;
  for (auto _ : state) benchmark::DoNotOptimize(FetchUserStates(records));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchUserStates)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The zero-row warnings of a clear are part of its cost, not of the output.
  FLAGS_minloglevel = google::GLOG_WARNING;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
