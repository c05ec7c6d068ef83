// Picture files as tests check them: the first bytes (the format's
// signature) and the decoded pixels of a PNG, JPEG or BMP file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct PictureFile {
  int width = 0, height = 0;
  int channels = 0;           // as stored in the file
  std::vector<uint8_t> rgba;  // straight RGBA, top row first
  // 0xAARRGGBB
  uint32_t At(int x, int y) const;
};

// Empty (width 0) when the file cannot be read or decoded.
PictureFile ReadPictureFile(const std::string& path);
// The file's first `n` bytes (fewer when it is shorter).
std::string FileHead(const std::string& path, size_t n);
// A test picture of w x h: blue, its right half orange, its top tenth red.
// PNG, JPEG (quality 95) or 24-bit BMP by the name's ending (any case);
// false for another ending or a failed write.
bool WriteTestPicture(const std::string& path, int w, int h);
// The bytes of a GIF of `frames` 2 x 2 frames without a graphic control
// block: no frame delays.
std::string GifWithoutDelays(int frames = 3);
// A camera frame of one colour (0xRRGGBB): w x h pixels of 24-bit RGB in
// blue-green-red byte order, rows packed.
std::vector<uint8_t> SolidRgb24(int width, int height, uint32_t rgb);
// Each of red, green, blue (and alpha) within `tolerance` of the other's.
bool NearColour(uint32_t argb, uint32_t expected, int tolerance);

}  // namespace testing_support
