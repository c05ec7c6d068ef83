/*
 * Loads, checks, turns, scales and draws packed bitmaps through GDI. Free functions take a block,
 * test it with Valid and return a new block or GDI object that the caller must release, leaving
 * the input block alone; MapDibToPalette is the exception and rewrites its block in place. The Dib
 * class keeps an untouched-by-zoom source and a working picture derived from it, so scaling starts
 * again from the source. Drawing goes through a temporary section, or through the 3-3-2 dithering
 * path when the device has at most 8 bits per pixel.
 */
#include "Dib.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// With both sides at this limit, 32-bit rows take 65536 bytes and the picture 65536 x 16384 = 2^30
// bytes, which still fits the DWORD sizes used below.
constexpr int kMaxSide = 16384;
constexpr DWORD kInfoSize = sizeof(BITMAPINFOHEADER);

// The wait cursor for the life of the object; the previous one comes back.
class WaitCursor {
 public:
  WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous_); }

 private:
  HCURSOR previous_;
};

// A locked block, unlocked on scope exit.
template <typename T = uint8_t>
class Locked {
 public:
  // Movable memory has a usable address just while it is locked. Lock counts nest, so a function
  // may lock a block its caller already holds, as Draw, Blit and DibToDibSection do. A null handle
  // or a failed lock gives a null pointer, which callers test.
  explicit Locked(HGLOBAL memory) : memory_(memory), data_(static_cast<T*>(memory ? GlobalLock(memory) : nullptr)) {}
  ~Locked() {
    if (data_) GlobalUnlock(memory_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  T* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  HGLOBAL memory_;
  T* data_;
};

// Both header kinds start with a DWORD holding their own size, so this field can be read before
// the kind is known.
bool IsInfo(const void* dib) { return static_cast<const BITMAPINFOHEADER*>(dib)->biSize == kInfoSize; }

// Header plus colour table: where the pixel rows start.
DWORD PixelOffset(const void* dib) {
  // The table size is worked out from the header's own fields, so a header whose biClrUsed or
  // biBitCount disagrees with the stored table would send readers to the wrong pixel address. An
  // 8-bit block with 256 colours has its rows at 40 + 1024 = 1064.
  return static_cast<const BITMAPINFOHEADER*>(dib)->biSize + DibPaletteSize(dib);
}

// Only 40-byte headers are made here; the size a packed block must have.
bool Valid(HGLOBAL dib) {
  Locked<BITMAPINFOHEADER> h(dib);
  // The block's size is compared with 40 before any header field is read. A null handle ends here
  // too, because its lock is null.
  if (!h || GlobalSize(dib) < kInfoSize || !IsInfo(h.get())) return false;
  const BITMAPINFOHEADER& b = *h.get();
  // A negative height, which marks a top-down bitmap, is refused here; the row arithmetic in the
  // rest of the code counts from the bottom.
  if (b.biWidth < 1 || b.biHeight < 1 || b.biWidth > kMaxSide || b.biHeight > kMaxSide) return false;
  uint64_t need = uint64_t(PixelOffset(&b)) + uint64_t(DibRowBytes(b.biWidth, b.biBitCount)) * b.biHeight;
  return need <= GlobalSize(dib);
}

// Builds a packed block from its parts. table_bytes must equal what DibPaletteSize gives for the
// header, since readers find the rows that way, and pixels must hold the full padded image.
HGLOBAL NewDib(const BITMAPINFOHEADER& header, const void* table, DWORD table_bytes, const void* pixels) {
  const DWORD image = DibRowBytes(header.biWidth, header.biBitCount) * DWORD(header.biHeight);
  // GHND gives movable memory filled with zeros. RotateDib90 relies on that when it ORs small
  // pixels into place, and a null table or null pixels leaves that part zero.
  HGLOBAL out = GlobalAlloc(GHND, SIZE_T(kInfoSize) + table_bytes + image);
  if (!out) return nullptr;
  Locked<> p(out);
  BITMAPINFOHEADER h = header;
  h.biSize = kInfoSize;
  h.biSizeImage = image;
  std::memcpy(p.get(), &h, kInfoSize);
  if (table && table_bytes) std::memcpy(p.get() + kInfoSize, table, table_bytes);
  if (pixels) std::memcpy(p.get() + kInfoSize + table_bytes, pixels, image);
  return out;
}

// A DIB section of a packed DIB's header and table holding a copy of its
// rows (or none when 'pixels' is null).
HBITMAP SectionOf(const uint8_t* dib, const BITMAPINFOHEADER& header, const uint8_t* pixels) {
  // The header comes from a separate argument so that ScaleDib can combine a new size with the old
  // block's colour table. The buffer has room for 256 entries, and the table copy is cut to that
  // many.
  std::vector<uint8_t> info(kInfoSize + 256 * sizeof(RGBQUAD));
  std::memcpy(info.data(), &header, kInfoSize);
  DWORD table = std::min<DWORD>(DibPaletteSize(dib), 256 * sizeof(RGBQUAD));
  std::memcpy(info.data() + kInfoSize, dib + kInfoSize, table);
  void* bits = nullptr;
  HBITMAP section =
      CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
  // GDI allocated these bits along with the section and frees them with it; the caller owns the
  // section and must call DeleteObject.
  if (section && pixels) std::memcpy(bits, pixels, DibRowBytes(header.biWidth, header.biBitCount) * header.biHeight);
  return section;
}

// A quarter turn of whole-byte pixels: source (x, r) goes to column
// ht - 1 - r of row x. Strips of source columns keep the rows written to
// in the cache, which a picture-wide column walk would not.
template <int kBytes>
void TurnBytes(const uint8_t* src, DWORD src_row, DWORD w, DWORD ht, uint8_t* dst, DWORD dst_row) {
  constexpr DWORD kStrip = 32;
  for (DWORD x0 = 0; x0 < w; x0 += kStrip) {
    const DWORD x1 = std::min(w, x0 + kStrip);
    for (DWORD r = 0; r < ht; ++r) {
      // For one source row the target column is fixed and each step in x moves one target row up
      // the picture. With ht = 2, source (0, 0), the bottom-left pixel, lands in column 1 of row
      // 0, the bottom-right, which is a counter-clockwise turn. With w = 100 the strips are 0-31,
      // 32-63, 64-95 and 96-99.
      const uint8_t* s = src + size_t(r) * src_row + size_t(x0) * kBytes;
      uint8_t* d = dst + size_t(x0) * dst_row + size_t(ht - 1 - r) * kBytes;
      for (DWORD x = x0; x < x1; ++x, s += kBytes, d += dst_row) std::memcpy(d, s, kBytes);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Header queries

DWORD DibRowBytes(DWORD width, WORD bits) { return DWORD((uint64_t(bits) * width + 31) / 32 * 4); }

DWORD DibWidth(const void* dib) {
  return IsInfo(dib) ? DWORD(static_cast<const BITMAPINFOHEADER*>(dib)->biWidth)
                     : static_cast<const BITMAPCOREHEADER*>(dib)->bcWidth;
}

DWORD DibHeight(const void* dib) {
  return IsInfo(dib) ? DWORD(static_cast<const BITMAPINFOHEADER*>(dib)->biHeight)
                     : static_cast<const BITMAPCOREHEADER*>(dib)->bcHeight;
}

WORD DibBitCount(const void* dib) {
  return IsInfo(dib) ? static_cast<const BITMAPINFOHEADER*>(dib)->biBitCount
                     : static_cast<const BITMAPCOREHEADER*>(dib)->bcBitCount;
}

// Gives bytes, not entries. Core headers have 3-byte entries and no count field, so 8 bits means
// 768 bytes. With the information header, biClrUsed wins when it is not zero: an 8-bit picture
// takes 1024 bytes with 0 there and 64 bytes with 16.
DWORD DibPaletteSize(const void* dib) {
  const WORD bits = DibBitCount(dib);
  const DWORD entries = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  if (!IsInfo(dib)) return entries * 3;
  DWORD used = static_cast<const BITMAPINFOHEADER*>(dib)->biClrUsed;
  return (used ? used : entries) * 4;
}

// ---------------------------------------------------------------------------
// Reading

HGLOBAL ReadDibFile(HANDLE file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) return nullptr;
  const uint64_t file_size = uint64_t(size.QuadPart);
  // A short read counts as failure. Asking for zero bytes succeeds, which is what a picture
  // without a colour table needs.
  auto read = [file](void* into, DWORD bytes) {
    DWORD got = 0;
    return ReadFile(file, into, bytes, &got, nullptr) && got == bytes;
  };
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER h;
  static_assert(sizeof(BITMAPFILEHEADER) == 14, "file header is 14 bytes on disk");
  if (!read(&fh, sizeof fh) || fh.bfType != 0x4D42) return nullptr;
  if (!read(&h, kInfoSize)) return nullptr;
  // Later headers extend the 40-byte one; their extra fields are skipped.
  if (h.biSize != 40 && h.biSize != 52 && h.biSize != 56 && h.biSize != 108 && h.biSize != 124) return nullptr;
  if (h.biWidth < 1 || h.biWidth > kMaxSide || h.biHeight < 1 || h.biHeight > kMaxSide || h.biPlanes != 1)
    return nullptr;
  const WORD bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  if (h.biCompression != BI_RGB) return nullptr;
  uint64_t entries = h.biClrUsed;
  // A table larger than the depth can index is refused: 4-bit pixels allow 16 entries. Deeper
  // pictures may still carry up to 256 entries as a palette hint.
  if (bits <= 8 && entries > (uint64_t{1} << bits)) return nullptr;
  if (bits > 8 && entries > 256) return nullptr;
  // A 32-bit picture gets one entry (2 to the 32 taken modulo 32); a
  // 16-bit one none, as a 65536-entry table is nothing a file carries.
  if (!entries) entries = bits <= 8 ? (uint64_t{1} << bits) : bits == 32 ? 1 : 0;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
  // 32 bytes.
  const uint64_t rows = uint64_t(DibRowBytes(DWORD(h.biWidth), bits)) * uint64_t(h.biHeight);
  // Uncompressed files may leave biSizeImage at zero, and then the computed size is used. A larger
  // stated size is accepted and the extra bytes are kept, while a smaller one is refused because
  // later code walks full rows.
  uint64_t image = h.biSizeImage ? h.biSizeImage : rows;
  if (image < rows) return nullptr;
  const uint64_t table_at = sizeof fh + uint64_t(h.biSize);
  const uint64_t table_end = table_at + entries * 4;
  const uint64_t pixels_at = fh.bfOffBits ? fh.bfOffBits : table_end;
  // The order matters: pixels_at is known to be within the file before it is subtracted, so the
  // unsigned difference cannot wrap. The test on table_end keeps the pixel rows from overlapping
  // the colour table.
  if (table_end > file_size || pixels_at < table_end || pixels_at > file_size || image > file_size - pixels_at)
    return nullptr;

  // The block gets a plain 40-byte header whatever the file had, and biClrUsed states the entry
  // count outright. That makes PixelOffset agree with where the rows are placed below.
  h.biSize = kInfoSize;
  h.biClrUsed = DWORD(entries);
  h.biSizeImage = DWORD(image);
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(kInfoSize + entries * 4 + image));
  if (!out) return nullptr;
  bool ok;
  {
    Locked<> p(out);
    std::memcpy(p.get(), &h, kInfoSize);
    // The two seeks skip the extra fields of longer headers and any gap between table and pixels.
    // The lock ends with this scope, before the block is freed or handed out.
    ok = SetFilePointer(file, LONG(table_at), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         read(p.get() + kInfoSize, DWORD(entries * 4)) &&
         SetFilePointer(file, LONG(pixels_at), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         read(p.get() + kInfoSize + entries * 4, DWORD(image));
  }
  if (!ok) {
    GlobalFree(out);
    return nullptr;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Copies, palettes and device bitmaps

HGLOBAL CopyGlobal(HGLOBAL memory) {
  Locked<> from(memory);
  if (!from) return nullptr;
  // GlobalSize may report more than was asked for at allocation; the copy takes the whole block,
  // so no layout needs to be known.
  const SIZE_T size = GlobalSize(memory);
  HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!out) return nullptr;
  Locked<> to(out);
  std::memcpy(to.get(), from.get(), size);
  return out;
}

HPALETTE CreateDibPalette(HGLOBAL dib) {
  if (!Valid(dib)) return nullptr;
  Locked<> p(dib);
  const auto& h = *reinterpret_cast<const BITMAPINFOHEADER*>(p.get());
  // Deeper pictures have no palette, so null is a normal result here and callers carry on without
  // one.
  if (h.biBitCount > 8) return nullptr;
  const DWORD count = DibPaletteSize(p.get()) / 4;
  if (!count) return nullptr;
  // LOGPALETTE already contains one entry, so the buffer has room for one more than is needed. The
  // loop below also swaps the order, as the bitmap table stores blue first and the palette red
  // first.
  std::vector<uint8_t> memory(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(memory.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(count);
  const auto* table = reinterpret_cast<const RGBQUAD*>(p.get() + kInfoSize);
  for (DWORD i = 0; i < count; ++i)
    lp->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  return CreatePalette(lp);
}

HPALETTE CopyPalette(HPALETTE palette) {
  if (!palette) return nullptr;
  // With a null buffer GetPaletteEntries returns the number of entries, which sizes the real
  // request.
  UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  if (!count) return nullptr;
  std::vector<uint8_t> memory(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(memory.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(count);
  if (GetPaletteEntries(palette, 0, count, lp->palPalEntry) != count) return nullptr;
  return CreatePalette(lp);
}

// Makes a bitmap in the screen's format. The palette is selected and realized first so that GDI
// converts the pixels against it, and the old one goes back before the shared screen context is
// released. The caller deletes the bitmap.
HBITMAP DibToBitmap(HGLOBAL dib, HPALETTE palette) {
  if (!Valid(dib)) return nullptr;
  Locked<> p(dib);
  HDC screen = GetDC(nullptr);
  HPALETTE old = palette ? SelectPalette(screen, palette, FALSE) : nullptr;
  if (palette) RealizePalette(screen);
  const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(p.get());
  HBITMAP bitmap = CreateDIBitmap(screen, h, CBM_INIT, p.get() + PixelOffset(p.get()),
                                  reinterpret_cast<const BITMAPINFO*>(p.get()), DIB_RGB_COLORS);
  if (palette) SelectPalette(screen, old, FALSE);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// The result is 8-bit whatever the bitmap's depth. GetDIBits fills both the colour table and the
// rows, matching colours to the palette selected in the screen context.
HGLOBAL BitmapToDib(HBITMAP bitmap, HPALETTE palette) {
  BITMAP bm;
  if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth < 1 || bm.bmHeight < 1) return nullptr;
  BITMAPINFOHEADER h{};
  h.biSize = kInfoSize;
  h.biWidth = bm.bmWidth;
  h.biHeight = bm.bmHeight;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biClrUsed = 256;
  HGLOBAL out = NewDib(h, nullptr, 256 * 4, nullptr);
  if (!out) return nullptr;
  HDC screen = GetDC(nullptr);
  // The stock palette stands in when none is given; being a stock object, it needs no deletion.
  HPALETTE use = palette ? palette : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  HPALETTE old = SelectPalette(screen, use, FALSE);
  RealizePalette(screen);
  int lines;
  {
    Locked<> p(out);
    lines = GetDIBits(screen, bitmap, 0, UINT(bm.bmHeight), p.get() + PixelOffset(p.get()),
                      reinterpret_cast<BITMAPINFO*>(p.get()), DIB_RGB_COLORS);
    // GetDIBits may rewrite the header's fields; the block's layout stays ours.
    auto* hp = reinterpret_cast<BITMAPINFOHEADER*>(p.get());
    hp->biSize = kInfoSize;
    hp->biClrUsed = 256;
    hp->biBitCount = 8;
  }
  SelectPalette(screen, old, FALSE);
  ReleaseDC(nullptr, screen);
  // Fewer lines than the height means an incomplete picture, so the block is dropped.
  if (lines != bm.bmHeight) {
    GlobalFree(out);
    return nullptr;
  }
  return out;
}

// Goes through a screen bitmap and back. A source deeper than 8 bits yields no palette, so
// BitmapToDib then uses the default one; an invalid block yields no bitmap and the result is null.
HGLOBAL ConvertDibTo8Bit(HGLOBAL dib) {
  HPALETTE palette = CreateDibPalette(dib);
  HBITMAP bitmap = DibToBitmap(dib, palette);
  HGLOBAL out = bitmap ? BitmapToDib(bitmap, palette) : nullptr;
  if (bitmap) DeleteObject(bitmap);
  if (palette) DeleteObject(palette);
  return out;
}

HBITMAP DibToDibSection(HGLOBAL dib) {
  if (!Valid(dib)) return nullptr;
  Locked<> p(dib);
  BITMAPINFOHEADER h = *reinterpret_cast<const BITMAPINFOHEADER*>(p.get());
  return SectionOf(p.get(), h, p.get() + PixelOffset(p.get()));
}

BOOL MapDibToPalette(HGLOBAL dib, HPALETTE palette) {
  if (!palette || !Valid(dib)) return FALSE;
  Locked<> p(dib);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(p.get());
  if (h->biBitCount != 8) return FALSE;
  PALETTEENTRY entries[256] = {};
  if (GetPaletteEntries(palette, 0, 256, entries) == 0) return FALSE;
  auto* table = reinterpret_cast<RGBQUAD*>(p.get() + kInfoSize);
  const DWORD count = DibPaletteSize(h) / 4;
  uint8_t map[256];
  // Starting from the identity keeps pixel values beyond a short table as they are.
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(i);
  // The map must be finished before the table is overwritten at the end, since it is computed from
  // the old colours. If entry 5 is nearest to palette index 200, pixels of value 5 become 200.
  for (DWORD i = 0; i < count && i < 256; ++i)
    map[i] = uint8_t(GetNearestPaletteIndex(palette, RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue)));
  uint8_t* rows = p.get() + PixelOffset(h);
  // The count includes row padding, so padding bytes are mapped as well; they are not shown.
  const size_t bytes = size_t(DibRowBytes(h->biWidth, 8)) * h->biHeight;
  for (size_t i = 0; i < bytes; ++i) rows[i] = map[rows[i]];
  // The table becomes the palette's 256 entries only where it has room.
  for (DWORD i = 0; i < count && i < 256; ++i)
    table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  return TRUE;
}

// ---------------------------------------------------------------------------
// Turning and scaling

HGLOBAL RotateDib90(HGLOBAL dib) {
  WaitCursor wait;
  if (!Valid(dib)) return nullptr;
  Locked<> p(dib);
  const auto& h = *reinterpret_cast<const BITMAPINFOHEADER*>(p.get());
  const DWORD w = DWORD(h.biWidth), ht = DWORD(h.biHeight);
  const WORD bits = h.biBitCount;
  BITMAPINFOHEADER turned = h;
  turned.biWidth = LONG(ht);
  turned.biHeight = LONG(w);
  const DWORD table = DibPaletteSize(&h);
  // The turn moves pixels without changing their values, so the colour table is copied as it is.
  // NewDib works out the image size again, because swapped sides change the padding.
  HGLOBAL out = NewDib(turned, p.get() + kInfoSize, table, nullptr);
  if (!out) return nullptr;
  Locked<> q(out);
  const uint8_t* src = p.get() + kInfoSize + table;
  uint8_t* dst = q.get() + kInfoSize + table;
  const DWORD src_row = DibRowBytes(w, bits), dst_row = DibRowBytes(ht, bits);
  // Source (x, r) goes to column ht - 1 - r of row x, rows counted from the bottom.
  if (bits == 24) {
    TurnBytes<3>(src, src_row, w, ht, dst, dst_row);
  } else if (bits == 32) {
    TurnBytes<4>(src, src_row, w, ht, dst, dst_row);
  } else if (bits >= 8) {
    const DWORD bytes = bits / 8;
    for (DWORD r = 0; r < ht; ++r) {
      const uint8_t* s = src + size_t(r) * src_row;
      const DWORD column = (ht - 1 - r) * bytes;
      for (DWORD x = 0; x < w; ++x) std::memcpy(dst + size_t(x) * dst_row + column, s + x * bytes, bytes);
    }
  } else {
    // Pixels smaller than a byte are packed with the leftmost in the high bits. At 4 bits, column
    // 3 is in byte 3 / 2 = 1 with shift 8 - 4 - 1 x 4 = 0, the low half. At 1 bit, x = 10 is in
    // byte 1 with shift 8 - 1 - 2 = 5.
    const unsigned mask = (1u << bits) - 1, per_byte = 8 / bits;
    for (DWORD r = 0; r < ht; ++r) {
      const uint8_t* s = src + size_t(r) * src_row;
      const DWORD c = ht - 1 - r;
      const unsigned dshift = 8 - bits - (c % per_byte) * bits;
      for (DWORD x = 0; x < w; ++x) {
        unsigned v = (s[x / per_byte] >> (8 - bits - (x % per_byte) * bits)) & mask;
        // Neighbouring pixels share this byte, so the value is ORed in; that works because the new
        // block starts as zeros.
        dst[size_t(x) * dst_row + c / per_byte] |= uint8_t(v << dshift);
      }
    }
  }
  return out;
}

HGLOBAL ScaleDib(HGLOBAL dib, int width, int height) {
  WaitCursor wait;
  if (width < 1 || height < 1 || width > kMaxSide * 8 || height > kMaxSide * 8 || !Valid(dib)) return nullptr;
  Locked<> p(dib);
  const auto& h = *reinterpret_cast<const BITMAPINFOHEADER*>(p.get());
  BITMAPINFOHEADER scaled = h;
  scaled.biWidth = width;
  scaled.biHeight = height;
  scaled.biSizeImage = DibRowBytes(width, h.biBitCount) * DWORD(height);
  // At its own size the nearest-pixel scale of true-colour rows is the rows
  // as they are (paletted ones are mapped back to the table's first match).
  if (h.biBitCount >= 24 && width == h.biWidth && height == h.biHeight)
    return NewDib(scaled, p.get() + kInfoSize, DibPaletteSize(&h), p.get() + PixelOffset(p.get()));
  // 24-bit rows are stretched straight from the block; other depths go
  // through a section of their own, with their colour table.
  const bool direct = h.biBitCount == 24;
  HBITMAP old_section = direct ? nullptr : SectionOf(p.get(), h, p.get() + PixelOffset(p.get()));
  // Made from the scaled header and without pixels; the stretch fills it.
  HBITMAP new_section = SectionOf(p.get(), scaled, nullptr);
  HGLOBAL out = nullptr;
  if ((direct || old_section) && new_section) {
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ old_from = direct ? nullptr : SelectObject(from, old_section), old_to = SelectObject(to, new_section);
    // This mode drops surplus pixels instead of combining them, so a shrunken picture keeps
    // colours that occur in the source.
    SetStretchBltMode(to, COLORONCOLOR);
    BOOL ok = direct ? StretchDIBits(to, 0, 0, width, height, 0, 0, h.biWidth, h.biHeight, p.get() + PixelOffset(p.get()),
                                     reinterpret_cast<const BITMAPINFO*>(p.get()), DIB_RGB_COLORS, SRCCOPY) != 0
                     : StretchBlt(to, 0, 0, width, height, from, 0, 0, h.biWidth, h.biHeight, SRCCOPY);
    // GDI may batch drawing calls. The section's bits are read directly below, so pending work has
    // to be finished first.
    GdiFlush();
    // A bitmap still selected into a device context cannot be deleted, so the old objects go back
    // before the contexts and sections are released.
    if (!direct) SelectObject(from, old_from);
    SelectObject(to, old_to);
    DeleteDC(from);
    DeleteDC(to);
    DIBSECTION ds;
    // Asking for a DIBSECTION gives the address of the section's bits. NewDib copies them, so the
    // section can be deleted afterwards.
    if (ok && GetObjectW(new_section, sizeof ds, &ds) == sizeof ds)
      out = NewDib(scaled, p.get() + kInfoSize, DibPaletteSize(&h), ds.dsBm.bmBits);
  }
  if (old_section) DeleteObject(old_section);
  if (new_section) DeleteObject(new_section);
  return out;
}

// ---------------------------------------------------------------------------
// The 256-colour path

PALETTEENTRY Palette332Entry(int i) {
  // The index holds three bits of red, three of green and two of blue, each spread over 0 to 255.
  // Red level 3 gives (765 + 3) / 7 = 109 and level 7 gives 255; blue steps by 85.
  const int r = i >> 5, g = (i >> 2) & 7, b = i & 3;
  return PALETTEENTRY{BYTE((r * 255 + 3) / 7), BYTE((g * 255 + 3) / 7), BYTE(b * 85), 0};
}

void DitherRow332(int width, uint8_t* row, uint8_t* next) {
  auto add = [](uint8_t* at, int error) { *at = uint8_t(std::clamp(*at + error, 0, 255)); };
  for (int x = 0; x < width; ++x) {
    uint8_t* px = row + x * 3;
    const int blue = px[0], green = px[1], red = px[2];
    // Blue is rounded to the nearest of its four levels while red and green are cut to their top
    // three bits. 128 leaves remainder 43 and stays at level 1 (85); 129 leaves 44 and goes to
    // level 2 (170).
    const int b = blue / 85 + (blue % 85 > 43 ? 1 : 0);
    const int index = ((red >> 5) << 5) | ((green >> 5) << 2) | b;
    const PALETTEENTRY e = Palette332Entry(index);
    // A quarter of the error goes to the pixel in the next row and twice that to the pixel on the
    // right; the rest is dropped. Blue 128 shown as 85 has error 43, so 10 goes to the next row
    // and 20 to the right.
    const int errors[3] = {(blue - e.peBlue) >> 2, (green - e.peGreen) >> 2, (red - e.peRed) >> 2};
    for (int c = 0; c < 3; ++c) {
      if (next) add(next + x * 3 + c, errors[c]);
      if (x + 1 < width) add(px + 3 + c, 2 * errors[c]);
    }
    // Writing in place works because byte x is at or before the pixel at 3x just read, so no
    // unread pixel is overwritten.
    row[x] = uint8_t(index);
  }
}

bool DitherTo332(const uint8_t* pixels, int width, int height, uint8_t* out) {
  if (!pixels || !out || width < 1 || height < 1) return false;
  const size_t src_row = DibRowBytes(DWORD(width), 24), dst_row = DibRowBytes(DWORD(width), 8);
  // Dithering changes its rows, so it runs on two copies and the caller's pixels stay as they
  // were.
  std::vector<uint8_t> current(pixels, pixels + size_t(width) * 3), next(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    const bool last = y + 1 == height;
    // The next row is loaded before the current one is dithered, because the errors are added on
    // top of it. The last row has no successor, so nothing is read beyond it. The swap then makes
    // the prepared row the current one.
    if (!last) std::memcpy(next.data(), pixels + size_t(y + 1) * src_row, next.size());
    DitherRow332(width, current.data(), last ? nullptr : next.data());
    std::memcpy(out + size_t(y) * dst_row, current.data(), size_t(width));
    current.swap(next);
  }
  return true;
}

HGLOBAL ConvertTo332Dib(HGLOBAL dib) {
  if (!Valid(dib)) return nullptr;
  BITMAPINFOHEADER h;
  {
    Locked<> p(dib);
    h = *reinterpret_cast<const BITMAPINFOHEADER*>(p.get());
  }
  // Pictures of 8 bits or fewer are returned as a plain copy with their own colour table, without
  // dithering.
  if (h.biBitCount <= 8) return CopyGlobal(dib);
  // Dithering reads blue-green-red triples; other depths go through 24 bits.
  HGLOBAL rgb = h.biBitCount == 24 ? CopyGlobal(dib) : nullptr;
  if (!rgb) {
    HBITMAP section = DibToDibSection(dib);
    BITMAPINFOHEADER t = h;
    t.biBitCount = 24;
    // With no colour table the 24-bit rows start right after the header, which is where GetDIBits
    // writes them.
    t.biClrUsed = 0;
    rgb = section ? NewDib(t, nullptr, 0, nullptr) : nullptr;
    if (rgb) {
      Locked<> q(rgb);
      HDC screen = GetDC(nullptr);
      GetDIBits(screen, section, 0, UINT(h.biHeight), q.get() + kInfoSize, reinterpret_cast<BITMAPINFO*>(q.get()),
                DIB_RGB_COLORS);
      ReleaseDC(nullptr, screen);
    }
    if (section) DeleteObject(section);
    if (!rgb) return nullptr;
  }
  BITMAPINFOHEADER e = h;
  e.biBitCount = 8;
  e.biClrUsed = 256;
  RGBQUAD table[256];
  for (int i = 0; i < 256; ++i) {
    PALETTEENTRY pe = Palette332Entry(i);
    table[i] = RGBQUAD{pe.peBlue, pe.peGreen, pe.peRed, 0};
  }
  HGLOBAL out = NewDib(e, table, sizeof table, nullptr);
  if (out) {
    Locked<> s(rgb), d(out);
    // Each offset comes from its own block's header, as a 24-bit source may carry a colour table
    // too.
    DitherTo332(s.get() + PixelOffset(s.get()), h.biWidth, h.biHeight, d.get() + PixelOffset(d.get()));
  }
  GlobalFree(rgb);
  if (!out) return nullptr;
  // A null context skips the system palette step, so this palette has the same 256 colours in the
  // same order as the table just written.
  HPALETTE palette = Create332Palette(nullptr);
  if (palette) {
    MapDibToPalette(out, palette);
    DeleteObject(palette);
  }
  return out;
}

HPALETTE Create332Palette(HDC hdc) {
  std::vector<uint8_t> memory(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(memory.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = Palette332Entry(i);
  HPALETTE palette = CreatePalette(lp);
  // Without a palette device to match, the plain 3-3-2 palette is the result.
  if (!palette || !hdc || !(GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE)) return palette;
  const int system = GetDeviceCaps(hdc, SIZEPALETTE);
  if (system < 1 || system > 256) return palette;
  // Keep the static colours at both ends and let ours fill the middle.
  HPALETTE copy = CopyPalette(palette);
  DeleteObject(palette);
  if (!copy) return nullptr;
  // Switching the static colours off and on again makes GDI reset the system palette, so our
  // colours are realized into a fresh one.
  SetSystemPaletteUse(hdc, SYSPAL_NOSTATIC);
  SetSystemPaletteUse(hdc, SYSPAL_STATIC);
  HPALETTE old = SelectPalette(hdc, copy, FALSE);
  RealizePalette(hdc);
  PALETTEENTRY entries[256] = {};
  // Reads back what the device really holds after realizing, so the returned palette lines up with
  // the system palette index by index.
  GetSystemPaletteEntries(hdc, 0, UINT(system), entries);
  SelectPalette(hdc, old, FALSE);
  const int half = GetDeviceCaps(hdc, NUMRESERVED) / 2;
  // With 20 reserved colours half is 10: in a 256-entry palette, indexes 0-9 and 246-255 keep flag
  // 0, and those between are marked so that GDI does not merge them with existing colours.
  for (int i = 0; i < system; ++i) entries[i].peFlags = (i < half || i >= system - half) ? 0 : PC_NOCOLLAPSE;
  ResizePalette(copy, UINT(system));
  SetPaletteEntries(copy, 0, UINT(system), entries);
  return copy;
}

// Draws a dithered temporary, so the caller's block is unchanged. The source rectangle counts from
// the top.
BOOL StretchDibToDevice(HDC hdc, const RECT& dest, HGLOBAL dib, const RECT& source) {
  HGLOBAL dithered = ConvertTo332Dib(dib);
  if (!dithered) return FALSE;
  HPALETTE palette = CreateDibPalette(dithered);
  HPALETTE old = palette ? SelectPalette(hdc, palette, FALSE) : nullptr;
  if (palette) RealizePalette(hdc);
  int mode = SetStretchBltMode(hdc, COLORONCOLOR);
  int lines;
  {
    Locked<> p(dithered);
    const LONG height = reinterpret_cast<const BITMAPINFOHEADER*>(p.get())->biHeight;
    // StretchDIBits counts source rows of a bottom-up bitmap from the bottom. With height 100 and
    // a source from 10 to 30, the start is 100 - 30 = 70 and 20 rows are taken.
    lines = StretchDIBits(hdc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source.left,
                          height - source.bottom, source.right - source.left, source.bottom - source.top,
                          p.get() + PixelOffset(p.get()), reinterpret_cast<const BITMAPINFO*>(p.get()),
                          DIB_RGB_COLORS, SRCCOPY);
  }
  SetStretchBltMode(hdc, mode);
  if (palette) {
    SelectPalette(hdc, old, FALSE);
    DeleteObject(palette);
  }
  GlobalFree(dithered);
  return lines > 0;
}

// ---------------------------------------------------------------------------
// Dib

Dib::~Dib() { Free(); }

// The zoom is kept; the handles and the pending-copy flag are reset together, so a second call
// does nothing.
void Dib::Free() {
  if (source_) GlobalFree(source_);
  if (working_) GlobalFree(working_);
  source_ = working_ = nullptr;
  working_is_copy_ = false;
}

// The old picture goes first, so a failed load leaves the object empty.
bool Dib::Load(const std::wstring& path) {
  Free();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  source_ = ReadDibFile(file);
  CloseHandle(file);
  if (!source_) return false;
  working_is_copy_ = true;
  return true;
}

bool Dib::LoadPacked(HGLOBAL dib) {
  // The old source is freed before the new block is looked at, so a caller must not pass this
  // object's own source().
  Free();
  if (!dib) return false;
  if (!Valid(dib)) {
    GlobalFree(dib);
    return false;
  }
  source_ = dib;
  working_is_copy_ = true;
  return true;
}

HGLOBAL Dib::working() const {
  if (working_is_copy_) {
    // The flag is cleared before copying, so a failed copy leaves a null working bitmap and is not
    // tried again. While the flag is set working_ is null, so nothing is overwritten here.
    working_is_copy_ = false;
    working_ = CopyGlobal(source_);
  }
  return working_;
}

SIZE Dib::WorkingSize() const {
  // A pending copy has the source's size, so the size can be told without making the copy.
  Locked<> p(working_is_copy_ ? source_ : working_);
  return p ? SIZE{LONG(DibWidth(p.get())), LONG(DibHeight(p.get()))} : SIZE{0, 0};
}

int Dib::Width() const {
  Locked<> p(source_);
  return p ? int(DibWidth(p.get())) : 0;
}

int Dib::Height() const {
  Locked<> p(source_);
  return p ? int(DibHeight(p.get())) : 0;
}

bool Dib::Scale(double zoom) {
  // Stored before anything can fail, so DrawScaled uses the new zoom even when this returns false.
  zoom_ = zoom;
  // Scales from the source, so repeated zooming does not add up losses. A width of 101 at 0.5
  // becomes 50; a side that truncates to 0, or an empty object, makes ScaleDib fail and the old
  // working bitmap stays.
  HGLOBAL scaled = ScaleDib(source_, int(Width() * zoom), int(Height() * zoom));
  if (!scaled) return false;
  if (working_) GlobalFree(working_);
  working_ = scaled;
  working_is_copy_ = false;
  return true;
}

bool Dib::Rotate270() { return RotateQuarters(3); }

bool Dib::RotateQuarters(int turns) {
  if (turns < 1 || turns > 3) return false;
  // The first turn is made here and the rest in the loop, which frees each intermediate block. The
  // source is replaced after the last turn succeeds, so a failure on the way leaves the object as
  // it was.
  HGLOBAL turned = RotateDib90(source_);
  for (int i = 1; i < turns && turned; ++i) {
    HGLOBAL next = RotateDib90(turned);
    GlobalFree(turned);
    turned = next;
  }
  if (!turned) return false;
  GlobalFree(source_);
  source_ = turned;
  if (working_) GlobalFree(working_);
  working_ = nullptr;
  // Clearing the flag as well keeps working() from copying the turned source; it returns null
  // until Scale succeeds.
  working_is_copy_ = false;
  return true;
}

void Dib::Blit(HGLOBAL dib, HDC hdc, const RECT& dest, bool stretch) {
  Locked<> p(dib);
  if (!p) return;
  const auto& h = *reinterpret_cast<const BITMAPINFOHEADER*>(p.get());
  const RECT all{0, 0, h.biWidth, h.biHeight};
  // Deep pictures on a device with at most 8 bits per pixel are dithered and stretched to dest,
  // which for Draw is the picture's own size.
  if (h.biBitCount > 8 && GetDeviceCaps(hdc, BITSPIXEL) <= 8) {
    StretchDibToDevice(hdc, dest, dib, all);
    return;
  }
  drawing_ = DibToDibSection(dib);
  if (!drawing_) return;
  HPALETTE palette = h.biBitCount == 8 ? CreateDibPalette(dib) : nullptr;
  HPALETTE old_palette = palette ? SelectPalette(hdc, palette, FALSE) : nullptr;
  if (palette) RealizePalette(hdc);
  HDC memory = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(memory, drawing_);
  if (stretch)
    StretchBlt(hdc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, memory, 0, 0, h.biWidth,
               h.biHeight, SRCCOPY);
  else
    BitBlt(hdc, dest.left, dest.top, h.biWidth, h.biHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  if (palette) {
    SelectPalette(hdc, old_palette, FALSE);
    DeleteObject(palette);
  }
  // The section must be out of the memory context before it can be deleted; it lives for this one
  // call.
  DeleteObject(drawing_);
  drawing_ = nullptr;
}

void Dib::Draw(HDC hdc, int x, int y) {
  // The working bitmap before its copy is made holds the source's pixels.
  HGLOBAL dib = working_is_copy_ ? source_ : working_;
  if (!dib) return;
  Locked<> p(dib);
  const RECT dest{x, y, x + int(DibWidth(p.get())), y + int(DibHeight(p.get()))};
  Blit(dib, hdc, dest, false);
}

void Dib::DrawScaled(float scale, HDC hdc, int x, int y) {
  // After a rotation neither a working bitmap nor a pending copy exists, so nothing is drawn until
  // Scale has run.
  if (!(working_ || working_is_copy_) || !source_ || scale <= 0) return;
  // With x = 30, scale 2, width 200 and zoom 0.5, left is 15 and the drawn width 200 x 0.5 / 2 =
  // 50, so right is 65.
  const int left = int(x / scale), top = int(y / scale);
  const RECT dest{left, top, left + int(Width() * zoom_ / scale), top + int(Height() * zoom_ / scale)};
  Blit(source_, hdc, dest, true);
}
