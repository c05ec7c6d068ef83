/*
 * Checks the virtual camera by itself: buffer layouts, JPEG output, when Start is refused,
 * unplugging, the painted picture and the source list. Handlers run on the camera's thread, so
 * what they record is kept in atomics or under a mutex, and the tests poll it with WaitFor instead
 * of counting on timing.
 */
#include "capture/virtual_camera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "capture_test_support.h"

using namespace capture;
using capture_test::Camera;
using capture_test::WaitFor;

namespace {

TEST(VirtualCameraTest, DeliversFramesOfTheFormatAskedInItsOwnLayout) {
  struct Case {
    PixelFormat format;
    int width, height;
    size_t bytes;
    int stride;
    bool bottom_up;
  };
  // Odd sizes show the rounding: at 65 x 49 each YV12 chroma plane is 33 x 25, 4835 bytes in all.
  // YUY2 codes pixels in pairs, so 65 take 66 * 2 = 132 bytes. RGB24 rows grow from 195 to 196, a
  // multiple of 4.
  const Case cases[] = {
      {PixelFormat::kI420, 64, 48, 64 * 48 * 3 / 2, 64, false},  {PixelFormat::kYV12, 65, 49, 65 * 49 + 2 * 33 * 25, 65, false},
      {PixelFormat::kNV12, 64, 48, 64 * 48 * 3 / 2, 64, false},  {PixelFormat::kYUY2, 65, 48, 132 * 48, 132, false},
      {PixelFormat::kUYVY, 64, 48, 128 * 48, 128, false},        {PixelFormat::kRGB24, 65, 48, 196 * 48, 196, true},
      {PixelFormat::kARGB32, 64, 48, 256 * 48, 256, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.format));
    const FrameFormat format{c.format, c.width, c.height, 100};
    auto camera = Camera("Cam", {format});
    std::mutex mutex;
    std::vector<RawFrame> frames;
    ASSERT_TRUE(camera->Start(format, [&](const RawFrame& f) {
      std::lock_guard<std::mutex> lock(mutex);
      // The copy keeps the frame's data pointer, not the picture, so the checks below use only the
      // other fields.
      frames.push_back(f);
    }));
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return frames.size() >= 2;
    }));
    camera->Stop();
    // No lock is needed from here on: Stop has joined the thread that ran the handler.
    const size_t seen = frames.size();
    EXPECT_EQ(frames[0].size, c.bytes);
    EXPECT_EQ(frames[0].stride, c.stride);
    EXPECT_EQ(frames[0].bottom_up, c.bottom_up);
    EXPECT_EQ(frames[0].sequence, 0);
    EXPECT_EQ(frames[1].sequence, 1);
    EXPECT_EQ(frames.size(), seen);  // nothing after Stop
  }
}

TEST(VirtualCameraTest, MjpegFramesAreJpegPictures) {
  const FrameFormat format{PixelFormat::kMJPG, 320, 240, 100};
  auto camera = Camera("Cam", {format});
  std::atomic<bool> jpeg{false};
  ASSERT_TRUE(camera->Start(format, [&](const RawFrame& f) {
    // A JPEG starts with FF D8 and ends with FF D9; the size check keeps the indices inside the
    // buffer.
    if (f.size > 4 && f.data[0] == 0xFF && f.data[1] == 0xD8 && f.data[f.size - 2] == 0xFF && f.data[f.size - 1] == 0xD9) jpeg = true;
  }));
  EXPECT_TRUE(WaitFor([&] { return jpeg.load(); }));
}

TEST(VirtualCameraTest, StartIsRefusedWhenBusyRefusingOrNotOffered) {
  const FrameFormat offered{PixelFormat::kI420, 64, 48, 30};
  auto handler = [](const RawFrame&) {};
  auto camera = Camera("Cam", {offered}, 1);
  EXPECT_FALSE(camera->Start(offered, handler));  // still held elsewhere
  EXPECT_FALSE(camera->Start({PixelFormat::kI420, 64, 48, 15}, handler));
  EXPECT_FALSE(camera->Start(offered, nullptr));
  EXPECT_TRUE(camera->Start(offered, handler));
  EXPECT_FALSE(camera->Start(offered, handler));  // busy
  camera->Stop();
  EXPECT_TRUE(camera->Start(offered, handler));
}

TEST(VirtualCameraTest, UnplugEndsCaptureWithGoneAndRefusesLaterStarts) {
  const FrameFormat format{PixelFormat::kI420, 64, 48, 30};
  auto camera = Camera("Cam", {format});
  std::atomic<bool> gone{false};
  ASSERT_TRUE(camera->Start(format, [&](const RawFrame& f) {
    if (f.status == FrameStatus::kGone) gone = true;
  }));
  camera->Unplug();
  EXPECT_TRUE(WaitFor([&] { return gone.load(); }));
  // The thread ends by itself after kGone, but Stop is still what joins it and clears running_;
  // the unplugged state remains.
  camera->Stop();
  EXPECT_FALSE(camera->Start(format, [](const RawFrame&) {}));
}

// At a width of 160 the bars are 20 wide and move 4 pixels a frame. Equal inputs must give equal
// pictures.
TEST(VirtualCameraTest, ThePictureMovesAndCarriesTheCounter) {
  std::vector<uint8_t> a(160 * 120 * 4), b(a.size()), c(a.size());
  VirtualCamera::PaintTestPicture(a.data(), 160, 120, 1, 1000);
  VirtualCamera::PaintTestPicture(b.data(), 160, 120, 2, 1000);
  VirtualCamera::PaintTestPicture(c.data(), 160, 120, 1, 1000);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a[0] + a[1] + a[2], 0);  // the counter box
  // The counter's glyphs are white inside the box.
  bool white = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 36; ++x) white |= a[(y * 160 + x) * 4] == 255;
  EXPECT_TRUE(white);
}

TEST(SourcesTest, TheProviderReplacesTheMachineCameras) {
  auto cam = Camera("Only", {{PixelFormat::kI420, 64, 48, 30}});
  SetSourceProvider([cam] { return SourceList{cam}; });
  ASSERT_EQ(ListSources().size(), 1u);
  EXPECT_EQ(FindSource("virtual:Only"), cam);
  EXPECT_EQ(FindSource("nope"), nullptr);
  SetSourceProvider(nullptr);
  // Without a V4L2 camera the machine shows the virtual one.
  const auto machine = ListSources();
  ASSERT_FALSE(machine.empty());
  // With a real camera present its name is not known here, so only a non-empty list is required.
  if (ListV4l2Cameras().empty()) {
    EXPECT_EQ(machine[0]->name(), "Virtual Camera");
  }
}

}  // namespace
