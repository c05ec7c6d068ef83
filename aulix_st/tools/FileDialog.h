// The system's open and save dialogs for pictures: the chosen paths, and
// a hook that refuses more than five pictures at once.
#pragma once

#include <commdlg.h>

#include <string>
#include <vector>

class FileDialog {
 public:
  enum Mode { kOpen = 1, kSave = 2 };

  // What the classroom's two callers set (the owner and the mode too).
  // Adding pictures lets several be chosen: the hook's limit of five is
  // about such a choice.
  static constexpr DWORD kAddPictureFlags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK |
                                            OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT;
  static constexpr DWORD kQuestionPictureFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;

  // The picture filters, PictureDialogHook and the default flags; no mode.
  FileDialog();
  FileDialog(const FileDialog&) = delete;
  FileDialog& operator=(const FileDialog&) = delete;

  // Mode 1: non-zero when files were chosen (GetFiles has them); mode 2
  // runs the save dialog and answers 0; other modes 0.
  int Show();
  std::vector<std::string> GetFiles() const { return files_; }

  // The dialog's record: callers set hwndOwner and Flags.
  OPENFILENAMEA dialog{};
  int mode = 0;

 private:
  char default_extension_[64] = {};
  // Room for any choice the dialog can make.
  std::vector<char> file_buffer_;
  std::vector<std::string> files_;
};

// The explorer hook: on a selection change or OK, six names or more in
// the name box are refused with a warning, and OK keeps the dialog open.
UINT_PTR CALLBACK PictureDialogHook(HWND hook, UINT message, WPARAM wparam, LPARAM lparam);
