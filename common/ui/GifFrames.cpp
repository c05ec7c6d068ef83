/*
 * Reads an animated picture into memory, decodes it with GDI+ and answers how long each frame
 * lasts. Load works in locals and fills the members only once decoding has succeeded, so after a
 * failure the object stays as empty as the first Reset left it.
 */
#include "common/ui/GifFrames.h"

#include <gdi/stream.h>
#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/string_util.h"

using namespace DuiLib;

namespace {

bool ReadPicture(LPCTSTR name, std::vector<BYTE>* bytes) {
  // An empty skin entry counts as missing, and the plain file is tried next.
  if (CPaintManagerUI::LoadSkinFile(name, bytes) && !bytes->empty()) return true;
  std::ifstream file(WideToAnsi(name), std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !bytes->empty();
}

}  // namespace

bool GifFrames::Load(LPCTSTR name) {
  Reset();
  if (!name || !*name) return false;
  std::vector<BYTE> bytes;
  if (!ReadPicture(name, &bytes)) {
    LOG(WARNING) << "animation missing: " << WideToUtf8(name);
    return false;
  }
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return false;
  std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release; if no stream was made,
  // the block must be freed here.
  if (CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK || !stream) {
    GlobalFree(memory);
    return false;
  }
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromStream(stream));
  stream->Release();
  if (!image || image->GetLastStatus() != Gdiplus::Ok) {
    LOG(WARNING) << "animation cannot be decoded: " << WideToUtf8(name);
    return false;
  }
  // A still picture has no time dimension: one frame.
  UINT count = std::max(image->GetFrameCount(&Gdiplus::FrameDimensionTime), 1u);
  std::vector<UINT> delays(count, 0);
  UINT size = image->GetPropertyItemSize(PropertyTagFrameDelay);
  if (size > 0) {
    // The reported size covers the header and the values it points to, so one buffer holds both.
    std::vector<BYTE> buffer(size);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
    if (image->GetPropertyItem(PropertyTagFrameDelay, size, item) == Gdiplus::Ok) {
      const auto* values = static_cast<const UINT*>(item->value);
      // The length is in bytes, four per value: with 3 frames and a length of 8, two delays are
      // read and the third stays 0.
      for (UINT i = 0; i < count && (i + 1) * 4 <= item->length; ++i) delays[i] = values[i];
    }
  }
  image_ = std::move(image);
  count_ = count;
  delays_ = std::move(delays);
  return true;
}

void GifFrames::Reset() {
  image_.reset();
  delays_.clear();
  count_ = 0;
}

UINT GifFrames::DelayMs(UINT frame) const {
  // A stored 7 gives 70 ms; a frame past the end counts as 0 and gets the default.
  UINT delay = frame < delays_.size() ? delays_[frame] * 10 : 0;
  return delay == 0 ? 100 : delay;
}
