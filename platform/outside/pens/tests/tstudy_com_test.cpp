// The tstudy pen server on the component-object core: creation while its
// class is registered, and events fired on another thread that run on the
// advising apartment's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "pens/TstudyVirtualPen.h"
#include "pens/tstudy_com.h"
#include "testing/ui_loop.h"

namespace {

// Checks the pen server against the COM core, using a sink that records which calls it got and on
// which thread. The first test covers the result codes for apartments and class registration. The
// others advise a server, fire events and pump messages by hand, to show where events run and what
// becomes of those still waiting when an apartment ends. The sink's lists have no lock, so they
// rely on calls arriving on the advising thread. Its count starts at 1, and finding 1 at the end
// shows that each reference taken was given back.
class RecordingSink final : public IDispatch {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    // The event interface is refused here, so Advise has to fall back to asking for IDispatch.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero, because the tests keep the sink on the stack.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    // Recorded before the nested loop below, so that calls run inside it see a size above 1 and do
    // not start loops of their own.
    ids.push_back(id);
    threads.push_back(std::this_thread::get_id());
    if (modal_loop_in_first && ids.size() == 1) {
      // A call that runs a modal loop, as a dialog box would.
      testing_support::PumpUntil([this] { return ids.size() >= modal_loop_in_first; });
    }
    // Last argument first; the first argument is the device id.
    first_args.push_back(params->rgvarg[params->cArgs - 1].bstrVal);
    // The strings belong to the sink once Invoke is called; the first argument has been copied
    // above before it is freed.
    for (UINT i = 0; i < params->cArgs; ++i)
      if (params->rgvarg[i].vt == VT_BSTR) SysFreeString(params->rgvarg[i].bstrVal);
    return S_OK;
  }

  std::atomic<ULONG> refs{1};
  // Zero means no loop. With 3, the first call pumps messages until the second and third have been
  // recorded.
  size_t modal_loop_in_first = 0;  // the first call loops until this many have run
  std::vector<DISPID> ids;
  std::vector<std::thread::id> threads;
  // Filled after the nested loop, so with nesting the order is that of calls finishing, not
  // arriving.
  std::vector<std::wstring> first_args;
};

TEST(TstudyComTest, ApartmentInitialisationCodes) {
  void* object = nullptr;
  // Creation is refused until the thread has entered an apartment.
  EXPECT_EQ(CO_E_NOTINITIALIZED,
            CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  // A multithreaded request is an invalid argument on a thread without an apartment, but a change
  // of mode once it has one, as checked below.
  EXPECT_EQ(E_INVALIDARG, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // S_FALSE still counts as an entry, so the test ends with two CoUninitialize calls.
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // An interface id stands in for a class id that nobody registered.
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(IID_IDispatch, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  EXPECT_EQ(nullptr, object);
  // The library registered its class when it was loaded.
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  static_cast<ITstudyPenServer*>(object)->Release();
  TstudyVirtualPen_SetRegistered(0);
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  // Registering again proves that revoking can be undone, and leaves the class available to the
  // other tests in this process.
  TstudyVirtualPen_SetRegistered(1);
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  static_cast<ITstudyPenServer*>(object)->Release();
  CoUninitialize();
  CoUninitialize();
}

// The server, advised with `sink` and started, in the calling thread's apartment.
struct AdvisedServer {
  ITstudyPenServer* server = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;

  // Advises before starting, so no event can be fired while the sink is still unconnected. On
  // failure the pointers already obtained stay set for Close to release.
  bool Open(IDispatch* sink) {
    void* object = nullptr;
    if (CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object) != S_OK)
      return false;
    server = static_cast<ITstudyPenServer*>(object);
    void* container = nullptr;
    if (server->QueryInterface(IID_IConnectionPointContainer, &container) != S_OK) return false;
    HRESULT hr = static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(DIID_TstudyPenEvents, &point);
    static_cast<IConnectionPointContainer*>(container)->Release();
    // Each step runs only if the one before it succeeded, so point is not used when the lookup
    // failed.
    return hr == S_OK && point->Advise(sink, &cookie) == S_OK && server->Start() == S_OK;
  }
  // Copes with a partly opened server and with a second call, because each pointer is checked and
  // then cleared. Events already posted are not recalled.
  void Close() {
    if (point) {
      point->Unadvise(cookie);
      point->Release();
      point = nullptr;
    }
    if (server) {
      server->Stop();
      server->Release();
      server = nullptr;
    }
  }
};

// The apartment windows of a thread.
std::vector<HWND> ApartmentWindowsOf(DWORD thread_id) {
  std::vector<HWND> out;
  // Message-only windows are searched under HWND_MESSAGE; passing the last window found continues
  // the search behind it.
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, kComApartmentWindowClass, nullptr); w;
       w = FindWindowExW(HWND_MESSAGE, w, kComApartmentWindowClass, nullptr))
    if (GetWindowThreadProcessId(w, nullptr) == thread_id) out.push_back(w);
  return out;
}

// Runs what is already in the calling thread's queue; returns how many ran.
int DrainMessages() {
  int ran = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    ++ran;
  }
  return ran;
}

TEST(TstudyComTest, EventsFromAnotherThreadRunInTheAdvisingThreadsMessageLoop) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  void* object = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  auto* server = static_cast<ITstudyPenServer*>(object);
  void* container = nullptr;
  ASSERT_EQ(S_OK, server->QueryInterface(IID_IConnectionPointContainer, &container));
  IConnectionPoint* point = nullptr;
  // A connection point exists only for the event interface, so another id must be refused.
  EXPECT_EQ(CONNECT_E_NOCONNECTION,
            static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(IID_IDispatch, &point));
  ASSERT_EQ(S_OK, static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(DIID_TstudyPenEvents,
                                                                                           &point));
  static_cast<IConnectionPointContainer*>(container)->Release();
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, point->Advise(&sink, &cookie));

  TstudyVirtualPen_Down();  // not started: nothing is fired
  EXPECT_EQ(0, DrainMessages());
  ASSERT_EQ(S_OK, server->Start());
  std::thread pen([] {
    TstudyVirtualPen_Down();
    TstudyVirtualPen_Point(1, 2, 3);
    TstudyVirtualPen_Up();
  });
  // Joining first means all three events have been posted, yet this thread has not pumped, so the
  // list must still be empty.
  pen.join();
  EXPECT_TRUE(sink.ids.empty()) << "nothing runs outside the apartment thread's loop";
  EXPECT_TRUE(testing_support::PumpUntil([&] { return sink.ids.size() >= 3; }));
  // The events must arrive in the order in which the other thread fired them.
  EXPECT_EQ(std::vector<DISPID>({kTstudyEventDown, kTstudyEventPoint, kTstudyEventUp}), sink.ids);
  for (const auto& id : sink.threads) EXPECT_EQ(std::this_thread::get_id(), id);
  EXPECT_EQ(std::wstring(L"tstudy-0"), sink.first_args.front());

  EXPECT_EQ(S_OK, point->Unadvise(cookie));
  // The cookie was removed by the first call, so the second finds no connection.
  EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie));
  // The server is still started but has no connections left, so firing reaches it and queues
  // nothing.
  TstudyVirtualPen_Up();
  EXPECT_EQ(0, DrainMessages());
  EXPECT_EQ(3u, sink.ids.size());
  server->Stop();
  point->Release();
  server->Release();
  CoUninitialize();
  EXPECT_EQ(1u, sink.refs.load()) << "the server released every reference it took";
}

// Down's Invoke pumps messages itself, so Point and Up are delivered inside it, on the same
// thread, before it returns.
TEST(TstudyComTest, AModalLoopInsideACallRunsTheCallsAfterIt) {
  RecordingSink sink;
  sink.modal_loop_in_first = 3;
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  AdvisedServer server;
  ASSERT_TRUE(server.Open(&sink));
  std::thread pen([] {
    TstudyVirtualPen_Down();
    TstudyVirtualPen_Point(1, 2, 3);
    TstudyVirtualPen_Up();
  });
  pen.join();
  // Waiting for one id is enough: the dispatch of Down returns only after its nested loop has seen
  // all three.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !sink.ids.empty(); }));
  EXPECT_EQ(std::vector<DISPID>({kTstudyEventDown, kTstudyEventPoint, kTstudyEventUp}), sink.ids);
  EXPECT_EQ(0, DrainMessages()) << "no call is left over for the outer loop";
  server.Close();
  CoUninitialize();
  EXPECT_EQ(1u, sink.refs.load());
}

TEST(TstudyComTest, CallsWaitingWhenTheApartmentIsLeftAreReleasedUnrun) {
  RecordingSink sink;
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  AdvisedServer server;
  ASSERT_TRUE(server.Open(&sink));
  std::thread pen([] {
    TstudyVirtualPen_Connect(L"left behind");
    TstudyVirtualPen_Point(5, 6, 7);
  });
  pen.join();
  // Drops the connection's reference, so what is left above 1 belongs to the two queued events.
  server.Close();
  EXPECT_LT(1u, sink.refs.load()) << "the waiting calls hold the sink";
  // Leaving the apartment discards its queue; each waiting event then frees its strings and
  // releases the sink without invoking it.
  CoUninitialize();
  EXPECT_EQ(0, DrainMessages()) << "the window's messages went with it";
  EXPECT_TRUE(sink.ids.empty());
  EXPECT_EQ(1u, sink.refs.load());
}

TEST(TstudyComTest, AThreadThatEndsInItsApartmentDropsLaterCalls) {
  RecordingSink sink;
  AdvisedServer server;
  bool opened = false;
  DWORD thread_id = 0;
  // This thread enters an apartment and ends without CoUninitialize, so the cleanup has to come
  // from the thread's end.
  std::thread owner([&] {
    thread_id = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    opened = server.Open(&sink);
    TstudyVirtualPen_Hover(1, 1);  // waiting when the thread ends
  });
  // After the join, opened and thread_id can be read here without a lock.
  owner.join();
  ASSERT_TRUE(opened);
  // The apartment's window must go with the thread, or its queue would outlive it.
  EXPECT_TRUE(ApartmentWindowsOf(thread_id).empty());
  // The connection is still advised and the server started, so an event is built; it must be
  // dropped and its sink reference given back.
  TstudyVirtualPen_Hover(2, 2);  // into an apartment that is gone
  EXPECT_TRUE(sink.ids.empty());
  // Runs on a thread that entered no apartment in this test: Unadvise and Stop work on locked
  // lists and do not ask for one.
  server.Close();
  EXPECT_EQ(1u, sink.refs.load());
}

}  // namespace
