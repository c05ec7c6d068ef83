// Time per frame to turn a 1280 x 720 camera sample of each format into the
// 320 x 240 RGB24 frame the camera library hands out.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <vector>

#include "capture/virtual_camera.h"
#include "optivo/IOptivoUtil.h"
#include "optivo/SampleConverter.h"
#include "webrtc/video_capture.h"

namespace {

constexpr int kNativeWidth = 1280;
constexpr int kNativeHeight = 720;

void BM_ConvertSample(benchmark::State& state, capture::PixelFormat format, int code) {
  std::vector<uint8_t> argb(size_t(kNativeWidth) * kNativeHeight * 4);
  capture::VirtualCamera::PaintTestPicture(argb.data(), kNativeWidth, kNativeHeight, 7, 0);
  const std::vector<uint8_t> sample = capture::VirtualCamera::EncodeFrame(argb.data(), kNativeWidth, kNativeHeight, format);
  const int row = capture::RowBytes(format, kNativeWidth);
  const bool bottom_up = capture::IsRgbFormat(format);
  const uint8_t* scan0 = bottom_up ? sample.data() + size_t(row) * (kNativeHeight - 1) : sample.data();
  const int pitch = bottom_up ? -row : row;
  optivo::SampleConverter converter;
  converter.Allocate(kNativeWidth, kNativeHeight, 320, 240);
  optivo::SimpleLock lock;
  std::vector<uint8_t> out(320 * 240 * 3);
  for (auto _ : state) {
    if (!converter.Convert(code, sample.data(), sample.size(), scan0, pitch, out.data(), &lock)) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// The capture-module path: an I420 frame scaled by the module's scaler,
// then converted.
void BM_ScaleI420Frame(benchmark::State& state) {
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(kNativeWidth, kNativeHeight, kNativeWidth, kNativeWidth / 2, kNativeWidth / 2);
  std::vector<uint8_t> argb(size_t(kNativeWidth) * kNativeHeight * 4);
  capture::VirtualCamera::PaintTestPicture(argb.data(), kNativeWidth, kNativeHeight, 7, 0);
  libyuv::ARGBToI420(argb.data(), kNativeWidth * 4, frame.buffer(webrtc::kYPlane), frame.stride(webrtc::kYPlane),
                     frame.buffer(webrtc::kUPlane), frame.stride(webrtc::kUPlane), frame.buffer(webrtc::kVPlane),
                     frame.stride(webrtc::kVPlane), kNativeWidth, kNativeHeight);
  webrtc::Scaler scaler;
  scaler.Set(kNativeWidth, kNativeHeight, 320, 240, webrtc::VideoType::kI420, webrtc::VideoType::kI420, webrtc::kScaleBilinear);
  webrtc::VideoFrame scaled;
  std::vector<uint8_t> out(320 * 240 * 3);
  for (auto _ : state) {
    scaler.Scale(frame, &scaled);
    libyuv::I420ToRGB24(scaled.buffer(webrtc::kYPlane), scaled.stride(webrtc::kYPlane), scaled.buffer(webrtc::kUPlane),
                        scaled.stride(webrtc::kUPlane), scaled.buffer(webrtc::kVPlane), scaled.stride(webrtc::kVPlane), out.data(),
                        320 * 3, 320, 240);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK_CAPTURE(BM_ConvertSample, I420, capture::PixelFormat::kI420, Kavmo::kCameraFormatI420)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, YV12, capture::PixelFormat::kYV12, Kavmo::kCameraFormatYV12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, YUY2, capture::PixelFormat::kYUY2, Kavmo::kCameraFormatYUY2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, UYVY, capture::PixelFormat::kUYVY, Kavmo::kCameraFormatUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, RGB24, capture::PixelFormat::kRGB24, Kavmo::kCameraFormatRGB24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, ARGB32, capture::PixelFormat::kARGB32, Kavmo::kCameraFormatARGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, MJPG, capture::PixelFormat::kMJPG, Kavmo::kCameraFormatMJPG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleI420Frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
