// HALFTONE stretching read straight from a surface's rows; see halftone.h.
#include "halftone.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gdi_internal {
namespace {

// Source coordinates stay well inside what 16.16 fixed point holds.
constexpr double kMaxCoordinate = 16384;

// Cairo's fixed-point conversions round to nearest.
int32_t Fixed16(double d) { return int32_t(std::nearbyint(d * 65536.0)); }
bool WholeIn24_8(double d) { return (int64_t(std::nearbyint(d * 256.0)) & 0xFF) == 0; }

// Bilinear serves an axis growing, shrinking by less than 4:3, or halving
// from a whole-pixel origin.
bool BilinearAxis(double scale, double origin) {
  const double h = scale * scale;
  if (h < 1.0 / (0.75 * 0.75)) return true;
  return h > 3.99 && h < 4.01 && WholeIn24_8(origin);
}

// A stretch that keeps the area to within 1/256 counts as unscaled.
bool KeepsArea(double kx, double ky) {
  const double det = kx * ky;
  return std::fabs(det * det - 1.0) < 1.0 / 256;
}

enum class Filter { kNearest, kBilinear, kBox };

Filter Choose(double kx, double ky, double sx, double sy) {
  // Unscaled from whole-pixel origins, pixels map one to one.
  if (KeepsArea(kx, ky) && WholeIn24_8(sx) && WholeIn24_8(sy)) return Filter::kNearest;
  if (BilinearAxis(kx, sx) && BilinearAxis(ky, sy)) return Filter::kBilinear;
  return Filter::kBox;
}

uint32_t Load(const uint32_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// pixman's point transform of an axis-aligned matrix, one coordinate.
int64_t TransformPoint(int32_t scale, int32_t offset, int64_t v) {
  const int64_t hi = int64_t(scale) * (v >> 16) + offset;
  const int64_t lo = int64_t(scale) * (v & 0xFFFF);
  return hi + ((lo + 0x8000) >> 16);
}

// One axis of the 16.16 transform from block to source coordinates: the
// whole-pixel start of the block in source space, the step per pixel and
// the offset cairo corrects so that the centre of the block samples where
// the exact matrix says.
struct AxisTransform {
  int start = 0;
  int32_t step = 0;
  int32_t offset = 0;
  // Where block index i samples.
  int64_t At(int i) const {
    return TransformPoint(step, offset, int64_t(start) * 65536 + 32768) + int64_t(i) * step;
  }
};

void MakeTransform(double kx, double sx, double ky, double sy, int w, int h, bool correct, AxisTransform* x,
                   AxisTransform* y) {
  double x0 = sx, y0 = sy;
  x->start = y->start = 0;
  if (x0 != 0.0 || y0 != 0.0) {
    // The translation's whole part goes to the start, spreading the fixed
    // point's range between the two.
    double tx = x0, ty = y0, norm = std::max(std::fabs(tx), std::fabs(ty));
    for (int i = -1; i < 2; i += 2)
      for (int j = -1; j < 2; j += 2) {
        double den = (kx + i) * (ky + j) - 0.0 * 0.0;
        if (std::fabs(den) < DBL_EPSILON) continue;
        double u = y0 * 0.0 - x0 * (ky + j);
        double v = x0 * 0.0 - y0 * (kx + i);
        den = 1 / den;
        u *= den;
        v *= den;
        const double n = std::max(std::fabs(u), std::fabs(v));
        if (norm > n) {
          norm = n;
          tx = u;
          ty = v;
        }
      }
    tx = std::floor(tx);
    ty = std::floor(ty);
    x->start = int(-tx);
    y->start = int(-ty);
    x0 += kx * tx + 0.0 * ty;
    y0 += 0.0 * tx + ky * ty;
  }
  x->step = Fixed16(kx);
  x->offset = Fixed16(x0);
  y->step = Fixed16(ky);
  y->offset = Fixed16(y0);
  if (!correct) return;
  const double ikx = 1. / kx, iky = 1. / ky;
  const double ix0 = -x0 * ikx, iy0 = -y0 * iky;
  const double xc = w / 2., yc = h / 2.;
  for (int round = 0; round < 5; ++round) {
    const int64_t vx = TransformPoint(x->step, x->offset, Fixed16(xc));
    const int64_t vy = TransformPoint(y->step, y->offset, Fixed16(yc));
    double u = double(int32_t(vx)) / 65536.0, v = double(int32_t(vy)) / 65536.0;
    const double bu = ikx * u + 0.0 * v + ix0, bv = 0.0 * u + iky * v + iy0;
    u = bu - xc;
    v = bv - yc;
    const int32_t du = Fixed16(kx * u + 0.0 * v), dv = Fixed16(0.0 * u + ky * v);
    x->offset -= du;
    y->offset -= dv;
    if (du == 0 && dv == 0) break;
  }
}

// The box filter of one axis, in phases of its 16.16 position.
struct BoxAxis {
  int taps = 1;
  int phase_bits = 0;
  std::vector<int32_t> weights;  // (1 << phase_bits) rows of `taps`
};

double BoxKernel(double x, double r) {
  return std::max(0.0, std::min(std::min(r, 1.0), std::min((r + 1) / 2 - x, (r + 1) / 2 + x)));
}

BoxAxis MakeBoxAxis(double scale) {
  double r = std::fabs(scale);
  if (!(r < 0x7FFF)) r = 0x7FFF;
  if (r > 16.0) r = 16.0;
  if (r < 1.0 / 0.75) r = 1.0;
  BoxAxis a;
  a.taps = r < 1.0 ? 2 : int(std::ceil(r + 1));
  while (r * (1 << a.phase_bits) <= 128.0) a.phase_bits++;
  const int phases = 1 << a.phase_bits;
  a.weights.resize(size_t(phases) * size_t(a.taps));
  int32_t* p = a.weights.data();
  for (int i = 0; i < phases; ++i, p += a.taps) {
    const double frac = (i + .5) / phases;
    const double x1 = std::ceil(frac - a.taps / 2.0 - 0.5) - frac + 0.5;
    double total = 0;
    for (int j = 0; j < a.taps; ++j) {
      const double v = BoxKernel(x1 + j, r);
      total += v;
      p[j] = int32_t(v * 65536.0);
    }
    total = 1 / total;
    int32_t sum = 0;
    for (int j = 0; j < a.taps; ++j) sum += (p[j] = int32_t(p[j] * total));
    p[a.taps / 2] += 65536 - sum;
  }
  return a;
}

// Where a block index takes its taps: the first source index and, for the
// box filter, its phase's weights.
struct Sample {
  int first;
  const int32_t* weights;
};

Sample BoxSample(const BoxAxis& a, int64_t v) {
  const int shift = 16 - a.phase_bits;
  const int64_t half_taps = ((int64_t(a.taps) << 16) - 65536) >> 1;
  // The middle of the phase v lies in.
  const int64_t x = (v & ~int64_t((1 << shift) - 1)) + ((1 << shift) >> 1);
  const int phase = int((x & 0xFFFF) >> shift);
  return Sample{int((x - 1 - half_taps) >> 16), a.weights.data() + size_t(phase) * size_t(a.taps)};
}

// Rows of the source as BGRA words: 32-bit rows in place, 24-bit ones
// widened into a ring that holds the rows one block row reads.
class SourceRows {
 public:
  SourceRows(const Surface& s, int window) : s_(s) {
    if (s.bpp != 32) {
      window_ = window;
      ring_.resize(size_t(window) * size_t(s.width));
      held_.assign(size_t(window), -1);
    }
  }
  const uint32_t* Get(int y) {
    if (s_.bpp == 32) return reinterpret_cast<const uint32_t*>(s_.Row(y));
    const size_t slot = size_t(y % window_);
    uint32_t* out = ring_.data() + slot * size_t(s_.width);
    if (held_[slot] != y) {
      const uint8_t* in = s_.Row(y);
      for (int x = 0; x < s_.width; ++x, in += 3)
        out[x] = 0xFF000000u | (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
      held_[slot] = y;
    }
    return out;
  }

 private:
  const Surface& s_;
  int window_ = 0;
  std::vector<uint32_t> ring_;
  std::vector<int> held_;
};

int Clamp(int v, int size) { return v < 0 ? 0 : v >= size ? size - 1 : v; }

void StretchNearest(const Surface& s, const AxisTransform& tx, const AxisTransform& ty, int bx, int by, int bw,
                    int bh, uint32_t* out) {
  std::vector<int> columns(static_cast<size_t>(bw));
  for (int i = 0; i < bw; ++i) columns[size_t(i)] = Clamp(int((tx.At(bx + i) - 1) >> 16), s.width);
  SourceRows rows(s, 1);
  for (int r = 0; r < bh; ++r, out += bw) {
    const uint32_t* in = rows.Get(Clamp(int((ty.At(by + r) - 1) >> 16), s.height));
    for (int i = 0; i < bw; ++i) out[i] = Load(in + columns[size_t(i)]);
  }
}

// Each channel: the two rows weighted by 128 - wb and wb, then the two
// columns by 128 - wr and wr, truncated after both (pixman's 7-bit
// bilinear weights).
uint32_t Bilinear(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, int wr, int wb) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int(tr), int(tl)), zero);
  const __m128i bottom = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int(br), int(bl)), zero);
  const __m128i rows = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(short(128 - wb))),
                                     _mm_mullo_epi16(bottom, _mm_set1_epi16(short(wb))));
  // Left and right words of each channel side by side.
  const __m128i pairs = _mm_unpacklo_epi16(rows, _mm_unpackhi_epi64(rows, rows));
  const __m128i weights = _mm_set_epi16(short(wr), short(128 - wr), short(wr), short(128 - wr), short(wr),
                                        short(128 - wr), short(wr), short(128 - wr));
  const __m128i sum = _mm_srli_epi32(_mm_madd_epi16(pairs, weights), 14);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
  return uint32_t(_mm_cvtsi128_si32(bytes));
#else
  uint32_t v = 0;
  for (int c = 0; c < 32; c += 8) {
    const int left = int((tl >> c) & 0xFF) * (128 - wb) + int((bl >> c) & 0xFF) * wb;
    const int right = int((tr >> c) & 0xFF) * (128 - wb) + int((br >> c) & 0xFF) * wb;
    v |= uint32_t((left * (128 - wr) + right * wr) >> 14) << c;
  }
  return v;
#endif
}

void StretchBilinear(const Surface& s, const AxisTransform& tx, const AxisTransform& ty, int bx, int by, int bw,
                     int bh, uint32_t* out) {
  struct Column {
    int left, right, weight;
  };
  std::vector<Column> columns(static_cast<size_t>(bw));
  for (int i = 0; i < bw; ++i) {
    const int64_t v = tx.At(bx + i) - 32768;
    const int first = int(v >> 16);
    columns[size_t(i)] = Column{Clamp(first, s.width), Clamp(first + 1, s.width), int((v >> 9) & 0x7F)};
  }
  SourceRows rows(s, 2);
  for (int r = 0; r < bh; ++r, out += bw) {
    const int64_t v = ty.At(by + r) - 32768;
    const int first = int(v >> 16), weight = int((v >> 9) & 0x7F);
    const uint32_t* top = rows.Get(Clamp(first, s.height));
    const uint32_t* bottom = rows.Get(Clamp(first + 1, s.height));
    for (int i = 0; i < bw; ++i) {
      const Column& c = columns[size_t(i)];
      out[i] = Bilinear(Load(top + c.left), Load(top + c.right), Load(bottom + c.left), Load(bottom + c.right),
                        c.weight, weight);
    }
  }
}

// The source rows a block row reads and their weights, in order; a row that
// weighs nothing is never read. Their count.
template <class Rows, class Row>
int WeightedRows(Rows* rows, const BoxAxis& ay, const Sample& c, int height, Row* row_in, int64_t* row_weight) {
  int used = 0;
  for (int i = 0; i < ay.taps; ++i) {
    if (!c.weights[i]) continue;
    row_in[used] = rows->Get(Clamp(c.first + i, height));
    row_weight[used] = c.weights[i];
    ++used;
  }
  return used;
}

// The box filter: every tap weighs round(fx * fy / 65536) and the sum is
// rounded once, as pixman's separable convolution does. The sums are whole
// numbers below 2^24, so single floats hold them exactly and the order of
// the additions does not matter.
void StretchBoxTaps(const Surface& s, const BoxAxis& ax, const BoxAxis& ay, const AxisTransform& tx,
                    const AxisTransform& ty, int bx, int by, int bw, int bh, uint32_t* out) {
  const int cw = ax.taps;
  std::vector<int> taps(size_t(bw) * size_t(cw));
  std::vector<const int32_t*> column_weights(static_cast<size_t>(bw));
  for (int i = 0; i < bw; ++i) {
    const Sample c = BoxSample(ax, tx.At(bx + i));
    for (int j = 0; j < cw; ++j) taps[size_t(i) * size_t(cw) + size_t(j)] = Clamp(c.first + j, s.width);
    column_weights[size_t(i)] = c.weights;
  }
  SourceRows rows(s, ay.taps);
  std::vector<const uint32_t*> row_in(static_cast<size_t>(ay.taps));
  std::vector<int64_t> row_weight(static_cast<size_t>(ay.taps));
  for (int r = 0; r < bh; ++r, out += bw) {
    const Sample c = BoxSample(ay, ty.At(by + r));
    const int used = WeightedRows(&rows, ay, c, s.height, row_in.data(), row_weight.data());
    for (int i = 0; i < bw; ++i) {
      const int* at = taps.data() + size_t(i) * size_t(cw);
      const int32_t* fx = column_weights[size_t(i)];
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128();
      __m128 sum = _mm_setzero_ps();
      for (int k = 0; k < used; ++k) {
        const uint32_t* in = row_in[size_t(k)];
        const int64_t fy = row_weight[size_t(k)];
        for (int j = 0; j < cw; ++j) {
          const float f = float((fx[j] * fy + 0x8000) >> 16);
          const __m128i p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(Load(in + at[j]))), zero), zero);
          sum = _mm_add_ps(sum, _mm_mul_ps(_mm_cvtepi32_ps(p), _mm_set1_ps(f)));
        }
      }
      const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(_mm_cvtps_epi32(sum), _mm_set1_epi32(0x8000)), 16);
      out[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(rounded, zero), zero)));
#else
      int64_t sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < used; ++k) {
        const uint32_t* in = row_in[size_t(k)];
        const int64_t fy = row_weight[size_t(k)];
        for (int j = 0; j < cw; ++j) {
          const int64_t f = (fx[j] * fy + 0x8000) >> 16;
          const uint32_t p = Load(in + at[j]);
          for (int ch = 0; ch < 4; ++ch) sum[ch] += int64_t((p >> (8 * ch)) & 0xFF) * f;
        }
      }
      uint32_t v = 0;
      for (int ch = 0; ch < 4; ++ch) v |= uint32_t(std::clamp<int64_t>((sum[ch] + 0x8000) >> 16, 0, 255)) << (8 * ch);
      out[i] = v;
#endif
    }
  }
}

#if defined(__SSE2__)
// Source rows as BGRA words with the edge pixels repeated on both sides, so
// that a column's taps are neighbours even where they reach past the edge
// (which is where the clamp would read them).
class PaddedRows {
 public:
  PaddedRows(const Surface& s, int window, int left, int right)
      : s_(s), window_(window), left_(left), stride_(size_t(left + s.width + right)),
        ring_(size_t(window) * stride_), held_(size_t(window), -1) {}
  // The row's pixel 0; pixels -left to width + right - 1 may be read.
  const uint32_t* Get(int y) {
    const size_t slot = size_t(y % window_);
    uint32_t* row = ring_.data() + slot * stride_;
    if (held_[slot] != y) {
      const uint8_t* in = s_.Row(y);
      uint32_t* px = row + left_;
      if (s_.bpp == 32) {
        std::memcpy(px, in, size_t(s_.width) * 4);
      } else {
        // Four bytes read at a time, the next pixel's first one masked off;
        // the last pixel byte by byte, so nothing past the row is read.
        const int last = s_.width - 1;
        for (int x = 0; x < last; ++x, in += 3) {
          uint32_t v;
          std::memcpy(&v, in, sizeof v);
          px[x] = v | 0xFF000000u;
        }
        px[last] = 0xFF000000u | (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
      }
      std::fill(row, px, px[0]);
      std::fill(px + s_.width, row + stride_, px[s_.width - 1]);
      held_[slot] = y;
    }
    return row + left_;
  }

 private:
  const Surface& s_;
  int window_;
  int left_;
  size_t stride_;
  std::vector<uint32_t> ring_;
  std::vector<int> held_;
};

// Four neighbouring taps at a time: the pixels' channels paired tap by tap
// in 16-bit lanes and multiplied by their weights, each pair of products
// summed into 32 bits. False when a weight does not fit 15 bits (tap by
// tap then).
bool StretchBoxSse2(const Surface& s, const BoxAxis& ax, const BoxAxis& ay, const AxisTransform& tx,
                    const AxisTransform& ty, int bx, int by, int bw, int bh, uint32_t* out) {
  const int cw = ax.taps, quads = (cw + 3) / 4;
  const int phases = 1 << ax.phase_bits;
  std::vector<int> column_first(static_cast<size_t>(bw));
  std::vector<int> slot_of_phase(size_t(phases), -1), used_phases, column_slot(static_cast<size_t>(bw));
  int lowest = 0, highest = s.width - 1;
  for (int i = 0; i < bw; ++i) {
    const Sample c = BoxSample(ax, tx.At(bx + i));
    column_first[size_t(i)] = c.first;
    lowest = std::min(lowest, c.first);
    // The last quad reads up to three pixels past the taps.
    highest = std::max(highest, c.first + quads * 4 - 1);
    const int phase = int((c.weights - ax.weights.data()) / cw);
    if (slot_of_phase[size_t(phase)] < 0) {
      slot_of_phase[size_t(phase)] = int(used_phases.size());
      used_phases.push_back(phase);
    }
    column_slot[size_t(i)] = slot_of_phase[size_t(phase)];
  }
  PaddedRows rows(s, ay.taps, -lowest, highest - (s.width - 1));
  std::vector<const uint32_t*> row_in(static_cast<size_t>(ay.taps));
  std::vector<int64_t> row_weight(static_cast<size_t>(ay.taps));
  // Per block row, each phase in use, each source row and quad of taps: two
  // vectors of 16-bit weights, taps 0 and 1 and then 2 and 3 alternating.
  const size_t kLanes = 8;
  std::vector<int16_t> weights(used_phases.size() * size_t(ay.taps) * size_t(quads) * 2 * kLanes);
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(0x8000);
  for (int r = 0; r < bh; ++r, out += bw) {
    const Sample c = BoxSample(ay, ty.At(by + r));
    const int used = WeightedRows(&rows, ay, c, s.height, row_in.data(), row_weight.data());
    const size_t per_phase = size_t(used) * size_t(quads) * 2 * kLanes;
    for (size_t p = 0; p < used_phases.size(); ++p) {
      const int32_t* fx = ax.weights.data() + size_t(used_phases[p]) * size_t(cw);
      int16_t* w = weights.data() + p * per_phase;
      for (int k = 0; k < used; ++k)
        for (int j = 0; j < quads * 4; j += 2, w += kLanes) {
          int16_t pair[2];
          for (int t = 0; t < 2; ++t) {
            const int64_t f = j + t < cw ? (fx[j + t] * row_weight[size_t(k)] + 0x8000) >> 16 : 0;
            if (f < 0 || f > 0x7FFF) return false;
            pair[t] = int16_t(f);
          }
          for (size_t lane = 0; lane < kLanes; ++lane) w[lane] = pair[lane & 1];
        }
    }
    for (int i = 0; i < bw; ++i) {
      const int first = column_first[size_t(i)];
      const __m128i* w = reinterpret_cast<const __m128i*>(weights.data() + size_t(column_slot[size_t(i)]) * per_phase);
      __m128i sum = zero;
      for (int k = 0; k < used; ++k) {
        const uint32_t* in = row_in[size_t(k)] + first;
        for (int q = 0; q < quads; ++q, w += 2) {
          // Pixels A B C D to A C B D, then A and B, C and D byte by byte.
          const __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * q));
          const __m128i acbd = _mm_shuffle_epi32(abcd, _MM_SHUFFLE(3, 1, 2, 0));
          const __m128i paired = _mm_unpacklo_epi8(acbd, _mm_srli_si128(acbd, 8));
          sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi8(paired, zero), _mm_loadu_si128(w)));
          sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpackhi_epi8(paired, zero), _mm_loadu_si128(w + 1)));
        }
      }
      const __m128i rounded = _mm_srli_epi32(_mm_add_epi32(sum, half), 16);
      out[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(rounded, zero), zero)));
    }
  }
  return true;
}
#endif

void StretchBox(const Surface& s, double kx, double ky, const AxisTransform& tx, const AxisTransform& ty, int bx,
                int by, int bw, int bh, uint32_t* out) {
  const BoxAxis ax = MakeBoxAxis(kx), ay = MakeBoxAxis(ky);
#if defined(__SSE2__)
  if (StretchBoxSse2(s, ax, ay, tx, ty, bx, by, bw, bh, out)) return;
#endif
  StretchBoxTaps(s, ax, ay, tx, ty, bx, by, bw, bh, out);
}

}  // namespace

bool CanStretchHalftone(const Surface& source, double sx, double sy, double sw, double sh, int w, int h) {
  if (source.bpp != 24 && source.bpp != 32) return false;
  if (source.width <= 0 || source.height <= 0 || source.width > kMaxCoordinate || source.height > kMaxCoordinate)
    return false;
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || !(sw > 0) || !(sh > 0)) return false;
  return std::fabs(sx) < kMaxCoordinate && std::fabs(sy) < kMaxCoordinate && sx + sw < kMaxCoordinate &&
         sy + sh < kMaxCoordinate && sw / w < kMaxCoordinate && sh / h < kMaxCoordinate;
}

void StretchHalftone(const Surface& source, double sx, double sy, double sw, double sh, int w, int h, int bx,
                     int by, int bw, int bh, uint32_t* out) {
  if (bw <= 0 || bh <= 0) return;
  const double kx = sw / w, ky = sh / h;
  const Filter filter = Choose(kx, ky, sx, sy);
  AxisTransform tx, ty;
  MakeTransform(kx, sx, ky, sy, w, h, !KeepsArea(kx, ky), &tx, &ty);
  switch (filter) {
    case Filter::kNearest: StretchNearest(source, tx, ty, bx, by, bw, bh, out); break;
    case Filter::kBilinear: StretchBilinear(source, tx, ty, bx, by, bw, bh, out); break;
    case Filter::kBox: StretchBox(source, kx, ky, tx, ty, bx, by, bw, bh, out); break;
  }
}

}  // namespace gdi_internal
