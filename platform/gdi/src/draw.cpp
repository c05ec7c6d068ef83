// GDI painting on a DC: fills, pens and shapes, pixels and the blits.
#include "internal.h"

#include "halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gdi_internal;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// COLORREF keeps red in its low byte, surface words keep it in bits 16 to 23: RGB(0x11, 0x22,
// 0x33) becomes 0xFF112233.
uint32_t OpaqueBgra(COLORREF c) {
  return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

COLORREF ToColorref(uint32_t bgra) {
  return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
}

// The destination area of a DC as device rectangles: its clip, or the
// whole surface.
std::vector<RECT> DrawArea(DcObject* dc, const Surface& s) {
  // Clip rectangles are compared with the surface bounds in device coordinates. Those that miss
  // the surface are dropped, so the result may be empty and callers then paint nothing, and no
  // returned rectangle leads outside the pixel rows.
  RECT full{0, 0, s.width, s.height};
  if (!dc->state.clipped) return {full};
  std::vector<RECT> out;
  for (const RECT& r : dc->state.clip) {
    RECT i{std::max(r.left, full.left), std::max(r.top, full.top), std::min(r.right, full.right),
           std::min(r.bottom, full.bottom)};
    if (i.right > i.left && i.bottom > i.top) out.push_back(i);
  }
  return out;
}

// Computes one pixel as a whole word, alpha included. An unknown code returns false and leaves the
// output alone, which KnownRop uses as its test.
bool ApplyRop(DWORD rop, uint32_t src, uint32_t dst, uint32_t pat, uint32_t* out) {
  switch (rop) {
    case SRCCOPY:
      *out = src;
      return true;
    case SRCPAINT:
      *out = src | dst;
      return true;
    case SRCAND:
      *out = src & dst;
      return true;
    // Only the colour is inverted. XOR over the whole word would turn two opaque alphas into 0, so
    // the destination's alpha is kept: white over 0xFF123456 gives 0xFFEDCBA9.
    case SRCINVERT:
      *out = ((src ^ dst) & 0x00FFFFFFu) | (dst & 0xFF000000u);
      return true;
    case NOTSRCCOPY:
      *out = (~src & 0x00FFFFFFu) | 0xFF000000u;
      return true;
    case BLACKNESS:
      *out = 0xFF000000u;
      return true;
    case WHITENESS:
      *out = 0xFFFFFFFFu;
      return true;
    case PATCOPY:
      *out = pat;
      return true;
  }
  return false;
}

// Codes that ApplyRop does not know also count as needing a source, so a true result does not mean
// the code is supported.
bool RopNeedsSource(DWORD rop) { return rop != BLACKNESS && rop != WHITENESS && rop != PATCOPY; }
// Runs ApplyRop on dummy pixels, so the list of supported codes exists in one place.
bool KnownRop(DWORD rop) {
  uint32_t o;
  return ApplyRop(rop, 0, 0, 0, &o);
}

// A block of BGRA source pixels, top row first.
struct Block {
  // Pixel (x, y) lies at px[y * width + x]; rows have no padding.
  int width = 0;
  int height = 0;
  std::vector<uint32_t> px;
};

// Copies a source rectangle (clamped reads outside stay transparent black).
Block CopyRect(const Surface& s, int sx, int sy, int w, int h) {
  Block b;
  b.width = w;
  b.height = h;
  // The zero fill is what pixels outside the surface keep, as the loops skip them.
  b.px.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    int yy = sy + y;
    if (yy < 0 || yy >= s.height) continue;
    for (int x = 0; x < w; ++x) {
      int xx = sx + x;
      if (xx < 0 || xx >= s.width) continue;
      b.px[size_t(y) * w + x] = s.ReadBgra(xx, yy);
    }
  }
  return b;
}

// Scales the source rectangle (fractional sizes allowed, negative sizes
// mirror) into a w x h block.
Block ScaleRect(const Block& src, double sx, double sy, double sw, double sh, int w, int h,
                bool mirror_x, bool mirror_y, bool smooth) {
  Block out;
  out.width = w;
  out.height = h;
  out.px.assign(size_t(w) * h, 0);
  if (src.width <= 0 || src.height <= 0 || w <= 0 || h <= 0) return out;
  // Both cairo surfaces borrow the vectors' memory, so neither vector may be resized until the
  // surfaces are destroyed. The source is only read, which is why casting away const works.
  cairo_surface_t* in = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(src.px.data())), CAIRO_FORMAT_ARGB32,
      src.width, src.height, src.width * 4);
  cairo_surface_t* dst = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(out.px.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  cairo_t* cr = cairo_create(dst);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(in);
  cairo_matrix_t m;
  // Maps block coordinates to source coordinates.
  cairo_matrix_init_identity(&m);
  // A mirrored axis starts at the far edge and runs backwards. With sx 10, sw 20 and w 40, block x
  // 0 maps to 30 and x 40 to 10, half a source pixel per step to the left.
  cairo_matrix_translate(&m, mirror_x ? sx + sw : sx, mirror_y ? sy + sh : sy);
  cairo_matrix_scale(&m, (mirror_x ? -sw : sw) / w, (mirror_y ? -sh : sh) / h);
  cairo_pattern_set_matrix(pat, &m);
  // Samples beyond the picture repeat its edge pixels, so smoothing does not blend the border with
  // transparent black.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pat, smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // Replaces the pixels, alpha included, instead of blending them over the empty block.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, pat);
  cairo_paint(cr);
  cairo_pattern_destroy(pat);
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(in);
  return out;
}

// Writes a block at device position (dx, dy) through the DC's clip.
void PutBlock(DcObject* dc, Surface& s, const Block& b, int dx, int dy, DWORD rop, uint32_t pat) {
  // The block is cut to each area separately. An area that it misses gives x1 <= x0 or y1 <= y0
  // and is passed over by the loops.
  for (const RECT& area : DrawArea(dc, s)) {
    int x0 = std::max<int>(area.left, dx), x1 = std::min<int>(area.right, dx + b.width);
    int y0 = std::max<int>(area.top, dy), y1 = std::min<int>(area.bottom, dy + b.height);
    for (int y = y0; y < y1; ++y) {
      const uint32_t* row = b.px.data() + size_t(y - dy) * b.width;
      // Words of the block already have the layout of a 32-bit row, so the run is one copy. The
      // max with 0 matters because a negative count would turn into a huge size_t.
      if (rop == SRCCOPY && s.bpp == 32) {
        std::memcpy(s.Row(y) + size_t(x0) * 4, row + (x0 - dx), size_t(std::max(0, x1 - x0)) * 4);
        continue;
      }
      for (int x = x0; x < x1; ++x) {
        uint32_t out = 0;
        // The destination is read only where the operation may combine it with the source; the
        // codes left out here ignore it. ApplyRop's result is not checked, so callers must have
        // tested the code with KnownRop.
        uint32_t d = RopNeedsSource(rop) && rop != SRCCOPY ? s.ReadBgra(x, y) : 0;
        ApplyRop(rop, row[x - dx], d, pat, &out);
        s.WriteBgra(x, y, out);
      }
    }
  }
}

// Without a brush object the pattern is opaque white.
uint32_t BrushBgra(DcObject* dc) {
  auto* b = FindAs<BrushObject>(dc->state.brush, Kind::Brush);
  return b ? OpaqueBgra(b->color) : 0xFFFFFFFFu;
}

// A blit's rectangles with negative sizes folded into mirroring: the device
// rectangle (origin applied) and the source rectangle both grow right and
// down.
struct Placement {
  // x, y, w and h are whole device pixels; the source rectangle is in doubles because it may start
  // between pixels or be scaled.
  int x = 0, y = 0, w = 0, h = 0;
  double sx = 0, sy = 0, sw = 0, sh = 0;
  bool mirror_x = false, mirror_y = false;
  // Pixels are copied one for one, without cairo.
  bool SameSize() const {
    // The start must be a whole number too: callers cut it to int, and at 2.5 that would pick
    // other pixels than the scaling path.
    return !mirror_x && !mirror_y && sw == w && sh == h && sx == std::floor(sx) && sy == std::floor(sy);
  }
};

// Each negative size moves the start to the other edge and toggles the mirror flag: x 100 with w
// -40 becomes x 60 with w 40. Negative on both source and destination cancels out. Only the
// destination's origin is added here, so callers add the source DC's origin themselves.
Placement Place(DcObject* dst, int x, int y, int w, int h, double sx, double sy, double sw, double sh) {
  Placement p;
  if (w < 0) {
    x += w;
    w = -w;
    p.mirror_x = !p.mirror_x;
  }
  if (h < 0) {
    y += h;
    h = -h;
    p.mirror_y = !p.mirror_y;
  }
  if (sw < 0) {
    sx += sw;
    sw = -sw;
    p.mirror_x = !p.mirror_x;
  }
  if (sh < 0) {
    sy += sh;
    sh = -sh;
    p.mirror_y = !p.mirror_y;
  }
  p.x = x + dst->state.origin.x, p.y = y + dst->state.origin.y, p.w = w, p.h = h;
  p.sx = sx, p.sy = sy, p.sw = sw, p.sh = sh;
  return p;
}

// The common path of BitBlt, StretchBlt, StretchDIBits and friends: 'src'
// is the whole source picture as a block.
BOOL Transfer(DcObject* dst, int x, int y, int w, int h, const Block* src, double sx, double sy,
              double sw, double sh, DWORD rop) {
  // These two flags only modify a blit and would keep the code from matching any case in ApplyRop.
  rop &= ~(CAPTUREBLT | NOMIRRORBITMAP);
  if (!KnownRop(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Surface* s = DcSurface(dst);
  if (!s) return FALSE;
  // A blit without area succeeds without painting, but only after the operation and the surface
  // were found valid.
  if (w == 0 || h == 0) return TRUE;
  const Placement p = Place(dst, x, y, w, h, sx, sy, sw, sh);
  // Checked after Place, so that a width of -40000 is caught as well; it bounds the block
  // allocated below.
  if (p.w > 32767 || p.h > 32767) return FALSE;
  uint32_t pat = BrushBgra(dst);
  // Operations without a source still go through PutBlock, using a block of brush colour that
  // gives them their size.
  if (!src || !RopNeedsSource(rop)) {
    Block fill;
    fill.width = p.w;
    fill.height = p.h;
    fill.px.assign(size_t(p.w) * p.h, pat);
    PutBlock(dst, *s, fill, p.x, p.y, rop, pat);
    return TRUE;
  }
  // Pixels asked for outside the source stay 0, and SRCCOPY writes that transparent black to the
  // destination. The scaling path below repeats edge pixels instead.
  if (p.SameSize()) {
    Block piece;
    piece.width = p.w;
    piece.height = p.h;
    piece.px.assign(size_t(p.w) * p.h, 0);
    for (int yy = 0; yy < p.h; ++yy) {
      int py = int(p.sy) + yy;
      if (py < 0 || py >= src->height) continue;
      for (int xx = 0; xx < p.w; ++xx) {
        int px = int(p.sx) + xx;
        if (px < 0 || px >= src->width) continue;
        piece.px[size_t(yy) * p.w + xx] = src->px[size_t(py) * src->width + px];
      }
    }
    PutBlock(dst, *s, piece, p.x, p.y, rop, pat);
    return TRUE;
  }
  // Only HALFTONE smooths; the other modes take the nearest pixel.
  bool smooth = dst->state.stretch_mode == HALFTONE;
  Block scaled = ScaleRect(*src, p.sx, p.sy, p.sw, p.sh, p.w, p.h, p.mirror_x, p.mirror_y, smooth);
  PutBlock(dst, *s, scaled, p.x, p.y, rop, pat);
  return TRUE;
}

// For each destination column (or row) of a nearest-neighbour blit, the
// source column (row) Transfer would read, or -1 where it reads nothing.
// Scaled maps come from cairo itself, sampling a one-row (one-column)
// picture of indices with the same matrix, so that both paths pick the
// same pixels.
std::vector<int> SampleMap(const Placement& p, bool vertical, int source_size) {
  const int n = vertical ? p.h : p.w;
  const double start = vertical ? p.sy : p.sx;
  std::vector<int> map(size_t(n), -1);
  // Unscaled, the map is a plain offset. A start of -2 with 5 columns and a wide enough source
  // gives -1, -1, 0, 1, 2.
  if (p.SameSize()) {
    for (int i = 0; i < n; ++i)
      if (int(start) + i >= 0 && int(start) + i < source_size) map[size_t(i)] = int(start) + i;
    return map;
  }
  Block index;
  index.width = vertical ? 1 : source_size;
  index.height = vertical ? source_size : 1;
  index.px.resize(size_t(source_size));
  // Each pixel holds its own index in the colour bits under a full alpha: index 300 is 0xFF00012C.
  // This leaves 24 bits for the index, and the scaling must not smooth, since a blend of two
  // indices would name an unrelated pixel.
  for (int i = 0; i < source_size; ++i) index.px[size_t(i)] = 0xFF000000u | uint32_t(i);
  const Block picked = vertical ? ScaleRect(index, 0, p.sy, 1, p.sh, 1, n, false, p.mirror_y, false)
                                : ScaleRect(index, p.sx, 0, p.sw, 1, n, 1, p.mirror_x, false, false);
  for (int i = 0; i < n; ++i) {
    const uint32_t v = picked.px[size_t(i)];
    // Alpha 0 means that nothing was sampled, so the entry keeps its -1.
    if (v >> 24) map[size_t(i)] = int(v & 0xFFFFFFu);
  }
  return map;
}

// One row of a row-wise blit: 3 or 4 bytes a pixel on either side, in the
// words ReadBgra and WriteBgra would pass.
template <int kFrom, int kTo>
void CopyRow(const uint8_t* in, uint8_t* out, const int* map, int n) {
  // The depths are template arguments, so the loop has no depth test left to make for each pixel.
  for (int i = 0; i < n; ++i, out += kTo) {
    const int c = map[i];
    if (c < 0) {
      std::memset(out, 0, kTo);
      continue;
    }
    const uint8_t* from = in + size_t(c) * kFrom;
    out[0] = from[0], out[1] = from[1], out[2] = from[2];
    // A 24-bit source has no alpha and counts as opaque; going to 24 bits, the alpha is dropped.
    if (kTo == 4) out[3] = kFrom == 4 ? from[3] : 0xFF;
  }
}

// StretchBlt's SRCCOPY between 24- and 32-bit surfaces without halftoning:
// whole rows, no BGRA blocks of the source. Gives what Transfer gives.
bool CanStretchRows(DcObject* dst, const Surface* ds, const Surface* ss, DWORD rop) {
  // The surfaces must differ, because rows are written while others are still to be read, and an
  // overlapping copy would pick up pixels already overwritten. Null surfaces are turned down here,
  // so callers need not test them first.
  return ds && ss && ds != ss && rop == SRCCOPY && dst->state.stretch_mode != HALFTONE &&
         (ds->bpp == 24 || ds->bpp == 32) && (ss->bpp == 24 || ss->bpp == 32);
}

BOOL StretchRows(DcObject* dst, Surface& ds, const Surface& ss, int x, int y, int w, int h, double sx, double sy,
                 double sw, double sh) {
  if (w == 0 || h == 0) return TRUE;
  const Placement p = Place(dst, x, y, w, h, sx, sy, sw, sh);
  if (p.w > 32767 || p.h > 32767) return FALSE;
  // The maps cover the whole unclipped destination, so they are indexed relative to p.x and p.y,
  // not from the clip's edge.
  const std::vector<int> columns = SampleMap(p, false, ss.width), rows = SampleMap(p, true, ss.height);
  const int from = ss.bpp / 8, to = ds.bpp / 8;
  for (const RECT& area : DrawArea(dst, ds)) {
    const int x0 = std::max<int>(area.left, p.x), x1 = std::min<int>(area.right, p.x + p.w);
    const int y0 = std::max<int>(area.top, p.y), y1 = std::min<int>(area.bottom, p.y + p.h);
    // This test must come before the map is used: with no columns, map[0] and map[n - 1] would lie
    // outside the visible run.
    if (x1 <= x0) continue;
    const int* map = columns.data() + (x0 - p.x);
    const int n = x1 - x0;
    // A one-for-one run of columns is one copy when the depths agree.
    const bool run = from == to && map[0] >= 0 && map[n - 1] == map[0] + n - 1 && p.SameSize();
    for (int row = y0; row < y1; ++row) {
      uint8_t* out = ds.Row(row) + size_t(x0) * to;
      const int source_row = rows[size_t(row - p.y)];
      // No source row here: the run becomes zero, the value Transfer would put there.
      if (source_row < 0) {
        std::memset(out, 0, size_t(n) * to);
        continue;
      }
      const uint8_t* in = ss.Row(source_row);
      if (run)
        std::memcpy(out, in + size_t(map[0]) * from, size_t(n) * to);
      else if (from == 3 && to == 3)
        CopyRow<3, 3>(in, out, map, n);
      else if (from == 3)
        CopyRow<3, 4>(in, out, map, n);
      else if (to == 3)
        CopyRow<4, 3>(in, out, map, n);
      else
        CopyRow<4, 4>(in, out, map, n);
    }
  }
  return TRUE;
}

// HALFTONE stretches of 24- and 32-bit pictures: the block Transfer would
// scale, computed from the source's rows and only where it can show.
// False leaves the blit to Transfer.
bool StretchHalftoneFrom(DcObject* dst, const Surface& src, int x, int y, int w, int h, double sx, double sy,
                         double sw, double sh, DWORD rop) {
  // Cases that StretchHalftone does not handle here, such as mirroring or a one-for-one size,
  // return false before a pixel is written, so the caller can start over with Transfer.
  rop &= ~(CAPTUREBLT | NOMIRRORBITMAP);
  if (dst->state.stretch_mode != HALFTONE || !KnownRop(rop) || !RopNeedsSource(rop) || w == 0 || h == 0)
    return false;
  Surface* ds = DcSurface(dst);
  if (!ds) return false;
  const Placement p = Place(dst, x, y, w, h, sx, sy, sw, sh);
  if (p.mirror_x || p.mirror_y || p.SameSize() || p.w > 32767 || p.h > 32767 ||
      !CanStretchHalftone(src, p.sx, p.sy, p.sw, p.sh, p.w, p.h))
    return false;
  // The box starts inside out, with its left edge at the far right, so the first visible area sets
  // all four sides and later ones widen it.
  int x0 = p.x + p.w, x1 = p.x, y0 = p.y + p.h, y1 = p.y;
  for (const RECT& area : DrawArea(dst, *ds)) {
    const int l = std::max<int>(area.left, p.x), r = std::min<int>(area.right, p.x + p.w);
    const int t = std::max<int>(area.top, p.y), b = std::min<int>(area.bottom, p.y + p.h);
    if (r <= l || b <= t) continue;
    x0 = std::min(x0, l), x1 = std::max(x1, r), y0 = std::min(y0, t), y1 = std::max(y1, b);
  }
  // Everything is clipped away, which counts as done; false would make the caller scale the
  // picture for nothing.
  if (x1 <= x0 || y1 <= y0) return true;
  Block part;
  part.width = x1 - x0;
  part.height = y1 - y0;
  part.px.resize(size_t(part.width) * size_t(part.height));
  // The full target size fixes the scale, while the offsets choose the part to compute. A target
  // at x 100, 400 wide, with a clip from 150 to 200 asks for 50 columns from offset 50.
  StretchHalftone(src, p.sx, p.sy, p.sw, p.sh, p.w, p.h, x0 - p.x, y0 - p.y, part.width, part.height, part.px.data());
  // The box may also span gaps between clip areas, so the block is clipped once more as it is
  // written.
  PutBlock(dst, *ds, part, x0, y0, rop, BrushBgra(dst));
  return true;
}

// The source DC's pixels around the rectangle the caller reads.
bool SourceBlock(DcObject* src, Block* out) {
  // The whole surface is copied, so coordinates in the block equal device coordinates, and a blit
  // within one surface reads the old pixels.
  Surface* s = DcSurface(src);
  if (!s) return false;
  *out = CopyRect(*s, 0, 0, s->width, s->height);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Blits

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int x_src, int y_src, DWORD rop) {
  Guard g(Lock());
  DcObject* d = FindDc(dest);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD plain = rop & ~(CAPTUREBLT | NOMIRRORBITMAP);
  // Without a need for a source, the source handle is not looked at and may be null.
  if (!RopNeedsSource(plain)) return Transfer(d, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
  DcObject* sdc = FindDc(src);
  if (!sdc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Surface* ss = DcSurface(sdc);
  // Unlike StretchBlt, which mirrors, this call refuses negative sizes.
  if (!ss || width < 0 || height < 0) return FALSE;
  // Only the rectangle that is read is copied out of the source.
  int sx = x_src + sdc->state.origin.x, sy = y_src + sdc->state.origin.y;
  Surface* ds = DcSurface(d);
  // Frames copied whole between 32-bit surfaces go row by row, without the
  // intermediate blocks: this is every window repaint.
  if (plain == SRCCOPY && ds && ds != ss && ds->bpp == 32 && ss->bpp == 32 && sx >= 0 && sy >= 0 &&
      sx + width <= ss->width && sy + height <= ss->height) {
    int dx = x + d->state.origin.x, dy = y + d->state.origin.y;
    for (const RECT& area : DrawArea(d, *ds)) {
      int x0 = std::max<int>(area.left, dx), x1 = std::min<int>(area.right, dx + width);
      int y0 = std::max<int>(area.top, dy), y1 = std::min<int>(area.bottom, dy + height);
      if (x1 <= x0) continue;
      // Clipping on the left or top moves the source start by the same amount: with dx 50, sx 10
      // and a clip starting at 60, reading starts at source column 10 + 60 - 50 = 20.
      for (int row = y0; row < y1; ++row)
        std::memcpy(ds->Row(row) + size_t(x0) * 4, ss->Row(sy + row - dy) + size_t(sx + x0 - dx) * 4,
                    size_t(x1 - x0) * 4);
    }
    return TRUE;
  }
  // Reached when a depth is 24 bits or the source rectangle leaves the surface; the maps then mark
  // what cannot be read.
  if (CanStretchRows(d, ds, ss, plain)) return StretchRows(d, *ds, *ss, x, y, width, height, sx, sy, width, height);
  // The copy is finished before anything is written, so moving pixels within one surface works
  // when the rectangles overlap. The block starts at the rectangle's corner, hence the source
  // position 0, 0 below.
  Block piece = CopyRect(*ss, sx, sy, width, height);
  return Transfer(d, x, y, width, height, &piece, 0, 0, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int x_src, int y_src,
                int src_width, int src_height, DWORD rop) {
  Guard g(Lock());
  DcObject* d = FindDc(dest);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD plain = rop & ~(CAPTUREBLT | NOMIRRORBITMAP);
  if (!RopNeedsSource(plain)) return Transfer(d, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
  DcObject* sdc = FindDc(src);
  if (!sdc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The ways are tried from cheapest to most general: nearest-neighbour rows, then halftone of the
  // visible part, then a copy of the whole source for Transfer.
  Surface* ss = DcSurface(sdc);
  Surface* ds = DcSurface(d);
  if (CanStretchRows(d, ds, ss, plain))
    return StretchRows(d, *ds, *ss, x, y, width, height, x_src + sdc->state.origin.x, y_src + sdc->state.origin.y,
                       src_width, src_height);
  if (ss && StretchHalftoneFrom(d, *ss, x, y, width, height, x_src + sdc->state.origin.x,
                                y_src + sdc->state.origin.y, src_width, src_height, plain))
    return TRUE;
  Block whole;
  if (!SourceBlock(sdc, &whole)) return FALSE;
  return Transfer(d, x, y, width, height, &whole, x_src + sdc->state.origin.x,
                  y_src + sdc->state.origin.y, src_width, src_height, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  // Codes that ApplyRop does not know are refused here as well, since RopNeedsSource is true for
  // them.
  if (!d || RopNeedsSource(rop & ~(CAPTUREBLT | NOMIRRORBITMAP))) return FALSE;
  return Transfer(d, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
}

// Returns the number of source rows, as a positive number even for a mirrored height, or 0 on
// failure.
int StretchDIBits(HDC hdc, int x_dest, int y_dest, int dest_width, int dest_height, int x_src,
                  int y_src, int src_width, int src_height, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  if (!d) return 0;
  // 24-bit rows are read where they lie, as StretchBlt reads a section's.
  Surface* ds = DcSurface(d);
  // Only uncompressed 24-bit data with sides up to 65535 is read in place. Everything else goes
  // through ReadDibPixels below. The null tests come first because the header is read right after
  // them.
  if (bmi && bits && bmi->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) && bmi->bmiHeader.biCompression == BI_RGB &&
      bmi->bmiHeader.biBitCount == 24 && bmi->bmiHeader.biWidth > 0 && bmi->bmiHeader.biWidth <= 65535 &&
      bmi->bmiHeader.biHeight != 0 && bmi->bmiHeader.biHeight >= -65535 && bmi->bmiHeader.biHeight <= 65535) {
    // A view that borrows the caller's bits. It is used only as a source, so casting away const
    // does not lead to writes.
    Surface view;
    view.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
    view.width = bmi->bmiHeader.biWidth;
    view.height = bmi->bmiHeader.biHeight < 0 ? -bmi->bmiHeader.biHeight : bmi->bmiHeader.biHeight;
    view.bpp = 24;
    view.stride = DibStride(view.width, 24);
    view.top_down = bmi->bmiHeader.biHeight < 0;
    // The view counts rows from the top, a bottom-up source rectangle from the bottom: with height
    // 100, y_src 10 and 20 rows, the top row is 100 - 10 - 20 = 70.
    const double sy = view.top_down ? y_src : double(view.height - y_src - src_height);
    if (CanStretchRows(d, ds, &view, rop & ~(CAPTUREBLT | NOMIRRORBITMAP))) {
      if (!StretchRows(d, *ds, view, x_dest, y_dest, dest_width, dest_height, x_src, sy, src_width, src_height))
        return 0;
      return src_height < 0 ? -src_height : src_height;
    }
    if (StretchHalftoneFrom(d, view, x_dest, y_dest, dest_width, dest_height, x_src, sy, src_width, src_height, rop))
      return src_height < 0 ? -src_height : src_height;
  }
  Block whole;
  if (!ReadDibPixels(bmi, bits, usage, &whole.width, &whole.height, &whole.px)) return 0;
  // Source rows of a bottom-up DIB count from its bottom edge.
  double sy = bmi->bmiHeader.biHeight > 0 ? double(whole.height - y_src - src_height) : y_src;
  if (bmi->bmiHeader.biHeight > 0) {
    // Rows were read top first; a bottom-up source rectangle is the same
    // area seen from the other edge, so no mirroring is implied.
  }
  if (!Transfer(d, x_dest, y_dest, dest_width, dest_height, &whole, x_src, sy, src_width, src_height,
                rop))
    return 0;
  return src_height < 0 ? -src_height : src_height;
}

int SetDIBitsToDevice(HDC hdc, int x_dest, int y_dest, DWORD width, DWORD height, int x_src,
                      int y_src, UINT start_scan, UINT lines, const void* bits,
                      const BITMAPINFO* bmi, UINT usage) {
  (void)start_scan;
  // Source and destination sizes are equal and neither is mirrored, so for ordinary sizes the
  // pixels are copied one for one.
  int n = StretchDIBits(hdc, x_dest, y_dest, int(width), int(height), x_src, y_src, int(width),
                        int(height), bits, bmi, usage, SRCCOPY);
  return n ? int(std::min<UINT>(lines, height)) : 0;
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int x_src, int y_src,
                int src_width, int src_height, BLENDFUNCTION blend) {
  Guard g(Lock());
  DcObject* d = FindDc(dest);
  DcObject* sdc = FindDc(src);
  if (!d || !sdc || blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || src_width < 0 ||
      src_height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Surface* ss = DcSurface(sdc);
  if (!ss) return FALSE;
  int sx = x_src + sdc->state.origin.x, sy = y_src + sdc->state.origin.y;
  // The source rectangle must lie wholly inside the surface; unlike the other blits, this one does
  // not fill in missing pixels.
  if (sx < 0 || sy < 0 || sx + src_width > ss->width || sy + src_height > ss->height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Leaves before the scale factors below divide by the source size.
  if (width == 0 || height == 0 || src_width == 0 || src_height == 0) return TRUE;
  // A private copy lets the alpha be changed without touching the source DC, and lets both DCs
  // share a surface.
  Block piece = CopyRect(*ss, sx, sy, src_width, src_height);
  // Without AC_SRC_ALPHA the source's top byte has no meaning and would make pixels vanish:
  // 0x00102030 has to become 0xFF102030.
  if (!(blend.AlphaFormat & AC_SRC_ALPHA))
    for (uint32_t& v : piece.px) v |= 0xFF000000u;
  DcCairo c(d);
  if (!c) return FALSE;
  cairo_surface_t* in = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(piece.px.data()), CAIRO_FORMAT_ARGB32, src_width, src_height,
      src_width * 4);
  cairo_t* cr = c.cr();
  cairo_rectangle(cr, x, y, width, height);
  // With edge pixels repeated, the source has no bounds of its own, so this clip is what keeps the
  // paint inside the destination rectangle.
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  // The order matters: move, then scale, then set the source, so that the picture's corner lands
  // on (x, y) and its size becomes width by height.
  cairo_scale(cr, double(width) / src_width, double(height) / src_height);
  cairo_set_source_surface(cr, in, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // The constant alpha applies on top of the pixel alpha; 128 gives about 0.5.
  cairo_paint_with_alpha(cr, blend.SourceConstantAlpha / 255.0);
  // This drops only our own reference; the context may still hold the surface as its source. The
  // pixels outlive it because piece is declared before c and so is destroyed after it.
  cairo_surface_destroy(in);
  return TRUE;
}

int SetStretchBltMode(HDC hdc, int mode) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  // The valid modes are taken as one range. 0 reports failure, and the old mode then stays in
  // force.
  if (!d || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int old = d->state.stretch_mode;
  d->state.stretch_mode = mode;
  return old;
}

int GetStretchBltMode(HDC hdc) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  return d ? d->state.stretch_mode : 0;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  Surface* s = DcSurface(d);
  if (!s) return CLR_INVALID;
  x += d->state.origin.x;
  y += d->state.origin.y;
  // Only the surface bounds count for reading; the clip is not consulted, whereas SetPixel does
  // respect it.
  if (x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
  return ToColorref(s->ReadBgra(x, y));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  Surface* s = DcSurface(d);
  if (!s) return CLR_INVALID;
  x += d->state.origin.x;
  y += d->state.origin.y;
  if (x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
  // A point outside the clip falls through to CLR_INVALID, so the caller can tell that nothing was
  // painted.
  for (const RECT& r : DrawArea(d, *s))
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
      s->WriteBgra(x, y, OpaqueBgra(color));
      return color;
    }
  return CLR_INVALID;
}

// ---------------------------------------------------------------------------
// Brushes, pens and shapes

HBRUSH CreateSolidBrush(COLORREF color) {
  Guard g(Lock());
  auto b = std::make_unique<BrushObject>();
  // The top byte is dropped, so only the three colour channels are stored.
  b->color = color & 0xFFFFFF;
  return AddObject(std::move(b));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_NULL) return nullptr;
  Guard g(Lock());
  auto p = std::make_unique<PenObject>();
  p->style = style;
  // Widths of 0 and below become 1, so the drawing code can take half of the width or build dashes
  // from it without meeting zero.
  p->width = std::max(1, width);
  p->color = color & 0xFFFFFF;
  return AddObject(std::move(p));
}

namespace {

bool FillRectWith(DcObject* d, const RECT& r, COLORREF color) {
  // Opaque fills of 32-bit pixels are plain stores; no cairo context needed.
  Surface* s = DcSurface(d);
  if (s && s->bpp == 32) {
    uint32_t v = OpaqueBgra(color);
    // This path writes to the surface itself, so it has to add the DC's origin and apply the clip
    // by hand.
    int l = r.left + d->state.origin.x, t = r.top + d->state.origin.y;
    int rr = r.right + d->state.origin.x, b = r.bottom + d->state.origin.y;
    for (const RECT& area : DrawArea(d, *s)) {
      int x0 = std::max<int>(area.left, l), x1 = std::min<int>(area.right, rr);
      int y0 = std::max<int>(area.top, t), y1 = std::min<int>(area.bottom, b);
      for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->Row(y));
        // When the clip leaves nothing, x1 may be less than x0; the max makes that an empty range
        // instead of a reversed one.
        std::fill(row + x0, row + std::max(x0, x1), v);
      }
    }
    return true;
  }
  DcCairo c(d);
  if (!c) return false;
  cairo_t* cr = c.cr();
  // Hard edges and plain replacement, so that this path gives solid pixels like the 32-bit one.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceColorref(cr, color);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
  return true;
}

// Applies the DC's pen to a cairo context; false for the null pen.
bool UsePen(DcObject* d, cairo_t* cr) {
  auto* p = FindAs<PenObject>(d->state.pen, Kind::Pen);
  if (!p || p->style == PS_NULL) return false;
  SetSourceColorref(cr, p->color);
  cairo_set_line_width(cr, p->width);
  // Dash lengths grow with the pen: a dashed pen of width 2 paints 12 units and skips 4. Styles
  // without a case below stay solid.
  double u = p->width;
  switch (p->style) {
    case PS_DASH: {
      double dash[] = {6 * u, 2 * u};
      cairo_set_dash(cr, dash, 2, 0);
      break;
    }
    case PS_DOT: {
      double dash[] = {u, u};
      cairo_set_dash(cr, dash, 2, 0);
      break;
    }
    case PS_DASHDOT: {
      double dash[] = {6 * u, 2 * u, u, 2 * u};
      cairo_set_dash(cr, dash, 4, 0);
      break;
    }
    case PS_DASHDOTDOT: {
      double dash[] = {6 * u, 2 * u, u, 2 * u, u, 2 * u};
      cairo_set_dash(cr, dash, 6, 0);
      break;
    }
  }
  return true;
}

// A line of width 1 centred on x 5 would cover 4.5 to 5.5; moved by 0.5 it covers exactly 5 to 6.
// Even widths already end on pixel edges.
double PenOffset(DcObject* d) {
  auto* p = FindAs<PenObject>(d->state.pen, Kind::Pen);
  // Odd widths centre on the pixel, as GDI paints them.
  return p && (p->width % 2) == 1 ? 0.5 : 0.0;
}

enum class ShapeKind { Rect, Ellipse, RoundRect };

// Fills with the brush first and strokes the pen over it, so the outline stays whole. A missing
// brush or pen just skips its half, and the call still succeeds.
BOOL Shape(HDC hdc, int l, int t, int r, int b, ShapeKind kind, int rw = 0, int rh = 0) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  if (!d) return FALSE;
  DcCairo c(d);
  if (!c) return FALSE;
  cairo_t* cr = c.cr();
  cairo_set_antialias(cr, kind == ShapeKind::Rect ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  auto path = [&](double inset) {
    // The outline is drawn inset by half the pen width so that it stays inside the rectangle. From
    // 10 to 20 with a pen of 2, the path runs from 11 to 19 and the stroke covers 10 to 20. If
    // nothing is left after the inset, there is no path.
    double x = l + inset, y = t + inset, w = r - l - 2 * inset, h = b - t - 2 * inset;
    if (w <= 0 || h <= 0) return false;
    cairo_new_path(cr);
    if (kind == ShapeKind::Rect) {
      cairo_rectangle(cr, x, y, w, h);
    } else if (kind == ShapeKind::Ellipse) {
      // The scaling that turns a unit circle into the ellipse applies to the path alone. It is
      // undone before the stroke, or the pen would be stretched along with it.
      cairo_save(cr);
      cairo_translate(cr, x + w / 2, y + h / 2);
      cairo_scale(cr, w / 2, h / 2);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr);
    } else {
      // rw and rh are full widths of the corner ellipse, hence the halves, capped at half the
      // shape: in a width of 40, rw 30 gives a radius of 15 and rw 100 gives 20.
      double rx = std::min(rw / 2.0, w / 2), ry = std::min(rh / 2.0, h / 2);
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_move_to(cr, rx, 0);
      auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        // A radius of 0 would make the matrix singular and put the context into an error state, so
        // square corners use a tiny arc.
        cairo_scale(cr, std::max(rx, 0.01), std::max(ry, 0.01));
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
      };
      // Clockwise from the top right. cairo_arc joins each arc to the last point by a line, which
      // draws the straight sides, so the order must stay.
      corner(w - rx, ry, -M_PI / 2);
      corner(w - rx, h - ry, 0);
      corner(rx, h - ry, M_PI / 2);
      corner(rx, ry, M_PI);
      cairo_close_path(cr);
      cairo_restore(cr);
    }
    return true;
  };
  auto* brush = FindAs<BrushObject>(d->state.brush, Kind::Brush);
  if (brush && !brush->null_brush && path(0)) {
    SetSourceColorref(cr, brush->color);
    cairo_fill(cr);
  }
  if (UsePen(d, cr)) {
    // UsePen returned true, so the pen exists and the pointer needs no test.
    auto* p = FindAs<PenObject>(d->state.pen, Kind::Pen);
    if (path(p->width / 2.0)) cairo_stroke(cr);
  }
  return TRUE;
}

}  // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  BrushObject* b = FindAs<BrushObject>(brush, Kind::Brush);
  if (!d || !rect || !b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null brush paints nothing, yet this is a success, not an error.
  if (b->null_brush) return 1;
  return FillRectWith(d, *rect, b->color) ? 1 : 0;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  BrushObject* b = FindAs<BrushObject>(brush, Kind::Brush);
  if (!d || !rect || !b) return 0;
  if (rect->right <= rect->left || rect->bottom <= rect->top || b->null_brush) return 1;
  const RECT& r = *rect;
  // Four strips, each one unit thick and inside the rectangle. The corners are painted twice,
  // which does not show because the fill is opaque.
  FillRectWith(d, RECT{r.left, r.top, r.right, r.top + 1}, b->color);
  FillRectWith(d, RECT{r.left, r.bottom - 1, r.right, r.bottom}, b->color);
  FillRectWith(d, RECT{r.left, r.top, r.left + 1, r.bottom}, b->color);
  FillRectWith(d, RECT{r.right - 1, r.top, r.right, r.bottom}, b->color);
  return 1;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  if (!d) return FALSE;
  // The old position is handed out before it is overwritten. LineTo starts from the stored one.
  if (old) *old = d->state.position;
  d->state.position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  if (!d) return FALSE;
  POINT from = d->state.position;
  // The position moves before any drawing, so it also advances with a null pen or when no context
  // can be had.
  d->state.position = POINT{x, y};
  DcCairo c(d);
  if (!c) return TRUE;
  cairo_t* cr = c.cr();
  if (!UsePen(d, cr)) return TRUE;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  double o = PenOffset(d);
  // The end point itself is not painted; horizontal and vertical runs
  // stop at the pixel before it, as GDI lines do.
  double ex = x, ey = y;
  // The half-pixel offset goes only across the line. From (2, 5) to (8, 5) with width 1, the
  // stroke covers x 2 to 8 and y 5 to 6, that is pixels 2 to 7; an offset along the line as well
  // would shift its ends.
  if (from.y == y) {
    cairo_move_to(cr, from.x, from.y + o);
    cairo_line_to(cr, ex, ey + o);
  } else if (from.x == x) {
    cairo_move_to(cr, from.x + o, from.y);
    cairo_line_to(cr, ex + o, ey);
  } else {
    cairo_move_to(cr, from.x + o, from.y + o);
    cairo_line_to(cr, ex + o, ey + o);
  }
  cairo_stroke(cr);
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  if (!d) return FALSE;
  // LineTo draws from and changes the current position, so it is borrowed here and put back at the
  // end. The nested call takes the lock again, which works because the mutex is recursive. Each
  // segment is a stroke of its own, so dashes start anew at every point.
  POINT saved = d->state.position;
  d->state.position = points[0];
  for (int i = 1; i < count; ++i) LineTo(hdc, points[i].x, points[i].y);
  d->state.position = saved;
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  if (!d) return FALSE;
  DcCairo c(d);
  if (!c) return FALSE;
  cairo_t* cr = c.cr();
  auto path = [&](double o) {
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x + o, points[0].y + o);
    for (int i = 1; i < count; ++i) cairo_line_to(cr, points[i].x + o, points[i].y + o);
    cairo_close_path(cr);
  };
  // Areas enclosed an even number of times stay empty, such as the middle of a five-pointed star
  // drawn in one line.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  auto* brush = FindAs<BrushObject>(d->state.brush, Kind::Brush);
  if (brush && !brush->null_brush) {
    path(0);
    SetSourceColorref(cr, brush->color);
    cairo_fill(cr);
  }
  if (UsePen(d, cr)) {
    // The path is built again because cairo_fill consumed it. The outline is centred on the
    // points, not inset as in Shape.
    path(PenOffset(d));
    cairo_stroke(cr);
  }
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return Shape(hdc, left, top, right, bottom, ShapeKind::Rect);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return Shape(hdc, left, top, right, bottom, ShapeKind::Ellipse);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  return Shape(hdc, left, top, right, bottom, ShapeKind::RoundRect, width, height);
}

// ---------------------------------------------------------------------------
// Text state

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->state.text_color;
  // With the top byte masked off, a stored colour cannot equal CLR_INVALID, so that return value
  // clearly means failure.
  d->state.text_color = color & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC hdc) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  return d ? d->state.text_color : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->state.bk_color;
  d->state.bk_color = color & 0xFFFFFF;
  return old;
}

COLORREF GetBkColor(HDC hdc) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  return d ? d->state.bk_color : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  // 0 is neither of the two accepted modes, so it can report an error; the stored mode is then
  // unchanged.
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = d->state.bk_mode;
  d->state.bk_mode = mode;
  return old;
}

int GetBkMode(HDC hdc) {
  Guard g(Lock());
  DcObject* d = FindDc(hdc);
  return d ? d->state.bk_mode : 0;
}
