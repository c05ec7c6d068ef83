// JPEG through libjpeg-turbo's libjpeg interface, which lets warnings about
// data cut short refuse the picture instead of filling it with grey.
#include "decode_internal.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

namespace picture {
namespace {

// More scans than any encoder writes; each one walks the whole picture.
constexpr int kMaxScans = 1000;

// mgr is the first member, so the callbacks can cast cinfo->err, which points at mgr, back to the
// whole sink and reach jump and message.
struct ErrorSink {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Must not return to libjpeg, so it keeps the text and jumps to the setjmp in ReadImage.
void OnError(j_common_ptr cinfo) {
  auto* sink = reinterpret_cast<ErrorSink*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, sink->message);
  std::longjmp(sink->jump, 1);
}

// A negative level marks a warning, zero and up are trace messages. Only the two warnings about
// data that ends or meets a marker too soon become errors; decoding goes on after the others.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) OnError(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    cinfo->err->msg_code = JERR_BAD_PROGRESSION;
    auto* sink = reinterpret_cast<ErrorSink*>(cinfo->err);
    std::snprintf(sink->message, sizeof(sink->message), "more than %d scans", kMaxScans);
    std::longjmp(sink->jump, 1);
  }
}

// With inverted set, 255 already means no ink; otherwise the samples are flipped to that first.
// Bytes 0, 255, 255, 0 not inverted become 255, 0, 0, 255, so r = 255 * 255 / 255 = 255 and g = b
// = 0: opaque red, 0xFFFF0000.
uint32_t FromCmyk(const uint8_t* p, bool inverted) {
  uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
  if (!inverted) {
    c = 255 - c;
    m = 255 - m;
    y = 255 - y;
    k = 255 - k;
  }
  uint32_t r = c * k / 255, g = m * k / 255, b = y * k / 255;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Kept apart from DecodeJpeg so that the jump back from libjpeg passes no
// object with a destructor.
bool ReadImage(jpeg_decompress_struct* cinfo, ErrorSink* sink, const uint8_t* data, size_t size,
               const Limits& limits, Picture* pic, std::vector<uint8_t>* cmyk_row, std::string* error) {
  if (setjmp(sink->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = long(std::min<uint64_t>(limits.max_bytes, 0x7FFFFFFF));
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  if (!CheckSize(cinfo->image_width, cinfo->image_height, 1, limits, error)) return false;
  // Huffman coding spends at least one bit on each block of the sharpest
  // component; arithmetic coding has no such floor.
  uint64_t blocks = uint64_t((cinfo->image_width + 7) / 8) * uint64_t((cinfo->image_height + 7) / 8);
  // A 1000 x 1000 picture has 125 * 125 = 15625 blocks, so fewer than 1954 bytes are refused here.
  if (!cinfo->arith_code && blocks > uint64_t(size) * 8) {
    *error = "too little data for " + std::to_string(cinfo->image_width) + " x " + std::to_string(cinfo->image_height);
    return false;
  }
  bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but not CMYK into RGB, so FromCmyk does that last step. BGRA
  // bytes form the ARGB word on a little-endian machine.
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != 4) {
    *error = "unexpected JPEG output layout";
    return false;
  }
  const JDIMENSION width = cinfo->output_width;
  pic->width = int(width);
  pic->height = int(cinfo->output_height);
  pic->pixels.resize(size_t(width) * cinfo->output_height);
  if (cmyk) cmyk_row->resize(size_t(width) * 4);
  while (cinfo->output_scanline < cinfo->output_height) {
    uint32_t* dst = pic->pixels.data() + size_t(cinfo->output_scanline) * width;
    JSAMPROW row = cmyk ? cmyk_row->data() : reinterpret_cast<JSAMPROW>(dst);
    // Zero rows would leave output_scanline where it is and the loop without end.
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) ERREXIT(cinfo, JERR_INPUT_EOF);
    if (cmyk)
      for (JDIMENSION x = 0; x < width; ++x) dst[x] = FromCmyk(&(*cmyk_row)[size_t(x) * 4], cinfo->saw_Adobe_marker);
  }
  // Reads on to the end marker, so data cut off after the last row can still refuse the picture.
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error) {
  jpeg_decompress_struct cinfo{};
  ErrorSink sink{};
  cinfo.err = jpeg_std_error(&sink.mgr);
  sink.mgr.error_exit = OnError;
  sink.mgr.emit_message = OnMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = OnProgress;
  cinfo.progress = &progress;
  Picture pic;
  std::vector<uint8_t> cmyk_row;
  bool ok = ReadImage(&cinfo, &sink, data, size, limits, &pic, &cmyk_row, error);
  // The message is set only on the jump path; when ReadImage refuses by itself, it has already
  // written *error.
  if (!ok && sink.message[0]) *error = sink.message;
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return false;
  pic.format = Format::kJpeg;
  *out = std::move(pic);
  return true;
}

}  // namespace picture
