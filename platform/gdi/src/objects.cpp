// Handle tables, bitmaps and DIB sections, DCs and their selected objects,
// regions, palettes and movable memory.
#include "internal.h"

#include <win32/surface.h>
#include <win32/window.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace gdi_internal {

namespace {

// Objects and DCs sit in separate maps but take their keys from the one counter, so a handle value
// found in one map cannot also be a key of the other. GetObjectType depends on this when it tries
// both. Every access needs Lock() held.
struct Tables {
  // Handles are never reused, so a deleted handle can never reach a new
  // object.
  uintptr_t next = 0x10000;
  // The map owns each object on the heap, so a pointer from FindObject survives later insertions
  // and rehashing. It dies when DeleteObject erases the entry.
  std::unordered_map<uintptr_t, std::unique_ptr<GdiObject>> objects;
  std::unordered_map<uintptr_t, std::unique_ptr<DcObject>> dcs;
  // Deleted while still selected into a DC: freed when the last DC lets go.
  std::vector<std::unique_ptr<GdiObject>> zombies;
  // Maps a stock index to the handle MakeStock made for it on first request, including the private
  // kDefaultBitmap index.
  std::unordered_map<int, HGDIOBJ> stock;
};

// Allocated once and not destroyed, so code running in static destructors at exit still finds
// valid tables.
Tables& T() {
  static Tables* tables = new Tables();  // lives as long as the process
  return *tables;
}

// A null or unknown handle is skipped without error. RetainState needs that, because the bitmap
// slot is null in surface, window and screen DCs.
void Retain(HGDIOBJ h) {
  if (GdiObject* o = FindObject(h)) o->select_count++;
}

// Undoes one Retain. The count stops at zero, and a handle that has already left the object table
// is ignored.
void ReleaseSelected(HGDIOBJ h) {
  if (!h) return;
  auto& t = T();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it != t.objects.end()) {
    if (it->second->select_count > 0) it->second->select_count--;
  }
}

// Each copy of a DcState holds its own count on the objects it names, the current state and every
// saved one alike. A brush selected into one DC that was then saved once has a count of 2.
void RetainState(const DcState& s) {
  Retain(s.bitmap);
  Retain(s.brush);
  Retain(s.pen);
  Retain(s.font);
  Retain(s.palette);
}

// The counterpart of RetainState. It must run once for each state that is dropped or overwritten,
// or DeleteObject would go on treating the objects as selected.
void ReleaseState(const DcState& s) {
  for (HGDIOBJ h : {s.bitmap, s.brush, s.pen, s.font, s.palette}) ReleaseSelected(h);
}

}  // namespace

// The mutex has to be recursive because public calls nest: SelectObject calls SelectClipRgn for a
// region, and CreateDIBitmap calls DeleteObject, each locking again on the same thread. Like the
// tables, it is not destroyed at exit.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* m = new std::recursive_mutex();
  return *m;
}

// Takes ownership and returns the new key as the handle: the first is 0x10000, the next 0x10010.
// Zero is therefore free to mean failure. The caller must hold Lock().
HGDIOBJ AddObject(std::unique_ptr<GdiObject> object) {
  auto& t = T();
  uintptr_t h = t.next;
  t.next += 0x10;
  t.objects[h] = std::move(object);
  return reinterpret_cast<HGDIOBJ>(h);
}

// Returns a borrowed pointer, or null for an unknown handle. Null handles need no test of their
// own, since the counter starts above zero. Hold Lock() for as long as the pointer is in use.
GdiObject* FindObject(HGDIOBJ handle) {
  auto& t = T();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second.get();
}

// Stores the DC without touching selection counts, so the caller must have run InitDcState on it
// first. RemoveDc later gives back the counts taken there.
HDC AddDc(std::unique_ptr<DcObject> dc) {
  auto& t = T();
  uintptr_t h = t.next;
  t.next += 0x10;
  t.dcs[h] = std::move(dc);
  return reinterpret_cast<HDC>(h);
}

DcObject* FindDc(HDC hdc) {
  auto& t = T();
  auto it = t.dcs.find(reinterpret_cast<uintptr_t>(hdc));
  return it == t.dcs.end() ? nullptr : it->second.get();
}

// Releases the current state and every saved one before the erase, because those states live
// inside the DcObject that the erase destroys. An unknown handle does nothing. The caller is
// responsible for telling the window provider.
void RemoveDc(HDC hdc) {
  auto& t = T();
  auto it = t.dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == t.dcs.end()) return;
  ReleaseState(it->second->state);
  for (const DcState& s : it->second->saved) ReleaseState(s);
  t.dcs.erase(it);
}

// Surface and window DCs carry their own pixels. Other types look the selected bitmap up by handle
// at each call, so a bitmap that was deleted, or a screen DC whose slot is null, gives null and
// not a stale pointer.
Surface* DcSurface(DcObject* dc) {
  if (!dc) return nullptr;
  if (dc->type == DcObject::Type::Surface || dc->type == DcObject::Type::Window)
    return dc->external.bits ? &dc->external : nullptr;
  if (auto* b = FindAs<BitmapObject>(dc->state.bitmap, Kind::Bitmap)) return &b->surface;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Surface pixels

uint32_t Surface::ReadBgra(int x, int y) const {
  // There is no bounds check: x and y must lie inside the surface. Row() hides the storage order,
  // so y counts from the top for bottom-up pixels too.
  const uint8_t* row = Row(y);
  auto from_table = [&](unsigned index) -> uint32_t {
    // A colour table may be shorter than the depth allows, for example when biClrUsed is 10 in an
    // 8-bit DIB. Indexes past its end read as opaque black and not as stray memory.
    if (index >= colors.size()) return 0xFF000000u;
    const RGBQUAD& q = colors[index];
    return 0xFF000000u | (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
  };
  switch (bpp) {
    // The word is returned with its own alpha byte, while the other supported depths come back
    // with alpha 255. memcpy avoids assuming that the row is aligned for 32-bit loads.
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + x * 4, 4);
      return v;
    }
    case 24:
      return 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) |
             row[x * 3];
    case 16: {
      uint16_t v = uint16_t(row[x * 2] | (row[x * 2 + 1] << 8));
      // Five bits for each colour, red highest. Scaling by 255/31 maps 31 to 255 exactly and 16 to
      // 131, so the word 0x7C00 reads as 0xFFFF0000.
      uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      return 0xFF000000u | ((r * 255 / 31) << 16) | ((g * 255 / 31) << 8) | (b * 255 / 31);
    }
    case 8:
      return from_table(row[x]);
    case 4:
      // Two pixels share a byte, the left one in the high half. Pixel 3 is the low half of byte 1.
      return from_table((x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4));
    case 1:
      // The leftmost pixel is the top bit of its byte. Pixel 10 is in byte 1, shifted down by 7 -
      // 2 = 5.
      return from_table((row[x / 8] >> (7 - (x & 7))) & 1);
  }
  return 0;
}

namespace {
// Scans the whole table for the smallest squared RGB distance. The comparison is strict, so the
// lowest index wins a tie. The largest possible distance, 3 * 255 * 255 = 195075, is far below the
// starting value, so the first entry always replaces it. An empty table gives 0.
unsigned NearestIndex(const std::vector<RGBQUAD>& table, uint32_t bgra) {
  int r = (bgra >> 16) & 0xFF, g = (bgra >> 8) & 0xFF, b = bgra & 0xFF;
  unsigned best = 0;
  int best_d = 1 << 30;
  for (size_t i = 0; i < table.size(); ++i) {
    int dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = unsigned(i);
    }
  }
  return best;
}
}  // namespace

// The reverse of ReadBgra, with the same need for x and y in range. Alpha survives only at 32
// bits; lower depths drop it, and palette depths search the colour table for every pixel written.
void Surface::WriteBgra(int x, int y, uint32_t bgra) {
  uint8_t* row = Row(y);
  switch (bpp) {
    case 32:
      std::memcpy(row + x * 4, &bgra, 4);
      return;
    case 24:
      row[x * 3] = uint8_t(bgra);
      row[x * 3 + 1] = uint8_t(bgra >> 8);
      row[x * 3 + 2] = uint8_t(bgra >> 16);
      return;
    case 16: {
      // Keeps the top five bits of each channel, so red moves down by 16 + 3 = 19. The loss shows
      // on a round trip: 128 is stored as 16 and read back as 131.
      uint16_t v = uint16_t((((bgra >> 19) & 31) << 10) | (((bgra >> 11) & 31) << 5) |
                            ((bgra >> 3) & 31));
      row[x * 2] = uint8_t(v);
      row[x * 2 + 1] = uint8_t(v >> 8);
      return;
    }
    case 8:
      row[x] = uint8_t(NearestIndex(colors, bgra));
      return;
    case 4: {
      unsigned i = NearestIndex(colors, bgra) & 0x0F;
      // The byte also holds the neighbouring pixel, so the other half is kept. Writing index 5 at
      // x = 3 replaces just the low half of byte 1.
      row[x / 2] = (x & 1) ? uint8_t((row[x / 2] & 0xF0) | i) : uint8_t((row[x / 2] & 0x0F) | (i << 4));
      return;
    }
    case 1: {
      unsigned i = NearestIndex(colors, bgra) & 1;
      // For x = 10 the mask is 0x80 >> 2 = 0x20 in byte 1; the other seven pixels of that byte
      // stay as they are.
      uint8_t mask = uint8_t(0x80 >> (x & 7));
      row[x / 8] = i ? uint8_t(row[x / 8] | mask) : uint8_t(row[x / 8] & ~mask);
      return;
    }
  }
}

// An unusable surface leaves image_ null, which callers must test through get(). The surface must
// outlive this object, because the destructor may write the shadow back into it.
CairoAccess::CairoAccess(Surface* s) : surface_(s) {
  if (!s || !s->bits || s->width <= 0 || s->height <= 0) return;
  if (s->Direct()) {
    // Cairo draws straight into the surface's own memory here, and shadow_ stays empty. Cairo
    // wants an ARGB32 stride that is a multiple of 4, which DibStride produces and
    // gdi_CreateSurfaceDC checks.
    image_ = cairo_image_surface_create_for_data(s->bits, CAIRO_FORMAT_ARGB32, s->width,
                                                 s->height, s->stride);
    return;
  }
  int stride = s->width * 4;
  shadow_.resize(static_cast<size_t>(stride) * s->height);
  // The shadow is top-down whatever the source order. For a bottom-up surface 100 rows high,
  // shadow row 0 comes from memory row 99.
  for (int y = 0; y < s->height; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(shadow_.data() + static_cast<size_t>(y) * stride);
    if (s->bpp == 32) {
      std::memcpy(out, s->Row(y), stride);
    } else {
      for (int x = 0; x < s->width; ++x) out[x] = s->ReadBgra(x, y);
    }
  }
  image_ = cairo_image_surface_create_for_data(shadow_.data(), CAIRO_FORMAT_ARGB32, s->width,
                                               s->height, stride);
}

CairoAccess::~CairoAccess() {
  if (!image_) return;
  // Cairo may still hold pending drawing, so the image is flushed and destroyed before the shadow
  // is read.
  cairo_surface_flush(image_);
  cairo_surface_destroy(image_);
  // An empty shadow means that cairo worked in place. MarkClean spares read-only users the
  // write-back, which at palette depths means a table search per pixel and could move a pixel to a
  // lower index with the same colour.
  if (shadow_.empty() || !dirty_) return;
  Surface* s = surface_;
  int stride = s->width * 4;
  // The whole surface is rewritten, not just the area drawn on. Anything stored directly in the
  // surface while the access was open is therefore overwritten.
  for (int y = 0; y < s->height; ++y) {
    auto* in = reinterpret_cast<const uint32_t*>(shadow_.data() + static_cast<size_t>(y) * stride);
    if (s->bpp == 32) {
      std::memcpy(s->Row(y), in, stride);
    } else {
      for (int x = 0; x < s->width; ++x) s->WriteBgra(x, y, in[x]);
    }
  }
}

// On failure cr_ stays null and the object tests false, so callers must check it before drawing.
DcCairo::DcCairo(DcObject* dc) {
  Surface* s = DcSurface(dc);
  if (!s) return;
  access_ = std::make_unique<CairoAccess>(s);
  if (!access_->get()) return;
  cr_ = cairo_create(access_->get());
  // The clip is in device coordinates and has to be applied before the translation below, or it
  // would shift with the origin. A clipped state with no rectangles gives cairo an empty path,
  // which clips everything away.
  if (dc->state.clipped) {
    for (const RECT& r : dc->state.clip)
      cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr_);
  }
  // With an origin of (10, 20), a shape drawn at (0, 0) lands on pixel (10, 20).
  cairo_translate(cr_, dc->state.origin.x, dc->state.origin.y);
}

DcCairo::~DcCairo() {
  // The context must go first. access_ is destroyed after this body, and that is when the shadow
  // is written back.
  if (cr_) cairo_destroy(cr_);
}

// ---------------------------------------------------------------------------
// Reading packed DIB rows of any depth

bool ReadDibPixels(const BITMAPINFO* bmi, const void* bits, UINT usage, int* width, int* height,
                   std::vector<uint32_t>* pixels) {
  // Decodes by laying a temporary Surface over the caller's bits and reading each pixel through
  // ReadBgra. The result is top row first whatever the DIB's order. The outputs are untouched when
  // it returns false.
  if (!bmi || !bits) return false;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && h.biBitCount == 32))
    return false;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  int w = h.biWidth, hh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Bounds the stride arithmetic: the widest row, 65535 * 32 + 31 = 2097151 bits, fits easily in
  // an int.
  if (w <= 0 || hh <= 0 || w > 65535 || hh > 65535) return false;
  Surface view;
  // The const is cast away just to fill the Surface field; only ReadBgra runs on this view, so the
  // caller's pixels are not written.
  view.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
  view.width = w;
  view.height = hh;
  view.bpp = bpp;
  // Rows must be padded as in a DIB. Ten pixels at 24 bits are 240 bits, which round up to 8
  // words, or 32 bytes.
  view.stride = DibStride(w, bpp);
  view.top_down = h.biHeight < 0;
  if (bpp <= 8) {
    // A zero biClrUsed means the full table for the depth: 2, 16 or 256 entries. Larger claims are
    // cut to 256, which limits how much is read after the header.
    size_t n = h.biClrUsed ? h.biClrUsed : (1u << bpp);
    if (n > 256) n = 256;
    // The table begins biSize bytes in, so headers longer than BITMAPINFOHEADER are stepped over
    // correctly.
    const auto* table = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
    view.colors.resize(n);
    // No DC reaches this function to resolve palette indexes, so they become an even grey ramp.
    // With 16 entries the step is 17, from 0 up to 255; the inner test avoids dividing by zero for
    // a single entry.
    if (usage == DIB_PAL_COLORS) {
      for (size_t i = 0; i < n; ++i) {
        uint8_t g = uint8_t(i * 255 / (n > 1 ? n - 1 : 1));
        view.colors[i] = RGBQUAD{g, g, g, 0};
      }
    } else {
      std::memcpy(view.colors.data(), table, n * sizeof(RGBQUAD));
    }
  }
  pixels->resize(static_cast<size_t>(w) * hh);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = view.ReadBgra(x, y);
      // 32-bit DIBs from files and devices keep their alpha byte; a fully
      // transparent 32-bit picture is almost always an RGB one with a zero
      // reserved byte, which we show opaque.
      (*pixels)[static_cast<size_t>(y) * w + x] = v;
    }
  if (bpp == 32) {
    // One non-zero alpha byte anywhere keeps the alpha of the whole picture as it was read.
    bool any_alpha = false;
    for (uint32_t v : *pixels)
      if (v >> 24) {
        any_alpha = true;
        break;
      }
    if (!any_alpha)
      for (uint32_t& v : *pixels) v |= 0xFF000000u;
  }
  *width = w;
  *height = hh;
  return true;
}

}  // namespace gdi_internal

using namespace gdi_internal;

namespace {

// A private index above the ones GetStockObject accepts, so that call cannot hand this bitmap out.
constexpr int kDefaultBitmap = 0x100;

// Builds a stock object on first use and returns the same handle from then on. An unknown index
// gives null and is not cached. The caller must hold Lock().
HGDIOBJ MakeStock(int index) {
  auto& t = T();
  auto it = t.stock.find(index);
  if (it != t.stock.end()) return it->second;
  std::unique_ptr<GdiObject> o;
  switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH: {
      // Indexed directly by the stock number, so the order must follow the constants from
      // WHITE_BRUSH (0) to NULL_BRUSH (5).
      static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                        RGB(64, 64, 64), RGB(0, 0, 0), 0};
      auto b = std::make_unique<BrushObject>();
      b->color = colors[index];
      b->null_brush = index == NULL_BRUSH;
      o = std::move(b);
      break;
    }
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN: {
      auto p = std::make_unique<PenObject>();
      p->color = index == WHITE_PEN ? RGB(255, 255, 255) : 0;
      p->style = index == NULL_PEN ? PS_NULL : PS_SOLID;
      o = std::move(p);
      break;
    }
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      auto f = std::make_unique<FontObject>();
      f->log.lfHeight = -12;
      f->log.lfWeight = FW_NORMAL;
      // Copies at most LF_FACESIZE - 1 characters. The terminator comes from the LOGFONTW being
      // zeroed when the object is created.
      std::wcsncpy(f->log.lfFaceName, L"微软雅黑", LF_FACESIZE - 1);
      o = std::move(f);
      break;
    }
    case kDefaultBitmap: {
      // What a new memory DC holds until a bitmap is selected: 1 x 1.
      auto b = std::make_unique<BitmapObject>();
      b->surface.width = b->surface.height = 1;
      b->surface.stride = 4;
      b->surface.owned.assign(4, 0);
      b->surface.bits = b->surface.owned.data();
      o = std::move(b);
      break;
    }
    case DEFAULT_PALETTE: {
      auto p = std::make_unique<PaletteObject>();
      // The twenty static colours of a default palette.
      static const BYTE c[20][3] = {
          {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
          {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
          {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
          {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
      for (auto& e : c) p->entries.push_back(PALETTEENTRY{e[0], e[1], e[2], 0});
      o = std::move(p);
      break;
    }
    default:
      return nullptr;
  }
  // The flag makes DeleteObject succeed without deleting, and lets SelectObject put one stock
  // bitmap into several memory DCs at once.
  o->stock = true;
  HGDIOBJ h = AddObject(std::move(o));
  t.stock[index] = h;
  return h;
}

// For a freshly made state only: the slots are overwritten without releasing what they held. The
// closing RetainState takes the counts that RemoveDc gives back. Without `memory` the bitmap slot
// stays null.
void InitDcState(DcState* s, bool memory) {
  if (memory) s->bitmap = MakeStock(kDefaultBitmap);
  s->brush = MakeStock(WHITE_BRUSH);
  s->pen = MakeStock(BLACK_PEN);
  s->font = MakeStock(SYSTEM_FONT);
  s->palette = MakeStock(DEFAULT_PALETTE);
  RetainState(*s);
}

// Common path for creating bitmaps. The size limit also rejects zero and negative sizes. The pixel
// vector is sized once and the object stays put on the heap, so s.bits, and the copy handed out
// through bits_out, remain valid until the bitmap is freed. On failure bits_out is not written.
HBITMAP NewBitmap(int width, int height, int bpp, bool top_down, bool dib, void** bits_out) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_unique<BitmapObject>();
  b->dib_section = dib;
  Surface& s = b->surface;
  s.width = width;
  s.height = height;
  s.bpp = bpp;
  s.top_down = top_down;
  s.stride = DibStride(width, bpp);
  s.owned.resize(static_cast<size_t>(s.stride) * height);  // zeroed by the allocator
  s.bits = s.owned.data();
  if (bits_out) *bits_out = s.bits;
  return AddObject(std::move(b));
}

}  // namespace

// ---------------------------------------------------------------------------
// DCs

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // The given DC is just checked for existence; nothing is copied from it. The new DC starts with
  // the stock objects and the shared 1 x 1 bitmap.
  if (hdc && !FindDc(hdc)) return nullptr;
  auto dc = std::make_unique<DcObject>();
  dc->type = DcObject::Type::Memory;
  InitDcState(&dc->state, true);
  return AddDc(std::move(dc));
}

// Wraps the caller's pixels without copying or owning them, so they must outlive the DC. Surface
// defaults to 32-bit top-down, which lets cairo draw in place. The stride must cover a full row: a
// width of 100 needs at least 400 bytes.
HDC gdi_CreateSurfaceDC(void* bits, int width, int height, int stride) {
  if (!bits || width <= 0 || height <= 0 || stride < width * 4 || (stride % 4) != 0) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto dc = std::make_unique<DcObject>();
  dc->type = DcObject::Type::Surface;
  dc->external.bits = static_cast<uint8_t*>(bits);
  dc->external.width = width;
  dc->external.height = height;
  dc->external.stride = stride;
  InitDcState(&dc->state, false);
  return AddDc(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  // Window DCs must end through ReleaseDC or EndPaint, which also call the provider's release. The
  // screen DC is shared by everyone who asked for it.
  if (!dc || dc->type == DcObject::Type::Window || dc->type == DcObject::Type::Screen) return FALSE;
  RemoveDc(hdc);
  auto& z = T().zombies;
  z.erase(std::remove_if(z.begin(), z.end(), [](auto& o) { return o->select_count <= 0; }), z.end());
  return TRUE;
}

// Returns the new depth of the stack, which is the level number RestoreDC accepts, so 0 can mean
// failure. The saved copy takes counts of its own.
int SaveDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc) return 0;
  RetainState(dc->state);
  dc->saved.push_back(dc->state);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc || dc->saved.empty()) return FALSE;
  int n = int(dc->saved.size());
  // A positive number is an absolute level, a negative one counts back from the top. With three
  // saved states, -1 gives index 2 and 1 gives index 0. Level 0 becomes index -1 and is refused.
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  ReleaseState(dc->state);
  // The counts held by the saved copy pass to the current state, so this entry is not released.
  // The entries above it are dropped unused and must be.
  dc->state = dc->saved[index];
  for (int i = index + 1; i < n; ++i) ReleaseState(dc->saved[i]);
  dc->saved.resize(index);
  return TRUE;
}

// Moves later drawing only. An existing clip is stored in device coordinates and stays where it
// is.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->state.origin;
  dc->state.origin = POINT{x, y};
  return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc || !origin) return FALSE;
  *origin = dc->state.origin;
  return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->state.origin;
  dc->state.origin.x += dx;
  dc->state.origin.y += dy;
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc) return 0;
  Surface* s = DcSurface(dc);
  // The size comes from the DC's own pixels, so a DC without a surface, such as the screen DC,
  // reports 0 by 0. The depth is given as 32 whatever the selected bitmap holds.
  switch (index) {
    case HORZRES:
      return s ? s->width : 0;
    case VERTRES:
      return s ? s->height : 0;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case SIZEPALETTE:
    case NUMRESERVED:
      return 0;
  }
  return 0;
}

BOOL GdiFlush() { return TRUE; }

// ---------------------------------------------------------------------------
// Bitmaps

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (hdc && !FindDc(hdc)) return nullptr;
  // Always 32-bit: a memory DC's default bitmap is never the model here.
  return NewBitmap(width, height, 32, true, false, nullptr);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  if (planes != 1 || (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32)) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  HBITMAP h = NewBitmap(width, height, int(bpp), true, false, nullptr);
  auto* b = FindAs<BitmapObject>(h, Kind::Bitmap);
  // NewBitmap refused the size and has already set the last error.
  if (!b) return nullptr;
  if (bpp == 1) b->surface.colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  if (bpp == 8) {
    b->surface.colors.resize(256);
    // Each index stands for its own brightness, so 8-bit pixels behave as grey levels.
    for (int i = 0; i < 256; ++i) b->surface.colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  if (bits) {
    // Device bitmaps take word-aligned rows.
    int src_stride = ((width * int(bpp) + 15) / 16) * 2;
    // The source rows are padded to 2 bytes and the stored rows to 4, so they are copied one by
    // one. A 1-bit row of 10 pixels takes 2 bytes in the source and 4 here; the rest stays zero.
    for (int y = 0; y < height; ++y)
      std::memcpy(b->surface.Row(y), static_cast<const uint8_t*>(bits) + size_t(y) * src_stride,
                  std::min(src_stride, b->surface.stride));
  }
  return h;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  (void)offset;
  // Cleared before any check, so the caller sees null after every failure.
  if (bits) *bits = nullptr;
  if (!bmi || section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  int bpp = h.biBitCount;
  bool ok_depth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || !ok_depth ||
      !(h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && bpp == 32)) ||
      h.biHeight == 0 || h.biWidth <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (hdc && !FindDc(hdc)) return nullptr;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The sign of biHeight picks the row order. The pointer returned through `bits` is the lowest
  // address, which for a positive height is the bottom row of the picture. Writes through it
  // change the bitmap directly.
  HBITMAP hb = NewBitmap(h.biWidth, height, bpp, h.biHeight < 0, true, bits);
  auto* b = FindAs<BitmapObject>(hb, Kind::Bitmap);
  if (!b) return nullptr;
  if (bpp <= 8) {
    size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, 256) : (size_t(1) << bpp);
    b->surface.colors.resize(n);
    if (usage == DIB_RGB_COLORS)
      std::memcpy(b->surface.colors.data(), reinterpret_cast<const uint8_t*>(bmi) + h.biSize,
                  n * sizeof(RGBQUAD));
  }
  return hb;
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT usage) {
  if (!header) return nullptr;
  // `header` sets the size of the new bitmap, while `bmi` describes the source pixels. The result
  // is 32-bit top-down whatever the source depth, and stays zeroed without CBM_INIT.
  int w = header->biWidth;
  int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (hdc && !FindDc(hdc)) return nullptr;
  HBITMAP hb = NewBitmap(w, h, 32, true, false, nullptr);
  if (!hb || !(init & CBM_INIT)) return hb;
  std::vector<uint32_t> px;
  int pw = 0, ph = 0;
  if (!ReadDibPixels(bmi, bits, usage, &pw, &ph, &px)) {
    // The new handle has not been returned to anyone yet, so it must be freed here or it would
    // stay in the table.
    DeleteObject(hb);
    return nullptr;
  }
  auto* b = FindAs<BitmapObject>(hb, Kind::Bitmap);
  // The two sizes may differ, so just the overlap is copied, aligned at the top left.
  for (int y = 0; y < std::min(h, ph); ++y)
    for (int x = 0; x < std::min(w, pw); ++x) b->surface.WriteBgra(x, y, px[size_t(y) * pw + x]);
  return hb;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  GdiObject* o = FindObject(object);
  if (!dc || !o) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case Kind::Bitmap:
      // Window and surface DCs draw on their own pixels.
      if (dc->type != DcObject::Type::Memory) return nullptr;
      // One bitmap lives in one memory DC at a time.
      if (!o->stock && o->select_count > 0 && dc->state.bitmap != object) return nullptr;
      slot = &dc->state.bitmap;
      break;
    case Kind::Brush:
      slot = &dc->state.brush;
      break;
    case Kind::Pen:
      slot = &dc->state.pen;
      break;
    case Kind::Font:
      slot = &dc->state.font;
      break;
    case Kind::Palette:
      slot = &dc->state.palette;
      break;
    // A region does not occupy a slot. SelectClipRgn copies its rectangles into the clip, so the
    // region can be deleted straight afterwards. The value returned is a region code, not a handle
    // to select back.
    case Kind::Region: {
      SelectClipRgn(hdc, object);
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SIMPLEREGION));
    }
  }
  HGDIOBJ old = *slot;
  // Selecting the same object again must leave its count alone, since the slot still holds it just
  // once.
  if (old == object) return old;
  o->select_count++;
  *slot = object;
  ReleaseSelected(old);
  auto& z = T().zombies;
  z.erase(std::remove_if(z.begin(), z.end(), [](auto& obj) { return obj->select_count <= 0; }),
          z.end());
  return old;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto& t = T();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(object));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects are shared by the whole process, so deleting one reports success and does
  // nothing.
  if (it->second->stock) return TRUE;
  if (it->second->select_count > 0) {
    // The handle dies now; the pixels stay until the DC lets go of them.
    GdiObject* o = it->second.get();
    // Clear the DC slots that hold it, so no later call reaches a dead handle.
    for (auto& [hdc, dc] : t.dcs) {
      for (HGDIOBJ* slot : {&dc->state.bitmap, &dc->state.brush, &dc->state.pen, &dc->state.font,
                            &dc->state.palette}) {
        if (*slot == object) {
          *slot = nullptr;
          o->select_count--;
        }
      }
    }
    // The loop above clears current states only; what remains of the count belongs to states
    // stored by SaveDC. For a brush selected and then saved once, the count goes from 2 to 1 and
    // the object becomes a zombie.
    if (o->select_count > 0) {
      // The object must be moved out before the erase, which would otherwise destroy it with its
      // table entry.
      t.zombies.push_back(std::move(it->second));
      t.objects.erase(it);
      return TRUE;
    }
  }
  t.objects.erase(it);
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= kDefaultBitmap) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  return MakeStock(index);
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BITMAP:
      return dc->state.bitmap;
    case OBJ_BRUSH:
      return dc->state.brush;
    case OBJ_PEN:
      return dc->state.pen;
    case OBJ_FONT:
      return dc->state.font;
    case OBJ_PAL:
      return dc->state.palette;
  }
  return nullptr;
}

DWORD GetObjectType(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // DC and object handles are drawn from the same counter, so a value matches one table at most
  // and the order of the two lookups does not change the answer. Surface, window and screen DCs
  // all report OBJ_DC.
  if (FindDc(reinterpret_cast<HDC>(object))) {
    return FindDc(reinterpret_cast<HDC>(object))->type == DcObject::Type::Memory ? OBJ_MEMDC : OBJ_DC;
  }
  GdiObject* o = FindObject(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Pen:
      return OBJ_PEN;
    case Kind::Font:
      return OBJ_FONT;
    case Kind::Region:
      return OBJ_REGION;
    case Kind::Palette:
      return OBJ_PAL;
  }
  return 0;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  GdiObject* o = FindObject(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: {
      auto* b = static_cast<BitmapObject*>(o);
      // A null buffer asks for the size needed. A DIB section given room for just a BITMAP still
      // gets that shorter form.
      if (!out) return b->dib_section ? int(sizeof(DIBSECTION)) : int(sizeof(BITMAP));
      if (size < int(sizeof(BITMAP))) return 0;
      BITMAP bm{};
      bm.bmWidth = b->surface.width;
      bm.bmHeight = b->surface.height;
      bm.bmWidthBytes = b->surface.stride;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = WORD(b->surface.bpp);
      // The pixel address is exposed for DIB sections only; other bitmaps report null.
      bm.bmBits = b->dib_section ? b->surface.bits : nullptr;
      if (b->dib_section && size >= int(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = bm.bmWidth;
        // A negative height tells the caller that the rows are stored top first, matching the sign
        // convention CreateDIBSection reads.
        ds.dsBmih.biHeight = b->surface.top_down ? -bm.bmHeight : bm.bmHeight;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = bm.bmBitsPixel;
        ds.dsBmih.biSizeImage = DWORD(bm.bmWidthBytes) * bm.bmHeight;
        ds.dsBmih.biClrUsed = DWORD(b->surface.colors.size());
        std::memcpy(out, &ds, sizeof(ds));
        return int(sizeof(DIBSECTION));
      }
      std::memcpy(out, &bm, sizeof(bm));
      return int(sizeof(BITMAP));
    }
    case Kind::Font: {
      auto* f = static_cast<FontObject*>(o);
      if (!out) return int(sizeof(LOGFONTW));
      // Unlike bitmaps and brushes, a font fills a short buffer as far as it goes and returns the
      // number of bytes copied.
      int n = std::min(size, int(sizeof(LOGFONTW)));
      std::memcpy(out, &f->log, n);
      return n;
    }
    case Kind::Brush: {
      auto* b = static_cast<BrushObject*>(o);
      if (!out) return int(sizeof(LOGBRUSH));
      if (size < int(sizeof(LOGBRUSH))) return 0;
      LOGBRUSH lb{b->null_brush ? 1u : 0u, b->color, 0};
      std::memcpy(out, &lb, sizeof(lb));
      return int(sizeof(LOGBRUSH));
    }
    case Kind::Palette: {
      auto* p = static_cast<PaletteObject*>(o);
      // A palette reports just its number of entries, as one WORD. The colours come from
      // GetPaletteEntries.
      if (!out || size < int(sizeof(WORD))) return out ? 0 : int(sizeof(WORD));
      WORD n = WORD(p->entries.size());
      std::memcpy(out, &n, sizeof(n));
      return int(sizeof(WORD));
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// DIB transfer

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi,
              UINT usage) {
  (void)usage;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* b = FindAs<BitmapObject>(bitmap, Kind::Bitmap);
  if (!FindDc(hdc) || !b || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  const Surface& s = b->surface;
  // No buffer and a zero depth is a pure query: the header is filled in from the bitmap and no
  // pixels move. A null buffer with a depth set is a second kind of query, answered further down
  // with the image size for that depth.
  if (!bits && h.biBitCount == 0) {
    h.biWidth = s.width;
    h.biHeight = s.top_down ? -s.height : s.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(s.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(DibStride(s.width, s.bpp)) * s.height;
    return s.height;
  }
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
  if (h.biWidth != s.width) return 0;
  // Palette depths take their colour table from the DC's palette (the
  // default one when none is selected); the caller's table has 2^bpp room.
  std::vector<RGBQUAD> table;
  if (bpp <= 8) {
    auto* pal = FindAs<PaletteObject>(FindDc(hdc)->state.palette, Kind::Palette);
    if (!pal) pal = FindAs<PaletteObject>(GetStockObject(DEFAULT_PALETTE), Kind::Palette);
    table.assign(size_t(1) << bpp, RGBQUAD{0, 0, 0, 0});
    for (size_t i = 0; pal && i < table.size() && i < pal->entries.size(); ++i)
      table[i] = RGBQUAD{pal->entries[i].peBlue, pal->entries[i].peGreen, pal->entries[i].peRed, 0};
    // The caller gets the same table that WriteBgra matches pixels against below, so the indexes
    // written agree with it. At 8 bits this writes 256 entries, or 1024 bytes.
    std::memcpy(bmi->bmiColors, table.data(), table.size() * sizeof(RGBQUAD));
    h.biClrUsed = 0;
  }
  int out_h = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The heights must match, except that a bottom-up request may ask for fewer rows. For a bitmap
  // 100 high, biHeight 40 is accepted and -40 is refused.
  if (out_h != s.height && !(h.biHeight > 0 && out_h <= s.height)) return 0;
  if (!bits) {
    h.biSizeImage = DWORD(DibStride(s.width, bpp)) * out_h;
    return int(out_h);
  }
  Surface out;
  out.bits = static_cast<uint8_t*>(bits);
  out.width = s.width;
  out.height = out_h;
  out.bpp = bpp;
  out.stride = DibStride(s.width, bpp);
  out.top_down = h.biHeight < 0;
  out.colors = table;
  // 'start' and 'lines' count scan lines from the bottom of the picture.
  int copied = 0;
  for (UINT i = start; i < start + lines && int(i) < out_h && int(i) < s.height; ++i) {
    int y = s.height - 1 - int(i);
    int oy = out_h - 1 - int(i);
    if (oy < 0) break;
    for (int x = 0; x < s.width; ++x) out.WriteBgra(x, oy, s.ReadBgra(x, y));
    ++copied;
  }
  return copied;
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* bmi, UINT usage) {
  (void)hdc;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* b = FindAs<BitmapObject>(bitmap, Kind::Bitmap);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!b || !ReadDibPixels(bmi, bits, usage, &w, &h, &px)) return 0;
  Surface& s = b->surface;
  int copied = 0;
  for (UINT i = start; i < start + lines && int(i) < h && int(i) < s.height; ++i) {
    int sy = h - 1 - int(i), dy = s.height - 1 - int(i);
    for (int x = 0; x < std::min(w, s.width); ++x) s.WriteBgra(x, dy, px[size_t(sy) * w + x]);
    ++copied;
  }
  return copied;
}

// ---------------------------------------------------------------------------
// Regions

namespace {
// Right and bottom are exclusive, so rectangles that merely touch have an empty intersection.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// Rectangles that do not meet give an inverted result, so callers must test it with Empty before
// use.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}
// Intersects every pair. When neither list overlaps within itself, the result does not either.
std::vector<RECT> IntersectAll(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out;
  for (const RECT& x : a)
    for (const RECT& y : b) {
      RECT r = Intersect(x, y);
      if (!Empty(r)) out.push_back(r);
    }
  return out;
}
// Splits 'a' minus 'b' into up to four rectangles.
void Subtract(const RECT& a, const RECT& b, std::vector<RECT>* out) {
  RECT i = Intersect(a, b);
  if (Empty(i)) {
    out->push_back(a);
    return;
  }
  // The strips above and below take the full width, the side pieces just the height between them,
  // so no two overlap. Taking {3,3,6,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10}, {0,3,3,6}
  // and {6,3,10,6}.
  if (a.top < i.top) out->push_back(RECT{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out->push_back(RECT{a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out->push_back(RECT{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out->push_back(RECT{i.right, i.top, a.right, i.bottom});
}
// Judges by the number of stored rectangles, not by the outline they form together.
int Complexity(const std::vector<RECT>& rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto r = std::make_unique<RegionObject>();
  // Corners may come in any order. A rectangle without area still makes a valid region, one with
  // no rectangles.
  RECT rc{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!Empty(rc)) r->rects.push_back(rc);
  return AddObject(std::move(r));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto r = std::make_unique<RegionObject>();
  const RECT rc{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // `width` and `height` are full ellipse diameters, so halving gives the radii. Clamping to the
  // box keeps opposite corners from overlapping.
  const double a = std::clamp(width, 0, w) / 2.0, b = std::clamp(height, 0, h) / 2.0;
  for (int y = 0; y < h; ++y) {
    // How far the row's centre lies inside a corner's ellipse, upwards or
    // downwards.
    const double cy = y + 0.5, dy = cy < b ? b - cy : cy > h - b ? cy - (h - b) : 0;
    // At height dy the ellipse is a * sqrt(1 - (dy/b)^2) wide from its centre, and the inset is
    // what remains of the radius. With a = b = 10, the first row has dy = 9.5 and an inset of 7,
    // while row 9 has dy = 0.5 and an inset of 0.
    const int inset = dy > 0 && b > 0 ? int(std::lround(a - a * std::sqrt(std::max(0.0, 1 - (dy / b) * (dy / b))))) : 0;
    const RECT row{rc.left + inset, rc.top + y, rc.right - inset, rc.top + y + 1};
    if (Empty(row)) continue;
    // Rows of the same span make one rectangle.
    if (!r->rects.empty() && r->rects.back().left == row.left && r->rects.back().right == row.right &&
        r->rects.back().bottom == row.top) {
      r->rects.back().bottom = row.bottom;
    } else {
      r->rects.push_back(row);
    }
  }
  return AddObject(std::move(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// The result is built in a separate list and stored last, so `dest` may be the same region as
// either source. `src2` is not looked at for RGN_COPY.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* d = FindAs<RegionObject>(dest, Kind::Region);
  auto* a = FindAs<RegionObject>(src1, Kind::Region);
  auto* b = mode == RGN_COPY ? a : FindAs<RegionObject>(src2, Kind::Region);
  if (!d || !a || !b) return RGN_ERROR;
  std::vector<RECT> out;
  switch (mode) {
    case RGN_COPY:
      out = a->rects;
      break;
    case RGN_AND:
      out = IntersectAll(a->rects, b->rects);
      break;
    case RGN_OR:
      out = a->rects;
      // Adds just the parts of b that lie outside a, which keeps the list free of overlaps. With a
      // = {0,0,10,10}, the rectangle {5,0,15,10} adds {10,0,15,10}.
      for (const RECT& r : b->rects) {
        std::vector<RECT> pieces{r};
        for (const RECT& e : a->rects) {
          std::vector<RECT> next;
          for (const RECT& p : pieces) Subtract(p, e, &next);
          pieces.swap(next);
        }
        out.insert(out.end(), pieces.begin(), pieces.end());
      }
      break;
    case RGN_DIFF:
    case RGN_XOR: {
      auto diff = [](const std::vector<RECT>& x, const std::vector<RECT>& y) {
        std::vector<RECT> res = x;
        for (const RECT& e : y) {
          std::vector<RECT> next;
          for (const RECT& p : res) Subtract(p, e, &next);
          res.swap(next);
        }
        return res;
      };
      out = diff(a->rects, b->rects);
      // The exclusive form is a minus b plus b minus a; the two halves cannot overlap.
      if (mode == RGN_XOR) {
        auto other = diff(b->rects, a->rects);
        out.insert(out.end(), other.begin(), other.end());
      }
      break;
    }
    default:
      return RGN_ERROR;
  }
  d->rects = std::move(out);
  return Complexity(d->rects);
}

// On success the region handle is consumed and deleted here. On failure it remains the caller's.
// The rectangles are copied under the lock, which this function drops again before it calls the
// window core.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  std::vector<RECT> rects;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (region) {
      auto* r = FindAs<RegionObject>(region, Kind::Region);
      if (!r) return 0;
      rects = r->rects;
    }
  }
  // An empty region is a shape too: nothing of the window shows.
  const RECT none{};
  // A null shape removes the window's region, while a non-null pointer with a count of 0 means an
  // empty one. The data pointer of an empty vector may itself be null, hence `none`.
  const RECT* shape = !region ? nullptr : rects.empty() ? &none : rects.data();
  if (!win32_SetWindowShape(hwnd, shape, static_cast<int>(rects.size()))) return 0;
  if (region) DeleteObject(region);
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
  // The first call, without a buffer, asks for the number of rectangles; a negative answer is
  // reported as an error. `region` must already exist, and its old contents are replaced.
  const int n = win32_GetWindowShape(hwnd, nullptr, 0);
  if (n < 0) return RGN_ERROR;
  std::vector<RECT> rects(static_cast<size_t>(n));
  win32_GetWindowShape(hwnd, rects.data(), n);
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* r = FindAs<RegionObject>(region, Kind::Region);
  if (!r) return RGN_ERROR;
  r->rects = std::move(rects);
  return Complexity(r->rects);
}

int GetRgnBox(HRGN region, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* r = FindAs<RegionObject>(region, Kind::Region);
  if (!r || !rect) return RGN_ERROR;
  *rect = RECT{0, 0, 0, 0};
  // Grows the box from the first rectangle on. Starting from the zero rectangle instead would pull
  // the box to the origin. An empty region leaves it all zero.
  for (size_t i = 0; i < r->rects.size(); ++i) {
    const RECT& x = r->rects[i];
    *rect = i == 0 ? x
                   : RECT{std::min(rect->left, x.left), std::min(rect->top, x.top),
                          std::max(rect->right, x.right), std::max(rect->bottom, x.bottom)};
  }
  return Complexity(r->rects);
}

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc) return RGN_ERROR;
  DcState& s = dc->state;
  if (!region) {
    // A null region has a meaning for RGN_COPY only: it removes the clip, which differs from a
    // clip with no rectangles.
    if (mode != RGN_COPY) return RGN_ERROR;
    s.clipped = false;
    s.clip.clear();
    return SIMPLEREGION;
  }
  auto* r = FindAs<RegionObject>(region, Kind::Region);
  if (!r) return RGN_ERROR;
  // Regions are in device units; the clip is kept the same way.
  if (mode == RGN_COPY || !s.clipped) {
    if (mode == RGN_COPY || mode == RGN_AND || mode == RGN_OR) {
      s.clip = r->rects;
      s.clipped = true;
    }
  } else if (mode == RGN_AND) {
    s.clip = IntersectAll(s.clip, r->rects);
  } else if (mode == RGN_OR) {
    // Overlaps are left in. They do no harm when drawing, since DcCairo adds all rectangles to one
    // path and cairo's default winding rule fills the shared parts once.
    s.clip.insert(s.clip.end(), r->rects.begin(), r->rects.end());
  } else {
    return RGN_ERROR;
  }
  return Complexity(s.clip);
}

int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc) return RGN_ERROR;
  DcState& s = dc->state;
  // The arguments are relative to the viewport origin and the clip is not. With an origin of (10,
  // 20), the rectangle (0, 0, 50, 50) is stored as (10, 20, 60, 70).
  RECT r{left + s.origin.x, top + s.origin.y, right + s.origin.x, bottom + s.origin.y};
  if (!s.clipped) {
    s.clipped = true;
    s.clip.clear();
    if (!Empty(r)) s.clip.push_back(r);
  } else {
    s.clip = IntersectAll(s.clip, {r});
  }
  return Complexity(s.clip);
}

int GetClipBox(HDC hdc, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc || !rect) return RGN_ERROR;
  Surface* surface = DcSurface(dc);
  RECT full{0, 0, surface ? surface->width : 0, surface ? surface->height : 0};
  // The clip may reach beyond the pixels, so it is cut to the surface before the box is taken.
  std::vector<RECT> area = dc->state.clipped ? IntersectAll(dc->state.clip, {full}) : std::vector<RECT>{full};
  RECT box{0, 0, 0, 0};
  for (size_t i = 0; i < area.size(); ++i) {
    const RECT& x = area[i];
    box = i == 0 ? x
                 : RECT{std::min(box.left, x.left), std::min(box.top, x.top),
                        std::max(box.right, x.right), std::max(box.bottom, x.bottom)};
  }
  // Converts back from device coordinates. An unclipped surface of 200 x 100 with an origin of
  // (10, 20) gives (-10, -20, 190, 80).
  const POINT& o = dc->state.origin;
  *rect = RECT{box.left - o.x, box.top - o.y, box.right - o.x, box.bottom - o.y};
  return Complexity(area);
}

// ---------------------------------------------------------------------------
// Palettes

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palNumEntries == 0) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto p = std::make_unique<PaletteObject>();
  // palPalEntry must hold palNumEntries entries; they are copied, so the caller may free the
  // structure afterwards.
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return AddObject(std::move(p));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL force_background) {
  (void)force_background;
  std::lock_guard<std::recursive_mutex> g(Lock());
  // SelectObject picks the slot by the object's kind, so without this test a brush handle passed
  // here would replace the DC's brush.
  if (!FindAs<PaletteObject>(palette, Kind::Palette)) return nullptr;
  return SelectObject(hdc, palette);
}

UINT RealizePalette(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // With no system palette there is nothing to map, so a valid DC reports 0 entries changed.
  return FindDc(hdc) ? 0 : GDI_ERROR;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* p = FindAs<PaletteObject>(palette, Kind::Palette);
  if (!p) return 0;
  if (!entries) return UINT(p->entries.size());
  UINT n = 0;
  // The range is cut at the end of the palette: 16 entries with start 10 and count 20 copy 6. With
  // a null buffer the call returns the total instead.
  for (UINT i = start; i < start + count && i < p->entries.size(); ++i) entries[n++] = p->entries[i];
  return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* p = FindAs<PaletteObject>(palette, Kind::Palette);
  if (!p || !entries) return 0;
  UINT n = 0;
  for (UINT i = start; i < start + count && i < p->entries.size(); ++i) p->entries[i] = entries[n++];
  return n;
}

// Growing fills the new entries with black and shrinking drops the tail. The handle and any
// selection of it are unaffected.
BOOL ResizePalette(HPALETTE palette, UINT count) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* p = FindAs<PaletteObject>(palette, Kind::Palette);
  if (!p || count == 0 || count > 1024) return FALSE;
  p->entries.resize(count, PALETTEENTRY{0, 0, 0, 0});
  return TRUE;
}

// The same squared distance as NearestIndex, with the lowest index winning a tie. An empty palette
// gives CLR_INVALID, as index 0 would not exist.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* p = FindAs<PaletteObject>(palette, Kind::Palette);
  if (!p || p->entries.empty()) return CLR_INVALID;
  UINT best = 0;
  int best_d = 1 << 30;
  for (size_t i = 0; i < p->entries.size(); ++i) {
    int dr = p->entries[i].peRed - int(GetRValue(color));
    int dg = p->entries[i].peGreen - int(GetGValue(color));
    int db = p->entries[i].peBlue - int(GetBValue(color));
    int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = UINT(i);
    }
  }
  return best;
}

// The surfaces are true-colour: there is no system palette.
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, LPPALETTEENTRY entries) {
  (void)hdc;
  (void)start;
  (void)count;
  (void)entries;
  return 0;
}

UINT SetSystemPaletteUse(HDC hdc, UINT use) {
  (void)use;
  std::lock_guard<std::recursive_mutex> g(Lock());
  return FindDc(hdc) ? SYSPAL_STATIC : SYSPAL_ERROR;
}

// ---------------------------------------------------------------------------
// Big blocks are advised for huge pages before their first touch.

void gdi_internal::AdviseLargeBlock(void* p, size_t bytes) {
  constexpr size_t kLarge = size_t(4) << 20;
  if (!p || bytes < kLarge) return;
  const uintptr_t page = 4096;
  // madvise needs a page-aligned start, and rounding the end down keeps the advice off memory
  // beyond the block. A block at 0x1010 is advised from 0x2000. The result is ignored because this
  // is just a hint; without it the block works on ordinary pages.
  uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// ---------------------------------------------------------------------------
// Window DCs through the window core's provider

namespace {
// Separate from Lock(), and held just while the provider structure is copied or replaced, so it is
// not held during a callback.
std::mutex& ProviderLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}
gdi_WindowSurfaceProvider& Provider() {
  static gdi_WindowSurfaceProvider* p = new gdi_WindowSurfaceProvider{};
  return *p;
}
// Returns a copy, so one operation works with a consistent set of callbacks even if the provider
// is replaced meanwhile. The old context may thus still be used by a call already under way.
gdi_WindowSurfaceProvider CurrentProvider() {
  std::lock_guard<std::mutex> g(ProviderLock());
  return Provider();
}

HDC NewWindowDc(HWND hwnd, const gdi_WindowSurface& ws) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto dc = std::make_unique<DcObject>();
  dc->type = DcObject::Type::Window;
  dc->hwnd = hwnd;
  // An unusable surface still yields a DC. Its bits stay null, DcSurface then returns null, and
  // DcCairo tests false.
  if (ws.bits && ws.width > 0 && ws.height > 0 && ws.stride >= ws.width * 4) {
    dc->external.bits = static_cast<uint8_t*>(ws.bits);
    dc->external.width = ws.width;
    dc->external.height = ws.height;
    dc->external.stride = ws.stride;
  }
  InitDcState(&dc->state, false);
  return AddDc(std::move(dc));
}

HDC ScreenDc() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // One DC serves all callers, so settings made on it carry over to the next user. Lock() guards
  // this static as well.
  static HDC screen = nullptr;
  if (!screen || !FindDc(screen)) {
    auto dc = std::make_unique<DcObject>();
    dc->type = DcObject::Type::Screen;
    InitDcState(&dc->state, false);
    screen = AddDc(std::move(dc));
  }
  return screen;
}
}  // namespace

// The structure is copied, but its context pointer is not followed and must stay valid. Null
// clears the callbacks, after which GetDC fails for windows while the screen DC still works.
void gdi_SetWindowSurfaceProvider(const gdi_WindowSurfaceProvider* provider) {
  std::lock_guard<std::mutex> g(ProviderLock());
  Provider() = provider ? *provider : gdi_WindowSurfaceProvider{};
}

HDC GetDC(HWND hwnd) {
  if (!hwnd) return ScreenDc();
  gdi_WindowSurfaceProvider p = CurrentProvider();
  gdi_WindowSurface ws{};
  // acquire runs before a DC exists and outside any lock taken here. A successful GetDC must be
  // matched by ReleaseDC, which calls the provider's release.
  if (!p.acquire || !p.acquire(hwnd, &ws, p.context)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return NewWindowDc(hwnd, ws);
}

HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

int ReleaseDC(HWND hwnd, HDC hdc) {
  HWND owner = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    DcObject* dc = FindDc(hdc);
    if (!dc) return 0;
    if (dc->type == DcObject::Type::Screen) return 1;
    // The window must be the one the DC was made for, so a mismatched pair leaves the DC alive.
    if (dc->type != DcObject::Type::Window || dc->hwnd != hwnd) return 0;
    owner = dc->hwnd;
    // The DC goes before the provider is told, so no handle still leads to the pixels once they
    // have been released.
    RemoveDc(hdc);
  }
  gdi_WindowSurfaceProvider p = CurrentProvider();
  // The null rectangle marks a plain release; EndPaint passes the painted area here instead.
  if (p.release) p.release(owner, nullptr, p.context);
  return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (!paint) return nullptr;
  *paint = PAINTSTRUCT{};
  gdi_WindowSurfaceProvider p = CurrentProvider();
  gdi_WindowSurface ws{};
  if (!hwnd || !p.acquire || !p.acquire(hwnd, &ws, p.context)) {
    // No pixels to paint (the window lies outside its root's client area):
    // the paint still validates it, or WM_PAINT would come back forever.
    RECT none{};
    BOOL erase = FALSE;
    if (hwnd && p.begin_paint) p.begin_paint(hwnd, &none, &erase, p.context);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  RECT update{0, 0, ws.width, ws.height};
  BOOL erase = FALSE;
  // Without a begin_paint callback the whole surface counts as the update area. A callback that
  // returns false leaves nothing to paint, yet the caller still gets a DC and must call EndPaint.
  if (p.begin_paint && !p.begin_paint(hwnd, &update, &erase, p.context)) update = RECT{0, 0, 0, 0};
  HDC hdc = NewWindowDc(hwnd, ws);
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (DcObject* dc = FindDc(hdc)) {
      // Painting outside the update area is clipped, as on a real window.
      dc->state.clipped = true;
      dc->state.clip.clear();
      // A new DC has its origin at (0, 0), so the update rectangle can serve as device coordinates
      // unchanged. An empty one leaves a clip without rectangles, and nothing gets drawn.
      if (update.right > update.left && update.bottom > update.top) dc->state.clip.push_back(update);
      gdi_detail::ExcludeSiblingsAbove(hwnd, &dc->state.clip);
    }
  }
  paint->hdc = hdc;
  paint->fErase = erase;
  paint->rcPaint = update;
  return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    DcObject* dc = FindDc(paint->hdc);
    if (!dc || dc->type != DcObject::Type::Window || dc->hwnd != hwnd) return FALSE;
    // As in ReleaseDC, the DC is removed under the lock and the provider is called after it.
    // `paint` must be the structure BeginPaint filled, since both its DC and its rectangle are
    // used.
    RemoveDc(paint->hdc);
  }
  gdi_WindowSurfaceProvider p = CurrentProvider();
  if (p.release) p.release(hwnd, &paint->rcPaint, p.context);
  return TRUE;
}

BOOL UpdateLayeredWindow(HWND hwnd, HDC screen, POINT* position, SIZE* size, HDC source,
                         POINT* source_origin, COLORREF color_key, BLENDFUNCTION* blend,
                         DWORD flags) {
  (void)screen;
  gdi_WindowSurfaceProvider p = CurrentProvider();
  if (!hwnd || !p.update_layered) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  gdi_WindowSurface pixels{};
  // Without a source DC the provider gets null pixels and just the other arguments.
  if (source) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Surface* s = DcSurface(FindDc(source));
    // The window core reads BGRA rows top first; other layouts cannot be
    // handed over without a copy nobody asked for.
    if (!s || !s->Direct()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Borrows the source's pixels without a copy. The lock taken here ends before update_layered
    // runs, so the source bitmap must stay alive until this call returns.
    pixels = gdi_WindowSurface{s->bits, s->width, s->height, s->stride};
    if (size && (size->cx > s->width || size->cy > s->height)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return p.update_layered(hwnd, position, size, source ? &pixels : nullptr, source_origin,
                          color_key, blend, flags, p.context);
}
