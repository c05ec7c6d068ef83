// The component-object core: the per-thread apartment count, the class
// registry with class objects and in-process servers, reference helpers,
// calls posted into an apartment, and debugger text in the log.
#include <gtest/gtest.h>
#include <windows.h>
#include <win32/com.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/ui_loop.h"

namespace {

// Exercises apartments, class creation, posted calls, strings and debugger output through the
// public calls. Counted is the object that gets created and CountedFactory the class object that
// makes it; both expose their counts, so a test can see when a reference is taken or dropped.
// Apartment state belongs to a thread, and the tests share the main one, so each successful entry
// is matched by a leave before the test ends. Class registrations and the live-object counter span
// the process, which is why the counter is expected to be back at zero.
const CLSID kCountedClass = {0x0C0FFEE0, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// The helper server library's class.
const CLSID kServerClass = {0x6B1E2F30, 0x1C2D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

// Widens byte by byte, which keeps the text only for ASCII input.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Goes up in Counted's constructor and down in its destructor, so it tells whether the last
// reference has really deleted the object.
std::atomic<int> g_alive{0};

// Starts life with one reference, held by whoever called new, and deletes itself through
// ComRefCount when the last one is released.
class Counted final : public IDispatch {
 public:
  Counted() { ++g_alive; }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch)) {
      // The reference is added before the pointer is handed out, because the caller owns what it
      // receives and will release it.
      AddRef();
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }

 private:
  // The destructor is private, so an object cannot live on the stack or be deleted directly; the
  // count helper needs this friendship to destroy it.
  friend class ::ComRefCount;
  ~Counted() { --g_alive; }
  ComRefCount refs_;
};

// Lives on a test's stack, so Release only lowers the count and never deletes. The count starts at
// 1 for the test itself; anything above that is held by someone else, and the test must see it
// drop before the factory goes out of scope.
class CountedFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
      AddRef();
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Counted* made = new Counted();
    HRESULT hr = made->QueryInterface(iid, object);
    // QueryInterface has added the caller's reference, so dropping the one from new leaves exactly
    // that one. If the interface was refused there is no other, and this call deletes the object.
    made->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  std::atomic<ULONG> refs{1};
};

TEST(ComTest, ApartmentEntriesCountPerThread) {
  void* object = nullptr;
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(kCountedClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object));
  EXPECT_EQ(E_INVALIDARG, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // A refused entry adds nothing to the count, so it must not be paired with a CoUninitialize. Two
  // entries stand at this point.
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(S_OK, OleInitialize(nullptr)) << "OLE keeps a count of its own";
  EXPECT_EQ(S_FALSE, OleInitialize(nullptr));
  HRESULT other = E_FAIL;
  std::thread([&] {
    other = CoInitialize(nullptr);
    CoUninitialize();
  }).join();
  EXPECT_EQ(S_OK, other) << "each thread has its own count";
  OleUninitialize();
  OleUninitialize();
  // If this extra call took away a CoInitialize entry, the two counted above would drop to one,
  // and the single CoUninitialize after it would already close the apartment.
  OleUninitialize();  // one too many: ignored
  CoUninitialize();
  EXPECT_NE(nullptr, CoGetCurrentApartment()) << "one entry is left";
  CoUninitialize();
  EXPECT_EQ(nullptr, CoGetCurrentApartment());
  CoUninitialize();  // one too many: ignored
  // S_OK and not S_FALSE shows that this is a first entry again, and that the surplus leave did
  // not push the count below zero.
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  CoUninitialize();
}

// The apartment windows of a thread.
std::vector<HWND> ApartmentWindowsOf(DWORD thread_id) {
  // Each search resumes after the window found last and sees message-only windows of other threads
  // too, hence the filter by thread id.
  std::vector<HWND> out;
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, kComApartmentWindowClass, nullptr); w;
       w = FindWindowExW(HWND_MESSAGE, w, kComApartmentWindowClass, nullptr))
    if (GetWindowThreadProcessId(w, nullptr) == thread_id) out.push_back(w);
  return out;
}

TEST(ComTest, EnteringTheApartmentMakesOneHiddenWindowThatLeavingDestroys) {
  const DWORD me = GetCurrentThreadId();
  EXPECT_TRUE(ApartmentWindowsOf(me).empty());
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  const std::vector<HWND> windows = ApartmentWindowsOf(me);
  // Must stop the test on a mismatch, since windows[0] is read from here on.
  ASSERT_EQ(1u, windows.size());
  EXPECT_FALSE(IsWindowVisible(windows[0]));
  ASSERT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  EXPECT_EQ(windows, ApartmentWindowsOf(me)) << "a nested entry makes no second window";

  DWORD other_id = 0;
  size_t other_windows = 0;
  std::thread other([&] {
    // The id is kept so that the search after the join can show that the ended thread left no
    // window behind.
    other_id = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    other_windows = ApartmentWindowsOf(other_id).size();
    CoUninitialize();
  });
  other.join();
  EXPECT_EQ(1u, other_windows) << "each thread has its own apartment window";
  EXPECT_TRUE(ApartmentWindowsOf(other_id).empty());

  CoUninitialize();
  EXPECT_TRUE(IsWindow(windows[0])) << "the apartment lasts until its last entry leaves";
  CoUninitialize();
  EXPECT_FALSE(IsWindow(windows[0]));
  EXPECT_TRUE(ApartmentWindowsOf(me).empty());
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  EXPECT_EQ(1u, ApartmentWindowsOf(me).size()) << "entering again makes a new window";
  CoUninitialize();
}

TEST(ComTest, ClassObjectsCreateUntilRevoked) {
  ASSERT_EQ(S_OK, CoInitialize(nullptr));
  CountedFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kCountedClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  EXPECT_NE(0u, cookie);
  EXPECT_EQ(2u, factory.refs.load()) << "the registry holds a reference";
  {
    // This scope ends the life of same and copy, the last two holders, so the object must be gone
    // by the check after it.
    ComPtr<IDispatch> made;
    ASSERT_EQ(S_OK, CoCreateInstance(kCountedClass, nullptr, CLSCTX_ALL, IID_IDispatch, made.ReceiveVoid()));
    EXPECT_EQ(1, g_alive.load());
    ComPtr<IUnknown> same = made.As<IUnknown>(IID_IUnknown);
    EXPECT_TRUE(same);
    EXPECT_FALSE(made.As<IClassFactory>(IID_IClassFactory)) << "an interface it lacks";
    ComPtr<IDispatch> copy = made;
    made.Reset();
    EXPECT_EQ(1, g_alive.load()) << "the copy keeps it";
  }
  EXPECT_EQ(0, g_alive.load()) << "the last reference deleted it";

  void* object = nullptr;
  // The factory does make an object here, but the object refuses the interface and
  // CreateInstance's Release deletes it, so the live count stays at zero.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kCountedClass, nullptr, CLSCTX_ALL, IID_IClassFactory, &object));
  CountedFactory outer;
  // Any non-null outer object is refused; a second factory merely serves as one.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(kCountedClass, &outer, CLSCTX_ALL, IID_IUnknown, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(0, g_alive.load());

  // A second registration of the class takes the place of the first.
  CountedFactory second;
  DWORD second_cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kCountedClass, &second, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &second_cookie));
  // Replacing the entry gives back the registry's reference to the first factory, from 2 to 1, and
  // takes one on the second.
  EXPECT_EQ(1u, factory.refs.load());
  EXPECT_EQ(2u, second.refs.load());
  EXPECT_EQ(E_INVALIDARG, CoRevokeClassObject(cookie)) << "the first one's cookie is spent";
  EXPECT_EQ(S_OK, CoRevokeClassObject(second_cookie));
  EXPECT_EQ(1u, second.refs.load());
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kCountedClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object));
  EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kCountedClass, nullptr, 0, 0, &cookie));
  CoUninitialize();
}

TEST(ComTest, InprocServerRegisteredByItsLibraryIsLoadedToCreate) {
  ASSERT_EQ(S_OK, CoInitialize(nullptr));
  void* object = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kServerClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object));

  // What a program does at start: load the library, register, unload.
  const std::wstring path = Wide(WIN32_TEST_COM_SERVER);
  HMODULE library = LoadLibraryW(path.c_str());
  ASSERT_NE(nullptr, library);
  auto register_server = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer"));
  ASSERT_NE(nullptr, register_server);
  EXPECT_EQ(S_OK, register_server());
  // With the library unloaded, the creation below can rely only on what the registration recorded,
  // and has to load it again.
  FreeLibrary(library);

  ComPtr<IUnknown> made;
  ASSERT_EQ(S_OK, CoCreateInstance(kServerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, made.ReceiveVoid()));
  // Loading a library that is already in the process gives the same module, so the counter read
  // here is the one the created object changed. This handle also keeps the code loaded once that
  // object is gone.
  HMODULE loaded = LoadLibraryW(path.c_str());
  auto alive = reinterpret_cast<int (*)()>(GetProcAddress(loaded, "TestServerObjectsAlive"));
  ASSERT_NE(nullptr, alive);
  EXPECT_EQ(1, alive());
  made.Reset();
  EXPECT_EQ(0, alive());
  FreeLibrary(loaded);

  const CLSID missing = {0x0BADF00D, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // Registering succeeds although no such file exists; the path is tried only at creation. An
  // empty path, by contrast, is refused at once.
  ASSERT_EQ(S_OK, CoRegisterInprocServer(missing, L"/nonexistent/libNoServer.so"));
  EXPECT_EQ(CO_E_DLLNOTFOUND, CoCreateInstance(missing, nullptr, CLSCTX_ALL, IID_IUnknown, &object));
  EXPECT_EQ(E_INVALIDARG, CoRegisterInprocServer(missing, L""));
  CoUninitialize();
}

// A capture that counts its destruction, to see calls dropped unrun.
struct Token {
  explicit Token(std::atomic<int>* gone) : gone(gone) {}
  ~Token() { ++*gone; }
  std::atomic<int>* gone;
};

TEST(ComTest, CallsPostedFromAnotherThreadRunInTheApartmentsLoopInOrder) {
  EXPECT_FALSE(CoPostToApartment(nullptr, [] {}));
  ASSERT_EQ(S_OK, CoInitialize(nullptr));
  std::shared_ptr<ComApartment> apartment = CoGetCurrentApartment();
  ASSERT_TRUE(apartment);
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::thread sender([&] {
    // The index is captured by value because the loop has moved on by the time the calls run. The
    // two vectors can be shared by reference without a lock: the sender only posts, and the calls
    // themselves run on this thread.
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(CoPostToApartment(apartment, [&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
  });
  sender.join();
  EXPECT_TRUE(ran.empty()) << "nothing runs outside the apartment's loop";
  // Runs this thread's message loop, which is what carries the posted calls out.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(std::vector<int>({0, 1, 2}), ran);
  for (const auto& id : threads) EXPECT_EQ(std::this_thread::get_id(), id);

  // Calls waiting when the apartment is left are dropped unrun.
  std::atomic<int> gone{0};
  auto token = std::make_shared<Token>(&gone);
  EXPECT_TRUE(CoPostToApartment(apartment, [token, &ran] { ran.push_back(9); }));
  // From here the queued call holds the only reference to the token, so the counter reaches 1
  // exactly when that call is destroyed.
  token.reset();
  CoUninitialize();
  EXPECT_EQ(1, gone.load());
  EXPECT_FALSE(CoPostToApartment(apartment, [] {})) << "the apartment has gone";
  // Empties the thread's queue to show that no leftover message still runs the dropped call, which
  // would have made ran four entries long.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(3u, ran.size());
}

TEST(ComTest, AThreadThatEndsInItsApartmentDropsItsCalls) {
  std::shared_ptr<ComApartment> apartment;
  std::atomic<int> gone{0};
  std::thread owner([&] {
    // There is no matching CoUninitialize: the end of the thread alone has to close the apartment
    // and drop its call.
    CoInitialize(nullptr);
    // This shared pointer outlives the thread, so the later post is refused through an object that
    // still exists.
    apartment = CoGetCurrentApartment();
    auto token = std::make_shared<Token>(&gone);
    CoPostToApartment(apartment, [token] {});
  });
  owner.join();
  EXPECT_EQ(1, gone.load());
  EXPECT_FALSE(CoPostToApartment(apartment, [] {}));
}

TEST(ComTest, StringsKeepTheirText) {
  BSTR text = SysAllocString(L"\u7b14 pen");
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(std::wstring(L"\u7b14 pen"), text);
  // The word holds bytes and leaves out the terminator: one ideograph, a space and three letters
  // make five characters.
  EXPECT_EQ(sizeof(wchar_t) * 5, reinterpret_cast<const uint32_t*>(text)[-1]) << "the length word before it";
  SysFreeString(text);
  SysFreeString(nullptr);
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
}

TEST(ComTest, DebuggerTextGoesToTheLog) {
  // Capturing has to start before the first line is written, as only later output is collected.
  testing::internal::CaptureStderr();
  OutputDebugStringW(L"\u7b14 wide line\r\n");
  OutputDebugStringA("narrow line\n");
  OutputDebugStringA(nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  // The three bytes are U+7B14 in UTF-8, and the carriage return sent with the text is expected to
  // be gone.
  EXPECT_NE(std::string::npos, log.find("\xE7\xAC\x94 wide line\n")) << log;
  EXPECT_NE(std::string::npos, log.find("narrow line\n")) << log;
}

}  // namespace
