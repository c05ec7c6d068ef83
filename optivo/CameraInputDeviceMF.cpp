/*
 * Captures camera pictures through a Media Foundation source reader in asynchronous mode and keeps
 * the newest one as RGB24 in the configured size. Open activates the camera by name, picks a
 * native media type and asks for one sample; OnReadSample converts each sample and asks for the
 * next, so the chain of requests keeps the pictures coming. State is guarded by the device lock
 * and the picture by the frame lock, taken in that order. Readers are not released under the
 * device lock: methods collect them in a list, or park them in dead_reader_, for release after it
 * is let go.
 */
#include "optivo/CameraInputDeviceMF.h"

#include <cstdlib>
#include <cstring>

#include "optivo/OptivoLog.h"

using namespace mf;

namespace optivo {

// 0 stands for a subtype the converter isn't offered; ChooseMediaType skips such types.
int FormatOfSubtype(const GUID& subtype) {
  if (IsEqualGUID(subtype, MFVideoFormat_I420)) return Kavmo::kCameraFormatI420;
  if (IsEqualGUID(subtype, MFVideoFormat_RGB24)) return Kavmo::kCameraFormatRGB24;
  if (IsEqualGUID(subtype, MFVideoFormat_ARGB32)) return Kavmo::kCameraFormatARGB32;
  if (IsEqualGUID(subtype, MFVideoFormat_YUY2)) return Kavmo::kCameraFormatYUY2;
  if (IsEqualGUID(subtype, MFVideoFormat_UYVY)) return Kavmo::kCameraFormatUYVY;
  if (IsEqualGUID(subtype, MFVideoFormat_YV12)) return Kavmo::kCameraFormatYV12;
  if (IsEqualGUID(subtype, MFVideoFormat_MJPG)) return Kavmo::kCameraFormatMJPG;
  return 0;
}

// Returns the position of the record nearest to the configuration, or -1 if there are none. The
// distance adds the differences in width, height and format number; frame rate doesn't count. For
// 640 by 480 in the same format, 1280 by 720 scores 640 + 240 = 880 and 640 by 360 scores 120, so
// the latter is chosen.
int ChooseCapability(const std::vector<CapabilityRecord>& records, const Kavmo::CameraConfig& config) {
  int best = -1;
  int64_t best_distance = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    // Widening to 64 bits keeps the differences and their sum from overflowing int.
    const int64_t distance = std::llabs(int64_t{r.width} - config.width) + std::llabs(int64_t{r.height} - config.height) +
                             std::llabs(int64_t{r.format} - config.format);
    // Strictly less, so the earlier record wins a tie.
    if (best < 0 || distance < best_distance) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
  }
  return best;
}

CCameraInputDeviceMF::CCameraInputDeviceMF() { MFStartup(MF_VERSION, MFSTARTUP_FULL); }

CCameraInputDeviceMF::~CCameraInputDeviceMF() {
  // Readers must be released before Media Foundation is shut down.
  Close();
  MFShutdown();
}

// IUnknown is answered with the same callback pointer. The reference added here belongs to the
// caller, and object is null whenever the interface is refused.
HRESULT CCameraInputDeviceMF::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(riid, IID_IMFSourceReaderCallback) && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
  *object = static_cast<IMFSourceReaderCallback*>(this);
  AddRef();
  return S_OK;
}

// The caller owns one reference to each returned source and must release it. An empty list means
// either no camera or a failed call, which is logged.
std::vector<IMFActivate*> CCameraInputDeviceMF::FindSources() {
  std::vector<IMFActivate*> sources;
  IMFAttributes* attributes = nullptr;
  HRESULT hr = MFCreateAttributes(&attributes, 1);
  if (FAILED(hr)) {
    LogError("MFCreateAttributes failed, hr: 0x%08x", static_cast<unsigned>(hr));
    return sources;
  }
  hr = attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  if (FAILED(hr)) {
    LogError("IMFAttribute::SetGUID failed, hr: 0x%08x", static_cast<unsigned>(hr));
    attributes->Release();
    return sources;
  }
  IMFActivate** array = nullptr;
  UINT32 count = 0;
  hr = MFEnumDeviceSources(attributes, &array, &count);
  attributes->Release();
  if (FAILED(hr)) {
    LogError("MFEnumDeviceSources failed, hr: 0x%08x", static_cast<unsigned>(hr));
    return sources;
  }
  sources.assign(array, array + count);
  // Frees only the array; the references in it have moved to sources.
  CoTaskMemFree(array);
  return sources;
}

int CCameraInputDeviceMF::EnumDevices(std::vector<std::wstring>& names) {
  int appended = 0;
  for (IMFActivate* source : FindSources()) {
    LPWSTR name = nullptr;
    UINT32 length = 0;
    if (SUCCEEDED(source->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &name, &length))) {
      names.emplace_back(name, length);
      ++appended;
      CoTaskMemFree(name);
    }
    // Released whether or not the name could be read.
    source->Release();
  }
  return appended;
}

// Call without the device lock. OnReadSample takes that lock, so a release that waited for a
// running callback could not finish while the caller held it.
void CCameraInputDeviceMF::ReleaseReaders(std::vector<IMFSourceReader*>& readers) {
  for (IMFSourceReader* r : readers) r->Release();
  readers.clear();
}

// The old reader is released before Open runs, so the camera is let go before it is activated
// again. A camera lost earlier counts as closed and is not reopened here, and the result of
// reopening is not reported.
void CCameraInputDeviceMF::SetConfig(const Kavmo::CameraConfig& config) {
  std::vector<IMFSourceReader*> release;
  bool was_open;
  {
    AutoSpLock lock(device_lock_);
    was_open = opened_;
    CloseLocked(release);
    config_ = config;
  }
  ReleaseReaders(release);
  if (was_open) Open();
}

bool CCameraInputDeviceMF::Open() {
  std::vector<IMFSourceReader*> release;
  bool opened;
  {
    AutoSpLock lock(device_lock_);
    opened = OpenLocked(release);
  }
  ReleaseReaders(release);
  return opened;
}

bool CCameraInputDeviceMF::OpenLocked(std::vector<IMFSourceReader*>& release) {
  // A reader parked by the callback is handed over before any early return, so even a failed open
  // gets it released.
  if (dead_reader_) {
    release.push_back(dead_reader_);
    dead_reader_ = nullptr;
  }
  if (opened_) return false;
  std::vector<IMFActivate*> sources = FindSources();
  if (sources.empty()) return false;

  IMFActivate* chosen = nullptr;
  for (IMFActivate* source : sources) {
    LPWSTR name = nullptr;
    UINT32 length = 0;
    if (SUCCEEDED(source->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &name, &length))) {
      // The name must match exactly; with no match the open fails and no other camera is tried.
      const bool match = config_.name == std::wstring(name, length);
      CoTaskMemFree(name);
      if (match) {
        chosen = source;
        break;
      }
    }
  }
  IMFSourceReader* reader = nullptr;
  bool ok = false;
  if (chosen) {
    IMFMediaSource* media_source = nullptr;
    IMFAttributes* attributes = nullptr;
    // The callback attribute makes the reader asynchronous, which is why ReadSample is later
    // called with null outputs. Each step runs only if the one before succeeded, and whatever was
    // obtained is released below.
    if (SUCCEEDED(chosen->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&media_source))) &&
        SUCCEEDED(MFCreateAttributes(&attributes, 2)) &&
        SUCCEEDED(attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, static_cast<IMFSourceReaderCallback*>(this))) &&
        SUCCEEDED(MFCreateSourceReaderFromMediaSource(media_source, attributes, &reader))) {
      ok = ChooseMediaType(reader);
      if (ok) {
        // A sample may arrive as soon as it is requested, but OnReadSample waits for the device
        // lock held here. It therefore sees the buffers, the converter and opened_ only once they
        // are set.
        reader_ = reader;
        // A camera that cannot start streaming must not look open.
        const HRESULT hr = reader_->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
        if (FAILED(hr)) {
          LogError("IMFSourceReader::ReadSample failed, hr: 0x%08x", static_cast<unsigned>(hr));
          reader_ = nullptr;
          ok = false;
        }
      }
    }
    if (attributes) attributes->Release();
    if (media_source) media_source->Release();
  }
  for (IMFActivate* source : sources) source->Release();
  if (!ok) {
    // The reader may already know this object as its callback, so it too is left to the caller to
    // release outside the lock.
    if (reader) release.push_back(reader);
    return false;
  }
  {
    AutoSpLock frame_lock(frame_lock_);
    const size_t bytes = static_cast<size_t>(config_.width) * config_.height * 3;
    frame_buffer_.assign(bytes, 0);
    copy_buffer_.assign(bytes, 0);
  }
  // The native size was set by ChooseMediaType, which has to succeed before this.
  converter_.Allocate(native_width_, native_height_, config_.width, config_.height);
  opened_ = true;
  return true;
}

bool CCameraInputDeviceMF::ChooseMediaType(IMFSourceReader* reader) {
  if (config_.width <= 0 || config_.height <= 0) return false;
  std::vector<CapabilityRecord> records;
  // Native types are numbered from 0 without a count, so the loop ends at the first index that
  // fails.
  for (DWORD index = 0;; ++index) {
    IMFMediaType* type = nullptr;
    if (FAILED(reader->GetNativeMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, index, &type))) break;
    GUID subtype;
    UINT64 size = 0;
    UINT64 rate = 0;
    CapabilityRecord record;
    if (SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) && (record.format = FormatOfSubtype(subtype)) != 0 &&
        SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) {
      // The frame size packs width into the high 32 bits and height into the low 32: 1280 by 720
      // is 0x00000500000002D0.
      record.width = static_cast<int>(size >> 32);
      record.height = static_cast<int>(size & 0xFFFFFFFFu);
      const UINT32 num = SUCCEEDED(type->GetUINT64(MF_MT_FRAME_RATE, &rate)) ? static_cast<UINT32>(rate >> 32) : 0;
      const UINT32 den = static_cast<UINT32>(rate & 0xFFFFFFFFu);
      // The rate is a fraction cut to whole frames, so 30000/1001 becomes 29. A missing rate
      // leaves both parts 0 and gives 0.
      record.fps = den == 0 ? 0 : static_cast<int>(num / den);
      // Skipped types make positions in records differ from native indexes: if type 0 is
      // unsupported, type 1 becomes records[0]. The native index is needed to fetch the type
      // again.
      record.index = index;
      if (record.width > 0 && record.height > 0) records.push_back(record);
    }
    type->Release();
  }
  const int chosen = ChooseCapability(records, config_);
  if (chosen < 0) return false;
  const CapabilityRecord& record = records[chosen];
  IMFMediaType* type = nullptr;
  if (FAILED(reader->GetNativeMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, record.index, &type))) return false;
  bool ok = SUCCEEDED(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type));
  if (ok) {
    native_width_ = record.width;
    native_height_ = record.height;
    native_fps_ = record.fps;
    native_format_ = record.format;
    UINT32 stride = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
      // The attribute is stored unsigned but holds a signed value; negative means the rows lie
      // bottom-up in memory.
      default_stride_ = static_cast<INT32>(stride);
    } else {
      GUID subtype{};
      type->GetGUID(MF_MT_SUBTYPE, &subtype);
      LONG computed = 0;
      // Compressed types have no stride; their samples are read whole.
      if (SUCCEEDED(MFGetStrideForBitmapInfoHeader(subtype.Data1, static_cast<DWORD>(record.width), &computed))) {
        type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(computed));
      }
      default_stride_ = computed;
    }
  }
  type->Release();
  return ok;
}

void CCameraInputDeviceMF::Close() {
  std::vector<IMFSourceReader*> release;
  {
    AutoSpLock lock(device_lock_);
    CloseLocked(release);
  }
  ReleaseReaders(release);
}

void CCameraInputDeviceMF::CloseLocked(std::vector<IMFSourceReader*>& release) {
  // Done even when the camera is already closed, since a lost camera leaves opened_ false and its
  // reader still parked.
  if (dead_reader_) {
    release.push_back(dead_reader_);
    dead_reader_ = nullptr;
  }
  if (!opened_) return;
  {
    AutoSpLock frame_lock(frame_lock_);
    std::vector<uint8_t>().swap(frame_buffer_);
    std::vector<uint8_t>().swap(copy_buffer_);
  }
  converter_.Free();
  // The reference moves to the list, and the caller must release it after unlocking.
  if (reader_) release.push_back(reader_);
  reader_ = nullptr;
  opened_ = false;
}

// buffer must hold width * height * 3 bytes of the current configuration; length is only written.
// The picture is all zeros until the first sample has been converted.
bool CCameraInputDeviceMF::CopyFrame(void* buffer, int* length) {
  AutoSpLock lock(device_lock_);
  if (!opened_ || !buffer || !length) return false;
  {
    AutoSpLock frame_lock(frame_lock_);
    // The copy in between keeps the frame lock from being held while the caller's memory is
    // written.
    std::memcpy(copy_buffer_.data(), frame_buffer_.data(), frame_buffer_.size());
  }
  std::memcpy(buffer, copy_buffer_.data(), copy_buffer_.size());
  *length = static_cast<int>(copy_buffer_.size());
  return true;
}

// Needs the device lock and a reader. One request yields one callback, so this must follow each
// handled sample.
HRESULT CCameraInputDeviceMF::RequestNextSample() {
  const HRESULT hr = reader_->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
  if (FAILED(hr)) {
    // Without an outstanding request nothing more would come.
    LogError("IMFSourceReader::ReadSample failed, hr: 0x%08x, camera closed", static_cast<unsigned>(hr));
    std::vector<IMFSourceReader*> none;
    IMFSourceReader* reader = reader_;
    // Cleared before CloseLocked, which would otherwise move the reader into the local list, where
    // its reference would be lost. Parking it comes after for the same reason, as CloseLocked
    // empties dead_reader_ too.
    reader_ = nullptr;
    CloseLocked(none);
    dead_reader_ = reader;
  }
  return hr;
}

HRESULT CCameraInputDeviceMF::OnReadSample(HRESULT status, DWORD, DWORD, LONGLONG, IMFSample* sample) {
  AutoSpLock lock(device_lock_);
  // A callback that was waiting while the camera was closed ends here and asks for nothing more.
  if (!opened_ || !reader_) return S_OK;
  if (status == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED) {
    LogError("camera lost, hr: 0x%08x", static_cast<unsigned>(status));
    // Released later from another thread: this is the reader's own worker.
    IMFSourceReader* reader = reader_;
    reader_ = nullptr;
    std::vector<IMFSourceReader*> none;
    CloseLocked(none);
    dead_reader_ = reader;
    return status;
  }
  // Other failures cost one sample only, and a success without a sample, such as a gap in the
  // stream, is passed over; both still ask for the next one.
  if (FAILED(status)) {
    LogWarning("camera sample failed, hr: 0x%08x", static_cast<unsigned>(status));
  } else if (sample) {
    HandleSample(sample);
  }
  return RequestNextSample();
}

// Runs under the device lock and uses the sample's first buffer only. A picture that can't be
// locked or converted is logged and given up; the caller goes on to the next request.
void CCameraInputDeviceMF::HandleSample(IMFSample* sample) {
  IMFMediaBuffer* buffer = nullptr;
  if (FAILED(sample->GetBufferByIndex(0, &buffer))) {
    LogWarning("camera sample without a buffer");
    return;
  }
  IMF2DBuffer* buffer2d = nullptr;
  BYTE* scan0 = nullptr;
  LONG pitch = 0;
  const uint8_t* base = nullptr;
  size_t size = 0;
  bool locked = false;
  if (SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, reinterpret_cast<void**>(&buffer2d)))) {
    DWORD length = 0;
    if (SUCCEEDED(buffer2d->Lock2D(&scan0, &pitch)) && SUCCEEDED(buffer->GetCurrentLength(&length))) {
      locked = true;
      // Lock2D points scan0 at the top row, which is the last in memory when the pitch is
      // negative; base has to be the lowest address. With 480 rows and a pitch of -1920 it lies
      // 479 * 1920 = 919680 bytes below scan0.
      base = pitch < 0 ? scan0 + static_cast<ptrdiff_t>(native_height_ - 1) * pitch : scan0;
      size = length;
    }
  } else {
    BYTE* data = nullptr;
    DWORD max_length = 0;
    DWORD length = 0;
    if (SUCCEEDED(buffer->Lock(&data, &max_length, &length))) {
      locked = true;
      pitch = default_stride_;
      // The reverse case: Lock gives the lowest address, so for a negative stride the top row is
      // found by stepping up over the other rows. The stride comes from the media type, as a plain
      // buffer doesn't report one.
      scan0 = pitch < 0 ? data + static_cast<ptrdiff_t>(native_height_ - 1) * -pitch : data;
      base = data;
      size = length;
    }
  }
  if (locked) {
    // The buffer's address can be taken without the frame lock because the vector is resized only
    // under the device lock, which is held here.
    if (!converter_.Convert(native_format_, base, size, scan0, pitch, frame_buffer_.data(), &frame_lock_)) {
      LogWarning("camera sample could not be converted, format: %d", native_format_);
    }
  } else {
    LogWarning("camera sample buffer could not be locked");
  }
  // The unlock must match the way the buffer was locked, and comes before the interfaces are
  // released.
  if (buffer2d) {
    if (locked) buffer2d->Unlock2D();
    buffer2d->Release();
  } else if (locked) {
    buffer->Unlock();
  }
  buffer->Release();
}

}  // namespace optivo
