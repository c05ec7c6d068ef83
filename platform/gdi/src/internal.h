// Shared by the GDI and GDI+ halves of the layer: the handle tables, pixel
// surfaces and the cairo bridge.
#pragma once

#include <gdi/gdi.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

namespace gdi_detail {

// Takes the visible siblings above a child that clips its siblings out of
// `clip` (the child's client coordinates); other windows keep it whole.
void ExcludeSiblingsAbove(HWND hwnd, std::vector<RECT>* clip);

}  // namespace gdi_detail

namespace gdi_internal {

// Picture-sized blocks are advised for huge pages before their first touch:
// where a page fault is dear, touching 48 MB page by page costs more than
// the work done on the pixels.
void AdviseLargeBlock(void* p, size_t bytes);

template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) {}
  // Blocks come zeroed (fresh pages are), so growing a vector writes no
  // zeros of its own: that pass would touch every page once more.
  T* allocate(size_t n) {
    void* p = n ? std::calloc(n, sizeof(T)) : nullptr;
    if (n && !p) throw std::bad_alloc();
    AdviseLargeBlock(p, n * sizeof(T));
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  void construct(U* p) {
    static_assert(std::is_trivially_default_constructible<U>::value, "zeroed blocks hold plain values");
    (void)p;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const LargeBlockAllocator<U>&) const { return false; }
};

// Pixel storage of a bitmap or of a caller-supplied surface. 1/4/8-bit rows
// index 'colors'; 24-bit rows are BGR; 32-bit rows are BGRA.
struct Surface {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  int bpp = 32;
  bool top_down = true;
  std::vector<uint8_t, LargeBlockAllocator<uint8_t>> owned;  // set when the layer allocated the pixels
  std::vector<RGBQUAD> colors;

  uint8_t* Row(int y) const {
    return bits + static_cast<size_t>(top_down ? y : height - 1 - y) * stride;
  }
  // Cairo can draw on the pixels in place only in this layout.
  bool Direct() const { return bpp == 32 && top_down; }
  uint32_t ReadBgra(int x, int y) const;
  void WriteBgra(int x, int y, uint32_t bgra);
};

// Rows padded to 4 bytes, as DIBs are.
inline int DibStride(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

// A cairo image over a surface for one drawing operation. Surfaces cairo
// cannot address directly are copied into a 32-bit shadow and written back
// when the access ends.
class CairoAccess {
 public:
  explicit CairoAccess(Surface* surface);
  ~CairoAccess();
  CairoAccess(const CairoAccess&) = delete;
  CairoAccess& operator=(const CairoAccess&) = delete;
  cairo_surface_t* get() const { return image_; }
  void MarkClean() { dirty_ = false; }

 private:
  Surface* surface_;
  cairo_surface_t* image_ = nullptr;
  std::vector<uint8_t, LargeBlockAllocator<uint8_t>> shadow_;
  bool dirty_ = true;
};

enum class Kind { Bitmap, Brush, Pen, Font, Region, Palette };

struct GdiObject {
  Kind kind;
  bool stock = false;
  int select_count = 0;  // DCs holding it selected
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(Kind::Bitmap) {}
  Surface surface;
  bool dib_section = false;
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(Kind::Brush) {}
  COLORREF color = 0;
  bool null_brush = false;
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct FontObject : GdiObject {
  FontObject() : GdiObject(Kind::Font) {}
  LOGFONTW log{};
};

struct RegionObject : GdiObject {
  RegionObject() : GdiObject(Kind::Region) {}
  std::vector<RECT> rects;  // union of non-empty rectangles
};

struct PaletteObject : GdiObject {
  PaletteObject() : GdiObject(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct DcState {
  HGDIOBJ bitmap = nullptr;  // null for surface and screen DCs
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ palette = nullptr;
  COLORREF text_color = 0;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  POINT position{0, 0};
  POINT origin{0, 0};
  bool clipped = false;
  std::vector<RECT> clip;  // device coordinates, when clipped
};

struct DcObject {
  enum class Type { Memory, Surface, Screen, Window };
  Type type = Type::Memory;
  HWND hwnd = nullptr;
  Surface external;  // Surface and Window DCs
  DcState state;
  std::vector<DcState> saved;
};

// The layer's tables are guarded by one recursive mutex: GDI calls are
// short, and the GDI+ half calls back into GDI while holding it.
std::recursive_mutex& Lock();

HGDIOBJ AddObject(std::unique_ptr<GdiObject> object);
GdiObject* FindObject(HGDIOBJ handle);
template <typename T>
T* FindAs(HGDIOBJ handle, Kind kind) {
  GdiObject* o = FindObject(handle);
  return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
HDC AddDc(std::unique_ptr<DcObject> dc);
DcObject* FindDc(HDC hdc);
void RemoveDc(HDC hdc);

// The pixels a DC draws on; null for the screen DC or a DC without a bitmap.
Surface* DcSurface(DcObject* dc);

// A cairo context on a DC's pixels with its origin and clip applied.
class DcCairo {
 public:
  explicit DcCairo(DcObject* dc);
  ~DcCairo();
  DcCairo(const DcCairo&) = delete;
  DcCairo& operator=(const DcCairo&) = delete;
  cairo_t* cr() const { return cr_; }
  explicit operator bool() const { return cr_ != nullptr; }

 private:
  std::unique_ptr<CairoAccess> access_;
  cairo_t* cr_ = nullptr;
};

// Colour helpers: COLORREF is 0x00BBGGRR; surfaces hold 0xAARRGGBB words.
inline void SetSourceColorref(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Reads a packed DIB row layout (any supported depth) into BGRA words.
// Returns false for depths or compressions it cannot read.
bool ReadDibPixels(const BITMAPINFO* bmi, const void* bits, UINT usage, int* width, int* height,
                   std::vector<uint32_t>* pixels);

// Text (text.cpp)
std::string ToUtf8(const wchar_t* text, int count);
std::string MapFamily(const std::wstring& face);

}  // namespace gdi_internal
