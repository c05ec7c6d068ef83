// A window's current picture (common/window_capture.h), and a bitmap
// written as an image file whose format follows the file name's ending:
// ".png", ".bmp" or ".jpg".
#pragma once

#include <string>

#include "common/window_capture.h"

// Writes the bitmap opaque (alpha 255) to `path`; the bitmap stays the
// caller's. The ending is compared exactly, with case: ".png" (RGBA),
// ".bmp", ".jpg" (quality 80). False for any other ending, a bitmap or
// drawing context that cannot be had, or a file the writer cannot write.
bool SaveBitmapToFile(const std::string& path, HBITMAP bitmap);
