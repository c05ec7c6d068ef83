// GIF through giflib, in two passes: the first reads every header and
// counts the compressed bytes without decoding a pixel, so the canvas, the
// frame count and each frame's size are checked before anything is
// allocated; the second decodes each frame's own rectangle. Frames are put
// on a canvas only when one is shown (GifCanvas).
#include "decode_internal.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>

namespace picture {
namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  // Stays at or below size, so the bytes left can be had by plain subtraction.
  size_t at;
};

// The read callback giflib calls for its input. Near the end it hands over what is left and
// returns that smaller count, which giflib takes as a failed read.
int ReadBytes(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<Source*>(gif->UserData);
  size_t k = std::min(size_t(n < 0 ? 0 : n), s->size - s->at);
  std::memcpy(out, s->data + s->at, k);
  s->at += k;
  return int(k);
}

// Owns one giflib handle over bytes that the caller keeps alive. A handle only reads forward, so
// each pass over the file needs a reader of its own.
class GifReader {
 public:
  GifReader(const uint8_t* data, size_t size) : source_{data, size, 0} {
    int error = 0;
    // giflib keeps the address of source_, so a copied reader would share the first one's position
    // and close the same handle twice; hence the deleted copies.
    gif_ = DGifOpen(&source_, ReadBytes, &error);
    if (!gif_) error_ = error;
  }
  ~GifReader() {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;
  GifFileType* get() const { return gif_; }
  std::string Error() const {
    // A failed open leaves no handle to ask, so its code was kept in error_.
    const char* text = GifErrorString(gif_ ? gif_->Error : error_);
    return text ? text : "unreadable GIF";
  }

 private:
  Source source_;
  GifFileType* gif_ = nullptr;
  int error_ = 0;
};

std::array<uint32_t, 256> Colours(const ColorMapObject& map) {
  std::array<uint32_t, 256> out{};
  // Entries past the map's own count stay 0, which is fully transparent.
  int n = std::min(map.ColorCount, 256);
  for (int i = 0; i < n; ++i) {
    const GifColorType& c = map.Colors[i];
    out[size_t(i)] = 0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
  }
  return out;
}

// The most pixels 'bytes' of LZW data can give: the n-th code after a clear
// stands for at most n pixels, and no code for more than 4096.
uint64_t MostPixels(uint64_t bytes, int code_size) {
  // Codes start at code_size + 1 bits and only grow from there, so dividing by that width gives
  // the highest possible count.
  uint64_t codes = bytes * 8 / uint64_t(code_size + 1);
  // The sum 1 + 2 + ... + n: 10 bytes at code size 2 hold at most 26 codes, so 351 pixels.
  if (codes <= 4096) return codes * (codes + 1) / 2;
  return 4096ull * 4097 / 2 + (codes - 4096) * 4096;
}

// Reads the extension at hand, keeping a graphic control block if it is one.
bool ReadExtension(GifFileType* gif, GraphicsControlBlock* control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  // block[0] is the length of the sub-block and its data begins one byte later.
  if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, control) != GIF_OK)
    return false;
  // The remaining sub-blocks must be read up to the null block, or the next record type would be
  // taken from the middle of this extension.
  while (block)
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  return true;
}

// Passes over a frame's compressed data, adding up its size.
bool SkipCode(GifFileType* gif, int* code_size, uint64_t* bytes) {
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, code_size, &block) != GIF_OK) return false;
  while (block) {
    *bytes += block[0];
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

GraphicsControlBlock NoControl() {
  GraphicsControlBlock c{};
  // Zero would make palette index 0 transparent, so "none" has to be set explicitly.
  c.TransparentColor = NO_TRANSPARENT_COLOR;
  return c;
}

}  // namespace

bool DecodeGif(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error) {
  auto animation = std::make_shared<Animation>();
  int width = 0, height = 0;
  {
    GifReader reader(data, size);
    GifFileType* gif = reader.get();
    if (!gif) {
      *error = reader.Error();
      return false;
    }
    width = gif->SWidth;
    height = gif->SHeight;
    if (!CheckSize(width, height, 1, limits, error)) return false;
    // Each frame may be shown as a whole canvas.
    const uint64_t per_frame = uint64_t(width) * uint64_t(height) * 4 + sizeof(GifFrame) + 1024;
    bool global = gif->SColorMap != nullptr;
    // The shared table goes in first and so has index 0; frames with their own tables add theirs
    // behind it.
    if (global) animation->palettes.push_back(Colours(*gif->SColorMap));
    GraphicsControlBlock control = NoControl();
    for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != TERMINATE_RECORD_TYPE;) {
      if (DGifGetRecordType(gif, &type) != GIF_OK) {
        *error = reader.Error();
        return false;
      }
      if (type == EXTENSION_RECORD_TYPE) {
        if (!ReadExtension(gif, &control)) {
          *error = reader.Error();
          return false;
        }
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageHeader(gif) != GIF_OK) {
          *error = reader.Error();
          return false;
        }
        // Counts the frame at hand as well, before anything is stored for it.
        if ((animation->frames.size() + 1) * per_frame > limits.max_bytes) {
          *error = std::to_string(animation->frames.size() + 1) + " frames of " + std::to_string(width) +
                   " x " + std::to_string(height) + " exceed " + std::to_string(limits.max_bytes >> 20) + " MiB";
          return false;
        }
        const GifImageDesc& desc = gif->Image;
        GifFrame frame;
        // Clips the frame to the canvas: on a width of 100, left 90 and width 20 give x 90 and
        // width 10, while left 120 gives x 100 and width 0.
        frame.x = std::min(desc.Left, width);
        frame.y = std::min(desc.Top, height);
        frame.width = std::max(0, std::min(desc.Left + desc.Width, width) - frame.x);
        frame.height = std::max(0, std::min(desc.Top + desc.Height, height) - frame.y);
        if (desc.ColorMap) {
          frame.palette = int(animation->palettes.size());
          animation->palettes.push_back(Colours(*desc.ColorMap));
        } else if (!global) {
          *error = "a frame without colours";
          return false;
        }
        frame.transparent = control.TransparentColor;
        frame.disposal = control.DisposalMode;
        frame.delay = control.DelayTime;
        // A control block holds for the next image only, so a later frame without one must not
        // inherit it.
        control = NoControl();
        int code_size = 0;
        uint64_t compressed = 0;
        if (!SkipCode(gif, &code_size, &compressed)) {
          *error = reader.Error();
          return false;
        }
        // Tests the declared size, not the clipped one, because the second pass decodes full rows
        // of desc.Width.
        if (desc.Width > limits.max_side || desc.Height > limits.max_side) {
          *error = "a frame of " + std::to_string(desc.Width) + " x " + std::to_string(desc.Height);
          return false;
        }
        // Stops a few bytes from claiming a huge frame before its indexes are allocated.
        if (uint64_t(desc.Width) * uint64_t(desc.Height) > MostPixels(compressed, code_size)) {
          *error = "too little data for a frame of " + std::to_string(desc.Width) + " x " + std::to_string(desc.Height);
          return false;
        }
        animation->frames.push_back(std::move(frame));
      }
    }
    if (animation->frames.empty()) {
      *error = "no frames";
      return false;
    }
  }

  GifReader reader(data, size);
  GifFileType* gif = reader.get();
  std::vector<GifPixelType> line;
  GraphicsControlBlock ignored = NoControl();
  size_t index = 0;
  // If the second open fails the loop does not run, and the count check after it reports the
  // error.
  for (GifRecordType type = UNDEFINED_RECORD_TYPE; gif && type != TERMINATE_RECORD_TYPE;) {
    if (DGifGetRecordType(gif, &type) != GIF_OK) break;
    if (type == EXTENSION_RECORD_TYPE && !ReadExtension(gif, &ignored)) break;
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageHeader(gif) != GIF_OK || index >= animation->frames.size()) break;
    const GifImageDesc& desc = gif->Image;
    GifFrame& frame = animation->frames[index];
    frame.indexes.assign(size_t(frame.width) * size_t(frame.height), 0);
    line.resize(size_t(desc.Width));
    // Interlaced rows come in four passes.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    // For 10 rows the passes take rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    const int passes = desc.Interlace ? 4 : 1;
    bool ok = true;
    // An empty frame has no row to ask for, yet its data must be passed over to reach the next
    // record.
    if (desc.Width == 0 || desc.Height == 0) {
      int code_size = 0;
      uint64_t bytes = 0;
      ok = SkipCode(gif, &code_size, &bytes);
    }
    for (int pass = 0; pass < passes && ok && desc.Width > 0; ++pass)
      for (int row = desc.Interlace ? kStart[pass] : 0; row < desc.Height && ok; row += desc.Interlace ? kStep[pass] : 1) {
        // Rows below the canvas are decoded too, since the data is one continuous stream; only the
        // visible part is copied.
        ok = DGifGetLine(gif, line.data(), desc.Width) == GIF_OK;
        if (ok && row < frame.height)
          std::copy_n(line.begin(), frame.width, frame.indexes.begin() + ptrdiff_t(row) * frame.width);
      }
    if (!ok) break;
    ++index;
  }
  // Each early break above ends here, as index counts only frames decoded in full. Until this
  // point out is untouched.
  if (index != animation->frames.size()) {
    *error = reader.Error();
    return false;
  }
  out->format = Format::kGif;
  out->width = width;
  out->height = height;
  out->alpha = true;
  out->pixels.clear();
  out->animation = std::move(animation);
  return true;
}

}  // namespace picture
