/*
 * Maps pen points in device units to a target rectangle, with one linear scale per axis around the
 * two centres. The setters store the rectangles, the area is then shrunk to the target's aspect
 * ratio, and centres and scales are derived from the result. Those derived values are cached, so a
 * changed rectangle does not affect mapping until Compute runs again. The order is therefore
 * bounds before area, then the fit, then Compute, then mapping.
 */
#include "stylor/PenAreaMapper.h"

#include <cmath>

namespace Stylor {

bool PenAreaMapper::SetTarget(int left, int top, int right, int bottom) {
  if (right - left < 1 || bottom - top < 1) return false;
  target_ = {left, top, right, bottom};
  return true;
}

bool PenAreaMapper::SetBounds(int left, int top, int right, int bottom) {
  if (right - left < 1 || bottom - top < 1) return false;
  bounds_ = {left, top, right, bottom};
  return true;
}

bool PenAreaMapper::SetArea(int left, int top, int right, int bottom) {
  if (left > right || top > bottom) return false;
  if (left < bounds_.left || top < bounds_.top || right > bounds_.right || bottom > bounds_.bottom) return false;
  area_ = {left, top, right, bottom};
  return true;
}

// Centres the fitted rectangle in the bounds, wherever the bounds start.
bool PenAreaMapper::FitToTarget() {
  const float ratio = static_cast<float>(target_.right - target_.left) / static_cast<float>(target_.bottom - target_.top);
  const int area_width = area_.right - area_.left;
  const int area_height = area_.bottom - area_.top;
  // Written as a negation so that a NaN ratio, 0/0 from a target never set, is refused too.
  if (!(ratio >= 0.001f) || area_width < 1 || area_height < 1) return false;
  // With an 8000 by 5800 target and bounds and area both 20000 by 10000, w becomes 13793 and h
  // 9999, and the left edge moves in by 3103.
  int w = static_cast<int>(area_height * ratio);
  if (w > area_width) w = area_width;
  const int h = static_cast<int>(w / ratio);
  area_.left += (bounds_.right - bounds_.left - w) / 2;
  area_.top += (bounds_.bottom - bounds_.top - h) / 2;
  area_.right = area_.left + w;
  area_.bottom = area_.top + h;
  return true;
}

void PenAreaMapper::Compute() {
  target_centre_x_ = (target_.left + target_.right) / 2;
  target_centre_y_ = (target_.top + target_.bottom) / 2;
  area_centre_x_ = (area_.left + area_.right) / 2;
  area_centre_y_ = (area_.top + area_.bottom) / 2;
  int tw = target_.right - target_.left;
  int th = target_.bottom - target_.top;
  if (tw < 1 || th < 1) tw = th = 0;
  int aw = area_.right - area_.left;
  int ah = area_.bottom - area_.top;
  if (aw < 1 || ah < 1) aw = ah = 0;
  // An empty side leaves the scale at 0, which the caller refuses.
  scale_x_ = 0;
  scale_y_ = 0;
  if (aw > 0 && ah > 0) {
    // Taking off 1 before truncating keeps five decimals just under the exact ratio: 8000 over
    // 16000 gives 49999, so 0.49999.
    const float rx = static_cast<float>(tw) / static_cast<float>(aw) * 100000.0f - 1.0f;
    const float ry = static_cast<float>(th) / static_cast<float>(ah) * 100000.0f - 1.0f;
    scale_x_ = std::trunc(rx) * 0.00001;
    scale_y_ = std::trunc(ry) * 0.00001;
  }
}

void PenAreaMapper::GetScales(float* x, float* y) const {
  *x = static_cast<float>(scale_x_);
  *y = static_cast<float>(scale_y_);
}

bool PenAreaMapper::Contains(int x, int y) const {
  return area_.left <= x && x <= area_.right && area_.top <= y && y <= area_.bottom;
}

void PenAreaMapper::Map(int x, int y, int* out_x, int* out_y) const {
  *out_x = static_cast<int>(std::trunc((x - area_centre_x_) * scale_x_)) + target_centre_x_;
  *out_y = static_cast<int>(std::trunc((y - area_centre_y_) * scale_y_)) + target_centre_y_;
}

}  // namespace Stylor
