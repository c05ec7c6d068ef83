// Where both whiteboards save a screenshot: the user's desktop when there
// is one, else the per-user capture folder.
#pragma once

#include <windows.h>

#include <string>

// "<folder>/brindo_capture_<t to the millisecond>.jpg".
std::string WhiteboardScreenshotName(const SYSTEMTIME& t);
// The same at the local time now.
std::string WhiteboardScreenshotName();
// Writes 32-bit top-down pixels as the JPEG of that name; false, logged,
// when it was not written.
bool SaveWhiteboardScreenshot(int width, int height, const void* bits);
