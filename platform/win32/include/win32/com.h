// The component-object core: interfaces with reference counts, dispatch
// arguments, strings, single-threaded apartments, and creation of objects
// through a process-wide class registry.
//
// Apartments: a thread entering one (CoInitialize, CoInitializeEx with
// COINIT_APARTMENTTHREADED, OleInitialize) gets a hidden message-only window
// of class kComApartmentWindowClass, destroyed when its last entry leaves or
// the thread ends. Calls posted into the apartment (CoPostToApartment) run
// on its thread inside its ordinary message loop (GetMessageW/
// DispatchMessageW); a thread that never pumps never runs them.
//
// Classes: a library registers the classes it serves, either as a class
// object it holds (CoRegisterClassObject, usually from a static initialiser
// of the library) or as an in-process server named by its file
// (CoRegisterInprocServer, what a DllRegisterServer calls), which
// CoCreateInstance loads and asks through its exported DllGetClassObject.
// Registrations last for the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <win32/types.h>

typedef wchar_t OLECHAR;
typedef OLECHAR* BSTR;
typedef int32_t DISPID;
typedef uint16_t VARTYPE;
typedef DWORD LCID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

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

constexpr wchar_t kComApartmentWindowClass[] = L"ComApartmentWindow";

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define REGCLS_MULTIPLEUSE 1

#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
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
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
}

struct IUnknown {
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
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
// A per-thread count: the first entry answers S_OK, later ones S_FALSE, and
// each needs its CoUninitialize. Only single-threaded apartments are made;
// COINIT_MULTITHREADED is refused with E_INVALIDARG (RPC_E_CHANGED_MODE
// inside an apartment).
HRESULT CoInitializeEx(void* reserved, DWORD flags);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// CoInitialize with a count of its own, as OLE's start keeps one.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

// `factory` must answer IID_IClassFactory; the registry holds a reference
// until CoRevokeClassObject. Registering a class again replaces it.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
// The library at `path` serves `clsid` through its DllGetClassObject.
HRESULT CoRegisterInprocServer(REFCLSID clsid, LPCWSTR path);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
// Needs an apartment on the calling thread.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

BSTR SysAllocString(const OLECHAR* text);
void SysFreeString(BSTR text);
}

// What an in-process server library exports.
typedef HRESULT (*DllGetClassObjectFn)(REFCLSID clsid, REFIID iid, void** object);

// The calling thread's apartment; null outside one. Shared, so a sender on
// another thread can keep it past the owner's leaving.
struct ComApartment;
std::shared_ptr<ComApartment> CoGetCurrentApartment();
// Queues `call` to run on the apartment's thread, in order, one call per
// message, so a modal loop inside a call still runs the calls after it.
// When the apartment has gone, or goes before the call ran, the call is
// destroyed unrun (its captures are released by whoever drops it). False
// when it was dropped at once.
bool CoPostToApartment(const std::shared_ptr<ComApartment>& apartment, std::function<void()> call);

// Owns one reference to an interface.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a reference of its own.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller already holds.
  static ComPtr Adopt(T* p) {
    ComPtr out;
    out.p_ = p;
    return out;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  // For an out argument: releases what it held.
  T** Receive() {
    Reset();
    return &p_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  // The same object under another interface; empty when it has none.
  template <typename U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, out.ReceiveVoid());
    return out;
  }

 private:
  T* p_ = nullptr;
};

// The reference count of an object: starts at one for its creator, and the
// object deletes itself when the last reference goes. Use as
//   ULONG AddRef() override { return refs_.AddRef(); }
//   ULONG Release() override { return refs_.Release(this); }
class ComRefCount {
 public:
  ULONG AddRef() { return ++count_; }
  template <typename T>
  ULONG Release(T* self) {
    const ULONG left = --count_;
    if (left == 0) delete self;
    return left;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// The class object of a class whose objects are made with `new T()` (and
// start with one reference). Meant for static storage: its own count is
// not kept.
template <typename T>
class ComClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* made = new T();
    HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};
