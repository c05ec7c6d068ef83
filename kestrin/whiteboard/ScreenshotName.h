// Where both whiteboards save a screenshot: the user's desktop when there
// is one, else the per-user capture folder.
#pragma once

#include <string>

// "<folder>/brindo_capture_<local time to the millisecond>.jpg".
std::string WhiteboardScreenshotName();
