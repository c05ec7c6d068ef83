/*
 * Runs a single skinned overlay window spanning the whole virtual screen. Creating the native
 * window sends WM_CREATE, where OnCreate loads the skin, builds the controls and sizes the window;
 * CreateOver then hides it, and Toggle shows or hides it from there on. The object lives on the
 * heap and deletes itself with its window's final message.
 */
#include "common/windows/MaskWindow.h"

#include <glog/logging.h>

// Each deliverable names the resource its skin archive is.
#ifndef KIT_SKIN_RESOURCE_ID
#define KIT_SKIN_RESOURCE_ID 129
#endif

using namespace DuiLib;

namespace {
MaskWindow* g_instance = nullptr;
}  // namespace

MaskWindow* MaskWindow::GetInstance() {
  if (!g_instance) g_instance = new MaskWindow();
  return g_instance;
}

MaskWindow* MaskWindow::Existing() { return g_instance; }

bool MaskWindow::CreateOver(HWND owner) {
  // Zero size is enough here: OnCreate sets the real rectangle before Create returns.
  if (!Create(owner, L"mask_window", WS_POPUP | WS_VISIBLE, kExStyle, 0, 0, 0, 0)) return false;
  ShowWindow(false, false);
  return true;
}

bool MaskWindow::OnCreate() {
  m_PaintManager.Init(m_hWnd);
  m_PaintManager.AddPreMessageFilter(this);
  // The deliverable's archive, loaded once for all its windows.
  if (CPaintManagerUI::GetResourceZip().IsEmpty()) {
    HINSTANCE module = CPaintManagerUI::GetInstance();
    HRSRC res = FindResourceW(module, MAKEINTRESOURCE(KIT_SKIN_RESOURCE_ID), L"ZIP");
    HGLOBAL data = res ? LoadResource(module, res) : nullptr;
    DWORD size = res ? SizeofResource(module, res) : 0;
    // Skipped when the resource is missing; the builder below then reports the failure.
    if (data && size) CPaintManagerUI::SetResourceZip(LockResource(data), size);
  }
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"mask_window.xml", nullptr, nullptr, &m_PaintManager);
  if (!root) {
    LOG(ERROR) << "mask window not created: " << WideToUtf8(builder.GetLastErrorMessage().str());
    return false;
  }
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  desktop_image_ = m_PaintManager.FindControl(L"desktopimage");
  desktop_mask_ = m_PaintManager.FindControl(L"desktopmask");
  // The origin can be negative: with a 1920-wide monitor left of an equal primary one, x is -1920
  // and the width 3840, so the right edge is 1920.
  int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  covered_ = RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  SetWindowPos(m_hWnd, nullptr, covered_.left, covered_.top, covered_.right - covered_.left,
               covered_.bottom - covered_.top, SWP_NOZORDER | SWP_NOACTIVATE);
  shown_ = false;
  return true;
}

LRESULT MaskWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Returning -1 from WM_CREATE makes Windows abandon the window.
  if (uMsg == WM_CREATE) return OnCreate() ? 0 : -1;
  LRESULT result = 0;
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT MaskWindow::MessageHandler(UINT, WPARAM, LPARAM, bool& bHandled) {
  // Left unhandled, so the paint manager goes on to process the message.
  bHandled = false;
  return 0;
}

void MaskWindow::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    SetWindowPos(m_hWnd, HWND_TOPMOST, covered_.left, covered_.top, covered_.right - covered_.left,
                 covered_.bottom - covered_.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
}

void MaskWindow::Toggle() {
  shown_ = !shown_;
  if (!IsWindow(m_hWnd)) return;
  if (shown_) {
    // The zeros are ignored because of NOMOVE and NOSIZE; the window keeps its covered rectangle.
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  } else {
    ShowWindow(false, false);
  }
}

void MaskWindow::OnFinalMessage(HWND) {
  // Cleared before the delete, so Existing returns null and GetInstance builds a new object.
  // Pointers kept elsewhere are invalid from here on.
  if (g_instance == this) g_instance = nullptr;
  delete this;
}
