// The component runtime subset and the tstudy pen server over its virtual
// pen.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <win32/message.h>
#include <win32/window.h>

#include "pens/TstudyVirtualPen.h"
#include "pens/tstudy_com.h"

extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A,
                                           {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const CLSID CLSID_TstudyPenServer = {0x1F3CCB46, 0x9130, 0x4FCD, {0x91, 0x34, 0xAB, 0xD4, 0x71, 0x9B, 0x91, 0x7F}};
const IID IID_ITstudyPenServer = {0x62054E91, 0xF9D3, 0x4739, {0x87, 0x21, 0xE4, 0x3F, 0xBB, 0x2D, 0xD8, 0x81}};
const IID DIID_TstudyPenEvents = {0x00FA2A83, 0x9F43, 0x4BE3, {0x89, 0xA2, 0xB7, 0x52, 0x7A, 0xCA, 0x67, 0x6C}};
const GUID LIBID_TstudyPen = {0x30A4CE12, 0xF26A, 0x4F00, {0xAD, 0xBC, 0x5C, 0xFD, 0x5D, 0xA4, 0xED, 0x4D}};
}

namespace {

// One queued event for a sink: the sink and its arguments are released
// here when the apartment goes before the event ran.
struct PendingEvent {
  IDispatch* sink = nullptr;
  DISPID id = 0;
  std::vector<VARIANT> args;  // last argument first
  bool delivered = false;

  ~PendingEvent() {
    if (!delivered)
      for (VARIANT& v : args)
        if (v.vt == VT_BSTR) SysFreeString(v.bstrVal);
    if (sink) sink->Release();
  }
};

// A single-threaded apartment. Calls from other threads wait in `calls`
// and a message to the apartment's hidden window runs them in the owning
// thread's ordinary message loop. One such message is outstanding at a
// time, so a burst of pen events costs the vendor's thread one post. The
// window and the thread-local record belong to the owning thread; the rest
// is shared under `mutex`.
struct Apartment {
  std::mutex mutex;
  bool alive = true;
  bool wake_posted = false;
  HWND window = nullptr;
  std::deque<std::unique_ptr<PendingEvent>> calls;
};

// Leaving the apartment by thread exit, without CoUninitialize: the queued
// calls are released; the window goes with the thread's message queue.
struct ThreadApartment {
  int init_count = 0;
  std::shared_ptr<Apartment> apartment;

  ~ThreadApartment() {
    if (!apartment) return;
    std::deque<std::unique_ptr<PendingEvent>> dropped;
    std::lock_guard<std::mutex> lock(apartment->mutex);
    apartment->alive = false;
    apartment->window = nullptr;
    dropped.swap(apartment->calls);
  }
};

thread_local ThreadApartment t_apartment;

constexpr UINT kRunApartmentCall = WM_USER + 1;

// Runs the oldest queued call of the thread's apartment, one per message, so
// pen events interleave with the loop's other messages and a modal loop
// inside a call still runs the calls after it.
void RunOneCall() {
  std::shared_ptr<Apartment> apartment = t_apartment.apartment;
  if (!apartment) return;
  std::unique_ptr<PendingEvent> event;
  {
    std::lock_guard<std::mutex> lock(apartment->mutex);
    apartment->wake_posted = false;
    if (apartment->calls.empty()) return;
    event = std::move(apartment->calls.front());
    apartment->calls.pop_front();
    if (!apartment->calls.empty())
      apartment->wake_posted = PostMessageW(apartment->window, kRunApartmentCall, 0, 0) != FALSE;
  }
  DISPPARAMS params{event->args.data(), nullptr, static_cast<UINT>(event->args.size()), 0};
  event->delivered = true;
  event->sink->Invoke(event->id, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

LRESULT CALLBACK ApartmentWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kRunApartmentCall) {
    RunOneCall();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND CreateApartmentWindow() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ApartmentWindowProc;
    wc.lpszClassName = kComApartmentWindowClass;
    RegisterClassExW(&wc);
  });
  return CreateWindowExW(0, kComApartmentWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                         nullptr);
}

void Queue(const std::shared_ptr<Apartment>& apartment, std::unique_ptr<PendingEvent> event) {
  std::unique_ptr<PendingEvent> dropped;
  {
    std::lock_guard<std::mutex> lock(apartment->mutex);
    if (!apartment->alive) {
      dropped = std::move(event);
    } else {
      apartment->calls.push_back(std::move(event));
      // Posted under the lock, so the window cannot be destroyed in between.
      // A failed post means the thread's loop is gone: the call can never run.
      if (!apartment->wake_posted) {
        apartment->wake_posted = PostMessageW(apartment->window, kRunApartmentCall, 0, 0) != FALSE;
        if (!apartment->wake_posted) {
          dropped = std::move(apartment->calls.back());
          apartment->calls.pop_back();
        }
      }
    }
  }
  // Released outside the lock: releasing the sink may run its destructor.
}

class TstudyServer;

struct Registry {
  std::mutex mutex;
  bool registered = true;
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
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Start() override {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    for (TstudyServer* s : Reg().started)
      if (s == this) return S_FALSE;
    Reg().started.push_back(this);
    return S_OK;
  }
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
  HRESULT OpenDevice(BSTR device_id, int32_t value) override {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().last_open_id = device_id ? device_id : L"";
    Reg().last_open_value = value;
    Reg().opened_once = true;
    return S_OK;
  }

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
    if (!t_apartment.apartment) return CO_E_NOTINITIALIZED;
    void* dispatch = nullptr;
    if (FAILED(sink->QueryInterface(DIID_TstudyPenEvents, &dispatch)) &&
        FAILED(sink->QueryInterface(IID_IDispatch, &dispatch)))
      return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> lock(mutex_);
    Connection c;
    c.cookie = next_cookie_++;
    c.sink = static_cast<IDispatch*>(dispatch);
    c.apartment = t_apartment.apartment;
    connections_.push_back(c);
    *cookie = c.cookie;
    return S_OK;
  }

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
      for (auto it = args_in_order.rbegin(); it != args_in_order.rend(); ++it) {
        VARIANT v = *it;
        if (v.vt == VT_BSTR) v.bstrVal = SysAllocString(it->bstrVal);
        event->args.push_back(v);
      }
      Queue(c.apartment, std::move(event));
    }
  }

 private:
  struct Connection {
    DWORD cookie;
    IDispatch* sink;
    std::shared_ptr<Apartment> apartment;
  };

  ~TstudyServer() {
    Stop();
    for (Connection& c : connections_) c.sink->Release();
  }

  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::vector<Connection> connections_;
  DWORD next_cookie_ = 1;
};

const wchar_t kDeviceId[] = L"tstudy-0";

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

void FireAll(DISPID id, const std::vector<VARIANT>& args) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  for (TstudyServer* server : Reg().started) server->Fire(id, args);
}

}  // namespace

extern "C" {

HRESULT CoInitializeEx(void*, DWORD flags) {
  if (flags != COINIT_APARTMENTTHREADED && t_apartment.init_count == 0) return E_INVALIDARG;
  if (t_apartment.init_count > 0) {
    if (flags != COINIT_APARTMENTTHREADED) return RPC_E_CHANGED_MODE;
    ++t_apartment.init_count;
    return S_FALSE;
  }
  auto apartment = std::make_shared<Apartment>();
  apartment->window = CreateApartmentWindow();
  if (!apartment->window) return E_OUTOFMEMORY;
  t_apartment.apartment = std::move(apartment);
  t_apartment.init_count = 1;
  return S_OK;
}

void CoUninitialize() {
  if (t_apartment.init_count == 0) return;
  if (--t_apartment.init_count > 0) return;
  std::shared_ptr<Apartment> apartment = std::move(t_apartment.apartment);
  std::deque<std::unique_ptr<PendingEvent>> dropped;
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> lock(apartment->mutex);
    apartment->alive = false;
    window = apartment->window;
    apartment->window = nullptr;
    dropped.swap(apartment->calls);
  }
  // Its posted messages go with it; the calls they stood for are in `dropped`.
  if (window) DestroyWindow(window);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!t_apartment.apartment) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    if (!Reg().registered || !IsEqualGUID(clsid, CLSID_TstudyPenServer)) return REGDB_E_CLASSNOTREG;
  }
  TstudyServer* server = new TstudyServer();
  HRESULT hr = server->QueryInterface(iid, object);
  server->Release();
  return hr;
}

// A length word before the text, as the format has it, so a BSTR is freed
// from the pointer the caller holds.
BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t length = std::wcslen(text);
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 2 + (length + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  block[1] = static_cast<uint32_t>(length * sizeof(OLECHAR));
  BSTR out = reinterpret_cast<BSTR>(block + 2);
  std::memcpy(out, text, (length + 1) * sizeof(OLECHAR));
  return out;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint32_t*>(text) - 2);
}

void TstudyVirtualPen_Connect(const wchar_t* name) {
  FireAll(kTstudyEventConnected, {Str(kDeviceId), Int(0), Str(name ? name : L"")});
}
void TstudyVirtualPen_Disconnect() { FireAll(kTstudyEventDisconnected, {Str(kDeviceId)}); }
void TstudyVirtualPen_Down() { FireAll(kTstudyEventDown, {Str(kDeviceId)}); }
void TstudyVirtualPen_Point(int x, int y, int pressure) {
  FireAll(kTstudyEventPoint, {Str(kDeviceId), Int(0), Str(L""), Int(x), Int(y), Int(pressure)});
}
void TstudyVirtualPen_Up() { FireAll(kTstudyEventUp, {Str(kDeviceId)}); }
void TstudyVirtualPen_Hover(int x, int y) {
  FireAll(kTstudyEventHover, {Str(kDeviceId), Int(0), Str(L""), Int(x), Int(y)});
}

void TstudyVirtualPen_SetRegistered(int registered) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  Reg().registered = registered != 0;
}

int TstudyVirtualPen_LastOpen(wchar_t* device_id, int size, int* value) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  if (!Reg().opened_once) return 0;
  if (device_id && size > 0) {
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
