/*
 * Puts a reference-counted source reader API on top of capture::Source. Enumeration wraps each
 * source in an activation object, activating that yields a media source, and a reader built from
 * the media source runs its own worker thread. The first ReadSample starts the camera; the capture
 * thread then stores the newest frame under the reader's mutex, and the worker matches it with a
 * pending request and hands it to the callback as a sample holding one buffer. MFStartup must
 * succeed before devices are listed or a reader is created.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/source.h"
#include "mf/mfapi.h"

namespace mf {

// The first character lands in the lowest byte, so NV12 becomes 0x3231564E. It has to stay a
// constant expression because MFGetStrideForBitmapInfoHeader uses it in case labels.
#define TVR_FOURCC(a, b, c, d) ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))
#define TVR_SUBTYPE(code) {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}}
// These identifiers differ in their first field alone, so each n may be used once; a repeated
// number would make two attribute keys or interfaces compare equal.
#define TVR_LAYER_GUID(n) {0x6b1e4a00u + (n), 0x2f7c, 0x4d19, {0x9a, 0x31, 0x5c, 0x0e, 0x7d, 0x42, 0xb8, 0x16}}

const GUID IID_IUnknown = TVR_LAYER_GUID(1);
const GUID IID_IMFMediaSource = TVR_LAYER_GUID(2);
const GUID IID_IMF2DBuffer = TVR_LAYER_GUID(3);
const GUID IID_IMFSourceReaderCallback = TVR_LAYER_GUID(4);
const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE = TVR_LAYER_GUID(10);
const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID = TVR_LAYER_GUID(11);
const GUID MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME = TVR_LAYER_GUID(12);
const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK = TVR_LAYER_GUID(13);
const GUID MF_SOURCE_READER_ASYNC_CALLBACK = TVR_LAYER_GUID(14);
const GUID MF_MT_MAJOR_TYPE = TVR_LAYER_GUID(20);
const GUID MF_MT_SUBTYPE = TVR_LAYER_GUID(21);
const GUID MF_MT_FRAME_SIZE = TVR_LAYER_GUID(22);
const GUID MF_MT_FRAME_RATE = TVR_LAYER_GUID(23);
const GUID MF_MT_DEFAULT_STRIDE = TVR_LAYER_GUID(24);
const GUID MFMediaType_Video = TVR_LAYER_GUID(30);

const GUID MFVideoFormat_I420 = TVR_SUBTYPE(TVR_FOURCC('I', '4', '2', '0'));
const GUID MFVideoFormat_YV12 = TVR_SUBTYPE(TVR_FOURCC('Y', 'V', '1', '2'));
const GUID MFVideoFormat_NV12 = TVR_SUBTYPE(TVR_FOURCC('N', 'V', '1', '2'));
const GUID MFVideoFormat_YUY2 = TVR_SUBTYPE(TVR_FOURCC('Y', 'U', 'Y', '2'));
const GUID MFVideoFormat_UYVY = TVR_SUBTYPE(TVR_FOURCC('U', 'Y', 'V', 'Y'));
// 20 and 21 are the same numbers that MFGetStrideForBitmapInfoHeader accepts as its RGB formats,
// so a caller can pass the subtype's Data1 straight to it. Change both places together.
const GUID MFVideoFormat_RGB24 = TVR_SUBTYPE(20);
const GUID MFVideoFormat_ARGB32 = TVR_SUBTYPE(21);
const GUID MFVideoFormat_MJPG = TVR_SUBTYPE(TVR_FOURCC('M', 'J', 'P', 'G'));

namespace {

// Successful MFStartup calls not yet balanced by MFShutdown. It gates enumeration and reader
// creation only; readers that already exist do not look at it.
std::atomic<int> g_startups{0};

const GUID& SubtypeOf(capture::PixelFormat f) {
  switch (f) {
    case capture::PixelFormat::kI420: return MFVideoFormat_I420;
    case capture::PixelFormat::kYV12: return MFVideoFormat_YV12;
    case capture::PixelFormat::kNV12: return MFVideoFormat_NV12;
    case capture::PixelFormat::kYUY2: return MFVideoFormat_YUY2;
    case capture::PixelFormat::kUYVY: return MFVideoFormat_UYVY;
    case capture::PixelFormat::kRGB24: return MFVideoFormat_RGB24;
    case capture::PixelFormat::kARGB32: return MFVideoFormat_ARGB32;
    case capture::PixelFormat::kMJPG: return MFVideoFormat_MJPG;
  }
  return MFVideoFormat_I420;
}

// Decodes UTF-8 by taking the sequence length from the lead byte. For C3 A9 the length is 2, the
// lead keeps its low five bits (3), and 3 << 6 | 0x29 gives U+00E9. An invalid lead byte or a
// sequence cut off by the end of the string becomes one U+FFFD, and decoding resumes at the next
// byte.
std::wstring Widen(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out += L'\uFFFD';
      ++i;
      continue;
    }
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += static_cast<wchar_t>(cp);
    i += n;
  }
  return out;
}

// The count starts at 1, so the code that calls new already owns a reference and must not add one
// before handing the object out. Release deletes the object when the count reaches 0, so nothing
// may touch it after giving up the last reference.
template <class Base>
class RefCounted : public Base {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    // Returns the local copy because the object, and refs_ with it, may be gone by now.
    return left;
  }

 protected:
  std::atomic<ULONG> refs_{1};
};

// Attribute store shared by media types, activation objects and plain attribute sets. Lookup is a
// linear search by key, and a getter must match the stored kind exactly: reading a UINT64 entry
// with GetUINT32 gives MF_E_INVALIDTYPE, not a conversion. The store has no lock of its own.
template <class Base>
class AttributesImpl : public RefCounted<Base> {
 public:
  ~AttributesImpl() override {
    for (auto& e : entries_) {
      if (e.unknown) e.unknown->Release();
    }
  }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    this->AddRef();
    return S_OK;
  }
  HRESULT GetUINT32(REFGUID key, UINT32* value) override {
    const Entry* e = Find(key);
    if (!e) return MF_E_ATTRIBUTENOTFOUND;
    if (e->kind != Kind::kUint32) return MF_E_INVALIDTYPE;
    // A null out-pointer is accepted here, which lets a caller test for the presence and kind of
    // an attribute without reading it.
    if (value) *value = static_cast<UINT32>(e->number);
    return S_OK;
  }
  HRESULT SetUINT32(REFGUID key, UINT32 value) override { return SetNumber(key, Kind::kUint32, value); }
  HRESULT GetUINT64(REFGUID key, UINT64* value) override {
    const Entry* e = Find(key);
    if (!e) return MF_E_ATTRIBUTENOTFOUND;
    if (e->kind != Kind::kUint64) return MF_E_INVALIDTYPE;
    if (value) *value = e->number;
    return S_OK;
  }
  HRESULT SetUINT64(REFGUID key, UINT64 value) override { return SetNumber(key, Kind::kUint64, value); }
  HRESULT GetGUID(REFGUID key, GUID* value) override {
    const Entry* e = Find(key);
    if (!e) return MF_E_ATTRIBUTENOTFOUND;
    if (e->kind != Kind::kGuid) return MF_E_INVALIDTYPE;
    if (value) *value = e->guid;
    return S_OK;
  }
  HRESULT SetGUID(REFGUID key, REFGUID value) override {
    Entry& e = Slot(key, Kind::kGuid);
    e.guid = value;
    return S_OK;
  }
  HRESULT GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
    const Entry* e = Find(key);
    if (!e) return MF_E_ATTRIBUTENOTFOUND;
    if (e->kind != Kind::kString) return MF_E_INVALIDTYPE;
    if (!value) return E_POINTER;
    // One extra element holds the terminator, while the reported length leaves it out: "cam"
    // allocates four wide characters and reports 3.
    auto* text = static_cast<LPWSTR>(CoTaskMemAlloc((e->text.size() + 1) * sizeof(wchar_t)));
    if (!text) return E_OUTOFMEMORY;
    std::copy(e->text.begin(), e->text.end(), text);
    text[e->text.size()] = L'\0';
    *value = text;
    if (length) *length = static_cast<UINT32>(e->text.size());
    return S_OK;
  }
  HRESULT SetString(REFGUID key, LPCWSTR value) override {
    if (!value) return E_POINTER;
    Slot(key, Kind::kString).text = value;
    return S_OK;
  }
  HRESULT GetUnknown(REFGUID key, REFIID riid, void** object) override {
    const Entry* e = Find(key);
    if (!e) return MF_E_ATTRIBUTENOTFOUND;
    if (e->kind != Kind::kUnknown) return MF_E_INVALIDTYPE;
    // QueryInterface both checks the requested interface and adds the reference that the caller
    // gets; the stored reference stays with the entry.
    return e->unknown->QueryInterface(riid, object);
  }
  HRESULT SetUnknown(REFGUID key, IUnknown* object) override {
    if (!object) return E_POINTER;
    // The reference is taken before Slot releases the old value. If the same object is set again
    // under this key, the reverse order could destroy it in between.
    object->AddRef();
    Slot(key, Kind::kUnknown).unknown = object;
    return S_OK;
  }

 private:
  enum class Kind { kUint32, kUint64, kGuid, kString, kUnknown };
  // The kind tells which one of the value fields is meaningful. unknown holds a counted reference,
  // released by Slot on replacement or by the destructor, so copying an Entry does not add one.
  struct Entry {
    GUID key{};
    Kind kind = Kind::kUint32;
    UINT64 number = 0;
    GUID guid{};
    std::wstring text;
    IUnknown* unknown = nullptr;
  };
  const Entry* Find(REFGUID key) const {
    for (const auto& e : entries_) {
      if (IsEqualGUID(e.key, key)) return &e;
    }
    return nullptr;
  }
  static Entry MakeEntry(REFGUID key, Kind kind) {
    Entry e;
    e.key = key;
    e.kind = kind;
    return e;
  }
  // Returns the entry for the key, emptied and set to the new kind, so setting a key again may
  // change its type and leaves no old value behind. The returned reference lasts only until the
  // next insertion, since the vector may move its entries; callers fill it in at once.
  Entry& Slot(REFGUID key, Kind kind) {
    for (auto& e : entries_) {
      if (IsEqualGUID(e.key, key)) {
        if (e.unknown) e.unknown->Release();
        e = MakeEntry(key, kind);
        return e;
      }
    }
    entries_.push_back(MakeEntry(key, kind));
    return entries_.back();
  }
  HRESULT SetNumber(REFGUID key, Kind kind, UINT64 value) {
    Slot(key, kind).number = value;
    return S_OK;
  }
  std::vector<Entry> entries_;
};

class MediaTypeImpl : public AttributesImpl<IMFMediaType> {};

IMFMediaType* MakeMediaType(const capture::FrameFormat& f) {
  auto* type = new MediaTypeImpl();
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, SubtypeOf(f.pixel_format));
  // Width goes in the upper 32 bits and height in the lower: 640x480 is 0x00000280000001E0. The
  // rate below is packed the same way as numerator over denominator, with 1 as the denominator.
  // SetCurrentMediaType unpacks both.
  type->SetUINT64(MF_MT_FRAME_SIZE, (static_cast<UINT64>(f.width) << 32) | static_cast<UINT32>(f.height));
  type->SetUINT64(MF_MT_FRAME_RATE, (static_cast<UINT64>(f.fps) << 32) | 1u);
  // RGB types carry no stride, as camera drivers leave it to the bitmap rule.
  if (!capture::IsRgbFormat(f.pixel_format) && f.pixel_format != capture::PixelFormat::kMJPG) {
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(capture::RowBytes(f.pixel_format, f.width)));
  }
  return type;
}

// Shutdown just sets a flag that stops new readers from being created on this object. A reader
// made earlier holds the capture::Source itself and keeps running.
class MediaSourceImpl : public RefCounted<IMFMediaSource> {
 public:
  explicit MediaSourceImpl(std::shared_ptr<capture::Source> source) : source_(std::move(source)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMFMediaSource)) return E_NOINTERFACE;
    *object = static_cast<IMFMediaSource*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Shutdown() override {
    shut_down_ = true;
    return S_OK;
  }
  const std::shared_ptr<capture::Source>& source() const { return source_; }
  bool shut_down() const { return shut_down_; }

 private:
  const std::shared_ptr<capture::Source> source_;
  std::atomic<bool> shut_down_{false};
};

class ActivateImpl : public AttributesImpl<IMFActivate> {
 public:
  explicit ActivateImpl(std::shared_ptr<capture::Source> source) : source_(std::move(source)) {
    SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, Widen(source_->name()).c_str());
    SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, Widen(source_->unique_id()).c_str());
    SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  }
  HRESULT ActivateObject(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(riid, IID_IMFMediaSource)) return E_NOINTERFACE;
    *object = static_cast<IMFMediaSource*>(new MediaSourceImpl(source_));
    return S_OK;
  }
  HRESULT ShutdownObject() override { return S_OK; }

 private:
  const std::shared_ptr<capture::Source> source_;
};

using Bytes = std::shared_ptr<std::vector<uint8_t>>;

// Exposes one frame's bytes through two interfaces. Both bases derive from IUnknown, so this class
// keeps a single count for them instead of using RefCounted. The bytes are shared with the
// reader's worker, which can recycle the vector only after this object is gone.
class BufferImpl : public IMFMediaBuffer, public IMF2DBuffer {
 public:
  BufferImpl(Bytes bytes, bool two_d, int stride, int height, bool bottom_up)
      : bytes_(std::move(bytes)), two_d_(two_d), stride_(stride), height_(height), bottom_up_(bottom_up) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The media buffer side always stands for IUnknown, so the object has one identity whichever
    // interface is asked. The 2D interface is refused for compressed frames, whose bytes have no
    // rows.
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *object = static_cast<IMFMediaBuffer*>(this);
    } else if (two_d_ && IsEqualGUID(riid, IID_IMF2DBuffer)) {
      *object = static_cast<IMF2DBuffer*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Gives the bytes in stored order, so a bottom-up image starts with its lowest row here; Lock2D
  // is the call that takes orientation into account. The pointer stays valid while a reference to
  // the buffer is held.
  HRESULT Lock(BYTE** buffer, DWORD* max_length, DWORD* current_length) override {
    if (!buffer) return E_POINTER;
    *buffer = bytes_->data();
    if (max_length) *max_length = static_cast<DWORD>(bytes_->size());
    if (current_length) *current_length = static_cast<DWORD>(bytes_->size());
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetCurrentLength(DWORD* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<DWORD>(bytes_->size());
    return S_OK;
  }
  HRESULT Lock2D(BYTE** scanline0, LONG* pitch) override {
    if (!scanline0 || !pitch) return E_POINTER;
    // In a bottom-up image the top row is stored last. With stride 16 and height 3 it starts at
    // byte 32, and a pitch of -16 leads to the rows at 16 and 0.
    if (bottom_up_) {
      *scanline0 = bytes_->data() + static_cast<size_t>(stride_) * (height_ - 1);
      *pitch = -stride_;
    } else {
      *scanline0 = bytes_->data();
      *pitch = stride_;
    }
    return S_OK;
  }
  HRESULT Unlock2D() override { return S_OK; }

 private:
  // Private, so the object cannot live on the stack or be deleted directly; it ends through
  // Release.
  ~BufferImpl() override = default;
  std::atomic<ULONG> refs_{1};
  const Bytes bytes_;
  const bool two_d_;
  const int stride_;
  const int height_;
  const bool bottom_up_;
};

class SampleImpl : public RefCounted<IMFSample> {
 public:
  // Takes over the caller's reference to the buffer without adding one; the destructor gives it
  // back.
  SampleImpl(IMFMediaBuffer* buffer, LONGLONG time) : buffer_(buffer), time_(time) {}
  ~SampleImpl() override { buffer_->Release(); }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetBufferCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    if (!buffer) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    buffer_->AddRef();
    *buffer = buffer_;
    return S_OK;
  }
  HRESULT GetSampleTime(LONGLONG* time) override {
    if (!time) return E_POINTER;
    *time = time_;
    return S_OK;
  }

 private:
  IMFMediaBuffer* const buffer_;
  const LONGLONG time_;
};

// Connects three kinds of thread: API callers queue requests, the source's capture thread stores
// frames, and the worker runs the callback. The mutex guards the chosen format, the flags, the
// request count and the frame slot. native_ never changes after construction and is read without
// it.
class SourceReaderImpl : public RefCounted<IMFSourceReader> {
 public:
  SourceReaderImpl(std::shared_ptr<capture::Source> source, IMFSourceReaderCallback* callback)
      : source_(std::move(source)), native_(source_->formats()), callback_(callback) {
    callback_->AddRef();
    if (!native_.empty()) current_ = native_[0];
    // The worker starts last, when the members it uses are ready.
    worker_ = std::thread(&SourceReaderImpl::Work, this);
  }

  ~SourceReaderImpl() override {
    // Stopping the source comes first and without the mutex, because OnRawFrame needs the mutex
    // and would block a Stop that waits for it. The callback is released only after the join,
    // since the worker may still be calling it. Requests still pending at this point get no
    // callback.
    source_->Stop();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    callback_->Release();
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }

  HRESULT GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    if (!IsVideoStream(stream)) return MF_E_INVALIDSTREAMNUMBER;
    // Callers list the formats by counting the index up from 0 until this result comes back; a
    // source without formats gives it at once.
    if (index >= native_.size()) return MF_E_NO_MORE_TYPES;
    *type = MakeMediaType(native_[index]);
    return S_OK;
  }

  HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    if (!IsVideoStream(stream)) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (native_.empty()) return MF_E_INVALIDREQUEST;
    *type = MakeMediaType(current_);
    return S_OK;
  }

  // Picks a native format and never converts: subtype, width and height must match exactly. A
  // missing rate, or one with denominator 0, matches any rate, so the first fitting native format
  // wins. Otherwise the integer quotient must equal the format's fps: 60/2 matches 30.
  HRESULT SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
    if (!type) return E_POINTER;
    if (!IsVideoStream(stream)) return MF_E_INVALIDSTREAMNUMBER;
    GUID subtype;
    UINT64 size = 0, rate = 0;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) {
      return MF_E_INVALIDMEDIATYPE;
    }
    const bool has_rate = SUCCEEDED(type->GetUINT64(MF_MT_FRAME_RATE, &rate));
    for (const auto& f : native_) {
      if (!IsEqualGUID(SubtypeOf(f.pixel_format), subtype) || static_cast<UINT64>(f.width) != (size >> 32) ||
          static_cast<UINT64>(f.height) != (size & 0xFFFFFFFFu)) {
        continue;
      }
      if (has_rate && (rate & 0xFFFFFFFFu) != 0 && static_cast<UINT64>(f.fps) != (rate >> 32) / (rate & 0xFFFFFFFFu)) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      // started_ is never reset, so the format is fixed from the first successful ReadSample until
      // the reader is destroyed.
      if (started_) return MF_E_INVALIDREQUEST;
      current_ = f;
      return S_OK;
    }
    return MF_E_INVALIDMEDIATYPE;
  }

  HRESULT ReadSample(DWORD stream, DWORD, DWORD* actual_stream, DWORD* stream_flags, LONGLONG* timestamp,
                     IMFSample** sample) override {
    if (actual_stream || stream_flags || timestamp || sample) return E_INVALIDARG;
    if (!IsVideoStream(stream)) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
    if (native_.empty()) return MF_E_INVALIDREQUEST;
    // The camera starts with the first request, not at construction, which leaves time to choose a
    // format. If Start fails, started_ stays false and no request is counted, so a later call
    // tries again. The lambda holds a bare pointer to the reader, which is why the destructor
    // stops the source.
    if (!started_) {
      if (!source_->Start(current_, [this](const capture::RawFrame& raw) { OnRawFrame(raw); })) {
        return MF_E_HW_MFT_FAILED_START_STREAMING;
      }
      started_ = true;
    }
    // Requests are counted, not stored: three calls in a row allow three later deliveries, and
    // frames arriving without a request wait in the slot.
    ++pending_;
    wake_.notify_all();
    return S_OK;
  }

 private:
  static bool IsVideoStream(DWORD stream) { return stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM || stream == 0; }

  // The source's capture thread: keep only the newest frame.
  void OnRawFrame(const capture::RawFrame& raw) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (raw.status == capture::FrameStatus::kGone) {
      gone_ = true;
    } else if (raw.status == capture::FrameStatus::kGlitch) {
      lost_ = true;
    } else {
      // The slot is empty when the worker has taken its vector and no spare was there to replace
      // it. Otherwise the existing vector is overwritten, dropping a frame that nobody asked for
      // in time.
      if (!incoming_ || incoming_.use_count() > 1) incoming_ = std::make_shared<std::vector<uint8_t>>();
      incoming_->assign(raw.data, raw.data + raw.size);
      incoming_meta_ = raw;
      // The pixels have been copied, so the source's pointer is cleared and cannot be used after
      // this call returns.
      incoming_meta_.data = nullptr;
      have_frame_ = true;
    }
    wake_.notify_all();
  }

  // Worker loop: each pass uses up one request and makes one callback, choosing device loss first,
  // then a frame, then a lost sample. A lost sample is reported only when no frame is waiting;
  // delivering a frame clears the mark.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || (pending_ > 0 && (have_frame_ || lost_ || (gone_ && !gone_told_))); });
      if (stop_) return;
      --pending_;
      if (gone_ && !gone_told_) {
        gone_told_ = true;
        // Device loss answers all outstanding requests with one callback. ReadSample refuses new
        // ones once gone_ is set, so the worker then just waits for stop_.
        pending_ = 0;
        // The callback runs unlocked, here and below, because it may call ReadSample to ask for
        // the next frame, and that takes the same mutex.
        lock.unlock();
        callback_->OnReadSample(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, 0, 1, 0, nullptr);
        lock.lock();
        continue;
      }
      if (lost_ && !have_frame_) {
        lost_ = false;
        lock.unlock();
        callback_->OnReadSample(MF_E_SAMPLE_LOST, 0, 0, 0, nullptr);
        lock.lock();
        continue;
      }
      lost_ = false;
      have_frame_ = false;
      // The source fills another vector while this one is out.
      Bytes bytes = std::move(incoming_);
      // The spare may be null, in which case OnRawFrame allocates. Vectors thus alternate between
      // the capture thread and the callback without copying the pixels again.
      incoming_ = std::move(spare_);
      // Copied while still locked, because the next frame may overwrite incoming_meta_ during the
      // callback.
      const capture::RawFrame meta = incoming_meta_;
      lock.unlock();
      const bool uncompressed = meta.format.pixel_format != capture::PixelFormat::kMJPG;
      auto* buffer = new BufferImpl(bytes, uncompressed, meta.stride, meta.format.height, meta.bottom_up);
      // The sample takes over the buffer's first reference. Microseconds become 100 ns units:
      // 33333 us is 333330.
      auto* sample = new SampleImpl(static_cast<IMFMediaBuffer*>(buffer), meta.timestamp_us * 10);
      callback_->OnReadSample(S_OK, 0, 0, meta.timestamp_us * 10, sample);
      // Drops the worker's own reference. A callback that wants the sample for longer must have
      // added one, and the count check below then keeps its bytes from being reused.
      sample->Release();
      lock.lock();
      // Reuse the vector unless the callback kept the sample.
      if (bytes.use_count() == 1) spare_ = std::move(bytes);
    }
  }

  // source_ must stay declared before native_, whose initializer reads the formats through it.
  const std::shared_ptr<capture::Source> source_;
  const std::vector<capture::FrameFormat> native_;
  IMFSourceReaderCallback* const callback_;
  std::mutex mutex_;
  std::condition_variable wake_;
  capture::FrameFormat current_;
  bool started_ = false;
  bool stop_ = false;
  int pending_ = 0;
  bool have_frame_ = false;
  bool lost_ = false;
  bool gone_ = false;
  bool gone_told_ = false;
  Bytes incoming_;
  Bytes spare_;
  capture::RawFrame incoming_meta_;
  std::thread worker_;
};

}  // namespace

HRESULT MFStartup(ULONG version, DWORD) {
  if (version != MF_VERSION) return E_INVALIDARG;
  ++g_startups;
  return S_OK;
}

// The loop lowers the count without letting it go below 0, even with several threads. A failed
// exchange reloads n; at count 1, one of two racing callers succeeds and the other sees 0 and gets
// MF_E_NOT_INITIALIZED.
HRESULT MFShutdown() {
  int n = g_startups.load();
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? S_OK : MF_E_NOT_INITIALIZED;
}

bool MFLibrariesAvailable() { return true; }

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
  if (!attributes) return E_POINTER;
  *attributes = new AttributesImpl<IMFAttributes>();
  return S_OK;
}

// The attributes must ask for video capture devices. With no camera the call still succeeds,
// leaving a null array and count 0. Otherwise the caller releases every element and then frees the
// array with CoTaskMemFree.
HRESULT MFEnumDeviceSources(IMFAttributes* attributes, IMFActivate*** sources, UINT32* count) {
  if (!attributes || !sources || !count) return E_POINTER;
  *sources = nullptr;
  *count = 0;
  if (g_startups.load() <= 0) return MF_E_NOT_INITIALIZED;
  GUID type;
  if (FAILED(attributes->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &type)) ||
      !IsEqualGUID(type, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID)) {
    return E_INVALIDARG;
  }
  const auto list = capture::ListSources();
  if (list.empty()) return S_OK;
  auto** array = static_cast<IMFActivate**>(CoTaskMemAlloc(sizeof(IMFActivate*) * list.size()));
  if (!array) return E_OUTOFMEMORY;
  for (size_t i = 0; i < list.size(); ++i) array[i] = new ActivateImpl(list[i]);
  *sources = array;
  *count = static_cast<UINT32>(list.size());
  return S_OK;
}

HRESULT MFCreateSourceReaderFromMediaSource(IMFMediaSource* source, IMFAttributes* attributes, IMFSourceReader** reader) {
  if (!source || !reader) return E_POINTER;
  *reader = nullptr;
  if (g_startups.load() <= 0) return MF_E_NOT_INITIALIZED;
  // Only media sources created by ActivateObject are accepted, since the reader needs the
  // capture::Source inside.
  auto* media_source = dynamic_cast<MediaSourceImpl*>(source);
  if (!media_source || media_source->shut_down()) return E_INVALIDARG;
  IMFSourceReaderCallback* callback = nullptr;
  if (!attributes || FAILED(attributes->GetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, IID_IMFSourceReaderCallback,
                                                   reinterpret_cast<void**>(&callback)))) {
    return E_INVALIDARG;  // only the asynchronous mode is offered
  }
  *reader = new SourceReaderImpl(media_source->source(), callback);
  // The reader's constructor added its own reference, so the one from GetUnknown is given back
  // here.
  callback->Release();
  return S_OK;
}

// Gives the stride that MakeMediaType leaves out for RGB. It is negative because such bitmaps are
// stored bottom-up: RGB24 at width 5 gives -16. Planar formats report the luma row, and UYVY
// shares the YUY2 row size. Compressed formats are refused.
HRESULT MFGetStrideForBitmapInfoHeader(DWORD format, DWORD width, LONG* stride) {
  if (!stride) return E_POINTER;
  const int w = static_cast<int>(width);
  switch (format) {
    case 20: *stride = -capture::RowBytes(capture::PixelFormat::kRGB24, w); return S_OK;
    case 21: *stride = -capture::RowBytes(capture::PixelFormat::kARGB32, w); return S_OK;
    case TVR_FOURCC('I', '4', '2', '0'):
    case TVR_FOURCC('Y', 'V', '1', '2'):
    case TVR_FOURCC('N', 'V', '1', '2'): *stride = w; return S_OK;
    case TVR_FOURCC('Y', 'U', 'Y', '2'):
    case TVR_FOURCC('U', 'Y', 'V', 'Y'): *stride = capture::RowBytes(capture::PixelFormat::kYUY2, w); return S_OK;
    default: return MF_E_INVALIDMEDIATYPE;
  }
}

// malloc may return null for size 0; asking for at least one byte keeps null as a sign of failure.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(LPVOID p) { std::free(p); }

}  // namespace mf
