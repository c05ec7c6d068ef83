#include "testing/window_png.h"

// Only a few of stb's functions are used here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>

namespace testing_support {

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

}  // namespace testing_support
