#pragma once

#include <atomic>
#include <vector>

#include "mf/mfapi.h"
#include "optivo/IOptivoUtil.h"
#include "optivo/SampleConverter.h"
#include "optivo/SimpleLock.h"

namespace optivo {

// One usable native media type of the camera.
struct CapabilityRecord {
  int width = 0;
  int height = 0;
  int fps = 0;
  int format = 0;
  DWORD index = 0;
};

// The record nearest to the configuration in size and format code (the
// rate does not count; the first wins a tie); -1 for an empty list.
int ChooseCapability(const std::vector<CapabilityRecord>& records, const Kavmo::CameraConfig& config);

// Format code of a native subtype; 0 for subtypes this back end cannot read.
int FormatOfSubtype(const GUID& subtype);

// The fallback back end, over the source reader. Samples arrive on the
// reader's worker thread and are handled under the device lock; the reader
// is always released with the device lock free, because releasing joins
// that worker.
class CCameraInputDeviceMF : public Kavmo::ICameraInputDevice, public mf::IMFSourceReaderCallback {
 public:
  CCameraInputDeviceMF();
  ~CCameraInputDeviceMF() override;

  int EnumDevices(std::vector<std::wstring>& names) override;
  void SetConfig(const Kavmo::CameraConfig& config) override;
  bool Open() override;
  void Close() override;
  bool CopyFrame(void* buffer, int* length) override;
  bool IsOpened() override { return opened_; }

  HRESULT QueryInterface(mf::REFIID riid, void** object) override;
  // The object's life is its owner's shared pointer; the count is kept only
  // for the reader's bookkeeping.
  ULONG AddRef() override { return ++ref_count_; }
  ULONG Release() override { return --ref_count_; }
  HRESULT OnReadSample(HRESULT status, DWORD stream_index, DWORD stream_flags, LONGLONG timestamp, mf::IMFSample* sample) override;
  HRESULT OnFlush(DWORD) override { return S_OK; }
  HRESULT OnEvent(DWORD, mf::IMFMediaEvent*) override { return S_OK; }

  int native_width() const { return native_width_; }
  int native_height() const { return native_height_; }
  int native_format() const { return native_format_; }
  int default_stride() const { return default_stride_; }

 private:
  std::vector<mf::IMFActivate*> FindSources();
  bool OpenLocked(std::vector<mf::IMFSourceReader*>& release);
  void CloseLocked(std::vector<mf::IMFSourceReader*>& release);
  bool ChooseMediaType(mf::IMFSourceReader* reader);
  HRESULT RequestNextSample();
  void HandleSample(mf::IMFSample* sample);
  static void ReleaseReaders(std::vector<mf::IMFSourceReader*>& readers);

  std::atomic<bool> opened_{false};
  Kavmo::CameraConfig config_;
  std::atomic<ULONG> ref_count_{1};
  mf::IMFSourceReader* reader_ = nullptr;
  // A reader whose camera went away, released by the next caller thread.
  mf::IMFSourceReader* dead_reader_ = nullptr;
  int native_width_ = 0;
  int native_height_ = 0;
  int native_fps_ = 0;
  int native_format_ = 0;
  int default_stride_ = 0;
  SimpleLock device_lock_;
  SimpleLock frame_lock_;
  std::vector<uint8_t> frame_buffer_;
  std::vector<uint8_t> copy_buffer_;
  SampleConverter converter_;
};

}  // namespace optivo
