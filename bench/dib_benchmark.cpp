// A 4000 x 3000 24-bit picture, as the picture viewer gets it: Dib::Load
// of its BMP file, Dib::Scale to 0.25 and to 1.0, Dib::Rotate270. The
// viewer shows the wait cursor over a scale and a turn, so each has a
// budget: a scale under 50 ms, a turn under 200 ms (about 0.1 s is where a
// response stops feeling immediate). In the same run and in turns, the
// anchors do the same work on the same pixels with the libraries below the
// layer: the file read in one go, cairo's nearest-neighbour scale and
// cairo's quarter turn.

#include <cairo.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "common/Dib.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kRounds = 9;
constexpr double kScaleBudgetMs = 50, kTurnBudgetMs = 200;

// Gradients and noise, so no step can skip work on flat colour.
std::vector<uint8_t> BmpFile() {
  const uint32_t row = DibRowBytes(kWidth, 24), image = row * kHeight, offset = 54;
  std::vector<uint8_t> b(offset + image);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, offset + image, 4), put(10, offset, 4), put(14, 40, 4), put(18, kWidth, 4), put(22, kHeight, 4);
  put(26, 1, 2), put(28, 24, 2), put(34, image, 4), put(38, 2835, 4), put(42, 2835, 4);
  uint32_t seed = 44;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = &b[offset + size_t(y) * row];
    for (int x = 0; x < kWidth; ++x, p += 3) {
      seed = seed * 1103515245u + 12345u;
      const int noise = int((seed >> 16) & 15);
      p[0] = uint8_t(x * 255 / kWidth + noise / 2);
      p[1] = uint8_t(y * 255 / kHeight + noise / 2);
      p[2] = uint8_t((x + y) / 32 + noise);
    }
  }
  return b;
}

double Millis(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = work();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ok ? ms : -1;
}

// --- the anchors

bool ReadWhole(const std::string& path, size_t expected) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes(expected);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return got == expected;
}

// The picture as cairo holds pictures (32 bits a pixel).
cairo_surface_t* CairoPicture(const std::vector<uint8_t>& bmp) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const uint32_t row = DibRowBytes(kWidth, 24);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* in = &bmp[54 + size_t(kHeight - 1 - y) * row];
    uint8_t* out = data + size_t(y) * stride;
    for (int x = 0; x < kWidth; ++x, in += 3, out += 4) out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// A new surface of width x height painted from the picture under `place`.
bool CairoPaint(cairo_surface_t* picture, int width, int height, const std::function<void(cairo_t*)>& place) {
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(target);
  place(cr);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_surface_flush(target);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  return ok;
}

bool CairoScale(cairo_surface_t* picture, double zoom) {
  return CairoPaint(picture, int(kWidth * zoom), int(kHeight * zoom), [zoom](cairo_t* cr) { cairo_scale(cr, zoom, zoom); });
}

// A quarter turn counter-clockwise: the top edge goes to the left.
bool CairoTurn(cairo_surface_t* picture) {
  return CairoPaint(picture, kHeight, kWidth, [](cairo_t* cr) {
    cairo_translate(cr, 0, kWidth);
    cairo_rotate(cr, -std::acos(0.0));
  });
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("dib_benchmark." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "picture.bmp").string();
  const std::vector<uint8_t> bmp = BmpFile();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
  const std::wstring wide(path.begin(), path.end());
  cairo_surface_t* picture = CairoPicture(bmp);

  Dib dib;
  const bench::Paired load = bench::Interleave(
      kRounds, [&] { return Millis([&] { return dib.Load(wide); }); },
      [&] { return Millis([&] { return ReadWhole(path, bmp.size()); }); });
  const bench::Paired quarter = bench::Interleave(
      kRounds, [&] { return Millis([&] { return dib.Scale(0.25); }); },
      [&] { return Millis([&] { return CairoScale(picture, 0.25); }); });
  const bench::Paired whole = bench::Interleave(
      kRounds, [&] { return Millis([&] { return dib.Scale(1.0); }); },
      [&] { return Millis([&] { return CairoScale(picture, 1.0); }); });
  const bench::Paired turn = bench::Interleave(
      kRounds, [&] { return Millis([&] { return dib.Rotate270(); }); },
      [&] { return Millis([&] { return CairoTurn(picture); }); });
  cairo_surface_destroy(picture);
  std::filesystem::remove_all(folder);
  if (load.failed || quarter.failed || whole.failed || turn.failed) {
    std::fprintf(stderr, "a step failed\n");
    return 1;
  }

  std::printf("4000x3000 24-bit, medians of %d turns each\n", kRounds);
  std::printf("  Dib::Load      %8.2f ms   file read in one go %8.2f ms\n", load.Ours(), load.Anchor());
  std::printf("  Dib::Scale 0.25 %7.2f ms   cairo nearest scale %8.2f ms\n", quarter.Ours(), quarter.Anchor());
  std::printf("  Dib::Scale 1.0 %8.2f ms   cairo nearest copy  %8.2f ms\n", whole.Ours(), whole.Anchor());
  std::printf("  Dib::Rotate270 %8.2f ms   cairo quarter turn  %8.2f ms\n", turn.Ours(), turn.Anchor());
  const double scale = std::max(quarter.Ours(), whole.Ours());
  bench::PrintClosing(bench::Figure("slower scale", scale, "ms") + bench::Figure(" of", kScaleBudgetMs, "ms,", 0) +
                          bench::Figure(" turn", turn.Ours(), "ms") + bench::Figure(" of", kTurnBudgetMs, "ms", 0) +
                          bench::Figure("; anchors: cairo scale", std::max(quarter.Anchor(), whole.Anchor()), "ms") +
                          bench::Figure(", cairo turn", turn.Anchor(), "ms") + "; the larger share of its budget",
                      std::max(scale / kScaleBudgetMs, turn.Ours() / kTurnBudgetMs), "<= 1.00");
  return 0;
}
