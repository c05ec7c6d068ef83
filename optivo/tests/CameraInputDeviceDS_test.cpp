/*
 * Runs the DirectShow camera back end against virtual cameras and checks what it opens, logs and
 * copies out. UseCameras installs the camera list, SetConfig names a camera and an output format,
 * Open starts it, and CopyFrame hands out the latest picture as 320 x 240 RGB24. Frames come in on
 * the camera's own time, so tests that need a real picture poll for it, while the scaler test
 * feeds frames by hand through OnIncomingCapturedFrame.
 */
#include "optivo/CameraInputDeviceDS.h"

#include <libyuv.h>

#include "optivo/tests/test_support.h"

using namespace optivo_test;
using capture::FrameFormat;
using capture::PixelFormat;

namespace {

// The size matches the 320 * 240 * 3 byte buffers of the tests; CopyFrame gets no buffer size, so
// the two must change together.
Kavmo::CameraConfig Config(const std::wstring& name, int format = Kavmo::kCameraFormatRGB24) {
  Kavmo::CameraConfig config;
  config.name = name;
  config.width = 320;
  config.height = 240;
  config.fps = 12;
  config.format = format;
  return config;
}

// Chroma 128 is neutral, so only the luma shows. The chroma planes round up, which keeps odd sizes
// covered, and strides equal to the plane widths let one fill cover a whole plane without row
// gaps.
webrtc::VideoFrame GreyFrame(int w, int h, uint8_t luma) {
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(w, h, w, (w + 1) / 2, (w + 1) / 2);
  std::fill_n(frame.buffer(webrtc::kYPlane), w * h, luma);
  std::fill_n(frame.buffer(webrtc::kUPlane), ((w + 1) / 2) * ((h + 1) / 2), 128);
  std::fill_n(frame.buffer(webrtc::kVPlane), ((w + 1) / 2) * ((h + 1) / 2), 128);
  return frame;
}

class DirectShowTest : public CameraTest {};

TEST_F(DirectShowTest, AnUnknownNameOpensTheFirstCameraWithAWarning) {
  auto first = Camera("First", {{PixelFormat::kI420, 320, 240, 30}});
  auto second = Camera("Second", {{PixelFormat::kI420, 320, 240, 30}});
  UseCameras({first, second});
  optivo::CCameraInputDeviceDS device;
  device.SetConfig(Config(L"Elsewhere"));
  ASSERT_TRUE(device.Open());
  EXPECT_TRUE(first->started());
  EXPECT_FALSE(second->started());
  // Opening succeeds although an error is logged: the failed name lookup is the error, the
  // fallback to the first camera is the warning.
  EXPECT_TRUE(Logged(Kavmo::kSdkLogError, L"get dev id from name failed, dev name: Elsewhere"));
  EXPECT_TRUE(Logged(Kavmo::kSdkLogWarning, L"Use the first video device, dev_name: First, dev_id: virtual:First"));
  device.Close();
  EXPECT_FALSE(first->started());

  // SetConfig on a closed device leaves it closed; otherwise the Open below would answer false, as
  // it does for a device already open.
  device.SetConfig(Config(L"Second"));
  ASSERT_TRUE(device.Open());
  EXPECT_TRUE(second->started());
  EXPECT_FALSE(first->started());
}

TEST_F(DirectShowTest, OpenFailsWithoutACameraOrWithAnUnknownFormat) {
  optivo::CCameraInputDeviceDS device;
  device.SetConfig(Config(L"Any"));
  EXPECT_FALSE(device.Open());
  EXPECT_FALSE(device.IsOpened());

  UseCameras({Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}})});
  // The camera is present and its name matches, so the format code is the sole reason for these
  // failures.
  for (int format : {0, 8, -1}) {
    device.SetConfig(Config(L"Cam", format));
    EXPECT_FALSE(device.Open()) << format;
    EXPECT_FALSE(device.IsOpened()) << format;
  }
  int length = 0;
  std::vector<uint8_t> buffer(320 * 240 * 3);
  EXPECT_FALSE(device.CopyFrame(buffer.data(), &length));
}

TEST_F(DirectShowTest, OpenTwiceAnswersFalseAndSetConfigReopens) {
  auto camera = Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}});
  UseCameras({camera});
  optivo::CCameraInputDeviceDS device;
  device.SetConfig(Config(L"Cam"));
  ASSERT_TRUE(device.Open());
  EXPECT_FALSE(device.Open());
  // A new configuration on an open device must leave it open with the camera running, without a
  // call to Open.
  device.SetConfig(Config(L"Cam"));
  EXPECT_TRUE(device.IsOpened());
  EXPECT_TRUE(camera->started());
}

TEST_F(DirectShowTest, CopyFrameBeforeTheFirstFrameIsAllZero) {
  // Frames 0 and 1 are lost at one frame a second: nothing arrives for 2 s.
  UseCameras({Camera("Slow", {{PixelFormat::kI420, 320, 240, 1}}, 0, {0, 1})});
  optivo::CCameraInputDeviceDS device;
  device.SetConfig(Config(L"Slow"));
  ASSERT_TRUE(device.Open());
  // The 0x55 fill shows that CopyFrame really writes the zeros rather than leaving the buffer
  // alone.
  std::vector<uint8_t> buffer(320 * 240 * 3, 0x55);
  int length = 0;
  ASSERT_TRUE(device.CopyFrame(buffer.data(), &length));
  EXPECT_EQ(length, 320 * 240 * 3);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));
  // The lost frame reaches the log as the module's warning.
  EXPECT_TRUE(WaitFor([] { return Logged(Kavmo::kSdkLogWarning, L"frame 0 lost on Slow"); }));
}

TEST_F(DirectShowTest, LargerFramesAreScaledAndANewSizeMakesANewScaler) {
  // At one frame a second with the first five lost, the camera stays silent for seconds, so its
  // own pictures cannot replace the ones fed by hand below.
  UseCameras({Camera("Cam", {{PixelFormat::kI420, 320, 240, 1}}, 0, {0, 1, 2, 3, 4})});
  optivo::CCameraInputDeviceDS device;
  device.SetConfig(Config(L"Cam"));
  ASSERT_TRUE(device.Open());
  std::vector<uint8_t> buffer(320 * 240 * 3);
  int length = 0;

  struct Step {
    int width, height;
    uint8_t luma;
    int scalers;
  };
  const Step steps[] = {
      {640, 480, 200, 1},  // scaled
      {640, 480, 100, 1},  // same size: the scaler is kept
      {1280, 720, 150, 2},  // the camera changed size
      {320, 240, 60, 2},   // the configured size needs no scaler
  };
  // The steps share one device and the scaler count is cumulative: 1, 1, 2, 2. Their order
  // therefore matters.
  for (const auto& s : steps) {
    device.OnIncomingCapturedFrame(0, GreyFrame(s.width, s.height, s.luma));
    EXPECT_EQ(device.scalers_created(), s.scalers) << s.width;
    ASSERT_TRUE(device.CopyFrame(buffer.data(), &length));
    // Grey in, grey out: every byte is the RGB value of that luma.
    uint8_t expected[3];
    // One grey pixel is converted by libyuv to get the reference, because video range luma is
    // stretched on the way to RGB and a luma of 200 does not give a byte of 200.
    const uint8_t y = s.luma, u = 128, v = 128;
    libyuv::I420ToRGB24(&y, 1, &u, 1, &v, 1, expected, 3, 1, 1);
    EXPECT_EQ(buffer[0], expected[0]) << s.width;
    // This is the first byte of the last pixel, offset 230397, so a picture that was filled in
    // just part of the way is noticed.
    EXPECT_EQ(buffer[(240 * 320 - 1) * 3], expected[0]) << s.width;
  }
  // An empty frame is ignored.
  device.OnIncomingCapturedFrame(0, webrtc::VideoFrame());
  // The picture of the last step, luma 60, must still be there after the empty frame.
  ASSERT_TRUE(device.CopyFrame(buffer.data(), &length));
  EXPECT_NE(buffer[0], 0);
}

TEST_F(DirectShowTest, CapturedFramesOfEveryCameraFormatArrive) {
  for (PixelFormat format : {PixelFormat::kI420, PixelFormat::kYV12, PixelFormat::kNV12, PixelFormat::kYUY2, PixelFormat::kUYVY,
                             PixelFormat::kRGB24, PixelFormat::kARGB32, PixelFormat::kMJPG}) {
    UseCameras({Camera("Cam", {{format, 640, 480, 30}})});
    optivo::CCameraInputDeviceDS device;
    device.SetConfig(Config(L"Cam"));
    ASSERT_TRUE(device.Open()) << capture::PixelFormatName(format);
    std::vector<uint8_t> frame(320 * 240 * 3);
    int length = 0;
    // CopyFrame succeeds with zeros before the first frame, so its result alone does not show that
    // a picture arrived; a non-zero byte does.
    ASSERT_TRUE(WaitFor([&] {
      return device.CopyFrame(frame.data(), &length) && std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; });
    })) << capture::PixelFormatName(format);
    // Top-left is the black counter box, whichever way up the camera sends rows.
    EXPECT_LT(frame[0] + frame[1] + frame[2], 40) << capture::PixelFormatName(format);
    // The device is new for each format, so one 640 x 480 stream gives a count of exactly one.
    EXPECT_EQ(device.scalers_created(), 1) << capture::PixelFormatName(format);
  }
}

}  // namespace
