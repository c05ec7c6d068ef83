/*
 * Finds the popup's labels by name once, so that the owner can fill them directly, and hides the
 * window when it is deactivated.
 */
#include "windows/NetState.h"

using namespace DuiLib;

void NetState::InitWindow() {
  auto find = [this](const wchar_t* name) { return static_cast<CLabelUI*>(m_PaintManager.FindControl(name)); };
  person = find(L"person");
  app_type = find(L"app_type");
  app_version = find(L"app_version");
  net_single_type = find(L"net_single_type");
  net_status = find(L"net_status");
  net_single_intensity = find(L"net_single_intensity");
  net_advise = find(L"net_advise");
  net_advise_next = find(L"net_advise_next");
}

LRESULT NetState::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL&) {
  // The high word of wParam carries the minimised flag, so only the low word is compared.
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ShowWindow(false);
  return 0;
}
