// The chat's picture readers over fixture files written here: baseline
// and progressive JPEG headers, damaged and short PNG headers, names the
// size reader does not read, and the types told by the first bytes.
#include "PictureInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_data_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Chains the segments a size reader has to step through: start marker, APP0, a quantisation table,
// the frame header and a scan. The sof byte picks the frame type, 0xC0 for baseline and 0xC2 for
// progressive. There is no real image data.
Bytes Jpeg(uint8_t sof, int width, int height) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  Bytes dqt = {0xFF, 0xDB, 0x00, 0x05, 0, 1, 2};
  b.insert(b.end(), dqt.begin(), dqt.end());
  // Height comes before width, each with its high byte first: 640 by 480 is stored as 01 E0 02 80.
  Bytes frame = {0xFF, sof, 0x00, 0x11, 0x08, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                 uint8_t(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  b.insert(b.end(), frame.begin(), frame.end());
  Bytes scan = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0, 0x12, 0x34, 0xFF, 0xD9};
  b.insert(b.end(), scan.begin(), scan.end());
  return b;
}

// Writes the signature and an IHDR chunk only, which puts the width at offset 16 and the height at
// offset 20.
Bytes Png(bool damaged, int width, int height) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Two signature bytes change but the length stays the same, so the size fields keep their
  // offsets.
  if (damaged) b[1] = 'X', b[5] = 0;
  // Both numbers are written as four bytes, highest first, so 600 becomes 00 00 02 58.
  for (int v : {width, height})
    for (int shift : {24, 16, 8, 0}) b.push_back(uint8_t(v >> shift));
  Bytes rest = {8, 6, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

class PictureInfoTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = root_.path() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // the caller opens it by path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  testing_support::TempDataRoot root_;
};

TEST_F(PictureInfoTest, TheSizeReaderGoesByTheNamesEnding) {
  struct Case {
    const char* name;
    Bytes bytes;
    int width, height;
  };
  const Bytes baseline = Jpeg(0xC0, 640, 480);
  const Bytes small_png = Png(false, 5, 5);
  Bytes zero_length = baseline;
  // A segment length counts its own two bytes, so a length of 1 is impossible and gives no valid
  // step to the next segment.
  zero_length[4] = 0, zero_length[5] = 1;  // an APP0 length below 2
  const Case cases[] = {
      {"a.jpg", baseline, 640, 480},
      {"p.jpg", Jpeg(0xC2, 640, 480), 0, 0},  // progressive: no SOF0 before the scan
      {"a.jpeg", baseline, 0, 0},
      {"a.JPG", baseline, 0, 0},
      {"a.bmp", baseline, 0, 0},
      {"z.jpg", zero_length, 0, 0},
      {"t.jpg", Bytes(baseline.begin(), baseline.begin() + 30), 0, 0},  // cut inside SOF0
      {"n.jpg", Bytes{0x00, 0x01}, 0, 0},
      {"a.png", Png(false, 600, 300), 600, 300},
      {"d.png", Png(true, 301, 302), 301, 302},  // a damaged signature still gives the size
      {"s.png", Bytes(small_png.begin(), small_png.begin() + 20), 0, 0},  // too short for the height
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    // Starting from -1 shows that failed reads set both numbers to 0.
    int w = -1, h = -1;
    GetPicWidthHeight(path, w, h);
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
  }
  int w = -1, h = -1;
  // Called directly, the two format readers report failure as -1 and success as 0.
  EXPECT_EQ(GetJPEGWidthHeight(root_.path() + "/missing.jpg", w, h), -1);
  EXPECT_EQ(GetPNGWidthHeight(root_.path() + "/missing.png", w, h), -1);
  // Ten bytes end before the width at offset 16.
  EXPECT_EQ(GetPNGWidthHeight(Write("short.png", Bytes(10, 0x89)), w, h), -1);
  EXPECT_EQ(GetJPEGWidthHeight(Write("ok.jpg", baseline), w, h), 0);
  // This name is shorter than an ending such as .jpg, and the width must still come back as 0.
  GetPicWidthHeight("ab", w, h);
  EXPECT_EQ(w, 0);
}

TEST_F(PictureInfoTest, TheTypeComesFromTheFirstBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    int type, width, height;
  };
  // The expected types are 1 for JPEG, 2 for BMP, 3 for PNG, 4 for GIF and 0 for the rest. BMP and
  // GIF get no size. named.png holds JPEG bytes and must be read as JPEG, and a single 0xFF is too
  // little to tell.
  const Case cases[] = {
      {"a.png", Png(false, 100, 40), 3, 100, 40},
      {"a.bmp", Bytes{'B', 'M', 0, 0, 0, 0}, 2, 0, 0},
      {"a.gif", Bytes{'G', 'I', 'F', '8', '9', 'a'}, 4, 0, 0},
      {"named.png", Jpeg(0xC0, 32, 16), 1, 32, 16},
      {"a.txt", Bytes{'h', 'i'}, 0, 0, 0},
      {"one", Bytes{0xFF}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PictureInfo info;
    ASSERT_TRUE(GetPictureInfo(&info, Write(c.name, c.bytes))) << c.name;
    EXPECT_EQ(info.type, c.type) << c.name;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    // The whole file is kept, even when its type is unknown.
    EXPECT_EQ(info.data, c.bytes) << c.name;
  }
  PictureInfo empty;
  // An empty file fails like a missing one, whereas unknown content above succeeds with type 0.
  EXPECT_FALSE(GetPictureInfo(&empty, Write("empty.png", Bytes())));
  EXPECT_FALSE(GetPictureInfo(&empty, root_.path() + "/none.png"));
  EXPECT_EQ(empty.type, 0);
}

}  // namespace
