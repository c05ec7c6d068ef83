// The component-object core: apartments, the class registry, strings.
#include "win32/com.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "win32/message.h"
#include "win32/shell.h"
#include "win32/window.h"

extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A,
                                           {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
}

// A single-threaded apartment. Calls from other threads wait in `calls`
// and a message to the apartment's hidden window runs them in the owning
// thread's ordinary message loop. One such message is outstanding at a
// time, so a burst of calls costs the sender one post. The window and the
// thread-local record belong to the owning thread; the rest is shared under
// `mutex`.
struct ComApartment {
  std::mutex mutex;
  bool alive = true;
  bool wake_posted = false;
  HWND window = nullptr;
  std::deque<std::function<void()>> calls;
};

namespace {

// Leaving the apartment by thread exit, without CoUninitialize: the queued
// calls are released; the window goes with the thread's message queue.
struct ThreadApartment {
  int init_count = 0;
  int ole_count = 0;
  std::shared_ptr<ComApartment> apartment;

  ~ThreadApartment() {
    if (!apartment) return;
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(apartment->mutex);
    apartment->alive = false;
    apartment->window = nullptr;
    dropped.swap(apartment->calls);
  }
};

thread_local ThreadApartment t_apartment;

constexpr UINT kRunApartmentCall = WM_USER + 1;

// Runs the oldest queued call of the thread's apartment, one per message, so
// calls interleave with the loop's other messages and a modal loop inside a
// call still runs the calls after it.
void RunOneCall() {
  std::shared_ptr<ComApartment> apartment = t_apartment.apartment;
  if (!apartment) return;
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(apartment->mutex);
    apartment->wake_posted = false;
    if (apartment->calls.empty()) return;
    call = std::move(apartment->calls.front());
    apartment->calls.pop_front();
    if (!apartment->calls.empty())
      apartment->wake_posted = PostMessageW(apartment->window, kRunApartmentCall, 0, 0) != FALSE;
  }
  call();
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

// One registered class: a class object held, or a library that serves it.
struct ClassEntry {
  CLSID clsid;
  DWORD cookie = 0;
  IUnknown* factory = nullptr;
  std::wstring library;
};

struct ClassRegistry {
  std::mutex mutex;
  std::vector<ClassEntry> entries;
  DWORD next_cookie = 1;
};

ClassRegistry& Classes() {
  static ClassRegistry* registry = new ClassRegistry();  // outlives libraries that revoke at unload
  return *registry;
}

// Puts the entry in place of the class's earlier one; returns its cookie.
DWORD AddEntry(ClassEntry entry) {
  IUnknown* replaced = nullptr;
  {
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
      if (IsEqualGUID(it->clsid, entry.clsid)) {
        replaced = it->factory;
        r.entries.erase(it);
        break;
      }
    entry.cookie = r.next_cookie++;
    r.entries.push_back(entry);
  }
  // Released outside the lock: its last reference may run library code.
  if (replaced) replaced->Release();
  return entry.cookie;
}

}  // namespace

std::shared_ptr<ComApartment> CoGetCurrentApartment() { return t_apartment.apartment; }

bool CoPostToApartment(const std::shared_ptr<ComApartment>& apartment, std::function<void()> call) {
  if (!apartment) return false;
  std::function<void()> dropped;
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(apartment->mutex);
    if (!apartment->alive) {
      dropped = std::move(call);
    } else {
      apartment->calls.push_back(std::move(call));
      queued = true;
      // Posted under the lock, so the window cannot be destroyed in between.
      // A failed post means the thread's loop is gone: the call can never run.
      if (!apartment->wake_posted) {
        apartment->wake_posted = PostMessageW(apartment->window, kRunApartmentCall, 0, 0) != FALSE;
        if (!apartment->wake_posted) {
          dropped = std::move(apartment->calls.back());
          apartment->calls.pop_back();
          queued = false;
        }
      }
    }
  }
  // Released outside the lock: what a call holds may run code of its own.
  return queued;
}

extern "C" {

HRESULT CoInitializeEx(void*, DWORD flags) {
  if (flags != COINIT_APARTMENTTHREADED && t_apartment.init_count == 0) return E_INVALIDARG;
  if (t_apartment.init_count > 0) {
    if (flags != COINIT_APARTMENTTHREADED) return RPC_E_CHANGED_MODE;
    ++t_apartment.init_count;
    return S_FALSE;
  }
  auto apartment = std::make_shared<ComApartment>();
  apartment->window = CreateApartmentWindow();
  if (!apartment->window) return E_OUTOFMEMORY;
  t_apartment.apartment = std::move(apartment);
  t_apartment.init_count = 1;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_apartment.init_count == 0) return;
  if (--t_apartment.init_count > 0) return;
  std::shared_ptr<ComApartment> apartment = std::move(t_apartment.apartment);
  std::deque<std::function<void()>> dropped;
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

HRESULT OleInitialize(void* reserved) {
  HRESULT hr = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return hr;
  return t_apartment.ole_count++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  if (t_apartment.ole_count == 0) return;
  --t_apartment.ole_count;
  CoUninitialize();
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  *cookie = 0;
  void* check = nullptr;
  if (FAILED(factory->QueryInterface(IID_IClassFactory, &check))) return E_INVALIDARG;
  ClassEntry entry;
  entry.clsid = clsid;
  entry.factory = static_cast<IUnknown*>(check);  // the registry's reference
  *cookie = AddEntry(entry);
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* factory = nullptr;
  {
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
      if (it->factory && it->cookie == cookie) {
        factory = it->factory;
        r.entries.erase(it);
        break;
      }
  }
  if (!factory) return E_INVALIDARG;
  factory->Release();
  return S_OK;
}

HRESULT CoRegisterInprocServer(REFCLSID clsid, LPCWSTR path) {
  if (!path || !*path) return E_INVALIDARG;
  ClassEntry entry;
  entry.clsid = clsid;
  entry.library = path;
  AddEntry(entry);
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  std::wstring library;
  ComPtr<IUnknown> factory;
  {
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> lock(r.mutex);
    const ClassEntry* found = nullptr;
    for (const ClassEntry& e : r.entries)
      if (IsEqualGUID(e.clsid, clsid)) found = &e;
    if (!found) return REGDB_E_CLASSNOTREG;
    factory = ComPtr<IUnknown>(found->factory);
    library = found->library;
  }
  // Asked outside the lock: a factory may register or create in turn.
  if (factory) return factory->QueryInterface(iid, object);
  // Loaded for good: objects it made may live as long as the process.
  HMODULE module = LoadLibraryW(library.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  return get(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!t_apartment.apartment) return CO_E_NOTINITIALIZED;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.ReceiveVoid());
  if (FAILED(hr)) return hr;
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->CreateInstance(outer, iid, object);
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

}  // extern "C"
