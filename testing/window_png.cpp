#include "testing/window_png.h"

// Only a few of stb's functions are used here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace testing_support {

namespace {

std::vector<uint8_t> ToRgba(const WindowPixels& p) {
  std::vector<uint8_t> rgba(p.bgra.size());
  for (size_t i = 0; i + 3 < p.bgra.size(); i += 4) {
    unsigned a = p.bgra[i + 3];
    auto un = [a](unsigned c) { return static_cast<uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
    rgba[i] = un(p.bgra[i + 2]);
    rgba[i + 1] = un(p.bgra[i + 1]);
    rgba[i + 2] = un(p.bgra[i]);
    rgba[i + 3] = static_cast<uint8_t>(a);
  }
  return rgba;
}

bool WritePng(const WindowPixels& p, const std::string& path) {
  auto rgba = ToRgba(p);
  return stbi_write_png(path.c_str(), p.width, p.height, 4, rgba.data(), p.width * 4) != 0;
}

}  // namespace

uint32_t WindowPixels::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* px = &bgra[(static_cast<size_t>(y) * width + x) * 4];
  return (uint32_t(px[3]) << 24) | (uint32_t(px[2]) << 16) | (uint32_t(px[1]) << 8) | px[0];
}

bool ReadWindowPixels(HWND hwnd, WindowPixels* out) {
  int w = 0, h = 0;
  if (!win32_ReadWindowSurface(hwnd, nullptr, 0, &w, &h)) return false;
  out->width = w;
  out->height = h;
  out->bgra.assign(static_cast<size_t>(w) * h * 4, 0);
  return win32_ReadWindowSurface(hwnd, out->bgra.data(), w * 4, &w, &h) != FALSE;
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
  WindowPixels p;
  return ReadWindowPixels(hwnd, &p) && WritePng(p, path);
}

::testing::AssertionResult MatchesReferencePng(HWND hwnd, const std::string& reference, int tolerance,
                                               double max_fraction) {
  WindowPixels p;
  if (!ReadWindowPixels(hwnd, &p)) return ::testing::AssertionFailure() << "the window has no pixels";
  const char* update = std::getenv("KESTRIN_UPDATE_REFERENCES");
  if (update && std::strcmp(update, "1") == 0) {
    if (!WritePng(p, reference)) return ::testing::AssertionFailure() << "cannot write " << reference;
    return ::testing::AssertionSuccess() << "reference written";
  }
  int w = 0, h = 0, n = 0;
  stbi_uc* ref = stbi_load(reference.c_str(), &w, &h, &n, 4);
  std::string actual = reference.substr(0, reference.size() - (reference.size() >= 4 ? 4 : 0)) + ".actual.png";
  if (!ref) {
    WritePng(p, actual);
    return ::testing::AssertionFailure() << "no reference picture " << reference << "; the window is in " << actual;
  }
  if (w != p.width || h != p.height) {
    stbi_image_free(ref);
    WritePng(p, actual);
    return ::testing::AssertionFailure() << "size " << p.width << "x" << p.height << ", reference " << w << "x"
                                         << h;
  }
  auto rgba = ToRgba(p);
  size_t off = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    for (int c = 0; c < 4; ++c) {
      if (std::abs(int(rgba[i + c]) - int(ref[i + c])) > tolerance) {
        ++off;
        break;
      }
    }
  }
  stbi_image_free(ref);
  double fraction = double(off) / (double(w) * h);
  if (fraction > max_fraction) {
    WritePng(p, actual);
    return ::testing::AssertionFailure() << off << " pixels (" << fraction * 100 << "%) differ; see " << actual;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
