// Pictures as packed device-independent bitmaps in movable memory: the
// 40-byte header, the colour table, then the pixel rows bottom-up.
#pragma once

#include <windows.h>
#include <gdi/gdi.h>
#include <win32/file.h>

#include <cstdint>
#include <string>

// A picture read from a BMP file (the source) and a copy of it stretched to
// the zoom (the working bitmap).
class Dib {
 public:
  Dib() = default;
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;
  virtual ~Dib();

  bool Load(const std::wstring& path);
  // The source becomes `dib`, a packed DIB in movable memory that the Dib
  // then owns (and frees at once when it is not a valid one).
  bool LoadPacked(HGLOBAL dib);
  // Leaves the Dib empty.
  void Free();
  int Width() const;
  int Height() const;
  // Working bitmap = the source at truncate(size x zoom).
  bool Scale(double zoom);
  // Three counter-clockwise quarter turns of the source; the working bitmap
  // is gone until the next Scale.
  bool Rotate270();
  // `turns` (1 to 3) counter-clockwise quarter turns of the source, as above.
  bool RotateQuarters(int turns);
  // The working bitmap at its own size.
  void Draw(HDC hdc, int x, int y);
  // The source stretched to size x zoom / scale at (x / scale, y / scale).
  void DrawScaled(float scale, HDC hdc, int x, int y);

  // What Draw shows: the working bitmap's size, 0 x 0 without one.
  SIZE WorkingSize() const;
  HGLOBAL source() const { return source_; }
  HGLOBAL working() const;
  double zoom() const { return zoom_; }

 private:
  void Blit(HGLOBAL dib, HDC hdc, const RECT& dest, bool stretch);

  HBITMAP drawing_ = nullptr;
  HGLOBAL source_ = nullptr;
  // After a load the working bitmap is the source's copy, made when it is
  // first asked for: the viewer scales a new picture to fit at once, and
  // a photo's copy is tens of megabytes that the scaled one replaces.
  mutable HGLOBAL working_ = nullptr;
  mutable bool working_is_copy_ = false;
  double zoom_ = 1.0;
};

// Reads a BMP file from an open file handle; null when any header field
// does not fit the file.
HGLOBAL ReadDibFile(HANDLE file);

// Queries on a locked packed DIB (header conventions: a size field of 40 is
// the information header, anything else the 12-byte core header).
DWORD DibWidth(const void* dib);
DWORD DibHeight(const void* dib);
WORD DibBitCount(const void* dib);
DWORD DibPaletteSize(const void* dib);
DWORD DibRowBytes(DWORD width, WORD bits);

HPALETTE CreateDibPalette(HGLOBAL dib);
HBITMAP DibToBitmap(HGLOBAL dib, HPALETTE palette);
HGLOBAL BitmapToDib(HBITMAP bitmap, HPALETTE palette);
HGLOBAL ConvertDibTo8Bit(HGLOBAL dib);
HBITMAP DibToDibSection(HGLOBAL dib);
BOOL StretchDibToDevice(HDC hdc, const RECT& dest, HGLOBAL dib, const RECT& source);
HPALETTE CopyPalette(HPALETTE palette);
BOOL MapDibToPalette(HGLOBAL dib, HPALETTE palette);
HGLOBAL CopyGlobal(HGLOBAL memory);
// A quarter turn counter-clockwise: the top edge becomes the left edge.
HGLOBAL RotateDib90(HGLOBAL dib);
HGLOBAL ScaleDib(HGLOBAL dib, int width, int height);

// The 256-colour path: a fixed 3-3-2 palette with error diffusion.
// One row of blue-green-red pixels becomes palette indexes (stored in its
// first 'width' bytes); the errors go into 'next' (may be null) and into the
// row's next pixel.
void DitherRow332(int width, uint8_t* row, uint8_t* next);
// Rows of 24-bit pixels (padded to 4 bytes) into rows of indexes (padded).
bool DitherTo332(const uint8_t* pixels, int width, int height, uint8_t* out);
HGLOBAL ConvertTo332Dib(HGLOBAL dib);
PALETTEENTRY Palette332Entry(int index);
HPALETTE Create332Palette(HDC hdc);
