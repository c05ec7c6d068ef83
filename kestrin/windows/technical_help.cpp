#include "windows/technical_help.h"

#include <glog/logging.h>

using namespace DuiLib;

namespace {
constexpr int kTitleBand = 46;
}  // namespace

ui_technical_help_wnd::ui_technical_help_wnd(CButtonUI* help_button, std::string address)
    : m_pHelpButton(help_button), m_strAddress(std::move(address)) {}

void ui_technical_help_wnd::InitWindow() {
  m_pCloseBtn = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnClose"));
  m_pWebView = new WebView(this, m_strAddress);
  if (!m_pWebView->Create(m_hWnd, L"", WebView::kChildStyle, 0)) {
    LOG(ERROR) << "technical help: no web view for " << m_strAddress;
    m_pWebView = nullptr;
    return;
  }
  ::ShowWindow(m_pWebView->GetHWND(), SW_SHOW);
  m_pWebView->LoadUrl(m_strAddress);
}

void ui_technical_help_wnd::LoadPage() {
  if (m_pWebView) m_pWebView->LoadUrl(m_strAddress);
}

void ui_technical_help_wnd::HideAndResetIcon() {
  ::ShowWindow(m_hWnd, SW_HIDE);
  if (!m_pHelpButton) return;
  m_pHelpButton->SetNormalImage(kHelpIcon);
  m_pHelpButton->SetHotImage(kHelpIcon);
  m_pHelpButton->SetPushedImage(kHelpIcon);
}

void ui_technical_help_wnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender == m_pCloseBtn) {
    HideAndResetIcon();
    return;
  }
  WindowImplBase::Notify(msg);
}

LRESULT ui_technical_help_wnd::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam != VK_ESCAPE) return FALSE;
  HideAndResetIcon();
  return TRUE;
}

LRESULT ui_technical_help_wnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg == WM_SIZE && m_pWebView && IsWindow(m_pWebView->GetHWND())) {
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    MoveWindow(m_pWebView->GetHWND(), 0, kTitleBand, rc.right - rc.left, rc.bottom - rc.top - kTitleBand - 1, FALSE);
  }
  return 0;
}

LRESULT ui_technical_help_wnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // A started browser close lets the window go; a browser still being made
  // is waited for.
  if ((!m_pWebView || !m_pWebView->CloseBrowser()) && m_ends.WaitForBrowser(m_pWebView)) {
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void ui_technical_help_wnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  if (m_ends.MarkWindowAndBrowser()) delete this;
}

void ui_technical_help_wnd::OnSetAddress(const std::string& url) { LOG(INFO) << "Load URL: " << url; }

void ui_technical_help_wnd::OnBrowserCreated() {
  if (m_ends.TakeWaitingClose()) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void ui_technical_help_wnd::OnBrowserClosed() {
  if (m_ends.TakeWaitingClose()) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  if (m_ends.Mark(false)) delete this;
}
