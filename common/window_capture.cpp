/*
 * Copies a window's picture into a GDI bitmap and writes bitmaps to image files. WriteBitmapFile
 * copies the source into a 32-bit section, reads that into a plain pixel buffer and passes the
 * buffer to stb for PNG and BMP or to turbojpeg for JPEG. After the null check its exits go
 * through one cleanup block, which releases only what was obtained.
 */
#include "window_capture.h"

#include <glog/logging.h>

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Our own static copy of the writer: the drawing layer keeps its copy to
// itself. The third-party header is not held to our warning flags.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr int kJpegQuality = 80;

// JPEG through the system's coder: stb's takes a tenth of a second for a
// board-sized picture, which the picture editor writes on every change.
bool WriteJpeg(const std::string& path, int width, int height, const uint8_t* bgra) {
  tjhandle coder = tjInitCompress();
  if (!coder) return false;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // BGRX makes the coder skip the fourth byte. With a null buffer and no flags the library
  // allocates the output itself, so it must be freed with tjFree.
  bool written = tjCompress2(coder, bgra, width, width * 4, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, kJpegQuality,
                             0) == 0;
  if (written) {
    FILE* out = std::fopen(path.c_str(), "wb");
    written = out && std::fwrite(jpeg, 1, size, out) == size;
    // fclose flushes what is still buffered, so a full disk may show only here.
    if (out && std::fclose(out) != 0) written = false;
  }
  if (jpeg) tjFree(jpeg);
  tjDestroy(coder);
  return written;
}

}  // namespace

HBITMAP CaptureWindowBitmap(HWND window) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return nullptr;
  const int width = r.right - r.left, height = r.bottom - r.top;
  HDC window_dc = GetWindowDC(window);
  if (!window_dc) return nullptr;
  HDC memory = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(window_dc, width, height) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // A window DC has its origin at the window's corner, frame included, so the copy starts at 0,
    // 0. CAPTUREBLT takes in layered windows lying above.
    BitBlt(memory, 0, 0, width, height, window_dc, 0, 0, SRCCOPY | CAPTUREBLT);
    // Deselected before the DC goes, so the caller gets a bitmap free to be selected elsewhere.
    SelectObject(memory, old);
  }
  ReleaseDC(window, window_dc);
  if (memory) DeleteDC(memory);
  return bitmap;
}

bool WriteBitmapFile(const std::string& path, HBITMAP bitmap, BitmapFileFormat format) {
  if (!bitmap) return false;
  HDC screen = GetDC(nullptr);
  HDC section_dc = screen ? CreateCompatibleDC(screen) : nullptr;
  HDC bitmap_dc = screen ? CreateCompatibleDC(screen) : nullptr;
  bool written = false;
  // Declared before the first goto: C++ forbids jumping past an initialisation into its scope, and
  // the cleanup tests these for null.
  HBITMAP section = nullptr;
  HGDIOBJ old_bitmap = nullptr, old_section = nullptr;
  BITMAP info{};
  if (!section_dc || !bitmap_dc || !GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 ||
      info.bmHeight == 0)
    goto done;
  {
    old_bitmap = SelectObject(bitmap_dc, bitmap);
    const int width = info.bmWidth, height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    // Negative height means rows run from the top down, the order the writers take them in.
    header.bmiHeader.biHeight = -height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    // 32-bit rows need no padding: 1920 by 1080 gives 8294400 bytes.
    header.bmiHeader.biSizeImage = static_cast<DWORD>(height) * width * 4;
    void* bits = nullptr;
    section = CreateDIBSection(section_dc, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section) goto done;
    old_section = SelectObject(section_dc, section);
    BitBlt(section_dc, 0, 0, width, height, bitmap_dc, 0, 0, SRCCOPY | CAPTUREBLT);
    std::vector<uint8_t> pixels(static_cast<size_t>(height) * width * 4);
    // GetDIBits requires a bitmap that is not selected into a DC. Clearing old_section keeps the
    // cleanup from restoring it again.
    SelectObject(section_dc, old_section);
    old_section = nullptr;
    // The result is the number of rows copied; fewer than asked for counts as failure.
    if (GetDIBits(section_dc, section, 0, static_cast<UINT>(height), pixels.data(), &header, DIB_RGB_COLORS) !=
        height)
      goto done;
    // The JPEG coder reads the section's blue-green-red order itself.
    if (format != BitmapFileFormat::kJpeg)
      for (size_t i = 0; i < pixels.size(); i += 4) {
        // GDI stores blue first, stb expects red first. The fourth byte carries no dependable
        // alpha, so it is set opaque.
        std::swap(pixels[i], pixels[i + 2]);
        pixels[i + 3] = 255;
      }
    switch (format) {
      case BitmapFileFormat::kPng:
        written = stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4) != 0;
        break;
      case BitmapFileFormat::kBmp:
        written = stbi_write_bmp(path.c_str(), width, height, 4, pixels.data()) != 0;
        break;
      case BitmapFileFormat::kJpeg:
        written = WriteJpeg(path, width, height, pixels.data());
        break;
    }
  }
done:
  if (!written) LOG(WARNING) << "window picture not written: " << path;
  // Each bitmap leaves its DC before the section or the DC is deleted; a selected bitmap cannot be
  // deleted.
  if (old_section) SelectObject(section_dc, old_section);
  if (section) DeleteObject(section);
  if (old_bitmap) SelectObject(bitmap_dc, old_bitmap);
  if (bitmap_dc) DeleteDC(bitmap_dc);
  if (section_dc) DeleteDC(section_dc);
  if (screen) ReleaseDC(nullptr, screen);
  return written;
}
