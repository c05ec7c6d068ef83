/*
 * Puts the exported canvas interface in front of one canvas window and turns calls made without a
 * window into harmless no-ops. Create makes the window object and keeps it in canvas_; when the
 * window ends it reports back through the owner link, which clears that pointer. The forwarding
 * calls therefore test canvas_ first, and those that need the window itself go through LiveWindow.
 * Construction sets up the kit and COM for the calling thread, so an object should be destroyed on
 * the thread that made it.
 */
#include "VellixImpl.h"

#include <win32/com.h>

#include <new>

namespace vellix {

HMODULE OwnModule() {
  // A static's address lies in the module this code is linked into, so the lookup finds the
  // library and not the host program. The reference count stays as it was, so no FreeLibrary is
  // owed.
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

namespace {

// The library's own copy of the kit reads its layouts from skin resource
// 134; a missing or empty resource leaves the kit without a skin.
void StartLibrary() {
  HMODULE module = OwnModule();
  DuiLib::CPaintManagerUI::SetInstance(module);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCE(134), L"ZIP");
  if (!res) return;
  HGLOBAL data = LoadResource(module, res);
  if (!data) {
    FreeResource(data);
    return;
  }
  const DWORD size = SizeofResource(module, res);
  void* bytes = LockResource(data);
  if (size == 0 || !bytes) return;
  DuiLib::CPaintManagerUI::SetResourceZip(bytes, size);
}

}  // namespace

VellixImpl::VellixImpl(HWND parent, Vellix::Delegate* delegate) : parent_(parent), delegate_(delegate) {
  StartLibrary();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

VellixImpl::~VellixImpl() {
  if (canvas_) {
    // No delegate call may follow DestroyVellix, and the window object
    // must not report to an interface that is gone.
    canvas_->SetDelegate(nullptr);
    canvas_->SetOwner(nullptr);
    canvas_->Close(1);
    // Cleared by hand: with the owner detached, no OnCanvasGone will do it.
    canvas_ = nullptr;
  }
  CoUninitialize();
}

HWND VellixImpl::LiveWindow() const {
  if (!canvas_) return nullptr;
  HWND hwnd = canvas_->GetHWND();
  return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
}

void VellixImpl::SetPenColor(uint32_t argb) {
  if (canvas_) canvas_->SetPenColor(argb);
}

void VellixImpl::SetPenWidth(int width) {
  if (canvas_) canvas_->SetPenWidth(width);
}

void VellixImpl::SetTool(int mode) {
  if (canvas_) canvas_->SetMode(mode);
}

bool VellixImpl::Create(int content_width, int content_height) {
  // A second window would be left behind: the first one stays.
  if (canvas_) return false;
  auto* canvas = new (std::nothrow) MainCanvas;
  if (!canvas) return false;
  canvas_ = canvas;
  // Set before the window exists, so a window that dies during a failed creation can still clear
  // canvas_. The failure branch below compares the pointer to learn whether the object is still
  // its to delete.
  canvas->SetOwner(this);
  canvas->SetContentSize(content_width, content_height);
  canvas->SetDelegate(delegate_);
  if (!canvas->Create(parent_, L"", WS_POPUP | WS_VISIBLE, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT)) {
    // The window object is freed with its window when it got one.
    if (canvas_ == canvas) {
      canvas_ = nullptr;
      delete canvas;
    }
    return false;
  }
  if (!canvas->controls_found()) {
    // The delegate is detached but the owner is not: canvas_ is left for the window's own report
    // to clear, after which Create may be tried again.
    canvas->SetDelegate(nullptr);
    DestroyWindow(canvas->GetHWND());
    return false;
  }
  canvas->ShowWindow(true, true);
  return true;
}

void VellixImpl::SetContentSize(int content_width, int content_height) {
  if (canvas_) canvas_->SetContentSize(content_width, content_height);
}

bool VellixImpl::Move(int x, int y, int width, int height) {
  HWND hwnd = LiveWindow();
  if (!hwnd || width < 20 || height < 20) return false;
  MoveWindow(hwnd, x, y, width, height, TRUE);
  return true;
}

bool VellixImpl::Refresh() { return canvas_ && canvas_->Refresh(); }

HWND VellixImpl::GetHwnd() { return LiveWindow(); }

void VellixImpl::SetPage(int page_id) {
  if (canvas_) canvas_->SetPage(page_id);
}

void VellixImpl::SetScrollOffset(int offset, bool apply) {
  if (canvas_) canvas_->SetScrollOffset(offset, apply);
}

void VellixImpl::AddImage(const char* path, int ignored, int keep_default) {
  (void)ignored;
  // A null path goes on as empty text, and a nonzero keep_default of either sign counts as true.
  if (canvas_) canvas_->AddImage(path ? path : "", keep_default != 0);
}

void VellixImpl::Hide() {
  if (HWND hwnd = LiveWindow()) ShowWindow(hwnd, SW_HIDE);
}

void VellixImpl::Show() {
  if (HWND hwnd = LiveWindow()) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    // Keys typed after Show go to the canvas, not to the window that had the focus.
    SetFocus(hwnd);
  }
}

void VellixImpl::LoadAll(std::string document) {
  if (canvas_) canvas_->LoadAll(document);
}

std::string VellixImpl::SaveAll() { return canvas_ ? canvas_->SaveAll() : std::string(); }

void VellixImpl::ApplyRemote(int kind, std::string change) {
  if (canvas_) canvas_->ApplyRemote(kind, change);
}

void VellixImpl::SetTextEditable(bool editable) {
  if (canvas_) canvas_->SetTextEditable(editable);
}

}  // namespace vellix

Vellix::Vellix() = default;
Vellix::Vellix(const Vellix&) = default;
Vellix& Vellix::operator=(const Vellix&) = default;
Vellix::~Vellix() = default;

extern "C" {

Vellix* CreateVellix(void* parent, Vellix::Delegate* delegate) {
  return new (std::nothrow) vellix::VellixImpl(static_cast<HWND>(parent), delegate);
}

// Deleting here keeps the release on the same heap as the allocation in CreateVellix.
void DestroyVellix(Vellix* vellix) { delete vellix; }

}
