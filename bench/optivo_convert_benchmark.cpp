// Time per frame to turn a 1280 x 720 camera sample of each format into the
// 320 x 240 RGB24 frame the camera library hands out. The closing line
// takes every format and the anchor, libyuv's own I420 to RGB24
// conversion of a whole 720p frame, in turn. Goal: every format under 1 ms.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_summary.h"

#include "capture/virtual_camera.h"
#include "optivo/IOptivoUtil.h"
#include "optivo/SampleConverter.h"
#include "webrtc/video_capture.h"

namespace {

// Measures the conversions twice: as registered Google Benchmark cases, and in main's own rounds,
// which produce the closing line. Both routes paint one ARGB picture, encode it per format,
// describe its rows by a start pointer and a pitch, and convert it repeatedly into a 320 x 240
// buffer. In main, Prepare has to run on a FormatRun before BatchMs, which reads the sample,
// pointer and converter it set up. Each round takes every format and then the anchor, and the
// slowest median decides the result.
constexpr int kNativeWidth = 1280;
constexpr int kNativeHeight = 720;

// Only the loop over state is timed; painting, encoding and allocation happen before it. format
// decides how the sample is encoded and code tells the converter how to read it, so the two have
// to name the same layout.
void BM_ConvertSample(benchmark::State& state, capture::PixelFormat format, int code) {
  std::vector<uint8_t> argb(size_t(kNativeWidth) * kNativeHeight * 4);
  capture::VirtualCamera::PaintTestPicture(argb.data(), kNativeWidth, kNativeHeight, 7, 0);
  const std::vector<uint8_t> sample = capture::VirtualCamera::EncodeFrame(argb.data(), kNativeWidth, kNativeHeight, format);
  const int row = capture::RowBytes(format, kNativeWidth);
  const bool bottom_up = capture::IsRgbFormat(format);
  // RGB samples store the bottom row first, so the top row is the last one in memory and the pitch
  // is negative to walk back from it. With rows of 3,840 bytes, scan0 lies 3,840 * 719 = 2,760,960
  // bytes into the sample.
  const uint8_t* scan0 = bottom_up ? sample.data() + size_t(row) * (kNativeHeight - 1) : sample.data();
  const int pitch = bottom_up ? -row : row;
  optivo::SampleConverter converter;
  converter.Allocate(kNativeWidth, kNativeHeight, 320, 240);
  optivo::SimpleLock lock;
  std::vector<uint8_t> out(320 * 240 * 3);
  for (auto _ : state) {
    if (!converter.Convert(code, sample.data(), sample.size(), scan0, pitch, out.data(), &lock)) {
      // SkipWithError marks the run as failed but does not leave the loop, so the break is needed.
      state.SkipWithError("conversion failed");
      break;
    }
    // Keeps the compiler from treating the converted pixels as unused and dropping work.
    benchmark::DoNotOptimize(out.data());
  }
}

// The capture-module path: an I420 frame scaled by the module's scaler,
// then converted.
void BM_ScaleI420Frame(benchmark::State& state) {
  webrtc::VideoFrame frame;
  // The chroma planes are half as wide as the luma plane, hence strides of 1280, 640 and 640.
  frame.CreateEmptyFrame(kNativeWidth, kNativeHeight, kNativeWidth, kNativeWidth / 2, kNativeWidth / 2);
  std::vector<uint8_t> argb(size_t(kNativeWidth) * kNativeHeight * 4);
  capture::VirtualCamera::PaintTestPicture(argb.data(), kNativeWidth, kNativeHeight, 7, 0);
  // The I420 source is made once, before the loop, so only scaling and the RGB24 conversion are
  // timed.
  libyuv::ARGBToI420(argb.data(), kNativeWidth * 4, frame.buffer(webrtc::kYPlane), frame.stride(webrtc::kYPlane),
                     frame.buffer(webrtc::kUPlane), frame.stride(webrtc::kUPlane), frame.buffer(webrtc::kVPlane),
                     frame.stride(webrtc::kVPlane), kNativeWidth, kNativeHeight);
  webrtc::Scaler scaler;
  scaler.Set(kNativeWidth, kNativeHeight, 320, 240, webrtc::VideoType::kI420, webrtc::VideoType::kI420, webrtc::kScaleBilinear);
  webrtc::VideoFrame scaled;
  std::vector<uint8_t> out(320 * 240 * 3);
  for (auto _ : state) {
    // scaled and out live outside the loop and serve every iteration.
    scaler.Scale(frame, &scaled);
    libyuv::I420ToRGB24(scaled.buffer(webrtc::kYPlane), scaled.stride(webrtc::kYPlane), scaled.buffer(webrtc::kUPlane),
                        scaled.stride(webrtc::kUPlane), scaled.buffer(webrtc::kVPlane), scaled.stride(webrtc::kVPlane), out.data(),
                        320 * 3, 320, 240);
    benchmark::DoNotOptimize(out.data());
  }
}

// The second argument becomes the suffix of the case's name, as in BM_ConvertSample/I420; the
// remaining ones are passed on as format and code.
BENCHMARK_CAPTURE(BM_ConvertSample, I420, capture::PixelFormat::kI420, Kavmo::kCameraFormatI420)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, YV12, capture::PixelFormat::kYV12, Kavmo::kCameraFormatYV12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, YUY2, capture::PixelFormat::kYUY2, Kavmo::kCameraFormatYUY2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, UYVY, capture::PixelFormat::kUYVY, Kavmo::kCameraFormatUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, RGB24, capture::PixelFormat::kRGB24, Kavmo::kCameraFormatRGB24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, ARGB32, capture::PixelFormat::kARGB32, Kavmo::kCameraFormatARGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSample, MJPG, capture::PixelFormat::kMJPG, Kavmo::kCameraFormatMJPG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleI420Frame)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;
// Frames per timing. Averaging over a batch evens out clock resolution and short disturbances for
// work well under a millisecond.
constexpr int kBatch = 20;

// One format's sample and converter, ready to run.
struct FormatRun {
  // main fills name, format and code by position in its braces, so these three have to stay first
  // and in this order.
  const char* name;
  capture::PixelFormat format;
  int code;
  std::vector<uint8_t> sample{};
  // Points into sample. Encoding again without recomputing it would leave it dangling, and a
  // copied FormatRun would still point into the original's buffer.
  const uint8_t* scan0 = nullptr;
  // Signed, as it is negative for the formats stored bottom row first.
  int pitch = 0;
  optivo::SampleConverter converter{};
  std::vector<uint8_t> out = std::vector<uint8_t>(320 * 240 * 3);

  // Encodes the shared picture in this run's format, then derives scan0 and pitch from the new
  // sample, in that order because the pointer depends on the buffer.
  void Prepare(const std::vector<uint8_t>& argb) {
    sample = capture::VirtualCamera::EncodeFrame(argb.data(), kNativeWidth, kNativeHeight, format);
    const int row = capture::RowBytes(format, kNativeWidth);
    const bool bottom_up = capture::IsRgbFormat(format);
    scan0 = bottom_up ? sample.data() + size_t(row) * (kNativeHeight - 1) : sample.data();
    pitch = bottom_up ? -row : row;
    converter.Allocate(kNativeWidth, kNativeHeight, 320, 240);
  }
  // Milliseconds per frame; -1 when a conversion failed.
  double BatchMs() {
    optivo::SimpleLock lock;
    auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      // A failure abandons the whole batch, so no average is taken over fewer than kBatch frames.
      if (!converter.Convert(code, sample.data(), sample.size(), scan0, pitch, out.data(), &lock)) return -1;
      benchmark::DoNotOptimize(out.data());
    }
    // The total is divided by the batch: 10 ms for 20 frames is reported as 0.5 ms.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBatch;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;

  // One picture feeds all the formats and the anchor, so differences in time do not come from
  // different content.
  std::vector<uint8_t> argb(size_t(kNativeWidth) * kNativeHeight * 4);
  capture::VirtualCamera::PaintTestPicture(argb.data(), kNativeWidth, kNativeHeight, 7, 0);
  FormatRun formats[] = {{"I420", capture::PixelFormat::kI420, Kavmo::kCameraFormatI420},
                         {"YV12", capture::PixelFormat::kYV12, Kavmo::kCameraFormatYV12},
                         {"YUY2", capture::PixelFormat::kYUY2, Kavmo::kCameraFormatYUY2},
                         {"UYVY", capture::PixelFormat::kUYVY, Kavmo::kCameraFormatUYVY},
                         {"RGB24", capture::PixelFormat::kRGB24, Kavmo::kCameraFormatRGB24},
                         {"ARGB32", capture::PixelFormat::kARGB32, Kavmo::kCameraFormatARGB32},
                         {"MJPG", capture::PixelFormat::kMJPG, Kavmo::kCameraFormatMJPG}};
  // By reference, because Prepare has to fill the array's own elements.
  for (FormatRun& f : formats) f.Prepare(argb);

  // The anchor: a 720p I420 frame to RGB24 at full size.
  std::vector<uint8_t> y(size_t(kNativeWidth) * kNativeHeight), u(y.size() / 4), v(y.size() / 4);
  std::vector<uint8_t> rgb(y.size() * 3);
  // Done once outside the anchor's clock. The luma plane has 921,600 bytes and each chroma plane
  // 230,400, a quarter of that.
  libyuv::ARGBToI420(argb.data(), kNativeWidth * 4, y.data(), kNativeWidth, u.data(), kNativeWidth / 2, v.data(),
                     kNativeWidth / 2, kNativeWidth, kNativeHeight);
  // Batched and averaged like BatchMs, so the figures compare per frame. It writes 1280 x 720
  // pixels against 320 x 240 for a format, twelve times as many.
  auto anchor = [&] {
    auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      libyuv::I420ToRGB24(y.data(), kNativeWidth, u.data(), kNativeWidth / 2, v.data(), kNativeWidth / 2, rgb.data(),
                          kNativeWidth * 3, kNativeWidth, kNativeHeight);
      benchmark::DoNotOptimize(rgb.data());
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kBatch;
  };

  std::vector<double> per_format[sizeof formats / sizeof formats[0]];
  std::vector<double> libyuv;
  // Going through all formats and the anchor in each round spreads slow spells of the machine over
  // all of them. An odd number of rounds gives every median a middle value.
  for (int rep = 0; rep < 15; ++rep) {
    for (size_t f = 0; f < sizeof formats / sizeof formats[0]; ++f) {
      const double ms = formats[f].BatchMs();
      // BatchMs reports failure as -1, which must not enter the medians.
      if (ms < 0) {
        std::fprintf(stderr, "%s: conversion failed\n", formats[f].name);
        return 1;
      }
      per_format[f].push_back(ms);
    }
    libyuv.push_back(anchor());
  }
  size_t slowest = 0;
  std::string figures = "per frame, medians:";
  for (size_t f = 0; f < sizeof formats / sizeof formats[0]; ++f) {
    figures += bench::Figure(std::string(" ") + formats[f].name, bench::Median(per_format[f]), "ms,", 3);
    // The strict comparison keeps the earlier format on a tie. Starting from index 0 is enough, as
    // the first format only meets itself.
    if (bench::Median(per_format[f]) > bench::Median(per_format[slowest])) slowest = f;
  }
  const double anchor_ms = bench::Median(libyuv);
  const double slowest_ms = bench::Median(per_format[slowest]);
  char share[48];
  std::snprintf(share, sizeof share, " / libyuv %.2f", slowest_ms / anchor_ms);
  // The ratio divides by the goal of 1 ms, so a slowest median of 0.8 ms closes as 0.80.
  bench::PrintClosing(figures + bench::Figure(" libyuv 720p I420 to RGB24", anchor_ms, "ms;", 3) + " slowest (" +
                          formats[slowest].name + ")" + share + "; slowest / the 1 ms goal",
                      slowest_ms / 1.0, "< 1.00, every format under 1 ms");
  return 0;
}
