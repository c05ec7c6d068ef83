/*
 * Exercises the DIB code from file to screen: BMP files and packed DIBs are built byte by byte,
 * then read, turned, scaled, drawn, given palettes and reduced to 8 bits. MakeBmp and the
 * fixture's Write feed the file tests, while MakeDib supplies global memory blocks directly, and
 * results are read back through Contents, HeaderOf, Pixels and PixelAt. Drawing is checked pixel
 * by pixel on an off-screen Target, or in a real window against a reference picture. Blocks
 * returned by the free functions belong to the test, which frees them; those reached through a
 * Dib's source() and working() stay with the Dib. Rows in these helpers count from the bottom, as
 * the blocks store them, whereas drawing coordinates count from the top.
 */
#include "common/Dib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/image_encoder.h"
#include "gdi/gdiplus.h"
#include "testing/picture_file.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, lowest first, which is the byte order of BMP fields whatever the
// host uses. Put(&b, 40, 4) appends 28 00 00 00 in hex.
void Put(Bytes* b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

// The defaults describe a good file: 3 pixels of 24 bits take 9 bytes, padded to 12 per row, so
// two rows make 24 bytes after 54 bytes of headers, 78 in total. Tests change single fields from
// there.
struct BmpSpec {
  int width = 3, height = 2, bits = 24;
  uint32_t used = 0;
  // Writes 0 as the image size in the header, so that the reader has to work it out from the
  // width, height and depth.
  bool zero_image_size = false;
  uint32_t gap = 0;  // bytes between the table and the pixels
  int table_entries = -1;  // written entries; -1: what the depth needs
  uint32_t header = 40;
  const char* type = "BM";
};

// A BMP file's bytes; pixel byte i is i * 7 + 1 so every position differs.
Bytes MakeBmp(const BmpSpec& s, Bytes* pixels_out = nullptr) {
  const uint32_t row = DibRowBytes(s.width, WORD(s.bits));
  const uint32_t image = row * s.height;
  // An explicit table_entries wins, even 0; then the header's used count; then the full table for
  // 8 bits or less, and none above. Depth 8 with used 5 writes 5 entries, depth 4 with used 0
  // writes 16.
  int entries = s.table_entries >= 0 ? s.table_entries : s.used ? int(s.used) : s.bits <= 8 ? 1 << s.bits : 0;
  const uint32_t offset = 14 + s.header + entries * 4 + s.gap;
  Bytes b;
  b.push_back(uint8_t(s.type[0]));
  b.push_back(uint8_t(s.type[1]));
  Put(&b, offset + image, 4);
  Put(&b, 0, 4);
  Put(&b, offset, 4);
  Put(&b, s.header, 4);
  // The 12-byte header holds width and height in 16 bits each and ends after the bit count, so it
  // has no compression, image size or colour count.
  if (s.header == 12) {
    Put(&b, s.width, 2), Put(&b, s.height, 2), Put(&b, 1, 2), Put(&b, s.bits, 2);
  } else {
    Put(&b, s.width, 4), Put(&b, s.height, 4), Put(&b, 1, 2), Put(&b, s.bits, 2);
    Put(&b, 0, 4), Put(&b, s.zero_image_size ? 0 : image, 4), Put(&b, 2835, 4), Put(&b, 2835, 4);
    Put(&b, s.used, 4), Put(&b, 0, 4);
    for (uint32_t i = 40; i < s.header; ++i) b.push_back(0);
  }
  // The product is formed before the mask, which keeps the fourth byte of the entry zero. Entry 0
  // is written as 30 20 10 00 in hex: blue, green, red, reserved.
  for (int i = 0; i < entries; ++i) Put(&b, 0x00102030u * (i + 1) & 0xFFFFFF, 4);
  for (uint32_t i = 0; i < s.gap; ++i) b.push_back(0xEE);
  Bytes pixels(image);
  // Since 7 is odd, the values repeat only after 256 bytes: byte 36 is 253 and byte 37 wraps to 4.
  // Row padding gets these values too, so a comparison with pixels_out covers the padding as well.
  for (uint32_t i = 0; i < image; ++i) pixels[i] = uint8_t(i * 7 + 1);
  b.insert(b.end(), pixels.begin(), pixels.end());
  if (pixels_out) *pixels_out = pixels;
  return b;
}

class DibTest : public ::testing::Test {
 protected:
  // The temporary stream is destroyed at the end of its statement, so the file is flushed and
  // closed before the path is returned. Writing the same name again replaces the earlier content.
  // The path is widened character by character, which suits plain ASCII paths.
  std::wstring Write(const std::string& name, const Bytes& bytes) {
    std::string path = root_.path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::wstring(path.begin(), path.end());
  }
  // The handle is closed here whatever ReadDibFile returns, and the caller frees the block. The
  // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  HGLOBAL Read(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    HGLOBAL dib = ReadDibFile(file);
    CloseHandle(file);
    return dib;
  }
  testing_support::TempDataRoot root_;
};

// A packed DIB in memory: header, 'entries' table entries, pixel bytes.
HGLOBAL MakeDib(int width, int height, int bits, int entries, const Bytes& pixels) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biClrUsed = DWORD(entries);
  h.biSizeImage = DibRowBytes(width, WORD(bits)) * height;
  // GHND gives zeroed memory, so row padding and pixels the caller leaves out are 0. The turn test
  // needs this, as it compares whole blocks with their padding.
  HGLOBAL g = GlobalAlloc(GHND, 40 + entries * 4 + h.biSizeImage);
  auto* p = static_cast<uint8_t*>(GlobalLock(g));
  std::memcpy(p, &h, 40);
  for (int i = 0; i < entries; ++i) {
    // RGBQUAD starts with blue, so entry i is red 11i, green 5i, blue 3i, each modulo 256. Entry 1
    // is (11, 5, 3) and entry 255 is (245, 251, 253). The palette and mapping tests rely on these
    // values.
    RGBQUAD q{uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 11), 0};
    std::memcpy(p + 40 + i * 4, &q, 4);
  }
  // Takes no more than the image holds, so a caller may pass one buffer for several depths: of 16
  // bytes, a 2 x 2 picture uses 8 at 8 bits and all 16 at 32 bits.
  std::memcpy(p + 40 + entries * 4, pixels.data(), std::min<size_t>(pixels.size(), h.biSizeImage));
  GlobalUnlock(g);
  return g;
}

// Copies the complete block, so comparing two results checks the size, header, colour table and
// padding along with the pixels.
Bytes Contents(HGLOBAL g) {
  auto* p = static_cast<uint8_t*>(GlobalLock(g));
  Bytes out(p, p + GlobalSize(g));
  GlobalUnlock(g);
  return out;
}

BITMAPINFOHEADER HeaderOf(HGLOBAL g) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, GlobalLock(g), 40);
  GlobalUnlock(g);
  return h;
}

// The address stays usable until the block is freed. It is found from the header's own colour
// count, so a header that disagrees with its table gives the wrong pixels.
const uint8_t* Pixels(HGLOBAL g) {
  auto* p = static_cast<uint8_t*>(GlobalLock(g));
  GlobalUnlock(g);  // the block does not move here
  return p + 40 + DibPaletteSize(p);
}

// Pixel (x, r), r counted from the bottom, as an integer of 'bits' bits.
uint32_t PixelAt(HGLOBAL g, int x, int r) {
  BITMAPINFOHEADER h = HeaderOf(g);
  const uint8_t* row = Pixels(g) + size_t(r) * DibRowBytes(h.biWidth, h.biBitCount);
  const int bits = h.biBitCount;
  // Below 8 bits the leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 1 is byte
  // 0 shifted by 0, the low half; at 1 bit, x = 9 is byte 1 shifted by 6.
  if (bits < 8) return (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
  uint32_t v = 0;
  // Bytes are joined lowest first, so a 24-bit pixel stored as blue, green, red reads as 0xRRGGBB.
  for (int i = 0; i < bits / 8; ++i) v |= uint32_t(row[x * bits / 8 + i]) << (8 * i);
  return v;
}

// With the 40-byte header an entry takes 4 bytes and a nonzero colour count wins at every depth:
// 24 bits with 3 used gives 12. The 12-byte header has 3-byte entries and no count, so 4 bits give
// 16 * 3 = 48.
TEST(DibHeaderTest, PaletteSizeByHeaderConventions) {
  struct Case {
    uint32_t header;
    int bits;
    uint32_t used;
    DWORD expected;
  } cases[] = {
      {40, 1, 0, 8},    {40, 4, 0, 64},   {40, 8, 0, 1024}, {40, 24, 0, 0}, {40, 32, 0, 0},
      {40, 8, 17, 68},  {40, 24, 3, 12},  {40, 1, 2, 8},    {12, 1, 0, 6},  {12, 4, 0, 48},
      {12, 8, 0, 768},  {12, 24, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t h[40] = {};
    std::memcpy(h, &c.header, 4);
    if (c.header == 40) {
      int32_t w = 300, ht = 200;
      // The numbers are the field offsets of the 40-byte header: width 4, height 8, bit count 14,
      // colours used 32. The 12-byte form further down has 16-bit sizes at 4 and 6 and its bit
      // count at 10.
      std::memcpy(h + 4, &w, 4), std::memcpy(h + 8, &ht, 4), std::memcpy(h + 14, &c.bits, 2);
      std::memcpy(h + 32, &c.used, 4);
      EXPECT_EQ(DibWidth(h), 300u);
      EXPECT_EQ(DibHeight(h), 200u);
    } else {
      uint16_t w = 300, ht = 200;
      std::memcpy(h + 4, &w, 2), std::memcpy(h + 6, &ht, 2), std::memcpy(h + 10, &c.bits, 2);
      EXPECT_EQ(DibWidth(h), 300u);
      EXPECT_EQ(DibHeight(h), 200u);
    }
    EXPECT_EQ(DibPaletteSize(h), c.expected) << c.header << " " << c.bits << " " << c.used;
  }
  // Rows are padded to whole 4-byte words: 3 pixels of 24 bits are 9 bytes and become 12, 9 bits
  // become 4 bytes, and 33 bits need a second word.
  EXPECT_EQ(DibRowBytes(3, 24), 12u);
  EXPECT_EQ(DibRowBytes(9, 1), 4u);
  EXPECT_EQ(DibRowBytes(33, 1), 8u);
}

// The files carry image size 0 and often colour count 0, and the block must come back with both
// filled in: 8 bits without a count reports 256, 32 bits reports 1. The cases with a gap show that
// the pixels are found by the offset in the file header and not by the end of the table.
TEST_F(DibTest, ReadsEveryDepthWithItsTableAndPixels) {
  struct Case {
    int bits;
    uint32_t used;
    DWORD entries;
    uint32_t gap;
  } cases[] = {{1, 0, 2, 0}, {4, 0, 16, 0}, {8, 0, 256, 0}, {8, 5, 5, 0}, {24, 0, 0, 0}, {32, 0, 1, 10}, {4, 3, 3, 6}};
  for (const Case& c : cases) {
    BmpSpec s;
    s.width = 5, s.height = 3, s.bits = c.bits, s.used = c.used, s.gap = c.gap, s.zero_image_size = true;
    if (c.bits == 32) s.table_entries = 1;  // the entry is read right after the header
    Bytes pixels;
    HGLOBAL dib = Read(Write("depth.bmp", MakeBmp(s, &pixels)));
    ASSERT_NE(dib, nullptr) << c.bits;
    BITMAPINFOHEADER h = HeaderOf(dib);
    EXPECT_EQ(h.biClrUsed, c.entries) << c.bits;
    EXPECT_EQ(h.biSizeImage, DibRowBytes(5, WORD(c.bits)) * 3) << c.bits;
    // The gap is not carried over: the 32-bit case has one entry and three 20-byte rows, so its
    // block is 40 + 4 + 60 = 104 bytes despite 10 gap bytes in the file.
    EXPECT_EQ(GlobalSize(dib), 40 + c.entries * 4 + h.biSizeImage);
    EXPECT_EQ(Bytes(Pixels(dib), Pixels(dib) + pixels.size()), pixels) << c.bits;
    GlobalFree(dib);
  }
}

// Each case spoils one thing in a file that would otherwise load, so a failure points at one
// check. The 12-byte header is refused here although DibPaletteSize can measure its table.
TEST_F(DibTest, RefusesHeadersThatDoNotFitTheFile) {
  // Overwrites n bytes at a file offset, lowest byte first. With the 14-byte file header in front,
  // width is at 18, height at 22, bit count at 28, compression at 30, image size at 34 and colours
  // used at 46; the pixel offset is at 10.
  auto mutate = [](BmpSpec s, size_t at, uint32_t value, int n) {
    Bytes b = MakeBmp(s);
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(value >> (8 * i));
    return b;
  };
  BmpSpec plain;
  BmpSpec core;
  core.header = 12;
  BmpSpec wrong_type;
  wrong_type.type = "MB";
  BmpSpec eight;
  eight.bits = 8;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"core header", MakeBmp(core)},
      {"type", MakeBmp(wrong_type)},
      {"width 0", mutate(plain, 18, 0, 4)},
      {"width too large", mutate(plain, 18, 16385, 4)},
      {"negative height", mutate(plain, 22, uint32_t(-2), 4)},
      {"bits 7", mutate(plain, 28, 7, 2)},
      {"compressed", mutate(plain, 30, 1, 4)},
      {"more colours than the depth", mutate(eight, 46, 257, 4)},
      {"image size past the file", mutate(plain, 34, 1 << 20, 4)},
      {"image size below the rows", mutate(plain, 34, 4, 4)},
      {"pixel offset past the file", mutate(plain, 10, 1 << 20, 4)},
      {"pixel offset inside the header", mutate(plain, 10, 20, 4)},
      {"rows past the file", mutate(plain, 22, 16384, 4)},
      {"short file header", Bytes{'B', 'M', 0, 0}},
      {"truncated pixels", [&] { Bytes b = MakeBmp(plain); b.resize(b.size() - 1); return b; }()},
  };
  for (const Case& c : cases) {
    HGLOBAL dib = Read(Write("bad.bmp", c.bytes));
    EXPECT_EQ(dib, nullptr) << c.what;
    if (dib) GlobalFree(dib);
  }
}

// Mutated headers and cut files: never a crash, never a block larger than
// the file plus a header.
TEST_F(DibTest, FuzzedFilesLoadWithinTheirSize) {
  // A fixed seed gives the same files on each run, so the round number printed by a failure is
  // enough to find the file again.
  std::mt19937 random(44);
  const int depths[] = {1, 4, 8, 16, 24, 32};
  for (int round = 0; round < 400; ++round) {
    BmpSpec s;
    s.bits = depths[round % 6];
    s.width = 1 + int(random() % 9), s.height = 1 + int(random() % 9);
    Bytes b = MakeBmp(s);
    const int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // The first 54 bytes are the two headers, so the table and pixels keep their values. The
      // changes come before the cut below because a cut file may be shorter than this index.
      size_t at = random() % 54;
      // About a third of the changes write 0xFF, which turns up very large and negative field
      // values far more often than random bytes would.
      b[at] = random() % 3 ? uint8_t(random()) : 0xFF;
    }
    if (random() % 4 == 0) b.resize(random() % b.size());
    HGLOBAL dib = Read(Write("fuzz.bmp", b));
    if (dib) {
      // The block leaves out the 14-byte file header, so an intact file stays well below this
      // bound: the 78-byte default file gives 64 bytes. The bound catches a size taken from a
      // damaged header without regard to the file's length.
      EXPECT_LE(GlobalSize(dib), b.size() + 40) << round;
      GlobalFree(dib);
    }
  }
}

TEST_F(DibTest, FailedLoadLeavesTheDibEmpty) {
  Dib dib;
  EXPECT_EQ(dib.Width(), 0);
  EXPECT_EQ(dib.Height(), 0);
  EXPECT_FALSE(dib.Scale(1.0));
  // A good load comes first so that the failing one has a picture to discard; a Dib that kept its
  // old picture would fail the null checks below.
  EXPECT_TRUE(dib.Load(Write("good.bmp", MakeBmp(BmpSpec{}))));
  EXPECT_EQ(dib.Width(), 3);
  BmpSpec core;
  core.header = 12;
  EXPECT_FALSE(dib.Load(Write("core.bmp", MakeBmp(core))));
  EXPECT_FALSE(dib.Load(L"/nonexistent/picture.bmp"));
  EXPECT_EQ(dib.source(), nullptr);
  EXPECT_EQ(dib.working(), nullptr);
  EXPECT_EQ(dib.Width(), 0);
  HDC dc = CreateCompatibleDC(nullptr);
  dib.Draw(dc, 0, 0);  // nothing to draw, and no crash
  dib.DrawScaled(1.0f, dc, 0, 0);
  DeleteDC(dc);
}

// Pixel (x, r) must land at (1 - r, x), both rows counted from the bottom. The top row r = 1 goes
// to column 0, with its left end at the bottom, which is a counter-clockwise turn.
TEST(DibRotateTest, QuarterTurnPutsTheTopEdgeOnTheLeft) {
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    // 3 x 2; values distinct within the depth.
    const int entries = bits <= 8 ? 1 << bits : 0;
    // Shifting a 32-bit value by 32 is undefined, so the full mask for 32 bits is written out.
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    Bytes rows(DibRowBytes(3, WORD(bits)) * 2);
    HGLOBAL dib = MakeDib(3, 2, bits, entries, rows);
    auto set = [&](int x, int r, uint32_t v) {
      uint8_t* p = static_cast<uint8_t*>(GlobalLock(dib)) + 40 + entries * 4 + r * DibRowBytes(3, WORD(bits));
      if (bits < 8) {
        int shift = 8 - bits - (x * bits) % 8;
        p[x * bits / 8] = uint8_t((p[x * bits / 8] & ~(mask << shift)) | ((v & mask) << shift));
      } else {
        for (int i = 0; i < bits / 8; ++i) p[x * bits / 8 + i] = uint8_t(v >> (8 * i));
      }
      GlobalUnlock(dib);
    };
    uint32_t value[3][2];
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 3; ++x) {
        // At 4 bits the six values are 5, 10, 15, 4, 9, 14, so a misplaced pixel shows. One bit
        // has just two values, so that depth takes a checkerboard instead.
        value[x][r] = (uint32_t(0x01020305u) * uint32_t(1 + x + 3 * r)) & mask;
        if (bits == 1) value[x][r] = uint32_t((x + r) & 1);
        set(x, r, value[x][r]);
      }
    HGLOBAL turned = RotateDib90(dib);
    ASSERT_NE(turned, nullptr) << bits;
    EXPECT_EQ(HeaderOf(turned).biWidth, 2) << bits;
    EXPECT_EQ(HeaderOf(turned).biHeight, 3) << bits;
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(turned, 1 - r, x), value[x][r]) << bits << " " << x << "," << r;
    // One turn is already done, so three more complete the circle and must give back the original
    // block exactly, including header fields and zeroed padding. The loop works on a copy because
    // turned is freed separately.
    HGLOBAL back = CopyGlobal(turned);
    for (int i = 0; i < 3; ++i) {
      HGLOBAL next = RotateDib90(back);
      GlobalFree(back);
      back = next;
    }
    EXPECT_EQ(Contents(back), Contents(dib)) << bits;
    GlobalFree(back);
    GlobalFree(turned);
    GlobalFree(dib);
  }
}

TEST(DibRotateTest, TurnAndScaleShowTheWaitCursorThenGiveTheOldOneBack) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  SetCursor(arrow);
  // Large enough that a watcher on this thread sees the cursor while the
  // work runs on another.
  HGLOBAL dib = MakeDib(1500, 1500, 24, 0, Bytes(DibRowBytes(1500, 24) * 1500, 0x40));
  for (int step = 0; step < 2; ++step) {
    std::atomic<bool> done{false};
    HGLOBAL result = nullptr;
    std::thread work([&] {
      result = step == 0 ? RotateDib90(dib) : ScaleDib(dib, 1400, 1400);
      done = true;
    });
    bool waited = false;
    while (!done) waited |= GetCursor() == wait;
    // The join comes before the ASSERT below: a failed ASSERT leaves the test, and destroying a
    // thread that is still joinable ends the process. It also makes result readable here.
    work.join();
    EXPECT_TRUE(waited) << step;
    EXPECT_EQ(GetCursor(), arrow) << step;
    ASSERT_NE(result, nullptr) << step;
    GlobalFree(result);
  }
  GlobalFree(dib);
}

TEST_F(DibTest, Rotate270IsThreeTurnsAndDropsTheWorkingBitmap) {
  Dib dib;
  ASSERT_TRUE(dib.Load(Write("turn.bmp", MakeBmp(BmpSpec{}))));
  // The Dib owns its source block, so the comparison turns a copy. RotateDib90 gives a new block
  // for each turn, and the previous one has to be freed here.
  HGLOBAL expected = CopyGlobal(dib.source());
  for (int i = 0; i < 3; ++i) {
    HGLOBAL next = RotateDib90(expected);
    GlobalFree(expected);
    expected = next;
  }
  ASSERT_TRUE(dib.Rotate270());
  EXPECT_EQ(dib.working(), nullptr);
  EXPECT_EQ(Contents(dib.source()), Contents(expected));
  EXPECT_EQ(dib.Width(), 2);
  EXPECT_EQ(dib.Height(), 3);
  GlobalFree(expected);
}

TEST_F(DibTest, ScaleTruncatesTheZoomedSize) {
  BmpSpec s;
  s.width = 100, s.height = 50;
  Dib dib;
  ASSERT_TRUE(dib.Load(Write("scale.bmp", MakeBmp(s))));
  // 100 * 0.25 is 25 and 50 * 0.25 is 12.5, cut to 12. A row of 25 pixels takes 75 bytes padded to
  // 76, so the image is 912 bytes. The factor 0.001 further down cuts both sides to 0, and Scale
  // must refuse it.
  ASSERT_TRUE(dib.Scale(0.25));
  EXPECT_EQ(dib.zoom(), 0.25);
  BITMAPINFOHEADER h = HeaderOf(dib.working());
  EXPECT_EQ(h.biWidth, 25);
  EXPECT_EQ(h.biHeight, 12);
  EXPECT_EQ(h.biSizeImage, DibRowBytes(25, 24) * 12);
  EXPECT_EQ(GlobalSize(dib.working()), 40 + h.biSizeImage);
  EXPECT_EQ(dib.Width(), 100);  // the source stays
  EXPECT_FALSE(dib.Scale(0.001));
}

// A 32-bit target whose pixels are read back.
struct Target {
  Target(int w, int h) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = 40;
    bmi.bmiHeader.biWidth = w;
    // A negative height makes the section top-down, so its first row in memory is y = 0. The tests
    // expect pixels that nothing has drawn on to read as black.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Target() {
    // A bitmap cannot be deleted while it is selected into a device context, so the old object
    // goes back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // The mask makes the value comparable with RGB(). GetPixel answers CLR_INVALID outside the
  // bitmap, which the mask turns into white, so coordinates must stay within the target.
  COLORREF At(int x, int y) { return GetPixel(dc, x, y) & 0xFFFFFF; }
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
  void* bits = nullptr;
};

// Left half red, right half blue, bottom row green (24 bits).
HGLOBAL TwoColours(int w, int h) {
  Bytes rows(DibRowBytes(w, 24) * h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rows.data() + r * DibRowBytes(w, 24) + x * 3;
      // Row 0 is the bottom one and is tested first, so green covers both halves there. Pixel
      // bytes run blue, green, red. The one green row tells an upside-down result from a correct
      // one.
      if (r == 0) p[1] = 255;
      else if (x < w / 2) p[2] = 255;
      else p[0] = 255;
    }
  return MakeDib(w, h, 24, 0, rows);
}

TEST_F(DibTest, DrawShowsTheWorkingBitmapAndDrawScaledTheSource) {
  HGLOBAL picture = TwoColours(8, 4);
  // A packed DIB behind a 14-byte file header is a BMP file. Only the type and the pixel offset,
  // 14 + 40 without a table, are filled in; the file size stays 0 and the load must still succeed.
  Bytes bytes(14);
  bytes[0] = 'B', bytes[1] = 'M';
  const uint32_t offset = 54;
  std::memcpy(&bytes[10], &offset, 4);
  Bytes content = Contents(picture);
  bytes.insert(bytes.end(), content.begin(), content.end());
  GlobalFree(picture);
  Dib dib;
  ASSERT_TRUE(dib.Load(Write("draw.bmp", bytes)));
  ASSERT_TRUE(dib.Scale(2.0));
  {
    Target t(40, 20);
    // The 16 x 8 working bitmap covers columns 2 to 17 and rows 1 to 8: red up to column 9, blue
    // from 10, and green in rows 7 and 8, the doubled bottom row.
    dib.Draw(t.dc, 2, 1);
    EXPECT_EQ(t.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(t.At(2, 1), RGB(255, 0, 0));
    EXPECT_EQ(t.At(9, 1), RGB(255, 0, 0));
    EXPECT_EQ(t.At(10, 1), RGB(0, 0, 255));
    EXPECT_EQ(t.At(17, 1), RGB(0, 0, 255));
    EXPECT_EQ(t.At(2, 8), RGB(0, 255, 0));   // bottom rows
    EXPECT_EQ(t.At(18, 1), RGB(0, 0, 0));    // 16 wide
    EXPECT_EQ(t.At(2, 9), RGB(0, 0, 0));     // 8 high
  }
  {
    // Zoom 2 at scale 0.5: 32 x 16 at (4, 2).
    Target t(40, 20);
    // The scale divides both size and position: 8 * 2 / 0.5 is 32 wide and 2 / 0.5 is column 4.
    // Red covers columns 4 to 19, blue 20 to 35, and the bottom source row fills rows 14 to 17.
    dib.DrawScaled(0.5f, t.dc, 2, 1);
    EXPECT_EQ(t.At(3, 2), RGB(0, 0, 0));
    EXPECT_EQ(t.At(4, 2), RGB(255, 0, 0));
    EXPECT_EQ(t.At(19, 2), RGB(255, 0, 0));
    EXPECT_EQ(t.At(20, 2), RGB(0, 0, 255));
    EXPECT_EQ(t.At(35, 2), RGB(0, 0, 255));
    EXPECT_EQ(t.At(36, 2), RGB(0, 0, 0));
    EXPECT_EQ(t.At(4, 17), RGB(0, 255, 0));
    EXPECT_EQ(t.At(4, 18), RGB(0, 0, 0));
  }
}

// After a load the working bitmap is a copy of the source in its own
// memory, whether it is drawn before it is asked for or after; a scale or
// a turn replaces it, and a later load gives a copy of the new source.
TEST_F(DibTest, LoadGivesTheWorkingBitmapAsACopyOfTheSource) {
  struct Case {
    int bits, width, height;
    bool draw_first;
  } cases[] = {{24, 5, 3, true}, {24, 5, 3, false}, {8, 7, 4, true}, {32, 3, 6, false}, {1, 9, 2, true}};
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.bits) + (c.draw_first ? " drawn first" : " asked first");
    BmpSpec s;
    s.width = c.width, s.height = c.height, s.bits = c.bits;
    if (c.bits == 32) s.table_entries = 1;  // the entry is read right after the header
    Dib dib;
    ASSERT_TRUE(dib.Load(Write("copy.bmp", MakeBmp(s)))) << name;
    // What the source looks like at its own size, drawn straight from it.
    Target expected(12, 8);
    {
      Dib other;
      ASSERT_TRUE(other.Load(Write("copy.bmp", MakeBmp(s)))) << name;
      // Scaling by 1.0 gives this Dib a working bitmap made by Scale, so the expected pixels do
      // not come from the plain copy being tested.
      ASSERT_TRUE(other.Scale(1.0)) << name;
      other.Draw(expected.dc, 1, 1);
    }
    // Reads the complete 12 x 8 target, so a picture shifted by one pixel or drawn past its edge
    // also differs.
    auto drawn = [&](Target& t) {
      std::vector<COLORREF> px;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) px.push_back(t.At(x, y));
      return px;
    };
    Target first(12, 8), second(12, 8);
    if (c.draw_first) dib.Draw(first.dc, 1, 1);
    HGLOBAL working = dib.working();
    ASSERT_NE(working, nullptr) << name;
    EXPECT_NE(working, dib.source()) << name;
    EXPECT_EQ(Contents(working), Contents(dib.source())) << name;
    EXPECT_EQ(dib.working(), working) << name;  // made once
    if (!c.draw_first) dib.Draw(first.dc, 1, 1);
    // A second draw must match the first, which shows that drawing leaves the working bitmap as it
    // was.
    dib.Draw(second.dc, 1, 1);
    EXPECT_EQ(drawn(first), drawn(expected)) << name;
    EXPECT_EQ(drawn(second), drawn(expected)) << name;
  }
  // Replaced by a scale or a turn, and given again by the next load.
  BmpSpec s;
  s.width = 8, s.height = 4;
  Dib dib;
  ASSERT_TRUE(dib.Load(Write("copy.bmp", MakeBmp(s))));
  ASSERT_TRUE(dib.Scale(0.5));
  EXPECT_EQ(HeaderOf(dib.working()).biWidth, 4);
  ASSERT_TRUE(dib.Load(Write("copy.bmp", MakeBmp(s))));
  ASSERT_TRUE(dib.Rotate270());
  EXPECT_EQ(dib.working(), nullptr);
  Target nothing(12, 8);
  // After a turn there is no working bitmap until Scale or a load, and Draw then leaves the target
  // alone and does not fall back to the source.
  dib.Draw(nothing.dc, 0, 0);
  EXPECT_EQ(nothing.At(0, 0), RGB(0, 0, 0));
  ASSERT_TRUE(dib.Load(Write("copy.bmp", MakeBmp(s))));
  EXPECT_EQ(Contents(dib.working()), Contents(dib.source()));
  dib.Free();
  EXPECT_EQ(dib.working(), nullptr);
  EXPECT_EQ(dib.source(), nullptr);
}

// A picture read straight into a DIB is the block its temporary BMP gives,
// byte for byte: see-through pixels over white, rows bottom-up and padded
// with zeros (five three-byte pixels end inside a word).
TEST_F(DibTest, PicturesReadStraightIntoADibAsTheirTemporaryBmpHoldsThem) {
  const std::string png = root_.path() + "/see-through.png", jpeg = root_.path() + "/photo.jpg";
  {
    Gdiplus::Bitmap b(5, 3, PixelFormat32bppARGB);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) b.SetPixel(x, y, Gdiplus::Color(255, uint8_t(x * 50), uint8_t(y * 100), 7));
    b.SetPixel(1, 0, Gdiplus::Color(0, 0, 0, 0));
    b.SetPixel(2, 2, Gdiplus::Color(128, 0, 0, 255));
    CLSID encoder;
    ASSERT_TRUE(FindImageEncoder(L"image/png", &encoder));
    ASSERT_EQ(b.Save(std::wstring(png.begin(), png.end()).c_str(), &encoder), Gdiplus::Ok);
  }
  ASSERT_TRUE(testing_support::WriteTestPicture(jpeg, 7, 4));
  for (const std::string& name : {png, jpeg}) {
    const std::wstring path(name.begin(), name.end());
    HGLOBAL direct = ReadPictureAsDib(path);
    ASSERT_NE(direct, nullptr) << name;
    const std::wstring temporary = ConvertPictureToTemporaryBmp(path);
    Dib through_file;
    ASSERT_TRUE(through_file.Load(temporary)) << name;
    std::remove(std::string(temporary.begin(), temporary.end()).c_str());
    EXPECT_EQ(Contents(direct), Contents(through_file.source())) << name;
    EXPECT_EQ(HeaderOf(direct).biBitCount, 24) << name;
    Dib dib;
    // LoadPacked takes the block over, so direct is not freed here and its contents are compared
    // beforehand.
    ASSERT_TRUE(dib.LoadPacked(direct)) << name;
    EXPECT_EQ(dib.Width(), HeaderOf(through_file.source()).biWidth) << name;
  }
  // Pixel (1, 0) of the PNG, see-through, is white: top row, so the last
  // in the block.
  Dib dib;
  ASSERT_TRUE(dib.LoadPacked(ReadPictureAsDib(std::wstring(png.begin(), png.end()))));
  EXPECT_EQ(PixelAt(dib.source(), 1, 2), 0xFFFFFFu);
  // Pixel (4, 0) was set to red 4 * 50 = 200, green 0, blue 7, which is 0xC80007. Row 2 from the
  // bottom is the top one of three.
  EXPECT_EQ(PixelAt(dib.source(), 4, 2), 0xC80007u);

  // What does not decode gives nothing; a block that is no DIB is freed
  // and leaves the Dib empty.
  EXPECT_EQ(ReadPictureAsDib(Write("bad.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3})), nullptr);
  // The Dib still holds the PNG at this point, so the refused blocks also have to clear an earlier
  // picture.
  EXPECT_FALSE(dib.LoadPacked(nullptr));
  EXPECT_FALSE(dib.LoadPacked(MakeDib(0, 4, 24, 0, Bytes{0})));
  EXPECT_EQ(dib.source(), nullptr);
  EXPECT_EQ(dib.Width(), 0);
}

// The reference pictures: the compiler cache makes __FILE__ relative, so
// the build names the folder.
std::string DataPath(const std::string& name) { return std::string(COMMON_TEST_DATA_DIR) + name; }

const wchar_t kPictureClass[] = L"dib_test.Picture";

// 120 x 80: a red band along the top edge, a blue one down the left, a
// gradient elsewhere; as a BMP file's bytes.
Bytes BandedBmp() {
  BmpSpec s;
  s.width = 120, s.height = 80;
  Bytes b = MakeBmp(s);
  const uint32_t row = DibRowBytes(120, 24);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      uint8_t* p = &b[54 + size_t(79 - y) * row + x * 3];  // rows bottom-up
      // Red is tested before blue, so the top left corner belongs to the red band. The gradient
      // stays within a byte, with 79 * 3 = 237 and 119 * 2 = 238 at most, so a pixel's colour
      // tells its source position.
      if (y < 8) p[0] = 0, p[1] = 0, p[2] = 220;
      else if (x < 8) p[0] = 220, p[1] = 0, p[2] = 0;
      else p[0] = 128, p[1] = uint8_t(y * 3), p[2] = uint8_t(x * 2);
    }
  return b;
}

// The picture viewer's three ways of showing a picture, in one window: the
// working bitmap at zoom 0.5, the source stretched for a 0.5 view scale,
// and the working bitmap after a turn.
TEST_F(DibTest, DrawnPicturesLookRight) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = kPictureClass;
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, kPictureClass, L"", WS_POPUP, 0, 0, 280, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  const RECT all{0, 0, 280, 100};
  HBRUSH grey = CreateSolidBrush(RGB(230, 230, 230));
  FillRect(dc, &all, grey);
  DeleteObject(grey);

  Dib dib;
  ASSERT_TRUE(dib.Load(Write("banded.bmp", BandedBmp())));
  ASSERT_TRUE(dib.Scale(0.5));
  dib.Draw(dc, 10, 10);               // 60 x 40 at (10, 10)
  // The stored zoom and the view scale cancel out: 120 * 0.5 / 0.5 is 120 wide, while the position
  // 40, 5 becomes 80, 10.
  dib.DrawScaled(0.5f, dc, 40, 5);    // 120 x 80 at (80, 10)
  ASSERT_TRUE(dib.Rotate270());
  // The turn has dropped the working bitmap, so it must be scaled again before Draw has something
  // to show.
  ASSERT_TRUE(dib.Scale(0.5));
  dib.Draw(dc, 220, 10);              // 40 x 60 at (220, 10)
  ReleaseDC(window, dc);

  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(window, &p));
  const uint32_t red = 0xFFDC0000, blue = 0xFF0000DC, grey_pixel = 0xFFE6E6E6;
  EXPECT_EQ(p.At(40, 11), red);
  EXPECT_EQ(p.At(11, 30), blue);
  // Window pixel (69, 49) is (59, 39) in the halved bitmap, hence source (118, 78): red 236, green
  // 234. Scaling must pick whole source pixels, since averaging a 2 x 2 block would change these
  // values.
  EXPECT_EQ(p.At(69, 49), 0xFFECEA80u);  // source pixel (118, 78): red 2x, green 3y
  EXPECT_EQ(p.At(70, 30), grey_pixel);
  EXPECT_EQ(p.At(140, 12), red);
  EXPECT_EQ(p.At(82, 50), blue);
  EXPECT_EQ(p.At(199, 89), 0xFFEEED80u);  // source pixel (119, 79)
  EXPECT_EQ(p.At(200, 50), grey_pixel);
  // A clockwise quarter turn in all: the top edge on the right, the left edge on top.
  EXPECT_EQ(p.At(258, 40), red);
  // The 8-pixel bands are 4 wide at zoom 0.5: red fills columns 256 to 259 and blue rows 10 to 13.
  // Column 260 and row 70 are the first ones outside the 40 x 60 picture.
  EXPECT_EQ(p.At(240, 11), blue);
  EXPECT_EQ(p.At(260, 40), grey_pixel);
  EXPECT_EQ(p.At(240, 70), grey_pixel);
  EXPECT_TRUE(testing_support::MatchesReferencePng(window, DataPath("dib_drawn.png")));
  DestroyWindow(window);
}

TEST(DibPaletteTest, PaletteOfTheColourTable) {
  struct Case {
    int bits, used;
    UINT entries;  // 0: none
  } cases[] = {{1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {8, 7, 7}, {24, 0, 0}, {32, 0, 0}};
  for (const Case& c : cases) {
    const int table = c.bits <= 8 ? (c.used ? c.used : 1 << c.bits) : 0;
    HGLOBAL dib = MakeDib(2, 2, c.bits, table, Bytes(16));
    // MakeDib stores the table size as the colour count, so it is set back to 0 here to make
    // CreateDibPalette derive the number of entries from the depth.
    if (c.used == 0 && c.bits <= 8) {
      auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
      h->biClrUsed = 0;
      GlobalUnlock(dib);
    }
    HPALETTE palette = CreateDibPalette(dib);
    if (!c.entries) {
      EXPECT_EQ(palette, nullptr) << c.bits;
    } else {
      ASSERT_NE(palette, nullptr) << c.bits;
      EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), c.entries) << c.bits;
      PALETTEENTRY e{};
      GetPaletteEntries(palette, 1, 1, &e);
      // The table stores blue first and a palette entry red first, so entry 1, written as 3, 5,
      // 11, must come out as red 11, green 5, blue 3.
      EXPECT_EQ(e.peRed, 11);
      EXPECT_EQ(e.peGreen, 5);
      EXPECT_EQ(e.peBlue, 3);
      HPALETTE copy = CopyPalette(palette);
      ASSERT_NE(copy, nullptr);
      std::vector<PALETTEENTRY> a(c.entries), b(c.entries);
      GetPaletteEntries(palette, 0, c.entries, a.data());
      EXPECT_EQ(GetPaletteEntries(copy, 0, c.entries, b.data()), c.entries);
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]));
      DeleteObject(copy);
      DeleteObject(palette);
    }
    GlobalFree(dib);
  }
}

TEST(DibConvertTest, SectionsAndEightBitCopiesKeepThePicture) {
  HGLOBAL dib = TwoColours(6, 3);
  HGLOBAL copy = CopyGlobal(dib);
  EXPECT_EQ(Contents(copy), Contents(dib));
  GlobalFree(copy);

  HBITMAP section = DibToDibSection(dib);
  ASSERT_NE(section, nullptr);
  DIBSECTION ds;
  // GetObject returns the full DIBSECTION size only for a bitmap that is a DIB section, so this
  // also checks the kind of bitmap made.
  ASSERT_EQ(GetObjectW(section, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 6);
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  EXPECT_EQ(0, std::memcmp(ds.dsBm.bmBits, Pixels(dib), DibRowBytes(6, 24) * 3));

  HGLOBAL eight = BitmapToDib(section, nullptr);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(HeaderOf(eight).biBitCount, 8);
  EXPECT_EQ(HeaderOf(eight).biClrUsed, 256u);
  DeleteObject(section);

  HGLOBAL converted = ConvertDibTo8Bit(dib);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(HeaderOf(converted).biBitCount, 8);
  EXPECT_EQ(HeaderOf(converted).biWidth, 6);
  // The pixels name table colours near the originals.
  auto colour = [](HGLOBAL g, int x, int r) {
    auto* p = static_cast<uint8_t*>(GlobalLock(g));
    // The stored byte is an index, so the colour has to be looked up in the block's own table. The
    // row length is fixed for pictures 6 pixels wide, and r counts from the bottom.
    uint8_t index = p[40 + DibPaletteSize(p) + r * DibRowBytes(6, 8) + x];
    RGBQUAD q;
    std::memcpy(&q, p + 40 + index * 4, 4);
    GlobalUnlock(g);
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  };
  for (HGLOBAL g : {eight, converted}) {
    EXPECT_EQ(colour(g, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(colour(g, 0, 2), RGB(255, 0, 0));
    EXPECT_EQ(colour(g, 5, 2), RGB(0, 0, 255));
  }
  GlobalFree(eight);
  GlobalFree(converted);
  GlobalFree(dib);
}

TEST(Dib332Test, PaletteLevels) {
  const int red[8] = {0, 36, 73, 109, 146, 182, 219, 255};
  const int blue[4] = {0, 85, 170, 255};
  // An index holds red in its top three bits, green in the next three and blue in the last two.
  // Index 74 is 010 010 10 in binary: red and green level 2, which is 73, and blue level 2, which
  // is 170.
  for (int i = 0; i < 256; ++i) {
    PALETTEENTRY e = Palette332Entry(i);
    EXPECT_EQ(e.peRed, red[i >> 5]) << i;
    EXPECT_EQ(e.peGreen, red[(i >> 2) & 7]) << i;
    EXPECT_EQ(e.peBlue, blue[i & 3]) << i;
    EXPECT_EQ(e.peFlags, 0);
  }
  HPALETTE palette = Create332Palette(nullptr);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
  DeleteObject(palette);
}

// The row is overwritten in place: its first bytes become one palette index per pixel. A quarter
// of each error, rounded down, goes to the pixel below and twice that to the right, with sums
// clamped to 0 to 255.
TEST(Dib332Test, DitherRowPushesErrorsDownAndRight) {
  // Blue-green-red pixels.
  struct Case {
    const char* what;
    Bytes row, next;
    Bytes indexes, next_after;
  } cases[] = {
      // Exact palette colours: no error.
      {"exact", {255, 255, 255, 0, 0, 0}, {10, 10, 10, 10, 10, 10}, {255, 0}, {10, 10, 10, 10, 10, 10}},
      // Blue 43 rounds down (error 10 below, 20 to the right); 44 + 20 rounds up.
      {"blue rounding", {43, 0, 0, 44, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 1}, {10, 0, 0, 0, 0, 0}},
      // Red 35 is level 1 (36): the error -1 clamps at 0 below.
      {"clamped low", {0, 0, 35, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1 << 5, 0}, {0, 0, 0, 0, 0, 0}},
      // Green 31 -> level 0, error 31 >> 2 = 7: next row +7, next pixel +14 -> 255 clamps.
      {"clamped high", {0, 31, 0, 0, 250, 0}, {0, 250, 0, 0, 0, 0}, {0, 7 << 2}, {0, 255, 0, 0, 0, 0}},
  };
  for (Case& c : cases) {
    DitherRow332(2, c.row.data(), c.next.data());
    EXPECT_EQ(c.row[0], c.indexes[0]) << c.what;
    EXPECT_EQ(c.row[1], c.indexes[1]) << c.what;
    EXPECT_EQ(c.next, c.next_after) << c.what;
  }
  // One row alone: no next row to push into.
  Bytes one = {0, 0, 255};
  DitherRow332(1, one.data(), nullptr);
  EXPECT_EQ(one[0], 7 << 5);
}

// An 8-bit picture comes back as an identical copy with its own table. Deeper ones get 3-3-2
// indexes; the colours used here are exact palette entries, so no error spreads and the indexes
// can be stated: red 224, green 28, blue 3.
TEST(Dib332Test, ConvertKeepsEightBitAndDithersDeeper) {
  HGLOBAL eight = MakeDib(3, 2, 8, 256, Bytes{1, 2, 3, 0, 4, 5, 6, 0});
  HGLOBAL same = ConvertTo332Dib(eight);
  EXPECT_EQ(Contents(same), Contents(eight));
  GlobalFree(same);
  GlobalFree(eight);

  for (int bits : {24, 32}) {
    HGLOBAL deep = bits == 24 ? TwoColours(4, 3) : nullptr;
    if (bits == 32) {
      Bytes rows(16 * 3);
      for (size_t i = 0; i < rows.size(); i += 4) rows[i + 2] = 255;  // red
      deep = MakeDib(4, 3, 32, 0, rows);
    }
    HGLOBAL dithered = ConvertTo332Dib(deep);
    ASSERT_NE(dithered, nullptr) << bits;
    BITMAPINFOHEADER h = HeaderOf(dithered);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biWidth, 4);
    EXPECT_EQ(PixelAt(dithered, 0, 2), uint32_t(7 << 5)) << bits;  // red
    if (bits == 24) {
      EXPECT_EQ(PixelAt(dithered, 0, 0), uint32_t(7 << 2));  // green
      EXPECT_EQ(PixelAt(dithered, 3, 2), 3u);                // blue
    }
    GlobalFree(dithered);
    GlobalFree(deep);
  }
}

TEST(Dib332Test, MapToPaletteRemapsEveryPixel) {
  // Table entry i is (11i, 5i, 3i); entry 2 = (22, 10, 6) is nearest to 3-3-2 index 0 (black).
  HGLOBAL dib = MakeDib(4, 2, 8, 256, Bytes{2, 255, 2, 0, 0, 2, 0, 0});
  HPALETTE palette = Create332Palette(nullptr);
  ASSERT_TRUE(MapDibToPalette(dib, palette));
  const uint8_t* p = Pixels(dib);
  // Builds the expected index from the same wrapped table colours that MakeDib writes, as they
  // were before mapping. The narrowing casts are needed because 255 * 11 does not fit a byte.
  auto nearest = [&](int i) {
    return uint8_t(GetNearestPaletteIndex(palette, RGB(uint8_t(i * 11), uint8_t(i * 5), uint8_t(i * 3))));
  };
  const Bytes expected = {nearest(2), nearest(255), nearest(2), nearest(0), nearest(0), nearest(2), nearest(0),
                          nearest(0)};
  EXPECT_EQ(Bytes(p, p + 4), Bytes(expected.begin(), expected.begin() + 4));
  EXPECT_EQ(Bytes(p + 4, p + 8), Bytes(expected.begin() + 4, expected.end()));
  // The table now is the palette.
  auto* h = static_cast<uint8_t*>(GlobalLock(dib));
  RGBQUAD q;
  // Entry 255 was (245, 251, 253) before the mapping; white here shows that the table was replaced
  // along with the pixel indexes.
  std::memcpy(&q, h + 40 + 255 * 4, 4);
  GlobalUnlock(dib);
  EXPECT_EQ(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue), RGB(255, 255, 255));
  DeleteObject(palette);
  GlobalFree(dib);
}

}  // namespace
