// An animated picture as the reward controls play it: one decoded GDI+
// image whose frames are selected in turn, its frame count and each
// frame's delay. Read from the kit's skin, or from a plain file when the
// skin has none by that name. One source, compiled into each deliverable
// against its own copy of the kit.
#pragma once

#include <memory>
#include <vector>

#include <gdi/gdiplus.h>

#include "UIlib.h"

class GifFrames {
 public:
  // False (and nothing loaded) when the picture is missing or cannot be
  // decoded.
  bool Load(LPCTSTR name);
  void Reset();

  Gdiplus::Image* image() const { return image_.get(); }
  bool loaded() const { return image_ != nullptr; }
  UINT count() const { return count_; }
  // A frame's delay in milliseconds; 100 when the picture gives none or 0.
  UINT DelayMs(UINT frame) const;

 private:
  std::unique_ptr<Gdiplus::Image> image_;
  UINT count_ = 0;
  std::vector<UINT> delays_;  // hundredths of a second, one per frame
};
