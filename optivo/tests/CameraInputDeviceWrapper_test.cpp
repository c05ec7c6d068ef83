/*
 * Checks the device that callers use, which puts pacing, a sink and a choice of back end on top of
 * the two camera back ends. Open tries DirectShow first and Media Foundation when that fails.
 * ReadFrame refuses until the frame interval has passed since opening or the last delivered frame,
 * then copies the picture and hands it to the sink within the same call. Most tests pass in a
 * clock moved by hand, so the pacing can be checked to the millisecond without sleeping.
 */
#include "optivo/CameraInputDeviceWrapper.h"

#include "optivo/tests/test_support.h"

using namespace optivo_test;
using capture::FrameFormat;
using capture::PixelFormat;

namespace {

// Milliseconds, moved by hand.
class ManualClock : public optivo::CameraClock {
 public:
  // A frequency of 1000 counts a second makes one count a millisecond, so tests can add intervals
  // to the counter directly.
  int64_t Frequency() override { return 1000; }
  int64_t Counter() override { return now; }
  int64_t now = 5000;
};

// Plain counters are enough because OnFrame runs inside ReadFrame, on the thread that reads them
// afterwards.
class CountingSink : public Kavmo::IVideoFilter {
 public:
  void OnFrame(const void*, int width, int height, int format) override {
    ++calls;
    last_width = width;
    last_height = height;
    last_format = format;
  }
  int calls = 0;
  int last_width = 0, last_height = 0, last_format = 0;
};

constexpr int kFrameBytes = 320 * 240 * 3;

class WrapperTest : public CameraTest {
 protected:
  // Shared with the device under test, so moving this clock moves the device's time.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(WrapperTest, NewDeviceHasTheFixedConfigurationAndIsClosed) {
  optivo::CameraInputDeviceWrapper device(clock_);
  const Kavmo::CameraConfig config = device.GetConfig();
  EXPECT_EQ(config.name, L"");
  EXPECT_EQ(config.width, 320);
  EXPECT_EQ(config.height, 240);
  EXPECT_EQ(config.fps, 12);
  EXPECT_EQ(config.format, 2);
  EXPECT_FALSE(device.IsOpened());
  // 1000 / 12 is 83.3, cut to whole milliseconds.
  EXPECT_EQ(device.frame_interval_ms(), 83);
}

TEST_F(WrapperTest, SetFpsSetsTheIntervalAndIgnoresZero) {
  struct Case {
    unsigned fps;
    int expected_fps;
    int64_t expected_interval;
  };
  // All cases run on one device, so the zero case must keep the 15 and 66 set before it. The
  // interval is 1000 / fps rounded down: 66 for 15, 33 for 30. Zero has to be ignored, as it has
  // no interval.
  const Case cases[] = {{15, 15, 66}, {15, 15, 66}, {0, 15, 66}, {1, 1, 1000}, {30, 30, 33}, {12, 12, 83}};
  optivo::CameraInputDeviceWrapper device(clock_);
  for (const auto& c : cases) {
    device.SetFps(c.fps);
    EXPECT_EQ(device.GetConfig().fps, c.expected_fps) << c.fps;
    EXPECT_EQ(device.frame_interval_ms(), c.expected_interval) << c.fps;
  }
}

TEST_F(WrapperTest, OpenTwiceAnswersTrueThenFalse) {
  UseCameras({Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}})});
  optivo::CameraInputDeviceWrapper device(clock_);
  device.SetDeviceName(L"Cam");
  EXPECT_TRUE(device.Open());
  // The second call answers false but leaves the device open; false from Open does not mean
  // closed.
  EXPECT_FALSE(device.Open());
  EXPECT_TRUE(device.IsOpened());
  EXPECT_TRUE(Logged(Kavmo::kSdkLogInfo, L"camera open succeed using dshow!"));
  EXPECT_TRUE(Logged(Kavmo::kSdkLogInfo, L"Open camera succeed!, camera: Cam"));
  device.Close();
  EXPECT_FALSE(device.IsOpened());
  EXPECT_TRUE(device.Open());  // the caller may open again
}

TEST_F(WrapperTest, ReadFrameIsPacedToTheFrameIntervalAndFeedsTheSink) {
  auto camera = Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}});
  UseCameras({camera});
  optivo::CameraInputDeviceWrapper device(clock_);
  CountingSink sink;
  device.SetSink(&sink);
  device.SetDeviceName(L"Cam");
  std::vector<uint8_t> buffer(kFrameBytes, 0xEE);
  int length = 0;
  EXPECT_FALSE(device.ReadFrame(buffer.data(), &length));  // closed
  ASSERT_TRUE(device.Open());

  // Opening starts the interval, so the first read is refused too.
  EXPECT_FALSE(device.ReadFrame(buffer.data(), &length));  // right after opening
  // One millisecond short of the 83 is still refused, and neither the length nor the sink is
  // touched. The one added below reaches exactly 83, which is enough.
  clock_->now += 82;
  EXPECT_FALSE(device.ReadFrame(buffer.data(), &length));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(sink.calls, 0);
  clock_->now += 1;
  // No wait for the camera is needed: before its first frame the DirectShow back end copies zeros
  // and still succeeds.
  EXPECT_TRUE(device.ReadFrame(buffer.data(), &length));
  EXPECT_EQ(length, kFrameBytes);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.last_width, 320);
  EXPECT_EQ(sink.last_height, 240);
  // The sink is told 1 while the configured camera format is 2, so this is not the camera format
  // code passed through.
  EXPECT_EQ(sink.last_format, 1);
  EXPECT_FALSE(device.ReadFrame(buffer.data(), &length));  // the interval starts again
  clock_->now += 83;
  EXPECT_TRUE(device.ReadFrame(buffer.data(), &length));
  EXPECT_EQ(sink.calls, 2);

  // Reading goes on without a sink; it just stops being told.
  device.ClearSink(&sink);
  clock_->now += 83;
  EXPECT_TRUE(device.ReadFrame(buffer.data(), &length));
  EXPECT_EQ(sink.calls, 2);
}

TEST_F(WrapperTest, ClearingTheSinkWaitsForAFrameCallInProgress) {
  UseCameras({Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}})});
  optivo::CameraInputDeviceWrapper device(clock_);
  optivo_test::GateSink sink;
  device.SetSink(&sink);
  device.SetDeviceName(L"Cam");
  ASSERT_TRUE(device.Open());
  std::vector<uint8_t> buffer(kFrameBytes);
  int length = 0;
  // Without this step the read would be refused by the pacing and never reach the sink, leaving
  // nothing for ClearSink to wait for.
  clock_->now += 83;
  bool read = false;
  // The first function enters the sink through ReadFrame, the second clears it meanwhile. If
  // ClearSink returned early, a caller could destroy the sink while OnFrame still runs in it.
  EXPECT_TRUE(optivo_test::ChangeWaitsForTheFrameCall(
      &sink, [&] { read = device.ReadFrame(buffer.data(), &length); }, [&] { device.ClearSink(&sink); }));
  EXPECT_TRUE(read);
  // The interval has passed and the read succeeds, so a count still at 1 shows that the sink is
  // really gone.
  clock_->now += 83;
  EXPECT_TRUE(device.ReadFrame(buffer.data(), &length));
  EXPECT_EQ(sink.frames(), 1);
}

TEST_F(WrapperTest, FramesShowTheCameraPictureScaledTo320x240) {
  UseCameras({Camera("Cam", {{PixelFormat::kYUY2, 640, 480, 30}})});
  // Built without the manual clock, so real time passes here while the camera delivers.
  auto device = std::make_shared<optivo::CameraInputDeviceWrapper>();
  device->SetDeviceName(L"Cam");
  // Gives an interval of 1 ms, so the polling below is hardly held up by the pacing.
  device->SetFps(1000);
  ASSERT_TRUE(device->Open());
  std::vector<uint8_t> frame(kFrameBytes);
  int length = 0;
  // A frame has arrived once the picture is not all zero.
  ASSERT_TRUE(WaitFor([&] {
    return device->ReadFrame(frame.data(), &length) && std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; });
  }));
  // The counter box in the corner is black; the bottom row shows bar colours.
  EXPECT_LT(frame[0] + frame[1] + frame[2], 40);
  // Pixel 300 of the last row, well away from the box. The bars are saturated colours, so a
  // channel is near 0 or near 255; the margin of 40 allows for YUV conversion and scaling.
  const uint8_t* bottom = frame.data() + (239 * 320 + 300) * 3;
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(bottom[c] < 40 || bottom[c] > 215) << int(bottom[c]);
}

TEST_F(WrapperTest, FallsBackToTheSourceReaderWhenTheModuleCannotStart) {
  // The camera refuses its first start, as when another program still holds it.
  UseCameras({Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}}, 1)});
  optivo::CameraInputDeviceWrapper device(clock_);
  device.SetDeviceName(L"Cam");
  // DirectShow uses up the camera's single refusal, so the source reader finds it free within this
  // same call.
  ASSERT_TRUE(device.Open());
  EXPECT_TRUE(Logged(Kavmo::kSdkLogWarning, L"camera dshow open failed, try use media foundation"));
  EXPECT_TRUE(Logged(Kavmo::kSdkLogInfo, L"camera open succeed using media foundation!"));
  EXPECT_TRUE(Logged(Kavmo::kSdkLogError, L"webrtc start capture failed"));
  std::vector<uint8_t> buffer(kFrameBytes);
  int length = 0;
  clock_->now += 100;
  EXPECT_TRUE(device.ReadFrame(buffer.data(), &length));
  EXPECT_EQ(length, kFrameBytes);
}

TEST_F(WrapperTest, OpenFailsWhenNeitherBackEndOpens) {
  struct Case {
    const char* what;
    capture::SourceList cameras;
    bool media_foundation;
  };
  // With one refusal the fallback would succeed, so the second case switches it off. The third
  // needs two refusals, one for either back end.
  const Case cases[] = {
      {"no camera", {}, true},
      {"busy camera, no reader", {Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}}, 1)}, false},
      {"busy twice", {Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}}, 2)}, true},
  };
  for (const auto& c : cases) {
    UseCameras(c.cameras);
    const bool mf = c.media_foundation;
    // The function passed in decides whether the Media Foundation back end is there, which lets a
    // test remove it.
    optivo::CameraInputDeviceWrapper device(clock_, [mf] { return mf; });
    device.SetDeviceName(L"Cam");
    EXPECT_EQ(device.has_media_foundation(), mf) << c.what;
    EXPECT_FALSE(device.Open()) << c.what;
    EXPECT_FALSE(device.IsOpened()) << c.what;
    int length = 0;
    std::vector<uint8_t> buffer(kFrameBytes);
    // Well past the interval, so a refused read comes from the closed device and not from the
    // pacing.
    clock_->now += 1000;
    EXPECT_FALSE(device.ReadFrame(buffer.data(), &length)) << c.what;
  }
}

TEST_F(WrapperTest, ACameraThatGoesAwayLeavesTheDeviceClosed) {
  // The one refusal pushes the wrapper onto the source reader, the back end that closes itself
  // when its camera goes away.
  auto camera = Camera("Cam", {{PixelFormat::kI420, 320, 240, 30}}, 1);
  UseCameras({camera});
  optivo::CameraInputDeviceWrapper device(clock_);
  device.SetDeviceName(L"Cam");
  ASSERT_TRUE(device.Open());  // on the source reader
  camera->Unplug();
  ASSERT_TRUE(WaitFor([&] { return !device.IsOpened(); }));
  std::vector<uint8_t> buffer(kFrameBytes);
  int length = 0;
  clock_->now += 1000;
  EXPECT_FALSE(device.ReadFrame(buffer.data(), &length));
  // The reader reports the loss, or a read made just then fails first.
  EXPECT_TRUE(Logged(Kavmo::kSdkLogError, L"camera lost") || Logged(Kavmo::kSdkLogError, L"camera closed"));
}

}  // namespace
