/*
 * Gives tests decoded pixels, leading file bytes, small synthetic pictures and a colour
 * comparison. ReadPictureFile fills a PictureFile through stb_image, whose implementation is
 * compiled into this unit as static functions, and At then reads single pixels in the 0xAARRGGBB
 * form that NearColour compares. The remaining functions share no state.
 */
#include "testing/picture_file.h"

#include <cstdlib>
#include <fstream>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace testing_support {

uint32_t PictureFile::At(int x, int y) const {
  // Row 1, column 2 of a picture 10 wide starts at byte (1 * 10 + 2) * 4 = 48; x and y must lie
  // inside the picture.
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
}

PictureFile ReadPictureFile(const std::string& path) {
  PictureFile f;
  // The 4 makes stb_image deliver RGBA whatever the file stores, while channels still receives the
  // file's own count.
  stbi_uc* data = stbi_load(path.c_str(), &f.width, &f.height, &f.channels, 4);
  if (!data) return PictureFile();
  f.rgba.assign(data, data + static_cast<size_t>(f.width) * f.height * 4);
  stbi_image_free(data);
  return f;
}

std::string FileHead(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

bool NearColour(uint32_t argb, uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16, 24}) {
    const int a = (argb >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

std::string GifWithoutDelays(int frames) {
  std::string gif = "GIF89a";
  // Explicit lengths keep the zero bytes, at which a plain literal would end.
  gif += std::string("\x02\x00\x02\x00\x80\x00\x00", 7);
  gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
  for (int i = 0; i < frames; ++i) {
    gif += std::string("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
    // Minimum code size 2: clear, four codes of colour 1 (the last one 4
    // bits wide), end.
    gif += std::string("\x02\x03\x4c\x12\x05\x00", 6);
  }
  gif += ";";
  return gif;
}

std::vector<uint8_t> SolidRgb24(int width, int height, uint32_t rgb) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < px.size(); i += 3) {
    // 0xFF8000 is stored as 00 80 FF.
    px[i] = rgb & 0xFF;
    px[i + 1] = (rgb >> 8) & 0xFF;
    px[i + 2] = (rgb >> 16) & 0xFF;
  }
  return px;
}

}  // namespace testing_support
