// The tstudy pen server over its virtual pen.
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pens/TstudyVirtualPen.h"
#include "pens/tstudy_com.h"

extern "C" {
// Serves a pen class through COM, with events set off by the TstudyVirtualPen_ calls. Each call
// builds an argument list, FireAll offers it to the started servers, and Fire makes one
// PendingEvent per connection and posts it to the apartment that called Advise, where the sink is
// invoked. A sink therefore hears nothing until its server has been both advised and started.
// Locks are taken in one order, the registry's first and then the server's mutex_. The class
// object is registered while the library is loaded.
const CLSID CLSID_TstudyPenServer = {0x1F3CCB46, 0x9130, 0x4FCD, {0x91, 0x34, 0xAB, 0xD4, 0x71, 0x9B, 0x91, 0x7F}};
const IID IID_ITstudyPenServer = {0x62054E91, 0xF9D3, 0x4739, {0x87, 0x21, 0xE4, 0x3F, 0xBB, 0x2D, 0xD8, 0x81}};
const IID DIID_TstudyPenEvents = {0x00FA2A83, 0x9F43, 0x4BE3, {0x89, 0xA2, 0xB7, 0x52, 0x7A, 0xCA, 0x67, 0x6C}};
const GUID LIBID_TstudyPen = {0x30A4CE12, 0xF26A, 0x4F00, {0xAD, 0xBC, 0x5C, 0xFD, 0x5D, 0xA4, 0xED, 0x4D}};
}

namespace {

// One queued event for a sink: the sink and its arguments are released
// here when the apartment goes before the event ran.
struct PendingEvent {
  // Holds one reference of its own, taken in Fire.
  IDispatch* sink = nullptr;
  DISPID id = 0;
  std::vector<VARIANT> args;  // last argument first
  // Set just before Invoke: from then on the sink owns the strings and frees them, so the
  // destructor must not free them again.
  bool delivered = false;

  ~PendingEvent() {
    if (!delivered)
      for (VARIANT& v : args)
        if (v.vt == VT_BSTR) SysFreeString(v.bstrVal);
    if (sink) sink->Release();
  }

  void Deliver() {
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    delivered = true;
    sink->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  }
};

class TstudyServer;

// Shared by all servers. The started list holds plain pointers without references, so a server has
// to leave it before it is destroyed.
struct Registry {
  std::mutex mutex;
  std::vector<TstudyServer*> started;
  std::wstring last_open_id;
  int last_open_value = 0;
  bool opened_once = false;
};

Registry& Reg() {
  static Registry registry;
  return registry;
}

class TstudyServer final : public ITstudyPenServer, public IConnectionPointContainer, public IConnectionPoint {
 public:
  // The three interfaces are bases of one object with one reference count, and each cast picks the
  // matching base pointer. IUnknown gives the same pointer each time, as COM needs for comparing
  // identity.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITstudyPenServer)) {
      *object = static_cast<ITstudyPenServer*>(this);
    } else if (IsEqualGUID(iid, IID_IConnectionPointContainer)) {
      *object = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualGUID(iid, IID_IConnectionPoint)) {
      *object = static_cast<IConnectionPoint*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }

  // A second Start returns S_FALSE and adds nothing, since a server listed twice would fire each
  // event twice.
  HRESULT Start() override {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    for (TstudyServer* s : Reg().started)
      if (s == this) return S_FALSE;
    Reg().started.push_back(this);
    return S_OK;
  }
  // Succeeds even when the server was not started, which lets the destructor call it without
  // checking. It waits for a FireAll in progress, because both take the registry lock.
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    auto& started = Reg().started;
    for (auto it = started.begin(); it != started.end(); ++it)
      if (*it == this) {
        started.erase(it);
        break;
      }
    return S_OK;
  }
  // Only records the request for TstudyVirtualPen_LastOpen; a null id is stored as empty.
  HRESULT OpenDevice(BSTR device_id, int32_t value) override {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().last_open_id = device_id ? device_id : L"";
    Reg().last_open_value = value;
    Reg().opened_once = true;
    return S_OK;
  }

  // The server is its own connection point and knows one event interface. The caller gets a
  // counted reference and must release it.
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (!IsEqualGUID(iid, DIID_TstudyPenEvents)) return CONNECT_E_NOCONNECTION;
    AddRef();
    *point = this;
    return S_OK;
  }

  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    // The calling thread's apartment is remembered, since that is where this sink's events will
    // run.
    std::shared_ptr<ComApartment> apartment = CoGetCurrentApartment();
    if (!apartment) return CO_E_NOTINITIALIZED;
    void* dispatch = nullptr;
    // A sink may answer to the event interface or just to IDispatch. Either way the reference it
    // returns belongs to the connection until Unadvise or the destructor.
    if (FAILED(sink->QueryInterface(DIID_TstudyPenEvents, &dispatch)) &&
        FAILED(sink->QueryInterface(IID_IDispatch, &dispatch)))
      return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> lock(mutex_);
    Connection c;
    c.cookie = next_cookie_++;
    c.sink = static_cast<IDispatch*>(dispatch);
    c.apartment = std::move(apartment);
    connections_.push_back(c);
    *cookie = c.cookie;
    return S_OK;
  }

  // The sink is released after mutex_ is let go, because a last Release can run the sink's own
  // code. Events queued earlier hold their own reference and are not withdrawn.
  HRESULT Unadvise(DWORD cookie) override {
    IDispatch* sink = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (it->cookie == cookie) {
          sink = it->sink;
          connections_.erase(it);
          break;
        }
    }
    if (!sink) return CONNECT_E_NOCONNECTION;
    sink->Release();
    return S_OK;
  }

  // Called with the registry lock held; queues one event per connection.
  void Fire(DISPID id, const std::vector<VARIANT>& args_in_order) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Connection& c : connections_) {
      auto event = std::make_unique<PendingEvent>();
      c.sink->AddRef();
      event->sink = c.sink;
      event->id = id;
      // IDispatch expects the last argument first, so {id, 0, name} is stored as {name, 0, id}.
      for (auto it = args_in_order.rbegin(); it != args_in_order.rend(); ++it) {
        VARIANT v = *it;
        // Each event gets its own string copy: the source is only borrowed, and each sink frees
        // what it receives.
        if (v.vt == VT_BSTR) v.bstrVal = SysAllocString(it->bstrVal);
        event->args.push_back(v);
      }
      // The posted closure owns the event, so when its last copy goes the destructor cleans up,
      // whether or not the event ran.
      std::shared_ptr<PendingEvent> shared = std::move(event);
      CoPostToApartment(c.apartment, [shared] { shared->Deliver(); });
    }
  }

 private:
  struct Connection {
    DWORD cookie;
    IDispatch* sink;
    std::shared_ptr<ComApartment> apartment;
  };

  // Lets the reference count reach the private destructor; other code must go through Release.
  friend class ::ComRefCount;
  ~TstudyServer() {
    // Leaves the registry before the connections are released, as FireAll walks plain pointers.
    Stop();
    for (Connection& c : connections_) c.sink->Release();
  }

  ComRefCount refs_;
  std::mutex mutex_;
  std::vector<Connection> connections_;
  DWORD next_cookie_ = 1;
};

const wchar_t kDeviceId[] = L"tstudy-0";

// Wraps the text without allocating. It is not a real BSTR: it must not be freed with
// SysFreeString and has to stay valid until FireAll returns.
VARIANT Str(const wchar_t* text) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = const_cast<BSTR>(text);  // copied by Fire
  return v;
}

VARIANT Int(int32_t value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// The lock is held for the whole walk so that no server can leave the list midway.
void FireAll(DISPID id, const std::vector<VARIANT>& args) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  for (TstudyServer* server : Reg().started) server->Fire(id, args);
}

// The server's class object, registered with the core while the library
// is loaded (and while the virtual pen says the class is installed).
ComClassFactory<TstudyServer> g_factory;

// A non-zero cookie means the class is registered, so repeating the same Set does nothing.
struct ClassRegistration {
  std::mutex mutex;
  DWORD cookie = 0;

  void Set(bool registered) {
    std::lock_guard<std::mutex> lock(mutex);
    if (registered && cookie == 0) {
      CoRegisterClassObject(CLSID_TstudyPenServer, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    } else if (!registered && cookie != 0) {
      CoRevokeClassObject(cookie);
      cookie = 0;
    }
  }
};

ClassRegistration& Registration() {
  static ClassRegistration registration;
  return registration;
}

// The constructor creates the static registration, so that object is destroyed after this one and
// is still usable in the destructor. g_factory is defined earlier for the same reason.
struct RegisterAtLoad {
  RegisterAtLoad() { Registration().Set(true); }
  ~RegisterAtLoad() { Registration().Set(false); }
} g_register_at_load;

}  // namespace

extern "C" {

void TstudyVirtualPen_Connect(const wchar_t* name) {
  FireAll(kTstudyEventConnected, {Str(kDeviceId), Int(0), Str(name ? name : L"")});
}
void TstudyVirtualPen_Disconnect() { FireAll(kTstudyEventDisconnected, {Str(kDeviceId)}); }
void TstudyVirtualPen_Down() { FireAll(kTstudyEventDown, {Str(kDeviceId)}); }
// Sinks find arguments by position: the device id comes first, and x, y and pressure are the
// fourth to sixth. Hover uses the same layout without the pressure.
void TstudyVirtualPen_Point(int x, int y, int pressure) {
  FireAll(kTstudyEventPoint, {Str(kDeviceId), Int(0), Str(L""), Int(x), Int(y), Int(pressure)});
}
void TstudyVirtualPen_Up() { FireAll(kTstudyEventUp, {Str(kDeviceId)}); }
void TstudyVirtualPen_Hover(int x, int y) {
  FireAll(kTstudyEventHover, {Str(kDeviceId), Int(0), Str(L""), Int(x), Int(y)});
}

void TstudyVirtualPen_SetRegistered(int registered) { Registration().Set(registered != 0); }

// Returns 0 and leaves both outputs untouched until some server has had OpenDevice called.
int TstudyVirtualPen_LastOpen(wchar_t* device_id, int size, int* value) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  if (!Reg().opened_once) return 0;
  if (device_id && size > 0) {
    // wcsncpy adds no terminator when it cuts, so the next line does: with size 5, "tstudy-0"
    // comes back as "tstu".
    std::wcsncpy(device_id, Reg().last_open_id.c_str(), static_cast<size_t>(size) - 1);
    device_id[size - 1] = L'\0';
  }
  if (value) *value = Reg().last_open_value;
  return 1;
}

int TstudyVirtualPen_StartedServers() {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  return static_cast<int>(Reg().started.size());
}

}  // extern "C"
