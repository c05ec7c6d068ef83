#include "testing/window_png.h"

#include <cctype>

#include "testing/picture_file.h"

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

WindowPixels FromRgb(const std::vector<uint32_t>& rgb, int width, int height) {
  WindowPixels p;
  p.width = width;
  p.height = height;
  p.bgra.resize(rgb.size() * 4);
  for (size_t i = 0; i < rgb.size(); ++i) {
    const uint32_t v = rgb[i];
    uint8_t* d = &p.bgra[i * 4];
    d[0] = uint8_t(v), d[1] = uint8_t(v >> 8), d[2] = uint8_t(v >> 16), d[3] = 255;
  }
  return p;
}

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

namespace {

// The window region of a top-level window that is not layered, which a
// screen shows of it; false when it has none (the whole window shows).
bool ShownShape(HWND hwnd, std::vector<RECT>* shape) {
  if ((GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD))
    return false;
  const int n = win32_GetWindowShape(hwnd, nullptr, 0);
  if (n < 0) return false;
  shape->resize(static_cast<size_t>(n));
  shape->resize(static_cast<size_t>(std::max(0, win32_GetWindowShape(hwnd, shape->data(), n))));
  return true;
}

// One byte a pixel, set inside the shape.
std::vector<uint8_t> ShapeMask(const std::vector<RECT>& shape, int w, int h) {
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
  for (const RECT& r : shape)
    for (int y = std::max<int>(0, r.top); y < std::min<int>(h, r.bottom); ++y)
      for (int x = std::max<int>(0, r.left); x < std::min<int>(w, r.right); ++x)
        mask[static_cast<size_t>(y) * w + x] = 1;
  return mask;
}

}  // namespace

bool ReadWindowPixels(HWND hwnd, WindowPixels* out) {
  int w = 0, h = 0;
  if (!win32_ReadWindowSurface(hwnd, nullptr, 0, &w, &h)) return false;
  out->width = w;
  out->height = h;
  out->bgra.assign(static_cast<size_t>(w) * h * 4, 0);
  if (!win32_ReadWindowSurface(hwnd, out->bgra.data(), w * 4, &w, &h)) return false;
  // Outside its window region the window shows nothing.
  std::vector<RECT> shape;
  if (ShownShape(hwnd, &shape)) {
    const std::vector<uint8_t> mask = ShapeMask(shape, w, h);
    for (size_t i = 0; i < mask.size(); ++i)
      if (!mask[i]) std::fill_n(&out->bgra[i * 4], 4, 0);
  }
  return true;
}

namespace {

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

// Source-over of premultiplied `src` (scaled by `alpha`) onto `dst`.
void BlendPixel(const uint8_t* src, unsigned alpha, uint8_t* dst) {
  const unsigned a = src[3] * alpha / 255;
  for (int i = 0; i < 3; ++i) dst[i] = static_cast<uint8_t>(std::min(255u, src[i] * alpha / 255 + dst[i] * (255 - a) / 255));
  dst[3] = static_cast<uint8_t>(a + dst[3] * (255 - a) / 255);
}

}  // namespace

bool ReadScreenPixels(const RECT& area, WindowPixels* out) {
  if (area.right <= area.left || area.bottom <= area.top) return false;
  out->width = area.right - area.left;
  out->height = area.bottom - area.top;
  out->bgra.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
  std::vector<HWND> windows;  // top first
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    HWND hwnd = *it;
    if (!IsWindowVisible(hwnd)) continue;
    WindowPixels w;
    if (!ReadWindowPixels(hwnd, &w)) continue;
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const bool layered = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    BYTE constant = 255;
    DWORD flags = 0;
    COLORREF key = 0;
    if (layered && GetLayeredWindowAttributes(hwnd, &key, &constant, &flags) && !(flags & LWA_ALPHA)) constant = 255;
    // Pixels in a colour-keyed window's key colour are see-through.
    const bool keyed = layered && (flags & LWA_COLORKEY);
    // So are those outside the window region of one that is not layered.
    std::vector<RECT> shape;
    std::vector<uint8_t> mask;
    if (ShownShape(hwnd, &shape)) mask = ShapeMask(shape, w.width, w.height);
    for (int y = 0; y < w.height; ++y) {
      const int sy = origin.y + y - area.top;
      if (sy < 0 || sy >= out->height) continue;
      for (int x = 0; x < w.width; ++x) {
        const int sx = origin.x + x - area.left;
        if (sx < 0 || sx >= out->width) continue;
        const uint8_t* src = &w.bgra[(static_cast<size_t>(y) * w.width + x) * 4];
        uint8_t* dst = &out->bgra[(static_cast<size_t>(sy) * out->width + sx) * 4];
        if (keyed && RGB(src[2], src[1], src[0]) == key) continue;
        if (!mask.empty() && !mask[static_cast<size_t>(y) * w.width + x]) continue;
        if (layered) {
          BlendPixel(src, constant, dst);
        } else {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
          dst[3] = 255;
        }
      }
    }
  }
  return true;
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
  WindowPixels p;
  return ReadWindowPixels(hwnd, &p) && WritePng(p, path);
}

bool WriteTestPicture(const std::string& path, int w, int h) {
  if (w <= 0 || h <= 0 || path.size() < 4) return false;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      const uint32_t c = y < std::max(1, h / 10) ? 0xDC1E1E : x >= w / 2 ? 0xFA961E : 0x285AC8;
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
  std::string ending = path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.'));
  for (char& ch : ending) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (ending == ".png") return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
  if (ending == ".jpg" || ending == ".jpeg") return stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), 95) != 0;
  if (ending == ".bmp") return stbi_write_bmp(path.c_str(), w, h, 3, rgb.data()) != 0;
  return false;
}

}  // namespace testing_support
