// A byte stream over a movable memory block, the form in which pictures
// read into memory reach the image decoders.
#pragma once

#include <gdi/gdi.h>

typedef WORD LANGID;

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070)

// Reference counted: a new stream holds one reference; Release frees it at
// zero (and the memory block too when the stream was made to own it).
struct IStream {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Read(void* buffer, ULONG bytes, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) = 0;
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;

 protected:
  virtual ~IStream() = default;
};
typedef IStream* LPSTREAM;

// 'memory' may be NULL for a new, growing block.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL delete_on_release, LPSTREAM* stream);
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* memory);
