// GDI+ images and bitmaps, memory streams and start-up.
#include "image_data.h"
#include "internal.h"
#include "text.h"

#include <atomic>
#include <cstring>

namespace Gdiplus {
bool SameGuid(const GUID& a, const GUID& b);
bool EncoderFormat(const CLSID& clsid, GUID* format);
}  // namespace Gdiplus

using namespace gdi_internal;

// ---------------------------------------------------------------------------
// Memory streams

namespace {

// A reference-counted stream over a global memory block, whose GlobalSize is the stream's length.
// The destructor is private, so the object goes away through Release, which also frees the block
// if the stream owns it.
class HGlobalStream : public IStream {
 public:
  HGlobalStream(HGLOBAL memory, bool owns) : memory_(memory), owns_(owns) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    ULONG n = --refs_;
    if (n == 0) {
      if (owns_) GlobalFree(memory_);
      delete this;
    }
    return n;
  }
  HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
    if (!buffer && bytes) return E_POINTER;
    SIZE_T size = GlobalSize(memory_);
    // The position may lie past the end, so that is tested before subtracting unsigned sizes. With
    // 10 bytes and the position at 8, a request for 5 copies 2 and returns S_FALSE; at 12 it
    // copies none.
    ULONG n = pos_ >= size ? 0 : ULONG(std::min<SIZE_T>(bytes, size - pos_));
    if (n) {
      auto* p = static_cast<uint8_t*>(GlobalLock(memory_));
      std::memcpy(buffer, p + pos_, n);
      GlobalUnlock(memory_);
    }
    pos_ += n;
    if (read) *read = n;
    return n < bytes ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
    if (!buffer && bytes) return E_POINTER;
    SIZE_T end = pos_ + bytes;
    if (end > GlobalSize(memory_)) {
      // Growing may move the block to another handle, so memory_ is replaced, but not until the
      // call has succeeded; on failure the old block and position stand. The zero fill also covers
      // the gap left by a seek past the end.
      HGLOBAL grown = GlobalReAlloc(memory_, end, GMEM_ZEROINIT);
      if (!grown) return STG_E_MEDIUMFULL;
      memory_ = grown;
    }
    if (bytes) {
      auto* p = static_cast<uint8_t*>(GlobalLock(memory_));
      std::memcpy(p + pos_, buffer, bytes);
      GlobalUnlock(memory_);
    }
    pos_ = end;
    if (written) *written = bytes;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    // An unknown origin becomes -1 and is refused along with negative targets, leaving the
    // position unchanged. From the end of a 10-byte block, a move of -3 gives 7; a target past the
    // end is accepted, and a later Write fills the gap.
    int64_t base = origin == STREAM_SEEK_SET   ? 0
                   : origin == STREAM_SEEK_CUR ? int64_t(pos_)
                   : origin == STREAM_SEEK_END ? int64_t(GlobalSize(memory_))
                                               : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = SIZE_T(target);
    if (position) position->QuadPart = pos_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    // The position stays where it was even if the block shrinks below it; Read then returns no
    // bytes.
    HGLOBAL resized = GlobalReAlloc(memory_, SIZE_T(size.QuadPart), GMEM_ZEROINIT);
    if (!resized) return STG_E_MEDIUMFULL;
    memory_ = resized;
    return S_OK;
  }
  HGLOBAL memory() const { return memory_; }
  // Hands the bytes from the position on to 'use' without a copy and moves
  // the position to the end, as reading them all would.
  template <typename F>
  auto ReadInPlace(F use) {
    SIZE_T size = GlobalSize(memory_);
    // A position past the end gives an empty span instead of an underflowing length.
    SIZE_T from = std::min(pos_, size);
    auto* p = static_cast<const uint8_t*>(GlobalLock(memory_));
    // The block is locked just for this call, so 'use' must not keep the pointer. If locking fails
    // it gets null and size 0.
    auto result = use(p ? p + from : nullptr, p ? size - from : 0);
    GlobalUnlock(memory_);
    // A position already past the end is not pulled back.
    pos_ = std::max(pos_, size);
    return result;
  }

 private:
  ~HGlobalStream() override = default;
  HGLOBAL memory_;
  bool owns_;
  SIZE_T pos_ = 0;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

// Wraps the caller's block, or a new empty one when the handle is null. The new stream carries one
// reference, which belongs to the caller.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL delete_on_release, LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (!memory) {
    // Starts at zero bytes; Write enlarges it as data arrives.
    memory = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!memory) return E_OUTOFMEMORY;
  } else if (!GlobalLock(memory)) {
    return E_INVALIDARG;
  } else {
    GlobalUnlock(memory);
  }
  *stream = new HGlobalStream(memory, delete_on_release != FALSE);
  return S_OK;
}

// The cast turns away null and other kinds of IStream. The handle is still the stream's: an owning
// stream frees it on the last Release, and a Write or SetSize that reallocates may replace it, so
// ask again after writing.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* memory) {
  auto* s = dynamic_cast<HGlobalStream*>(stream);
  if (!s || !memory) return E_INVALIDARG;
  *memory = s->memory();
  return S_OK;
}

namespace Gdiplus {

// ---------------------------------------------------------------------------
// Start-up: nothing to start, but the token pairs the calls.

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (output) *output = GdiplusStartupOutput{};
  // Shared by all callers and atomic, so calls from several threads get different tokens, counting
  // from 1.
  static std::atomic<ULONG_PTR> next{1};
  *token = next++;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) { (void)token; }

// ---------------------------------------------------------------------------
// Image

namespace {

std::unique_ptr<ImageData> LoadFile(const WCHAR* filename, Status* status) {
  if (!filename) {
    *status = InvalidParameter;
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(ToUtf8(filename, -1), &bytes, status)) return nullptr;
  return DecodeImage(bytes.data(), bytes.size(), status);
}

// A stream made by CreateStreamOnHGlobal is decoded in place, without a second copy of the file in
// memory; another IStream is first gathered in 64 KB pieces. Both ways refuse more than 512 MB
// with OutOfMemory.
std::unique_ptr<ImageData> LoadStream(IStream* stream, Status* status) {
  if (!stream) {
    *status = InvalidParameter;
    return nullptr;
  }
  // Reads from where the stream stands, as decoders do.
  if (auto* memory = dynamic_cast<HGlobalStream*>(stream))
    return memory->ReadInPlace([status](const uint8_t* bytes, size_t size) -> std::unique_ptr<ImageData> {
      if (size > (size_t(512) << 20)) {
        *status = OutOfMemory;
        return nullptr;
      }
      return DecodeImage(bytes, size, status);
    });
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  ULONG n = 0;
  // S_FALSE is not negative, so a short last piece is still taken. A failed read ends the loop
  // too, and the bytes gathered so far go to the decoder.
  while (stream->Read(buf, sizeof(buf), &n) >= 0 && n > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > (size_t(512) << 20)) {
      *status = OutOfMemory;
      return nullptr;
    }
    // A piece smaller than the buffer counts as the end and saves one more call.
    if (n < sizeof(buf)) break;
  }
  return DecodeImage(bytes.data(), bytes.size(), status);
}

}  // namespace

Image::Image() = default;

Image::Image(const WCHAR* filename, BOOL) {
  Status s;
  auto d = LoadFile(filename, &s);
  Adopt(std::move(d), s);
}

Image::Image(IStream* stream, BOOL) {
  Status s;
  auto d = LoadStream(stream, &s);
  Adopt(std::move(d), s);
}

Image::~Image() = default;

// The status matters just when there is no picture: data means Ok, and null data reported as Ok
// becomes GenericError, so status_ cannot claim success for an empty image.
void Image::Adopt(std::unique_ptr<ImageData> data, Status status) {
  data_ = std::move(data);
  status_ = data_ ? Ok : (status == Ok ? GenericError : status);
}

Image* Image::FromFile(const WCHAR* filename, BOOL icm) { return new Image(filename, icm); }
Image* Image::FromStream(IStream* stream, BOOL icm) { return new Image(stream, icm); }

Image* Image::Clone() {
  auto* copy = new Image();
  // Copies the pixels and the frame and turn state, so the two images change independently; the
  // constant animation frames are shared through their shared_ptr.
  if (data_) copy->data_ = std::make_unique<ImageData>(*data_);
  copy->status_ = data_ ? Ok : status_;
  return copy;
}

// Without a picture these getters answer zero or an undefined format and leave status_ alone.
UINT Image::GetWidth() { return data_ ? UINT(data_->width) : 0; }
UINT Image::GetHeight() { return data_ ? UINT(data_->height) : 0; }
REAL Image::GetHorizontalResolution() { return data_ ? data_->dpi_x : 0; }
REAL Image::GetVerticalResolution() { return data_ ? data_->dpi_y : 0; }
PixelFormat Image::GetPixelFormat() { return data_ ? data_->pixel_format : PixelFormatUndefined; }

Status Image::GetRawFormat(GUID* format) {
  if (!format) return SetStatus(InvalidParameter);
  if (!data_) return SetStatus(WrongState);
  *format = data_->format;
  return Ok;
}

UINT Image::GetFrameDimensionsCount() { return data_ ? 1 : 0; }

Status Image::GetFrameDimensionsList(GUID* ids, UINT count) {
  if (!data_) return SetStatus(WrongState);
  if (!ids || count < 1) return SetStatus(InvalidParameter);
  ids[0] = SameGuid(data_->format, ImageFormatGIF) ? FrameDimensionTime : FrameDimensionPage;
  return Ok;
}

// Gives 0 when the dimension does not suit the format, for example the page dimension on a GIF.
// SelectActiveFrame relies on this to refuse a wrong dimension.
UINT Image::GetFrameCount(const GUID* id) {
  if (!data_ || !id) return 0;
  bool time = SameGuid(*id, FrameDimensionTime), page = SameGuid(*id, FrameDimensionPage);
  bool gif = SameGuid(data_->format, ImageFormatGIF);
  if ((gif && time) || (!gif && page)) return UINT(data_->FrameCount());
  return 0;
}

Status Image::SelectActiveFrame(const GUID* id, UINT index) {
  if (!data_) return SetStatus(WrongState);
  // ImageData::SelectFrame stores the index unchecked, so the range must be tested here. The frame
  // itself is composed when its pixels are next needed.
  if (!id || GetFrameCount(id) == 0 || index >= data_->FrameCount()) return SetStatus(InvalidParameter);
  data_->SelectFrame(int(index));
  return Ok;
}

// The record plus the value behind it: four bytes a frame for delays, so 10 frames need
// sizeof(PropertyItem) + 40, and two bytes for the loop count. A 0 means the property is absent,
// which GetPropertyItem turns into PropertyNotFound.
UINT Image::GetPropertyItemSize(PROPID id) {
  if (!data_ || !SameGuid(data_->format, ImageFormatGIF)) return 0;
  if (id == PropertyTagFrameDelay) return UINT(sizeof(PropertyItem) + data_->FrameCount() * 4);
  if (id == PropertyTagLoopCount) return UINT(sizeof(PropertyItem) + 2);
  return 0;
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) {
  if (!data_) return SetStatus(WrongState);
  // Sizing by the same function keeps the writes below inside the buffer, and leaves the loop
  // count as the one other id that can reach the else branch.
  UINT need = GetPropertyItemSize(id);
  if (need == 0) return SetStatus(PropertyNotFound);
  if (!buffer || size < need) return SetStatus(InvalidParameter);
  // The value sits in the caller's buffer right after the record.
  auto* value = reinterpret_cast<uint8_t*>(buffer + 1);
  buffer->id = id;
  if (id == PropertyTagFrameDelay) {
    buffer->type = PropertyTagTypeLong;
    const std::vector<int> delays = data_->Delays();
    buffer->length = ULONG(delays.size() * 4);
    for (size_t i = 0; i < delays.size(); ++i) {
      // The property is unsigned, so a negative delay is stored as 0 and not as a huge number.
      uint32_t d = uint32_t(std::max(0, delays[i]));
      std::memcpy(value + i * 4, &d, 4);
    }
  } else {
    buffer->type = PropertyTagTypeShort;
    buffer->length = 2;
    // A constant zero, which GDI+ reads as looping without end.
    uint16_t loops = 0;
    std::memcpy(value, &loops, 2);
  }
  buffer->value = value;
  return Ok;
}

Status Image::RotateFlip(RotateFlipType type) {
  if (!data_) return SetStatus(WrongState);
  int t = int(type);
  // The low two bits are quarter turns and bit 2 is the flip, so 0 to 7 covers every combination.
  if (t < 0 || t > 7) return SetStatus(InvalidParameter);
  data_->Turn(t);
  // An odd type exchanges the axes, so the resolutions change places with them: type 5 swaps them,
  // type 6 does not.
  if (t & 1) std::swap(data_->dpi_x, data_->dpi_y);
  return Ok;
}

namespace {

// The format an encoder writes and the quality its parameters ask for.
Status EncoderChoice(const CLSID* clsid, const EncoderParameters* params, GUID* format, int* quality) {
  // A successful lookup also fills in 'format'. Quality stays at 75 unless a usable parameter
  // below replaces it.
  if (!clsid || !EncoderFormat(*clsid, format)) return InvalidParameter;
  *quality = 75;
  if (params) {
    for (UINT i = 0; i < params->Count; ++i) {
      const EncoderParameter& p = params->Parameter[i];
      // Parameters with another GUID or value type are skipped, not refused; if quality occurs
      // twice, the later one counts.
      if (SameGuid(p.Guid, EncoderQuality) && p.NumberOfValues >= 1 && p.Value &&
          p.Type == EncoderParameterValueTypeLong) {
        ULONG q;
        // Copied bytewise because the caller's pointer need not be aligned for a ULONG.
        std::memcpy(&q, p.Value, sizeof(q));
        // The value is unsigned, so a negative number stored by the caller looks huge and is
        // refused here as well.
        if (q > 100) return InvalidParameter;
        *quality = int(q);
      }
    }
  }
  return Ok;
}

Status EncodeFor(ImageData* data, const CLSID* clsid, const EncoderParameters* params,
                 std::vector<uint8_t>* out) {
  GUID format;
  int quality = 0;
  const Status s = EncoderChoice(clsid, params, &format, &quality);
  return s != Ok ? s : EncodeImage(*data, format, quality, out);
}

}  // namespace

Status Image::Save(const WCHAR* filename, const CLSID* clsid, const EncoderParameters* params) {
  if (!data_) return SetStatus(WrongState);
  if (!filename) return SetStatus(InvalidParameter);
  GUID format;
  int quality = 0;
  Status s = EncoderChoice(clsid, params, &format, &quality);
  if (s != Ok) return SetStatus(s);
  // The encoder writes the file itself, so there is no whole encoded copy in memory as there is
  // when saving to a stream.
  return SetStatus(SaveImageFile(*data_, format, quality, ToUtf8(filename, -1)));
}

Status Image::Save(IStream* stream, const CLSID* clsid, const EncoderParameters* params) {
  if (!data_) return SetStatus(WrongState);
  if (!stream) return SetStatus(InvalidParameter);
  std::vector<uint8_t> bytes;
  // The picture is encoded completely before the stream is touched, so a bad encoder id or a
  // failed encoding writes nothing to it.
  Status s = EncodeFor(data_.get(), clsid, params, &bytes);
  if (s != Ok) return SetStatus(s);
  ULONG written = 0;
  // A write that succeeds but takes fewer bytes than offered is also reported as an error.
  if (stream->Write(bytes.data(), ULONG(bytes.size()), &written) < 0 || written != bytes.size())
    return SetStatus(Win32Error);
  return Ok;
}

// ---------------------------------------------------------------------------
// Bitmap

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
  Status s;
  auto d = LoadFile(filename, &s);
  Adopt(std::move(d), s);
}

Bitmap::Bitmap(IStream* stream, BOOL) {
  Status s;
  auto d = LoadStream(stream, &s);
  Adopt(std::move(d), s);
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
  bool known = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB ||
               format == PixelFormat32bppRGB || format == PixelFormat24bppRGB;
  // Sides are held to the same limit as decoded pictures, before the pixel buffer is allocated.
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide || !known) {
    status_ = InvalidParameter;
    return;
  }
  // Formats without alpha start opaque black, as GDI+ does.
  bool alpha = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB;
  auto d = std::make_unique<ImageData>(width, height,
                                       picture::PixelBuffer(size_t(width) * height, alpha ? 0u : 0xFF000000u));
  d->pixel_format = format;
  d->format = ImageFormatPNG;  // a memory bitmap; saved as whatever encoder is asked
  Adopt(std::move(d), Ok);
}

Bitmap::Bitmap(HBITMAP hbm, HPALETTE hpal) {
  (void)hpal;
  // Held until the constructor returns, so the bitmap found by its handle stays put under this
  // lock while its pixels are copied.
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* b = FindAs<BitmapObject>(hbm, Kind::Bitmap);
  if (!b || b->surface.width <= 0 || b->surface.height <= 0) {
    status_ = InvalidParameter;
    return;
  }
  const Surface& s = b->surface;
  picture::PixelBuffer px(size_t(s.width) * s.height);
  // A device bitmap carries no alpha for GDI+.
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) px[size_t(y) * s.width + x] = s.ReadBgra(x, y) | 0xFF000000u;
  auto d = std::make_unique<ImageData>(s.width, s.height, std::move(px));
  d->pixel_format = PixelFormat32bppRGB;
  d->format = ImageFormatBMP;
  Adopt(std::move(d), Ok);
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL icm) { return new Bitmap(filename, icm); }
Bitmap* Bitmap::FromStream(IStream* stream, BOOL icm) { return new Bitmap(stream, icm); }
Bitmap* Bitmap::FromHBITMAP(HBITMAP hbm, HPALETTE hpal) { return new Bitmap(hbm, hpal); }

// Same copying as Image::Clone, but the object made is a Bitmap, so the result can be used as one.
Image* Bitmap::Clone() {
  auto* copy = new Bitmap();
  if (data_) copy->data_ = std::make_unique<ImageData>(*data_);
  copy->status_ = data_ ? Ok : status_;
  return copy;
}

Bitmap* Bitmap::Clone(const Rect& r, PixelFormat format) {
  return Clone(r.X, r.Y, r.Width, r.Height, format);
}

// Copies a rectangle of the active frame into a still picture. The result is a new object even on
// failure; the caller learns of the error from its status, while this bitmap's own status is
// untouched.
Bitmap* Bitmap::Clone(INT x, INT y, INT width, INT height, PixelFormat format) {
  auto* copy = new Bitmap();
  if (!data_ || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > data_->width ||
      y + height > data_->height) {
    copy->status_ = data_ ? InvalidParameter : WrongState;
    return copy;
  }
  picture::PixelBuffer px(size_t(width) * height);
  // Asking for the straight pixels composes the active frame and takes in anything drawn upon the
  // bitmap, so the copy matches what is shown.
  const auto& src = data_->Pixels();
  for (int yy = 0; yy < height; ++yy)
    std::memcpy(&px[size_t(yy) * width], &src[size_t(y + yy) * data_->width + x], size_t(width) * 4);
  auto d = std::make_unique<ImageData>(width, height, std::move(px));
  // PixelFormatDontCare keeps the source's format.
  d->pixel_format = format == PixelFormatDontCare ? data_->pixel_format : format;
  d->format = data_->format;
  d->dpi_x = data_->dpi_x;
  d->dpi_y = data_->dpi_y;
  copy->Adopt(std::move(d), Ok);
  return copy;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
  if (!data_) return SetStatus(WrongState);
  if (!color || x < 0 || y < 0 || x >= data_->width || y >= data_->height) return SetStatus(InvalidParameter);
  *color = Color(data_->Pixels()[size_t(y) * data_->width + x]);
  return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
  if (!data_) return SetStatus(WrongState);
  if (x < 0 || y < 0 || x >= data_->width || y >= data_->height) return SetStatus(InvalidParameter);
  data_->Pixels()[size_t(y) * data_->width + x] = color.GetValue();
  // Must follow the write: it marks the premultiplied copy stale, without which the next draw
  // could show the old colour.
  data_->Changed();
  return Ok;
}

Status Bitmap::SetResolution(REAL xdpi, REAL ydpi) {
  if (!data_) return SetStatus(WrongState);
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!(xdpi > 0) || !(ydpi > 0)) return SetStatus(InvalidParameter);
  data_->dpi_x = xdpi;
  data_->dpi_y = ydpi;
  return Ok;
}

namespace {
// What a lock has to remember until UnlockBits. The buffer stays empty when the caller supplies
// the memory.
struct LockRecord {
  Rect rect;
  UINT flags;
  PixelFormat format;
  std::vector<uint8_t> buffer;
};
int BytesPerPixel(PixelFormat f) { return f == PixelFormat24bppRGB ? 3 : 4; }
}  // namespace

// Hands out a converted copy of the rectangle, not the picture's own memory, so the caller's
// writes reach the picture when UnlockBits copies them back. A null rectangle means the whole
// picture.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* out) {
  if (!data_) return SetStatus(WrongState);
  if (!out) return SetStatus(InvalidParameter);
  bool known = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB ||
               format == PixelFormat32bppRGB || format == PixelFormat24bppRGB;
  Rect r = rect ? *rect : Rect(0, 0, data_->width, data_->height);
  if (!known || r.Width <= 0 || r.Height <= 0 || r.X < 0 || r.Y < 0 || r.X + r.Width > data_->width ||
      r.Y + r.Height > data_->height || !(flags & (ImageLockModeRead | ImageLockModeWrite)))
    return SetStatus(InvalidParameter);
  auto rec = std::make_unique<LockRecord>();
  rec->rect = r;
  rec->flags = flags;
  rec->format = format;
  int bpp = BytesPerPixel(format);
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) / 4 * 4 gives a
  // stride of 16.
  int stride = ((r.Width * bpp + 3) / 4) * 4;
  uint8_t* base;
  if (flags & ImageLockModeUserInputBuf) {
    // The caller's stride is used as given. It may be negative, in which case Scan0 is the top row
    // and later rows lie at lower addresses.
    if (!out->Scan0 || out->Stride == 0) return SetStatus(InvalidParameter);
    base = static_cast<uint8_t*>(out->Scan0);
    stride = out->Stride;
  } else {
    // Without the read flag the caller sees these zeros instead of pixels. A write lock copies the
    // whole rectangle back, so a write-only caller has to fill all of it.
    rec->buffer.assign(size_t(stride) * r.Height, 0);
    base = rec->buffer.data();
  }
  if (flags & ImageLockModeRead) {
    const auto& px = data_->Pixels();
    // One loop a format: a photo is tens of millions of pixels, and a test
    // of the format for each of them cost more than the copy.
    for (int y = 0; y < r.Height; ++y) {
      uint8_t* row = base + ptrdiff_t(y) * stride;
      const uint32_t* in = px.data() + size_t(r.Y + y) * data_->width + r.X;
      switch (format) {
        case PixelFormat32bppARGB:
          std::memcpy(row, in, size_t(r.Width) * 4);
          break;
        case PixelFormat32bppPARGB:
          for (int x = 0; x < r.Width; ++x) {
            const uint32_t v = Premultiply(in[x]);
            std::memcpy(row + x * 4, &v, 4);
          }
          break;
        case PixelFormat32bppRGB:
          for (int x = 0; x < r.Width; ++x) {
            const uint32_t v = in[x] | 0xFF000000u;
            std::memcpy(row + x * 4, &v, 4);
          }
          break;
        default:  // 24 bits: blue, green, red
          for (int x = 0; x < r.Width; ++x, row += 3) {
            const uint32_t v = in[x];
            row[0] = uint8_t(v);
            row[1] = uint8_t(v >> 8);
            row[2] = uint8_t(v >> 16);
          }
          break;
      }
    }
  }
  out->Width = UINT(r.Width);
  out->Height = UINT(r.Height);
  out->Stride = stride;
  out->PixelFormat = format;
  out->Scan0 = base;
  // Ownership passes to the caller's BitmapData as a plain number. The record, and with it the
  // buffer Scan0 may point to, lives until UnlockBits gets the same structure back.
  out->Reserved = reinterpret_cast<UINT_PTR>(rec.release());
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
  if (!data || !data->Reserved) return SetStatus(InvalidParameter);
  // Taking the record back at once frees it on each way out, and clearing Reserved makes a second
  // unlock of the same structure fail instead of freeing twice.
  std::unique_ptr<LockRecord> rec(reinterpret_cast<LockRecord*>(data->Reserved));
  data->Reserved = 0;
  if (!data_) return SetStatus(WrongState);
  // After a read-only lock, changes the caller made to the buffer are dropped.
  if (rec->flags & ImageLockModeWrite) {
    const Rect& r = rec->rect;
    int bpp = BytesPerPixel(rec->format);
    auto& px = data_->Pixels();
    const auto* base = static_cast<const uint8_t*>(data->Scan0);
    for (int y = 0; y < r.Height; ++y) {
      // Address and stride come from the caller's structure, not from the record, so both must
      // still be as LockBits left them.
      const uint8_t* row = base + ptrdiff_t(y) * data->Stride;
      for (int x = 0; x < r.Width; ++x) {
        uint32_t v;
        if (bpp == 4) {
          std::memcpy(&v, row + x * 4, 4);
        } else {
          // Bytes are blue, green, red: 10 20 30 in hex become 0xFF302010.
          v = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3];
        }
        // The fourth byte of this format carries no alpha and may hold anything, so it is forced
        // to opaque.
        if (rec->format == PixelFormat32bppRGB) v |= 0xFF000000u;
        // The picture stores straight words, so premultiplied input is converted back: 0x80800000
        // becomes 0x80FF0000, since (128 * 255 + 64) / 128 is 255.
        px[size_t(r.Y + y) * data_->width + r.X + x] = rec->format == PixelFormat32bppPARGB ? Unpremultiply(v) : v;
      }
    }
    data_->Changed();
  }
  return Ok;
}

// Flattens the picture onto the background in a new 32-bit DIB section, which the caller owns. The
// output handle is nulled before the other checks, so it stays null on failure.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) {
  if (!out) return SetStatus(InvalidParameter);
  *out = nullptr;
  if (!data_) return SetStatus(WrongState);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = data_->width;
  // A negative height makes the rows run from the top, as the pixels here do; 32-bit rows need no
  // padding, so a single index serves both.
  bmi.bmiHeader.biHeight = -data_->height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!hbm) return SetStatus(OutOfMemory);
  // The sum below holds for premultiplied colours, so the background has to be converted as well.
  uint32_t bg = Premultiply(background.GetValue());
  auto* dst = static_cast<uint32_t*>(bits);
  const uint32_t* px = data_->DrawSource();
  for (size_t i = 0; i < size_t(data_->width) * data_->height; ++i) {
    // Source over the background, both premultiplied.
    uint32_t s = px[i], a = s >> 24, out_px = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      // Half-transparent red 0x80800000 on white: red is 128 + 255 * 127 / 255 = 255, green and
      // blue are 127 and alpha is 255, giving 0xFFFF7F7F.
      uint32_t c = ((s >> sh) & 0xFF) + ((bg >> sh) & 0xFF) * (255 - a) / 255;
      // The cap keeps a sum above 255 from spilling into the next channel.
      out_px |= std::min<uint32_t>(c, 255) << sh;
    }
    dst[i] = out_px;
  }
  *out = hbm;
  return Ok;
}

}  // namespace Gdiplus
