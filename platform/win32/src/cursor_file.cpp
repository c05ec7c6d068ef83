// Icon and cursor files: a small directory of entries, each a BMP without
// its file header (colour rows plus a 1-bit transparency mask) or a PNG.
// Every size and offset is checked against the data before anything is
// allocated, since these files come from disk.
#include "cursor_internal.h"
#include "picture_decode.h"

#include <cstdlib>
#include <cstring>

namespace win32_detail {
namespace {

// Also the largest side a directory entry can express, where a size byte of 0 stands for 256. It
// keeps the size arithmetic in DecodeBmp far from overflow.
constexpr int kMaxSide = 256;

// U16 and U32 assemble little-endian values byte by byte, so they work at unaligned offsets and on
// any host. They do no bounds checks; callers make sure the bytes exist.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool DecodePng(const uint8_t* data, size_t size, IconImage* out) {
  picture::Limits limits;
  limits.max_side = kMaxSide;
  picture::Picture pic;
  std::string why;
  if (!picture::DecodePng(data, size, limits, &pic, &why)) return false;
  out->width = pic.width;
  out->height = pic.height;
  out->pixels.assign(pic.pixels.begin(), pic.pixels.end());
  return true;
}

// Works in two passes: colour rows first, then the mask, which supplies the alpha unless a 32-bit
// image brings its own. The output may be partly filled on failure, so DecodeIconFile passes a
// local image.
bool DecodeBmp(const uint8_t* data, size_t size, IconImage* out) {
  if (size < 40) return false;
  uint32_t header = U32(data);
  if (header < 40 || header > size) return false;
  int32_t width = static_cast<int32_t>(U32(data + 4));
  int32_t height2 = static_cast<int32_t>(U32(data + 8));
  uint16_t planes = U16(data + 12);
  uint16_t bpp = U16(data + 14);
  uint32_t compression = U32(data + 16);
  uint32_t used = U32(data + 32);
  // The height counts the colour rows and the mask rows; top-down rows
  // (negative) do not occur in these files.
  if (planes != 1 || compression != 0) return false;
  // A negative height fails the lower bound, and an odd one cannot be split evenly between colour
  // and mask rows.
  if (width < 1 || width > kMaxSide || height2 < 2 || height2 % 2 || height2 / 2 > kMaxSide) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  int height = height2 / 2;
  size_t palette = 0;
  if (bpp <= 8) {
    // A count of 0 means a full palette, 16 colours at 4 bits for example. Deeper images get no
    // palette, whatever their header says.
    size_t full = size_t{1} << bpp;
    if (used > full) return false;
    palette = used ? used : full;
  }
  // Rows are padded to 4 bytes: 17 pixels at 24 bits are 408 bits, rounded up to 13 words or 52
  // bytes. The mask row for the same width takes 4 bytes.
  size_t colour_stride = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
  size_t mask_stride = (static_cast<size_t>(width) + 31) / 32 * 4;
  size_t colour_at = header + palette * 4;
  size_t mask_at = colour_at + colour_stride * static_cast<size_t>(height);
  bool has_mask = mask_at + mask_stride * static_cast<size_t>(height) <= size;
  // 32-bit entries carry their own alpha and some writers drop the mask.
  if (mask_at > size || (!has_mask && bpp != 32)) return false;

  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  bool any_alpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom first, so output row 0 comes from the last stored row.
    const uint8_t* row = data + colour_at + colour_stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      uint32_t px;
      if (bpp == 32) {
        const uint8_t* p = row + x * 4;
        px = U32(p);
        any_alpha = any_alpha || (px >> 24) != 0;
      } else if (bpp == 24) {
        const uint8_t* p = row + x * 3;
        px = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
      } else {
        size_t bit = static_cast<size_t>(x) * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 starts at bit 4, so the
        // shift is 0 and the low half of the byte is taken.
        unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // A palette shorter than the full range leaves some indexes without a colour; reading one
        // would pick up image data instead.
        if (index >= palette) return false;
        px = U32(data + header + index * 4) & 0xFFFFFFu;
      }
      out->pixels[static_cast<size_t>(y) * width + x] = px;
    }
  }
  // A 32-bit image whose alpha bytes are all zero is treated as having no alpha. Its mask decides
  // then, and without a mask it is refused instead of coming out fully transparent.
  if (bpp == 32 && any_alpha) return true;
  if (!has_mask) return false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = data + mask_at + mask_stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      bool clear = (row[x / 8] >> (7 - x % 8)) & 1;
      uint32_t& px = out->pixels[static_cast<size_t>(y) * width + x];
      // A set mask bit makes the pixel fully transparent and drops its colour; otherwise the
      // colour becomes opaque.
      px = clear ? 0 : (px & 0xFFFFFFu) | 0xFF000000u;
    }
  }
  return true;
}

}  // namespace

bool DecodeIconFile(const uint8_t* data, size_t size, int cx, int cy, IconImage* out) {
  if (!data || size < 6) return false;
  uint16_t type = U16(data + 2);
  uint16_t count = U16(data + 4);
  if (U16(data) != 0 || (type != 1 && type != 2) || count == 0) return false;
  // The whole directory must fit before any entry is read: 3 entries need 6 + 48 = 54 bytes.
  if (6 + size_t{count} * 16 > size) return false;
  int best = -1;
  long best_score = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * 16;
    uint32_t length = U32(e + 8), offset = U32(e + 12);
    // Testing the offset first keeps size - offset from wrapping. Every entry is checked, so a
    // single bad one rejects the file even if it would not be chosen.
    if (length == 0 || offset > size || length > size - offset) return false;
    int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // The score is the distance in width plus height. Asking for 32 by 32 among 16, 48 and 32
    // pixel squares scores 32, 32 and 0, so the last wins; on a tie the earlier entry stays. With
    // no size asked for, the index is the score and entry 0 wins.
    long score = (cx > 0 || cy > 0) ? std::labs(static_cast<long>(w) - cx) + std::labs(static_cast<long>(h) - cy) : i;
    if (best < 0 || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  const uint8_t* e = data + 6 + best * 16;
  const uint8_t* image = data + U32(e + 12);
  size_t length = U32(e + 8);
  IconImage result;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bool ok = length >= 8 && std::memcmp(image, kPng, 8) == 0 ? DecodePng(image, length, &result)
                                                              : DecodeBmp(image, length, &result);
  if (!ok) return false;
  if (type == 2) {
    // Cursor entries keep the hot spot in these two fields. It must lie inside the decoded image,
    // whose real size can differ from the one in the directory.
    result.hot_x = U16(e + 4);
    result.hot_y = U16(e + 6);
    if (result.hot_x >= result.width || result.hot_y >= result.height) return false;
  }
  *out = std::move(result);
  return true;
}

}  // namespace win32_detail
