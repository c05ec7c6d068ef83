// HALFTONE stretching read straight from a 24- or 32-bit surface's rows.
//
// The general path copies the whole source into a block of BGRA words and
// lets cairo scale it with its good filter; for a picture that is two
// copies and cairo's per-pixel filter loop, the greater part of a page
// turn. This path computes the same pixels itself: it makes the decisions
// and the fixed-point sampling of the cairo and pixman releases the layer
// is built against (a box filter of the scale's width in 1/128-pixel
// phases when shrinking by more than 4:3, 7-bit bilinear weights when
// growing, shrinking a little or halving on whole pixels, nearest pixels
// when the area stays the same), with the edges padded as the block is.
// Tests compare it with the general path pixel for pixel.
#pragma once

#include <cstdint>

#include "internal.h"

namespace gdi_internal {

// The part of a stretch that this path takes: no mirroring, a source the
// 16.16 sampling can address, a 24- or 32-bit surface.
bool CanStretchHalftone(const Surface& source, double sx, double sy, double sw, double sh, int w, int h);

// Pixels [bx, bx + bw) x [by, by + bh) of the w x h block that scaling
// source rectangle (sx, sy, sw, sh) of `source` gives, row after row into
// `out` (BGRA words as ReadBgra reads them).
void StretchHalftone(const Surface& source, double sx, double sy, double sw, double sh, int w, int h, int bx,
                     int by, int bw, int bh, uint32_t* out);

}  // namespace gdi_internal
