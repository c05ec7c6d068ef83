/*
 * Builds and tears down the library's process-wide state and passes classroom calls on to
 * MainContent. CreateAulix constructs the object, which makes both HTTP clients and registers the
 * skin, and then starts COM; DestroyAulix ends the clients and COM again, so both must run on the
 * same thread.
 */
#include "classroom/AulixImpl.h"

#include <glog/logging.h>
#include <win32/com.h>

#include <new>

#include "HttpClientTvr.h"
#include "UIlib.h"
#include "classroom/MainContent.h"
#include "windows/AulixSkin.h"

Aulix::Aulix() = default;
Aulix::Aulix(const Aulix&) = default;
Aulix& Aulix::operator=(const Aulix&) = default;
Aulix::~Aulix() = default;

HMODULE AulixModule() {
  // Static, so its address lies inside this library's image; the lookup then returns this module
  // and not the host program, and leaves its reference count alone.
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

AulixImpl::AulixImpl(Aulix::Delegate* delegate) : delegate_(delegate) {
  RequestClient = httpclientDll::Create(HttpClientTvr::GetInstance(), 8);
  DownloadClient = httpclientDll::Create(HttpDownLoader::GetInstance(), 8);
  MainContent::GetInstance()->set_delegate(delegate_);
  HMODULE module = AulixModule();
  DuiLib::CPaintManagerUI::SetInstance(module);
  // Every window of the library reads its layout from this archive; without
  // it they find none, which is all that happens.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCE(aulix_skin::kResourceId), L"ZIP");
  if (!found) return;
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = loaded ? SizeofResource(module, found) : 0;
  void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes && size) DuiLib::CPaintManagerUI::SetResourceZip(bytes, size);
}

AulixImpl::~AulixImpl() {
  HttpClientTvr::GetInstance();
  HttpDownLoader::GetInstance();
  if (RequestClient) httpclientDll::Destroy(RequestClient);
  if (DownloadClient) httpclientDll::Destroy(DownloadClient);
  // HttpHandler1V1Impl tests this pointer and deletes a request when it is null.
  RequestClient = nullptr;
  DownloadClient = nullptr;
  // Pairs with CoInitialize in CreateAulix, not with the constructor.
  CoUninitialize();
}

void AulixImpl::EnterClassroom(ClassroomEnterParams params) {
  ClassroomEnterParams copy = params;
  MainContent::GetInstance()->Enter(std::move(copy));
}

void AulixImpl::ShowClassroom() {
  ClassRoom* room = MainContent::GetInstance()->room();
  // SW_SHOWNORMAL also restores a minimised window.
  if (room) ShowWindow(room->GetHwnd(), SW_SHOWNORMAL);
}

extern "C" Aulix* CreateAulix(Aulix::Delegate* delegate) {
  AulixImpl* aulix = new (std::nothrow) AulixImpl(delegate);
  // COM is not started on this path, and DestroyAulix on null does nothing, so the two stay
  // paired.
  if (!aulix) return nullptr;
  CoInitialize(nullptr);
  return aulix;
}

extern "C" void DestroyAulix(Aulix* aulix) { delete aulix; }
