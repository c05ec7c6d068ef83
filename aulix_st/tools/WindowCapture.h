// Pictures of windows as files: a rectangle of a window as a JPEG file in
// the per-user "imgtmp" folder, and a bitmap saved in the format its file
// name asks for.
#pragma once

#include <windows.h>

#include <string>

// Copies the rectangle (the window's client coordinates) into a new JPEG
// file of a name of its own in "imgtmp" and answers its path; the caller
// removes the file after use. "" when the rectangle is empty or the file
// cannot be made or written (nothing is left behind then).
std::string CaptureWindowToJpeg(HWND window, int left, int top, int right, int bottom);

// Writes the bitmap opaque (alpha 255) to `path`: ".png" (RGBA), ".bmp",
// ".jpg" or ".jpeg" (quality 80), compared without case; any other ending
// writes PNG. The bitmap stays the caller's. False when a drawing context
// cannot be made or the file cannot be written.
bool SaveBitmapToFile(const std::string& path, HBITMAP bitmap);
