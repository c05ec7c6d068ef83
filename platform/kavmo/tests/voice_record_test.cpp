// Voice recordings of the zone frame's microphone: a real MP3 that an
// independent decoder reads back with the virtual microphone's voice in it,
// appended to on a second recording, and refused without a zone frame or a
// file to write.
#include <win32/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kavmo/kavmo.h"
#include "testing/mp3_decode.h"
#include "testing/temp_data_root.h"

namespace {

using Decoded = testing_support::DecodedMp3;
Decoded Decode(const std::string& path) { return testing_support::DecodeMp3(path); }

uintmax_t FileSize(const std::string& path) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

bool WaitForSize(const std::string& path, uintmax_t at_least) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (FileSize(path) >= at_least) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class VoiceRecordTest : public ::testing::Test {
 protected:
  void TearDown() override { Kavmo::destroy_zone_frame(); }
  std::string Path(const std::string& name) { return root_.path() + "/" + name; }
  testing_support::TempDataRoot root_;
};

TEST_F(VoiceRecordTest, TheMicrophoneBecomesAnMp3ThatASecondRecordingExtends) {
  ASSERT_NE(Kavmo::create_zone_frame(), nullptr);
  Kavmo::ITvrMediaRecord* record = Kavmo::get_media_record();
  const std::string file = Path("C100.mp3");
  const std::wstring wide = win32_Utf8ToWide(file);

  ASSERT_EQ(record->StartRecord(wide.c_str()), 0);
  // 32 kbit/s: four kilobytes are about a second.
  ASSERT_TRUE(WaitForSize(file, 4000));
  record->StopRecord(wide.c_str());
  Decoded first = Decode(file);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.rate, 16000);
  EXPECT_EQ(first.channels, 1);
  EXPECT_GE(first.samples, 16000u * 3 / 4);
  // The virtual microphone's voice, not silence.
  EXPECT_GT(first.peak, 3000);
  const uintmax_t size = FileSize(file);
  // Nothing more is written once stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(FileSize(file), size);

  ASSERT_EQ(record->StartRecord(wide.c_str()), 0);
  ASSERT_TRUE(WaitForSize(file, size + 2000));
  record->StopRecord(wide.c_str());
  Decoded both = Decode(file);
  ASSERT_TRUE(both.ok);
  EXPECT_GT(both.samples, first.samples + 16000 / 4);
}

TEST_F(VoiceRecordTest, WithoutAZoneFrameOrAFileNothingIsRecorded) {
  Kavmo::ITvrMediaRecord* record = Kavmo::get_media_record();
  const std::wstring file = win32_Utf8ToWide(Path("none.mp3"));
  EXPECT_EQ(record->StartRecord(file.c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(Path("none.mp3")) && FileSize(Path("none.mp3")) > 0);
  record->StopRecord(file.c_str());

  ASSERT_NE(Kavmo::create_zone_frame(), nullptr);
  EXPECT_EQ(record->StartRecord(win32_Utf8ToWide(Path("missing/folder/a.mp3")).c_str()), -1);
  EXPECT_EQ(record->StartRecord(L""), -1);
  EXPECT_EQ(record->StartRecord(nullptr), -1);
}

}  // namespace
