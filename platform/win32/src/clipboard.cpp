// Movable memory and the clipboard: a process-wide store of blocks by
// format, mirrored into the X CLIPBOARD selection under the X11 backend.
#include "win32/clipboard.h"

#include "clipboard_internal.h"

#include <win32/display.h>
#include <win32/sync.h>
#include <win32/text.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "picture_decode.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

// --- Movable memory: a handle is the block itself, with its size in front.

namespace {

// Hands out heap blocks behind a checked header and builds a clipboard on top of them. A thread
// opens the clipboard, empties it to take ownership, puts blocks by format and closes it; closing
// under X11 turns the text and picture into UTF-8 and PNG and offers them to other clients.
// Reading goes the other way: a stored block first, then text converted from its sibling format,
// then a fetch from the foreign selection owner. One mutex guards the shared store, and a
// generation number from the selection worker tells when ownership was lost.
struct GlobalBlock {
  SIZE_T size;
  uint32_t magic;
  uint32_t locks;
};
constexpr uint32_t kGlobalMagic = 0x474C4F42;  // "GLOB"

// Every entry point that takes a handle goes through this check. The magic is read through the
// handle itself, so a non-null argument must point at readable memory at least as large as the
// header.
GlobalBlock* BlockOf(HGLOBAL h) {
  if (!h) return nullptr;
  auto* b = static_cast<GlobalBlock*>(h);
  return b->magic == kGlobalMagic ? b : nullptr;
}

// Picture-sized blocks are advised for huge pages before their first touch.
void AdviseLarge(void* p, size_t bytes) {
  constexpr size_t kLarge = size_t(4) << 20;
  if (!p || bytes < kLarge) return;
  const uintptr_t page = 4096;
  // Start rounds up and end rounds down, so the advice covers whole pages inside the block and
  // never a neighbour's memory. A 4 MiB block at 0x10010 gives start 0x11000 and end 0x410000. The
  // result of madvise is ignored because the block works the same without it.
  uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // The 16 GiB cap also keeps the header addition below from wrapping around to a small
  // allocation.
  if (bytes > (SIZE_T(1) << 34)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(GlobalBlock) + bytes)
                                    : std::malloc(sizeof(GlobalBlock) + bytes);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  AdviseLarge(p, sizeof(GlobalBlock) + bytes);
  auto* b = static_cast<GlobalBlock*>(p);
  b->size = bytes;
  b->magic = kGlobalMagic;
  b->locks = 0;
  return b;
}

// The block may move, so the caller must go on with the returned handle and drop pointers from
// earlier GlobalLock calls. Magic and lock count travel with the contents. On failure the old
// block is untouched and still belongs to the caller.
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
  GlobalBlock* b = BlockOf(memory);
  if (!b || bytes > (SIZE_T(1) << 34)) return nullptr;
  SIZE_T old = b->size;
  void* p = std::realloc(b, sizeof(GlobalBlock) + bytes);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b = static_cast<GlobalBlock*>(p);
  // Only the grown tail is cleared: going from 10 to 16 bytes zeroes 6 bytes at offset 10.
  if ((flags & GMEM_ZEROINIT) && bytes > old) std::memset(reinterpret_cast<uint8_t*>(b + 1) + old, 0, bytes - old);
  b->size = bytes;
  return b;
}

LPVOID GlobalLock(HGLOBAL memory) {
  GlobalBlock* b = BlockOf(memory);
  if (!b) return nullptr;
  b->locks++;
  // The data starts right after the header, so the locked pointer differs from the handle and must
  // not be passed back as one.
  return b + 1;
}

BOOL GlobalUnlock(HGLOBAL memory) {
  GlobalBlock* b = BlockOf(memory);
  if (!b || b->locks == 0) return FALSE;
  // TRUE means locks remain: a count of 2 gives TRUE, a count of 1 gives FALSE. FALSE also comes
  // back for a block that was not locked.
  return --b->locks > 0;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  GlobalBlock* b = BlockOf(memory);
  // Zero stands both for an invalid handle and for a block of no bytes.
  return b ? b->size : 0;
}

// Success is null; a handle that fails the check is returned unchanged. The lock count is not
// consulted, so locked pointers die with the block.
HGLOBAL GlobalFree(HGLOBAL memory) {
  GlobalBlock* b = BlockOf(memory);
  if (!b) return memory;
  b->magic = 0;
  std::free(b);
  return nullptr;
}

// --- Conversions -------------------------------------------------------------

namespace win32_detail {

HGLOBAL BlockFromBytes(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!h) return nullptr;
  // With size 0 the copy and its lock are skipped, since data may then be null; the unlock below
  // finds a count of zero and does nothing.
  if (size) std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  return h;
}

std::vector<uint8_t> BytesOfBlock(HGLOBAL h) {
  std::vector<uint8_t> out;
  const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  if (!p) return out;
  out.assign(p, p + GlobalSize(h));
  GlobalUnlock(h);
  return out;
}

namespace {

// The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 does
// not fit in an int. Bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// Write callback for stb_image_write: the encoder may deliver its output in several pieces, and
// each is appended to the vector passed as context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

// 24- and 32-bit uncompressed DIBs (bit fields taken as BGRA), either
// direction; a 32-bit DIB whose alpha is all zero is opaque.
bool DibToRgba(const std::vector<uint8_t>& dib, int* width, int* height, std::vector<uint8_t>* rgba) {
  // The fixed header reads below reach byte 19, so this test must come before them.
  if (dib.size() < 40) return false;
  const uint32_t header = Le32(&dib[0]);
  const int32_t w = static_cast<int32_t>(Le32(&dib[4])), h_signed = static_cast<int32_t>(Le32(&dib[8]));
  const uint16_t bits = Le16(&dib[14]);
  const uint32_t compression = Le32(&dib[16]);
  if (header < 40 || header > dib.size() || w <= 0 || h_signed == 0 || h_signed == INT32_MIN) return false;
  if ((bits != 24 && bits != 32) || (compression != 0 && !(compression == 3 && bits == 32))) return false;
  const int64_t h = h_signed < 0 ? -int64_t(h_signed) : h_signed;
  if (w > 16384 || h > 16384) return false;
  // With a 40-byte header the three bit-field masks follow as 12 extra bytes before the pixels;
  // longer headers hold the masks inside themselves.
  size_t offset = header + (compression == 3 && header == 40 ? 12 : 0);
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes and a stride of
  // 16.
  const size_t stride = (static_cast<size_t>(w) * bits / 8 + 3) & ~size_t(3);
  if (offset + stride * static_cast<size_t>(h) > dib.size()) return false;
  rgba->assign(static_cast<size_t>(w) * h * 4, 0);
  bool any_alpha = false;
  for (int64_t y = 0; y < h; ++y) {
    // A positive height means the last row is stored first: with 3 rows, output row 0 comes from
    // stored row 2. A negative height is stored top-down and read in order.
    const int64_t row = h_signed > 0 ? h - 1 - y : y;
    const uint8_t* src = &dib[offset + stride * static_cast<size_t>(row)];
    uint8_t* dst = &(*rgba)[static_cast<size_t>(y) * w * 4];
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* px = src + x * (bits / 8);
      dst[x * 4 + 0] = px[2];
      dst[x * 4 + 1] = px[1];
      dst[x * 4 + 2] = px[0];
      dst[x * 4 + 3] = bits == 32 ? px[3] : 255;
      any_alpha |= bits == 32 && px[3] != 0;
    }
  }
  // Alpha can only be judged once the whole picture is read; a single nonzero value keeps all
  // alpha as stored.
  if (bits == 32 && !any_alpha)
    for (size_t i = 3; i < rgba->size(); i += 4) (*rgba)[i] = 255;
  *width = w;
  *height = static_cast<int>(h);
  return true;
}

// Writes a 40-byte header and 32-bit BGRA rows. The caller supplies width * height * 4 bytes
// without row padding; none is needed in the output either, as four-byte pixels keep rows aligned.
std::vector<uint8_t> RgbaToDib(int width, int height, const uint8_t* rgba) {
  std::vector<uint8_t> dib;
  dib.reserve(40 + static_cast<size_t>(width) * height * 4);
  Put32(dib, 40);
  Put32(dib, static_cast<uint32_t>(width));
  Put32(dib, static_cast<uint32_t>(height));  // bottom-up, as pasted pictures are
  Put16(dib, 1);
  Put16(dib, 32);
  Put32(dib, 0);
  Put32(dib, static_cast<uint32_t>(width * height * 4));
  Put32(dib, 2835);
  Put32(dib, 2835);
  Put32(dib, 0);
  Put32(dib, 0);
  // Rows go out last first to match the positive height in the header, which is how DibToRgba
  // reads them back.
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = rgba + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      dib.push_back(row[x * 4 + 2]);
      dib.push_back(row[x * 4 + 1]);
      dib.push_back(row[x * 4 + 0]);
      dib.push_back(row[x * 4 + 3]);
    }
  }
  return dib;
}

std::vector<uint8_t> DibToPng(const std::vector<uint8_t>& dib) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba, png;
  // An empty vector is the failure result, and win32_DibToPng tests for exactly that.
  if (!DibToRgba(dib, &w, &h, &rgba)) return png;
  stbi_write_png_to_func(AppendBytes, &png, w, h, 4, rgba.data(), w * 4);
  return png;
}

std::vector<uint8_t> PngToDib(const std::vector<uint8_t>& png) {
  picture::Picture pic;
  std::string error;
  picture::Limits limits;
  if (png.empty() || !picture::DecodePng(png.data(), png.size(), limits, &pic, &error)) return {};
  std::vector<uint8_t> rgba(static_cast<size_t>(pic.width) * pic.height * 4);
  for (size_t i = 0; i < pic.pixels.size(); ++i) {
    // Pixels are packed with alpha in the top byte: 0x80FF2010 becomes the bytes FF 20 10 80.
    const uint32_t argb = pic.pixels[i];
    rgba[i * 4 + 0] = static_cast<uint8_t>(argb >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(argb >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(argb);
    rgba[i * 4 + 3] = static_cast<uint8_t>(argb >> 24);
  }
  return RgbaToDib(pic.width, pic.height, rgba.data());
}

}  // namespace win32_detail

bool win32_DibToPng(const void* dib, size_t size, std::vector<uint8_t>* png) {
  if (!dib || !png) return false;
  const auto* p = static_cast<const uint8_t*>(dib);
  *png = win32_detail::DibToPng(std::vector<uint8_t>(p, p + size));
  return !png->empty();
}

// --- The store ---------------------------------------------------------------

namespace {

using win32_detail::BlockFromBytes;
using win32_detail::BytesOfBlock;

// Everything here is read and written under the mutex; helpers whose names end in Locked expect
// the caller to hold it. The store owns the blocks in its map.
struct Store {
  std::mutex mutex;
  // Zero means the clipboard is closed.
  DWORD open_thread = 0;
  HWND open_window = nullptr;
  bool changed = false;  // emptied during this opening
  HWND owner = nullptr;
  // What the program put, and the forms made from it; or, when another X
  // client owns the selection, what was read from it.
  std::map<UINT, HGLOBAL> blocks;
  // Set by EmptyClipboard and cleared when SyncOwnershipLocked sees the selection change hands.
  bool ours = false;
  unsigned offered_generation = 0;  // the selection worker's, when X took our offer
};

Store& TheStore() {
  // Allocated once and never destroyed, so calls made during process exit still find a live mutex
  // and map.
  static Store* s = new Store();
  return *s;
}

// Handles that GetClipboardData returned earlier are invalid after this.
void FreeBlocksLocked(Store& s) {
  for (auto& [format, block] : s.blocks) GlobalFree(block);
  s.blocks.clear();
}

bool OpenedHereLocked(Store& s) { return s.open_thread != 0 && s.open_thread == GetCurrentThreadId(); }

bool UsesX() { return win32_GetDisplayBackend() == WIN32_DISPLAY_X11; }

std::wstring WideOfBlock(HGLOBAL h) {
  const std::vector<uint8_t> bytes = BytesOfBlock(h);
  // A trailing partial character is dropped: with a 4-byte wchar_t, 10 bytes give 2 characters.
  // The text is then cut at its first null, as a block may be larger than its string.
  std::wstring out(bytes.size() / sizeof(wchar_t), L'\0');
  if (!out.empty()) std::memcpy(&out[0], bytes.data(), out.size() * sizeof(wchar_t));
  size_t end = out.find(L'\0');
  if (end != std::wstring::npos) out.resize(end);
  return out;
}

std::string NarrowOfBlock(HGLOBAL h) {
  const std::vector<uint8_t> bytes = BytesOfBlock(h);
  std::string out(bytes.begin(), bytes.end());
  size_t end = out.find('\0');
  if (end != std::string::npos) out.resize(end);
  return out;
}

// The added one stores the terminator, so empty text still makes a non-empty block.
HGLOBAL WideBlock(const std::wstring& text) { return BlockFromBytes(text.c_str(), (text.size() + 1) * sizeof(wchar_t)); }
HGLOBAL NarrowBlock(const std::string& text) { return BlockFromBytes(text.c_str(), text.size() + 1); }

// The text forms made from the other when only one was put.
HGLOBAL SynthesizeLocked(Store& s, UINT format) {
  // The converted block goes into the store, which owns it, so asking again returns the same
  // handle without converting twice.
  if (format == CF_UNICODETEXT && s.blocks.count(CF_TEXT))
    return s.blocks[CF_UNICODETEXT] = WideBlock(win32_Utf8ToWide(NarrowOfBlock(s.blocks[CF_TEXT])));
  if (format == CF_TEXT && s.blocks.count(CF_UNICODETEXT))
    return s.blocks[CF_TEXT] = NarrowBlock(win32_WideToUtf8(WideOfBlock(s.blocks[CF_UNICODETEXT])));
  return nullptr;
}

// Reads a format from the X client that owns the selection into the store.
HGLOBAL ReadForeignLocked(Store& s, UINT format) {
  std::vector<uint8_t> bytes;
  if (format == CF_UNICODETEXT || format == CF_TEXT) {
    if (!win32_detail::ReadSelection("UTF8_STRING", &bytes) && !win32_detail::ReadSelection("STRING", &bytes))
      return nullptr;
    const std::string text(bytes.begin(), bytes.end());
    // Both text forms are stored from one read, so a later request for the other needs no second
    // trip to the X client.
    s.blocks[CF_TEXT] = NarrowBlock(text);
    s.blocks[CF_UNICODETEXT] = WideBlock(win32_Utf8ToWide(text));
    return s.blocks[format];
  }
  if (format == CF_DIB) {
    if (!win32_detail::ReadSelection("image/png", &bytes)) return nullptr;
    const std::vector<uint8_t> dib = win32_detail::PngToDib(bytes);
    if (dib.empty()) return nullptr;
    return s.blocks[CF_DIB] = BlockFromBytes(dib.data(), dib.size());
  }
  return nullptr;
}

// Ours until another X client takes the selection.
void SyncOwnershipLocked(Store& s) {
  // A zero generation means no offer is on record, as between EmptyClipboard and the offer made on
  // closing, or after a failed offer; the contents then stay ours. With an offer recorded at 7, a
  // current value of 8 drops the blocks.
  if (s.ours && s.offered_generation != 0 && win32_detail::SelectionGeneration() != s.offered_generation) {
    FreeBlocksLocked(s);
    s.ours = false;
    s.owner = nullptr;
    s.offered_generation = 0;
  }
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mutex);
  // Only another thread is refused; the thread that already has the clipboard open may open it
  // again.
  if (s.open_thread != 0 && s.open_thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open_thread = GetCurrentThreadId();
  s.open_window = owner;
  s.changed = false;
  SyncOwnershipLocked(s);
  // What another client offers may change between openings: read afresh.
  if (!s.ours) FreeBlocksLocked(s);
  return TRUE;
}

BOOL CloseClipboard() {
  std::string text;
  std::vector<uint8_t> dib;
  bool offer = false;
  {
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.mutex);
    if (!OpenedHereLocked(s)) return FALSE;
    s.open_thread = 0;
    s.open_window = nullptr;
    // An opening that only read data offers nothing, so looking at the clipboard does not take the
    // selection from its owner.
    if (s.changed && UsesX()) {
      offer = true;
      // The contents are copied out while the lock is held, because the blocks may be freed by
      // another thread once it is released.
      if (s.blocks.count(CF_UNICODETEXT)) text = win32_WideToUtf8(WideOfBlock(s.blocks[CF_UNICODETEXT]));
      else if (s.blocks.count(CF_TEXT)) text = NarrowOfBlock(s.blocks[CF_TEXT]);
      if (s.blocks.count(CF_DIB)) dib = BytesOfBlock(s.blocks[CF_DIB]);
    }
    s.changed = false;
  }
  // Offered outside the lock: the worker may call back into the store.
  if (offer) {
    const bool has_text = !text.empty();
    std::vector<uint8_t> png = dib.empty() ? std::vector<uint8_t>() : win32_detail::DibToPng(dib);
    // The returned generation is the baseline SyncOwnershipLocked compares against later.
    const unsigned generation = win32_detail::OfferSelection(has_text, text, png);
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.ours) s.offered_generation = generation;
  }
  return TRUE;
}

BOOL EmptyClipboard() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mutex);
  if (!OpenedHereLocked(s)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  // Blocks go before ownership is claimed, so nothing read from another client is left to pass for
  // the program's own data.
  FreeBlocksLocked(s);
  s.ours = true;
  s.owner = s.open_window;
  s.offered_generation = 0;
  s.changed = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mutex);
  // EmptyClipboard must have made the contents ours first. On failure the caller still owns the
  // memory; on success the store does, and the caller must not free it.
  if (!OpenedHereLocked(s) || !s.ours || !memory || !BlockOf(memory)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  auto put = [&](UINT f, HGLOBAL h) {
    auto it = s.blocks.find(f);
    // Putting the same handle again must not free it, or the map would keep a dead block.
    if (it != s.blocks.end() && it->second != h) GlobalFree(it->second);
    s.blocks[f] = h;
  };
  put(format, memory);
  // A form made from the other text would be stale now.
  if (format == CF_TEXT || format == CF_UNICODETEXT) {
    const UINT other = format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT;
    auto it = s.blocks.find(other);
    if (it != s.blocks.end()) {
      GlobalFree(it->second);
      s.blocks.erase(it);
    }
  }
  s.changed = true;
  return memory;
}

// The returned handle stays the store's property: the caller may lock and read it but not free it,
// and should copy what must outlast later clipboard calls.
HANDLE GetClipboardData(UINT format) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mutex);
  if (!OpenedHereLocked(s)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  auto it = s.blocks.find(format);
  if (it != s.blocks.end()) return it->second;
  if (HGLOBAL made = SynthesizeLocked(s, format)) return made;
  // The foreign owner is asked last, and only when the contents are not ours.
  if (!s.ours && UsesX()) return ReadForeignLocked(s, format);
  return nullptr;
}

// Works without opening the clipboard. For a foreign owner it compares the names of the offered
// targets and transfers no data.
BOOL IsClipboardFormatAvailable(UINT format) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mutex);
  SyncOwnershipLocked(s);
  const bool text = format == CF_TEXT || format == CF_UNICODETEXT;
  if (s.ours || !UsesX()) {
    if (!s.ours) return FALSE;
    if (s.blocks.count(format)) return TRUE;
    // Either text form is enough, since GetClipboardData can make the other from it.
    return text && (s.blocks.count(CF_TEXT) || s.blocks.count(CF_UNICODETEXT));
  }
  std::vector<std::string> targets;
  if (!win32_detail::SelectionTargets(&targets)) return FALSE;
  for (const std::string& t : targets) {
    if (text && (t == "UTF8_STRING" || t == "STRING")) return TRUE;
    if (format == CF_DIB && t == "image/png") return TRUE;
  }
  return FALSE;
}

HWND GetClipboardOwner() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.mutex);
  // Ownership is refreshed first, so a window that lost the selection to another X client is no
  // longer reported.
  SyncOwnershipLocked(s);
  return s.ours ? s.owner : nullptr;
}
