// Archives unpacked in memory: what is kept, what is left out, and that an
// entry's header cannot make the kit take more memory than the cap.
#include "UIlib.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "testing/temp_data_root.h"
#include "testing/zip_writer.h"

using namespace DuiLib;
using testing_support::ZipEntry;

namespace {

using Entries = std::vector<std::pair<std::wstring, std::vector<BYTE>>>;

// Writes small archives into a temporary folder, unpacks their bytes through
// CRenderEngine::UnZipFile2Buffer and compares the entries that come back. Archive makes the bytes
// and Unzip passes them on, so a test can cut them in between. This sink collects the warnings
// logged while it exists, which means it has to be constructed before the call whose warnings are
// wanted. The lock keeps its lines whole when several threads log.
class Warnings : public google::LogSink {
 public:
  Warnings() { google::AddLogSink(this); }
  ~Warnings() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The message comes as a pointer and a length, so the string is built from both. Other
    // severities are dropped.
    if (severity == google::GLOG_WARNING) lines_.emplace_back(message, length);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The file name is fixed, so a second call with the same root writes to the same path.
std::string Archive(const testing_support::TempDataRoot& root, const std::vector<ZipEntry>& entries) {
  std::string path = root.path() + "/a.zip";
  EXPECT_TRUE(testing_support::WriteZip(path, entries));
  return testing_support::ReadFileBytes(path);
}

bool Unzip(const std::string& bytes, Entries* out) {
  return CRenderEngine::UnZipFile2Buffer(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), out);
}

std::vector<std::wstring> Names(const Entries& entries) {
  std::vector<std::wstring> names;
  for (const auto& e : entries) names.push_back(e.first);
  return names;
}

TEST(UnZipFile2Buffer, KeepsEntriesInArchiveOrderAndLeavesOutEmptyBrokenAndOversizedOnes) {
  testing_support::TempDataRoot root;
  // One byte past the cap. The third field of an entry is the size its header claims, whatever the
  // data really holds.
  const uLong over = CRenderEngine::kMaxUnzipEntrySize + 1;
  std::string bytes = Archive(root, {
                                        {"dir/PenData.bin", "v3 abc"},
                                        {"empty.txt", ""},
                                        {"huge_pen.bin", "tiny", over},
                                        // At the cap it is tried (and fails: the bytes are not there).
                                        {"at_cap.bin", "tiny", CRenderEngine::kMaxUnzipEntrySize},
                                        {"short.txt", "three", 2},
                                        {"lies_big.txt", "abc", 1000},
                                        {"课堂_order.txt", "100 1 {}\r\n"},
                                    });
  Warnings warnings;
  Entries entries;
  ASSERT_TRUE(Unzip(bytes, &entries));
  EXPECT_EQ(Names(entries), (std::vector<std::wstring>{L"dir/PenData.bin", L"课堂_order.txt"}));
  EXPECT_EQ(std::string(entries[0].second.begin(), entries[0].second.end()), "v3 abc");
  EXPECT_EQ(std::string(entries[1].second.begin(), entries[1].second.end()), "100 1 {}\r\n");
  std::vector<std::string> lines = warnings.lines();
  // Only the entry over the cap is warned about; the empty, at-cap and wrongly sized ones drop out
  // without a warning.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("huge_pen.bin"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(std::to_string(over)), std::string::npos) << lines[0];
}

TEST(UnZipFile2Buffer, WhatIsNoArchiveDoesNotOpen) {
  testing_support::TempDataRoot root;
  // The truncated cases are cut from the end, where a zip keeps its directory.
  std::string good = Archive(root, {{"pen", "v2"}});
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "not a zip at all"},
      {"first half", good.substr(0, good.size() / 2)},
      {"no central directory", good.substr(0, good.size() - 22)},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that the check for emptiness speaks of this call alone.
    Entries entries;
    EXPECT_FALSE(Unzip(c.bytes, &entries)) << c.what;
    EXPECT_TRUE(entries.empty()) << c.what;
  }
}

}  // namespace
