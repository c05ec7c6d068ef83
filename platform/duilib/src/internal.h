// Shared insides of the kit. Not a public header.
#pragma once

#include "duilib/UIManager.h"

namespace Gdiplus {
class Bitmap;
}

namespace DuiLib {

// A 32-bit premultiplied DIB copy of a decoded picture (its active frame).
TImageInfo* ImageFromBitmap(Gdiplus::Bitmap* bitmap, DWORD mask);

// The kit's private window messages.
#define WM_DUI_ASYNC_NOTIFY (WM_APP + 0x3F00)

}  // namespace DuiLib
