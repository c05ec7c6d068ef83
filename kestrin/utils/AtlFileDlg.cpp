/*
 * Lets the user pick a picture in a modal dialog and keeps the chosen path. The constructor fills
 * ofn once, with pointers into the object's own buffers; DoModal adds the owner, runs the dialog
 * and copies the result into file_. While the dialog is up, it calls OnNotify, which centres and
 * titles it.
 */
#include "utils/AtlFileDlg.h"

#include <glog/logging.h>

#include <cstring>


namespace WTL {

namespace {

// Pairs of label and patterns, each ended by NUL. The list itself ends with an empty string, made
// by the literal's own terminator.
constexpr char kFilter[] = "Image Files(*.jpg;*.jpeg;*.png)\0*.jpg;*.jpeg;*.png\0";
constexpr char kPatterns[] = "*.jpg;*.jpeg;*.png";

void CentreOnOwner(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner && IsWindow(owner)) GetWindowRect(owner, &area);
  RECT rc{0, 0, 0, 0};
  GetWindowRect(dialog, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // An owner from 100 to 900 and a dialog 400 wide give a left edge of 100 + (800 - 400) / 2 =
  // 300.
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

AtlFileDlg::AtlFileDlg() {
  std::strncpy(file_buffer_, kPatterns, sizeof file_buffer_ - 1);
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file_buffer_;
  ofn.nMaxFile = sizeof file_buffer_;
  ofn.lpstrFileTitle = title_buffer_;
  ofn.nMaxFileTitle = sizeof title_buffer_;
  ofn.lpstrDefExt = kPatterns;
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
  ofn.lpfnHook = &AtlFileDlg::OnNotify;
}

INT_PTR AtlFileDlg::DoModal(HWND owner) {
  ofn.hwndOwner = owner;
  file_.clear();
  if (!GetOpenFileNameA(&ofn)) {
    // After a plain cancel the extended error is 0, so only real failures are logged.
    if (const DWORD error = CommDlgExtendedError()) LOG(WARNING) << "file dialog failed: " << error;
    return IDCANCEL;
  }
  file_ = file_buffer_;
  return IDOK;
}

UINT_PTR CALLBACK AtlFileDlg::OnNotify(HWND, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_NOTIFY) return 0;
  const auto* notify = reinterpret_cast<const OFNOTIFYA*>(lparam);
  if (notify->hdr.code == CDN_INITDONE) {
    HWND dialog = notify->hdr.hwndFrom;
    CentreOnOwner(dialog);
    SetWindowTextW(dialog, kTitle);
  }
  // Every item is listed; the other notifications are the dialog's own.
  return 0;
}

}  // namespace WTL
