/*
 * Turns one JPEG picture into tightly packed I420 planes held by the decoder, optionally shrunk
 * while decoding. Decode reads the header, picks an output size, sizes the planes, then takes one
 * of three paths by chroma layout: straight into the planes, through scratch chroma, or through
 * BGRA. The planes are reused from call to call, so a picture lasts until the next Decode.
 */
#include "capture/mjpeg_decoder.h"

#include <libyuv.h>
#include <turbojpeg.h>

#include <cstring>

namespace capture {
namespace {

// Camera JPEGs often carry stray bytes; a warning still leaves a whole picture.
bool Ok(tjhandle tj, int result) { return result == 0 || tjGetErrorCode(tj) == TJERR_WARNING; }

}  // namespace

MjpegDecoder::MjpegDecoder() : handle_(tjInitDecompress()) {}

MjpegDecoder::~MjpegDecoder() {
  if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

bool MjpegDecoder::Decode(const uint8_t* data, size_t size, int min_width, int min_height) {
  tjhandle tj = static_cast<tjhandle>(handle_);
  if (!tj || !data || size == 0) return false;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &subsamp, &colorspace) != 0) return false;
  // The cap also keeps the int products below in range: 16384 * 16384 is 2^28.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;

  int out_w = w, out_h = h;
  // Picks the smallest allowed scale that still covers the minimum. For 1280x720 with a minimum of
  // 300x160, 1/4 gives 320x180 and wins, while 1/8 gives 160x90 and is too small. Without both
  // minimums the full size stays.
  if (min_width > 0 && min_height > 0) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
      // Only 1/2, 1/4 and 1/8 have fast reduced transforms; 3/8 and the
      // like decode slower than the full picture.
      const int denom = factors[i].denom;
      if (factors[i].num != 1 || (denom != 2 && denom != 4 && denom != 8)) continue;
      const int sw = TJSCALED(w, factors[i]);
      const int sh = TJSCALED(h, factors[i]);
      if (sw >= min_width && sh >= min_height && sw * sh < out_w * out_h) {
        out_w = sw;
        out_h = sh;
      }
    }
  }
  const int cw = (out_w + 1) / 2;
  const int ch = (out_h + 1) / 2;
  y_.resize(static_cast<size_t>(out_w) * out_h);
  u_.resize(static_cast<size_t>(cw) * ch);
  v_.resize(u_.size());
  const unsigned long jpeg_size = static_cast<unsigned long>(size);
  const int flags = TJFLAG_FASTDCT;

  if (subsamp == TJSAMP_420) {
    unsigned char* planes[3] = {y_.data(), u_.data(), v_.data()};
    int strides[3] = {out_w, cw, cw};
    if (!Ok(tj, tjDecompressToYUVPlanes(tj, data, jpeg_size, planes, out_w, strides, out_h, flags))) return false;
  } else if (subsamp == TJSAMP_422 || subsamp == TJSAMP_444 || subsamp == TJSAMP_GRAY) {
    const int sw = tjPlaneWidth(1, out_w, subsamp);
    const int sh = tjPlaneHeight(1, out_h, subsamp);
    // Grayscale has no chroma planes, so nothing is reserved; 4:2:2 at 640x480 needs 320x480 bytes
    // for each.
    const size_t chroma = subsamp == TJSAMP_GRAY ? 0 : static_cast<size_t>(sw) * sh;
    scratch_.resize(2 * chroma);
    unsigned char* planes[3] = {y_.data(), scratch_.data(), scratch_.data() + chroma};
    int strides[3] = {out_w, sw, sw};
    if (!Ok(tj, tjDecompressToYUVPlanes(tj, data, jpeg_size, planes, out_w, strides, out_h, flags))) return false;
    if (subsamp == TJSAMP_GRAY) {
      // 128 is neutral chroma, so the picture stays gray.
      std::memset(u_.data(), 128, u_.size());
      std::memset(v_.data(), 128, v_.size());
    } else if (subsamp == TJSAMP_422) {
      // Luma was decoded in place, so only chroma is really resampled here.
      libyuv::I422ToI420(y_.data(), out_w, planes[1], sw, planes[2], sw, y_.data(), out_w, u_.data(), cw, v_.data(), cw, out_w, out_h);
    } else {
      libyuv::I444ToI420(y_.data(), out_w, planes[1], sw, planes[2], sw, y_.data(), out_w, u_.data(), cw, v_.data(), cw, out_w, out_h);
    }
  } else {
    // Rare layouts: through BGRA.
    scratch_.resize(static_cast<size_t>(out_w) * out_h * 4);
    if (!Ok(tj, tjDecompress2(tj, data, jpeg_size, scratch_.data(), out_w, out_w * 4, out_h, TJPF_BGRA, flags))) return false;
    // libyuv names ARGB by word order; in memory it is B, G, R, A, matching TJPF_BGRA.
    libyuv::ARGBToI420(scratch_.data(), out_w * 4, y_.data(), out_w, u_.data(), cw, v_.data(), cw, out_w, out_h);
  }
  // Set last: after a failed call the planes may already have changed while these keep the old
  // size.
  width_ = out_w;
  height_ = out_h;
  return true;
}

}  // namespace capture
