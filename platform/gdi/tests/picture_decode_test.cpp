// Pictures from outside: hostile files refused with bounded memory, PNG
// layouts and BMP variants decoded to the file's exact pixels, GIF frames
// composited with their disposal, translucent pixels kept exactly.
#include <gdi/gdiplus.h>

#include "picture_files.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Gdiplus;
using picture_files::EncoderFor;
using picture_files::GifFrameSpec;
using picture_files::MakeGif;
using picture_files::Put16;

// Present under the sanitizers: every allocation and free is seen.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
// Weak like the hook installer, so its address is null without the runtime. OnFree calls it only
// while g_counting is set, which PeakHeap does only after the hooks were installed.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));

namespace {

// The hooks stay installed once set, so this flag decides which allocations count. It and the two
// totals are atomic because the hooks run on whichever thread allocates or frees.
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_live{0}, g_peak{0};

void OnAlloc(const volatile void*, size_t n) {
  if (!g_counting) return;
  int64_t now = g_live += int64_t(n);
  int64_t peak = g_peak;
  // A failed exchange reloads 'peak', so the loop ends once this thread's total is stored or
  // another thread has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void OnFree(const volatile void* p) {
  // The free hook gets no size, so the block is asked for it while still allocated. Freeing a
  // block older than the measurement also subtracts, which makes g_live the net change since
  // PeakHeap started.
  if (g_counting && p) g_live -= int64_t(__sanitizer_get_allocated_size(p));
}

// The most heap held at once while 'work' runs; -1 without the sanitizers.
template <typename F>
int64_t PeakHeap(F work) {
  // Both tests are needed: the weak symbol is null without the runtime and must not be called
  // then, and the installer returns zero when it can't take the hooks.
  static const bool hooked =
      __sanitizer_install_malloc_and_free_hooks && __sanitizer_install_malloc_and_free_hooks(OnAlloc, OnFree);
  g_live = 0;
  g_peak = 0;
  // Switched on only after both totals are reset, and off before the result is read, so PeakHeap's
  // own steps stay out of the figure.
  g_counting = hooked;
  work();
  g_counting = false;
  return hooked ? int64_t(g_peak) : -1;
}

// A file that can't be opened gives an empty vector rather than an error, so callers must check
// for that.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A picture loaded from memory, as the UI kit loads skin and chat pictures.
std::unique_ptr<Bitmap> Load(const std::vector<uint8_t>& bytes) {
  // The bytes are copied into a global block, so the bitmap doesn't depend on the caller's vector.
  // Empty input skips the copy, since an empty vector may have a null data pointer.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!bytes.empty()) std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release, so there is no
  // GlobalFree here.
  CreateStreamOnHGlobal(mem, TRUE, &stream);
  // Callers read GetLastStatus from the result without a null check, so a refused file must still
  // give an object. Our stream reference goes right after this, yet frames are selected later from
  // the same bitmap.
  std::unique_ptr<Bitmap> b(Bitmap::FromStream(stream));
  stream->Release();
  return b;
}

std::vector<uint8_t> Save(Bitmap& b, const wchar_t* mime) {
  CLSID clsid;
  EXPECT_TRUE(EncoderFor(mime, &clsid));
  IStream* s = nullptr;
  // With a null handle the stream allocates its own block and grows it as the encoder writes.
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  EXPECT_EQ(b.Save(s, &clsid), Ok);
  HGLOBAL mem = nullptr;
  // The handle still belongs to the stream, so the bytes must be copied out before the Release
  // below. The block's size is taken as the file's length, and the broken-file cases that cut from
  // the end rely on that.
  GetHGlobalFromStream(s, &mem);
  auto* p = static_cast<uint8_t*>(GlobalLock(mem));
  std::vector<uint8_t> out(p, p + GlobalSize(mem));
  GlobalUnlock(mem);
  s->Release();
  return out;
}

// Gives straight ARGB row by row from the top, so pixel (x, y) is at y * width + x. The size is
// read from the bitmap itself, so a turned picture is listed in its new shape.
std::vector<ARGB> PixelsOf(Bitmap& b) {
  std::vector<ARGB> out;
  for (UINT y = 0; y < b.GetHeight(); ++y)
    for (UINT x = 0; x < b.GetWidth(); ++x) {
      Color c;
      b.GetPixel(int(x), int(y), &c);
      out.push_back(c.GetValue());
    }
  return out;
}

// Low half first, as BMP fields are little-endian: 0x00400010 goes out as 0x0010, then 0x0040.
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// ---------------------------------------------------------------------------
// Hostile and broken files

TEST(Refused, FoundPicturesAreRefusedWithLittleMemory) {
  const char* names[] = {"jpeg-huffman-counts-past-256.jpg", "tga-18-bytes-16384-square.tga",
                         "bmp-54-bytes-16384-square.bmp", "gif-152-bytes-12548x12804-canvas.gif",
                         "gif-20-frames-on-4096-square.gif"};
  for (const char* name : names) {
    std::vector<uint8_t> bytes = ReadFile(std::string(GDI_TEST_DATA) + "/refused/" + name);
    // A missing file would read as empty and be refused as well, so without this check the test
    // would pass while proving nothing.
    ASSERT_FALSE(bytes.empty()) << name;
    // Declared outside the measured lambda so that the refused bitmap can still be inspected
    // afterwards.
    std::unique_ptr<Bitmap> b;
    int64_t peak = PeakHeap([&] { b = Load(bytes); });
    EXPECT_NE(b->GetLastStatus(), Ok) << name;
    EXPECT_EQ(b->GetWidth(), 0u) << name;
    if (peak >= 0) {
      // A 16384-square canvas at 4 bytes a pixel would take 1 GiB, and a single 4096-square one
      // already takes 64 MiB. The limit therefore holds only if refusal comes before such buffers
      // are filled.
      EXPECT_LE(peak, int64_t{64} << 20) << name;
    }
  }
}

// A PNG written by the layer: 8 x 8, four colours, one translucent.
std::vector<uint8_t> SamplePng() {
  Bitmap b(8, 8, PixelFormat32bppARGB);
  // Red follows x and green follows y, so no two pixels are alike, and the right half has alpha
  // 90. Pixel (5, 2) is alpha 90, red 150, green 60, blue 200.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b.SetPixel(x, y, Color(x < 4 ? 255 : 90, uint8_t(x * 30), uint8_t(y * 30), 200));
  return Save(b, L"image/png");
}

// Where a PNG chunk of this type starts (its length field).
size_t Chunk(const std::vector<uint8_t>& png, const char* type) {
  // Skips the 8-byte signature, then steps over whole chunks: 4 bytes of length, 4 of type, the
  // data and 4 of checksum. IHDR has 13 data bytes, so the chunk after it starts at 8 + 25 = 33.
  for (size_t at = 8; at + 8 <= png.size();) {
    uint32_t len = (uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
    at += 12 + len;
  }
  // Zero can stand for "not found" because the signature occupies that offset.
  return 0;
}

TEST(Refused, BrokenFilesOfEachFormat) {
  std::vector<uint8_t> png = SamplePng();
  Bitmap src(16, 16, PixelFormat32bppARGB);
  std::vector<uint8_t> jpeg = Save(src, L"image/jpeg");
  std::vector<uint8_t> bmp = Save(src, L"image/bmp");
  ASSERT_NE(Load(png)->GetLastStatus(), InvalidParameter);

  // Both helpers take the file by value, so each case damages its own copy and the sources stay
  // whole for the next one.
  auto cut = [](std::vector<uint8_t> v, size_t keep) {
    v.resize(keep);
    return v;
  };
  auto flip = [](std::vector<uint8_t> v, size_t at) {
    v[at] ^= 0x01;
    return v;
  };
  // Chunk gives the offset of the length field, so a chunk's data starts 8 bytes later and its
  // checksum follows the data. For IHDR that puts the first checksum byte at ihdr + 8 + 13.
  size_t ihdr = Chunk(png, "IHDR"), idat = Chunk(png, "IDAT");
  uint32_t idat_len = (uint32_t(png[idat]) << 24) | (png[idat + 1] << 16) | (png[idat + 2] << 8) | png[idat + 3];
  std::vector<uint8_t> png_zero_width = png;
  // The width is the first 4 bytes of the IHDR data.
  std::memset(&png_zero_width[ihdr + 8], 0, 4);
  std::vector<uint8_t> png_huge = png;
  // Widths are big-endian, so 00 00 00 08 becomes 00 40 00 08.
  png_huge[ihdr + 8 + 1] = 0x40;  // 4194312 wide on a few bytes of data
  std::vector<uint8_t> bmp_zero = bmp;
  // The width field follows the 14-byte file header and the 4-byte size that opens the info
  // header.
  std::memset(&bmp_zero[18], 0, 4);
  // After the signature come seven zero bytes of screen descriptor, width and height among them,
  // and then the trailer byte. The file is complete, so only its size can be objected to.
  std::vector<uint8_t> gif_zero = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B};
  std::vector<uint8_t> wrong_magic = png;
  wrong_magic[1] = 'Q';

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"PNG cut short", cut(png, png.size() / 2)},
      {"PNG without its end", cut(png, png.size() - 12)},
      {"PNG with a wrong header checksum", flip(png, ihdr + 8 + 13)},
      {"PNG with a wrong data checksum", flip(png, idat + 8 + idat_len)},
      {"PNG with changed data", flip(png, idat + 8 + idat_len / 2)},
      {"PNG zero wide", png_zero_width},
      {"PNG wider than its data", png_huge},
      {"JPEG cut short", cut(jpeg, jpeg.size() / 2)},
      {"JPEG header only", cut(jpeg, 200)},
      {"BMP cut short", cut(bmp, bmp.size() - 1)},
      {"BMP zero wide", bmp_zero},
      {"GIF zero sized", gif_zero},
      {"GIF header only", cut({'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0}, 13)},
      {"wrong magic", wrong_magic},
      {"TIFF", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}},
      {"empty", {}},
  };
  for (const Case& k : cases) {
    std::unique_ptr<Bitmap> b = Load(k.bytes);
    EXPECT_NE(b->GetLastStatus(), Ok) << k.what;
    // A refused file must also report no width, so that a caller who ignores the status doesn't
    // work with the size the header claimed.
    EXPECT_EQ(b->GetWidth(), 0u) << k.what;
  }
}

// ---------------------------------------------------------------------------
// PNG layouts through libpng

struct PngLayout {
  const char* what;
  int colour_type;
  // Bits per sample, not per pixel: RGBA at 8 takes 32 bits a pixel.
  int depth;
  bool interlaced;
  // Read only for palette layouts, where it decides whether the palette's alpha values are
  // written.
  bool trns;
};

// Writes 'px' (straight ARGB, representable in the layout) as a PNG.
std::vector<uint8_t> WritePng(const PngLayout& l, int w, int h, const std::vector<ARGB>& px,
                              const std::vector<ARGB>& palette) {
  std::vector<uint8_t> out;
  // With default error handling and no setjmp, a libpng error aborts the test program, so the
  // colour type and depth must be a pair that PNG allows.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The second argument comes back through png_get_io_ptr, which is how the captureless lambda
  // reaches 'out' and appends each piece libpng hands over.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), l.depth, l.colour_type,
               l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (l.colour_type == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> colours;
    std::vector<png_byte> alpha;
    for (ARGB c : palette) {
      colours.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
      alpha.push_back(png_byte(c >> 24));
    }
    // PLTE holds only red, green and blue, so alpha needs the separate tRNS chunk. Both must be
    // set before png_write_info, which writes everything that precedes the image data.
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
    if (l.trns) png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
  }
  png_write_info(png, info);
  if (l.interlaced) png_set_interlace_handling(png);
  // With interlace handling on, libpng wants every full row once in each of Adam7's seven passes
  // and picks out the pixels of that pass itself. That is why the rows are all built first and
  // kept.
  int passes = l.interlaced ? 7 : 1;
  const int bytes = l.depth / 8;
  std::vector<std::vector<png_byte>> rows;
  rows.resize(size_t(h));
  for (int y = 0; y < h; ++y) {
    std::vector<png_byte>& row = rows[size_t(y)];
    for (int x = 0; x < w; ++x) {
      ARGB c = px[size_t(y * w + x)];
      std::vector<unsigned> channels;
      switch (l.colour_type) {
        case PNG_COLOR_TYPE_RGBA:
          channels = {(c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24};
          break;
        case PNG_COLOR_TYPE_RGB:
          channels = {(c >> 16) & 255, (c >> 8) & 255, c & 255};
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          // Grey is taken from the blue byte alone, so pixels for grey layouts must already have
          // three equal channels.
          channels = {c & 255, c >> 24};
          break;
        case PNG_COLOR_TYPE_GRAY:
          channels = {c & 255};
          break;
        case PNG_COLOR_TYPE_PALETTE:
          // The index of the first equal entry. Each pixel must match a palette colour exactly,
          // alpha included, or the index falls one past the end.
          channels = {unsigned(std::find(palette.begin(), palette.end(), c) - palette.begin())};
          break;
      }
      for (unsigned v : channels) {
        if (bytes == 2) {
          row.push_back(png_byte(v));  // high byte: the 8-bit value
          // A filler low byte that shows how 16 bits become 8. Keeping the high byte of 0xFF5A
          // gives 255, while rescaling gives 65370 / 257, about 254.4, and fails the comparison.
          row.push_back(png_byte(0x5A));
        } else if (l.depth == 8) {
          row.push_back(png_byte(v));
        } else {
          // Sub-byte samples: grey levels scaled down, indexes as they are.
          unsigned s = l.colour_type == PNG_COLOR_TYPE_GRAY ? v * ((1u << l.depth) - 1) / 255 : v;
          // PNG packs the leftmost pixel into the highest bits. At depth 2, x = 1 is bit 2 and
          // shifts left by 4, and x = 4 is bit 8, which starts a new byte.
          size_t bit = size_t(x) * size_t(l.depth);
          if (bit % 8 == 0) row.push_back(0);
          row.back() |= png_byte(s << (8 - l.depth - bit % 8));
        }
      }
    }
  }
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y) png_write_row(png, rows[size_t(y)].data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(Png, EveryLayoutGivesTheFilesPixels) {
  // Five pixels at 2 bits take 10 bits, so those rows end partway through a byte and the decoder
  // must restart each row on a byte boundary.
  const int w = 5, h = 3;
  const std::vector<ARGB> colour = {0xFFFF0000u, 0x80102030u, 0x00000000u, 0x01FFFFFFu, 0xFF00FF00u,
                                    0xC0405060u, 0xFF000000u, 0x7F7F7F7Fu, 0x20FF00FFu, 0xFFFFFFFFu,
                                    0xFE010203u, 0x80808080u, 0xFF0000FFu, 0x10101010u, 0xFFABCDEFu};
  const std::vector<ARGB> palette = {0xFFFF0000u, 0x80204060u, 0x00000000u, 0xFF00FF00u};
  struct Case {
    PngLayout layout;
    std::vector<ARGB> pixels;
  };
  auto opaque = [](std::vector<ARGB> v) {
    for (ARGB& c : v) c |= 0xFF000000u;
    return v;
  };
  auto grey = [](std::vector<ARGB> v, bool alpha, int depth) {
    for (ARGB& c : v) {
      unsigned g = c & 255;
      // Rounds to a level the depth can hold and back, because the same vector is both written and
      // expected. At depth 2, 0xEF gives 239 * 3 / 255 = 2, and 2 * 255 / 3 = 170, which WritePng
      // turns into 2 again.
      if (depth < 8) g = (g * ((1u << depth) - 1) / 255) * 255 / ((1u << depth) - 1);
      c = ((alpha ? c >> 24 : 255u) << 24) | (g << 16) | (g << 8) | g;
    }
    return v;
  };
  std::vector<ARGB> indexed;
  // The indexes run 0, 3, 2, 1 and repeat, so every entry is used and neighbours differ.
  for (int i = 0; i < w * h; ++i) indexed.push_back(palette[size_t(i * 7 % 4)]);
  const Case cases[] = {
      {{"RGBA 8", PNG_COLOR_TYPE_RGBA, 8, false, false}, colour},
      {{"RGBA 8 interlaced", PNG_COLOR_TYPE_RGBA, 8, true, false}, colour},
      {{"RGBA 16", PNG_COLOR_TYPE_RGBA, 16, false, false}, colour},
      {{"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false}, opaque(colour)},
      {{"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}, grey(colour, true, 8)},
      {{"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false}, grey(colour, false, 8)},
      {{"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false}, grey(colour, false, 2)},
      {{"palette 8 with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true}, indexed},
      {{"palette 2 with transparency", PNG_COLOR_TYPE_PALETTE, 2, false, true}, indexed},
      {{"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false}, opaque(indexed)},
  };
  for (const Case& k : cases) {
    // Without tRNS the pixels are opaque, so the palette must be made opaque too or WritePng
    // wouldn't find them in it.
    std::vector<uint8_t> file = WritePng(k.layout, w, h, k.pixels, k.layout.trns ? palette : opaque(palette));
    std::unique_ptr<Bitmap> b = Load(file);
    ASSERT_EQ(b->GetLastStatus(), Ok) << k.layout.what;
    ASSERT_EQ(b->GetWidth(), UINT(w)) << k.layout.what;
    EXPECT_EQ(PixelsOf(*b), k.pixels) << k.layout.what;
    // The expected format follows from the layout, not from the pixel values.
    bool alpha = (k.layout.colour_type & PNG_COLOR_MASK_ALPHA) || k.layout.trns;
    EXPECT_EQ(b->GetPixelFormat(), alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB) << k.layout.what;
  }
}

// What a translucent picture's pixels give after loading, drawing it,
// drawing on it elsewhere, LockBits and saving again.
TEST(Png, TranslucentPixelsRoundTripExactly) {
  // Values that premultiplied storage would lose: 0x00FFFFFF would become zero, and in 0x7F010203
  // red 1 scales to 0.498 and rounds to nothing.
  const std::vector<ARGB> px = {0x01FF0000u, 0x80C86432u, 0x00FFFFFFu, 0xFE0A0B0Cu, 0x7F010203u, 0x33FFFFFFu};
  std::vector<uint8_t> file =
      WritePng({"RGBA", PNG_COLOR_TYPE_RGBA, 8, false, false}, 3, 2, px, {});
  std::unique_ptr<Bitmap> b = Load(file);
  ASSERT_EQ(b->GetLastStatus(), Ok);
  EXPECT_EQ(PixelsOf(*b), px);

  Bitmap canvas(3, 2, PixelFormat32bppARGB);
  ASSERT_EQ(Graphics(&canvas).DrawImage(b.get(), 0, 0, 3, 2), Ok);
  EXPECT_EQ(PixelsOf(*b), px) << "drawing a picture leaves it as it is";

  BitmapData data{};
  Rect all(0, 0, 3, 2);
  ASSERT_EQ(b->LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  // Stride counts bytes, so it is divided by 4 to step in 32-bit pixels.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(static_cast<const uint32_t*>(data.Scan0)[y * data.Stride / 4 + x], px[size_t(y * 3 + x)]);
  b->UnlockBits(&data);

  std::unique_ptr<Bitmap> again = Load(Save(*b, L"image/png"));
  EXPECT_EQ(PixelsOf(*again), px) << "saved and loaded again";

  // Drawing on one pixel leaves the others' exact values.
  {
    // The inner scope destroys the Graphics before the pixels are read back.
    Graphics g(b.get());
    SolidBrush brush(Color(0xFF00FF00u));
    g.FillRectangle(&brush, 2, 1, 1, 1);
  }
  std::vector<ARGB> drawn = px;
  // Index 5 is the filled pixel (2, 1): 1 * 3 + 2.
  drawn[5] = 0xFF00FF00u;
  EXPECT_EQ(PixelsOf(*b), drawn);
}

// ---------------------------------------------------------------------------
// BMP variants

struct BmpSpec {
  const char* what;
  int bits;
  bool top_down;
  // The header's compression field: 0 for plain rows, 1 for run-length coded 8-bit rows, 3 for
  // channel masks.
  uint32_t compression;
  std::vector<uint32_t> masks;    // after the 40-byte header
  std::vector<uint32_t> palette;  // BGRA entries
  // Listed from the picture's top row whatever top_down says; WriteBmp puts the rows in file
  // order.
  std::vector<uint32_t> values;   // one per pixel: index or packed value
  std::vector<ARGB> expected;
};

std::vector<uint8_t> WriteBmp(const BmpSpec& s, int w, int h) {
  std::vector<uint8_t> v = {'B', 'M'};
  // Rows are padded to a multiple of 4 bytes. Three pixels at 24 bits give (72 + 31) / 32 * 4 =
  // 12, that is 9 bytes of colour and 3 of padding.
  int stride = (w * s.bits + 31) / 32 * 4;
  // Pixels start after both headers, the masks and the palette: three masks put them at 54 + 12 =
  // 66.
  uint32_t offset = 14 + 40 + uint32_t(s.masks.size() * 4 + s.palette.size() * 4);
  Put32(&v, offset + uint32_t(stride * h));
  Put32(&v, 0);
  Put32(&v, offset);
  Put32(&v, 40);
  Put32(&v, uint32_t(w));
  // A negative height marks top-down rows; -2 is stored as 0xFFFFFFFE.
  Put32(&v, uint32_t(s.top_down ? -h : h));
  Put16(&v, 1);
  Put16(&v, uint32_t(s.bits));
  Put32(&v, s.compression);
  Put32(&v, 0);
  Put32(&v, 2835);
  Put32(&v, 2835);
  Put32(&v, uint32_t(s.palette.size()));
  Put32(&v, 0);
  for (uint32_t m : s.masks) Put32(&v, m);
  for (uint32_t c : s.palette) Put32(&v, c);
  for (int row = 0; row < h; ++row) {
    // In a bottom-up file the first stored row is the picture's last.
    int y = s.top_down ? row : h - 1 - row;
    std::vector<uint8_t> line(size_t(stride), 0);
    for (int x = 0; x < w; ++x) {
      uint32_t val = s.values[size_t(y * w + x)];
      // Below 8 bits the leftmost pixel takes the highest bits, so at 4 bits x = 1 fills the low
      // half of byte 0. Wider values go out low byte first, which gives blue, green, red.
      size_t bit = size_t(x) * size_t(s.bits);
      if (s.bits < 8)
        line[bit / 8] |= uint8_t(val << (8 - s.bits - bit % 8));
      else
        for (int b = 0; b < s.bits / 8; ++b) line[bit / 8 + size_t(b)] = uint8_t(val >> (8 * b));
    }
    v.insert(v.end(), line.begin(), line.end());
  }
  return v;
}

TEST(Bmp, DepthsMasksAndRowOrders) {
  const int w = 3, h = 2;
  const std::vector<ARGB> rgb = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
  const std::vector<uint32_t> bgr = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu, 0x000000u, 0x808080u};
  // At 32 bits the alpha byte counts only if some pixel sets it; when all are zero the picture is
  // opaque. Masked channels stretch to 8 bits: 0x8410 holds 16 of 31, 32 of 63 and 16 of 31, which
  // become 0x84, 0x82 and 0x84.
  const BmpSpec cases[] = {
      {"24 bits bottom-up", 24, false, 0, {}, {}, bgr, rgb},
      {"24 bits top-down", 24, true, 0, {}, {}, bgr, rgb},
      {"32 bits with alpha", 32, false, 0, {}, {}, {0x80FF0000u, 0x0000FF00u, 0xFF0000FFu, 0x01FFFFFFu, 0, 0x7F808080u},
       {0x80FF0000u, 0x0000FF00u, 0xFF0000FFu, 0x01FFFFFFu, 0, 0x7F808080u}},
      {"32 bits, alpha never used", 32, true, 0, {}, {}, bgr, rgb},
      {"16 bits 5-6-5 masks", 16, false, 3, {0xF800, 0x07E0, 0x001F}, {},
       {0xF800, 0x07E0, 0x001F, 0xFFFF, 0, 0x8410}, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u,
                                                     0xFF848284u}},
      {"16 bits 5-5-5", 16, true, 0, {}, {}, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 0}, {0xFFFF0000u, 0xFF00FF00u,
                                                                                       0xFF0000FFu, 0xFFFFFFFFu,
                                                                                       0xFF000000u, 0xFF000000u}},
      {"8 bits palette", 8, false, 0, {}, {0xFF0000u, 0x00FF00u, 0x0000FFu}, {0, 1, 2, 2, 1, 0},
       {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}},
      {"4 bits palette", 4, true, 0, {}, {0x000000u, 0xFFFFFFu}, {1, 0, 1, 0, 1, 0},
       {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u}},
      {"1 bit palette", 1, false, 0, {}, {0x000000u, 0x00FF00u}, {0, 1, 1, 1, 0, 0},
       {0xFF000000u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF000000u, 0xFF000000u}},
  };
  for (const BmpSpec& k : cases) {
    std::unique_ptr<Bitmap> b = Load(WriteBmp(k, w, h));
    ASSERT_EQ(b->GetLastStatus(), Ok) << k.what;
    EXPECT_EQ(PixelsOf(*b), k.expected) << k.what;
  }
  // Entry 6 is the 8-bit palette case, so reordering the table changes what these two checks test.
  BmpSpec rle = cases[6];
  rle.compression = 1;
  EXPECT_NE(Load(WriteBmp(rle, w, h))->GetLastStatus(), Ok) << "compressed rows are not read";
  BmpSpec too_many = cases[6];
  // WriteBmp counts the extra entries in both the header and the pixel offset, so the file still
  // agrees with itself and only the count over 256 is wrong.
  too_many.palette.assign(300, 0);
  EXPECT_NE(Load(WriteBmp(too_many, w, h))->GetLastStatus(), Ok) << "more colours than 8 bits hold";
}

// ---------------------------------------------------------------------------
// JPEG

TEST(Jpeg, GreyAndColourPicturesDecode) {
  const int w = 16, h = 8;
  // A flat picture has no detail for the lossy compression to change, so an exact value can be
  // expected below.
  std::vector<uint8_t> grey(size_t(w * h), 0x60);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(tj, grey.data(), w, w, h, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 95, 0), 0);
  // Copied before tjFree, because the library allocated this buffer when given a null pointer.
  std::vector<uint8_t> file(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  std::unique_ptr<Bitmap> b = Load(file);
  ASSERT_EQ(b->GetLastStatus(), Ok);
  Color c;
  b->GetPixel(5, 5, &c);
  EXPECT_EQ(c.GetValue(), 0xFF606060u);
  // A one-channel file is still reported as 24-bit colour, with the grey repeated in all three
  // channels.
  EXPECT_EQ(b->GetPixelFormat(), PixelFormat24bppRGB);
  GUID format;
  b->GetRawFormat(&format);
  EXPECT_EQ(std::memcmp(&format, &ImageFormatJPEG, sizeof(GUID)), 0);
}

// ---------------------------------------------------------------------------
// GIF frames

TEST(Gif, FramesAreCompositedWithTheirDisposal) {
  const ARGB R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu, W = 0xFFFFFFFFu, none = 0;
  // In each entry the numbers after the rectangle are the disposal and the transparent index, -1
  // for none; the colour indexes and the delay follow.
  std::vector<uint8_t> file = MakeGif(4, 1,
                                      {{0, 0, 4, 1, 1, -1, {0, 0, 0, 0}, 5},
                                       {1, 0, 1, 1, 2, -1, {1}, 6},    // then back to transparent
                                       {2, 0, 1, 1, 3, -1, {2}, 7},    // then back to what was under it
                                       {3, 0, 1, 1, 0, -1, {3}, 8},
                                       {0, 0, 4, 1, 0, 0, {0, 1, 0, 1}, 9}});  // red is transparent
  std::unique_ptr<Bitmap> b = Load(file);
  ASSERT_EQ(b->GetLastStatus(), Ok);
  ASSERT_EQ(b->GetFrameCount(&FrameDimensionTime), 5u);
  // Disposal takes effect when the next frame comes. Frame 1's green shows in frame 1 and is
  // cleared in frame 2, and frame 2's blue gives way to the red beneath it in frame 3. In frame 4
  // the red indexes let the canvas show through.
  const std::vector<ARGB> expected[] = {
      {R, R, R, R}, {R, G, R, R}, {R, none, B, R}, {R, none, R, W}, {R, G, R, G}};
  // Forwards, backwards and skipping ahead.
  for (UINT f : {0u, 1u, 2u, 3u, 4u, 1u, 0u, 3u, 2u, 4u}) {
    // Going back, as from 4 to 1, can't be done by drawing on top of the current canvas, so the
    // result must not depend on which frame was shown before.
    ASSERT_EQ(b->SelectActiveFrame(&FrameDimensionTime, f), Ok);
    EXPECT_EQ(PixelsOf(*b), expected[f]) << "frame " << f;
  }
  UINT size = b->GetPropertyItemSize(PropertyTagFrameDelay);
  // The item's values lie in the same block behind its header, and 'value' points at them, so the
  // buffer must outlive 'd'.
  std::vector<uint8_t> buf(size);
  auto* item = reinterpret_cast<PropertyItem*>(buf.data());
  ASSERT_EQ(b->GetPropertyItem(PropertyTagFrameDelay, size, item), Ok);
  const auto* d = static_cast<const uint32_t*>(item->value);
  EXPECT_EQ(std::vector<uint32_t>(d, d + 5), (std::vector<uint32_t>{5, 6, 7, 8, 9}));

  // A turned animation shows every later frame turned too.
  ASSERT_EQ(b->SelectActiveFrame(&FrameDimensionTime, 1), Ok);
  // Frame 1 is R G R R; mirrored it is R R G R, and a clockwise quarter turn makes the left end
  // the top of a column one pixel wide.
  ASSERT_EQ(b->RotateFlip(RotateNoneFlipX), Ok);
  ASSERT_EQ(b->RotateFlip(Rotate90FlipNone), Ok);
  EXPECT_EQ(PixelsOf(*b), (std::vector<ARGB>{R, R, G, R}));
  ASSERT_EQ(b->SelectActiveFrame(&FrameDimensionTime, 3), Ok);
  ASSERT_EQ(b->GetWidth(), 1u);
  EXPECT_EQ(PixelsOf(*b), (std::vector<ARGB>{W, R, none, R}));

  // Interlaced rows land where they belong.
  std::unique_ptr<Bitmap> interlaced =
      Load(MakeGif(1, 6, {{0, 0, 1, 6, 0, -1, {0, 1, 2, 3, 1, 0}, 1, true}}));
  ASSERT_EQ(interlaced->GetLastStatus(), Ok);
  // The indexes are given in picture order, while the file stores these six rows as 0, 4, 2, 1, 3,
  // 5. A decoder that ignored the passes would mix up the middle rows.
  EXPECT_EQ(PixelsOf(*interlaced), (std::vector<ARGB>{R, G, B, W, G, R}));

  // A frame without pixels keeps the canvas as it was.
  std::unique_ptr<Bitmap> empty = Load(MakeGif(2, 1, {{0, 0, 2, 1, 0, -1, {1, 1}, 1}, {1, 0, 0, 1, 0, -1, {}, 1}}));
  ASSERT_EQ(empty->GetLastStatus(), Ok);
  ASSERT_EQ(empty->SelectActiveFrame(&FrameDimensionTime, 1), Ok);
  EXPECT_EQ(PixelsOf(*empty), (std::vector<ARGB>{G, G}));
}

TEST(Gif, FramesCostOnlyTheCanvasShown) {
  // 64 one-pixel frames on a 1024 x 1024 canvas: 256 MiB if every frame
  // were kept as a canvas.
  std::vector<GifFrameSpec> frames(64, GifFrameSpec{0, 0, 1, 1, 0, -1, {1}, 2});
  std::vector<uint8_t> file = MakeGif(1024, 1024, frames);
  std::unique_ptr<Bitmap> b;
  int64_t peak = PeakHeap([&] {
    b = Load(file);
    // A failed ASSERT returns only from the lambda, so PeakHeap still switches counting off.
    ASSERT_EQ(b->GetLastStatus(), Ok);
    for (UINT f = 0; f < 64; ++f) {
      // Selecting happens inside the measurement, so canvases built on demand count as well as
      // those made at load.
      b->SelectActiveFrame(&FrameDimensionTime, f);
      Color c;
      b->GetPixel(0, 0, &c);
      EXPECT_EQ(c.GetValue(), 0xFF00FF00u);
    }
  });
  if (peak >= 0) {
    // One canvas is 1024 * 1024 * 4 bytes, or 4 MiB, so the limit is worth three of them, however
    // many frames have been visited.
    EXPECT_LE(peak, int64_t{12} << 20);
  }
}

}  // namespace
