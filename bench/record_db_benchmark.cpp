// Throughput of the chat and user-state stores on a real file in a temporary
// folder. Every statement commits on its own (the stores open no
// transaction), so the writes measure the file system's sync as much as
// SQLite. Wall-clock time, for the same reason. The closing line takes the
// chat insert and the same insert through SQLite alone (a prepared
// statement on a table of the same shape in the same folder) in turn.

#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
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

constexpr int kInsertBatch = 20;

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The anchor: the same row into a table of the same shape, nothing else.
class BareInserts {
 public:
  BareInserts() {
    const std::string path = WideToUtf8(Folder().wide()) + "bare_chat.db";
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
        sqlite3_exec(db_,
                     "create table if not exists chat_record_table (role_type varchar(512) not null, "
                     "class_id varchar(512) not null, chat_content varchar(512) not null)",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "insert into chat_record_table (role_type, class_id, chat_content) values (?, ?, ?)",
                           -1, &insert_, nullptr) != SQLITE_OK) {
      insert_ = nullptr;
    }
  }
  ~BareInserts() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  // Milliseconds per insert; -1 on a failure.
  double BatchMs(int first) {
    if (!insert_) return -1;
    auto start = std::chrono::steady_clock::now();
    for (int i = first; i < first + kInsertBatch; ++i) {
      const ChatRecord r = Message(i, 10);
      const std::string content = WideToUtf8(r.chat_content);
      sqlite3_bind_text(insert_, 1, r.role_type.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert_, 2, r.class_id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert_, 3, content.c_str(), -1, SQLITE_TRANSIENT);
      const bool ok = sqlite3_step(insert_) == SQLITE_DONE;
      sqlite3_reset(insert_);
      if (!ok) return -1;
    }
    return Ms(start) / kInsertBatch;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

double ChatInsertBatchMs(int first) {
  auto start = std::chrono::steady_clock::now();
  for (int i = first; i < first + kInsertBatch; ++i) {
    if (!InsertChatRecord(Message(i, 10))) return -1;
  }
  return Ms(start) / kInsertBatch;
}

}  // namespace

int main(int argc, char** argv) {
  // The zero-row warnings of a clear are part of its cost, not of the output.
  FLAGS_minloglevel = google::GLOG_WARNING;
  if (!bench::RunRegistered(&argc, argv)) return 1;

  FreshChatStore();
  BareInserts bare;
  int next = 0;
  const bench::Paired runs = bench::Interleave(
      7, [&] { return ChatInsertBatchMs(next); },
      [&] {
        const double ms = bare.BatchMs(next);
        next += kInsertBatch;
        return ms;
      });
  ClearChatRecords();
  if (runs.failed) {
    std::fprintf(stderr, "an insert failed\n");
    return 1;
  }
  bench::PrintClosing(bench::Figure("chat insert", runs.Ours(), "ms", 3) + "," +
                          bench::Figure(" bare SQLite insert", runs.Anchor(), "ms", 3),
                      runs.Ours() / runs.Anchor(), "not set; each commits on its own");
  return 0;
}
