// Builds one deliverable's skin: draws the skin's pictures, adds the layout
// files of its source folder, writes everything unpacked into a staging
// folder (for looking at layouts) and packed into the skin archive.
//
//   skin_pack <skin name> <source folder> <staging folder> <archive> [layout...]
//   skin_pack --icon <icon file>     (the program icon, several sizes)
//   skin_pack --cursors <folder>     (the programs' cursor files)
//   skin_pack --sounds <folder>      (the program folder's reward sounds)
//
// Each extra layout file, from another skin's folder, goes in under its own
// name: a window compiled into several deliverables has one layout.
//
// The pictures are small flat shapes drawn here, so the skins hold nothing
// made elsewhere and need no drawing tool at build time.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Colour with straight alpha, each channel meant to lie in 0..1, which Canvas::Pixels() relies on
// when it scales to bytes. The member order is r, g, b, a, while Hex() takes the alpha in the top
// byte, so a brace list and a hex literal name the same colour in different orders.
struct Rgba {
  float r, g, b, a;
};

// The alpha must be written out: 0xFFFFFFFF is opaque white, 0x33FFFFFF is white at 51 / 255 =
// 0.2, and a literal with a zero top byte is fully transparent. Being constexpr, it also builds
// the named colour constants below.
constexpr Rgba Hex(uint32_t argb) {
  return Rgba{((argb >> 16) & 0xFF) / 255.f, ((argb >> 8) & 0xFF) / 255.f, (argb & 0xFF) / 255.f,
              ((argb >> 24) & 0xFF) / 255.f};
}

// Shapes are signed distance functions: negative inside. Coverage of a
// pixel is taken from the distance at its centre, which gives one pixel of
// anti-aliasing without supersampling.
using Shape = std::function<float(float x, float y)>;

// The corners are (x0, y0) and (x1, y1) in pixels, y growing downwards. The radius should be at
// most half the shorter side, because the half sizes are shrunk by it first; a radius of 0 gives
// square corners. The closure copies its numbers, so the shape may outlive the call.
Shape RoundRect(float x0, float y0, float x1, float y1, float radius) {
  return [=](float x, float y) {
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The box is shrunk by the radius and the distance reduced by it again at the end, which
    // rounds the corners. For RoundRect(0, 0, 32, 32, 4) hx is 12; at (0, 16) qx is 4 and qy is
    // -12, so the result is 4 + 0 - 4 = 0, exactly on the edge.
    float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
    // Inside the shrunken box the first term is 0 and the larger of the two negative values
    // counts, so depth is right there as well: the centre of that 32-pixel plate gives -12 - 4 =
    // -16. Outline() needs this, since it works on inside distances.
    return outside + std::min(std::max(qx, qy), 0.f) - radius;
  };
}

// The edge is at exactly r from the centre, so a circle with its radius equal to half the canvas,
// like Circle(8, 8, 8) on 16 x 16, just touches the sides.
Shape Circle(float cx, float cy, float r) {
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

// The band is centred on r and reaches width / 2 to either side: Ring(80, 62, 34, 6) covers radii
// 31 to 37. This differs from Outline(), whose stroke stays within the shape it is given.
Shape Ring(float cx, float cy, float r, float width) {
  return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2; };
}

// A line from (ax, ay) to (bx, by) with round ends.
Shape Segment(float ax, float ay, float bx, float by, float width) {
  // The nearest point of the line is found by projection, and half the width is taken off the
  // distance to it. The round ends therefore reach width / 2 beyond both end points, which matters
  // when a stroke ends near the canvas's side.
  return [=](float x, float y) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    // Clamping t to 0..1 makes the ends round instead of letting the line run on. When both ends
    // coincide len2 is 0 and the division would give NaN; t = 0 turns the segment into a round dot
    // instead, which the shortest wave in RightPanelIcon() uses.
    float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.f, 1.f) : 0.f;
    return std::hypot(px - dx * t, py - dy * t) - width / 2;
  };
}

// The stroke lies wholly inside the shape: distances 0 and -width both come out as 0, and -width /
// 2 comes out as -width / 2. The outer edge does not move, so an outline has the outer size of the
// filled shape. The shape's inside distances must be true ones, or the stroke varies in width.
Shape Outline(Shape s, float width) {
  return [=](float x, float y) { return std::fabs(s(x, y) + width / 2) - width / 2; };
}

// A picture of float pixels, painted in call order: each fill is laid over what is already there
// and can't be taken back. A maker creates a canvas, fills shapes from back to front, and reads
// the result once with Pixels(), mostly through Png().
class Canvas {
 public:
  // Without a fill colour the canvas starts fully transparent, so whatever lies under the picture
  // shows through where nothing is painted. A given colour becomes the starting value of each
  // pixel as it is, without blending.
  Canvas(int w, int h, Rgba fill = Rgba{0, 0, 0, 0}) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, fill) {}
  int width() const { return w_; }
  int height() const { return h_; }

  // The shape is evaluated at each pixel of the canvas, which is fine for icons. The large reward
  // animations use FillBox() instead, as they draw many small shapes per frame.
  void Fill(const Shape& s, Rgba c) { FillBox(s, c, 0, 0, w_, h_); }

  // Only the pixels of [x0, x1) x [y0, y1): a small shape on a large canvas.
  void FillBox(const Shape& s, Rgba c, float fx0, float fy0, float fx1, float fy1) {
    // The box is widened to whole pixels and then clipped to the canvas, so it may reach outside:
    // a left side of -1.5 floors to -2 and becomes 0. It must hold the shape together with the
    // half pixel of its soft edge, otherwise the shape is cut off at the box.
    int x0 = std::max(0, static_cast<int>(std::floor(fx0))), y0 = std::max(0, static_cast<int>(std::floor(fy0)));
    int x1 = std::min(w_, static_cast<int>(std::ceil(fx1))), y1 = std::min(h_, static_cast<int>(std::ceil(fy1)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // Sampling at + 0.5 hits the pixel's centre. A distance of -0.5 or less gives full cover,
        // 0 gives one half and 0.5 or more gives none. Shapes that cut a part away can therefore
        // return any value from 0.5 up, such as 1 or 1e3, to mean "not here".
        float cover = std::clamp(0.5f - s(x + 0.5f, y + 0.5f), 0.f, 1.f);
        if (cover > 0) Blend(x, y, c, cover);
      }
  }

  // Straight (not premultiplied) RGBA, top row first.
  Bytes Pixels() const {
    Bytes out;
    out.reserve(px_.size() * 4);
    for (const Rgba& p : px_) {
      // Rounding instead of truncating gives back the byte that Hex() started from, for example
      // 0x5C / 255 * 255. The channels must be within 0..1 for the conversion to a byte to hold;
      // Blend() keeps them there when the inputs are.
      for (float v : {p.r, p.g, p.b, p.a}) out.push_back(static_cast<unsigned char>(std::lround(v * 255)));
    }
    return out;
  }

 private:
  // Source-over blending for straight alpha. It does no bounds check of its own: FillBox() has
  // already clipped x and y to the canvas.
  void Blend(int x, int y, Rgba c, float cover) {
    Rgba& d = px_[static_cast<size_t>(y) * w_ + x];
    // Cover acts as extra transparency, so a half-covered edge pixel of an opaque colour is laid
    // on with alpha 0.5. Over a pixel of alpha 0.2, another layer of 0.2 gives 0.2 + 0.2 * 0.8 =
    // 0.36.
    float sa = c.a * cover;
    float oa = sa + d.a * (1 - sa);
    // With nothing visible before or after, the divisions below would be 0 / 0, so the pixel is
    // set to plain transparent black.
    if (oa <= 0) {
      d = Rgba{0, 0, 0, 0};
      return;
    }
    // Each colour is weighted by its own alpha and divided by the joint alpha, so paint on a clear
    // pixel keeps its exact colour and edges get no dark fringe. The new alpha must be stored
    // last: these three lines still need the old d.a.
    d.r = (c.r * sa + d.r * d.a * (1 - sa)) / oa;
    d.g = (c.g * sa + d.g * d.a * (1 - sa)) / oa;
    d.b = (c.b * sa + d.b * d.a * (1 - sa)) / oa;
    d.a = oa;
  }

  // Pixels are stored row by row from the top, so pixel (x, y) is at y * w_ + x. The size never
  // changes after construction, and px_ holds exactly w_ * h_ entries.
  int w_, h_;
  std::vector<Rgba> px_;
};

// Callback for the PNG writer, with the signature that library asks for; context is the Bytes that
// Png() passes. It appends instead of assigning, so the data may arrive in several pieces.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// Encodes to memory because the same bytes later go into both the staging folder and the archive.
// The stride is width * 4, as Pixels() packs its rows without padding.
Bytes Png(const Canvas& c) {
  Bytes pixels = c.Pixels(), out;
  stbi_write_png_to_func(AppendBytes, &out, c.width(), c.height(), 4, pixels.data(), c.width() * 4);
  return out;
}

// --- GIF --------------------------------------------------------------------
// Frames are grey levels over a transparent index 0. The LZW stream sends a
// clear code often enough that codes stay 9 bits wide: larger files, but
// the encoder stays a few lines long and every decoder reads it.

class BitWriter {
 public:
  // Adds the low `bits` bits of a code, lowest bit first as GIF wants them. Put(256, 9) emits 0x00
  // and keeps one bit; Put(257, 9) then makes 0x203, emits 0x03 and keeps two bits. The code must
  // have no bits set above the given width, or they would spoil the next code.
  void Put(unsigned code, int bits) {
    acc_ |= code << used_;
    used_ += bits;
    // Whole bytes leave at once, so at most 7 bits wait between calls. Together with a 12-bit
    // code, the widest GIF has, that makes 19 bits, which fits the accumulator.
    while (used_ >= 8) {
      bytes_.push_back(static_cast<unsigned char>(acc_ & 0xFF));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // Writes the waiting bits as a last byte, its upper bits zero: after the two codes above this
  // adds 0x02. It does not reset the writer, so use one writer per stream and call this once,
  // after the last code.
  Bytes Finish() {
    if (used_ > 0) bytes_.push_back(static_cast<unsigned char>(acc_ & 0xFF));
    return bytes_;
  }

 private:
  // Bits not yet written, the next one to send in bit 0. used_ says how many are valid, and is
  // below 8 whenever Put() has returned.
  unsigned acc_ = 0;
  int used_ = 0;
  Bytes bytes_;
};

// One picture of a grey animation. Gif() writes each frame at the full size of the animation and
// does not check the count, so indices must hold exactly width * height values, top row first.
struct GifFrame {
  std::vector<unsigned char> indices;  // palette index per pixel
  // In hundredths of a second, the unit the GIF format stores: 10 shows the frame for a tenth of a
  // second.
  int delay_cs;
};

// Little-endian, low byte first, as the GIF, icon, cursor and WAV formats here all need. Just the
// low 16 bits are kept: 800 is 0x0320 and is written as 20 03.
void Put16(Bytes* out, int v) {
  out->push_back(static_cast<unsigned char>(v & 0xFF));
  out->push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Writes header, palette and loop block once, then for each frame its timing, its place and its
// codes. The order is fixed by the format, since a decoder reads the blocks by their position and
// length.
Bytes Gif(int w, int h, const std::vector<GifFrame>& frames) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(&out, w);
  Put16(&out, h);
  out.insert(out.end(), {0xF7, 0, 0});  // global table of 256 colours
  // Entry i is the grey (i, i, i), so a frame's index is simply its grey level. Index 0 is used
  // for transparency, which is why the callers raise opaque black to 1.
  for (int i = 0; i < 256; ++i) out.insert(out.end(), 3, static_cast<unsigned char>(i));
  const unsigned char loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  out.insert(out.end(), std::begin(loop), std::end(loop));
  for (const GifFrame& f : frames) {
    // Disposal "restore to background", transparent index 0.
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x09});
    Put16(&out, f.delay_cs);
    // The first two bytes end the timing block: transparent index 0, then the block's terminator.
    // 0x2C already starts the image block, whose position and size follow.
    out.insert(out.end(), {0, 0, 0x2C});
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, w);
    Put16(&out, h);
    // No colour table of the frame's own and no interlacing: the pixels follow in plain row order.
    out.push_back(0);
    out.push_back(8);  // minimum code size
    BitWriter bits;
    const unsigned kClear = 256, kEnd = 257;
    // The stream starts with a clear code, which sets the decoder's table to its starting state.
    // Codes 0 to 255 are the pixels themselves, 256 clears and 257 ends the stream.
    bits.Put(kClear, 9);
    int since_clear = 0;
    for (unsigned char index : f.indices) {
      // After a clear, a decoder adds an entry per code from the second code on, starting at 258.
      // After 250 codes the next free entry is 258 + 249 = 507, still below 512, where codes would
      // become 10 bits wide. A limit above about 254 would break the fixed width.
      if (since_clear == 250) {
        bits.Put(kClear, 9);
        since_clear = 0;
      }
      bits.Put(index, 9);
      ++since_clear;
    }
    bits.Put(kEnd, 9);
    Bytes data = bits.Finish();
    // GIF data is sent in blocks, each led by a length byte, so a block holds at most 255 bytes:
    // 600 bytes become blocks of 255, 255 and 90.
    for (size_t i = 0; i < data.size(); i += 255) {
      size_t n = std::min<size_t>(255, data.size() - i);
      out.push_back(static_cast<unsigned char>(n));
      out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    // A block of length zero ends the frame's data; without it the decoder would take what follows
    // for more codes.
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

// A spinner of `spokes` round dots on a circle; the bright one moves on
// one place per frame. Opaque pixels become grey levels 1..255.
Bytes Spinner(int size, int spokes, int delay_cs, uint32_t background) {
  // Each frame draws all the dots anew on the background and changes just their brightness, so
  // there are as many frames as spokes and the loop closes without a jump.
  std::vector<GifFrame> frames;
  // The lower limit keeps the dots visible in small spinners: at size 16 the dot's radius would be
  // 1.36 and becomes 1.5, while at size 64 it is 5.44.
  float c = size / 2.f, r = size * 0.34f, dot = std::max(1.5f, size * 0.085f);
  for (int f = 0; f < spokes; ++f) {
    Canvas canvas(size, size, Hex(background));
    for (int i = 0; i < spokes; ++i) {
      float angle = static_cast<float>(i) / spokes * 6.2831853f;
      // How many frames ago dot i was the bright one. Adding spokes keeps the remainder from going
      // negative: with 8 spokes, frame 0 and dot 1 give (0 - 1 + 8) % 8 = 7, the oldest. The level
      // then falls from 1 to 1 - 0.8 * 7 / 8 = 0.3, so no dot turns black.
      int age = (f - i + spokes) % spokes;
      float level = 1.f - 0.8f * age / spokes;
      // Sine for x and minus cosine for y put angle 0 at the top and run clockwise, because y
      // grows downwards.
      canvas.Fill(Circle(c + r * std::sin(angle), c - r * std::cos(angle), dot), Rgba{level, level, level, 1});
    }
    Bytes rgba = canvas.Pixels();
    GifFrame frame{{}, delay_cs};
    for (size_t p = 0; p < rgba.size(); p += 4) {
      // The dots are grey, so the red channel alone gives the level.
      unsigned char grey = rgba[p];
      // GIF has no partial transparency, so alpha is cut at one half. Opaque black is raised from
      // 0 to 1, as 0 would make it transparent: a spinner on 0xFF000000 keeps its black back, and
      // one on 0x00000000 has a clear one.
      frame.indices.push_back(rgba[p + 3] < 128 ? 0 : std::max<unsigned char>(grey, 1));
    }
    frames.push_back(std::move(frame));
  }
  return Gif(size, size, frames);
}

// --- The pictures -------------------------------------------------------------

constexpr Rgba kBlue = Hex(0xFF2A89FF);
// The hot and pushed shades of kBlue, used by the button pictures; change the three together so
// that the states stay apart.
constexpr Rgba kBlueHot = Hex(0xFF4C9DFF);
constexpr Rgba kBluePushed = Hex(0xFF1F6FD6);
constexpr Rgba kWhite = Hex(0xFFFFFFFF);
constexpr Rgba kGreen = Hex(0xFF35C46A);

// The border is a full plate with the fill laid over it one pixel smaller, the radius going from 4
// to 3 so that the edge stays evenly wide round the corners. Passing the same colour twice gives a
// plain button without a visible edge.
Bytes Button(Rgba fill, Rgba border) {
  Canvas c(32, 32);
  c.Fill(RoundRect(0, 0, 32, 32, 4), border);
  c.Fill(RoundRect(1, 1, 31, 31, 3), fill);
  return Png(c);
}

// The points are laid out on a 48-pixel grid and scaled to the size, but the stroke width is not:
// it is given in final pixels. Both strokes share the point (21, 33), where their round ends form
// a clean corner.
Bytes Check(int size, Rgba colour, float width) {
  Canvas c(size, size);
  float s = size / 48.f;
  c.Fill(Segment(13 * s, 25 * s, 21 * s, 33 * s, width), colour);
  c.Fill(Segment(21 * s, 33 * s, 36 * s, 16 * s, width), colour);
  return Png(c);
}

// A back colour with alpha 0 means no disc, so the normal state is the bare cross and the hot one
// has a plate.
Bytes CloseButton(Rgba colour, Rgba back) {
  Canvas c(16, 16);
  if (back.a > 0) c.Fill(Circle(8, 8, 8), back);
  c.Fill(Segment(4.5f, 4.5f, 11.5f, 11.5f, 1.6f), colour);
  c.Fill(Segment(11.5f, 4.5f, 4.5f, 11.5f, 1.6f), colour);
  return Png(c);
}

// A soft dark frame for 9-grid drop shadows: transparent in the middle,
// fading out towards the edges.
Bytes Shadow() {
  const int n = 72;
  Canvas c(n, n);
  // The core is 26 x 26 pixels, from (23, 13) to (49, 39), and lies above the canvas's centre,
  // which leaves more room below than above for the fading edge.
  Shape inner = RoundRect(23, 13, n - 23, n - 33, 4);
  for (int step = 0; step < 12; ++step) {
    // Each layer is the core grown by 12, 11, ... 1 pixels, as taking a value off a distance moves
    // the edge outwards. With 0.025 alpha each, the outermost ring has one layer, while inside the
    // core all twelve add up to 1 - 0.975^12, about 0.26.
    float grow = 12.f - step;
    c.Fill([&](float x, float y) { return inner(x, y) - grow; }, Rgba{0, 0, 0, 0.025f});
  }
  return Png(c);
}

Bytes ToastBack() {
  Canvas c(40, 40);
  c.Fill(RoundRect(0, 0, 40, 40, 9), Hex(0xC8000000));
  return Png(c);
}

Bytes ImageGood() {
  Canvas c(320, 360);
  c.Fill(Circle(160, 160, 120), Hex(0xFFFFC53D));
  c.Fill(Outline(Circle(160, 160, 120), 8), Hex(0xFFFFA000));
  // A five-pointed star made of five spokes.
  for (int i = 0; i < 5; ++i) {
    // The angle is measured from the top: spoke 0 ends at (160, 90), and the others follow in
    // fifths of a turn. The round ends of the strokes soften the star's points.
    float a = i * 6.2831853f / 5;
    c.Fill(Segment(160, 160, 160 + 70 * std::sin(a), 160 - 70 * std::cos(a), 34), kWhite);
  }
  c.Fill(RoundRect(90, 300, 230, 340, 20), Hex(0xFFFF7043));
  return Png(c);
}

Bytes FeedbackToast() {
  Canvas c(120, 120);
  c.Fill(RoundRect(0, 0, 120, 120, 6), Hex(0xC8000000));
  c.Fill(Circle(60, 54, 26), kGreen);
  c.Fill(Segment(48, 55, 57, 64, 5), kWhite);
  c.Fill(Segment(57, 64, 73, 45, 5), kWhite);
  c.Fill(RoundRect(36, 92, 84, 96, 2), Hex(0x99FFFFFF));
  return Png(c);
}

Bytes ZoomGuide() {
  Canvas c(264, 216);
  c.Fill(RoundRect(0, 0, 264, 216, 10), kWhite);
  c.Fill(RoundRect(22, 22, 242, 164, 6), Hex(0xFFEAF3FF));
  c.Fill(Ring(120, 88, 36, 8), kBlue);
  // The handle starts on the lens's ring: (146, 114) is 26 pixels right of and below the centre
  // (120, 88), a distance of about 36.8 against the ring's radius of 36. Moving the lens means
  // moving the handle and the plus with it.
  c.Fill(Segment(146, 114, 176, 144, 12), kBlue);
  c.Fill(Segment(104, 88, 136, 88, 7), kBlue);
  c.Fill(Segment(120, 72, 120, 104, 7), kBlue);
  c.Fill(RoundRect(62, 180, 202, 192, 6), Hex(0xFFD9DDE3));
  return Png(c);
}

Bytes EndClassPicture() {
  Canvas c(160, 120);
  c.Fill(Circle(80, 62, 48), Hex(0xFFEAF3FF));
  c.Fill(Ring(80, 62, 34, 6), kBlue);
  c.Fill(Segment(80, 62, 80, 40, 6), kBlue);
  c.Fill(Segment(80, 62, 96, 72, 6), kBlue);
  c.Fill(Circle(80, 62, 4), kBlue);
  return Png(c);
}

// The canvas's thin scroll bar: thumb column, then track column.
Bytes CanvasScroll() {
  // The two columns are one pixel wide each. With a radius of 0 and edges on whole pixels, each
  // column gets full cover and none leaks into its neighbour, which rounded or shifted edges would
  // break.
  Canvas c(2, 16);
  c.Fill(RoundRect(0, 0, 1, 16, 0), Hex(0xFFC0C4CC));
  c.Fill(RoundRect(1, 0, 2, 16, 0), Hex(0x20C0C4CC));
  return Png(c);
}

Bytes PenIcon(uint32_t colour) {
  Canvas c(22, 20);
  // The tip below begins where this stroke ends, at (5, 16), and is drawn second so that it lies
  // over the stroke's round end.
  c.Fill(Segment(5, 16, 16, 5, 5), Hex(colour));
  c.Fill(Segment(3, 18, 5, 16, 2), Hex(0xFF333333));
  return Png(c);
}

// --- Corner buttons, tray menu, test result and feedback pictures ----------

constexpr Rgba kGlyph = Hex(0xFF5C6370);
constexpr Rgba kRed = Hex(0xFFFF4141);

// Signed distance to a closed polygon (even-odd inside test).
Shape Polygon(std::vector<std::pair<float, float>> points) {
  // The points are copied into the closure, so the shape can outlive the caller's list, as the
  // temporary lists passed further down need.
  return [points](float x, float y) {
    float best = 1e9f;
    bool inside = false;
    // j follows i and starts at the last point, so the closing edge from last to first is covered
    // without repeating the first point. With no points the loop does not run and the result is
    // 1e9, which is outside everywhere.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      auto [ax, ay] = points[j];
      auto [bx, by] = points[i];
      float dx = bx - ax, dy = by - ay, px = x - ax, py = y - ay;
      // The nearest point of the edge, as in Segment() but without a test for length zero: two
      // neighbouring points of the list must differ.
      float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.f, 1.f);
      best = std::min(best, std::hypot(px - dx * t, py - dy * t));
      // Each edge that crosses the pixel's row to its right flips the state. A horizontal edge
      // fails the first test, so dy is not 0 in the division. For the diamond (15, 2), (22, 9),
      // (15, 16), (8, 9) at (15, 9), the edge from (22, 9) to (15, 16) alone flips it: inside,
      // though two corners lie on the row.
      if ((ay > y) != (by > y) && x < ax + (y - ay) * dx / dy) inside = !inside;
    }
    return inside ? -best : best;
  };
}

// Ten points alternate between the outer radius and 0.45 of it, a tenth of a turn apart, starting
// with a tip at the top. The size given is the distance from the centre to the tips.
Shape Star(float cx, float cy, float outer) {
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < 10; ++i) {
    float r = i % 2 ? outer * 0.45f : outer;
    float a = i * 3.14159265f / 5;
    points.emplace_back(cx + r * std::sin(a), cy - r * std::cos(a));
  }
  return Polygon(points);
}

// --- Palettes of the drawing tools ------------------------------------------

// The ring around a chosen colour swatch.
Bytes SwatchRing(int size) {
  Canvas c(size, size);
  const float h = size / 2.0f;
  // The white stroke is 2.5 wide and the blue one over it 1.2. Both start at the same outer edge,
  // so about 1.3 pixels of white remain inside the blue, which keeps the ring visible against a
  // swatch of any colour.
  c.Fill(Outline(RoundRect(0, 0, static_cast<float>(size), static_cast<float>(size), 3), 2.5f), kWhite);
  c.Fill(Outline(RoundRect(0, 0, static_cast<float>(size), static_cast<float>(size), 3), 1.2f), Hex(0xFF2A89FF));
  c.Fill(Circle(h, h, 2.5f), kWhite);
  return Png(c);
}

// A shape tool's picture, 30 x 18: its outline, blue on a pale plate when
// chosen.
Bytes ShapeToolPicture(int kind, bool on) {
  Canvas c(30, 18);
  if (on) c.Fill(RoundRect(0, 0, 30, 18, 3), Hex(0xFFEAF3FF));
  const Rgba ink = on ? Hex(0xFF2A89FF) : Hex(0xFF5C6370);
  // 0 is the rectangle, 1 the circle, 2 the triangle, 3 the diamond; any other number draws the
  // line, which the picture table asks for as 4.
  switch (kind) {
    case 0: c.Fill(Outline(RoundRect(8, 3, 22, 15, 0.5f), 1.5f), ink); break;
    case 1: c.Fill(Ring(15, 9, 6, 1.5f), ink); break;
    case 2: c.Fill(Outline(Polygon({{15, 2.5f}, {22.5f, 15.5f}, {7.5f, 15.5f}}), 1.5f), ink); break;
    case 3: c.Fill(Outline(Polygon({{15, 2}, {22, 9}, {15, 16}, {8, 9}}), 1.5f), ink); break;
    default: c.Fill(Segment(8, 15, 22, 3, 1.5f), ink); break;
  }
  return Png(c);
}

// The board chooser's icons, 16 x 16.
Bytes BoardChoiceIcon(int kind) {
  Canvas c(16, 16);
  const Rgba ink = Hex(0xFF2A89FF);
  // The frame is common to the choices. kind 1 adds a picture with sun and hills and kind 2 three
  // lines of text; any other kind leaves the frame empty, which serves as the blank board.
  c.Fill(Outline(RoundRect(1, 2, 15, 14, 2), 1.4f), ink);
  if (kind == 1) {
    c.Fill(Circle(5.5f, 6, 1.5f), ink);
    c.Fill(Polygon({{3, 12}, {7, 8}, {9, 10}, {11, 7}, {13, 12}}), ink);
  } else if (kind == 2) {
    c.Fill(Segment(4, 6, 12, 6, 1.4f), ink);
    c.Fill(Segment(4, 9, 12, 9, 1.4f), ink);
    c.Fill(Segment(4, 12, 9, 12, 1.4f), ink);
  }
  return Png(c);
}

// --- Tools bar under the board ----------------------------------------------

// A tool button, 32 x 32: its glyph on a soft plate when hot, blue on a pale
// blue plate when chosen.
Bytes ToolIcon(int kind, int state) {
  // state 0 is the bare glyph, 1 adds a faint black plate at alpha 20 / 255, 2 adds the pale blue
  // plate and switches the ink to blue. The kind numbers are used by several picture tables, so a
  // number must keep its glyph.
  Canvas c(32, 32);
  if (state == 1) c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0x14000000));
  if (state == 2) c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0xFFEAF3FF));
  const Rgba ink = state == 2 ? Hex(0xFF2A89FF) : kGlyph;
  switch (kind) {
    case 0:  // digital pen
      c.Fill(Segment(11, 21, 21, 11, 3), ink);
      // The filled triangle is the pen's tip, set at the lower end of the barrel stroke;
      // PenToolState() and the colour pens repeat the same points.
      c.Fill(Polygon({{8, 24}, {9.5f, 19}, {13, 22.5f}}), ink);
      c.Fill(Segment(19, 25, 25, 25, 1.6f), ink);
      break;
    case 1:  // mouse
      c.Fill(Outline(RoundRect(11, 7, 21, 25, 5), 1.6f), ink);
      c.Fill(Segment(16, 8, 16, 14, 1.4f), ink);
      break;
    case 2:  // eraser
      c.Fill(Outline(Polygon({{8, 19}, {17, 10}, {24, 17}, {15, 26}}), 1.6f), ink);
      c.Fill(Segment(12.5f, 14.5f, 19.5f, 21.5f, 1.4f), ink);
      break;
    case 3:  // text
      c.Fill(Segment(10, 10, 22, 10, 2), ink);
      c.Fill(Segment(16, 10, 16, 23, 2), ink);
      break;
    case 4:  // mark
      c.Fill(Outline(Star(16, 16.5f, 9), 1.5f), ink);
      break;
    case 5:  // eye care
      c.Fill(Outline(RoundRect(7, 11, 25, 21, 5), 1.6f), ink);
      c.Fill(Circle(16, 16, 2.8f), ink);
      break;
    case 7:  // marking arrow
      c.Fill(Polygon({{10, 8}, {22, 18}, {16.5f, 18.5f}, {19.5f, 25}, {17, 26}, {14, 19.5f}, {10, 23}}), ink);
      break;
    case 8:  // screenshot
      c.Fill(Outline(RoundRect(8, 10, 24, 23, 2), 1.6f), ink);
      c.Fill(Circle(16, 16.5f, 3.2f), ink);
      c.Fill(Segment(12, 8.5f, 15, 8.5f, 1.6f), ink);
      break;
    case 9:  // technical help
      c.Fill(Ring(16, 16, 9, 1.6f), ink);
      c.Fill(Segment(13.5f, 13.5f, 16, 11.5f, 1.6f), ink);
      c.Fill(Segment(16, 11.5f, 18.5f, 13.5f, 1.6f), ink);
      c.Fill(Segment(18.5f, 13.5f, 16, 17, 1.6f), ink);
      c.Fill(Circle(16, 20.5f, 1.2f), ink);
      break;
    case 10:  // chat
      c.Fill(Outline(RoundRect(7, 9, 25, 21, 4), 1.6f), ink);
      c.Fill(Polygon({{11, 20}, {11, 25}, {16, 20}}), ink);
      break;
    // There is no case for 6: the "extend" pictures pass 6 and land here, as would any unknown
    // number. Giving 6 a case of its own would change those pictures.
    default:  // more tools
      c.Fill(Segment(12, 13, 16, 17, 1.8f), ink);
      c.Fill(Segment(16, 17, 20, 13, 1.8f), ink);
      break;
  }
  return Png(c);
}

// The homework window's steps, 360 x 26: mark, look over, send; the steps
// up to `step` in blue.
Bytes HomeworkStepPicture(int step) {
  Canvas c(360, 26);
  for (int i = 0; i < 3; ++i) {
    const Rgba ink = i < step ? kBlue : Hex(0xFFC8CDD3);
    // The circles sit at x = 40, 180 and 320. The connector runs from 12 right of one centre to 12
    // short of the next, which leaves a gap of two pixels, less its round ends, beside the circles
    // of radius 10.
    const float cx = 40 + i * 140.f;
    // A connector turns blue when the step it leads to is reached, not the one it starts from. For
    // step 2 the first two circles are blue, the first connector is blue (1 < 2) and the second
    // stays grey (2 < 2 fails).
    if (i < 2) c.Fill(Segment(cx + 12, 13, cx + 128, 13, 2), i + 1 < step ? kBlue : Hex(0xFFC8CDD3));
    c.Fill(Circle(cx, 13, 10), ink);
    c.Fill(Circle(cx, 13, 4), kWhite);
  }
  return Png(c);
}

// The notes window's writing tools, 40 x 40: the mouse or the pen line
// with a dot of the ink colour (none: not chosen yet); a plate when hot.
// kind 2 is the pen without a connected device, greyed with a cross.
Bytes NotesToolIcon(int kind, uint32_t colour, bool hot) {
  // kind 0 is the mouse; 1 and 2 are the pen, 2 in grey with a red stroke. The ink colour shows
  // just in the dot, so the glyph itself stays grey.
  Canvas c(40, 40);
  if (hot) c.Fill(RoundRect(1, 1, 39, 39, 6), Hex(0x14000000));
  const Rgba ink = kind == 2 ? Hex(0xFFB3B9C2) : kGlyph;
  if (kind == 0) {
    c.Fill(Outline(RoundRect(14, 8, 26, 30, 6), 1.8f), ink);
    c.Fill(Segment(20, 9, 20, 16, 1.6f), ink);
  } else {
    c.Fill(Segment(13, 27, 26, 14, 3.2f), ink);
    c.Fill(Polygon({{10, 30}, {11.5f, 24.5f}, {15.5f, 28.5f}}), ink);
    if (kind == 2) c.Fill(Segment(9, 9, 31, 31, 1.6f), Hex(0xFFFF4141));
  }
  // A colour of 0 means no dot. Opaque black is 0xFF000000 and not 0, so black still gets its dot.
  // The white disc one pixel larger sets the dot off from the glyph under it.
  if (colour) {
    c.Fill(Circle(31, 31, 5), kWhite);
    c.Fill(Circle(31, 31, 4), Hex(colour));
  }
  return Png(c);
}

Bytes ToolsBarBack() {
  Canvas c(64, 40);
  // The plates are 48 high on a canvas of 40, so their lower corners fall outside: just the top
  // corners are round, and the bar has no edge line at its foot.
  c.Fill(RoundRect(0, 0, 64, 48, 8), Hex(0xFFD9DDE3));
  c.Fill(RoundRect(1, 1, 63, 48, 7), kWhite);
  return Png(c);
}

// --- Tab strip above the board -----------------------------------------------

// A tab's plate, 200 x 32, with sloped 20-pixel sides.
Bytes TabPlate(Rgba fill, Rgba edge) {
  Canvas c(200, 32);
  // The edge-coloured shape comes first and the fill lies over it, a pixel lower and about a pixel
  // and a half further in. Both reach y = 32, so the tab has no line at its foot and runs on into
  // what is below.
  c.Fill(Polygon({{0, 32}, {16, 2}, {184, 2}, {200, 32}}), edge);
  c.Fill(Polygon({{1.5f, 32}, {17, 3}, {183, 3}, {198.5f, 32}}), fill);
  return Png(c);
}

// A tab icon, 16 x 16: board, picture or slides, coloured or grey.
Bytes TabIcon(int kind, bool colour) {
  Canvas c(16, 16);
  // kind 1 is the board, 2 the picture and anything else the slides colour. Without colour each
  // kind uses the same grey, so an inactive tab differs by its glyph alone.
  const Rgba ink = colour ? (kind == 1 ? Hex(0xFF2A89FF) : kind == 2 ? Hex(0xFF35C46A) : Hex(0xFFFF9800))
                          : Hex(0xFFA0A6AE);
  c.Fill(Outline(RoundRect(1, 2, 15, 14, 2), 1.4f), ink);
  if (kind == 1) c.Fill(Segment(4, 11, 12, 5, 1.4f), ink);
  if (kind == 2) c.Fill(Polygon({{3, 12}, {7, 7}, {9, 9.5f}, {11, 7.5f}, {13, 12}}), ink);
  if (kind == 3) {
    c.Fill(Segment(4, 6, 12, 6, 1.4f), ink);
    c.Fill(Segment(4, 9, 10, 9, 1.4f), ink);
  }
  return Png(c);
}

// The strip's small buttons: add (24 x 24), close (16 x 16), arrows (56 x 32).
Bytes StripGlyph(int kind, bool hot) {
  // The canvas size depends on the kind: 0 gives 24 x 24, 1 gives 16 x 16 and the arrows 56 x 32.
  // The coordinates below are fixed for these sizes, so change both together.
  const int w = kind == 0 ? 24 : kind == 1 ? 16 : 56, h = kind == 0 ? 24 : kind == 1 ? 16 : 32;
  Canvas c(w, h);
  const Rgba ink = hot ? Hex(0xFF2A89FF) : kGlyph;
  if (kind == 0) {
    if (hot) c.Fill(Circle(12, 12, 11), Hex(0x1F2A89FF));
    c.Fill(Segment(12, 6, 12, 18, 1.8f), ink);
    c.Fill(Segment(6, 12, 18, 12, 1.8f), ink);
  } else if (kind == 1) {
    if (hot) c.Fill(Circle(8, 8, 7.5f), Hex(0x1F000000));
    c.Fill(Segment(5, 5, 11, 11, 1.4f), ink);
    c.Fill(Segment(11, 5, 5, 11, 1.4f), ink);
  } else {
    c.Fill(RoundRect(0, 0, 56, 32, 0), Hex(0xFFE8ECF2));
    // The sign mirrors the arrow round x = 28. For kind 2 the strokes run (31, 10) to (25, 16) to
    // (31, 22) and point left; for kind 3 the tip is at 31 and points right.
    const float d = kind == 2 ? 1.f : -1.f;
    c.Fill(Segment(28 + 3 * d, 10, 28 - 3 * d, 16, 1.8f), ink);
    c.Fill(Segment(28 - 3 * d, 16, 28 + 3 * d, 22, 1.8f), ink);
  }
  return Png(c);
}

// Window-corner buttons, 40 x 40: a dark glyph, on hover a soft square
// (red with a white glyph for close).
enum class CornerGlyph { kMin, kMax, kRestore, kClose };

Bytes CornerButton(CornerGlyph glyph, bool hover) {
  Canvas c(40, 40);
  Rgba ink = kGlyph;
  // On hover the close button is the one that changes its ink too: the white cross is needed on
  // red, while the others keep their dark glyph on a faint plate.
  if (hover) {
    c.Fill(RoundRect(4, 4, 36, 36, 4), glyph == CornerGlyph::kClose ? kRed : Hex(0x1F000000));
    if (glyph == CornerGlyph::kClose) ink = kWhite;
  }
  switch (glyph) {
    case CornerGlyph::kMin:
      c.Fill(Segment(14, 20, 26, 20, 1.6f), ink);
      break;
    case CornerGlyph::kMax:
      c.Fill(Outline(RoundRect(14, 14, 26, 26, 1), 1.6f), ink);
      break;
    case CornerGlyph::kRestore:
      // The outline is the window in front; the two strokes show the upper and right edges of one
      // behind it.
      c.Fill(Outline(RoundRect(13, 16, 24, 27, 1), 1.6f), ink);
      c.Fill(Segment(16.5f, 13.5f, 27, 13.5f, 1.6f), ink);
      c.Fill(Segment(27, 13.5f, 27, 23.5f, 1.6f), ink);
      break;
    case CornerGlyph::kClose:
      c.Fill(Segment(14.5f, 14.5f, 25.5f, 25.5f, 1.6f), ink);
      c.Fill(Segment(25.5f, 14.5f, 14.5f, 25.5f, 1.6f), ink);
      break;
  }
  return Png(c);
}

Bytes ReturnButton() {
  Canvas c(50, 16);
  // The radius is half the height, which makes the plate a pill; the same rule gives the other
  // round-ended plates.
  c.Fill(RoundRect(0, 0, 50, 16, 8), Hex(0x99000000));
  c.Fill(Segment(15, 4.5f, 11, 8, 1.6f), kWhite);
  c.Fill(Segment(11, 8, 15, 11.5f, 1.6f), kWhite);
  c.Fill(Segment(12, 8, 38, 8, 1.6f), kWhite);
  return Png(c);
}

// Tray menu rows, 100 x 32: the icon left of the text, a tint when hot or
// pushed.
Bytes TrayRow(bool quit, uint32_t back) {
  Canvas c(100, 32);
  // The top byte is the alpha, so a back of 0 paints no plate and the row stays clear.
  if (back >> 24) c.Fill(RoundRect(0, 0, 100, 32, 0), Hex(back));
  if (quit) {
    c.Fill(Outline(Circle(20, 16, 6.5f), 1.6f), kGlyph);
    // The ring is opened at the top by painting over it, since a canvas can't erase. The patch
    // must match what is behind it: the row's tint, or white for a row without one, which
    // therefore suits a white menu. The stem comes last, as the patch would cover it.
    c.Fill(Circle(20, 9.5f, 2.6f), back >> 24 ? Hex(back) : kWhite);
    c.Fill(Segment(20, 8, 20, 15, 1.6f), kGlyph);
  } else {
    c.Fill(Outline(RoundRect(12, 9, 28, 23, 2), 1.6f), kGlyph);
    c.Fill(Segment(12, 13, 28, 13, 1.6f), kGlyph);
  }
  return Png(c);
}

// The test result card, 298 x 302: `stars` of three stars lit over a
// white card; the marks sit in the card's lower half.
Bytes TestResultCard(int stars) {
  Canvas c(298, 302);
  c.Fill(RoundRect(8, 60, 290, 266, 18), Hex(0x33000000));
  c.Fill(RoundRect(6, 56, 292, 262, 18), kWhite);
  // The coloured band should be round at the top and straight below. The first plate gives the
  // round top corners and the square one from y = 100 covers its lower round corners, which begin
  // at 126 - 18 = 108.
  c.Fill(RoundRect(6, 56, 292, 126, 18), Hex(0xFFFFF4D6));
  c.Fill(RoundRect(6, 100, 292, 126, 0), Hex(0xFFFFF4D6));
  // Centres and outer radii of the stars from left to right; the middle one is higher and larger.
  const float xs[] = {89, 149, 209}, ys[] = {74, 58, 74}, rs[] = {26, 34, 26};
  for (int i = 0; i < 3; ++i) {
    // Painted from back to front: a faint shadow two pixels lower, a white rim three pixels wider,
    // then the star itself, gold for the first `stars` of them and grey for the rest. With 0 all
    // three are grey, with 3 all gold.
    c.Fill(Star(xs[i], ys[i] + 2, rs[i] + 3), Hex(0x26000000));
    c.Fill(Star(xs[i], ys[i], rs[i] + 3), kWhite);
    c.Fill(Star(xs[i], ys[i], rs[i]), i < stars ? Hex(0xFFFFB400) : Hex(0xFFE3E6EA));
  }
  return Png(c);
}

// The question number (seven-segment strokes) over a right or wrong mark,
// 26 x 58.
Bytes TestMark(int number, bool right) {
  Canvas c(26, 58);
  // Segments a..g of a 10 x 16 digit at (8, 4).
  const float seg[7][4] = {{0, 0, 10, 0}, {10, 0, 10, 8}, {10, 8, 10, 16}, {0, 16, 10, 16},
                           {0, 8, 0, 16}, {0, 0, 0, 8},   {0, 8, 10, 8}};
  // The letters name the strokes to draw, 'a' being row 0 of seg. Number 1 lights "bc", the two
  // right-hand strokes, and 2 lights "abged". Any other number is drawn as 3.
  const char* lit = number == 1 ? "bc" : number == 2 ? "abged" : "abgcd";
  for (const char* p = lit; *p; ++p) {
    const float* s = seg[*p - 'a'];
    c.Fill(Segment(8 + s[0], 4 + s[1], 8 + s[2], 4 + s[3], 2.2f), Hex(0xFF666C75));
  }
  // A short slanted stroke makes the 1 look like a figure and not a bare bar.
  if (number == 1) c.Fill(Segment(14, 6, 18, 4, 2.2f), Hex(0xFF666C75));
  c.Fill(Circle(13, 42, 12), right ? kGreen : kRed);
  if (right) {
    c.Fill(Segment(7.5f, 42, 11.5f, 46, 2.4f), kWhite);
    c.Fill(Segment(11.5f, 46, 18.5f, 38, 2.4f), kWhite);
  } else {
    c.Fill(Segment(9, 38, 17, 46, 2.4f), kWhite);
    c.Fill(Segment(17, 38, 9, 46, 2.4f), kWhite);
  }
  return Png(c);
}

Bytes TestSplit() {
  Canvas c(2, 76);
  c.Fill(RoundRect(0, 0, 2, 76, 1), Hex(0xFFE3E6EA));
  return Png(c);
}

Bytes ReportButton(Rgba fill) {
  Canvas c(140, 38);
  c.Fill(RoundRect(0, 0, 140, 38, 19), fill);
  return Png(c);
}

Bytes SmallClose(Rgba ink) {
  Canvas c(16, 16);
  c.Fill(Segment(3.5f, 3.5f, 12.5f, 12.5f, 1.6f), ink);
  c.Fill(Segment(12.5f, 3.5f, 3.5f, 12.5f, 1.6f), ink);
  return Png(c);
}

// --- Chat -------------------------------------------------------------------

// The avatar shown until the real one has come: a head and shoulders.
Bytes ChatAvatar() {
  Canvas c(38, 38);
  const Shape disc = Circle(19, 19, 19);
  const Shape shoulders = RoundRect(8, 26, 30, 44, 10);
  c.Fill(disc, Hex(0xFFDDE3EA));
  c.Fill(Circle(19, 15, 7), kWhite);
  // Taking the larger of two distances keeps what lies inside both shapes. The shoulders reach
  // down to y = 44 on a canvas of 38, and the disc cuts them off along its own edge.
  c.Fill([=](float x, float y) { return std::max(disc(x, y), shoulders(x, y)); }, kWhite);
  return Png(c);
}

// Over the avatar: a thin ring that rounds it off.
Bytes ChatAvatarRing() {
  Canvas c(38, 38);
  // A radius of 18.5 and a width of 1 cover 18 to 19, the last pixel inside the 38-pixel canvas.
  c.Fill(Ring(19, 19, 18.5f, 1), Hex(0xFFE3E6EA));
  return Png(c);
}

// The chat window's tool row: the quick-phrase bubble and the screenshot
// frame, grey, red when hot and a darker red when pushed.
Bytes ChatPhraseIcon(Rgba ink) {
  Canvas c(32, 32);
  // The bubble is captured in a name so the outline can follow it; the tail's two strokes start
  // from its lower edge at y = 22 and meet at (9, 26).
  const Shape bubble = RoundRect(6, 8, 26, 22, 4);
  c.Fill(Outline(bubble, 1.6f), ink);
  c.Fill(Segment(11, 22, 9, 26, 1.6f), ink);
  c.Fill(Segment(9, 26, 15, 22, 1.6f), ink);
  c.Fill(Segment(10.5f, 13, 21.5f, 13, 1.6f), ink);
  c.Fill(Segment(10.5f, 17, 17.5f, 17, 1.6f), ink);
  return Png(c);
}

Bytes ChatScreenshotIcon(Rgba ink) {
  Canvas c(32, 32);
  // Four strokes that overlap at two corners and run past the other two form the crop mark; the
  // order does not matter, as the ink is the same.
  c.Fill(Segment(10, 6, 10, 22, 1.6f), ink);
  c.Fill(Segment(6, 10, 22, 10, 1.6f), ink);
  c.Fill(Segment(22, 10, 22, 26, 1.6f), ink);
  c.Fill(Segment(10, 22, 26, 22, 1.6f), ink);
  return Png(c);
}

// The chat window's own close button: a plain cross on the title row.
Bytes ChatClose(Rgba ink) {
  Canvas c(42, 42);
  c.Fill(Segment(16, 16, 26, 26, 1.6f), ink);
  c.Fill(Segment(26, 16, 16, 26, 1.6f), ink);
  return Png(c);
}

// --- Web browser title bars ----------------------------------------------

// One piece of a title bar row: a pale strip with a hairline at its foot;
// the left piece carries the program's tile.
Bytes TitleBarPiece(int w, int h, bool logo) {
  Canvas c(w, h, Hex(0xFFF5F7FA));
  // The rectangle goes one pixel beyond both sides, so the hairline keeps its full strength to the
  // ends and the pieces of a row join without a gap. It fills just the last row.
  c.Fill(RoundRect(-1, h - 1, w + 1, h, 0), Hex(0xFFE3E6EA));
  if (logo) {
    // Centres the 22-pixel tile: a height of 36 gives 7 and one of 40 gives 9. The figures inside
    // are placed relative to it, so both bar heights share this drawing.
    float top = (h - 22) / 2.f;
    c.Fill(RoundRect(14, top, 36, top + 22, 5), kBlue);
    c.Fill(Circle(22, top + 8, 3), kWhite);
    c.Fill(Segment(22, top + 15, 22, top + 17, 6.5f), kWhite);
    c.Fill(Circle(30, top + 10, 2.4f), Hex(0xFFFFC53D));
  }
  return Png(c);
}

// --- Sign-in windows -------------------------------------------------------

// White, with a pale blue band behind the caption strip and the logo.
Bytes LoginBack() {
  Canvas c(272, 410, kWhite);
  // Three sides lie outside the canvas, so of this band's edges just the lower one, at y = 120, is
  // seen. The two circles are nearly clear (alpha 20 / 255) and may lie across that edge.
  c.Fill(RoundRect(-10, -10, 282, 120, 0), Hex(0xFFEAF3FF));
  c.Fill(Circle(236, 118, 64), Hex(0x142A89FF));
  c.Fill(Circle(30, 96, 40), Hex(0x142A89FF));
  return Png(c);
}

// A gear for the network settings button.
Bytes ProxyButton(bool hover) {
  Canvas c(34, 36);
  Rgba ink = hover ? Hex(0xFF2A89FF) : kGlyph;
  for (int i = 0; i < 6; ++i) {
    // Six teeth at 60-degree steps, each a short stroke from radius 4 to 7.5. The ring, drawn
    // last, covers radii 3.7 to 5.5 and ties their inner ends together.
    float a = i * 3.1415926f / 3;
    c.Fill(Segment(17 + 4 * std::cos(a), 18 + 4 * std::sin(a), 17 + 7.5f * std::cos(a), 18 + 7.5f * std::sin(a), 2.6f),
           ink);
  }
  c.Fill(Ring(17, 18, 4.6f, 1.8f), ink);
  return Png(c);
}

// The program icon: a teacher and a student side by side on a blue tile.
Bytes ProgramIconPicture(int size) {
  Canvas c(size, size);
  // The points are laid out on a 32-pixel grid and each number, stroke widths included, is
  // multiplied by s: size 80 gives 2.5. The icon file and the logos in the skins are therefore the
  // same picture at several sizes.
  float s = size / 32.f;
  c.Fill(RoundRect(0, 0, 32 * s, 32 * s, 6 * s), kBlue);
  c.Fill(Circle(11 * s, 11 * s, 4 * s), kWhite);
  c.Fill(Segment(11 * s, 21 * s, 11 * s, 24 * s, 9 * s), kWhite);
  c.Fill(Circle(22 * s, 14 * s, 3.2f * s), Hex(0xFFFFC53D));
  c.Fill(Segment(22 * s, 22.5f * s, 22 * s, 24 * s, 7 * s), Hex(0xFFFFC53D));
  return Png(c);
}

// The framed page window's logo: the program's tile with a star, then
// three bars standing for the name, dark on white or white on the dark
// header.
Bytes MainLogo(int w, int h, bool on_dark) {
  Canvas c(w, h);
  // All the measures come from the height, with the tile as a square of that side. At 76 x 28 the
  // bars start at x = 35 and end at about 71 and 51, so the width has to be clearly larger than
  // the height.
  float t = static_cast<float>(h);
  c.Fill(RoundRect(0, 0, t, t, t / 5), kRed);
  c.Fill(Star(t / 2, t / 2 + t / 20, t * 0.36f), kWhite);
  Rgba ink = on_dark ? kWhite : Hex(0xFF333333);
  float x = t + t / 4;
  c.Fill(Segment(x, t * 0.32f, w - t / 6, t * 0.32f, t / 7), ink);
  c.Fill(Segment(x, t * 0.68f, w - t * 0.9f, t * 0.68f, t / 7), ink);
  return Png(c);
}

// The after-class feedback window's black back with its yellow bar under
// the header.
Bytes YellowBarBack() {
  // The canvas starts opaque black, so the whole window is covered; the bar fills the rows 40 to
  // 43.
  Canvas c(1024, 720, Hex(0xFF000000));
  c.Fill(RoundRect(0, 40, 1024, 44, 0), Hex(0xFFFFC53D));
  return Png(c);
}

// The update window's pictures: a check box, its minimise button and the
// failed-download mark.
Bytes CheckBox(bool selected) {
  Canvas c(16, 16);
  if (selected) {
    // The chosen box is solid blue with a check, the other a white plate inside a grey one, which
    // leaves a one-pixel border.
    c.Fill(RoundRect(0, 0, 16, 16, 3), kBlue);
    c.Fill(Segment(4, 8.5f, 7, 11.5f, 1.8f), kWhite);
    c.Fill(Segment(7, 11.5f, 12, 5, 1.8f), kWhite);
  } else {
    c.Fill(RoundRect(0, 0, 16, 16, 3), Hex(0xFFC8CDD3));
    c.Fill(RoundRect(1, 1, 15, 15, 2), kWhite);
  }
  return Png(c);
}

Bytes MinimiseButton(Rgba ink) {
  Canvas c(16, 16);
  c.Fill(Segment(3.5f, 8, 12.5f, 8, 1.6f), ink);
  return Png(c);
}

Bytes DownloadFailedPicture() {
  Canvas c(96, 96);
  c.Fill(Circle(48, 48, 44), Hex(0xFFFFECEC));
  c.Fill(Ring(48, 48, 30, 5), Hex(0xFFFF4141));
  c.Fill(Segment(38, 38, 58, 58, 5), Hex(0xFFFF4141));
  c.Fill(Segment(58, 38, 38, 58, 5), Hex(0xFFFF4141));
  return Png(c);
}

// One bar of the device checks' level meter.
Bytes LevelBar(Rgba colour) {
  Canvas c(5, 22);
  c.Fill(RoundRect(0, 0, 5, 22, 2), colour);
  return Png(c);
}

// A microphone: head, cradle and stand.
Bytes MicrophonePicture() {
  Canvas c(28, 40);
  Rgba colour = Hex(0xFF5C6370);
  c.Fill(RoundRect(8, 2, 20, 25, 6), colour);
  // The cradle: the lower half of a ring round the head.
  c.Fill([](float x, float y) {
    // A ring of radius 10 and width 2.4 round (14, 19). Taking the larger of it and 19 - y removes
    // the part above y = 19, as that term is positive there.
    float ring = std::fabs(std::hypot(x - 14, y - 19) - 10) - 1.2f;
    return y < 19 ? std::max(ring, 19 - y) : ring;
  }, colour);
  // The cradle's arms continue the half ring upwards: x = 4 and x = 24 are the centre 14 minus and
  // plus the radius 10, and the width is the same 2.4.
  c.Fill(Segment(4, 15, 4, 19, 2.4f), colour);
  c.Fill(Segment(24, 15, 24, 19, 2.4f), colour);
  c.Fill(Segment(14, 29, 14, 36, 2.4f), colour);
  c.Fill(Segment(8, 37, 20, 37, 2.4f), colour);
  return Png(c);
}

// A drop-down box with its arrow at the right (9-grid corners 5, 5, 30, 5).
Bytes ComboBox(Rgba border) {
  Canvas c(60, 32);
  c.Fill(RoundRect(0, 0, 60, 32, 5), border);
  c.Fill(RoundRect(1, 1, 59, 31, 4), kWhite);
  Rgba arrow = Hex(0xFF999999);
  // The arrow lies between x = 41 and 49, inside the right-hand 30 pixels that the 9-grid keeps
  // unstretched (30 to 60). Moved left of 30 it would be stretched along with the box.
  c.Fill(Segment(41, 13, 45, 17, 1.6f), arrow);
  c.Fill(Segment(45, 17, 49, 13, 1.6f), arrow);
  return Png(c);
}

// A writing pad with its pen; the tstudy pad is square and blue-edged, the
// robot pad wide and grey-edged.
Bytes PenDevicePicture(bool tstudy) {
  Canvas c(96, 80);
  Rgba edge = tstudy ? kBlue : Hex(0xFF5C6370);
  // The pad is centred for either width: 56 starts at x = 20 and 72 at x = 12. The pen is placed
  // from the pad's right side and ends 4 pixels beyond it, which still fits the 96-pixel canvas.
  float w = tstudy ? 56.f : 72.f;
  float x0 = (96 - w) / 2;
  c.Fill(RoundRect(x0, 10, x0 + w, 70, 6), edge);
  c.Fill(RoundRect(x0 + 4, 14, x0 + w - 4, 66, 3), Hex(0xFFF7F8FA));
  c.Fill(Segment(x0 + w - 20, 58, x0 + w + 4, 20, 5), Hex(0xFF333333));
  c.Fill(Segment(x0 + w - 20, 58, x0 + w - 17, 53, 2), Hex(0xFFFFB300));
  return Png(c);
}

// The pad turning from upright to sideways and resting there: grey levels
// on white, as the spinner's palette.
Bytes PadTurnAnimation() {
  const int w = 200, h = 150, steps = 10;
  std::vector<GifFrame> frames;
  // Fifteen frames: 0 to 10 turn the pad and 11 to 14 repeat its end position, t being held at 1.
  // With 14 frames of 10 and a last one of 80 hundredths, a round takes 2.2 seconds.
  for (int f = 0; f <= steps + 4; ++f) {
    float t = std::min(f, steps) / static_cast<float>(steps);
    float a = t * 1.5707963f, ca = std::cos(a), sa = std::sin(a);
    Shape pad = RoundRect(-36, -50, 36, 50, 6), screen = RoundRect(-30, -44, 30, 44, 3);
    auto turned = [=](const Shape& s) {
      return [=](float x, float y) {
        // The point is turned back instead of the shape being turned forward. At a quarter turn
        // the point 50 pixels right of the centre maps to (0, -50), the pad's upright top edge, so
        // the pad turns clockwise. A rotation keeps distances, so the edges stay equally soft.
        float dx = x - w / 2.f, dy = y - h / 2.f;
        return s(dx * ca + dy * sa, -dx * sa + dy * ca);
      };
    };
    Canvas canvas(w, h, kWhite);
    canvas.Fill(turned(pad), Hex(0xFF5C6370));
    canvas.Fill(turned(screen), Hex(0xFFF0F0F0));
    Bytes rgba = canvas.Pixels();
    GifFrame frame{{}, f == steps + 4 ? 80 : 10};
    // The canvas starts opaque and stays so, so no transparency test is needed; black would still
    // be raised from 0 to 1. The red channel serves as the grey, which makes the pad's 0xFF5C6370
    // the level 0x5C = 92.
    for (size_t p = 0; p < rgba.size(); p += 4) frame.indices.push_back(std::max<unsigned char>(rgba[p], 1));
    frames.push_back(std::move(frame));
  }
  return Gif(w, h, frames);
}

// The break window: a plain warm back (the same tiled or stretched), its
// orange title plate and a clock.
Bytes RecessBack() {
  // A single colour throughout, so stretching and tiling give the same result.
  Canvas c(32, 32, Hex(0xFFFFF7E8));
  return Png(c);
}

Bytes RecessTitlePlate() {
  Canvas c(360, 70);
  c.Fill(RoundRect(0, 0, 360, 70, 35), Hex(0xFFFF9F1C));
  return Png(c);
}

Bytes RecessPicture() {
  Canvas c(400, 300);
  Rgba ink = Hex(0xFFFF9F1C);
  c.Fill(Circle(200, 130, 100), kWhite);
  c.Fill(Ring(200, 130, 100, 10), ink);
  // The hands are drawn over the ring's face and start at its centre, so their round ends merge
  // there into one hub.
  c.Fill(Segment(200, 130, 200, 62, 10), ink);
  c.Fill(Segment(200, 130, 250, 160, 10), ink);
  c.Fill(RoundRect(80, 262, 320, 278, 8), Hex(0xFFFFD99A));
  return Png(c);
}

// An upload mark: an arrow over a tray.
Bytes UploadIcon(Rgba ink) {
  Canvas c(16, 16);
  // Shaft first, then the two sides of the head, which meet the shaft at (8, 2.5). The three
  // strokes below form the tray, open at the top so that the arrow rises out of it.
  c.Fill(Segment(8, 2.5f, 8, 11, 1.6f), ink);
  c.Fill(Segment(4.5f, 6, 8, 2.5f, 1.6f), ink);
  c.Fill(Segment(11.5f, 6, 8, 2.5f, 1.6f), ink);
  c.Fill(Segment(2.5f, 10, 2.5f, 13.5f, 1.6f), ink);
  c.Fill(Segment(2.5f, 13.5f, 13.5f, 13.5f, 1.6f), ink);
  c.Fill(Segment(13.5f, 10, 13.5f, 13.5f, 1.6f), ink);
  return Png(c);
}

// A guide step: the classroom dimmed, one spot left clear and a note card
// beside it with the step's number in dots.
Bytes GuidePicture(int step) {
  Canvas c(1024, 644, Hex(0x99000000));
  const float spots[3][4] = {{24, 60, 744, 560}, {764, 60, 1000, 400}, {262, 584, 762, 636}};
  // step counts from 1 to 3; any other value would read outside the table.
  const float* r = spots[step - 1];
  // Painting can't remove the dark back, so the spot is marked by a faint white wash and a gold
  // outline drawn inside its edge.
  c.Fill(RoundRect(r[0], r[1], r[2], r[3], 8), Hex(0x22FFFFFF));
  c.Fill(Outline(RoundRect(r[0], r[1], r[2], r[3], 8), 2), Hex(0xFFFFC53D));
  // The card is placed to suit the spot: in step 2 it spans x 410 to 710, left of the spot that
  // starts at 764; in step 3 it spans y 240 to 360, well above the strip at 584.
  float cx = step == 2 ? 560 : 392, cy = step == 3 ? 300 : 260;
  c.Fill(RoundRect(cx - 150, cy - 60, cx + 150, cy + 60, 12), kWhite);
  // The dots fill up with the steps: step 2 has two blue ones and a grey one.
  for (int i = 0; i < 3; ++i) c.Fill(Circle(cx - 20 + i * 20.f, cy + 36, 5), i < step ? kBlue : Hex(0xFFDDE1E6));
  c.Fill(RoundRect(cx - 110, cy - 32, cx + 110, cy - 20, 6), Hex(0xFFDDE1E6));
  c.Fill(RoundRect(cx - 110, cy - 8, cx + 60, cy + 4, 6), Hex(0xFFDDE1E6));
  return Png(c);
}

Bytes GuideLine() {
  Canvas c(760, 4);
  // Dashes of 10 pixels at a distance of 16. The last one starts at 752 and is cut off at the
  // canvas's end, 760.
  for (int x = 0; x < 760; x += 16) c.Fill(RoundRect(x, 0, x + 10.f, 4, 2), Hex(0xFFFFC53D));
  return Png(c);
}

Bytes GuideToolbar() {
  Canvas c(500, 52);
  c.Fill(RoundRect(0, 0, 500, 52, 26), kWhite);
  // The first of six round buttons is blue, to stand for the chosen tool; their centres run from
  // 60 to 440 in steps of 76.
  for (int i = 0; i < 6; ++i) c.Fill(Circle(60 + i * 76.f, 26, 14), i == 0 ? kBlue : Hex(0xFFC8CDD3));
  return Png(c);
}

// The warning banners' backs (red, orange, yellow) and their mark.
Bytes WarningBack(uint32_t colour) {
  Canvas c(60, 60);
  c.Fill(RoundRect(0, 0, 60, 60, 6), Hex(colour));
  return Png(c);
}

Bytes WarningMark() {
  Canvas c(24, 24);
  c.Fill(Polygon({{12, 1.5f}, {23, 22}, {1, 22}}), kWhite);
  // The exclamation mark has a fixed red of its own, so it does not follow the colour of the
  // banner under it.
  c.Fill(Segment(12, 9, 12, 15, 2.4f), Hex(0xFFE5484D));
  c.Fill(Circle(12, 18.5f, 1.5f), Hex(0xFFE5484D));
  return Png(c);
}

// --- The program's classroom popups: break, guides, pen colours, frames ----

// The break screen's large title plate (text goes in its upper part) and
// picture: a clock beside a cup on a table.
Bytes BreakTitlePlate() {
  Canvas c(498, 123);
  c.Fill(RoundRect(8, 10, 490, 98, 44), Hex(0xFFFF9F1C));
  // The pointer's top edge is at 96, two pixels inside the plate that ends at 98, so no seam shows
  // between them. The lighter outline is drawn after both and so crosses the pointer's root.
  c.Fill(Polygon({{220, 96}, {278, 96}, {249, 120}}), Hex(0xFFFF9F1C));
  c.Fill(Outline(RoundRect(8, 10, 490, 98, 44), 4), Hex(0xFFFFC46B));
  return Png(c);
}

Bytes BreakPicture() {
  Canvas c(840, 298);
  Rgba ink = Hex(0xFFFF9F1C);
  c.Fill(RoundRect(120, 262, 720, 282, 10), Hex(0xFFFFD99A));
  c.Fill(Circle(330, 140, 110), kWhite);
  c.Fill(Ring(330, 140, 110, 12), ink);
  c.Fill(Segment(330, 140, 330, 66, 12), ink);
  c.Fill(Segment(330, 140, 386, 172, 12), ink);
  c.Fill(RoundRect(500, 150, 610, 260, 14), kWhite);
  c.Fill(Outline(RoundRect(500, 150, 610, 260, 14), 10), Hex(0xFF8B5A2B));
  c.Fill(Ring(626, 200, 26, 10), Hex(0xFF8B5A2B));
  // Three parallel strokes of steam, 30 pixels apart and leaning right by 10, drawn half clear at
  // alpha 0x88.
  for (int i = 0; i < 3; ++i) c.Fill(Segment(525 + i * 30.f, 130, 535 + i * 30.f, 100, 6), Hex(0x88FF9F1C));
  return Png(c);
}

// The pen colour popup's back (9-grid corners 10) and its round swatches:
// normal a plain dot, hover with a soft ring, chosen with a white check.
Bytes PenColourBack() {
  Canvas c(40, 40);
  c.Fill(RoundRect(0, 0, 40, 40, 8), Hex(0x22000000));
  c.Fill(RoundRect(1, 1, 39, 39, 7), kWhite);
  return Png(c);
}

Bytes ColourSwatch(uint32_t colour, int state) {
  Canvas c(20, 20);
  // Keeps the swatch's colour and replaces its alpha by 0x55, one third. The disc of radius 10
  // shows as a ring round the dot of radius 7. State 2 keeps this ring and adds the check.
  if (state > 0) c.Fill(Circle(10, 10, 10), Hex((colour & 0x00FFFFFF) | 0x55000000));
  c.Fill(Circle(10, 10, 7), Hex(colour));
  if (state == 2) {
    c.Fill(Segment(6.5f, 10, 9, 12.5f, 1.6f), kWhite);
    c.Fill(Segment(9, 12.5f, 13.5f, 7.5f, 1.6f), kWhite);
  }
  return Png(c);
}

// The guide over the classroom: a card with a sideways pad and a pen, the
// bean, the eraser guide's page and its button.
Bytes GuidePad() {
  Canvas c(281, 194);
  c.Fill(RoundRect(0, 0, 281, 194, 14), kWhite);
  c.Fill(RoundRect(40, 30, 241, 150, 10), Hex(0xFF5C6370));
  c.Fill(RoundRect(48, 38, 233, 142, 6), Hex(0xFFF0F4FA));
  c.Fill(Segment(170, 120, 230, 50, 8), Hex(0xFF333333));
  c.Fill(RoundRect(90, 162, 191, 180, 9), kBlue);
  return Png(c);
}

Bytes Bean() {
  Canvas c(36, 16);
  c.Fill(RoundRect(2, 2, 22, 14, 6), Hex(0xFFFFB300));
  c.Fill(Circle(29, 8, 5), Hex(0xFFFFB300));
  return Png(c);
}

Bytes EraserGuide() {
  Canvas c(800, 580, kWhite);
  c.Fill(RoundRect(100, 60, 700, 380, 12), Hex(0xFFF0F4FA));
  // Each line of writing ends 50 pixels earlier than the one above: at 520, 470, 420 and 370.
  for (int i = 0; i < 4; ++i) c.Fill(Segment(150, 120 + i * 60.f, 520 - i * 50.f, 120 + i * 60.f, 8), kBlue);
  c.Fill(Segment(500, 300, 640, 180, 60), Hex(0xFFFF8FA3));
  c.Fill(Segment(460, 340, 500, 300, 60), Hex(0xFFF5F5F5));
  // The outline takes the whole length from (460, 340) to (640, 180), so the two coloured parts
  // under it read as one eraser.
  c.Fill(Outline(Segment(460, 340, 640, 180, 60), 3), Hex(0xFF5C6370));
  return Png(c);
}

// The courseware failure picture and the frames behind the camera preview.
Bytes CoursewareFailed() {
  Canvas c(90, 90);
  c.Fill(RoundRect(14, 8, 76, 82, 6), Hex(0xFFF1F5FB));
  c.Fill(Outline(RoundRect(14, 8, 76, 82, 6), 3), Hex(0xFFC8D3E3));
  c.Fill(Circle(45, 45, 16), kRed);
  c.Fill(Segment(39, 39, 51, 51, 3.5f), kWhite);
  c.Fill(Segment(51, 39, 39, 51, 3.5f), kWhite);
  return Png(c);
}

Bytes PreviewFrame(uint32_t colour) {
  Canvas c(450, 300);
  // Just a six-pixel stroke inside the edge is painted; the middle stays clear for whatever is
  // shown with the frame.
  c.Fill(Outline(RoundRect(0, 0, 450, 300, 8), 6), Hex(colour));
  return Png(c);
}

// --- Camera pictures, the preview's failure picture and signal icons -------

// The camera control's microphone state button: a small microphone.
Bytes SmallMicrophone(Rgba ink) {
  Canvas c(18, 18);
  c.Fill(RoundRect(6.5f, 2, 11.5f, 11, 2.5f), ink);
  c.Fill([](float x, float y) {
    // The same cut half ring as in MicrophonePicture(), here round (9, 8) with radius 5 and width
    // 1.4. Its lowest point is y = 13, where the stand starts.
    float ring = std::fabs(std::hypot(x - 9, y - 8) - 5) - 0.7f;
    return y < 8 ? std::max(ring, 8 - y) : ring;
  }, ink);
  c.Fill(Segment(9, 13, 9, 15.5f, 1.4f), ink);
  c.Fill(Segment(6, 15.5f, 12, 15.5f, 1.4f), ink);
  return Png(c);
}

// A camera with a stroke through it, in the middle of a see-through field
// that the control stretches over itself.
Bytes CameraUnusable() {
  Canvas c(320, 240);
  Rgba ink = Hex(0xFF8A94A6);
  // The camera takes up just the centre of the 320 x 240 field; the rest stays clear.
  c.Fill(Outline(RoundRect(124, 96, 184, 144, 6), 4), ink);
  c.Fill(Polygon({{186, 112}, {204, 100}, {204, 140}, {186, 128}}), ink);
  c.Fill(Segment(116, 88, 208, 152, 4), ink);
  return Png(c);
}

Bytes CameraFailed() {
  Canvas c(120, 100);
  Rgba ink = Hex(0xFFB0BCCD);
  c.Fill(RoundRect(14, 26, 86, 80, 8), ink);
  c.Fill(Polygon({{88, 44}, {110, 30}, {110, 76}, {88, 62}}), ink);
  // The lens is a light disc with a smaller one in the body's colour on it. The red stroke must
  // come last to cross the whole camera.
  c.Fill(Circle(50, 53, 14), Hex(0xFFF7F8F9));
  c.Fill(Circle(50, 53, 8), ink);
  c.Fill(Segment(8, 14, 112, 92, 5), Hex(0xFFFF4141));
  return Png(c);
}

// Four signal bars, all lit in green for a good network, one in red for a
// bad one.
Bytes SignalIcon(bool good) {
  Canvas c(24, 18, Hex(0x66000000));
  for (int i = 0; i < 4; ++i) {
    // The bars start at x = 4, 8.5, 13 and 17.5 and are 3 wide; their tops rise from 13 to 4 while
    // they share the foot at 15.
    float x = 4 + i * 4.5f, top = 13 - i * 3.f;
    // A good network lights all four bars in green, a bad one just the first in red; unlit bars
    // are half-clear white on the dark plate.
    bool lit = good || i == 0;
    c.Fill(RoundRect(x, top, x + 3, 15, 1), lit ? (good ? kGreen : kRed) : Hex(0x80FFFFFF));
  }
  return Png(c);
}

// The video panel's option icons (grey or red when open), the device
// list's round marks and the noise-reduction switch.
Bytes PanelMicrophone(Rgba ink) {
  Canvas c(24, 24);
  c.Fill(RoundRect(9, 4, 15, 14, 3), ink);
  c.Fill([](float x, float y) {
    // The cradle once more, round (12, 11) with radius 5.5; its lowest point, 16.5, meets the
    // stand that begins at 17.
    float ring = std::fabs(std::hypot(x - 12, y - 11) - 5.5f) - 0.8f;
    return y < 11 ? std::max(ring, 11 - y) : ring;
  }, ink);
  c.Fill(Segment(12, 17, 12, 20, 1.6f), ink);
  c.Fill(Segment(8.5f, 20, 15.5f, 20, 1.6f), ink);
  return Png(c);
}

Bytes PanelCamera(Rgba ink) {
  Canvas c(24, 24);
  c.Fill(RoundRect(3, 7, 16, 17, 2.5f), ink);
  c.Fill(Polygon({{17, 11}, {21, 8}, {21, 16}, {17, 13}}), ink);
  return Png(c);
}

Bytes PanelSpeaker(Rgba ink) {
  Canvas c(24, 24);
  c.Fill(Polygon({{4, 10}, {8, 10}, {13, 5}, {13, 19}, {8, 14}, {4, 14}}), ink);
  // Sound waves: a ring round (12, 12) of which just the part right of x = 15 is kept, since 15 -
  // x is positive to the left of it. The next line does the same with a larger ring, cut at 16.
  c.Fill([](float x, float y) { return std::max(std::fabs(std::hypot(x - 12, y - 12) - 5) - 0.8f, 15 - x); }, ink);
  c.Fill([](float x, float y) { return std::max(std::fabs(std::hypot(x - 12, y - 12) - 8.5f) - 0.8f, 16 - x); }, ink);
  return Png(c);
}

Bytes DeviceMark(int state) {
  Canvas c(14, 14);
  // state 0 has a grey rim on white, 1 a red rim on white, and 2 is red throughout with a white
  // centre dot.
  c.Fill(Circle(7, 7, 6.5f), state == 2 ? kRed : kWhite);
  c.Fill(Outline(Circle(7, 7, 6), 1), state == 0 ? Hex(0xFFC4C8CF) : kRed);
  if (state == 2) c.Fill(Circle(7, 7, 2.5f), kWhite);
  return Png(c);
}

Bytes NoiseSwitch(bool on) {
  Canvas c(30, 16);
  c.Fill(RoundRect(0, 0, 30, 16, 8), on ? kRed : Hex(0xFFC4C8CF));
  // The knob stops at x = 22 or 8. With radius 6 in a pill of half height 8 it keeps two pixels of
  // space on all outer sides.
  c.Fill(Circle(on ? 22 : 8, 8, 6), kWhite);
  return Png(c);
}

// --- Main window ----------------------------------------------------------

// The load-failure picture: a pale page with a broken link.
Bytes EmptyPage() {
  Canvas c(200, 200);
  c.Fill(Circle(100, 100, 92), Hex(0xFFF1F5FB));
  c.Fill(RoundRect(62, 44, 138, 150, 8), kWhite);
  c.Fill(Outline(RoundRect(62, 44, 138, 150, 8), 3), Hex(0xFFC8D3E3));
  for (int i = 0; i < 3; ++i) c.Fill(Segment(76, 70 + i * 18.f, 124, 70 + i * 18.f, 4), Hex(0xFFDDE5F0));
  c.Fill(Ring(100, 150, 18, 5), Hex(0xFFB0BCCD));
  c.Fill(Segment(92, 142, 108, 158, 5), Hex(0xFFB0BCCD));
  return Png(c);
}

// --- Courseware notices ---------------------------------------------------

// The load notice's 20-pixel marks: a turning arc, a green check, a red "!".
Bytes CoursewareLoadMark(int kind) {
  Canvas c(20, 20);
  // A still picture: the faint ring is the track and the short white stroke over its upper right
  // part the piece that appears to run round it. Kind 1 is the check, and any other kind the "!".
  if (kind == 0) {
    c.Fill(Ring(10, 10, 7.5f, 2.4f), Hex(0x55FFFFFF));
    c.Fill(Segment(10, 2.5f, 16.5f, 6.2f, 2.4f), kWhite);
  } else if (kind == 1) {
    c.Fill(Circle(10, 10, 9), kGreen);
    c.Fill(Segment(5.5f, 10.5f, 8.8f, 13.6f, 2.2f), kWhite);
    c.Fill(Segment(8.8f, 13.6f, 14.5f, 7, 2.2f), kWhite);
  } else {
    c.Fill(Circle(10, 10, 9), Hex(0xFFE5484D));
    c.Fill(Segment(10, 5, 10, 11.5f, 2.4f), kWhite);
    c.Fill(Circle(10, 14.8f, 1.4f), kWhite);
  }
  return Png(c);
}

// The failure tip's speech bubble, its tail at the top-left.
Bytes CoursewareBubble() {
  Canvas c(238, 151);
  // The border comes from drawing body and tail twice, in grey and then about a pixel smaller in
  // white. The white tail reaches down to 18.5, over the body's grey top line at 16, so bubble and
  // tail join without a line between them.
  c.Fill(RoundRect(2, 16, 236, 149, 10), Hex(0xFFD5DBE3));
  c.Fill(Polygon({{26, 2}, {44, 18}, {16, 18}}), Hex(0xFFD5DBE3));
  c.Fill(RoundRect(3, 17, 235, 148, 9), kWhite);
  c.Fill(Polygon({{26, 4.5f}, {41.5f, 18.5f}, {18.5f, 18.5f}}), kWhite);
  return Png(c);
}

// The tools bar's round buttons: a speech bubble or a gear, blue when pushed.
Bytes ToolsButton(bool setting, bool focus) {
  Canvas c(24, 24);
  Rgba ink = focus ? kBlue : Hex(0xFF8A94A6);
  c.Fill(Circle(12, 12, 12), focus ? Hex(0xFFEAF3FF) : kWhite);
  if (setting) {
    c.Fill(Ring(12, 12, 5.5f, 2.2f), ink);
    for (int i = 0; i < 6; ++i) {
      // 1.0471976 is a sixth of a turn in radians. The teeth run from radius 7 to 9, starting just
      // outside the ring, which ends at 6.6.
      float a = i * 1.0471976f;
      c.Fill(Segment(12 + 7 * std::cos(a), 12 + 7 * std::sin(a), 12 + 9 * std::cos(a), 12 + 9 * std::sin(a), 2.5f),
             ink);
    }
  } else {
    c.Fill(RoundRect(5, 6, 19, 16, 4), ink);
    c.Fill(Segment(8, 15, 7, 19, 2.5f), ink);
  }
  return Png(c);
}

// An icon file whose entries are PNG images.
Bytes IconFile(const std::vector<int>& sizes) {
  // All the images are made first because the directory, which comes before them in the file,
  // needs their sizes.
  std::vector<Bytes> images;
  for (int size : sizes) images.push_back(ProgramIconPicture(size));
  Bytes out;
  // The header: a reserved zero, type 1 for icons (CursorFile() writes 2) and the number of
  // entries.
  Put16(&out, 0);
  Put16(&out, 1);
  Put16(&out, static_cast<int>(sizes.size()));
  // The first image follows the 6-byte header and a 16-byte entry per size: with five sizes that
  // is 6 + 80 = 86.
  size_t offset = 6 + 16 * sizes.size();
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The format has one byte for a side, so 256 is stored as 0. The same value serves as width
    // and height, as the pictures are square.
    unsigned char side = static_cast<unsigned char>(sizes[i] >= 256 ? 0 : sizes[i]);
    out.insert(out.end(), {side, side, 0, 0});
    Put16(&out, 1);
    Put16(&out, 32);
    // Both numbers are 32 bits wide, lower half first: the image's length and then its offset. The
    // order within the braces is the order in the file.
    for (size_t v : {images[i].size(), offset}) {
      Put16(&out, static_cast<int>(v & 0xFFFF));
      Put16(&out, static_cast<int>(v >> 16));
    }
    // Moves on by the image just listed, so the images must be appended below in the same order as
    // their entries.
    offset += images[i].size();
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

// A writing area's pen-tip marker, 20 x 20: a pen whose tip is the
// picture's top-left corner, where the area places the pen's position.
Bytes PenTipMarker(uint32_t colour) {
  Canvas c(20, 20);
  // The body starts at (7, 7) and has a width of 6, so its round end leaves room for the dark tip,
  // whose stroke begins at (1, 1) near the picture's corner.
  c.Fill(Segment(7, 7, 17, 17, 6), Hex(colour));
  c.Fill(Outline(Segment(7, 7, 17, 17, 6), 1), Hex(0xCCFFFFFF));
  c.Fill(Segment(1, 1, 5, 5, 2.5f), Hex(0xFF333333));
  return Png(c);
}

// --- Replay control bar ---------------------------------------------------

// The bar's play or pause glyph, centred in the 47 x 40 button.
Bytes PlayerPlayButton(bool pause, uint32_t ink) {
  Canvas c(47, 40);
  if (pause) {
    // Two bars of 4.5 pixels, mirrored round the middle of the 47-pixel button: 17 to 21.5 and
    // 25.5 to 30.
    c.Fill(RoundRect(17, 12, 21.5f, 28, 1.5f), Hex(ink));
    c.Fill(RoundRect(25.5f, 12, 30, 28, 1.5f), Hex(ink));
  } else {
    c.Fill(Polygon({{18, 11}, {31, 20}, {18, 29}}), Hex(ink));
  }
  return Png(c);
}

// A 4-pixel track across the middle of the 20-pixel slider; the slider
// stretches it between its rounded ends.
Bytes PlayerTrack(uint32_t colour) {
  Canvas c(20, 20);
  // The track fills rows 8 to 11, so the rest of the height is clear; its radius of 2 is half its
  // height, which makes the ends round.
  c.Fill(RoundRect(0, 8, 20, 12, 2), Hex(colour));
  return Png(c);
}

Bytes PlayerThumb() {
  Canvas c(14, 14);
  c.Fill(Circle(7, 7, 7), kWhite);
  c.Fill(Circle(7, 7, 3), kBlue);
  return Png(c);
}

// --- Cursor files -------------------------------------------------------
// One PNG entry of 32 x 32 with its hot spot; the program reads them from
// its folder's icons/.

Bytes CursorFile(const Bytes& png, int hot_x, int hot_y) {
  // The layout is that of IconFile() with type 2 and one entry. The entry states 32 x 32 whatever
  // it is given, so the PNG must have that size.
  Bytes out;
  Put16(&out, 0);
  Put16(&out, 2);
  Put16(&out, 1);
  out.insert(out.end(), {32, 32, 0, 0});
  // In a cursor file the two fields that IconFile() fills with 1 and 32 hold the hot spot, counted
  // in pixels from the top left.
  Put16(&out, hot_x);
  Put16(&out, hot_y);
  // Length and offset of the image. The offset is fixed at 22: 6 bytes of header and one entry of
  // 16.
  for (size_t v : {png.size(), size_t{22}}) {
    Put16(&out, static_cast<int>(v & 0xFFFF));
    Put16(&out, static_cast<int>(v >> 16));
  }
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

// An eraser block tilted like a pencil, its lower-left end on the hot spot.
Bytes EraserCursor(uint32_t body) {
  Canvas c(32, 32);
  Shape block = Polygon({{4, 22}, {16, 10}, {26, 20}, {14, 32}});
  // A larger white shape under the block gives the cursor a light rim, which keeps it visible on
  // dark pages. It reaches below the canvas, to y = 34, and is cut off there.
  c.Fill(Polygon({{2, 24}, {18, 8}, {28, 18}, {12, 34}}), Hex(0xFFFFFFFF));
  c.Fill(block, Hex(body));
  c.Fill(Polygon({{16, 10}, {22, 4}, {32, 14}, {26, 20}}), Hex(0xFF5C6370));
  c.Fill(Outline(block, 1), Hex(0xFF333333));
  return CursorFile(Png(c), 4, 27);
}

// A thin pen with its tip on the hot spot (top-left).
Bytes PenCursor() {
  Canvas c(32, 32);
  // The white stroke, three pixels wider than the blue one over it, leaves a light rim round the
  // pen. The dark tip starts at (1, 1), which is also the hot spot.
  c.Fill(Segment(6, 6, 24, 24, 7), Hex(0xFFFFFFFF));
  c.Fill(Segment(7, 7, 23, 23, 4), Hex(0xFF2A89FF));
  c.Fill(Segment(1, 1, 6, 6, 2), Hex(0xFF333333));
  return CursorFile(Png(c), 1, 1);
}

// Four arrows out of a centre, the hot spot in the middle: dragging moves
// the page.
Bytes MoveCursor() {
  Canvas c(32, 32);
  // A white halo under dark arrows, as the other cursors have.
  for (const auto& [ink, pen] : {std::pair<Rgba, float>{Hex(0xFFFFFFFF), 4.f}, {Hex(0xFF333333), 1.8f}}) {
    // The first round draws all the strokes wide in white, the second the same strokes thin in
    // dark. Doing both per stroke instead would let later white cover earlier dark where they
    // cross.
    c.Fill(Segment(4, 16, 28, 16, pen), ink);
    c.Fill(Segment(16, 4, 16, 28, pen), ink);
    // s picks the side, so the four lines draw the heads at the left and upper ends first and then
    // at the right and lower ones, each side of a head reaching back 4 pixels.
    for (int s : {-1, 1}) {
      c.Fill(Segment(16 + s * 12, 16, 16 + s * 8, 12, pen), ink);
      c.Fill(Segment(16 + s * 12, 16, 16 + s * 8, 20, pen), ink);
      c.Fill(Segment(16, 16 + s * 12, 12, 16 + s * 8, pen), ink);
      c.Fill(Segment(16, 16 + s * 12, 20, 16 + s * 8, pen), ink);
    }
  }
  return CursorFile(Png(c), 16, 16);
}

// The picture tools: a dark backdrop, the zoom bar's frosted plate and its
// glyph buttons (minus, plus, move, fold, unfold, quarter turns).
Bytes PictureBackdrop() {
  Canvas c(16, 16, Hex(0xFF2E3238));
  // One colour with no shape on it, so it can be stretched to any size without showing it.
  return Png(c);
}

Bytes ZoomPlate() {
  Canvas c(154, 40);
  c.Fill(RoundRect(0, 0, 154, 40, 20), Hex(0xB3000000));
  return Png(c);
}

// Names for the drawings ToolButton() knows; the picture tables pair each with a size and colours.
enum class ToolGlyph { kMinus, kPlus, kMove, kRetract, kExtend, kTurnLeft, kTurnRight };

Bytes ToolButton(ToolGlyph glyph, int w, int h, Rgba ink, Rgba back) {
  Canvas c(w, h);
  // A back with alpha 0 leaves the plate out.
  if (back.a > 0) c.Fill(RoundRect(1, 1, w - 1, h - 1, 4), back);
  // The glyph's size follows the shorter side, while the stroke stays 1.8: r is 5.72 on 26 x 26,
  // 7.04 on 48 x 32 and 8.8 on 44 x 40. The same glyph thus suits the zoom bar, the editor and the
  // viewer.
  const float cx = w / 2.f, cy = h / 2.f, r = std::min(w, h) * 0.22f, pen = 1.8f;
  switch (glyph) {
    case ToolGlyph::kMinus:
      c.Fill(Segment(cx - r, cy, cx + r, cy, pen), ink);
      break;
    case ToolGlyph::kPlus:
      c.Fill(Segment(cx - r, cy, cx + r, cy, pen), ink);
      c.Fill(Segment(cx, cy - r, cx, cy + r, pen), ink);
      break;
    case ToolGlyph::kMove:
      c.Fill(Segment(cx - r, cy, cx + r, cy, pen), ink);
      c.Fill(Segment(cx, cy - r, cx, cy + r, pen), ink);
      // The heads of all four arrows: sx picks the sign, the first two lines use it across and the
      // last two up and down. Each head starts at the arrow's end and goes back 3 pixels.
      for (int sx : {-1, 1}) {
        c.Fill(Segment(cx + sx * r, cy, cx + sx * (r - 3), cy - 3, pen), ink);
        c.Fill(Segment(cx + sx * r, cy, cx + sx * (r - 3), cy + 3, pen), ink);
        c.Fill(Segment(cx, cy + sx * r, cx - 3, cy + sx * (r - 3), pen), ink);
        c.Fill(Segment(cx, cy + sx * r, cx + 3, cy + sx * (r - 3), pen), ink);
      }
      break;
    case ToolGlyph::kRetract:
    case ToolGlyph::kExtend: {
      // The sign mirrors the chevron: retracting points left, with its tip at cx - 2, and
      // extending points right, with its tip at cx + 2.
      const float d = glyph == ToolGlyph::kRetract ? 1.f : -1.f;
      c.Fill(Segment(cx + d * 3, cy - 5, cx - d * 2, cy, pen), ink);
      c.Fill(Segment(cx - d * 2, cy, cx + d * 3, cy + 5, pen), ink);
      break;
    }
    case ToolGlyph::kTurnLeft:
    case ToolGlyph::kTurnRight: {
      const float d = glyph == ToolGlyph::kTurnRight ? 1.f : -1.f;
      // Three quarters of a ring, open at the top, with the arrow head at
      // the end that turns.
      const float rr = std::min(w, h) * 0.28f;
      c.Fill([=](float x, float y) {
        const float ring = std::fabs(std::hypot(x - cx, y - cy) - rr) - pen / 2;
        // The missing quarter is the upper one on the side the turn goes to: for a right turn the
        // points above the centre and right of it. 1e3 is far above 0.5, so they get no cover.
        const bool gap = y < cy && (x - cx) * d > 0;
        return gap ? 1e3f : ring;
      }, ink);
      // The ring's end at the top, where the gap begins. The head's sides go back by 4 against the
      // turn, so the arrow points into the gap: to the right, and so clockwise, for a right turn.
      const float ex = cx, ey = cy - rr;
      c.Fill(Segment(ex, ey, ex - d * 4, ey - 3, pen), ink);
      c.Fill(Segment(ex, ey, ex - d * 4, ey + 3, pen), ink);
      break;
    }
  }
  return Png(c);
}

// The writing area's move/zoom bar, in both skins that build it.
void AddZoomBarPictures(std::map<std::string, std::function<Bytes()>>* table) {
  // Adds makers, not finished pictures: each entry draws when it is called. The colours are
  // captured by value, as these locals are gone by then.
  const Rgba ink = kGlyph, none{0, 0, 0, 0};
  const std::pair<const char*, ToolGlyph> glyphs[] = {{"zoom_low", ToolGlyph::kMinus}, {"zoom_high", ToolGlyph::kPlus},
                                                      {"move", ToolGlyph::kMove}, {"retract", ToolGlyph::kRetract},
                                                      {"extends", ToolGlyph::kExtend}};
  for (const auto& [name, glyph] : glyphs) {
    const std::string base = std::string("images_st/writing_area/btn_") + name;
    // A plain copy for the two lambdas below, as a structured binding can't be captured directly
    // everywhere; other tables write [kind = kind] for the same reason.
    const ToolGlyph g = glyph;
    (*table)[base + "_normal.png"] = [=] { return ToolButton(g, 26, 26, ink, Hex(0xFFFFFFFF)); };
    (*table)[base + "_hover.png"] = [=] { return ToolButton(g, 26, 26, ink, Hex(0xFFE8EBF0)); };
  }
  (*table)["images_st/writing_area/btn_move_selected.png"] = [=] {
    return ToolButton(ToolGlyph::kMove, 26, 26, kWhite, kBlue);
  };
  (*table)["images/picture_viwer/blur.png"] = ZoomPlate;
  (*table)["images/picture_viwer/zoom_in_normal.png"] = [=] { return ToolButton(ToolGlyph::kMinus, 44, 40, kWhite, none); };
  (*table)["images/picture_viwer/zoom_in_hover.png"] = [=] { return ToolButton(ToolGlyph::kMinus, 44, 40, kWhite, Hex(0x33FFFFFF)); };
  (*table)["images/picture_viwer/zoom_out_normal.png"] = [=] { return ToolButton(ToolGlyph::kPlus, 44, 40, kWhite, none); };
  (*table)["images/picture_viwer/zoom_out_hover.png"] = [=] { return ToolButton(ToolGlyph::kPlus, 44, 40, kWhite, Hex(0x33FFFFFF)); };
}

// --- Writing area ------------------------------------------------------------

// A capital A..D in strokes, in a 10 x 16 box at (x, y).
Shape AnswerLetter(char letter, float x, float y, float pen) {
  // The strokes are collected as separate shapes and joined into one at the end, so that
  // overlapping strokes are painted once and a half-clear ink would not darken where they meet.
  std::vector<Shape> parts;
  auto line = [&](float ax, float ay, float bx, float by) { parts.push_back(Segment(x + ax, y + ay, x + bx, y + by, pen)); };
  // The right half (or, open at the right, the rest) of a ring.
  auto arc = [&](float cx, float cy, float r, bool right_half) {
    parts.push_back([=](float px, float py) {
      // The position relative to the arc's centre. The closure takes copies, since it is called
      // long after arc() has returned.
      const float dx = px - (x + cx), dy = py - (y + cy);
      // For B and D the right half is kept. For C the points with |dy| below 0.9 dx are left out:
      // an opening to the right of about 42 degrees above and below the horizontal.
      const bool kept = right_half ? dx >= 0 : !(dx > 0 && std::fabs(dy) < dx * 0.9f);
      return kept ? std::fabs(std::hypot(dx, dy) - r) - pen / 2 : 1e3f;
    });
  };
  switch (letter) {
    case 'A':
      line(0, 16, 5, 0);
      line(5, 0, 10, 16);
      line(2.2f, 10, 7.8f, 10);
      break;
    case 'B':
      line(0, 0, 0, 16);
      line(0, 0, 5, 0);
      line(0, 8, 5.5f, 8);
      line(0, 16, 5.5f, 16);
      // The bows have radius 4 round y = 4 and y = 12, so they meet at the middle bar at y = 8 and
      // end at the letter's top and foot.
      arc(5, 4, 4, true);
      arc(5.5f, 12, 4, true);
      break;
    case 'C':
      arc(6, 8, 7.5f, false);
      break;
    // Any letter other than A, B and C is drawn as D.
    default:
      line(0, 0, 0, 16);
      line(0, 0, 2, 0);
      line(0, 16, 2, 16);
      // Radius 8 round (2, 8) spans the whole height, 0 to 16, and reaches x = 10, the box's right
      // side.
      arc(2, 8, 8, true);
      break;
  }
  return [parts](float px, float py) {
    float d = 1e9f;
    // The smallest distance to any part is the distance to their union.
    for (const Shape& part : parts) d = std::min(d, part(px, py));
    return d;
  };
}

// An answer button, 80 x 32: its letter on a plate; a mark beside it once
// the answer is marked right or wrong.
Bytes AnswerButton(char letter, Rgba fill, Rgba border, Rgba ink, int mark) {
  Canvas c(80, 32);
  c.Fill(RoundRect(0, 0, 80, 32, 16), border);
  c.Fill(RoundRect(1.5f, 1.5f, 78.5f, 30.5f, 14.5f), fill);
  // Without a mark the 10-wide letter is centred: (80 - 10) / 2 = 35. With one it moves left to
  // 28, which makes room for the mark from x = 46 on.
  const float x = mark ? 28 : 35;
  c.Fill(AnswerLetter(letter, x, 8, 2.2f), ink);
  // 1 adds a check and 2 a cross, in the letter's ink; 0 adds nothing.
  if (mark == 1) {
    c.Fill(Segment(46, 16, 50, 20, 2.4f), ink);
    c.Fill(Segment(50, 20, 57, 12, 2.4f), ink);
  } else if (mark == 2) {
    c.Fill(Segment(47, 12, 55, 20, 2.4f), ink);
    c.Fill(Segment(55, 12, 47, 20, 2.4f), ink);
  }
  return Png(c);
}

// The page turn tabs at the area's sides, 24 x 60, pointing left or right.
Bytes PageTurnTab(bool next, uint32_t back) {
  Canvas c(24, 60);
  c.Fill(RoundRect(0, 0, 24, 60, 6), Hex(back));
  // Swapping the two x values mirrors the arrow: its tip is at 15 when pointing right and at 9
  // when pointing left.
  const float tip = next ? 15 : 9, tail = next ? 9 : 15;
  c.Fill(Segment(tail, 22, tip, 30, 2.5f), kWhite);
  c.Fill(Segment(tip, 30, tail, 38, 2.5f), kWhite);
  return Png(c);
}

// Picks the glyph that ViewButton() draws on a plate that is the same for all three.
enum class ViewGlyph { kQuestion, kAnswer, kZoom };

// The question, answer and enlarge buttons, 60 x 24.
Bytes ViewButton(ViewGlyph glyph, bool hover) {
  Canvas c(60, 24);
  // Hover swaps the two colours. The outer plate is blue in both states, so the button keeps its
  // edge of 1.2 pixels when the inner one is white.
  const Rgba ink = hover ? kWhite : kBlue;
  c.Fill(RoundRect(0, 0, 60, 24, 12), kBlue);
  c.Fill(RoundRect(1.2f, 1.2f, 58.8f, 22.8f, 10.8f), hover ? kBlue : kWhite);
  switch (glyph) {
    case ViewGlyph::kQuestion:
      c.Fill(Outline(RoundRect(24, 5, 36, 19, 1.5f), 1.6f), ink);
      for (float y : {9.f, 12.f, 15.f}) c.Fill(Segment(27, y, 33, y, 1.4f), ink);
      break;
    case ViewGlyph::kAnswer:
      c.Fill(Ring(30, 12, 7, 1.6f), ink);
      c.Fill(Segment(26.5f, 12, 29, 14.5f, 1.8f), ink);
      c.Fill(Segment(29, 14.5f, 33.5f, 9.5f, 1.8f), ink);
      break;
    case ViewGlyph::kZoom:
      c.Fill(Ring(28.5f, 10.5f, 5.5f, 1.6f), ink);
      c.Fill(Segment(32.5f, 14.5f, 36.5f, 18.5f, 2.2f), ink);
      c.Fill(Segment(26, 10.5f, 31, 10.5f, 1.4f), ink);
      c.Fill(Segment(28.5f, 8, 28.5f, 13, 1.4f), ink);
      break;
  }
  return Png(c);
}

// Maps paths in the skin to makers. The table is built on the first call and kept, and a maker
// runs when main() asks for its picture, so a run for another skin does not draw these.
const std::map<std::string, std::function<Bytes()>>& WritingAreaPictures() {
  static const std::map<std::string, std::function<Bytes()>> pictures = [] {
    std::map<std::string, std::function<Bytes()>> p;
    const std::pair<const char*, uint32_t> markers[] = {
        {"Pen_Blue", 0xFF0000FF},  {"Pen_Red", 0xFFFF0000},       {"Pen_Black", 0xFF000000}, {"pen_green", 0xFF009911},
        {"pen_orange", 0xFFF37719}, {"Pen_BlackBlue", 0xFF0750C0}, {"Pen_purple", 0xFFB94DE0}};
    for (const auto& [name, colour] : markers)
      p[std::string("classView/") + name + ".png"] = [colour = colour] { return PenTipMarker(colour); };
    // The same tab in black with rising alpha: 0.2, 0.4 and 0.6 for normal, hover and active.
    const std::pair<const char*, uint32_t> tabs[] = {{"normal", 0x33000000}, {"hover", 0x66000000}, {"active", 0x99000000}};
    for (const auto& [state, back] : tabs) {
      p[std::string("images/writing_area/pre_") + state + ".png"] = [back = back] { return PageTurnTab(false, back); };
      p[std::string("images/writing_area/next_") + state + ".png"] = [back = back] { return PageTurnTab(true, back); };
    }
    for (char letter : {'A', 'B', 'C', 'D'}) {
      // The letter as a string for building the paths; the lambdas copy it together with the plain
      // letter each time they are made.
      const std::string l(1, letter);
      p["images/writing_area/" + l + "_normal.png"] = [=] { return AnswerButton(letter, kWhite, kBlue, kBlue, 0); };
      p["images/writing_area/" + l + "_hover.png"] = [=] { return AnswerButton(letter, Hex(0xFFEAF3FF), kBlue, kBlue, 0); };
      p["images/writing_area/" + l + "_active.png"] = [=] { return AnswerButton(letter, kBlue, kBlue, kWhite, 0); };
      p["images_st/writing_area/" + l + "_normal.png"] = [=] { return AnswerButton(letter, kWhite, kBlue, kBlue, 0); };
      p["images_st/writing_area/" + l + "_correct.png"] = [=] { return AnswerButton(letter, kGreen, kGreen, kWhite, 1); };
      p["images_st/writing_area/" + l + "_wrong.png"] = [=] { return AnswerButton(letter, kRed, kRed, kWhite, 2); };
    }
    // Each of the three glyphs gets two files, the second with ViewButton()'s colours swapped.
    const std::pair<const char*, ViewGlyph> views[] = {
        {"icon_raw", ViewGlyph::kQuestion}, {"btn_answer", ViewGlyph::kAnswer}, {"btn_zoomin", ViewGlyph::kZoom}};
    for (const auto& [name, glyph] : views) {
      p[std::string("images_st/writing_area/") + name + "_normal.png"] = [glyph = glyph] { return ViewButton(glyph, false); };
      p[std::string("images_st/writing_area/") + name + "_hover.png"] = [glyph = glyph] { return ViewButton(glyph, true); };
    }
    return p;
  }();
  return pictures;
}

using Maker = std::function<Bytes()>;

// Pictures every skin holds.
// A thumbnail's delete badge: a white cross on a grey disc, red when hot.
Bytes DeleteBadge(bool hot) {
  Canvas c(24, 24);
  // The disc is 70 per cent black, so the thumbnail shines through a little until it is hot.
  c.Fill(Circle(12, 12, 11), hot ? kRed : Hex(0xB3000000));
  c.Fill(Segment(8, 8, 16, 16, 2), kWhite);
  c.Fill(Segment(16, 8, 8, 16, 2), kWhite);
  return Png(c);
}

// The chat's tool buttons, 32 x 32: quick phrases (a speech bubble with
// lines) and the screenshot (a crop frame).
Bytes ChatToolIcon(bool screenshot, Rgba ink, Rgba back) {
  Canvas c(32, 32);
  if (back.a > 0) c.Fill(RoundRect(1, 1, 31, 31, 5), back);
  if (screenshot) {
    c.Fill(Segment(11, 6, 11, 21, 2), ink);
    c.Fill(Segment(11, 21, 26, 21, 2), ink);
    c.Fill(Segment(6, 11, 21, 11, 2), ink);
    c.Fill(Segment(21, 11, 21, 26, 2), ink);
  } else {
    c.Fill(Outline(RoundRect(6, 7, 26, 22, 4), 2), ink);
    // The bubble's tail is a filled triangle that starts at y = 21, inside the outline's lower
    // stroke, so the two join.
    c.Fill(Polygon({{10, 21}, {16, 21}, {10, 27}}), ink);
    c.Fill(Segment(11, 12.5f, 21, 12.5f, 1.8f), ink);
    c.Fill(Segment(11, 16.5f, 18, 16.5f, 1.8f), ink);
  }
  return Png(c);
}

// main() puts these in first, so a skin that lists the same path in its own table would replace
// the picture with its own.
const std::map<std::string, Maker>& SharedPictures() {
  static const std::map<std::string, Maker> pictures = {
      {"images/toasts/toast_bk.png", ToastBack},
      {"shadow.png", Shadow},
  };
  return pictures;
}

// --- Self device test -------------------------------------------------------

constexpr Rgba kOrange = Hex(0xFFFFA01D);
// The grey used both for a device not yet tested and for the bar between two devices.
constexpr Rgba kUntested = Hex(0xFFC8CDD3);

// The devices a state icon can show; the network has pictures just for good and bad, the other
// three for all four states.
enum class TestDevice { kSpeaker, kCamera, kMicrophone, kNetwork };

// A device's white glyph on a disc of its state's colour, 48 x 48.
Bytes DeviceStateIcon(TestDevice device, Rgba state) {
  Canvas c(48, 48);
  c.Fill(Circle(24, 24, 23), state);
  switch (device) {
    case TestDevice::kSpeaker:
      c.Fill(Polygon({{12, 20}, {18, 20}, {26, 13}, {26, 35}, {18, 28}, {12, 28}}), kWhite);
      c.Fill(Segment(30, 19, 32, 24, 2.5f), kWhite);
      c.Fill(Segment(32, 24, 30, 29, 2.5f), kWhite);
      c.Fill(Segment(34, 15, 37, 24, 2.5f), kWhite);
      c.Fill(Segment(37, 24, 34, 33, 2.5f), kWhite);
      break;
    case TestDevice::kCamera:
      c.Fill(RoundRect(10, 16, 32, 33, 3), kWhite);
      c.Fill(Polygon({{32, 22}, {39, 17}, {39, 32}, {32, 27}}), kWhite);
      // Painted in the disc's own colour, the lens looks like a hole in the white camera.
      c.Fill(Circle(21, 24.5f, 4), state);
      break;
    case TestDevice::kMicrophone:
      c.Fill(RoundRect(19, 10, 29, 28, 5), kWhite);
      c.Fill(Outline(RoundRect(15, 17, 33, 32, 9), 2.5f), kWhite);
      // The outline above is a closed frame. A square plate in the disc's colour covers its upper
      // part, which leaves a cradle open at the top, but it covers the microphone's head as well,
      // so the head is drawn a second time after it.
      c.Fill(RoundRect(14, 14, 34, 24, 0), state);
      c.Fill(RoundRect(19, 10, 29, 28, 5), kWhite);
      c.Fill(Segment(24, 32, 24, 37, 2.5f), kWhite);
      c.Fill(Segment(18, 38, 30, 38, 2.5f), kWhite);
      break;
    case TestDevice::kNetwork:
      // Bars 5 wide at steps of 7, each 5 higher than the one before, on a common foot at y = 36.
      for (int i = 0; i < 4; ++i) c.Fill(RoundRect(12 + i * 7, 32 - i * 5, 17 + i * 7, 36, 1), kWhite);
      break;
  }
  return Png(c);
}

// The bar between two device icons: grey untested, blue once reached.
Bytes StepBar(Rgba colour) {
  Canvas c(120, 6);
  c.Fill(RoundRect(0, 0, 120, 6, 3), colour);
  return Png(c);
}

Bytes RoundButton(int w, int h, Rgba fill, Rgba border) {
  Canvas c(w, h);
  // Half the height as radius makes a pill; the inner plate is one pixel smaller all round and its
  // radius one less, which keeps the border even.
  c.Fill(RoundRect(0, 0, w, h, h / 2.f), border);
  c.Fill(RoundRect(1, 1, w - 1, h - 1, h / 2.f - 1), fill);
  return Png(c);
}

// The result panel's head: a smiling face when passed, a sad one otherwise.
Bytes ResultFace(bool passed) {
  Canvas c(96, 96);
  c.Fill(Circle(48, 48, 46), passed ? kGreen : kOrange);
  c.Fill(Circle(34, 38, 6), kWhite);
  c.Fill(Circle(62, 38, 6), kWhite);
  // The mouth is two strokes that meet at x = 48. For a pass the middle is lower than the corners
  // (72 against 60), a smile; otherwise it is higher, 60 against 70.
  if (passed) {
    c.Fill(Segment(30, 60, 48, 72, 5), kWhite);
    c.Fill(Segment(48, 72, 66, 60, 5), kWhite);
  } else {
    c.Fill(Segment(30, 70, 48, 60, 5), kWhite);
    c.Fill(Segment(48, 60, 66, 70, 5), kWhite);
  }
  return Png(c);
}

// The forced test's dialog: a card with a device strip over a blue band.
Bytes ForceTestDialog() {
  Canvas c(370, 414);
  c.Fill(RoundRect(0, 40, 370, 414, 16), Hex(0xFF2A89FF));
  c.Fill(RoundRect(16, 56, 354, 224, 12), Hex(0xFF5AA5FF));
  // The disc's top is at 60 - 56 = 4, above the card that starts at y = 40, so it rises over the
  // card's upper edge. The camera is drawn on it next.
  c.Fill(Circle(185, 60, 56), Hex(0xFFFFFFFF));
  c.Fill(Circle(185, 60, 48), Hex(0xFFEAF3FF));
  c.Fill(RoundRect(160, 40, 202, 72, 4), kBlue);
  c.Fill(Polygon({{202, 50}, {214, 42}, {214, 70}, {202, 62}}), kBlue);
  c.Fill(Circle(177, 56, 7), Hex(0xFFEAF3FF));
  // Three discs at x = 130, 185 and 240 for the devices; the two short bars that follow fill the
  // gaps between them.
  for (int i = 0; i < 3; ++i) c.Fill(Circle(130 + i * 55, 160, 20), Hex(0xFFFFFFFF));
  c.Fill(Segment(150, 160, 165, 160, 4), Hex(0xFFFFFFFF));
  c.Fill(Segment(205, 160, 220, 160, 4), Hex(0xFFFFFFFF));
  return Png(c);
}

// Page 3's course pictures: a lesson screen with n things on the board.
Bytes CoursePicture(int n) {
  Canvas c(560, 300, Hex(0xFFF5F7FA));
  c.Fill(RoundRect(0, 0, 560, 36, 0), Hex(0xFF2A89FF));
  c.Fill(RoundRect(16, 52, 400, 284, 8), kWhite);
  c.Fill(RoundRect(416, 52, 544, 148, 8), Hex(0xFF5C6370));
  c.Fill(RoundRect(416, 160, 544, 284, 8), kWhite);
  c.Fill(Circle(480, 92, 18), Hex(0xFFC8CDD3));
  for (int i = 0; i < n; ++i) {
    // Five things to a row, the rows 90 apart. The white board ends at x = 400 and y = 284: the
    // fifth in a row ends at 368 and the second row at 230, so up to ten fit. The calls use 1 to
    // 9.
    float x = 48 + (i % 5) * 70, y = 100 + (i / 5) * 90;
    c.Fill(Circle(x + 20, y + 20, 20), i % 2 ? kOrange : kBlue);
  }
  for (int i = 0; i < 3; ++i) c.Fill(RoundRect(428, 176 + i * 28, 532, 190 + i * 28, 7), Hex(0xFFEAF3FF));
  return Png(c);
}

// The self test's pictures by path, built once like the other tables; the names are put together
// from a device and a state.
const std::map<std::string, Maker>& SelfTestPictures() {
  static const std::map<std::string, Maker> pictures = [] {
    std::map<std::string, Maker> p;
    const std::string folder = "images_st/self_help_test/";
    const std::pair<const char*, TestDevice> devices[] = {
        {"speaker", TestDevice::kSpeaker}, {"cam", TestDevice::kCamera}, {"mic", TestDevice::kMicrophone}};
    const std::pair<const char*, Rgba> states[] = {
        {"untest", kUntested}, {"testing", kBlue}, {"good", kGreen}, {"bad", kOrange}};
    // Each of the three devices in each of the four states, twelve files in all. The init-captures
    // copy the bindings into the maker.
    for (const auto& [device, kind] : devices)
      for (const auto& [state, colour] : states)
        p[folder + device + "_" + state + ".png"] = [kind = kind, colour = colour] {
          return DeviceStateIcon(kind, colour);
        };
    p[folder + "net_good.png"] = [] { return DeviceStateIcon(TestDevice::kNetwork, kGreen); };
    p[folder + "net_bad.png"] = [] { return DeviceStateIcon(TestDevice::kNetwork, kOrange); };
    p[folder + "untest.png"] = [] { return StepBar(kUntested); };
    p[folder + "tested.png"] = [] { return StepBar(kBlue); };
    p[folder + "yes.png"] = [] { return ResultFace(true); };
    p[folder + "sorry.png"] = [] { return ResultFace(false); };
    p[folder + "force_test_dlg.png"] = ForceTestDialog;
    p[folder + "btn2.png"] = [] { return RoundButton(117, 40, kOrange, kOrange); };
    p[folder + "btn_blue.png"] = [] { return RoundButton(120, 40, kBlue, kBlue); };
    p[folder + "btn_white.png"] = [] { return RoundButton(120, 40, kWhite, kBlue); };
    p[folder + "red_point.png"] = [] {
      Canvas c(8, 8);
      c.Fill(Circle(4, 4, 4), Hex(0xFFFF4141));
      return Png(c);
    };
    // The play button shows the same picture as a speaker under test, under a second name.
    p[folder + "play.png"] = [] { return DeviceStateIcon(TestDevice::kSpeaker, kBlue); };
    p[folder + "hand.gif"] = [] { return Spinner(40, 8, 10, 0x00000000); };
    // The loop variable is captured by value, so each maker keeps its own number.
    for (int n = 1; n <= 9; ++n) p[folder + "pictures/" + std::to_string(n) + ".png"] = [n] { return CoursePicture(n); };
    return p;
  }();
  return pictures;
}

// --- Web windows of the first-generation classroom --------------------------

enum class NavGlyph { kBack, kForward, kReload, kOpen };

// The media page's 19-pixel navigation buttons.
Bytes NavButton(NavGlyph glyph, Rgba ink, bool hover) {
  Canvas c(19, 19);
  if (hover) c.Fill(RoundRect(0, 0, 19, 19, 3), Hex(0x1F000000));
  switch (glyph) {
    case NavGlyph::kBack:
    case NavGlyph::kForward: {
      // One drawing serves both directions: back has its tip at x = 5 and its tail at 14, forward
      // the other way round. The head reaches 4 pixels back from the tip in either case.
      const float tip = glyph == NavGlyph::kBack ? 5.f : 14.f, tail = glyph == NavGlyph::kBack ? 14.f : 5.f;
      const float head = glyph == NavGlyph::kBack ? 9.f : 10.f;
      c.Fill(Segment(tail, 9.5f, tip, 9.5f, 1.6f), ink);
      c.Fill(Segment(tip, 9.5f, head, 5.f, 1.6f), ink);
      c.Fill(Segment(tip, 9.5f, head, 14.f, 1.6f), ink);
      break;
    }
    case NavGlyph::kReload: {
      const Shape ring = Ring(9.5f, 9.5f, 5.f, 1.6f);
      // An open ring: the top right quarter left out, an arrow head there.
      c.Fill([=](float x, float y) { return (x > 9.5f && y < 9.5f) ? 1.f : ring(x, y); }, ink);
      // The head sits at (9.5, 4.5), the top of the ring, where the left-out quarter begins.
      c.Fill(Segment(9.5f, 4.5f, 12.5f, 2.5f, 1.6f), ink);
      c.Fill(Segment(9.5f, 4.5f, 12.f, 7.f, 1.6f), ink);
      break;
    }
    case NavGlyph::kOpen:
      c.Fill(Outline(RoundRect(3.5f, 5.5f, 13.5f, 15.5f, 1), 1.5f), ink);
      c.Fill(Segment(9, 10, 15.5f, 3.5f, 1.5f), ink);
      c.Fill(Segment(11.5f, 3.5f, 15.5f, 3.5f, 1.5f), ink);
      c.Fill(Segment(15.5f, 3.5f, 15.5f, 7.5f, 1.5f), ink);
      break;
  }
  return Png(c);
}

// The 42-pixel close button of the test and help windows' red-striped
// headers.
Bytes HeaderClose(bool hover) {
  Canvas c(42, 42);
  if (hover) c.Fill(RoundRect(5, 5, 37, 37, 4), Hex(0x1F000000));
  const Rgba ink = hover ? Hex(0xFF333333) : Hex(0xFF999999);
  c.Fill(Segment(16, 16, 26, 26, 1.8f), ink);
  c.Fill(Segment(26, 16, 16, 26, 1.8f), ink);
  return Png(c);
}

void DrawHeadset(Canvas& c, Rgba ink) {
  // The coordinates assume a 32 x 32 canvas. It paints over whatever the caller has put there, so
  // plates have to be filled before it.
  const Shape arc = Ring(16, 17, 9, 2.2f);
  // A value of 1 below y = 17 means no cover, so just the upper half of the ring is left as the
  // headband; the two ear pads cover its cut ends.
  c.Fill([=](float x, float y) { return y > 17 ? 1.f : arc(x, y); }, ink);
  c.Fill(RoundRect(5, 15, 10, 24, 2), ink);
  c.Fill(RoundRect(22, 15, 27, 24, 2), ink);
  c.Fill(Segment(24.5f, 24, 19, 27.5f, 1.6f), ink);
  c.Fill(Circle(18, 27.5f, 1.8f), ink);
}

// The classroom's technical-help button: a headset.
Bytes TechHelpIcon() {
  Canvas c(32, 32);
  DrawHeadset(c, kGlyph);
  return Png(c);
}

// The classroom toolbar's writing options by ink colour, 32 x 32: the pen
// (or the mouse) in the colour, on a soft plate when hot and a pale one
// when chosen; the pen without a device greyed and crossed.
Bytes ColourToolIcon(bool mouse, uint32_t colour, int state) {
  Canvas c(32, 32);
  // 1 is hot and 2 chosen, with the same plates as in ToolIcon(), so that these pictures fit
  // beside the others of a toolbar.
  if (state == 1) c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0x14000000));
  if (state == 2) c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0xFFEAF3FF));
  const Rgba ink = Hex(colour);
  // The mouse keeps its grey body and shows the ink in a dot; the pen is drawn in the ink itself.
  if (mouse) {
    c.Fill(Outline(RoundRect(10, 6, 20, 24, 5), 1.6f), kGlyph);
    c.Fill(Segment(15, 7, 15, 13, 1.4f), kGlyph);
    c.Fill(Circle(24, 24, 5), kWhite);
    c.Fill(Circle(24, 24, 4), ink);
  } else {
    c.Fill(Segment(11, 21, 21, 11, 3), ink);
    c.Fill(Polygon({{8, 24}, {9.5f, 19}, {13, 22.5f}}), ink);
    c.Fill(Segment(19, 25, 25, 25, 1.6f), ink);
  }
  return Png(c);
}

Bytes OfflinePenIcon(bool hot) {
  // The pen of ColourToolIcon() in pale grey with a red stroke across it, which is drawn last so
  // that it stays whole.
  Canvas c(32, 32);
  if (hot) c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0x14000000));
  const Rgba ink = Hex(0xFFB3B9C2);
  c.Fill(Segment(11, 21, 21, 11, 3), ink);
  c.Fill(Polygon({{8, 24}, {9.5f, 19}, {13, 22.5f}}), ink);
  c.Fill(Segment(7, 7, 25, 25, 1.6f), Hex(0xFFFF4141));
  return Png(c);
}

// The technical-help headset in red: open (on a pale plate) or with news.
Bytes RedTechHelpIcon(bool open, bool hot) {
  Canvas c(32, 32);
  if (open) c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0xFFFFECEC));
  if (hot) c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0x14000000));
  const Rgba red = Hex(0xFFFF4141);
  DrawHeadset(c, red);
  // The dot means news and is left out while the help is open.
  if (!open) c.Fill(Circle(26, 6, 3.5f), red);
  return Png(c);
}

void AddClassroomToolbarPictures(std::map<std::string, Maker>* p) {
  // Sky blue, black, green, orange, deep blue, purple, red.
  const uint32_t sky = 0xFF3BB4F2, black = 0xFF222222, green = 0xFF35C46A, orange = 0xFFFF9800,
                 deep = 0xFF1E3A8A, purple = 0xFF8E44AD, red = 0xFFFF4141;
  auto pen = [p](const std::string& name, uint32_t colour, int state) {
    (*p)[name] = [=] { return ColourToolIcon(false, colour, state); };
  };
  auto mouse = [p](const std::string& name, uint32_t colour, int state) {
    (*p)[name] = [=] { return ColourToolIcon(true, colour, state); };
  };
  // These three colours have two files each, and their hover file uses the pale blue plate of the
  // chosen state (2). The colours further down have a hot state (1) and a chosen one of their own.
  pen("images_st/classroom/icon_skyblue_normal.png", sky, 0);
  pen("images_st/classroom/icon_skyblue_hover.png", sky, 2);
  pen("images_st/classroom/icon_blackblue_normal.png", deep, 0);
  pen("images_st/classroom/icon_blackblue_hover.png", deep, 2);
  pen("images_st/classroom/icon_purple_normal.png", purple, 0);
  pen("images_st/classroom/icon_purple_hover.png", purple, 2);
  const struct {
    const char* suffix;
    uint32_t colour;
  } hwb[] = {{"", black}, {"_green", green}, {"_yellow", orange}, {"_red", red}};
  // Four colours in three states. The space in the file name is part of the key, and the suffix
  // for the orange pen is "_yellow".
  for (const auto& h : hwb) {
    pen(std::string("images/classroom/icon_hwb pen_normal") + h.suffix + ".png", h.colour, 0);
    pen(std::string("images/classroom/icon_hwb pen_hover") + h.suffix + ".png", h.colour, 1);
    pen(std::string("images/classroom/icon_hwb pen_focus") + h.suffix + ".png", h.colour, 2);
  }
  mouse("images/classroom/icon_pen_blue_normal.png", sky, 0);
  mouse("images/classroom/icon_pen_blue_focus.png", sky, 2);
  mouse("images_st/classroom/icon_pen_blackblue_normal.png", deep, 0);
  mouse("images_st/classroom/icon_pen_blackblue_focus.png", deep, 2);
  mouse("images_st/classroom/icon_pen_purple_normal.png", purple, 0);
  mouse("images_st/classroom/icon_pen_purple_focus.png", purple, 2);
  // The names are spelled out for each state because they don't follow one pattern: the orange set
  // has "org_normal", "ore_hover" and "org_focus". Building them from a colour name would change a
  // path.
  const struct {
    const char *normal, *hot, *focus;
    uint32_t colour;
  } pens[] = {{"black_normal", "black_hover", "black_focus", black},
              {"green_normal", "green_hover", "green_focus", green},
              {"org_normal", "ore_hover", "org_focus", orange},
              {"red_normal", "red_hover", "red_focus", red}};
  for (const auto& m : pens) {
    mouse(std::string("images/classroom/icon_pen_") + m.normal + ".png", m.colour, 0);
    mouse(std::string("images/classroom/icon_pen_") + m.hot + ".png", m.colour, 1);
    mouse(std::string("images/classroom/icon_pen_") + m.focus + ".png", m.colour, 2);
  }
  (*p)["images_st/classroom/icon_offline_normal.png"] = [] { return OfflinePenIcon(false); };
  (*p)["images_st/classroom/icon_offline_hover.png"] = [] { return OfflinePenIcon(true); };
  (*p)["images/classroom/icon_tech_help_red_select.png"] = [] { return RedTechHelpIcon(true, false); };
  (*p)["images/classroom/icon_tech_help_red_normal.png"] = [] { return RedTechHelpIcon(false, false); };
  (*p)["images/classroom/icon_icon_tech_help_red_hover.png"] = [] { return RedTechHelpIcon(false, true); };
}

// The classroom library's mouse-writing and pen tool images in each pen
// colour, as its palette choice names them.
void AddClassroomColourToolPictures(std::map<std::string, Maker>* p) {
  // Folder, name in the file and ink of each palette colour. The colours are split over two
  // folders, so the folder is a column of its own.
  const struct {
    const char* folder;
    const char* name;
    uint32_t colour;
  } colours[] = {{"images/tools_bar/", "red", 0xFFFF0000},          {"images/tools_bar/", "black", 0xFF000000},
                 {"images/tools_bar/", "green", 0xFF009911},        {"images/tools_bar/", "org", 0xFFF37719},
                 {"images_st/tools_bar/", "blueblack", 0xFF0750C0}, {"images_st/tools_bar/", "purple", 0xFFB94DE0},
                 {"images_st/tools_bar/", "blue", 0xFF2A89FF}};
  for (const auto& c : colours) {
    const std::string folder = c.folder, name = c.name;
    const uint32_t colour = c.colour;
    // The numbers are NotesToolIcon()'s kinds: 0 the mouse and 1 the pen. Seven colours, two tools
    // and two states make 28 files; the two for a mouse without a colour follow after the loop.
    for (int kind : {0, 1}) {
      const std::string stem = folder + (kind == 0 ? "icon_mousewriting_" : "icon_line_") + name;
      (*p)[stem + ".png"] = [kind, colour] { return NotesToolIcon(kind, colour, false); };
      (*p)[stem + "_hover.png"] = [kind, colour] { return NotesToolIcon(kind, colour, true); };
    }
  }
  (*p)["images/tools_bar/icon_mousewriting_unselect.png"] = [] { return NotesToolIcon(0, 0, false); };
  (*p)["images/tools_bar/icon_mousewriting_unselect_hover.png"] = [] { return NotesToolIcon(0, 0, true); };
}

void AddClassroomWebPictures(std::map<std::string, Maker>* p) {
  // The stem of the file name for each glyph; the state is added to it in the loop.
  const struct {
    const char* name;
    NavGlyph glyph;
  } nav[] = {{"back", NavGlyph::kBack}, {"forward", NavGlyph::kForward}, {"reload", NavGlyph::kReload},
             {"open", NavGlyph::kOpen}};
  for (const auto& n : nav) {
    const std::string base = std::string("images/media/") + n.name;
    const NavGlyph glyph = n.glyph;
    (*p)[base + "_normal.png"] = [=] { return NavButton(glyph, Hex(0xFF5F6368), false); };
    (*p)[base + "_hover.png"] = [=] { return NavButton(glyph, Hex(0xFF202124), true); };
    // The open button has no greyed file, as just the first three can be disabled here. The
    // normal, hover and disabled files differ by ink, and hover by its plate too.
    if (glyph != NavGlyph::kOpen) (*p)[base + "_disabled.png"] = [=] { return NavButton(glyph, Hex(0xFFB0B4BA), false); };
  }
  (*p)["images_st/common/close_normal_42.png"] = [] { return HeaderClose(false); };
  (*p)["images_st/common/close_hover_42.png"] = [] { return HeaderClose(true); };
  (*p)["images/classroom/icon_tech_help.png"] = TechHelpIcon;
}

// The unread-message dot of the tools bars.
Bytes RedDot() {
  Canvas c(8, 8);
  // The radius is half the canvas, so the dot fills the whole picture.
  c.Fill(Circle(4, 4, 4), Hex(0xFFFF4141));
  return Png(c);
}

// From skin name to path to maker. main() looks up the name given on its command line and calls
// the makers of that skin alone. A std::map built from a list keeps the first of two equal paths
// and drops the other without a word, so check for a path before adding it.
const std::map<std::string, std::map<std::string, Maker>>& SkinPictures() {
  static const std::map<std::string, std::map<std::string, Maker>> skins = {
      {"kestrin",
       {
           // The main window's tools bar.
           {"images/tools_bar/im_st.png", [] { return ToolsButton(false, false); }},
           {"images/tools_bar/im_focus_st.png", [] { return ToolsButton(false, true); }},
           {"images/tools_bar/main_setting_st.png", [] { return ToolsButton(true, false); }},
           {"images/tools_bar/main_setting_focus_st.png", [] { return ToolsButton(true, true); }},
           {"images/tools_bar/red_dot.png", RedDot},
           {"images/toasts/toast_right.png", [] { return Check(48, kWhite, 5); }},
           {"images/picture_viwer/step-01.png", [] { return HomeworkStepPicture(1); }},
           {"images/picture_viwer/step-02.png", [] { return HomeworkStepPicture(2); }},
           {"images/picture_viwer/step-03.png", [] { return HomeworkStepPicture(3); }},
           {"images_st/tools_bar/eraser.png", [] { return ToolIcon(2, 0); }},
           {"images_st/tools_bar/eraser_hot.png", [] { return ToolIcon(2, 1); }},
           {"images_st/tools_bar/eraser_on.png", [] { return ToolIcon(2, 2); }},
           {"images/tools_bar/icon_mousewriting_unselect.png", [] { return NotesToolIcon(0, 0, false); }},
           {"images/tools_bar/icon_mousewriting_unselect_hover.png", [] { return NotesToolIcon(0, 0, true); }},
           {"images/classroom/icon_pen_disc.png", [] { return NotesToolIcon(2, 0, false); }},
           {"images/tools_bar/icon_mousewriting_red.png", [] { return NotesToolIcon(0, 0xFFFF0000, false); }},
           {"images/tools_bar/icon_mousewriting_red_hover.png", [] { return NotesToolIcon(0, 0xFFFF0000, true); }},
           {"images/tools_bar/icon_line_red.png", [] { return NotesToolIcon(1, 0xFFFF0000, false); }},
           {"images/tools_bar/icon_line_red_hover.png", [] { return NotesToolIcon(1, 0xFFFF0000, true); }},
           {"images/tools_bar/icon_mousewriting_black.png", [] { return NotesToolIcon(0, 0xFF000000, false); }},
           {"images/tools_bar/icon_mousewriting_black_hover.png", [] { return NotesToolIcon(0, 0xFF000000, true); }},
           {"images/tools_bar/icon_line_black.png", [] { return NotesToolIcon(1, 0xFF000000, false); }},
           {"images/tools_bar/icon_line_black_hover.png", [] { return NotesToolIcon(1, 0xFF000000, true); }},
           {"images/tools_bar/icon_mousewriting_green.png", [] { return NotesToolIcon(0, 0xFF009911, false); }},
           {"images/tools_bar/icon_mousewriting_green_hover.png", [] { return NotesToolIcon(0, 0xFF009911, true); }},
           {"images/tools_bar/icon_line_green.png", [] { return NotesToolIcon(1, 0xFF009911, false); }},
           {"images/tools_bar/icon_line_green_hover.png", [] { return NotesToolIcon(1, 0xFF009911, true); }},
           {"images/tools_bar/icon_mousewriting_org.png", [] { return NotesToolIcon(0, 0xFFF37719, false); }},
           {"images/tools_bar/icon_mousewriting_org_hover.png", [] { return NotesToolIcon(0, 0xFFF37719, true); }},
           {"images/tools_bar/icon_line_org.png", [] { return NotesToolIcon(1, 0xFFF37719, false); }},
           {"images/tools_bar/icon_line_org_hover.png", [] { return NotesToolIcon(1, 0xFFF37719, true); }},
           {"images/toasts/image-good.png", ImageGood},
           {"images/common/loading.gif", [] { return Spinner(64, 12, 8, 0xFF000000); }},
           {"wait.gif", [] { return Spinner(16, 8, 10, 0x00000000); }},
           {"images_st/common/toast.png", FeedbackToast},
           {"images_st/writing_area/html_zoom_guide.png", ZoomGuide},
           {"images/msgbox/btn_blue_normal.png", [] { return Button(kBlue, kBlue); }},
           {"images/msgbox/btn_blue_hot.png", [] { return Button(kBlueHot, kBlueHot); }},
           {"images/msgbox/btn_blue_pushed.png", [] { return Button(kBluePushed, kBluePushed); }},
           {"images/msgbox/btn_white_normal.png", [] { return Button(kWhite, Hex(0xFFC8CDD3)); }},
           {"images/msgbox/btn_white_hot.png", [] { return Button(kWhite, kBlue); }},
           {"images/msgbox/btn_white_pushed.png", [] { return Button(Hex(0xFFEAF3FF), kBlue); }},
           {"images/msgbox/close_normal.png", [] { return CloseButton(kWhite, Rgba{0, 0, 0, 0}); }},
           {"images/msgbox/close_hot.png", [] { return CloseButton(kWhite, Hex(0x33FFFFFF)); }},
           {"images/msgbox/end_class.png", EndClassPicture},
           {"images/camera_control/icon_audio_normal.png", [] { return SmallMicrophone(kWhite); }},
           {"images/camera_control/icon_audio_hover.png", [] { return SmallMicrophone(kBlue); }},
           {"images/camera_control/icon_audio_disable.png", [] { return SmallMicrophone(Hex(0x80FFFFFF)); }},
           {"images/camera_control/icon_camera_unusual.png", CameraUnusable},
           {"device_check/camera_failed.png", CameraFailed},
           {"images/video_panel/video_signal_green.png", [] { return SignalIcon(true); }},
           {"images/video_panel/video_signal_red.png", [] { return SignalIcon(false); }},
           {"images_st/video_panel/icon_mic_grey_st.png", [] { return PanelMicrophone(Hex(0xFFB0B4BC)); }},
           {"images_st/video_panel/icon_mic_red_st.png", [] { return PanelMicrophone(kRed); }},
           {"images_st/video_panel/icon_video_normal_st.png", [] { return PanelCamera(Hex(0xFFB0B4BC)); }},
           {"images_st/video_panel/icon_video_red_st.png", [] { return PanelCamera(kRed); }},
           {"images_st/video_panel/icon_audio_grey_st.png", [] { return PanelSpeaker(Hex(0xFFB0B4BC)); }},
           {"images_st/video_panel/icon_audio_red_st.png", [] { return PanelSpeaker(kRed); }},
           {"images_st/video_panel/click on_normal.png", [] { return DeviceMark(0); }},
           {"images_st/video_panel/click on_hover.png", [] { return DeviceMark(1); }},
           {"images_st/video_panel/click on_focus.png", [] { return DeviceMark(2); }},
           {"images_st/video_panel/switch_off.png", [] { return NoiseSwitch(false); }},
           {"images_st/video_panel/switch_on.png", [] { return NoiseSwitch(true); }},
           {"images/classroom/bg.png", RecessBack},
           {"images/classroom/title-bg.png", BreakTitlePlate},
           {"images/classroom/picture_st.png", BreakPicture},
           {"images_st/up_load_qa_picture/upload_picture_st.png", [] { return UploadIcon(kRed); }},
           {"images_st/classroom/pen_color_bk.png", PenColourBack},
           {"images_st/classroom/skyblue_normal.png", [] { return ColourSwatch(0xFF3DB8FF, 0); }},
           {"images_st/classroom/skyblue_hover.png", [] { return ColourSwatch(0xFF3DB8FF, 1); }},
           {"images_st/classroom/skyblue_focus.png", [] { return ColourSwatch(0xFF3DB8FF, 2); }},
           {"images_st/classroom/blackblue_normal.png", [] { return ColourSwatch(0xFF0750C0, 0); }},
           {"images_st/classroom/blackblue_hover.png", [] { return ColourSwatch(0xFF0750C0, 1); }},
           {"images_st/classroom/blackblue_focus.png", [] { return ColourSwatch(0xFF0750C0, 2); }},
           {"images_st/classroom/purple_normal.png", [] { return ColourSwatch(0xFFB94DE0, 0); }},
           {"images_st/classroom/purple_hover.png", [] { return ColourSwatch(0xFFB94DE0, 1); }},
           {"images_st/classroom/purple_focus.png", [] { return ColourSwatch(0xFFB94DE0, 2); }},
           {"images/guide/guide_pad.png", GuidePad},
           {"images/guide/BBean.png", Bean},
           {"images/guide/eraser_guide.png", EraserGuide},
           {"images/guide/btn_ok_normal.png", [] { return Button(kBlue, kBlue); }},
           {"images/guide/btn_ok_hover.png", [] { return Button(kBlueHot, kBlueHot); }},
           {"images/guide/btn_ok_active.png", [] { return Button(kBluePushed, kBluePushed); }},
           {"images_st/classroom/img_failed.png", CoursewareFailed},
           {"images_st/classroom/refresh_btn.png", [] { return Button(kBlue, kBlue); }},
           {"images/risk/red_bk.png", [] { return PreviewFrame(0xFFFF3B30); }},
           {"images/risk/bk.png", [] { return PreviewFrame(0xFFDDE1E6); }},
           {"images_st/test/combo_disabled.png", [] { return ComboBox(Hex(0xFFEEF0F2)); }},
           {"images/top_right_corner/min_normal.png", [] { return CornerButton(CornerGlyph::kMin, false); }},
           {"images/top_right_corner/min_hover.png", [] { return CornerButton(CornerGlyph::kMin, true); }},
           {"images/top_right_corner/max_normal.png", [] { return CornerButton(CornerGlyph::kMax, false); }},
           {"images/top_right_corner/max_hover.png", [] { return CornerButton(CornerGlyph::kMax, true); }},
           {"images/top_right_corner/unmax_normal.png", [] { return CornerButton(CornerGlyph::kRestore, false); }},
           {"images/top_right_corner/unmax_hover.png", [] { return CornerButton(CornerGlyph::kRestore, true); }},
           {"images/top_right_corner/close_normal.png", [] { return CornerButton(CornerGlyph::kClose, false); }},
           {"images/top_right_corner/close_hover.png", [] { return CornerButton(CornerGlyph::kClose, true); }},
           {"images_st/common/return.png", ReturnButton},
           {"images/chatitem/head_pic_tc.png", ChatAvatar},
           {"images/chatitem/bg_head.png", ChatAvatarRing},
           {"images_st/chatitem/icon_text_normal.png", [] { return ChatPhraseIcon(Hex(0xFF999999)); }},
           {"images_st/chatitem/icon_text_hover.png", [] { return ChatPhraseIcon(kRed); }},
           {"images_st/chatitem/icon_text_focus.png", [] { return ChatPhraseIcon(Hex(0xFFD93636)); }},
           {"images_st/chatitem/icon_screenshot_normal.png", [] { return ChatScreenshotIcon(Hex(0xFF999999)); }},
           {"images_st/chatitem/icon_screenshot_hover.png", [] { return ChatScreenshotIcon(kRed); }},
           {"images_st/chatitem/icon_screenshot_focus.png", [] { return ChatScreenshotIcon(Hex(0xFFD93636)); }},
           {"images_st/setting_center/close_normal.png", [] { return ChatClose(Hex(0xFF999999)); }},
           {"images_st/setting_center/close_hover.png", [] { return ChatClose(Hex(0xFF333333)); }},
           {"images_st/setting_center/btn_02_normal.png", [] { return Button(kRed, kRed); }},
           {"images_st/setting_center/btn_02_hover.png", [] { return Button(Hex(0xFFFF6A6A), Hex(0xFFFF6A6A)); }},
           {"systemtray/main_normal.png", [] { return TrayRow(false, 0); }},
           {"systemtray/main_hover.png", [] { return TrayRow(false, 0xFFF0F4FA); }},
           {"systemtray/main_active.png", [] { return TrayRow(false, 0xFFE1E9F5); }},
           {"systemtray/quit_normal.png", [] { return TrayRow(true, 0); }},
           {"systemtray/quit_hover.png", [] { return TrayRow(true, 0xFFF0F4FA); }},
           {"systemtray/quit_active.png", [] { return TrayRow(true, 0xFFE1E9F5); }},
           {"images_st/test_feedback/bg_star0.png", [] { return TestResultCard(0); }},
           {"images_st/test_feedback/bg_star1.png", [] { return TestResultCard(1); }},
           {"images_st/test_feedback/bg_star2.png", [] { return TestResultCard(2); }},
           {"images_st/test_feedback/bg_star3.png", [] { return TestResultCard(3); }},
           {"images_st/test_feedback/1_right.png", [] { return TestMark(1, true); }},
           {"images_st/test_feedback/1_wrong.png", [] { return TestMark(1, false); }},
           {"images_st/test_feedback/2_right.png", [] { return TestMark(2, true); }},
           {"images_st/test_feedback/2_wrong.png", [] { return TestMark(2, false); }},
           {"images_st/test_feedback/3_right.png", [] { return TestMark(3, true); }},
           {"images_st/test_feedback/3_wrong.png", [] { return TestMark(3, false); }},
           {"images_st/test_feedback/split.png", TestSplit},
           {"images_st/common/report_normal.png", [] { return ReportButton(kRed); }},
           {"images_st/common/report_disable.png", [] { return ReportButton(Hex(0xFFFFB3B3)); }},
           {"images_st/common/close_normal.png", [] { return SmallClose(Hex(0xFF999999)); }},
           {"images_st/common/close_hover.png", [] { return SmallClose(Hex(0xFF333333)); }},
           {"images/update/logo.png", [] { return ProgramIconPicture(80); }},
           {"images/update/check_normal.png", [] { return CheckBox(false); }},
           {"images/update/check_selected.png", [] { return CheckBox(true); }},
           {"images/update/min_normal.png", [] { return MinimiseButton(Hex(0xFF999999)); }},
           {"images/update/min_hover.png", [] { return MinimiseButton(Hex(0xFF333333)); }},
           {"images/update/download_err.png", DownloadFailedPicture},
           {"images_st/login/login_bk.png", LoginBack},
           {"images_st/login/proxy_normal.png", [] { return ProxyButton(false); }},
           {"images_st/login/proxy_hover.png", [] { return ProxyButton(true); }},
           {"images_st/login/check_normal.png", [] { return CheckBox(false); }},
           {"images_st/login/check_selected.png", [] { return CheckBox(true); }},
           {"images_st/common/main_logo_st.png", [] { return MainLogo(76, 28, false); }},
           {"main_logo.png", [] { return MainLogo(86, 20, true); }},
           {"yellowbar_bg.png", YellowBarBack},
           {"images_st/login/btn_login_disable.png", [] { return Button(Hex(0xFF9CC8FF), Hex(0xFF9CC8FF)); }},
           {"images/title_bar/01.png", [] { return TitleBarPiece(120, 36, true); }},
           {"images/title_bar/03.png", [] { return TitleBarPiece(4, 36, false); }},
           {"images/title_bar/04.png", [] { return TitleBarPiece(160, 36, false); }},
           {"images_st/title_bar/02.png", [] { return TitleBarPiece(440, 40, true); }},
           {"images_st/title_bar/03.png", [] { return TitleBarPiece(4, 40, false); }},
           {"images_st/title_bar/04.png", [] { return TitleBarPiece(160, 40, false); }},
           {"images_st/device_check/Wave_Mute_st.png", [] { return LevelBar(Hex(0xFFDDE1E6)); }},
           {"images_st/device_check/Wave_Sound_st.png", [] { return LevelBar(kGreen); }},
           {"images_st/device_check/mic_st.png", MicrophonePicture},
           {"images_st/device_check/combo_normal.png", [] { return ComboBox(Hex(0xFFDDE1E6)); }},
           {"images_st/device_check/combo_hot.png", [] { return ComboBox(kBlue); }},
           {"images_st/device_check/btn_disabled.png", [] { return Button(Hex(0xFF9CC8FF), Hex(0xFF9CC8FF)); }},
           {"images_st/device_check/logo.png", [] { return ProgramIconPicture(28); }},
           {"images_st/device_check/loading.gif", [] { return Spinner(128, 12, 8, 0x00000000); }},
           {"images_st/pen_repair/robot_pen.png", [] { return PenDevicePicture(false); }},
           {"images_st/pen_repair/tstudy_pen.png", [] { return PenDevicePicture(true); }},
           {"images_st/pen_remind/pad_turn.gif", PadTurnAnimation},
           {"images_st/player/play_normal.png", [] { return PlayerPlayButton(false, 0xFFFFFFFF); }},
           {"images_st/player/play_hover.png", [] { return PlayerPlayButton(false, 0xFF8CC2FF); }},
           {"images_st/player/pause_normal.png", [] { return PlayerPlayButton(true, 0xFFFFFFFF); }},
           {"images_st/player/pause_hover.png", [] { return PlayerPlayButton(true, 0xFF8CC2FF); }},
           {"images_st/player/track.png", [] { return PlayerTrack(0x80FFFFFF); }},
           {"images_st/player/track_played.png", [] { return PlayerTrack(0xFF2A89FF); }},
           {"images_st/player/thumb.png", PlayerThumb},
           {"images_st/player/speed_bk.png", [] {
              // Pictures used in one place are drawn right in the table. This one is a dark plate
              // at alpha 230 / 255, about 0.9.
              Canvas c(66, 160);
              c.Fill(RoundRect(0, 0, 66, 160, 6), Hex(0xE61E2228));
              return Png(c);
            }},
           {"slider/point.png", [] {
              // The radius is half the height, so the mark is a small pill.
              Canvas c(10, 6);
              c.Fill(RoundRect(0, 0, 10, 6, 3), Hex(0xFFFFB400));
              return Png(c);
            }},
           {"images/picture_viwer/Rectangle.png", PictureBackdrop},
           {"images_st/picture_editor/left_normal.png", [] { return ToolButton(ToolGlyph::kTurnLeft, 48, 32, kGlyph, kWhite); }},
           {"images_st/picture_editor/left_hover.png", [] { return ToolButton(ToolGlyph::kTurnLeft, 48, 32, kBlue, Hex(0xFFEAF3FF)); }},
           {"images_st/picture_editor/right_normal.png", [] { return ToolButton(ToolGlyph::kTurnRight, 48, 32, kGlyph, kWhite); }},
           {"images_st/picture_editor/right_hover.png", [] { return ToolButton(ToolGlyph::kTurnRight, 48, 32, kBlue, Hex(0xFFEAF3FF)); }},
       }},
      {"aulix_st",
       {
           {"images_st/chat/quick_reply.png", [] { return ChatToolIcon(false, kGlyph, Rgba{0, 0, 0, 0}); }},
           {"images_st/chat/quick_reply_hover.png", [] { return ChatToolIcon(false, kBlue, Hex(0xFFEAF3FF)); }},
           {"images_st/chat/screenshot.png", [] { return ChatToolIcon(true, kGlyph, Rgba{0, 0, 0, 0}); }},
           {"images_st/chat/screenshot_hover.png", [] { return ChatToolIcon(true, kBlue, Hex(0xFFEAF3FF)); }},
           {"images_st/chat/screenshot_disabled.png", [] { return ChatToolIcon(true, Hex(0xFFC8CDD3), Rgba{0, 0, 0, 0}); }},
           {"images/picture_viwer/Rectangle.png", PictureBackdrop},
           {"images/msgbox/close_normal.png", [] { return CloseButton(kWhite, Rgba{0, 0, 0, 0}); }},
           {"images/msgbox/close_hot.png", [] { return CloseButton(kWhite, Hex(0x33FFFFFF)); }},
           {"images/picture_viwer/delete_normal.png", [] { return DeleteBadge(false); }},
           {"images/picture_viwer/delete_hover.png", [] { return DeleteBadge(true); }},
           {"images_st/picture_editor/left_normal.png", [] { return ToolButton(ToolGlyph::kTurnLeft, 48, 32, kGlyph, kWhite); }},
           {"images_st/picture_editor/left_hover.png", [] { return ToolButton(ToolGlyph::kTurnLeft, 48, 32, kBlue, Hex(0xFFEAF3FF)); }},
           {"images_st/picture_editor/zoom_in_normal.png", [] { return ToolButton(ToolGlyph::kPlus, 48, 32, kGlyph, kWhite); }},
           {"images_st/picture_editor/zoom_in_hover.png", [] { return ToolButton(ToolGlyph::kPlus, 48, 32, kBlue, Hex(0xFFEAF3FF)); }},
           {"images_st/picture_editor/zoom_out_normal.png", [] { return ToolButton(ToolGlyph::kMinus, 48, 32, kGlyph, kWhite); }},
           {"images_st/picture_editor/zoom_out_hover.png", [] { return ToolButton(ToolGlyph::kMinus, 48, 32, kBlue, Hex(0xFFEAF3FF)); }},
           {"pen_icons/Pen_Blue.png", [] { return PenTipMarker(0xFF0000FF); }},
           {"pen_icons/Pen_Red.png", [] { return PenTipMarker(0xFFFF0000); }},
           {"pen_icons/Pen_Black.png", [] { return PenTipMarker(0xFF000000); }},
           {"pen_icons/pen_green.png", [] { return PenTipMarker(0xFF009911); }},
           {"pen_icons/pen_orange.png", [] { return PenTipMarker(0xFFF37719); }},
           {"pen_icons/Pen_BlackBlue.png", [] { return PenTipMarker(0xFF0750C0); }},
           {"pen_icons/Pen_purple.png", [] { return PenTipMarker(0xFFB94DE0); }},
           {"images/msgbox/btn_blue_normal.png", [] { return Button(kBlue, kBlue); }},
           {"images/msgbox/btn_blue_hot.png", [] { return Button(kBlueHot, kBlueHot); }},
           {"images/msgbox/btn_blue_pushed.png", [] { return Button(kBluePushed, kBluePushed); }},
           {"images/msgbox/btn_white_normal.png", [] { return Button(kWhite, Hex(0xFFC8CDD3)); }},
           {"images/msgbox/btn_white_hot.png", [] { return Button(kWhite, kBlue); }},
           {"images/msgbox/btn_white_pushed.png", [] { return Button(Hex(0xFFEAF3FF), kBlue); }},
           {"images_st/common/close_normal.png", [] { return SmallClose(Hex(0xFF999999)); }},
           {"images_st/common/close_hover.png", [] { return SmallClose(Hex(0xFF333333)); }},
           {"images/classroom/bg.png", RecessBack},
           {"images/classroom/title-bg.png", RecessTitlePlate},
           {"images/classroom/picture_st.png", RecessPicture},
           {"images_st/test/combo_normal.png", [] { return ComboBox(Hex(0xFFDDE1E6)); }},
           {"images_st/test/combo_hot.png", [] { return ComboBox(kBlue); }},
           {"images_st/test/combo_disabled.png", [] { return ComboBox(Hex(0xFFEEF0F2)); }},
           {"images_st/test/btn_disabled.png", [] { return Button(Hex(0xFF9CC8FF), Hex(0xFF9CC8FF)); }},
           {"images_st/qa/upload.png", [] { return UploadIcon(kBlue); }},
           {"images_st/guide/01.png", [] { return GuidePicture(1); }},
           {"images_st/guide/02.png", [] { return GuidePicture(2); }},
           {"images_st/guide/03.png", [] { return GuidePicture(3); }},
           {"images_st/guide/line.png", GuideLine},
           {"images_st/guide/toolbar.png", GuideToolbar},
           {"images_st/pen_repair/robot_pen.png", [] { return PenDevicePicture(false); }},
           {"images_st/pen_repair/tstudy_pen.png", [] { return PenDevicePicture(true); }},
           {"images/risk/warn_bk_image1.png", [] { return WarningBack(0xF2F0A020); }},
           {"images/risk/warn_bk_image2.png", [] { return WarningBack(0xF2F07820); }},
           {"images/risk/warn_bk_image3.png", [] { return WarningBack(0xF2E5484D); }},
           {"images/risk/ico_warn.png", WarningMark},
           {"images_st/device_check/68_68_st.gif", [] { return Spinner(138, 12, 8, 0xFFFFFFFF); }},
           {"images/hall/empty_400.png", EmptyPage},
           {"images/courseware_load/empty_400.png", EmptyPage},
           {"images/courseware_load/loading.png", [] { return CoursewareLoadMark(0); }},
           {"images/courseware_load/ready.png", [] { return CoursewareLoadMark(1); }},
           {"images/courseware_load/failed.png", [] { return CoursewareLoadMark(2); }},
           {"images/courseware_load/bubble.png", CoursewareBubble},
           {"images/title_bar/01.png", [] { return TitleBarPiece(120, 36, true); }},
           {"images/title_bar/02.png", [] { return TitleBarPiece(196, 36, false); }},
           {"images/title_bar/03.png", [] { return TitleBarPiece(4, 36, false); }},
           {"images/title_bar/04.png", [] { return TitleBarPiece(160, 36, false); }},
           {"images/top_right_corner/min_normal.png", [] { return CornerButton(CornerGlyph::kMin, false); }},
           {"images/top_right_corner/min_hover.png", [] { return CornerButton(CornerGlyph::kMin, true); }},
           {"images/top_right_corner/max_normal.png", [] { return CornerButton(CornerGlyph::kMax, false); }},
           {"images/top_right_corner/max_hover.png", [] { return CornerButton(CornerGlyph::kMax, true); }},
           {"images/top_right_corner/unmax_normal.png", [] { return CornerButton(CornerGlyph::kRestore, false); }},
           {"images/top_right_corner/unmax_hover.png", [] { return CornerButton(CornerGlyph::kRestore, true); }},
           {"images/top_right_corner/close_normal.png", [] { return CornerButton(CornerGlyph::kClose, false); }},
           {"images/top_right_corner/close_hover.png", [] { return CornerButton(CornerGlyph::kClose, true); }},
           {"images/tools_bar/im_st.png", [] { return ToolsButton(false, false); }},
           {"images/tools_bar/im_focus_st.png", [] { return ToolsButton(false, true); }},
           {"images/tools_bar/main_setting_st.png", [] { return ToolsButton(true, false); }},
           {"images/tools_bar/main_setting_focus_st.png", [] { return ToolsButton(true, true); }},
           {"images_st/palette/selected.png", [] { return SwatchRing(24); }},
           {"images_st/palette/selected_small.png", [] { return SwatchRing(20); }},
           {"images_st/palette/shape_rect.png", [] { return ShapeToolPicture(0, false); }},
           {"images_st/palette/shape_rect_on.png", [] { return ShapeToolPicture(0, true); }},
           {"images_st/palette/shape_circle.png", [] { return ShapeToolPicture(1, false); }},
           {"images_st/palette/shape_circle_on.png", [] { return ShapeToolPicture(1, true); }},
           {"images_st/palette/shape_tria.png", [] { return ShapeToolPicture(2, false); }},
           {"images_st/palette/shape_tria_on.png", [] { return ShapeToolPicture(2, true); }},
           {"images_st/palette/shape_diamon.png", [] { return ShapeToolPicture(3, false); }},
           {"images_st/palette/shape_diamon_on.png", [] { return ShapeToolPicture(3, true); }},
           {"images_st/palette/shape_line.png", [] { return ShapeToolPicture(4, false); }},
           {"images_st/palette/shape_line_on.png", [] { return ShapeToolPicture(4, true); }},
           {"images_st/palette/board_blank.png", [] { return BoardChoiceIcon(0); }},
           {"images_st/palette/board_image.png", [] { return BoardChoiceIcon(1); }},
           {"images_st/palette/board_ppt.png", [] { return BoardChoiceIcon(2); }},
           {"images_st/tools_bar/pen.png", [] { return ToolIcon(0, 0); }},
           {"images_st/tools_bar/pen_hot.png", [] { return ToolIcon(0, 1); }},
           {"images_st/tools_bar/pen_on.png", [] { return ToolIcon(0, 2); }},
           {"images_st/tools_bar/mouse.png", [] { return ToolIcon(1, 0); }},
           {"images_st/tools_bar/mouse_hot.png", [] { return ToolIcon(1, 1); }},
           {"images_st/tools_bar/mouse_on.png", [] { return ToolIcon(1, 2); }},
           {"images_st/tools_bar/eraser.png", [] { return ToolIcon(2, 0); }},
           {"images_st/tools_bar/eraser_hot.png", [] { return ToolIcon(2, 1); }},
           {"images_st/tools_bar/eraser_on.png", [] { return ToolIcon(2, 2); }},
           {"images_st/tools_bar/text.png", [] { return ToolIcon(3, 0); }},
           {"images_st/tools_bar/text_hot.png", [] { return ToolIcon(3, 1); }},
           {"images_st/tools_bar/text_on.png", [] { return ToolIcon(3, 2); }},
           {"images_st/tools_bar/mark.png", [] { return ToolIcon(4, 0); }},
           {"images_st/tools_bar/mark_hot.png", [] { return ToolIcon(4, 1); }},
           {"images_st/tools_bar/mark_on.png", [] { return ToolIcon(4, 2); }},
           {"images_st/tools_bar/eye.png", [] { return ToolIcon(5, 0); }},
           {"images_st/tools_bar/eye_hot.png", [] { return ToolIcon(5, 1); }},
           {"images_st/tools_bar/eye_on.png", [] { return ToolIcon(5, 2); }},
           {"images_st/tools_bar/extend.png", [] { return ToolIcon(6, 0); }},
           {"images_st/tools_bar/extend_hot.png", [] { return ToolIcon(6, 1); }},
           {"images_st/tools_bar/extend_on.png", [] { return ToolIcon(6, 2); }},
           {"images_st/tools_bar/toolbar_bg.png", ToolsBarBack},
           {"images_st/tools_bar/separator.png", [] {
              // A hairline of two pixels with round ends; its height of 12 is the line's own,
              // without any space round it.
              Canvas c(2, 12);
              c.Fill(RoundRect(0, 0, 2, 12, 1), Hex(0xFFD9DDE3));
              return Png(c);
            }},
           {"images/browser_tabs_bar/tag_normal.png", [] { return TabPlate(Hex(0xFFDDE2E9), Hex(0xFFC8CED6)); }},
           {"images/browser_tabs_bar/tag_foct.png", [] { return TabPlate(kWhite, Hex(0xFFC8CED6)); }},
           {"images/browser_tabs_bar/tag_hover.png", [] { return TabPlate(Hex(0xFFEEF1F5), Hex(0xFFC8CED6)); }},
           {"images/browser_tabs_bar/icon_broad.png", [] { return TabIcon(1, true); }},
           {"images/browser_tabs_bar/icon_broad_gray.png", [] { return TabIcon(1, false); }},
           {"images/browser_tabs_bar/icon_image.png", [] { return TabIcon(2, true); }},
           {"images/browser_tabs_bar/icon_image_gray.png", [] { return TabIcon(2, false); }},
           {"images/browser_tabs_bar/icon_ppt.png", [] { return TabIcon(3, true); }},
           {"images/browser_tabs_bar/icon_ppt_gray.png", [] { return TabIcon(3, false); }},
           {"images/browser_tabs_bar/add_tab.png", [] { return StripGlyph(0, false); }},
           {"images/browser_tabs_bar/add_tab_hot.png", [] { return StripGlyph(0, true); }},
           {"images/browser_tabs_bar/close.png", [] { return StripGlyph(1, false); }},
           {"images/browser_tabs_bar/close_hot.png", [] { return StripGlyph(1, true); }},
           {"images/browser_tabs_bar/arrow_left.png", [] { return StripGlyph(2, false); }},
           {"images/browser_tabs_bar/arrow_left_hot.png", [] { return StripGlyph(2, true); }},
           {"images/browser_tabs_bar/arrow_right.png", [] { return StripGlyph(3, false); }},
           {"images/browser_tabs_bar/arrow_right_hot.png", [] { return StripGlyph(3, true); }},
           {"images/tools_bar/red_dot.png", RedDot},
       }},
      {"vellix",
       {
           {"penIcon/pen_black.png", [] { return PenIcon(0xFF333333); }},
           {"penIcon/pen_blue.png", [] { return PenIcon(0xFF2A89FF); }},
           {"penIcon/pen_green.png", [] { return PenIcon(0xFF35C46A); }},
           {"penIcon/pen_orange.png", [] { return PenIcon(0xFFFF9800); }},
           {"penIcon/pen_red.png", [] { return PenIcon(0xFFF44336); }},
           {"scroll1.png", CanvasScroll},
       }},
  };
  return skins;
}

// Reads a whole file as bytes. It fails just when the file can't be opened, and then leaves *out
// alone; an empty file succeeds with no bytes.
bool ReadFile(const fs::path& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Creates the missing folders above the file, then replaces what is there. A failed opening and a
// failed write both stay in the stream's state, so the one test at the end covers them.
bool WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Packs the entries in the map's order, which is sorted by name, so equal contents give the same
// sequence of entries from one run to the next.
bool WriteZip(const fs::path& path, const std::map<std::string, Bytes>& entries) {
  fs::create_directories(path.parent_path());
  // Written under a temporary name beside the target, so a failure part of the way leaves an
  // earlier archive as it was.
  std::string tmp = path.string() + ".tmp";
  zipFile zip = zipOpen(tmp.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const auto& [name, bytes] : entries) {
    // A fixed time stamp: the archive changes only when its contents do.
    zip_fileinfo info{};
    // Year and day are set while the month stays 0, which is January here. The day has to be set
    // as well, because days count from 1.
    info.tmz_date.tm_year = 2020;
    info.tmz_date.tm_mday = 1;
    // Once a step has failed, `ok &&` skips the remaining calls, so no data is written to an entry
    // that was not opened.
    ok = ok && zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  // zipClose() stands first so that it runs even after a failure: it writes the archive's
  // directory and frees the handle. With the operands swapped a failed run would leave the file
  // open.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  // The rename comes after the close, when the file is complete, and takes the place of an older
  // archive.
  if (ok) fs::rename(tmp, path);
  return ok;
}

// --- Rewards: beans, thumbs-up and cup animations, praise badges ----------
// Colour GIFs: index 0 is transparent, 1..216 a 6 x 6 x 6 colour cube.
// Frames cover a rectangle of the screen and are cleared back to
// transparent after they show, so each frame draws its whole rectangle.
// The codes are real LZW: the 800 x 600 beans animations stay small.

struct ColourFrame {
  // Where the frame's upper left corner lies in the animation. The frame's size is that of its
  // canvas, and the rectangle must stay within the size given to ColourGif().
  int x = 0, y = 0;
  Canvas canvas;
  // In hundredths of a second, as in GifFrame.
  int delay_cs = 6;
};

unsigned char CubeIndex(const Rgba& c) {
  // Alpha is cut at one half, as a GIF pixel is either clear or solid; soft edges over a clear
  // ground become hard ones.
  if (c.a < 0.5f) return 0;
  // Rounds a channel to one of six levels. kGold, 0xFFFFC23D, gives 5, 4 and 1, so its index is 1
  // + 180 + 24 + 1 = 206. The highest index is 216 for white, and 0 stays free for clear.
  auto level = [](float v) { return std::clamp(static_cast<int>(std::lround(v * 5)), 0, 5); };
  return static_cast<unsigned char>(1 + level(c.r) * 36 + level(c.g) * 6 + level(c.b));
}

// Turns a frame's indices into GIF's LZW stream: the longest run already in the table is sent as
// one code, and that run plus the next pixel becomes a new entry. Three pixels of index 5 give 256
// (clear), 5, 258 (the run 5 5) and 257 (end).
Bytes LzwCodes(const std::vector<unsigned char>& indices) {
  const unsigned kClear = 256, kEnd = 257;
  BitWriter bits;
  // A run is named by the code of all but its last pixel and by that pixel, so no run has to be
  // stored in full. Codes stay below 4096, so the key needs 20 bits.
  std::map<uint32_t, unsigned> table;  // (prefix << 8 | byte) -> code
  // The first code free for a run; 256 and 257 are taken. next and width must stay in step with
  // what a decoder works out by itself, as neither is sent.
  unsigned next = 258;
  int width = 9;
  bits.Put(kClear, width);
  // Without pixels there is no first prefix, so just clear and end are sent.
  if (indices.empty()) {
    bits.Put(kEnd, width);
    return bits.Finish();
  }
  unsigned prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    uint32_t key = (prefix << 8) | indices[i];
    auto found = table.find(key);
    if (found != table.end()) {
      // The run is known, so nothing is sent yet; the search goes on from its code with the next
      // pixel.
      prefix = found->second;
      continue;
    }
    bits.Put(prefix, width);
    // Codes are at most 12 bits wide, so 4096 is the end of the table.
    if (next < 4096) {
      table[key] = next++;
      // The decoder widens its codes one code later than the encoder adds it.
      if (next > (1u << width) && width < 12) ++width;
    } else {
      // The table is full: the clear code goes out at the present width of 12, and then table,
      // next code and width all start again. Leaving one of them out would put the encoder out of
      // step with the decoder.
      bits.Put(kClear, width);
      table.clear();
      next = 258;
      width = 9;
    }
    // The pixel that did not fit the run begins the next one.
    prefix = indices[i];
  }
  // The last run is still waiting when the pixels end, so it is always sent here.
  bits.Put(prefix, width);
  // The decoder adds an entry for that last code too before it reads the end.
  if (next < 4096 && next + 1 > (1u << width) && width < 12) ++width;
  bits.Put(kEnd, width);
  return bits.Finish();
}

// Like Gif(), but with the colour cube as palette, a rectangle of its own for each frame and real
// LZW codes. w and h are the whole animation's size, which may be larger than any frame.
Bytes ColourGif(int w, int h, const std::vector<ColourFrame>& frames) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(&out, w);
  Put16(&out, h);
  out.insert(out.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) {
    // The reverse of CubeIndex(): entry 206 gives c = 205 and so the levels 5, 4 and 1, times 51
    // the colour (255, 204, 51). Entry 0 and those above 216 are black and unused by the frames.
    int c = i - 1;
    bool cube = i >= 1 && i <= 216;
    out.push_back(static_cast<unsigned char>(cube ? (c / 36) * 51 : 0));
    out.push_back(static_cast<unsigned char>(cube ? ((c / 6) % 6) * 51 : 0));
    out.push_back(static_cast<unsigned char>(cube ? (c % 6) * 51 : 0));
  }
  const unsigned char loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  out.insert(out.end(), std::begin(loop), std::end(loop));
  for (const ColourFrame& f : frames) {
    // The packed byte 0x09 is disposal 2, which clears the frame's rectangle after it shows, plus
    // the flag that the transparent index counts.
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x09});
    Put16(&out, f.delay_cs);
    out.insert(out.end(), {0, 0, 0x2C});
    // The rectangle is the frame's own place and canvas size, so a frame that covers a part stores
    // just that part.
    Put16(&out, f.x);
    Put16(&out, f.y);
    Put16(&out, f.canvas.width());
    Put16(&out, f.canvas.height());
    out.push_back(0);
    out.push_back(8);
    Bytes rgba = f.canvas.Pixels();
    std::vector<unsigned char> indices;
    indices.reserve(rgba.size() / 4);
    for (size_t p = 0; p < rgba.size(); p += 4)
      indices.push_back(CubeIndex(Rgba{rgba[p] / 255.f, rgba[p + 1] / 255.f, rgba[p + 2] / 255.f, rgba[p + 3] / 255.f}));
    Bytes data = LzwCodes(indices);
    // Blocks of at most 255 bytes, each after its length, and a zero at the end, as in Gif().
    for (size_t i = 0; i < data.size(); i += 255) {
      size_t n = std::min<size_t>(255, data.size() - i);
      out.push_back(static_cast<unsigned char>(n));
      out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

// The colours of the reward animations. They are reduced to the six levels per channel of the cube
// in the GIFs, but keep their exact value in the PNG badges.
constexpr Rgba kBeanBrown = Hex(0xFFB86A2E);
constexpr Rgba kBeanLight = Hex(0xFFE6A15C);
constexpr Rgba kGold = Hex(0xFFFFC23D);
constexpr Rgba kGoldDeep = Hex(0xFFE08A1E);
constexpr Rgba kBowl = Hex(0xFF2A89FF);
constexpr Rgba kBowlDark = Hex(0xFF1F5FB8);

// A bean lying at (cx, cy): an oval with its pale crease.
void DrawBean(Canvas* c, float cx, float cy, float size) {
  float rx = size, ry = size * 0.7f;
  // Not a true distance: the point is scaled to a unit circle and the result brought back to
  // pixels by the smaller radius. The edge itself is exact; its softness varies a little along the
  // longer axis, which does not show at this size.
  Shape oval = [=](float x, float y) {
    float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
  };
  c->FillBox(oval, kBeanBrown, cx - rx - 2, cy - ry - 2, cx + rx + 2, cy + ry + 2);
  // The crease lies a little above the middle and is limited to the bean's own box.
  c->FillBox(Segment(cx - rx * 0.45f, cy - ry * 0.15f, cx + rx * 0.45f, cy - ry * 0.15f, size * 0.22f), kBeanLight,
             cx - rx, cy - ry, cx + rx, cy + ry);
}

// The bowl the beans fall into; its top edge at y, centred on cx.
void DrawBowl(Canvas* c, float cx, float y) {
  Shape bowl = [=](float x, float py) {
    // Half an ellipse 100 wide and 60 deep: the larger of it and y - py cuts off what is above the
    // top edge. In this lambda y is the bowl's top and py the pixel's row.
    float dx = (x - cx) / 100.f, dy = (py - y) / 60.f;
    float ellipse = (std::sqrt(dx * dx + dy * dy) - 1) * 60.f;
    return std::max(ellipse, y - py);
  };
  c->FillBox(bowl, kBowl, cx - 102, y - 2, cx + 102, y + 62);
  // The rim is drawn over the cut edge and reaches 6 pixels above and below it, so beans resting
  // in the bowl must be drawn after it to stay visible.
  c->FillBox(RoundRect(cx - 104, y - 6, cx + 104, y + 6, 6), kBowlDark, cx - 106, y - 8, cx + 106, y + 8);
}

// Where the k-th bean (0-based) rests in the bowl whose top is at y.
std::pair<float, float> BeanPlace(int k, float cx, float y) {
  // Offsets from the bowl's centre. The first five fill the lower row from the middle outwards,
  // the next five lie 18 pixels higher between them: bean 5 rests at cx - 17, y - 26. Numbers from
  // 10 on repeat the offsets in the upper row.
  static const float dx[] = {0, -34, 34, -68, 68, -17, 17, -51, 51, 0};
  int row = k < 5 ? 0 : 1;
  return {cx + dx[k % 10], y - 8 - row * 18};
}

// Both classrooms show the beans window at 640 x 480, the animation
// stretched to it, and draw the caption unscaled at fixed window
// coordinates: the plates lie where the caption lands at that size.
constexpr float kBeansShownScale = 640.f / 800.f;

// Left, top, right and bottom edges; the same type serves window coordinates and those of a frame.
struct Box {
  float x0, y0, x1, y1;
};
// Around every caption of a count other than 1 (the widest with a
// two-digit count), and around the one-bean caption; window coordinates.
constexpr Box kManyBeansPlate{242, 186, 504, 290};
// The smaller plate for the one-bean caption. OneBeanAnimation() converts it with PlateInFrame()
// before use, as BeansAnimation() does with the other.
constexpr Box kOneBeanPlate{216, 176, 444, 276};
// The frames' rectangle in the animation.
constexpr int kBeansFrameX = 200, kBeansFrameY = 120, kBeansFrameW = 460, kBeansFrameH = 390;

// A plate in the coordinates of a frame of the animation.
Box PlateInFrame(const Box& b) {
  // Dividing by the scale of 0.8 goes from the window back to the animation, then the frame's
  // corner is taken off. For kManyBeansPlate the left edge is 242 / 0.8 - 200 = 102.5 and the
  // right one 504 / 0.8 - 200 = 430.
  return Box{b.x0 / kBeansShownScale - kBeansFrameX, b.y0 / kBeansShownScale - kBeansFrameY,
             b.x1 / kBeansShownScale - kBeansFrameX, b.y1 / kBeansShownScale - kBeansFrameY};
}

// The plate behind the caption, grown by `scale` from its centre.
void DrawBanner(Canvas* c, const Box& box, float scale) {
  // A plate of no size is skipped; below 0 its corners would change places.
  if (scale <= 0) return;
  const float x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
  // The half sizes are scaled round the box's own centre, so the plate grows and shrinks in place.
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hw = (x1 - x0) / 2 * scale, hh = (y1 - y0) / 2 * scale;
  c->FillBox(RoundRect(cx - hw, cy - hh, cx + hw, cy + hh, 18 * scale), kGoldDeep, cx - hw - 1, cy - hh - 1, cx + hw + 1,
             cy + hh + 1);
  // The lighter plate is 5 pixels smaller on each side at any scale, so the darker border keeps
  // its width while the plate grows.
  c->FillBox(RoundRect(cx - hw + 5, cy - hh + 5, cx + hw - 5, cy + hh - 5, 14 * scale), kGold, cx - hw, cy - hh, cx + hw,
             cy + hh);
}

void DrawSparkles(Canvas* c, float cx, float cy, float radius, int frame) {
  for (int i = 0; i < 6; ++i) {
    // Six stars evenly spread, the whole circle turning by a fiftieth of a turn with each frame.
    float a = (i / 6.f + frame * 0.02f) * 6.2831853f;
    // The circle is flattened to 0.45 of its height, so the stars run round the wide plate.
    float sx = cx + radius * std::cos(a), sy = cy + radius * 0.45f * std::sin(a);
    // The size swings between 3 and 9; adding i keeps the stars from swinging all at once.
    float size = 6 + 3 * std::sin(frame * 0.4f + i);
    c->FillBox(Star(sx, sy, size), kGold, sx - size - 2, sy - size - 2, sx + size + 2, sy + size + 2);
  }
}

// The beans of a reward, 800 x 600: frames 0 to 92 count beans into the
// bowl, one at each stop frame of the beans table; frames 93 to 157 are
// the ending, a plate for the caption over the full bowl.
Bytes BeansAnimation() {
  // The frame at which each bean has come to rest. A caller that wants n beans can stop at entry n
  // - 1, so these numbers must fit the table the program uses.
  const int stops[] = {16, 23, 31, 40, 48, 55, 63, 71, 79, 92};
  const Box plate = PlateInFrame(kManyBeansPlate);
  // In the frame's rectangle, the bowl under the plate.
  const float cx = (plate.x0 + plate.x1) / 2, bowl_y = 310;
  // All 158 frames are drawn before any is encoded. Together they last 96 + 231 hundredths for the
  // counting and 42 + 522 for the ending, about 8.9 seconds.
  std::vector<ColourFrame> frames;
  for (int f = 0; f < 158; ++f) {
    ColourFrame frame{kBeansFrameX, kBeansFrameY, Canvas(kBeansFrameW, kBeansFrameH), 6};
    Canvas& c = frame.canvas;
    if (f < 93) {
      int landed = 0;
      // The number of stops already reached: none in frame 15, one in frame 16, two in frame 23
      // and ten in frame 92.
      for (int s : stops) landed += f >= s ? 1 : 0;
      DrawBowl(&c, cx, bowl_y);
      for (int k = 0; k < landed; ++k) {
        auto [bx, by] = BeanPlace(k, cx, bowl_y);
        DrawBean(&c, bx, by, 16);
      }
      // In frame 92 all ten have landed, and stops[10] does not exist.
      if (landed < 10) {
        // Each bean starts when the one before it lands: the second falls from frame 16 to 23, so
        // t is 0 in frame 16 and 6 / 7 in frame 22. In frame 23 it counts as landed and is drawn
        // by the loop above.
        int from = landed == 0 ? 0 : stops[landed - 1], to = stops[landed];
        float t = static_cast<float>(f - from) / std::max(1, to - from);
        auto [bx, by] = BeanPlace(landed, cx, bowl_y);
        // The square of t makes the fall speed up, from y = 20 down to the bean's place.
        DrawBean(&c, bx, 20 + (by - 20) * t * t, 16);
      }
      frame.delay_cs = f < 16 ? 6 : 3;
    } else {
      // Whatever the count, the ending shows a heap rather than beans to count.
      DrawBowl(&c, cx, bowl_y);
      // The upper half of an ellipse 88 wide and 34 high, cut off at 4 pixels above the bowl's top
      // edge so that the rim stays visible under it.
      Shape heap = [=](float x, float y) {
        float dx = (x - cx) / 88.f, dy = (y - bowl_y) / 34.f;
        return std::max((std::sqrt(dx * dx + dy * dy) - 1) * 34.f, y - (bowl_y - 4));
      };
      c.FillBox(heap, kBeanBrown, cx - 90, bowl_y - 36, cx + 90, bowl_y);
      // Five pale creases, each second one 8 pixels higher, make the plain heap look like beans.
      for (int k = 0; k < 5; ++k)
        c.FillBox(Segment(cx - 60 + k * 30, bowl_y - 14 - (k % 2) * 8, cx - 48 + k * 30, bowl_y - 14 - (k % 2) * 8, 4),
                  kBeanLight, cx - 70, bowl_y - 34, cx + 70, bowl_y);
      // Whole from frame 94, the caption's first, as a jump lands on 93.
      float grow = f == 93 ? 0.6f : 1.f, shrink = std::min(1.f, (157 - f) / 4.f);
      // The smaller of the two wins: the plate is at 0.6 in frame 93, whole from 94 to 153, and
      // then shrinks to nothing in frame 157.
      DrawBanner(&c, plate, std::min(grow, shrink));
      if (f >= 99 && f <= 153) DrawSparkles(&c, cx, 230, 170, f);
      frame.delay_cs = f < 100 ? 6 : 9;
    }
    frames.push_back(std::move(frame));
  }
  return ColourGif(800, 600, frames);
}

// One bean, 800 x 600, 70 frames: it falls into the bowl, then the plate
// for the caption (frames 25 to 65) comes and goes.
Bytes OneBeanAnimation() {
  // The one-bean caption has a plate of its own, so cx differs from the long animation: (70 + 355)
  // / 2 = 212.5.
  const Box plate = PlateInFrame(kOneBeanPlate);
  const float cx = (plate.x0 + plate.x1) / 2, bowl_y = 310;
  std::vector<ColourFrame> frames;
  for (int f = 0; f < 70; ++f) {
    ColourFrame frame{kBeansFrameX, kBeansFrameY, Canvas(kBeansFrameW, kBeansFrameH), 6};
    Canvas& c = frame.canvas;
    DrawBowl(&c, cx, bowl_y);
    auto [bx, by] = BeanPlace(0, cx, bowl_y);
    // The fall takes 20 frames; after that t stays at 1 and the bean rests in its place.
    float t = std::min(1.f, f / 20.f);
    DrawBean(&c, bx, 20 + (by - 20) * t * t, 18);
    if (f >= 21) {
      // Whole from frame 25, the caption's first.
      float grow = std::min(1.f, (f - 21) / 4.f), shrink = std::min(1.f, (69 - f) / 4.f);
      // Frame 21 still has scale 0 and draws nothing; the plate is whole from 25 to 65, the frames
      // of the caption, and gone again in 69.
      DrawBanner(&c, plate, std::min(grow, shrink));
    }
    if (f >= 27 && f <= 65) DrawSparkles(&c, cx, 230, 170, f);
    // Fast while the bean falls, slower while the caption stands: 60 + 42 + 387 hundredths, about
    // 4.9 seconds.
    frame.delay_cs = f < 20 ? 3 : (f < 27 ? 6 : 9);
    frames.push_back(std::move(frame));
  }
  return ColourGif(800, 600, frames);
}

// A thumb up in a round badge, 26 x 26 at scale 1 around (cx, cy).
void DrawThumb(Canvas* c, float cx, float cy, float s, Rgba badge, Rgba ink) {
  // All the measures are multiples of s round the centre, boxes included, so the same drawing
  // serves the 14-pixel icons and the large animation. Each box is a little larger than its shape
  // for the soft edge.
  c->FillBox(Circle(cx, cy, 13 * s), badge, cx - 14 * s, cy - 14 * s, cx + 14 * s, cy + 14 * s);
  c->FillBox(RoundRect(cx - 5 * s, cy - 2 * s, cx + 6 * s, cy + 7 * s, 2 * s), ink, cx - 6 * s, cy - 3 * s, cx + 7 * s,
             cy + 8 * s);
  // The raised thumb is a slanted stroke that begins inside the hand, so the two join; the narrow
  // plate after it is the cuff, set off by a gap.
  c->FillBox(Segment(cx - 2 * s, cy - 1 * s, cx + 1 * s, cy - 8 * s, 4 * s), ink, cx - 5 * s, cy - 11 * s, cx + 4 * s,
             cy + 2 * s);
  c->FillBox(RoundRect(cx - 9 * s, cy - 1 * s, cx - 6 * s, cy + 7 * s, 1 * s), ink, cx - 10 * s, cy - 2 * s, cx - 5 * s,
             cy + 8 * s);
}

// A cup with two handles on its foot, 26 x 26 at scale 1.
void DrawCup(Canvas* c, float cx, float cy, float s, Rgba badge, Rgba ink) {
  c->FillBox(Circle(cx, cy, 13 * s), badge, cx - 14 * s, cy - 14 * s, cx + 14 * s, cy + 14 * s);
  Shape bowl = [=](float x, float y) {
    // The cup's body is the lower half of an ellipse 6 wide and 9 high whose middle lies at the
    // cup's rim, cy - 6 s; what is above the rim is cut off.
    float dx = (x - cx) / (6 * s), dy = (y - (cy - 6 * s)) / (9 * s);
    return std::max((std::sqrt(dx * dx + dy * dy) - 1) * 6 * s, (cy - 6 * s) - y);
  };
  c->FillBox(bowl, ink, cx - 7 * s, cy - 7 * s, cx + 7 * s, cy + 4 * s);
  // The box ends one unit inside the body's edge at cx - 6 s, so of the ring just the handle
  // outside the cup is drawn, and its inner part does not show. The right handle mirrors it.
  c->FillBox(Ring(cx - 6 * s, cy - 3 * s, 3 * s, 1.5f * s), ink, cx - 11 * s, cy - 8 * s, cx - 5 * s, cy + 2 * s);
  c->FillBox(Ring(cx + 6 * s, cy - 3 * s, 3 * s, 1.5f * s), ink, cx + 5 * s, cy - 8 * s, cx + 11 * s, cy + 2 * s);
  c->FillBox(RoundRect(cx - 1.2f * s, cy + 2 * s, cx + 1.2f * s, cy + 6 * s, 0.5f * s), ink, cx - 2 * s, cy + 1 * s,
             cx + 2 * s, cy + 7 * s);
  c->FillBox(RoundRect(cx - 5 * s, cy + 6 * s, cx + 5 * s, cy + 8.5f * s, 1 * s), ink, cx - 6 * s, cy + 5 * s, cx + 6 * s,
             cy + 9 * s);
}

// 260 x 130: the picture pops up, bounces and rises away.
Bytes PopAnimation(bool cup) {
  std::vector<ColourFrame> frames;
  // One scale per frame: the picture overshoots to 3.3, swings back to 2.9, rests at 3 and then
  // shrinks. The number of frames follows from the table's length.
  const float scales[] = {0.6f, 1.2f, 1.9f, 2.6f, 3.1f, 3.3f, 3.1f, 2.9f, 3.0f, 3.0f, 3.0f, 3.0f,
                          3.0f, 3.0f, 3.0f, 3.0f, 2.8f, 2.5f, 2.1f, 1.6f, 1.0f, 0.5f};
  int n = static_cast<int>(std::size(scales));
  for (int f = 0; f < n; ++f) {
    // The eight frames at rest are shown for 9 hundredths each and the other fourteen for 3, which
    // makes 1.14 seconds.
    ColourFrame frame{0, 0, Canvas(260, 130), f >= 8 && f < 16 ? 9 : 3};
    // From frame 16 on the picture rises by 4 pixels per frame, to 41 in the last one. The largest
    // badge has a radius of 13 * 3.3 = 43 and so fits the height of 130 round y = 65.
    float s = scales[f], cy = 65 - std::max(0, f - 15) * 4.f;
    if (cup) DrawCup(&frame.canvas, 130, cy, s, kGold, kWhite);
    else DrawThumb(&frame.canvas, 130, cy, s, Hex(0xFFFF7A45), kWhite);
    frames.push_back(std::move(frame));
  }
  return ColourGif(260, 130, frames);
}

// The praise window's badges, 53 x 24: a dark pill with its picture at
// the left; the count is the label's text on the right.
Bytes PraiseBadge(int kind) {
  Canvas c(53, 24);
  c.Fill(RoundRect(0, 1, 53, 23, 11), Hex(0x99000000));
  // 0 is the thumb, 1 the cup and 2 the bean, each round (12, 12), which leaves the right side
  // free for the number.
  if (kind == 0) DrawThumb(&c, 12, 12, 0.8f, Hex(0xFFFF7A45), kWhite);
  if (kind == 1) DrawCup(&c, 12, 12, 0.8f, kGold, kWhite);
  if (kind == 2) DrawBean(&c, 12, 12, 8);
  return Png(c);
}

// The recorder bar: a dark pill and the record button's red dot.
Bytes RecorderBarBack() {
  Canvas c(250, 48);
  // The radius is half the height, so the bar has round ends; alpha 0xE6 lets a tenth of the
  // screen through.
  c.Fill(RoundRect(0, 0, 250, 48, 24), Hex(0xE6222B36));
  return Png(c);
}

Bytes RecordIcon() {
  Canvas c(48, 48);
  // A wider disc at a quarter of the strength gives the dot its soft halo.
  c.Fill(Circle(24, 24, 15), Hex(0x40FF4141));
  c.Fill(Circle(24, 24, 9), kRed);
  return Png(c);
}

// The picture whiteboard's wrong-answer toast: a white cross on the toast's
// black, the match of the right answer's check.
Bytes CrossMark(int size, Rgba colour, float width) {
  Canvas c(size, size);
  // Scaled from a 48-pixel grid like Check(), with the stroke width again in final pixels.
  const float s = size / 48.f;
  c.Fill(Segment(15 * s, 15 * s, 33 * s, 33 * s, width), colour);
  c.Fill(Segment(33 * s, 15 * s, 15 * s, 33 * s, width), colour);
  return Png(c);
}

// A table of its own with the shape of the others, so main() can add it for one skin in the same
// way.
const std::map<std::string, Maker>& AnswerToastPictures() {
  static const std::map<std::string, Maker> pictures = {
      {"images/toasts/toast_wrong.png", [] { return CrossMark(48, kWhite, 5); }},
  };
  return pictures;
}

// The first-generation classroom's counters and the recorder bar.
const std::map<std::string, Maker>& ClassroomPopupPictures() {
  static const std::map<std::string, Maker> pictures = {
      {"images/praise/badge_praise.png", [] { return PraiseBadge(0); }},
      {"images/praise/badge_trophy.png", [] { return PraiseBadge(1); }},
      {"images/praise/badge_beans.png", [] { return PraiseBadge(2); }},
      {"images/recorder_bar/bar.png", RecorderBarBack},
      {"images/recorder_bar/icon_record.png", RecordIcon},
      {"images/classroom/icon_customer_chat_normal.png", [] { return ToolIcon(10, 0); }},
      {"images/classroom/icon_customer_chat_hover.png", [] { return ToolIcon(10, 1); }},
      {"images/classroom/icon_customer_chat_focus.png", [] { return ToolIcon(10, 2); }},
      {"images/classroom/icon_customer_chat_new.png", [] {
         Canvas c(32, 32);
         // The chosen chat button of ToolIcon(10, 2) with a red dot added. The points are repeated
         // here, so a change to that glyph has to be made in both places.
         c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0xFFEAF3FF));
         c.Fill(Outline(RoundRect(7, 9, 25, 21, 4), 1.6f), Hex(0xFF2A89FF));
         c.Fill(Polygon({{11, 20}, {11, 25}, {16, 20}}), Hex(0xFF2A89FF));
         c.Fill(Circle(25, 8, 3.5f), Hex(0xFFFF4141));
         return Png(c);
       }},
  };
  // Starts from the fixed list above and adds the toolbar's tools. It must come second, as it
  // copies the first table when it is built.
  static const std::map<std::string, Maker> all = [] {
    std::map<std::string, Maker> out = pictures;
    const struct {
      const char* name;
      int kind;
    } tools[] = {{"arrow", 7}, {"pen", 0}, {"mouse", 1}, {"eraser", 2}, {"capture", 8}, {"eye", 5}, {"help", 9}};
    // Seven tools with three files each: plain, hot and chosen. The numbers are ToolIcon()'s
    // kinds, not positions in this list.
    for (const auto& tool : tools) {
      const std::string base = std::string("images_st/classroom/tool_") + tool.name;
      const int kind = tool.kind;
      out[base + ".png"] = [kind] { return ToolIcon(kind, 0); };
      out[base + "_hot.png"] = [kind] { return ToolIcon(kind, 1); };
      out[base + "_on.png"] = [kind] { return ToolIcon(kind, 2); };
    }
    return out;
  }();
  return all;
}

// What both skins that show rewards carry.
void AddRewardPictures(std::map<std::string, std::function<Bytes()>>* table) {
  (*table)["zorbel_beans.gif"] = BeansAnimation;
  (*table)["zorbel_beans_one.gif"] = OneBeanAnimation;
  (*table)["zan.gif"] = [] { return PopAnimation(false); };
  (*table)["cup.gif"] = [] { return PopAnimation(true); };
}

// The second-generation classroom's right panel: the video tiles' picture,
// the option row's icons (grey, blue when hot or open), the device list's
// round marks, the noise switch, and the praise counters' icons.
Bytes RightPanelIcon(int kind, Rgba ink) {
  // The camera and the microphone are the video panel's drawings in another ink. 2 is noise
  // reduction, 3 collapse and 4 expand.
  if (kind == 0) return PanelCamera(ink);
  if (kind == 1) return PanelMicrophone(ink);
  Canvas c(24, 24);
  if (kind == 2) {
    // Noise reduction: three waves of falling height.
    for (int i = 0; i < 3; ++i) c.Fill(Segment(6 + i * 6, 6 + i * 3, 6 + i * 6, 18 - i * 3, 2), ink);
  } else {
    // Collapse (an arrow up) or expand (down).
    const float tip = kind == 3 ? 8 : 16, tail = kind == 3 ? 15 : 9;
    // The two strokes meet at x = 12: with the tip at 8 and the ends at 15 the arrow points up,
    // with 16 and 9 it points down.
    c.Fill(Segment(6, tail, 12, tip, 2), ink);
    c.Fill(Segment(12, tip, 18, tail, 2), ink);
  }
  return Png(c);
}

void AddRightPanelPictures(std::map<std::string, Maker>* table) {
  (*table)["images/camera_control/icon_camera_unusual.png"] = CameraUnusable;
  // The folder of the panel's own files; the pictures that other windows use too keep their full
  // paths.
  const std::string folder = "images_st/right_panel_wnd/";
  (*table)[folder + "click on_normal.png"] = [] { return DeviceMark(0); };
  (*table)[folder + "click on_hover.png"] = [] { return DeviceMark(1); };
  (*table)[folder + "click on_focus.png"] = [] { return DeviceMark(2); };
  // The position in this list is the kind handed to RightPanelIcon(), so the two must keep the
  // same order.
  const char* icons[] = {"camera", "mic", "ns", "collapse", "expand"};
  for (int kind = 0; kind < 5; ++kind) {
    (*table)[folder + icons[kind] + "_normal.png"] = [kind] { return RightPanelIcon(kind, Hex(0xFFB0B4BC)); };
    (*table)[folder + icons[kind] + "_hover.png"] = [kind] { return RightPanelIcon(kind, kBlue); };
  }
  (*table)["images_st/video_panel/switch_off.png"] = [] { return NoiseSwitch(false); };
  (*table)["images_st/video_panel/switch_on.png"] = [] { return NoiseSwitch(true); };
  (*table)["images/praise/icon_thumbup.png"] = [] {
    Canvas c(14, 14);
    // At scale 0.5 the badge has a radius of 6.5 round (7, 7), which just fits the 14-pixel icon.
    DrawThumb(&c, 7, 7, 0.5f, Hex(0xFFFF7A45), kWhite);
    return Png(c);
  };
  (*table)["images/praise/icon_trophy.png"] = [] {
    Canvas c(14, 14);
    DrawCup(&c, 7, 7, 0.5f, kGold, kWhite);
    return Png(c);
  };
  (*table)["images/praise/icon_BBean.png"] = [] {
    Canvas c(14, 14);
    // The bean's size is its half width, so 6.5 fills the same space as the two badges beside it.
    DrawBean(&c, 7, 7, 6.5f);
    return Png(c);
  };
}

// --- Reward and classroom sounds ---------------------------------------------
// 16 kHz mono PCM WAV files for the program folder's sound/.

Bytes WaveFile(const std::vector<int16_t>& samples) {
  // Writes 32 bits with the low byte first, the order WAV files use.
  auto put32 = [](Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  Bytes out = {'R', 'I', 'F', 'F'};
  // The size field counts what follows it: 36 bytes of the 44-byte header plus two bytes per
  // sample.
  put32(&out, static_cast<uint32_t>(36 + samples.size() * 2));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(&out, 16);
  // Format 1, plain PCM, and one channel, each as a 16-bit number.
  out.insert(out.end(), {1, 0, 1, 0});
  put32(&out, 16000);
  // Bytes per second: 16000 samples of 2 bytes. This and the next fields must be changed together
  // with the sample rate or width.
  put32(&out, 32000);
  // Two bytes per sample step and 16 bits per sample, then the name of the data block whose length
  // follows.
  out.insert(out.end(), {2, 0, 16, 0, 'd', 'a', 't', 'a'});
  put32(&out, static_cast<uint32_t>(samples.size() * 2));
  // The cast to unsigned keeps the bit pattern of a negative sample, which Put16() then splits
  // into bytes: -1 becomes FF FF.
  for (int16_t s : samples) Put16(&out, static_cast<uint16_t>(s));
  return out;
}

// Notes one after the other: (frequency, milliseconds), each with a soft
// start and a decay, like a small chime.
Bytes Chime(const std::vector<std::pair<float, int>>& notes) {
  std::vector<int16_t> samples;
  for (const auto& [f, ms] : notes) {
    // 16 samples to a millisecond at 16 kHz: a note of 120 ms has 1920.
    int n = 16 * ms;
    for (int i = 0; i < n; ++i) {
      float t = i / 16000.f;
      // Rises over the first 10 ms, which avoids a click at the start, and decays to e^-3, about 5
      // per cent, by the note's end whatever its length.
      float envelope = std::min(1.f, t / 0.01f) * std::exp(-3.f * t / (ms / 1000.f));
      // The note plus its octave at 0.3. The sum is at most 1.3, so a sample stays within 14000 *
      // 1.3 = 18200 and does not overflow 16 bits.
      float v = std::sin(6.2831853f * f * t) + 0.3f * std::sin(2 * 6.2831853f * f * t);
      samples.push_back(static_cast<int16_t>(14000 * envelope * v));
    }
  }
  return WaveFile(samples);
}

// The one-on-one classroom's title bar glyphs (white on the dark bar), its
// courseware mark and the pen tool's two states: the line icon with a
// connected pen, and the same with a red mark without one.
Bytes TitleGlyph(int kind, bool hover) {
  Canvas c(40, 40);
  if (hover) c.Fill(RoundRect(4, 4, 36, 36, 5), Hex(0x33FFFFFF));
  const Rgba ink = kWhite;
  switch (kind) {
    case 0:  // refresh: an open ring with its arrow head
      // 18 strokes of 15 degrees (0.2618 radians) each make three quarters of a circle, starting
      // at the top and running clockwise; the upper left quarter stays open. The round ends hide
      // the joints.
      for (int i = 0; i < 18; ++i) {
        const float a0 = -1.5708f + i * 0.2618f, a1 = a0 + 0.2618f;
        c.Fill(Segment(20 + 8 * std::cos(a0), 20 + 8 * std::sin(a0), 20 + 8 * std::cos(a1), 20 + 8 * std::sin(a1), 2),
               ink);
      }
      // The head sits at the top, where the first stroke starts.
      c.Fill(Polygon({{19, 7}, {25, 12}, {19, 16}}), ink);
      break;
    // Any kind but 0 comes here; the picture table passes 2.
    default:  // debug: a small bug
      c.Fill(RoundRect(15, 14, 25, 28, 5), ink);
      for (float y : {17.f, 21.f, 25.f}) {
        c.Fill(Segment(11, y, 15, y, 1.4f), ink);
        c.Fill(Segment(25, y, 29, y, 1.4f), ink);
      }
      c.Fill(Circle(20, 12, 3), ink);
      break;
  }
  return Png(c);
}

Bytes PenToolState(bool connected, bool hover) {
  Canvas c(32, 32);
  if (hover) c.Fill(RoundRect(1, 1, 31, 31, 5), Hex(0x14000000));
  // Blue for a connected pen and grey without one, on the same points as ToolIcon()'s pen.
  const Rgba ink = connected ? Hex(0xFF2A89FF) : kGlyph;
  c.Fill(Segment(11, 21, 21, 11, 3), ink);
  c.Fill(Polygon({{8, 24}, {9.5f, 19}, {13, 22.5f}}), ink);
  if (!connected) {
    // The red disc with a white "!" in the upper right corner, clear of the pen's stroke, which
    // ends at (21, 11).
    c.Fill(Circle(24, 8, 5), kRed);
    c.Fill(Segment(24, 5.5f, 24, 8.5f, 1.6f), kWhite);
    c.Fill(Circle(24, 10.8f, 0.9f), kWhite);
  }
  return Png(c);
}

// The title bar's technical-help telephone, 40 x 40: white on the bar, on a
// soft plate when hot or open, with a red dot while teacher messages wait.
Bytes TelephoneGlyph(bool hover, bool news) {
  Canvas c(40, 40);
  if (hover) c.Fill(RoundRect(4, 4, 36, 36, 5), Hex(0x33FFFFFF));
  c.Fill(Segment(13, 14, 27, 14, 3), kWhite);
  c.Fill(RoundRect(10, 12, 16, 19, 2), kWhite);
  c.Fill(RoundRect(24, 12, 30, 19, 2), kWhite);
  c.Fill(RoundRect(13, 20, 27, 29, 3), kWhite);
  // The dial is a dark dot on the white body, so it is drawn after it.
  c.Fill(Circle(20, 24.5f, 2.2f), Hex(0xFF3A3F47));
  // The dot does not depend on hover, so there are four pictures: with and without news, each
  // plain and hot.
  if (news) c.Fill(Circle(31, 9, 4), kRed);
  return Png(c);
}

// Uses TabIcon() and MainLogo() again under this window's own paths; the logo is the version for a
// dark ground, as the title bar's glyphs are white as well.
void AddClassroomWindowPictures(std::map<std::string, Maker>* out) {
  (*out)["images_st/classroom/icon_tel.png"] = [] { return TelephoneGlyph(false, false); };
  (*out)["images_st/classroom/icon_tel_hover.png"] = [] { return TelephoneGlyph(true, false); };
  (*out)["images_st/classroom/icon_tel_o.png"] = [] { return TelephoneGlyph(false, true); };
  (*out)["images_st/classroom/icon_tel_o_hover.png"] = [] { return TelephoneGlyph(true, true); };
  (*out)["images_st/classroom_st/logo.png"] = [] { return MainLogo(76, 28, true); };
  (*out)["images_st/classroom_st/refresh.png"] = [] { return TitleGlyph(0, false); };
  (*out)["images_st/classroom_st/refresh_hover.png"] = [] { return TitleGlyph(0, true); };
  (*out)["images_st/classroom_st/debug.png"] = [] { return TitleGlyph(2, false); };
  (*out)["images_st/classroom_st/debug_hover.png"] = [] { return TitleGlyph(2, true); };
  (*out)["images_st/classroom_st/courseware.png"] = [] { return TabIcon(3, true); };
  (*out)["images/tools_bar/icon_line_normal.png"] = [] { return PenToolState(true, false); };
  (*out)["images/tools_bar/icon_line_normal_hover.png"] = [] { return PenToolState(true, true); };
  (*out)["images/tools_bar/icon_line_error.png"] = [] { return PenToolState(false, false); };
  (*out)["images/tools_bar/icon_line_error_hover.png"] = [] { return PenToolState(false, true); };
}

// File names and their tunes in the same form as the picture tables, so that main() can walk them
// alike. Each pair is a frequency in Hz and a length in milliseconds; beans_short.wav lasts 3 * 60
// = 180 ms.
const std::map<std::string, Maker>& Sounds() {
  static const std::map<std::string, Maker> sounds = {
      {"praise.wav", [] { return Chime({{784, 120}, {988, 120}, {1175, 300}}); }},
      {"cup.wav", [] { return Chime({{523, 150}, {659, 150}, {784, 150}, {1047, 400}}); }},
      {"one_bean.wav", [] { return Chime({{880, 250}}); }},
      {"beans_start.wav", [] { return Chime({{660, 90}, {880, 160}}); }},
      {"beans_short.wav", [] { return Chime({{1047, 60}, {1175, 60}, {1319, 60}}); }},
      {"beans_long.wav",
       [] { return Chime({{1047, 60}, {1175, 60}, {1319, 60}, {1397, 60}, {1568, 60}, {1760, 60}, {1976, 120}}); }},
      {"beans_end.wav", [] { return Chime({{784, 150}, {1047, 150}, {1568, 500}}); }},
      {"st_login.wav", [] { return Chime({{523, 120}, {784, 260}}); }},
  };
  return sounds;
}

}  // namespace

// One of four jobs, picked by the first argument. It returns 0 when all was written, 1 when a file
// could not be read, added or written, and 2 for a wrong call or an unknown skin name, so a build
// can tell the cases apart.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--icon") {
    // The sizes in the icon file, each drawn anew from the same shapes instead of being scaled
    // from one picture.
    if (WriteFile(argv[2], IconFile({16, 24, 32, 48, 64}))) return 0;
    std::cerr << "skin_pack: cannot write " << argv[2] << "\n";
    return 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--cursors") {
    const fs::path folder = argv[2];
    // The pictures are drawn while this list is built, so all four exist before the first file is
    // written.
    const std::pair<const char*, Bytes> cursors[] = {{"eraser_st.cur", EraserCursor(0xFFFF8FA3)},
                                                     {"eraser.cur", EraserCursor(0xFFF5F5F5)},
                                                     {"trans_pen.cur", PenCursor()},
                                                     {"move_zoom.cur", MoveCursor()}};
    for (const auto& [name, bytes] : cursors) {
      // Success goes on to the next file; the first failure ends the run, and files already
      // written stay.
      if (WriteFile(folder / name, bytes)) continue;
      std::cerr << "skin_pack: cannot write " << (folder / name) << "\n";
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--sounds") {
    for (const auto& [name, make] : Sounds()) {
      const fs::path file = fs::path(argv[2]) / name;
      // Each sound is made just before it is written, so one failed write stops the rest from
      // being made.
      if (WriteFile(file, make())) continue;
      std::cerr << "skin_pack: cannot write " << file << "\n";
      return 1;
    }
    return 0;
  }
  // A call that fits none of the three options comes here, so a mistyped option with one argument
  // also ends with this usage text.
  if (argc < 5) {
    std::cerr << "usage: skin_pack <skin name> <source folder> <staging folder> <archive> [layout...]\n";
    return 2;
  }
  const std::string skin = argv[1];
  const fs::path source = argv[2], staging = argv[3], archive = argv[4];
  // The skin's name must match a key of the table exactly.
  auto pictures = SkinPictures().find(skin);
  if (pictures == SkinPictures().end()) {
    std::cerr << "skin_pack: no skin named " << skin << "\n";
    return 2;
  }
  // The whole skin is gathered in memory before anything is written, so a clash of names or an
  // unreadable file ends the run with the old staging folder and archive untouched.
  std::map<std::string, Bytes> entries;
  // The shared pictures come first, then the skin's own. A later table that holds the same path
  // replaces the picture without a message; just the files from folders are checked for clashes.
  for (const auto* table : {&SharedPictures(), &pictures->second})
    for (const auto& [name, make] : *table) entries[name] = make();
  if (skin == "kestrin" || skin == "aulix_st") {
    // The Add functions fill a table of makers, so a local one is filled and then drawn from. The
    // two skins get identical files for these paths.
    std::map<std::string, Maker> both;
    AddZoomBarPictures(&both);
    AddRewardPictures(&both);
    for (const auto& [name, make] : both) entries[name] = make();
  }
  // Right panel and classroom window belong to this skin alone; the kestrin skin has its video
  // panel in its main table.
  if (skin == "aulix_st") {
    std::map<std::string, Maker> panel;
    AddRightPanelPictures(&panel);
    for (const auto& [name, make] : panel) entries[name] = make();
    std::map<std::string, Maker> classroom;
    AddClassroomWindowPictures(&classroom);
    for (const auto& [name, make] : classroom) entries[name] = make();
  }
  // The tables for one skin are drawn after the common ones and in this order, which would matter
  // if two of them shared a path.
  if (skin == "kestrin")
    for (const auto& [name, make] : SelfTestPictures()) entries[name] = make();
  if (skin == "kestrin")
    for (const auto& [name, make] : WritingAreaPictures()) entries[name] = make();
  if (skin == "kestrin")
    for (const auto& [name, make] : ClassroomPopupPictures()) entries[name] = make();
  if (skin == "kestrin")
    for (const auto& [name, make] : AnswerToastPictures()) entries[name] = make();
  if (skin == "aulix_st") {
    // These palette pictures go into one skin; the kestrin skin lists its smaller set of the same
    // kind in its own table.
    std::map<std::string, Maker> tools;
    AddClassroomColourToolPictures(&tools);
    for (const auto& [name, make] : tools) entries[name] = make();
  }
  if (skin == "kestrin") {
    // Both functions add to the same table, which is drawn once after them.
    std::map<std::string, Maker> web;
    AddClassroomWebPictures(&web);
    AddClassroomToolbarPictures(&web);
    for (const auto& [name, make] : web) entries[name] = make();
  }
  std::error_code ec;
  // The walk reports errors through ec instead of throwing. A missing folder sets ec at once, so
  // the loop does not run and the test after it gives the message.
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // The path relative to the source folder, with forward slashes on each platform, so that it
    // has the same form as the keys of the picture tables.
    std::string name = fs::relative(it->path(), source).generic_string();
    // A source file can't replace a drawn picture: the same name in both is an error, as it would
    // otherwise be unclear which one the skin holds.
    if (entries.count(name)) {
      std::cerr << "skin_pack: " << name << " is both drawn and in " << source << "\n";
      return 1;
    }
    // Using the name as a key creates an empty entry before the file is read. That does no harm,
    // as a failure ends the run.
    if (!ReadFile(it->path(), &entries[name])) {
      std::cerr << "skin_pack: cannot read " << it->path() << "\n";
      return 1;
    }
  }
  // An error in the middle of the walk also ends it, and must not pass for the end of the folder,
  // or a skin with missing layouts would be written.
  if (ec) {
    std::cerr << "skin_pack: cannot list " << source << ": " << ec.message() << "\n";
    return 1;
  }
  for (int i = 5; i < argc; ++i) {
    const fs::path extra = argv[i];
    // Just the file's name is kept, so the layout lands at the top of the skin whatever folder it
    // comes from.
    std::string name = extra.filename().generic_string();
    // The name is tested first, because reading creates the entry. A layout that the source folder
    // already supplied, or one given twice, is refused here.
    if (entries.count(name) || !ReadFile(extra, &entries[name])) {
      std::cerr << "skin_pack: cannot add " << extra << "\n";
      return 1;
    }
  }
  // The staging folder is emptied so that files of an earlier run don't stay behind. Everything
  // under that path is deleted, so it must be a folder used for nothing else. The result is not
  // looked at, as the folder may not exist yet.
  fs::remove_all(staging, ec);
  // The unpacked files are written from the same bytes as the archive, so what is seen in the
  // staging folder is what the skin holds.
  for (const auto& [name, bytes] : entries) {
    if (!WriteFile(staging / name, bytes)) {
      std::cerr << "skin_pack: cannot write " << (staging / name) << "\n";
      return 1;
    }
  }
  // The archive is written last, so a run that fails on the staging folder leaves the earlier
  // archive in place.
  if (!WriteZip(archive, entries)) {
    std::cerr << "skin_pack: cannot write " << archive << "\n";
    return 1;
  }
  return 0;
}
