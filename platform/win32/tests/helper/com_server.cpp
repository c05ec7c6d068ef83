// An in-process server for the component-object tests: DllRegisterServer
// registers the library's file for its class, DllGetClassObject hands out
// its class object, and the objects count how many are alive.
#include <windows.h>
#include <win32/com.h>

extern "C" {
TVR_EXPORT extern const CLSID CLSID_TestServer;
const CLSID CLSID_TestServer = {0x6B1E2F30, 0x1C2D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
}

namespace {

std::atomic<int> g_alive{0};

class TestObject final : public IUnknown {
 public:
  TestObject() { ++g_alive; }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!IsEqualGUID(iid, IID_IUnknown)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }

 private:
  friend class ::ComRefCount;
  ~TestObject() { --g_alive; }
  ComRefCount refs_;
};

ComClassFactory<TestObject> g_factory;

}  // namespace

extern "C" {

TVR_EXPORT HRESULT DllRegisterServer() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&DllRegisterServer), &self);
  wchar_t path[MAX_PATH] = {};
  if (!GetModuleFileNameW(self, path, MAX_PATH)) return E_FAIL;
  return CoRegisterInprocServer(CLSID_TestServer, path);
}

TVR_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!IsEqualGUID(clsid, CLSID_TestServer)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

TVR_EXPORT int TestServerObjectsAlive() { return g_alive.load(); }

}  // extern "C"
