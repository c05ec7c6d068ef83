// The program's open-file dialog for pictures of the question window: the
// layer's explorer-style dialog with the picture filter, centred on its
// owner and titled by its hook once it is up.
#pragma once

#include <win32/commdlg.h>

#include <string>

namespace WTL {

class AtlFileDlg {
 public:
  static constexpr const wchar_t* kTitle = L"选择您要上传的文件";

  AtlFileDlg();
  AtlFileDlg(const AtlFileDlg&) = delete;
  AtlFileDlg& operator=(const AtlFileDlg&) = delete;

  // Modal; IDOK with the chosen path, else IDCANCEL.
  INT_PTR DoModal(HWND owner);
  // UTF-8, "/" between folders; empty before an OK.
  std::string path() const { return file_; }

  // The hook: centres the dialog and gives it its title when it is up.
  static UINT_PTR CALLBACK OnNotify(HWND hook, UINT message, WPARAM wparam, LPARAM lparam);

  OPENFILENAMEA ofn{};

 private:
  char file_buffer_[260] = {};
  char title_buffer_[256] = {};
  std::string file_;
};

}  // namespace WTL
