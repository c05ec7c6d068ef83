// The recorder as the media uploader's host: the real uploader started
// with the shared block, its status word read back, the stop word written,
// and the uploader gone soon after its host.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kavmo/kavmo.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

namespace {

struct BlockView {
  HANDLE mapping = nullptr;
  const int32_t* words = nullptr;
  BlockView() {
    mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"tavrin_share_memory");
    if (mapping) words = static_cast<const int32_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 2192));
  }
  ~BlockView() {
    if (words) UnmapViewOfFile(words);
    if (mapping) CloseHandle(mapping);
  }
  int32_t Word(int offset) const { return __atomic_load_n(words + offset / 4, __ATOMIC_SEQ_CST); }
};

template <class F>
bool WaitUntil(F condition, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(UploadHost, StartsTheUploaderReadsItsStatusAndWritesTheStopWord) {
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  const std::string runtime = root.path() + "/run";
  std::filesystem::create_directories(runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The block's name is the machine's: an earlier run's uploader lets it go.
  ASSERT_TRUE(WaitUntil([] { return BlockView().words == nullptr; }, 60));

  Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
  settings.record_dir = root.path() + "/record";
  settings.upload_url = server.base_url() + "/upload";
  settings.uploader_path = PELLOQ_PROGRAM;
  Kavmo::SetSdkSettings(settings);
  std::filesystem::create_directories(settings.record_dir);
  std::ofstream(settings.record_dir + "/pelloq.ini")
      << "[server]\ntracking_url=" << server.base_url() << "/tracking\nlog_upload_url=" << server.base_url()
      << "/devLogUpload\nping_host=127.0.0.1\n";
  std::ofstream(settings.record_dir + "/a.c77.0.mp3", std::ios::binary) << std::string(300000, 'a');
  ASSERT_EQ(server.Post("/_test/upload/fail?status=500&count=100000", ""), 200);

  Kavmo::ITvrMediaRecord* recorder = Kavmo::get_media_record();
  EXPECT_EQ(recorder->IsUploadFinished(), 1) << "nothing started yet";
  recorder->StartUpload();
  BlockView block;
  ASSERT_NE(block.words, nullptr);
  // The uploader finds the recording and cannot send it yet.
  EXPECT_TRUE(WaitUntil([&] { return recorder->IsUploadFinished() == 0; }, 60));
  EXPECT_EQ(block.Word(2188), 0);
  recorder->StopUpload();
  EXPECT_EQ(block.Word(2188), 1);
  recorder->StartUpload();
  EXPECT_EQ(block.Word(2188), 0);

  // Once the service takes it, a wake-up sends it at once.
  ASSERT_EQ(server.Post("/_test/upload/fail?status=500&count=0", ""), 200);
  recorder->StartUpload();
  EXPECT_TRUE(WaitUntil([&] { return recorder->IsUploadFinished() == 1; }, 90));
  EXPECT_TRUE(std::filesystem::exists(server.store() + "/upload/c774/a.c77.0.mp3"));
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
