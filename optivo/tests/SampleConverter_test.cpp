/*
 * Checks the converter that turns a native camera sample into RGB24 at the configured size.
 * Allocate fixes both sizes, then Convert gets the format code, the whole sample with its length,
 * the address of the top row and a signed pitch. Good samples are compared with a reference
 * picture made by libyuv, and bad ones must answer false and leave the output as it was.
 */
#include "optivo/SampleConverter.h"

#include <libyuv.h>

#include "capture/virtual_camera.h"
#include "optivo/IOptivoUtil.h"
#include "optivo/tests/test_support.h"

using capture::PixelFormat;
using optivo_test::MeanDifference;

namespace {

// The test picture at the configured size, as RGB24.
std::vector<uint8_t> Expected(int native_w, int native_h, int w, int h) {
  // The last two arguments of PaintTestPicture must equal those in the test below, or the two
  // pictures would differ before any conversion.
  std::vector<uint8_t> argb(size_t(native_w) * native_h * 4);
  capture::VirtualCamera::PaintTestPicture(argb.data(), native_w, native_h, 3, 45296000);
  std::vector<uint8_t> scaled(size_t(w) * h * 4);
  // Scaling comes before the step to RGB24 here. A converter may work in another order, one reason
  // the comparison allows a small difference.
  libyuv::ARGBScale(argb.data(), native_w * 4, native_w, native_h, scaled.data(), w * 4, w, h, libyuv::kFilterBilinear);
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  libyuv::ARGBToRGB24(scaled.data(), w * 4, rgb.data(), w * 3, w, h);
  return rgb;
}

// The same pixel layout is named twice, once for the virtual camera that encodes it and once as
// the code Convert takes.
struct Case {
  PixelFormat format;
  int code;
  int native_w, native_h;
};

TEST(SampleConverterTest, EveryFormatBecomesThePictureAtTheConfiguredSize) {
  // 320 x 240 needs no scaling and 640 x 480 is halved. 1280 x 720 has another aspect ratio, and
  // the reference squeezes the full picture to fit rather than cropping it.
  const Case cases[] = {
      {PixelFormat::kI420, Kavmo::kCameraFormatI420, 320, 240},   {PixelFormat::kI420, Kavmo::kCameraFormatI420, 640, 480},
      {PixelFormat::kYV12, Kavmo::kCameraFormatYV12, 640, 480},   {PixelFormat::kYUY2, Kavmo::kCameraFormatYUY2, 320, 240},
      {PixelFormat::kYUY2, Kavmo::kCameraFormatYUY2, 1280, 720},  {PixelFormat::kUYVY, Kavmo::kCameraFormatUYVY, 640, 480},
      {PixelFormat::kRGB24, Kavmo::kCameraFormatRGB24, 320, 240}, {PixelFormat::kRGB24, Kavmo::kCameraFormatRGB24, 640, 480},
      {PixelFormat::kARGB32, Kavmo::kCameraFormatARGB32, 640, 480}, {PixelFormat::kMJPG, Kavmo::kCameraFormatMJPG, 320, 240},
      {PixelFormat::kMJPG, Kavmo::kCameraFormatMJPG, 1280, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(capture::PixelFormatName(c.format)) + " " + std::to_string(c.native_w));
    std::vector<uint8_t> argb(size_t(c.native_w) * c.native_h * 4);
    capture::VirtualCamera::PaintTestPicture(argb.data(), c.native_w, c.native_h, 3, 45296000);
    const std::vector<uint8_t> sample = capture::VirtualCamera::EncodeFrame(argb.data(), c.native_w, c.native_h, c.format);
    ASSERT_FALSE(sample.empty());
    // RGB samples come bottom-up, so their top row is the last in memory.
    const int row = capture::RowBytes(c.format, c.native_w);
    const bool bottom_up = capture::IsRgbFormat(c.format);
    // For RGB24 at 640 x 480 a row is 1920 bytes, so the top row starts at 1920 * 479 = 919680 and
    // a pitch of -1920 walks back to the start of the sample.
    const uint8_t* scan0 = bottom_up ? sample.data() + size_t(row) * (c.native_h - 1) : sample.data();
    const int pitch = bottom_up ? -row : row;

    optivo::SampleConverter converter;
    converter.Allocate(c.native_w, c.native_h, 320, 240);
    std::vector<uint8_t> out(320 * 240 * 3, 0);
    optivo::SimpleLock lock;
    ASSERT_TRUE(converter.Convert(c.code, sample.data(), sample.size(), scan0, pitch, out.data(), &lock));
    // A mean difference absorbs the losses of shared chroma and JPEG, while a flipped picture or
    // swapped colours would go far beyond 10.
    EXPECT_LT(MeanDifference(out, Expected(c.native_w, c.native_h, 320, 240)), 10.0);
  }
}

TEST(SampleConverterTest, SamplesTooShortOrUnreadableLeaveTheFrameAsItWas) {
  std::vector<uint8_t> argb(640 * 480 * 4);
  capture::VirtualCamera::PaintTestPicture(argb.data(), 640, 480, 0, 0);
  const auto yuy2 = capture::VirtualCamera::EncodeFrame(argb.data(), 640, 480, PixelFormat::kYUY2);
  const std::vector<uint8_t> junk(5000, 0xAB);
  optivo::SampleConverter converter;
  converter.Allocate(640, 480, 320, 240);
  // The fill of 7 is the mark that shows whether a failed call wrote anything.
  std::vector<uint8_t> out(320 * 240 * 3, 7);
  struct Bad {
    const char* what;
    int code;
    const uint8_t* data;
    size_t size;
    int pitch;
  };
  // A YUY2 row of 640 pixels needs 1280 bytes, so a pitch of 640 is too small. The junk has no
  // JPEG start marker. The planar case has data to spare, 614400 bytes against the 460800 of I420,
  // so the negative pitch is what gets it refused; only the RGB samples above come with one.
  const Bad cases[] = {
      {"short sample", Kavmo::kCameraFormatYUY2, yuy2.data(), yuy2.size() / 2, 1280},
      {"pitch below a row", Kavmo::kCameraFormatYUY2, yuy2.data(), yuy2.size(), 640},
      {"bad jpeg", Kavmo::kCameraFormatMJPG, junk.data(), junk.size(), 0},
      {"unknown format", 9, yuy2.data(), yuy2.size(), 1280},
      {"negative planar pitch", Kavmo::kCameraFormatI420, yuy2.data(), yuy2.size(), -640},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(converter.Convert(c.code, c.data, c.size, c.data, c.pitch, out.data(), nullptr)) << c.what;
  }
  // One buffer serves all cases, so a single stray write in any of them shows up here.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 7; }));
}

}  // namespace
