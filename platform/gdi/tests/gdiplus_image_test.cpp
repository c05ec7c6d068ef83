// Images: codec round trips, GIF frames and delays, rotation, pixel access
// and what bad files give.
#include <gdi/gdiplus.h>

#include "picture_files.h"

#include "testing/temp_data_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Gdiplus;
using picture_files::EncoderFor;

namespace {

// Writes pictures out through the encoders, loads them again and compares sizes, pixels and raw
// bytes, then does the same kind of check on frames, rotation, locked rows and failed loads. Tests
// that touch files first create a TempDataRoot, take their directory from Folder and widen the
// path with Wide, which converts byte by byte and so suits ASCII paths. Paint supplies a known
// picture and Diff the distance between two colours, which lets lossy formats pass within a
// tolerance. Streams, bitmaps and locked memory are released in a fixed order, because several of
// them share one block.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Reads the environment on every call and keeps nothing, so a change of the variable takes effect
// at the next call. Without the variable, files go to /tmp.
std::string Folder() {
  const char* root = std::getenv("KESTRIN_DATA_ROOT");
  return root ? root : "/tmp";
}

// Returns void because ASSERT_NE needs it; a failed assertion leaves this function only, and the
// calling test runs on. Empty input still creates a file of zero length, which is what the
// bad-input test needs.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Gives the largest difference found in one channel, alpha included, not the sum: 0xFF102030
// against 0xFF122530 is 5. The casts to int keep a negative difference from wrapping round as
// unsigned.
int Diff(ARGB a, ARGB b) {
  int d = 0;
  for (int sh = 0; sh < 32; sh += 8) d = std::max(d, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
  return d;
}

// A 16 x 8 picture: four coloured quarters of the top half, grey below.
void Paint(Bitmap& b) {
  // x / 4 picks the colour, so columns 0 to 3 are red, 4 to 7 green, 8 to 11 blue and 12 to 15
  // yellow. The loops run over 16 x 8 whatever the bitmap's size; on a smaller one the calls
  // outside it change nothing.
  const ARGB q[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) b.SetPixel(x, y, Color(y < 4 ? q[x / 4] : 0xFF808080u));
}

TEST(Codecs, EncodersAreFoundByMimeType) {
  CLSID clsid;
  for (const wchar_t* mime : {L"image/bmp", L"image/png", L"image/jpeg"}) EXPECT_TRUE(EncoderFor(mime, &clsid));
  EXPECT_FALSE(EncoderFor(L"image/tiff", &clsid));
  UINT n = 0, size = 0;
  GetImageEncodersSize(&n, &size);
  // The buffer really has the size that is passed, half of what was asked for, so the call must
  // refuse by comparing sizes. The + 1 keeps the vector from being empty.
  std::vector<uint8_t> small(size / 2 + 1);
  EXPECT_EQ(GetImageEncoders(n, size / 2, reinterpret_cast<ImageCodecInfo*>(small.data())), InvalidParameter);
}

TEST(Codecs, SaveAndLoadRoundTrips) {
  testing_support::TempDataRoot root;
  struct Case {
    const wchar_t* mime;
    const char* name;
    int tolerance;
  } cases[] = {{L"image/png", "a.png", 0}, {L"image/bmp", "a.bmp", 0}, {L"image/jpeg", "a.jpg", 40}};
  for (const Case& k : cases) {
    Bitmap src(16, 8, PixelFormat32bppARGB);
    Paint(src);
    CLSID clsid;
    ASSERT_TRUE(EncoderFor(k.mime, &clsid));
    std::wstring path = Wide(Folder() + "/" + k.name);
    ULONG quality = 95;
    EncoderParameters params{};
    params.Count = 1;
    params.Parameter[0].Guid = EncoderQuality;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Type = EncoderParameterValueTypeLong;
    // The parameter holds a pointer to quality, not its value, so the variable has to live until
    // Save returns. PNG and BMP get the same parameter and must still save without loss.
    params.Parameter[0].Value = &quality;
    ASSERT_EQ(src.Save(path.c_str(), &clsid, &params), Ok) << k.name;
    std::unique_ptr<Bitmap> back(Bitmap::FromFile(path.c_str()));
    ASSERT_EQ(back->GetLastStatus(), Ok) << k.name;
    EXPECT_EQ(back->GetWidth(), 16u);
    EXPECT_EQ(back->GetHeight(), 8u);
    // One point from each of the five coloured areas, none on a border between two colours, where
    // JPEG would mix them beyond the tolerance.
    for (auto [x, y] : {std::pair{1, 1}, {6, 2}, {10, 1}, {14, 2}, {8, 6}}) {
      Color a, b;
      src.GetPixel(x, y, &a);
      back->GetPixel(x, y, &b);
      EXPECT_LE(Diff(a.GetValue(), b.GetValue()), k.tolerance) << k.name << " at " << x << "," << y;
    }
  }
}

// A BMP saved to a file goes out in pieces as its rows are made; the file
// holds the bytes the same picture saved to a stream holds (padded odd
// rows, 32-bit ones with alpha, a picture of several pieces), and a write
// that fails is reported.
TEST(Codecs, BmpFilesWrittenInPiecesHoldTheStreamsBytes) {
  testing_support::TempDataRoot root;
  struct Case {
    const char* name;
    int w, h;
    bool translucent;
  } cases[] = {{"odd width", 13, 7, false}, {"translucent", 5, 3, true}, {"several pieces", 700, 300, false},
               {"one pixel", 1, 1, false}};
  CLSID bmp;
  ASSERT_TRUE(EncoderFor(L"image/bmp", &bmp));
  for (const Case& c : cases) {
    Bitmap src(c.w, c.h, PixelFormat32bppARGB);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        src.SetPixel(x, y, Color(c.translucent ? BYTE(40 * x) : 255, BYTE(x * 7), BYTE(y * 3), BYTE(x + y)));
    // All cases write to the same path. The one-pixel picture follows a far larger one, so Save
    // must cut the old content off or the sizes below would differ.
    const std::string path = Folder() + "/pieces.bmp";
    ASSERT_EQ(src.Save(Wide(path).c_str(), &bmp), Ok) << c.name;
    std::vector<uint8_t> file;
    {
      FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      uint8_t buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
      std::fclose(f);
    }
    IStream* out = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &out), S_OK);
    ASSERT_EQ(src.Save(out, &bmp), Ok) << c.name;
    HGLOBAL mem = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(out, &mem), S_OK);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(mem));
    // The bytes are copied before the stream is released: it was created with TRUE and frees its
    // memory block on the last Release.
    const std::vector<uint8_t> streamed(p, p + GlobalSize(mem));
    GlobalUnlock(mem);
    out->Release();
    EXPECT_EQ(file.size(), streamed.size()) << c.name;
    EXPECT_TRUE(file == streamed) << c.name;
    const int bpp = c.translucent ? 32 : 24;
    // 54 bytes of headers, then rows rounded up to four bytes. For 13 x 7 at 24 bits: (312 + 31) /
    // 32 * 4 = 40 bytes a row, 280 in all, a file of 334. An opaque picture must come out at 24
    // bits even though its bitmap is 32-bit.
    EXPECT_EQ(file.size(), size_t(54 + (c.w * bpp + 31) / 32 * 4 * c.h)) << c.name;
  }
  Bitmap big(700, 300, PixelFormat32bppARGB);
  // On Linux /dev/full opens like a normal file but fails writes for lack of space, so the error
  // arises while writing, not while opening.
  EXPECT_EQ(big.Save(L"/dev/full", &bmp), Win32Error);
}

TEST(Codecs, TranslucentPixelsSurvivePngAndBmp) {
  testing_support::TempDataRoot root;
  for (const wchar_t* mime : {L"image/png", L"image/bmp"}) {
    Bitmap src(2, 1, PixelFormat32bppARGB);
    src.SetPixel(0, 0, Color(128, 200, 100, 50));
    src.SetPixel(1, 0, Color(0, 0, 0, 0));
    CLSID clsid;
    ASSERT_TRUE(EncoderFor(mime, &clsid));
    // The name says nothing about the format: saving goes by the encoder's CLSID, and loading has
    // to recognise the content.
    std::wstring path = Wide(Folder() + "/t.img");
    ASSERT_EQ(src.Save(path.c_str(), &clsid), Ok);
    Bitmap back(path.c_str());
    Color c;
    back.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetA(), 128);
    EXPECT_EQ(c.GetValue(), Color(128, 200, 100, 50).GetValue());
    back.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetA(), 0);
  }
}

// A decoded picture without alpha is saved as a 24-bit BMP at once; once a
// pixel is written or drawn translucent the file keeps its alpha.
TEST(Codecs, BmpOfADecodedOpaquePictureIs24BitUntilItGetsAlpha) {
  testing_support::TempDataRoot root;
  CLSID bmp, jpeg;
  ASSERT_TRUE(EncoderFor(L"image/bmp", &bmp));
  ASSERT_TRUE(EncoderFor(L"image/jpeg", &jpeg));
  const std::wstring opaque = Wide(Folder() + "/opaque.jpg");
  {
    Bitmap src(16, 8, PixelFormat24bppRGB);
    Paint(src);
    ASSERT_EQ(src.Save(opaque.c_str(), &jpeg), Ok);
  }
  // Saves the image as BMP and returns its bits per pixel, stored low byte first at offsets 28 and
  // 29, so 30 bytes of the file are enough. Any failure gives -1, which matches neither expected
  // value.
  auto bits_saved = [&](Image& image) {
    const std::string path = Folder() + "/saved.bmp";
    if (image.Save(Wide(path).c_str(), &bmp) != Ok) return -1;
    FILE* f = std::fopen(path.c_str(), "rb");
    uint8_t head[30] = {0};
    const bool read = f && std::fread(head, 1, sizeof head, f) == sizeof head;
    if (f) std::fclose(f);
    return read ? head[28] | head[29] << 8 : -1;
  };
  enum Change { kNone, kPixel, kDrawn };
  for (Change change : {kNone, kPixel, kDrawn}) {
    // Loaded anew for each change, so an alpha left by one case cannot influence the next.
    Bitmap loaded(opaque.c_str());
    ASSERT_EQ(loaded.GetLastStatus(), Ok);
    if (change == kPixel) loaded.SetPixel(3, 2, Color(100, 10, 20, 30));
    if (change == kDrawn) {
      Graphics g(&loaded);
      // Source copy stores the translucent colour as it is. The default mode would blend it over
      // the opaque pixels and leave their alpha at 255, and the file would have no alpha to keep.
      g.SetCompositingMode(CompositingModeSourceCopy);
      SolidBrush half(Color(100, 10, 20, 30));
      g.FillRectangle(&half, 0, 0, 4, 4);
    }
    EXPECT_EQ(bits_saved(loaded), change == kNone ? 24 : 32) << change;
  }
}

// A GIF of three 2 x 2 frames (red, green, blue) with delays 10, 20 and
// 0 hundredths.
std::vector<uint8_t> ThreeFrameGif() {
  std::vector<picture_files::GifFrameSpec> frames;
  int delays[] = {10, 20, 0};
  // Frame f covers the whole 2 x 2 picture with palette index f, and its delay comes last.
  for (int f = 0; f < 3; ++f) frames.push_back({0, 0, 2, 2, 0, -1, std::vector<uint8_t>(4, uint8_t(f)), delays[f]});
  return picture_files::MakeGif(2, 2, frames);
}

TEST(Gif, EveryFrameAndItsDelayAreAvailable) {
  testing_support::TempDataRoot root;
  std::string path = Folder() + "/anim.gif";
  WriteFile(path, ThreeFrameGif());
  Image img(Wide(path).c_str());
  ASSERT_EQ(img.GetLastStatus(), Ok);
  ASSERT_EQ(img.GetFrameDimensionsCount(), 1u);
  GUID dim;
  ASSERT_EQ(img.GetFrameDimensionsList(&dim, 1), Ok);
  ASSERT_EQ(img.GetFrameCount(&dim), 3u);
  // The size covers the PropertyItem header and the data behind it, hence more than the header
  // alone. value points to that data, so buf must stay alive while d is read. Three delays of four
  // bytes make the length 12.
  UINT size = img.GetPropertyItemSize(PropertyTagFrameDelay);
  ASSERT_GT(size, sizeof(PropertyItem));
  std::vector<uint8_t> buf(size);
  auto* item = reinterpret_cast<PropertyItem*>(buf.data());
  ASSERT_EQ(img.GetPropertyItem(PropertyTagFrameDelay, size, item), Ok);
  ASSERT_EQ(item->length, 12u);
  const auto* d = static_cast<const uint32_t*>(item->value);
  EXPECT_EQ(d[0], 10u);
  EXPECT_EQ(d[1], 20u);
  EXPECT_EQ(d[2], 0u);

  const ARGB expected[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (UINT f = 0; f < 3; ++f) {
    // DrawImage draws the frame selected last. Valid indexes are 0 to 2, so 3 is refused below.
    ASSERT_EQ(img.SelectActiveFrame(&dim, f), Ok);
    Bitmap canvas(2, 2, PixelFormat32bppARGB);
    Graphics g(&canvas);
    ASSERT_EQ(g.DrawImage(&img, 0, 0, 2, 2), Ok);
    Color c;
    canvas.GetPixel(1, 1, &c);
    EXPECT_EQ(c.GetValue(), expected[f]) << f;
  }
  EXPECT_EQ(img.SelectActiveFrame(&dim, 3), InvalidParameter);
  EXPECT_EQ(img.GetFrameCount(&FrameDimensionPage), 0u);

  Bitmap still(2, 2);
  EXPECT_EQ(still.GetPropertyItemSize(PropertyTagFrameDelay), 0u);
  EXPECT_EQ(still.GetPropertyItem(PropertyTagFrameDelay, 64, item), PropertyNotFound);
}

// On the 3 x 2 picture a clockwise quarter turn swaps the sides and takes the mark from (0, 0) to
// the right end of the top row, (1, 0); three quarters take it to the bottom left, (0, 2). The
// rest is white, so red at the expected place shows the right turn and not just the right size.
TEST(Rotate, QuarterTurnsAndFlipsMoveTheMarkedCorner) {
  struct Case {
    RotateFlipType type;
    UINT w, h;
    int mx, my;  // where the top-left mark ends up
  } cases[] = {{RotateNoneFlipNone, 3, 2, 0, 0}, {Rotate90FlipNone, 2, 3, 1, 0},
               {Rotate180FlipNone, 3, 2, 2, 1},  {Rotate270FlipNone, 2, 3, 0, 2},
               {RotateNoneFlipX, 3, 2, 2, 0},    {RotateNoneFlipY, 3, 2, 0, 1}};
  for (const Case& k : cases) {
    Bitmap b(3, 2, PixelFormat32bppARGB);
    Graphics(&b).Clear(Color(0xFFFFFFFFu));
    b.SetPixel(0, 0, Color(0xFFFF0000u));
    ASSERT_EQ(b.RotateFlip(k.type), Ok);
    EXPECT_EQ(b.GetWidth(), k.w) << int(k.type);
    EXPECT_EQ(b.GetHeight(), k.h) << int(k.type);
    Color c;
    b.GetPixel(k.mx, k.my, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u) << int(k.type);
  }
}

TEST(Pixels, LockBitsReadsStraightAlphaAndWritesBack) {
  Bitmap b(4, 2, PixelFormat32bppARGB);
  b.SetPixel(1, 1, Color(100, 255, 0, 0));
  BitmapData data{};
  Rect r(0, 0, 4, 2);
  ASSERT_EQ(b.LockBits(&r, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
  auto* px = static_cast<uint32_t*>(data.Scan0);
  // Stride is in bytes and px counts 32-bit pixels, so Stride / 4 is one row down and + 1 the
  // pixel (1, 1). 0x64 is the alpha of 100 set above; a difference of 1 allows for rounding.
  EXPECT_LE(Diff(px[data.Stride / 4 + 1], 0x64FF0000u), 1);
  px[0] = 0xFF00FF00u;
  ASSERT_EQ(b.UnlockBits(&data), Ok);
  Color c;
  b.GetPixel(0, 0, &c);
  EXPECT_EQ(c.GetValue(), 0xFF00FF00u);
  // Starting at x = 2 with a width of 4, the rectangle ends at 6 on a bitmap 4 wide. The refused
  // lock leaves nothing to unlock, which the next check relies on.
  Rect outside(2, 0, 4, 2);
  EXPECT_EQ(b.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
  EXPECT_EQ(b.UnlockBits(&data), InvalidParameter) << "nothing locked";
}

// Each format into the caller's rows, written bottom-up as a DIB holds
// them: a five-pixel row of three-byte pixels ends inside a word.
TEST(Pixels, LockBitsFillsTheCallersRowsInEachFormat) {
  Bitmap b(5, 2, PixelFormat32bppARGB);
  b.SetPixel(0, 0, Color(0x80FF4020u));
  b.SetPixel(4, 0, Color(0xFF010203u));
  b.SetPixel(3, 1, Color(0xFF0A0B0Cu));
  struct Case {
    PixelFormat format;
    int bytes;
    std::vector<uint8_t> first;  // pixel (0, 0)
  };
  // Bytes lie in the order blue, green, red, alpha. The premultiplied case scales by 0x80 / 255:
  // 0xFF becomes 0x80, 0x40 becomes 0x20 and 0x20 becomes 0x10. The formats without alpha keep the
  // colour unscaled.
  for (const Case& c : {Case{PixelFormat32bppARGB, 4, {0x20, 0x40, 0xFF, 0x80}},
                        Case{PixelFormat32bppPARGB, 4, {0x10, 0x20, 0x80, 0x80}},
                        Case{PixelFormat32bppRGB, 4, {0x20, 0x40, 0xFF, 0xFF}},
                        Case{PixelFormat24bppRGB, 3, {0x20, 0x40, 0xFF}}}) {
    // Rounds the row up to a multiple of four: 15 bytes become 16 at three bytes a pixel, while 20
    // stay 20. Only the three-byte format therefore has a padding byte, which must still hold 0xEE
    // afterwards.
    const int row = (5 * c.bytes + 3) / 4 * 4;
    std::vector<uint8_t> rows(size_t(row) * 2, 0xEE);
    BitmapData data{};
    // Scan0 points to the second half of the buffer and the negative stride steps back from there,
    // so picture row 0 lands at rows.data() + row and row 1 at rows.data().
    data.Scan0 = rows.data() + row;
    data.Stride = -row;
    Rect all(0, 0, 5, 2);
    ASSERT_EQ(b.LockBits(&all, ImageLockModeRead | ImageLockModeUserInputBuf, c.format, &data), Ok);
    ASSERT_EQ(b.UnlockBits(&data), Ok);
    const uint8_t* top = rows.data() + row;
    EXPECT_EQ(std::vector<uint8_t>(top, top + c.bytes), c.first) << c.format;
    EXPECT_EQ(std::vector<uint8_t>(top + 4 * c.bytes, top + 4 * c.bytes + 3), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(std::vector<uint8_t>(rows.data() + 3 * c.bytes, rows.data() + 3 * c.bytes + 3),
              (std::vector<uint8_t>{0x0C, 0x0B, 0x0A}))
        << c.format;
    // The padding is the caller's.
    if (row > 5 * c.bytes) {
      EXPECT_EQ(top[5 * c.bytes], 0xEE);
    }
  }
}

TEST(Pixels, GetHBITMAPAndBackKeepsThePicture) {
  Bitmap b(3, 3, PixelFormat32bppARGB);
  b.SetPixel(2, 1, Color(0xFF0000FFu));
  HBITMAP hbm = nullptr;
  // The bitmap is flattened onto the given white, so pixels never set, which are transparent, read
  // as white. The handle belongs to the caller, who deletes it once it is out of the DC.
  ASSERT_EQ(b.GetHBITMAP(Color(0xFFFFFFFFu), &hbm), Ok);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, hbm);
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255)) << "transparent shows the background";
  SelectObject(dc, old);
  DeleteDC(dc);
  std::unique_ptr<Bitmap> back(Bitmap::FromHBITMAP(hbm, nullptr));
  Color c;
  back->GetPixel(2, 1, &c);
  EXPECT_EQ(c.GetValue(), 0xFF0000FFu);
  DeleteObject(hbm);
}

TEST(Streams, AnImageLoadsFromAMemoryBlock) {
  Bitmap src(5, 4, PixelFormat32bppARGB);
  Paint(src);
  CLSID png;
  ASSERT_TRUE(EncoderFor(L"image/png", &png));
  IStream* out = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &out), S_OK);
  ASSERT_EQ(src.Save(out, &png), Ok);
  HGLOBAL mem = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(out, &mem), S_OK);
  // Copy into a block of our own, as pictures read from a file are.
  SIZE_T size = GlobalSize(mem);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  // The copy must be complete before out is released, since that frees mem. The new block then
  // passes to the second stream, which frees it in turn, so the test never calls GlobalFree.
  std::memcpy(GlobalLock(copy), GlobalLock(mem), size);
  GlobalUnlock(copy);
  GlobalUnlock(mem);
  out->Release();
  IStream* in = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(copy, TRUE, &in), S_OK);
  Image img(in);
  // The test gives up its reference before it looks at the image, so the image has to remain
  // usable without it.
  in->Release();
  ASSERT_EQ(img.GetLastStatus(), Ok);
  EXPECT_EQ(img.GetWidth(), 5u);
}

TEST(BadInput, MissingEmptyAndGarbageFilesGiveAFailedImageThatDrawsNothing) {
  testing_support::TempDataRoot root;
  std::string empty = Folder() + "/empty.png", junk = Folder() + "/junk.jpg", cut = Folder() + "/cut.png";
  WriteFile(empty, {});
  WriteFile(junk, std::vector<uint8_t>(300, 0x5A));
  {
    Bitmap b(8, 8, PixelFormat32bppARGB);
    Paint(b);
    CLSID png;
    EncoderFor(L"image/png", &png);
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    b.Save(s, &png);
    HGLOBAL mem;
    GetHGlobalFromStream(s, &mem);
    auto* p = static_cast<uint8_t*>(GlobalLock(mem));
    // Keeps the first half of a valid PNG: the file starts correctly and breaks off later, which a
    // check of the signature alone would not notice.
    WriteFile(cut, std::vector<uint8_t>(p, p + GlobalSize(mem) / 2));
    GlobalUnlock(mem);
    s->Release();
  }
  for (const std::string& path : {Folder() + "/missing.png", empty, junk, cut}) {
    // A failed load still returns an object, and the error is in its status. Sizes read as 0, and
    // turning, drawing and saving must fail; the canvas staying white shows that the failed draw
    // left no pixels.
    std::unique_ptr<Image> img(Image::FromFile(Wide(path).c_str()));
    EXPECT_NE(img->GetLastStatus(), Ok) << path;
    EXPECT_EQ(img->GetWidth(), 0u);
    EXPECT_EQ(img->GetHeight(), 0u);
    EXPECT_NE(img->RotateFlip(Rotate90FlipNone), Ok);
    Bitmap canvas(4, 4, PixelFormat32bppARGB);
    Graphics g(&canvas);
    g.Clear(Color(0xFFFFFFFFu));
    EXPECT_NE(g.DrawImage(img.get(), 0, 0, 4, 4), Ok);
    Color c;
    canvas.GetPixel(2, 2, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFFFFFFu);
    CLSID bmp;
    EncoderFor(L"image/bmp", &bmp);
    EXPECT_NE(img->Save(Wide(Folder() + "/never.bmp").c_str(), &bmp), Ok);
  }
  EXPECT_EQ(Bitmap(0, 5).GetLastStatus(), InvalidParameter);
  Bitmap ok(2, 2);
  CLSID unknown{};
  EXPECT_NE(ok.Save(Wide(Folder() + "/x.bin").c_str(), &unknown), Ok);
}

}  // namespace
