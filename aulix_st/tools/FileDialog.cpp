/*
 * Runs the Windows picture dialogs on a record that callers adjust before Show. In open mode Show
 * empties the old choice, runs the dialog and splits the returned buffer into full paths. The hook
 * works separately, inside the running dialog, and counts the names chosen there.
 */
#include "tools/FileDialog.h"

#include <glog/logging.h>

#include <cstring>

namespace {

// Description and pattern pairs, as the dialog reads them.
constexpr char kFilter[] =
    "所有文件(*.*)\0*.bmp;*.jpg;*.jpeg;*.png;\0"
    "BMP(*.bmp)\0*.bmp\0"
    "JPEG(*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
    "PNG(*.png)\0*.png\0";

constexpr size_t kFileBuffer = 64 * 1024;
constexpr int kMostPictures = 5;

}  // namespace

FileDialog::FileDialog() : file_buffer_(kFileBuffer, '\0') {
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = kFilter;
  dialog.nFilterIndex = 1;
  // The record points into this object's own members, so the buffer must never be resized or
  // reallocated.
  dialog.lpstrFile = file_buffer_.data();
  dialog.nMaxFile = static_cast<DWORD>(file_buffer_.size());
  dialog.lpstrDefExt = default_extension_;
  dialog.lpfnHook = PictureDialogHook;
  dialog.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK |
                 OFN_HIDEREADONLY;
}

int FileDialog::Show() {
  if (mode == kOpen) {
    files_.clear();
    // Same size, so the storage and lpstrFile stay valid; the zeros remove the previous choice,
    // which the dialog would take as its initial name.
    file_buffer_.assign(file_buffer_.size(), '\0');
    const BOOL chosen = GetOpenFileNameA(&dialog);
    if (!chosen) {
      if (const DWORD error = CommDlgExtendedError()) LOG(WARNING) << "open dialog failed: " << error;
      return 0;
    }
    // One full path, or the folder and then each name.
    const char* first = file_buffer_.data();
    const char* name = first + std::strlen(first) + 1;
    if (!*name) {
      files_.push_back(first);
    } else {
      // Several names come as "C:\pics", "a.png", "b.png", each ended by a null, with an empty one
      // last; this gives "C:\pics/a.png" and "C:\pics/b.png".
      for (; *name; name += std::strlen(name) + 1) files_.push_back(std::string(first) + "/" + name);
    }
    return chosen;
  }
  if (mode == kSave) {
    GetSaveFileNameA(&dialog);
    return 0;
  }
  return 0;
}

UINT_PTR CALLBACK PictureDialogHook(HWND hook, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_NOTIFY) return 0;
  const UINT code = reinterpret_cast<const NMHDR*>(lparam)->code;
  if (code != CDN_SELCHANGE && code != CDN_FILEOK) return 0;
  HWND dialog = GetParent(hook);
  const LRESULT length = SendMessageW(dialog, CDM_GETSPEC, 0, 0);
  if (length <= 0) return 0;
  std::string spec(static_cast<size_t>(length) + 1, '\0');
  SendMessageW(dialog, CDM_GETSPEC, spec.size(), reinterpret_cast<LPARAM>(&spec[0]));
  spec.resize(std::strlen(spec.c_str()));
  // Quoted names are separated by quote, space, quote.
  int pieces = 1;
  // Counts separators plus one: "a.png" "b.png" holds one separator, so two pieces; a single name
  // gives one.
  for (size_t at = spec.find("\" \""); at != std::string::npos; at = spec.find("\" \"", at + 3)) ++pieces;
  if (pieces <= kMostPictures) return 0;
  MessageBoxW(dialog, L"最多选择5张图片!", nullptr, MB_ICONWARNING);
  // The dialog reads the refusal of OK from this window value, together with the non-zero return.
  // A selection change has already happened, so it only gets the warning.
  if (code == CDN_FILEOK) SetWindowLongPtrW(hook, DWL_MSGRESULT, 1);
  return 1;
}
