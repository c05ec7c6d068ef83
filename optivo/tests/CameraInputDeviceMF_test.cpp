/*
 * Checks the Media Foundation camera back end: how it picks a native type, converts samples and
 * reacts to failures. Open needs the exact device name, skips types it cannot read and takes the
 * nearest of the rest by ChooseCapability. Samples are then converted to the configured 320 x 240
 * RGB24 and fetched with CopyFrame. A lost sample leaves the device open, while a lost camera
 * closes it without a call to Close.
 */
#include "optivo/CameraInputDeviceMF.h"

#include <libyuv.h>

#include "optivo/tests/test_support.h"

using namespace optivo_test;
using capture::FrameFormat;
using capture::PixelFormat;

namespace {

Kavmo::CameraConfig Config(const std::wstring& name) {
  Kavmo::CameraConfig config;
  config.name = name;
  config.width = 320;
  config.height = 240;
  config.fps = 12;
  config.format = Kavmo::kCameraFormatRGB24;
  return config;
}

// Tells an arrived picture from a buffer still holding zeros. The test picture has coloured parts,
// so it passes even though its corner is black.
bool NonZero(const std::vector<uint8_t>& frame) {
  return std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; });
}

class MediaFoundationTest : public CameraTest {};

TEST(ChooseCapabilityTest, NearestSizeAndFormatWinsAndTheFirstWinsATie) {
  const Kavmo::CameraConfig config = Config(L"");
  struct Case {
    const char* what;
    std::vector<optivo::CapabilityRecord> records;
    int expected;
  };
  // The distance is the width, height and format code differences added up, with RGB24 as 2. In
  // the second case 640 x 480 with format 4 gives 320 + 240 + 2 = 562, and 320 x 240 with format 7
  // gives 5. In the tie, formats 1 and 3 are both 1 away, so the earlier record stays. In the last
  // case 960 + 480 = 1440 loses to 160 + 120 = 280.
  const Case cases[] = {
      {"none", {}, -1},
      {"562 against 5", {{640, 480, 30, 4, 0}, {320, 240, 30, 7, 1}}, 1},
      {"exact size and format", {{320, 240, 5, 1, 0}, {320, 240, 30, 2, 1}, {640, 480, 30, 2, 2}}, 1},
      {"fps does not count, first wins", {{320, 240, 30, 1, 0}, {320, 240, 60, 3, 1}}, 0},
      {"smaller beats larger by distance", {{1280, 720, 30, 2, 0}, {160, 120, 30, 2, 1}}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(optivo::ChooseCapability(c.records, config), c.expected) << c.what;
}

TEST_F(MediaFoundationTest, EnumDevicesListsFriendlyNames) {
  UseCameras({Camera("A", {{PixelFormat::kI420, 320, 240, 30}}), Camera("相机", {{PixelFormat::kI420, 320, 240, 30}})});
  optivo::CCameraInputDeviceMF device;
  std::vector<std::wstring> names = {L"x"};
  // The result counts the cameras found, not the length of the list, which already held one name.
  EXPECT_EQ(device.EnumDevices(names), 2);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"x", L"A", L"相机"}));
}

TEST_F(MediaFoundationTest, OnlyTheExactNameOpens) {
  auto camera = Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}});
  UseCameras({camera});
  optivo::CCameraInputDeviceMF device;
  // An empty name, another case and a trailing space are all refused. The DirectShow back end
  // differs here: it falls back to the first camera.
  for (const wchar_t* name : {L"", L"cam", L"Cam "}) {
    device.SetConfig(Config(name));
    EXPECT_FALSE(device.Open()) << name;
  }
  EXPECT_FALSE(camera->started());
  device.SetConfig(Config(L"Cam"));
  EXPECT_TRUE(device.Open());
  EXPECT_FALSE(device.Open());
  EXPECT_TRUE(camera->started());
  device.Close();
  EXPECT_FALSE(camera->started());
  EXPECT_FALSE(device.IsOpened());
}

TEST_F(MediaFoundationTest, UnreadableSubtypesAreSkipped) {
  // NV12 would be nearest, but this back end does not read it.
  UseCameras({Camera("Cam", {{PixelFormat::kNV12, 320, 240, 30}, {PixelFormat::kYUY2, 640, 480, 30}})});
  optivo::CCameraInputDeviceMF device;
  device.SetConfig(Config(L"Cam"));
  ASSERT_TRUE(device.Open());
  EXPECT_EQ(device.native_format(), Kavmo::kCameraFormatYUY2);
  EXPECT_EQ(device.native_width(), 640);
  // YUY2 takes two bytes a pixel, so a 640 pixel row is 1280 bytes; positive means the top row
  // comes first.
  EXPECT_EQ(device.default_stride(), 1280);
  std::vector<uint8_t> frame(320 * 240 * 3);
  int length = 0;
  EXPECT_TRUE(WaitFor([&] { return device.CopyFrame(frame.data(), &length) && NonZero(frame); }));
}

TEST_F(MediaFoundationTest, TheNearestTypeIsChosen) {
  // The YUY2 type is already 320 + 240 = 560 away by size, so the exact size of the second type
  // outweighs its format difference.
  UseCameras({Camera("Cam", {{PixelFormat::kYUY2, 640, 480, 30}, {PixelFormat::kMJPG, 320, 240, 30}})});
  optivo::CCameraInputDeviceMF device;
  device.SetConfig(Config(L"Cam"));
  ASSERT_TRUE(device.Open());
  EXPECT_EQ(device.native_format(), Kavmo::kCameraFormatMJPG);
  std::vector<uint8_t> frame(320 * 240 * 3);
  int length = 0;
  EXPECT_TRUE(WaitFor([&] { return device.CopyFrame(frame.data(), &length) && NonZero(frame); }));
}

TEST_F(MediaFoundationTest, ABottomUpRgbSampleIsStoredTopRowFirst) {
  UseCameras({Camera("Cam", {{PixelFormat::kRGB24, 320, 240, 30}})});
  optivo::CCameraInputDeviceMF device;
  device.SetConfig(Config(L"Cam"));
  ASSERT_TRUE(device.Open());
  // A row is 320 * 3 = 960 bytes, and the minus sign marks rows stored bottom-up. With the sign
  // lost, the picture would come out upside down.
  EXPECT_EQ(device.default_stride(), -960);  // computed: the type carries none
  std::vector<uint8_t> frame(320 * 240 * 3);
  int length = 0;
  ASSERT_TRUE(WaitFor([&] { return device.CopyFrame(frame.data(), &length) && NonZero(frame); }));
  // The black counter box is at the top, not the bottom.
  EXPECT_EQ(frame[0] + frame[1] + frame[2], 0);
  // Row 239 starts at byte 229440. If the rows were not flipped, the black box would be here and
  // the sum would be zero.
  const uint8_t* bottom_left = frame.data() + 239 * 320 * 3;
  EXPECT_GT(bottom_left[0] + bottom_left[1] + bottom_left[2], 0);
}

TEST_F(MediaFoundationTest, ALostSampleIsFollowedByTheNextOne) {
  auto camera = Camera("Cam", {{PixelFormat::kI420, 320, 240, 100}}, 0, {0, 1, 2});
  UseCameras({camera});
  optivo::CCameraInputDeviceMF device;
  device.SetConfig(Config(L"Cam"));
  ASSERT_TRUE(device.Open());
  std::vector<uint8_t> frame(320 * 240 * 3);
  // The first three samples fail, about 30 ms at 100 frames a second, so a picture can arrive only
  // if reading goes on after a failure.
  int length = 0;
  EXPECT_TRUE(WaitFor([&] { return device.CopyFrame(frame.data(), &length) && NonZero(frame); }));
  EXPECT_TRUE(Logged(Kavmo::kSdkLogWarning, L"camera sample failed"));
  EXPECT_TRUE(device.IsOpened());
}

TEST_F(MediaFoundationTest, ACameraThatGoesAwayClosesTheBackEnd) {
  auto camera = Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}});
  UseCameras({camera});
  optivo::CCameraInputDeviceMF device;
  device.SetConfig(Config(L"Cam"));
  ASSERT_TRUE(device.Open());
  camera->Unplug();
  // The loss is noticed some time after Unplug returns, hence the polling instead of a direct
  // check.
  ASSERT_TRUE(WaitFor([&] { return !device.IsOpened(); }));
  int length = 0;
  std::vector<uint8_t> frame(320 * 240 * 3);
  EXPECT_FALSE(device.CopyFrame(frame.data(), &length));
  EXPECT_FALSE(device.Open());  // gone for good
}

TEST_F(MediaFoundationTest, ACameraThatCannotStartDoesNotOpen) {
  // The last argument is how many starts the camera refuses. The first Open uses up the one
  // refusal, and the same device then opens without a new SetConfig, so a failed Open must leave
  // nothing half open.
  auto camera = Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}}, 1);
  UseCameras({camera});
  optivo::CCameraInputDeviceMF device;
  device.SetConfig(Config(L"Cam"));
  EXPECT_FALSE(device.Open());
  EXPECT_FALSE(device.IsOpened());
  EXPECT_TRUE(device.Open());  // the camera is free now
}

}  // namespace
