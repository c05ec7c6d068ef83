// The component runtime subset: apartments, creation, strings, and events
// fired on another thread that run on the advising apartment's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pens/TstudyVirtualPen.h"
#include "pens/tstudy_com.h"

namespace {

class RecordingSink final : public IDispatch {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    ids.push_back(id);
    threads.push_back(std::this_thread::get_id());
    // Last argument first; the first argument is the device id.
    first_args.push_back(params->rgvarg[params->cArgs - 1].bstrVal);
    for (UINT i = 0; i < params->cArgs; ++i)
      if (params->rgvarg[i].vt == VT_BSTR) SysFreeString(params->rgvarg[i].bstrVal);
    return S_OK;
  }

  std::atomic<ULONG> refs{1};
  std::vector<DISPID> ids;
  std::vector<std::thread::id> threads;
  std::vector<std::wstring> first_args;
};

TEST(TstudyComTest, ApartmentInitialisationCodes) {
  void* object = nullptr;
  EXPECT_EQ(CO_E_NOTINITIALIZED,
            CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  EXPECT_EQ(E_INVALIDARG, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(IID_IDispatch, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  EXPECT_EQ(nullptr, object);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(0, CoDispatchApartmentCalls());
}

TEST(TstudyComTest, StringsKeepTheirText) {
  BSTR text = SysAllocString(L"\u7b14 pen");
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(std::wstring(L"\u7b14 pen"), text);
  SysFreeString(text);
  SysFreeString(nullptr);
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
}

TEST(TstudyComTest, EventsFromAnotherThreadRunOnTheAdvisingApartment) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  void* object = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TstudyPenServer, nullptr, CLSCTX_ALL, IID_ITstudyPenServer, &object));
  auto* server = static_cast<ITstudyPenServer*>(object);
  void* container = nullptr;
  ASSERT_EQ(S_OK, server->QueryInterface(IID_IConnectionPointContainer, &container));
  IConnectionPoint* point = nullptr;
  EXPECT_EQ(CONNECT_E_NOCONNECTION,
            static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(IID_IDispatch, &point));
  ASSERT_EQ(S_OK, static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(DIID_TstudyPenEvents,
                                                                                           &point));
  static_cast<IConnectionPointContainer*>(container)->Release();
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, point->Advise(&sink, &cookie));

  TstudyVirtualPen_Down();  // not started: nothing is fired
  ASSERT_EQ(S_OK, server->Start());
  std::thread pen([] {
    TstudyVirtualPen_Down();
    TstudyVirtualPen_Point(1, 2, 3);
    TstudyVirtualPen_Up();
  });
  pen.join();
  EXPECT_TRUE(sink.ids.empty());
  EXPECT_EQ(3, CoDispatchApartmentCalls());
  EXPECT_EQ(std::vector<DISPID>({kTstudyEventDown, kTstudyEventPoint, kTstudyEventUp}), sink.ids);
  for (const auto& id : sink.threads) EXPECT_EQ(std::this_thread::get_id(), id);
  EXPECT_EQ(std::wstring(L"tstudy-0"), sink.first_args.front());

  EXPECT_EQ(S_OK, point->Unadvise(cookie));
  EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie));
  TstudyVirtualPen_Up();
  EXPECT_EQ(0, CoDispatchApartmentCalls());
  server->Stop();
  point->Release();
  server->Release();
  CoUninitialize();
  EXPECT_EQ(1u, sink.refs.load()) << "the server released every reference it took";
}

}  // namespace
