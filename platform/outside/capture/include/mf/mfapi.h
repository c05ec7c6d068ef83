// A source-reader style API over the capture sources: start-up, device
// sources with attributes, native and current media types, asynchronous
// samples and (2D) media buffers. Objects are reference counted; each
// Create/Get hands out one reference that the caller releases.
#pragma once

#include <win32/types.h>

#include <cstring>

namespace mf {

typedef const IID& REFIID;
typedef const GUID& REFGUID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

#define MF_HRESULT(code) ((HRESULT)(0xC00D0000u | (code)))
#define MF_E_ATTRIBUTENOTFOUND MF_HRESULT(0x3E90)
#define MF_E_INVALIDTYPE MF_HRESULT(0x3E91)
#define MF_E_INVALIDMEDIATYPE MF_HRESULT(0x36B4)
#define MF_E_NO_MORE_TYPES MF_HRESULT(0x36B9)
#define MF_E_NOT_INITIALIZED MF_HRESULT(0x36B0)
#define MF_E_INVALIDREQUEST MF_HRESULT(0x36B2)
#define MF_E_INVALIDSTREAMNUMBER MF_HRESULT(0x36B3)
#define MF_E_HW_MFT_FAILED_START_STREAMING MF_HRESULT(0x4473)
#define MF_E_SAMPLE_LOST MF_HRESULT(0x4474)
// The camera went away; the reader delivers nothing more.
#define MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED MF_HRESULT(0x4475)

#define MF_VERSION 0x00020070u
#define MFSTARTUP_FULL 0u
#define MF_SOURCE_READER_FIRST_VIDEO_STREAM 0xFFFFFFFCu

extern const GUID IID_IUnknown;
extern const GUID IID_IMFMediaSource;
extern const GUID IID_IMF2DBuffer;
extern const GUID IID_IMFSourceReaderCallback;

extern const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE;
extern const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID;
extern const GUID MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME;
extern const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK;
extern const GUID MF_SOURCE_READER_ASYNC_CALLBACK;
extern const GUID MF_MT_MAJOR_TYPE;
extern const GUID MF_MT_SUBTYPE;
extern const GUID MF_MT_FRAME_SIZE;
extern const GUID MF_MT_FRAME_RATE;
extern const GUID MF_MT_DEFAULT_STRIDE;
extern const GUID MFMediaType_Video;

// Subtypes carry their four-character code (RGB: the bitmap format number)
// in Data1.
extern const GUID MFVideoFormat_I420;
extern const GUID MFVideoFormat_YV12;
extern const GUID MFVideoFormat_NV12;
extern const GUID MFVideoFormat_YUY2;
extern const GUID MFVideoFormat_UYVY;
extern const GUID MFVideoFormat_RGB24;
extern const GUID MFVideoFormat_ARGB32;
extern const GUID MFVideoFormat_MJPG;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IMFAttributes : public IUnknown {
 public:
  virtual HRESULT GetUINT32(REFGUID key, UINT32* value) = 0;
  virtual HRESULT SetUINT32(REFGUID key, UINT32 value) = 0;
  virtual HRESULT GetUINT64(REFGUID key, UINT64* value) = 0;
  virtual HRESULT SetUINT64(REFGUID key, UINT64 value) = 0;
  virtual HRESULT GetGUID(REFGUID key, GUID* value) = 0;
  virtual HRESULT SetGUID(REFGUID key, REFGUID value) = 0;
  // The string is allocated with CoTaskMemAlloc; the caller frees it.
  virtual HRESULT GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) = 0;
  virtual HRESULT SetString(REFGUID key, LPCWSTR value) = 0;
  // GetUnknown adds a reference the caller releases.
  virtual HRESULT GetUnknown(REFGUID key, REFIID riid, void** object) = 0;
  virtual HRESULT SetUnknown(REFGUID key, IUnknown* object) = 0;
};

class IMFMediaType : public IMFAttributes {};

class IMFMediaSource : public IUnknown {
 public:
  virtual HRESULT Shutdown() = 0;
};

class IMFActivate : public IMFAttributes {
 public:
  virtual HRESULT ActivateObject(REFIID riid, void** object) = 0;
  virtual HRESULT ShutdownObject() = 0;
};

class IMFMediaBuffer : public IUnknown {
 public:
  virtual HRESULT Lock(BYTE** buffer, DWORD* max_length, DWORD* current_length) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetCurrentLength(DWORD* length) = 0;
};

class IMF2DBuffer : public IUnknown {
 public:
  // scanline0 is the top row; a negative pitch walks a bottom-up image.
  virtual HRESULT Lock2D(BYTE** scanline0, LONG* pitch) = 0;
  virtual HRESULT Unlock2D() = 0;
};

class IMFSample : public IUnknown {
 public:
  virtual HRESULT GetBufferCount(DWORD* count) = 0;
  virtual HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
  virtual HRESULT GetSampleTime(LONGLONG* time_100ns) = 0;
};

class IMFMediaEvent : public IUnknown {};

class IMFSourceReaderCallback : public IUnknown {
 public:
  virtual HRESULT OnReadSample(HRESULT status, DWORD stream_index, DWORD stream_flags, LONGLONG timestamp, IMFSample* sample) = 0;
  virtual HRESULT OnFlush(DWORD stream_index) = 0;
  virtual HRESULT OnEvent(DWORD stream_index, IMFMediaEvent* event) = 0;
};

// Samples reach the callback on the reader's worker thread, one per
// ReadSample request. The last reference to a reader must not be released
// from inside OnReadSample: releasing stops and joins that worker.
class IMFSourceReader : public IUnknown {
 public:
  virtual HRESULT GetNativeMediaType(DWORD stream_index, DWORD type_index, IMFMediaType** type) = 0;
  virtual HRESULT GetCurrentMediaType(DWORD stream_index, IMFMediaType** type) = 0;
  virtual HRESULT SetCurrentMediaType(DWORD stream_index, DWORD* reserved, IMFMediaType* type) = 0;
  // Asynchronous only: the four out-arguments must be null.
  virtual HRESULT ReadSample(DWORD stream_index, DWORD control_flags, DWORD* actual_stream, DWORD* stream_flags,
                             LONGLONG* timestamp, IMFSample** sample) = 0;
};

HRESULT MFStartup(ULONG version, DWORD flags);
HRESULT MFShutdown();
// Whether the reader can be used on this machine (it is built in).
bool MFLibrariesAvailable();
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initial_size);
HRESULT MFEnumDeviceSources(IMFAttributes* attributes, IMFActivate*** sources, UINT32* count);
HRESULT MFCreateSourceReaderFromMediaSource(IMFMediaSource* source, IMFAttributes* attributes, IMFSourceReader** reader);
HRESULT MFGetStrideForBitmapInfoHeader(DWORD format, DWORD width, LONG* stride);

LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID p);

}  // namespace mf
