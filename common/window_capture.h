// A window's current picture, and a bitmap written as a PNG, BMP or JPEG
// file. Each deliverable picks the format from the file name by its own
// rule (its SaveBitmapToFile).
#pragma once

#include <windows.h>
#include <gdi/gdi.h>

#include <string>

// A device-dependent bitmap of the window's whole rectangle; the caller
// owns it. None when the window has no drawing context.
HBITMAP CaptureWindowBitmap(HWND window);

enum class BitmapFileFormat { kPng, kBmp, kJpeg };

// Writes the bitmap opaque (alpha 255) to `path`: PNG as RGBA, BMP, or
// JPEG of quality 80. The bitmap stays the caller's. False when a drawing
// context or the pixels cannot be had, or the writer cannot write the file.
bool WriteBitmapFile(const std::string& path, HBITMAP bitmap, BitmapFileFormat format);
