// The component runtime subset the tstudy pen's server needs: interfaces
// with reference counts, dispatch events with variant arguments, connection
// points, and single-threaded apartments. The tstudy pen server is the one
// class registered with it.
//
// Apartments: a thread entering a single-threaded apartment gets a hidden
// message-only window of class kComApartmentWindowClass, destroyed when it
// leaves. Events fired into the apartment are posted to that window, so they
// run on the apartment's thread inside its ordinary message loop
// (GetMessageW/DispatchMessageW); a thread that never pumps never runs them.
#pragma once

#include <cstdint>

#include <win32/types.h>

typedef wchar_t OLECHAR;
typedef OLECHAR* BSTR;
typedef int32_t DISPID;
typedef uint16_t VARTYPE;
typedef DWORD LCID;

enum : VARTYPE { VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_BSTR = 8, VT_UI1 = 17, VT_INT = 22 };

struct VARIANT {
  VARTYPE vt;
  uint16_t reserved1, reserved2, reserved3;
  union {
    int32_t lVal;
    int16_t iVal;
    BYTE bVal;
    int intVal;
    BSTR bstrVal;
    uint64_t reserved_align[2];
  };
};

// Arguments are stored last first, as the dispatch convention has it.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO;
struct ITypeInfo;

constexpr wchar_t kComApartmentWindowClass[] = L"TstudyComApartmentWindow";

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

extern "C" {
TVR_EXPORT extern const IID IID_IUnknown;
TVR_EXPORT extern const IID IID_IDispatch;
TVR_EXPORT extern const IID IID_IConnectionPointContainer;
TVR_EXPORT extern const IID IID_IConnectionPoint;
}

struct IUnknown {
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

struct IConnectionPoint : IUnknown {
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

#define DISPATCH_METHOD 0x1

extern "C" {
TVR_EXPORT HRESULT CoInitializeEx(void* reserved, DWORD flags);
TVR_EXPORT void CoUninitialize();
TVR_EXPORT HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid,
                                    void** object);
TVR_EXPORT BSTR SysAllocString(const OLECHAR* text);
TVR_EXPORT void SysFreeString(BSTR text);
}

// The tstudy pen server.
extern "C" {
TVR_EXPORT extern const CLSID CLSID_TstudyPenServer;   // {1F3CCB46-9130-4FCD-9134-ABD4719B917F}
TVR_EXPORT extern const IID IID_ITstudyPenServer;      // {62054E91-F9D3-4739-8721-E43FBB2DD881}
TVR_EXPORT extern const IID DIID_TstudyPenEvents;      // {00FA2A83-9F43-4BE3-89A2-B7527ACA676C}
TVR_EXPORT extern const GUID LIBID_TstudyPen;          // {30A4CE12-F26A-4F00-ADBC-5CFD5DA4ED4D}, 1.3
}

struct ITstudyPenServer : IUnknown {
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT OpenDevice(BSTR device_id, int32_t value) = 0;

 protected:
  ~ITstudyPenServer() = default;
};

// Dispatch ids of the server's events. Each event's first argument is the
// device id string; string arguments belong to the sink, which frees them.
enum : DISPID {
  kTstudyEventConnected = 1,     // (id, int, name)
  kTstudyEventDisconnected = 2,  // (id)
  kTstudyEventPoint = 3,         // (id, int, text, x, y, pressure)
  kTstudyEventUp = 4,            // (id)
  kTstudyEventDown = 11,         // (id)
  kTstudyEventHover = 23,        // (id, int, text, x, y)
};
