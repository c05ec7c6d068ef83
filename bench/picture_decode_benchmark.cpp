// Decoding a 1280 x 720 JPEG and PNG through the layer (a Bitmap read from
// a memory stream, as the UI kit reads pictures) against libjpeg-turbo's
// decode as djpeg runs it and libpng's own row decode, of the same bytes in
// the same run, in turns; the ratio is of the medians. Also times the
// refusal of the found hostile pictures.
//
//   picture_decode_benchmark [folder of pictures to refuse]

#include <gdi/gdiplus.h>

#include "bench/bench_summary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The layer's headers define INT32 already.
#define XMD_H
#include <jpeglib.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

using namespace Gdiplus;

namespace {

// Generates one RGBA picture, encodes it in memory as JPEG and PNG, and times each through the
// layer and through the plain library, in turns by bench::Interleave. Each decode reports success
// as a bool, which Millis turns into a time or -1. The refusal part reuses the same stream and
// decode helpers with the result inverted. GdiplusStartup comes before the first Bitmap and
// GdiplusShutdown after the last one.
constexpr int kWidth = 1280, kHeight = 720, kRounds = 31;

// A photo-like picture: gradients, shapes and noise, translucent at the
// left edge so the PNG carries real alpha.
std::vector<uint8_t> Rgba() {
  std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4);
  // A fixed seed makes the picture, and so the encoded bytes the decoders get, repeatable.
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Four bits of the generator's state give noise from -8 to 7.
      int noise = int((seed >> 16) & 15) - 8;
      // The distance from the picture's centre drives the sine below, which draws rings about 251
      // pixels apart (2 * pi * 40).
      double d = std::hypot(x - 640.0, y - 360.0);
      uint8_t* p = &px[(size_t(y) * kWidth + x) * 4];
      // Without the clamp, dark pixels would wrap: gradient 0 with noise -8 would be stored as
      // 248.
      p[0] = uint8_t(std::clamp(int(x * 255 / kWidth) + noise, 0, 255));
      p[1] = uint8_t(std::clamp(int(128 + 100 * std::sin(d / 40)) + noise, 0, 255));
      p[2] = uint8_t(std::clamp(int(y * 255 / kHeight) + noise, 0, 255));
      // Alpha climbs from 55 at x = 0 to 254 at x = 199 and is opaque from x = 200.
      p[3] = uint8_t(x < 200 ? 55 + x : 255);
    }
  return px;
}

std::vector<uint8_t> MakeJpeg(const std::vector<uint8_t>& rgba) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // TJPF_RGBX skips the fourth byte, so the translucent edge does not reach the JPEG.
  tjCompress2(tj, rgba.data(), kWidth, kWidth * 4, kHeight, TJPF_RGBX, &out, &size, TJSAMP_420, 90, 0);
  // The bytes are copied out because TurboJPEG owns its buffer until tjFree.
  std::vector<uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

std::vector<uint8_t> MakePng(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        // libpng takes a plain function pointer, so the lambda cannot capture; the output vector
        // arrives through the io pointer instead.
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows have to go in from top to bottom, between png_write_info and png_write_end.
  for (int y = 0; y < kHeight; ++y) png_write_row(png, &rgba[size_t(y) * kWidth * 4]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// --- the layer

// The caller's stream over the file's bytes; made before the clock starts.
IStream* StreamOver(const std::vector<uint8_t>& bytes) {
  // CreateStreamOnHGlobal needs a movable block, which has to be locked to get an address for the
  // copy.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  // TRUE hands the memory to the stream, which frees it on its last Release, so there is no
  // GlobalFree here.
  CreateStreamOnHGlobal(mem, TRUE, &stream);
  return stream;
}

// The Bitmap is also destroyed in here, so a caller's clock covers releasing the picture as well
// as decoding it.
bool LayerDecode(IStream* stream) {
  Bitmap b(stream);
  return b.GetLastStatus() == Ok && b.GetWidth() == UINT(kWidth);
}

// --- the libraries on their own, each into a buffer of its own as the
// layer's picture is

bool JpegDecode(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  // The standard error manager ends the process on a fatal error instead of returning, so bytes
  // has to be a valid JPEG; main passes what MakeJpeg produced.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output size is known only after jpeg_start_decompress. With three components it is 1280 *
  // 720 * 3 = 2,764,800 bytes, and new leaves them unset, so no time goes into clearing them.
  std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(cinfo.output_width) * cinfo.output_height * cinfo.output_components]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out[size_t(cinfo.output_scanline) * cinfo.output_width * cinfo.output_components];
    // Each call advances output_scanline, which both ends the loop and selects the next row's
    // place in out.
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Read before jpeg_destroy_decompress, and the finish call needs all the rows to have been read.
  bool ok = cinfo.output_width == JDIMENSION(kWidth);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

// A read position over bytes it does not own; at is the offset of the next byte libpng has not had
// yet.
struct PngInput {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

bool PngDecode(const std::vector<uint8_t>& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngInput in{&bytes, 0};
  png_set_read_fn(png, &in, [](png_structp p, png_bytep data, size_t n) {
    auto* s = static_cast<PngInput*>(png_get_io_ptr(p));
    std::memcpy(data, s->bytes->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Four bytes per pixel match the 8-bit RGBA that MakePng writes; no transformations are set, so
  // rows arrive as stored.
  std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(w) * h * 4]);
  std::vector<png_bytep> rows(h);
  // png_read_image writes through an array of row pointers, so all of them are set beforehand.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = &out[size_t(y) * w * 4];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return w == png_uint_32(kWidth);
}

// Milliseconds of one call; negative when it failed.
double Millis(const std::function<bool()>& work) {
  auto start = std::chrono::steady_clock::now();
  bool ok = work();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ok ? ms : -1;
}

// Every call needs a stream of its own, since decoding moves the read position. Making and
// releasing it stay outside the clock.
double LayerMillis(const std::vector<uint8_t>& bytes) {
  IStream* s = StreamOver(bytes);
  double ms = Millis([&] { return LayerDecode(s); });
  s->Release();
  return ms;
}

std::string DefaultRefusedFolder() {
  char exe[4096];
  // readlink adds no terminator, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  // An empty path simply leads main to report that no pictures were found.
  if (n <= 0) return "";
  exe[n] = 0;
  // <tree>/build/<dir>/bin/<benchmark>
  return (std::filesystem::path(exe).parent_path() / "../../../platform/gdi/tests/data/refused").string();
}

}  // namespace

int main(int argc, char** argv) {
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  GdiplusStartup(&token, &input, nullptr);
  const std::vector<uint8_t> rgba = Rgba();
  const std::vector<uint8_t> jpeg = MakeJpeg(rgba), png = MakePng(rgba);

  const bench::Paired jpeg_runs = bench::Interleave(
      kRounds, [&] { return LayerMillis(jpeg); }, [&] { return Millis([&] { return JpegDecode(jpeg); }); });
  const bench::Paired png_runs = bench::Interleave(
      kRounds, [&] { return LayerMillis(png); }, [&] { return Millis([&] { return PngDecode(png); }); });
  if (jpeg_runs.failed || png_runs.failed) {
    std::fprintf(stderr, "a decode failed\n");
    return 1;
  }
  const double lj = jpeg_runs.Ours(), rj = jpeg_runs.Anchor(), lp = png_runs.Ours(), rp = png_runs.Anchor();
  std::printf("JPEG 1280x720 (%zu bytes): layer %.2f ms, libjpeg-turbo as djpeg %.2f ms, ratio %.2f\n", jpeg.size(),
              lj, rj, lj / rj);
  std::printf("PNG 1280x720 (%zu bytes): layer %.2f ms, libpng %.2f ms, ratio %.2f\n", png.size(), lp, rp, lp / rp);

  const std::string folder = argc > 1 ? argv[1] : DefaultRefusedFolder();
  std::error_code ec;
  // Stays at -1 when the folder is missing or empty: with ec the iterator does not throw but
  // starts at its end.
  double slowest = -1;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream f(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
      IStream* s = StreamOver(bytes);
      // The result is inverted, because here a refusal is the success whose time counts.
      times.push_back(Millis([&] { return !LayerDecode(s); }));
      s->Release();
    }
    // Each file counts with the median of its five rounds, so one slow round does not decide the
    // figure.
    slowest = std::max(slowest, bench::Median(times));
  }
  if (slowest >= 0)
    std::printf("refusing the found hostile pictures: slowest %.3f ms (goal < 50)\n", slowest);
  else
    std::printf("no hostile pictures found in %s\n", folder.c_str());

  // The closing ratio is the worse of the two formats.
  bench::PrintClosing(bench::Figure("decode: JPEG layer", lj, "ms") + bench::Figure(", djpeg's", rj, "ms") +
                          bench::Figure(", PNG layer", lp, "ms") + bench::Figure(", libpng", rp, "ms"),
                      std::max(lj / rj, lp / rp), "<= 1.20");
  GdiplusShutdown(token);
  return 0;
}
