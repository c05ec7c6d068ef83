// Voice recordings of the zone frame's microphone: a real MP3 that an
// independent decoder reads back with the virtual microphone's voice in it,
// appended to on a second recording, and refused without a zone frame or a
// file to write.
#include <mpg123.h>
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
#include "testing/temp_data_root.h"

namespace {

struct Decoded {
  bool ok = false;
  long rate = 0;
  int channels = 0;
  size_t samples = 0;
  int peak = 0;
};

Decoded Decode(const std::string& path) {
  Decoded d;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) return d;
  if (mpg123_open(h, path.c_str()) == MPG123_OK) {
    int encoding = 0;
    if (mpg123_getformat(h, &d.rate, &d.channels, &encoding) == MPG123_OK && encoding == MPG123_ENC_SIGNED_16) {
      std::vector<unsigned char> buffer(16384);
      size_t done = 0;
      int result;
      while ((result = mpg123_read(h, buffer.data(), buffer.size(), &done)) == MPG123_OK || done > 0) {
        const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
        for (size_t i = 0; i < done / 2; ++i) d.peak = std::max(d.peak, std::abs(static_cast<int>(s[i])));
        d.samples += done / 2;
        if (result != MPG123_OK) break;
      }
      d.ok = result == MPG123_DONE;
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  return d;
}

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
  static void SetUpTestSuite() { mpg123_init(); }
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
