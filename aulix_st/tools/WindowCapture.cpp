/*
 * Copies a rectangle of a window into a JPEG file and saves bitmaps in the format their file name
 * asks for. CaptureWindowToJpeg copies the pixels into a memory bitmap whose bits it can read
 * directly, then hands them to the JPEG writer. Its cleanup runs whether or not the capture
 * worked.
 */
#include "tools/WindowCapture.h"

#include <glog/logging.h>
#include <gdi/gdi.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "common/local_time.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/window_capture.h"
#include "tvrpdf.h"

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  // Compares the tail of the text character by character. Only the text is lowered, so the ending
  // must be passed in lower case. The cast matters because tolower is undefined for negative char
  // values.
  for (size_t i = 0; i < ending.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + i])) != ending[i]) return false;
  return true;
}

// "2024-05-01_14-03-09": the capture's local time leads its file name.
std::string TimeStem() {
  SYSTEMTIME t{};
  ToLocalSystemTime(std::time(nullptr), &t);
  char stem[64];
  std::snprintf(stem, sizeof stem, "%04d-%02d-%02d_%02d-%02d-%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return stem;
}

}  // namespace

std::string CaptureWindowToJpeg(HWND window, int left, int top, int right, int bottom) {
  const int width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0) {
    LOG(WARNING) << "capture of an empty rectangle: " << width << " x " << height;
    return std::string();
  }
  HDC window_dc = GetDC(window);
  if (!window_dc) return std::string();
  HDC memory = CreateCompatibleDC(window_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks for a top-down bitmap, so the bits begin with the top row. At 32 bits
  // per pixel rows need no padding: a width of 100 takes 400 bytes.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  std::string path;
  if (section && bits) {
    HGDIOBJ old = SelectObject(memory, section);
    SetStretchBltMode(memory, HALFTONE);
    BitBlt(memory, 0, 0, width, height, window_dc, left, top, SRCCOPY);
    // GDI may batch the copy, so it is flushed before the bits are read through the pointer.
    GdiFlush();
    path = CreateUniqueFile(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/")), TimeStem(), ".jpg");
    // A result of 0 is taken as failure: the file is removed and the path cleared, so the caller
    // gets an empty string.
    if (!path.empty() && tvrsave_bmpbits_to_jpg(width, height, bits, path.c_str()) == 0) {
      LOG(WARNING) << "capture not written as JPEG: " << path;
      std::remove(path.c_str());
      path.clear();
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old object
    // goes back before the cleanup.
    SelectObject(memory, old);
  }
  ReleaseDC(window, window_dc);
  if (section) DeleteObject(section);
  if (memory) DeleteDC(memory);
  return path;
}

bool SaveBitmapToFile(const std::string& path, HBITMAP bitmap) {
  BitmapFileFormat format = BitmapFileFormat::kPng;
  if (EndsWithNoCase(path, ".bmp"))
    format = BitmapFileFormat::kBmp;
  else if (EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".jpeg"))
    format = BitmapFileFormat::kJpeg;
  return WriteBitmapFile(path, bitmap, format);
}
