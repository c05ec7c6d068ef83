/*
 * Tests the WebRTC style capture module on virtual cameras, from choosing a capability through
 * device listing to I420 frames at a callback, and the scaler on its own. The module tests install
 * their camera as the source provider, which outlives a single test, so ModuleTest resets it after
 * each one. Frames arrive on another thread; Collector keeps their properties in atomics, and the
 * capture test waits on its count.
 */
#include "webrtc/video_capture.h"

#include <gtest/gtest.h>

#include <atomic>

#include "capture_test_support.h"

using namespace webrtc;
using capture::PixelFormat;
using capture_test::Camera;
using capture_test::WaitFor;

namespace {

VideoCaptureCapability Cap(int w, int h, int fps, RawVideoType type) {
  VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = fps;
  c.rawType = type;
  return c;
}

TEST(BestMatchTest, PicksTheSmallestCoveringSizeThenRateThenType) {
  const auto I420 = RawVideoType::kVideoI420;
  const auto MJPG = RawVideoType::kVideoMJPEG;
  const auto RGB = RawVideoType::kVideoRGB24;
  struct Case {
    const char* what;
    std::vector<VideoCaptureCapability> caps;
    int expected;
  };
  const Case cases[] = {
      {"none", {}, -1},
      {"smallest covering", {Cap(1280, 720, 30, I420), Cap(640, 480, 30, I420), Cap(160, 120, 30, I420)}, 1},
      {"largest when none covers", {Cap(160, 120, 30, I420), Cap(176, 144, 30, I420)}, 1},
      {"rate at least the request", {Cap(640, 480, 5, I420), Cap(640, 480, 15, I420), Cap(640, 480, 60, I420)}, 1},
      {"requested type", {Cap(640, 480, 30, I420), Cap(640, 480, 30, RGB)}, 1},
      {"uncompressed over MJPEG", {Cap(640, 480, 30, MJPG), Cap(640, 480, 30, I420)}, 1},
  };
  // The request is 320 x 240 at 12 fps in RGB24. In the rate case 5 fps is too slow and 15 is
  // nearer than 60; 176 x 144 wins when nothing covers the request.
  for (const auto& c : cases) EXPECT_EQ(BestMatchedCapability(c.caps, Cap(320, 240, 12, RGB)), c.expected) << c.what;
}

class Collector : public VideoCaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(const int32_t, const VideoFrame& frame) override {
    width = frame.width();
    height = frame.height();
    luma = frame.buffer(kYPlane)[frame.stride(kYPlane) * (frame.height() - 1)];
    // Raised last, so a test that sees the count also finds width, height and luma filled in.
    ++count;
  }
  void OnCaptureDelayChanged(const int32_t, const int32_t) override {}
  std::atomic<int> count{0};
  std::atomic<int> width{0}, height{0}, luma{0};
};

class ModuleTest : public ::testing::Test {
 protected:
  void TearDown() override { capture::SetSourceProvider(nullptr); }
};

TEST_F(ModuleTest, DeviceInfoListsNamesIdsAndCapabilities) {
  auto cam = Camera("Cam", {{PixelFormat::kYUY2, 640, 480, 30}, {PixelFormat::kMJPG, 1280, 720, 30}});
  capture::SetSourceProvider([cam] { return capture::SourceList{cam}; });
  std::unique_ptr<VideoCaptureModule::DeviceInfo> info(VideoCaptureFactory::CreateDeviceInfo(0));
  ASSERT_EQ(info->NumberOfDevices(), 1u);
  char name[64], id[64], tiny[3];
  ASSERT_EQ(info->GetDeviceName(0, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(name, "Cam");
  EXPECT_STREQ(id, "virtual:Cam");
  EXPECT_EQ(info->GetDeviceName(1, name, sizeof name, id, sizeof id), -1);
  // "Cam" needs 4 bytes with its terminator and tiny has 3.
  EXPECT_EQ(info->GetDeviceName(0, tiny, sizeof tiny, id, sizeof id), -1);  // never cut silently
  EXPECT_EQ(info->NumberOfCapabilities("virtual:Cam"), 2);
  EXPECT_EQ(info->NumberOfCapabilities("other"), -1);
  VideoCaptureCapability best;
  // Size outweighs type: only the MJPEG entry covers 1280 x 720, so it is chosen although I420 was
  // asked for.
  EXPECT_EQ(info->GetBestMatchedCapability("virtual:Cam", Cap(1280, 720, 30, RawVideoType::kVideoI420), best), 1);
  EXPECT_EQ(best.rawType, RawVideoType::kVideoMJPEG);
  EXPECT_EQ(info->GetBestMatchedCapability("other", Cap(1, 1, 1, RawVideoType::kVideoI420), best), -1);
}

TEST_F(ModuleTest, CapturesI420FramesUntilStopped) {
  // One format has interleaved chroma, one is stored bottom-up and one is compressed, so each
  // needs its own way to I420.
  for (PixelFormat format : {PixelFormat::kNV12, PixelFormat::kRGB24, PixelFormat::kMJPG}) {
    SCOPED_TRACE(capture::PixelFormatName(format));
    auto cam = Camera("Cam", {{format, 320, 240, 100}});
    capture::SetSourceProvider([cam] { return capture::SourceList{cam}; });
    EXPECT_FALSE(VideoCaptureFactory::Create(0, "virtual:Other"));
    auto module = VideoCaptureFactory::Create(0, "virtual:Cam");
    ASSERT_TRUE(module);
    Collector collector;
    module->RegisterCaptureDataCallback(collector);
    // The refused size leaves the module usable: the next StartCapture succeeds.
    EXPECT_EQ(module->StartCapture(Cap(640, 480, 100, RawTypeOf(format))), -1);  // not offered
    ASSERT_EQ(module->StartCapture(Cap(320, 240, 100, RawTypeOf(format))), 0);
    EXPECT_TRUE(module->CaptureStarted());
    ASSERT_TRUE(WaitFor([&] { return collector.count >= 2; }));
    EXPECT_EQ(collector.width, 320);
    EXPECT_EQ(collector.height, 240);
    // Upside down, the bottom row would be the top of the counter box, which at this height has a
    // scale of 4 and covers 144 x 64 pixels; black has luma 16.
    EXPECT_GT(collector.luma, 16);  // bottom row shows bars, not the black box: rows are the right way up
    module->StopCapture();
    const int seen = collector.count;
    EXPECT_FALSE(module->CaptureStarted());
    EXPECT_EQ(collector.count, seen);
    module->DeRegisterCaptureDataCallback();
  }
}

// Set must come before Scale and fixes the source size: the 80 x 48 frame is refused because Set
// named 64 x 48. The chroma strides passed for the frames are half the width.
TEST(ScalerTest, ScalesOnlyTheSizeItWasSetFor) {
  Scaler scaler;
  VideoFrame src, dst;
  ASSERT_TRUE(src.CreateEmptyFrame(64, 48, 64, 32, 32));
  EXPECT_EQ(scaler.Scale(src, &dst), -1);  // not set
  EXPECT_EQ(scaler.Set(0, 48, 32, 24, VideoType::kI420, VideoType::kI420, kScaleBilinear), -1);
  ASSERT_EQ(scaler.Set(64, 48, 32, 24, VideoType::kI420, VideoType::kI420, kScaleBilinear), 0);
  EXPECT_EQ(scaler.Scale(src, &dst), 0);
  EXPECT_EQ(dst.width(), 32);
  EXPECT_EQ(dst.height(), 24);
  ASSERT_TRUE(src.CreateEmptyFrame(80, 48, 80, 40, 40));
  EXPECT_EQ(scaler.Scale(src, &dst), -1);
}

}  // namespace
