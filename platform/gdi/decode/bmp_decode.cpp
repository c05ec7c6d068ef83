// BMP: uncompressed rows (1, 4, 8, 16, 24 and 32 bits) and bit-field
// masks. Every header field is checked against the file's size before the
// pixels are allocated; the file header's total size is not, since writers
// often leave it zero or wrong, and the rows are checked instead.
#include "decode_internal.h"

namespace picture {
namespace {

struct Channel {
  // Zero when the picture has no such channel; Level then gives 0 for each pixel.
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // the mask's largest value, shifted down
};

// False for masks with gaps.
bool MakeChannel(uint32_t mask, Channel* c) {
  *c = Channel{};
  // With no set bit the loop below would find no place to stop, so an absent channel returns
  // first, as valid.
  if (!mask) return true;
  c->mask = mask;
  while (!((mask >> c->shift) & 1)) ++c->shift;
  c->max = mask >> c->shift;
  // A solid run of ones shares no bit with its successor: 0x7C00 gives max 31, and 31 & 32 is 0. A
  // mask of 0x0A00 gives max 5, and 5 & 6 is 4, so it is refused.
  return (c->max & (c->max + 1)) == 0;
}

uint32_t Level(uint32_t px, const Channel& c) {
  if (!c.mask) return 0;
  uint32_t v = (px & c.mask) >> c.shift;
  // Stretches the value to 0..255, adding half of max to round to the nearest: a 5-bit 16 becomes
  // (4080 + 15) / 31 = 132, and 31 becomes 255.
  return c.max == 255 ? v : (v * 255 + c.max / 2) / c.max;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error) {
  auto fail = [error](const char* why) {
    *error = why;
    return false;
  };
  // 26 bytes are the 14 of the file header and the 12 of the smallest info header, so the core
  // header's fields can be read without another check.
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return fail("no BMP header");
  const uint32_t offset = Le32(data + 10), header = Le32(data + 14);
  const bool core = header == 12;
  if (!core && header != 40 && header != 52 && header != 56 && header != 108 && header != 124)
    return fail("unknown BMP header");
  if (14 + uint64_t(header) > size) return fail("the BMP header runs past the file");
  const uint8_t* h = data + 14;
  int64_t width, height;
  uint32_t planes, bits, compression = 0, used = 0;
  if (core) {
    // Sizes are unsigned 16-bit values here, so the height cannot be negative and the rows run
    // bottom-up.
    width = Le16(h + 4);
    height = Le16(h + 6);
    planes = Le16(h + 8);
    bits = Le16(h + 10);
  } else {
    width = int32_t(Le32(h + 4));
    height = int32_t(Le32(h + 8));
    planes = Le16(h + 12);
    bits = Le16(h + 14);
    compression = Le32(h + 16);
    used = Le32(h + 32);
  }
  const bool top_down = height < 0;
  // The height is held in 64 bits, so even the lowest 32-bit value can be negated.
  if (top_down) height = -height;
  if (!CheckSize(width, height, 1, limits, error)) return false;
  if (planes != 1) return fail("BMP planes other than one");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return fail("unknown BMP depth");
  // 0: plain rows; 3 and 6: rows with bit-field masks.
  const bool fields = compression == 3 || compression == 6;
  if (compression != 0 && !fields) return fail("compressed BMP");
  if (fields && bits != 16 && bits != 32) return fail("BMP masks on a palette depth");

  uint64_t after_header = 14 + uint64_t(header);
  uint32_t masks[4] = {0, 0, 0, 0};
  if (fields) {
    // A 40-byte header is followed by the masks; larger ones hold them.
    int count = compression == 6 ? 4 : 3;
    // Both cases give byte 54. The difference is that masks after a 40-byte header push back the
    // palette and the earliest place for rows, by 12 bytes for three masks.
    uint64_t at = header == 40 ? after_header : 14 + 40;
    if (header == 40) after_header += 4 * uint64_t(count);
    if (header >= 56) count = 4;
    if (at + 4 * uint64_t(count) > size) return fail("BMP masks run past the file");
    for (int i = 0; i < count; ++i) masks[i] = Le32(data + at + 4 * i);
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000u;
  }
  // A 16-bit pixel has no higher bits for a mask to pick.
  if (bits == 16)
    for (uint32_t& m : masks)
      if (m > 0xFFFF) return fail("BMP mask wider than the pixel");
  Channel r, g, b, a;
  if (!MakeChannel(masks[0], &r) || !MakeChannel(masks[1], &g) || !MakeChannel(masks[2], &b) ||
      !MakeChannel(masks[3], &a))
    return fail("BMP mask with gaps");

  const uint64_t entry = core ? 3 : 4;
  uint64_t colours = 0;
  if (bits <= 8) {
    colours = used ? used : uint64_t{1} << bits;
    // This limit also keeps the fill below inside the 256 entries of palette.
    if (colours > (uint64_t{1} << bits)) return fail("more BMP colours than the depth holds");
    if (after_header + colours * entry > size) return fail("the BMP palette runs past the file");
  }
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, rounded up to 4 words, or 16
  // bytes.
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  // The offset is compared with size before the subtraction, which could otherwise wrap.
  if (offset < after_header + colours * entry || offset > size || stride * uint64_t(height) > size - offset)
    return fail("the BMP rows run past the file");

  uint32_t palette[256] = {};
  for (uint64_t i = 0; i < colours; ++i) {
    const uint8_t* p = data + after_header + i * entry;
    palette[i] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  // A pixel may name an entry that the file's palette lacks; it comes out opaque black.
  for (uint64_t i = colours; i < 256; ++i) palette[i] = 0xFF000000u;

  Picture pic;
  pic.format = Format::kBmp;
  pic.width = int(width);
  pic.height = int(height);
  pic.alpha = a.mask != 0;
  pic.pixels.resize(size_t(width) * size_t(height));
  bool any_alpha = false;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = data + offset + stride * uint64_t(top_down ? y : height - 1 - y);
    uint32_t* dst = pic.pixels.data() + size_t(y) * size_t(width);
    for (int64_t x = 0; x < width; ++x) {
      uint32_t v;
      if (bits <= 8) {
        uint64_t bit = uint64_t(x) * bits;
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        v = palette[(row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1)];
      } else if (bits == 24) {
        const uint8_t* p = row + x * 3;
        v = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      } else {
        uint32_t px = bits == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
        uint32_t alpha = Level(px, a);
        any_alpha = any_alpha || alpha != 0;
        v = (alpha << 24) | (Level(px, r) << 16) | (Level(px, g) << 8) | Level(px, b);
      }
      dst[x] = v;
    }
  }
  // Alpha that is zero everywhere is a writer that left it unused.
  if (!any_alpha && bits >= 16)
    for (uint32_t& v : pic.pixels) v |= 0xFF000000u;
  *out = std::move(pic);
  return true;
}

}  // namespace picture
