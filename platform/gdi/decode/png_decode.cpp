// PNG through libpng. A walk over the chunks first reads the header and
// how much compressed image data there is, so a picture the bytes cannot
// hold is refused before libpng allocates anything.
#include "decode_internal.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace picture {
namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  std::string* error;
};

void ReadBytes(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->size - r->at) png_error(png, "the file ends early");
  std::memcpy(out, r->data + r->at, n);
  r->at += n;
}

void OnError(png_structp png, png_const_charp message) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  *r->error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Channels of each colour type, for the size of the raw rows.
int Channels(int colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
  }
  return 0;
}

// Deflate turns each compressed byte into at most 1032 bytes.
constexpr uint64_t kMaxInflate = 1032;

bool CheckChunks(const uint8_t* data, size_t size, const Limits& limits, std::string* error) {
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0 || Be32(data + 8) != 13) {
    *error = "no PNG header";
    return false;
  }
  const uint8_t* ihdr = data + 16;
  uint32_t width = Be32(ihdr), height = Be32(ihdr + 4);
  int depth = ihdr[8], channels = Channels(ihdr[9]);
  if (!CheckSize(width, height, 1, limits, error)) return false;
  if (channels == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)) {
    *error = "unknown PNG pixel layout";
    return false;
  }
  uint64_t compressed = 0;
  for (size_t at = 8; at + 12 <= size;) {
    uint32_t length = Be32(data + at);
    if (length > 0x7FFFFFFFu || length > size - at - 12) break;  // libpng reports it
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) compressed += length;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
    at += 12 + size_t(length);
  }
  // Interlaced pictures add at most one filter byte per row of each pass.
  uint64_t row = (uint64_t(width) * uint64_t(channels) * uint64_t(depth) + 7) / 8 + 1;
  uint64_t raw = row * height;
  if (raw > compressed * kMaxInflate + 7 * uint64_t(height) + 1024) {
    *error = "too little image data for " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  return true;
}

// Kept apart from DecodePng so that the jump back from libpng passes no
// object with a destructor.
bool ReadImage(png_structp png, png_infop info, const Limits& limits, Picture* pic,
               std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, png_uint_32(limits.max_side), png_uint_32(limits.max_side));
  // A wrong checksum in any chunk refuses the picture.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  pic->alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // B, G, R, A in memory: the ARGB word on a little-endian machine.
  png_set_bgr(png);
  if (!pic->alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout");
  pic->width = int(width);
  pic->height = int(height);
  pic->pixels.resize(size_t(width) * height);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    (*rows)[y] = reinterpret_cast<png_bytep>(pic->pixels.data() + size_t(y) * width);
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error) {
  if (!CheckChunks(data, size, limits, error)) return false;
  Reader reader{data, size, 0, error};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
  if (!png) {
    *error = "out of memory";
    return false;
  }
  png_set_read_fn(png, &reader, ReadBytes);
  png_infop info = png_create_info_struct(png);
  Picture pic;
  std::vector<png_bytep> rows;
  bool ok = info && ReadImage(png, info, limits, &pic, &rows);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return false;
  pic.format = Format::kPng;
  *out = std::move(pic);
  return true;
}

}  // namespace picture
