// GetOpenFileNameA / GetSaveFileNameA: the explorer-style dialog of a
// folder's entries, a name box, a filter and the caller's hook.
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <win32/commdlg.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dialog_internal.h"

using namespace win32_dialogs;

namespace {

// Class of the list window, registered by FileDialog::Run with ListProc as its procedure.
constexpr wchar_t kListClass[] = L"FileList";
constexpr int kRowHeight = 24;
constexpr int kWidth = 640;
constexpr int kHeight = 440;
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 340;

// One error per thread. It is 0 after a plain cancel, which is how a caller tells a cancel from a
// failure when both return FALSE.
thread_local DWORD g_last_error = 0;

// stat follows symbolic links, so a link to a folder counts as one. An empty path is no folder,
// which ChooseStart relies on.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Regular files only, or links to them; a folder or a device answers false.
bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An absolute name replaces the folder, so a full path can be typed into the name box. The root is
// treated apart to get "/a" and not "//a".
std::string Join(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/home/a" gives "/home", while "/home" and "/" both give "/", so going up stops at the root. A
// trailing slash would be taken for the last separator, hence the paths without one from Normal.
std::string Parent(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

// Works on the text alone and resolves no links: "/a/b/../c/" becomes "/a/c". The root keeps its
// slash.
std::string Normal(const std::string& path) {
  std::string p = std::filesystem::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Gives "a.txt" "b.txt" with the quotes included, the form ParseNames takes apart again.
std::wstring Quoted(const std::vector<std::string>& names) {
  std::wstring text;
  for (const std::string& n : names) {
    if (!text.empty()) text += L' ';
    text += L'"' + FromUtf8(n) + L'"';
  }
  return text;
}

// One file type of the caller's list. With no patterns it matches no file, unlike an empty filter
// list, which matches all.
struct Filter {
  std::wstring label;
  std::vector<std::string> patterns;
};

struct Entry {
  std::string name;
  bool folder;
};

// The object lives on the stack of Show, and its address sits in the dialog's DWLP_USER for both
// window procedures. That works because RunModal destroys the dialog before Run returns. The
// OPENFILENAMEA remains the caller's and receives the choice.
class FileDialog {
 public:
  FileDialog(OPENFILENAMEA* ofn, bool save) : ofn_(ofn), save_(save) {}

  BOOL Run();

  // The dialog procedure and the list's window procedure.
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  bool Flag(DWORD f) const { return (ofn_->Flags & f) != 0; }
  void ReadFilters();
  void ChooseStart();
  void Layout();
  void Paint();
  void Load(const std::string& folder);
  bool Matches(const std::string& name) const;
  void Notify(UINT code);
  void SelectionChanged();
  void Click(int row, bool add);
  void Open(int row);
  void Ok();
  bool Warn(const std::wstring& text);
  // The names of the name box; false when the text is no list of names.
  bool ParseNames(const std::wstring& text, std::vector<std::string>* names) const;
  bool Store(const std::vector<std::string>& paths);
  void PaintList(HWND list);
  int Rows(HWND list) const;
  void ScrollTo(int row);

  OPENFILENAMEA* ofn_;
  bool save_;
  // The hook window is null unless the caller asked for one; Notify and Ok test it before sending.
  HWND dialog_ = nullptr, list_ = nullptr, edit_ = nullptr, hook_ = nullptr;
  std::vector<Filter> filters_;
  // Counted from 0, where the caller's nFilterIndex starts at 1. It may index filters_ only when
  // that is not empty.
  size_t filter_ = 0;
  // Absolute and without a trailing slash except for the root, as Join and Parent expect.
  std::string folder_;
  std::string start_name_;
  // Folders first, then files. Load replaces the list as a whole, and selected_, anchor_ and top_
  // are positions in it, so they are reset with it.
  std::vector<Entry> entries_;
  std::set<int> selected_;
  // The row last clicked or reached by an arrow key, -1 for none. The arrow keys move from here.
  int anchor_ = -1;
  int top_ = 0;  // first row shown
  BOOL result_ = FALSE;
};

// The filter is a run of zero-terminated strings in pairs, label then patterns, closed by an empty
// string. "Text", "*.txt; *.log" becomes one Filter labelled Text with the patterns "*.txt" and
// "*.log".
void FileDialog::ReadFilters() {
  const char* p = ofn_->lpstrFilter;
  while (p && *p) {
    Filter f;
    f.label = FromUtf8(p);
    p += std::strlen(p) + 1;
    std::string patterns = p;
    p += patterns.size() + 1;
    size_t start = 0;
    // The <= lets an empty pattern string pass through once and then stop. Pieces that are empty
    // after trimming are dropped, so a trailing semicolon adds nothing.
    while (start <= patterns.size()) {
      size_t end = patterns.find(';', start);
      if (end == std::string::npos) end = patterns.size();
      std::string one = patterns.substr(start, end - start);
      while (!one.empty() && one.front() == ' ') one.erase(0, 1);
      while (!one.empty() && one.back() == ' ') one.pop_back();
      if (!one.empty()) f.patterns.push_back(one);
      start = end + 1;
    }
    filters_.push_back(f);
  }
  // An index of 0 or beyond the list leaves filter_ at 0, the first filter.
  if (ofn_->nFilterIndex >= 1 && ofn_->nFilterIndex <= filters_.size()) filter_ = ofn_->nFilterIndex - 1;
}

void FileDialog::ChooseStart() {
  // Reads no further than nMaxFile, even if the buffer has no terminator.
  std::string given = ofn_->lpstrFile ? std::string(ofn_->lpstrFile, strnlen(ofn_->lpstrFile, ofn_->nMaxFile)) : "";
  std::string from_name;
  if (!given.empty()) {
    const size_t slash = given.find_last_of('/');
    if (slash != std::string::npos) {
      // "/home/a/b.txt" splits into the folder "/home/a" and the name "b.txt". For "/b.txt" the
      // part before the slash would be empty, so the root is named explicitly.
      from_name = slash == 0 ? "/" : given.substr(0, slash);
      start_name_ = given.substr(slash + 1);
    } else {
      start_name_ = given;
    }
  }
  // The caller's initial folder comes first, then the folder of the given file name, then the
  // current directory. The first two count only if they exist.
  if (ofn_->lpstrInitialDir && IsFolder(ofn_->lpstrInitialDir))
    folder_ = ofn_->lpstrInitialDir;
  else if (IsFolder(from_name))
    folder_ = from_name;
  else
    folder_ = std::filesystem::current_path().string();
  // A relative initial folder is made absolute here, because the paths handed to the caller are
  // built on folder_.
  folder_ = Normal(std::filesystem::absolute(folder_).string());
}

bool FileDialog::Matches(const std::string& name) const {
  if (filters_.empty()) return true;
  for (const std::string& pattern : filters_[filter_].patterns) {
    // "*.*" stands for every file, as on Windows. fnmatch would demand a dot and leave out a name
    // such as "Makefile".
    if (pattern == "*.*" || pattern == "*") return true;
    // FNM_CASEFOLD ignores case, so "*.txt" also finds "A.TXT".
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

// Reads a folder and resets the view on it. It also serves as a refresh when the filter changes,
// in which case the argument is folder_ itself.
void FileDialog::Load(const std::string& folder) {
  std::vector<Entry> folders, files;
  std::error_code ec;
  // The error_code forms don't throw. A folder that can't be read gives an empty list, and an
  // error on the way keeps the entries read so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Names with a leading dot are hidden unless the caller asked for them. This holds for folders
    // as well.
    if (name.empty() || (name[0] == '.' && !Flag(OFN_FORCESHOWHIDDEN))) continue;
    // Folders are listed whatever the filter says, or there would be no way into them.
    if (IsFolder(Join(folder, name)))
      folders.push_back(Entry{name, true});
    else if (Matches(name))
      files.push_back(Entry{name, false});
  }
  auto by_name = [](const Entry& a, const Entry& b) {
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  // Compared before folder_ is overwritten. A mere refresh of the same folder must not tell the
  // hook about a folder change.
  const bool moved = folder != folder_;
  folder_ = folder;
  entries_ = folders;
  entries_.insert(entries_.end(), files.begin(), files.end());
  selected_.clear();
  anchor_ = -1;
  top_ = 0;
  if (list_) InvalidateRect(list_, nullptr, FALSE);
  if (dialog_) InvalidateRect(dialog_, nullptr, FALSE);
  // Sent last, so a hook that answers with CDM_GETFOLDERPATH gets the new folder.
  if (moved) Notify(CDN_FOLDERCHANGE);
}

// Does nothing without a hook. The structure lives on the stack and is good only while the message
// is handled, and the hook's answer is dropped; Ok sends CDN_FILEOK itself because it needs that
// answer.
void FileDialog::Notify(UINT code) {
  if (!hook_) return;
  OFNOTIFYA notify{};
  notify.hdr.hwndFrom = dialog_;
  notify.hdr.idFrom = 0;
  notify.hdr.code = code;
  notify.lpOFN = ofn_;
  notify.pszFile = nullptr;
  SendMessageW(hook_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

// Copies the selected files into the name box, one name plain and several quoted. Folders add no
// name, so selecting just a folder leaves the box as it was.
void FileDialog::SelectionChanged() {
  std::vector<std::string> names;
  for (int row : selected_)
    if (!entries_[static_cast<size_t>(row)].folder) names.push_back(entries_[static_cast<size_t>(row)].name);
  if (names.size() == 1)
    SetWindowTextW(edit_, FromUtf8(names[0]).c_str());
  else if (names.size() > 1)
    SetWindowTextW(edit_, Quoted(names).c_str());
  InvalidateRect(list_, nullptr, FALSE);
  Notify(CDN_SELCHANGE);
}

void FileDialog::Click(int row, bool add) {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  if (add && Flag(OFN_ALLOWMULTISELECT)) {
    // Several files; a folder never joins them.
    if (entries_[static_cast<size_t>(row)].folder) return;
    // A folder chosen earlier by a plain click is taken out before a file is added, so a multiple
    // selection holds files only.
    for (auto it = selected_.begin(); it != selected_.end();)
      it = entries_[static_cast<size_t>(*it)].folder ? selected_.erase(it) : std::next(it);
    // Toggles the row: erase returns 0 when it was not selected, and only then is it inserted.
    // With rows 2 and 5 selected, a click on 5 leaves 2, and another brings 5 back.
    if (!selected_.erase(row)) selected_.insert(row);
  } else {
    selected_ = {row};
  }
  anchor_ = row;
  SelectionChanged();
}

void FileDialog::Open(int row) {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  // A copy, because Load replaces entries_ and a reference into it would dangle.
  const Entry entry = entries_[static_cast<size_t>(row)];
  if (entry.folder) {
    Load(Join(folder_, entry.name));
    return;
  }
  selected_ = {row};
  SetWindowTextW(edit_, FromUtf8(entry.name).c_str());
  // Opening a file goes through the name box and Ok, so a double click meets the same checks as a
  // typed name.
  Ok();
}

bool FileDialog::Warn(const std::wstring& text) {
  MessageBoxW(dialog_, text.c_str(), WindowText(dialog_).c_str(), MB_OK | MB_ICONWARNING);
  return false;
}

bool FileDialog::ParseNames(const std::wstring& text, std::vector<std::string>* names) const {
  // Without a quote the whole text is a single name, inner spaces included, so "my file.txt" needs
  // no quoting. Blank text succeeds with no names.
  if (text.find(L'"') == std::wstring::npos) {
    std::wstring one = text;
    while (!one.empty() && one.back() == L' ') one.pop_back();
    while (!one.empty() && one.front() == L' ') one.erase(0, 1);
    if (!one.empty()) names->push_back(ToUtf8(one));
    return true;
  }
  // Takes quoted names separated by spaces. Text outside the quotes, an open quote or an empty
  // pair makes it fail, and names read before that point stay in the list, so a caller must not
  // use it after false.
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == L' ') {
      ++i;
      continue;
    }
    if (text[i] != L'"') return false;  // text outside the quotes
    const size_t close = text.find(L'"', i + 1);
    if (close == std::wstring::npos) return false;  // unbalanced
    const std::wstring name = text.substr(i + 1, close - i - 1);
    if (name.empty()) return false;
    names->push_back(ToUtf8(name));
    i = close + 1;
  }
  return true;
}

// Writes the choice into the caller's buffer; false (with the error) when
// it does not fit.
bool FileDialog::Store(const std::vector<std::string>& paths) {
  std::string out;
  // Both are byte positions within the caller's buffer; 0 for the extension means there is none.
  WORD offset = 0, extension = 0;
  if (paths.size() == 1) {
    out = paths[0];
    out.push_back('\0');
    const size_t slash = paths[0].find_last_of('/');
    // For "/home/a.txt" the name starts at 6 and the extension, after its dot, at 8.
    offset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = paths[0].find_last_of('.');
    // The dot has to lie behind the first character of the name. One in a folder's name doesn't
    // count, nor does the leading dot of ".rc".
    if (dot != std::string::npos && dot > offset) extension = static_cast<WORD>(dot + 1);
  } else {
    // Several files are written as the folder, then the bare names, each with its own terminator.
    // The offset points behind the folder's terminator: 6 for "/home".
    out = folder_;
    out.push_back('\0');
    offset = static_cast<WORD>(out.size());
    for (const std::string& p : paths) {
      out += p.substr(p.find_last_of('/') + 1);
      out.push_back('\0');
    }
  }
  // A further zero ends the list. It is written for a single file too and counts towards the size,
  // so "/a/b" takes 6 bytes.
  out.push_back('\0');
  if (out.size() > ofn_->nMaxFile) {
    g_last_error = FNERR_BUFFERTOOSMALL;
    if (ofn_->nMaxFile >= 2) {
      // On a buffer that is too small, its first two bytes receive the size needed, capped at the
      // largest WORD. A caller can read it and try again with more room.
      const WORD needed = static_cast<WORD>(std::min<size_t>(out.size(), 0xFFFF));
      std::memcpy(ofn_->lpstrFile, &needed, sizeof needed);
    }
    return false;
  }
  std::memcpy(ofn_->lpstrFile, out.data(), out.size());
  ofn_->nFileOffset = offset;
  ofn_->nFileExtension = extension;
  // Back to counting from 1, as the caller passed it in.
  ofn_->nFilterIndex = static_cast<DWORD>(filter_ + 1);
  if (ofn_->lpstrFileTitle && ofn_->nMaxFileTitle > 0 && paths.size() == 1) {
    const std::string title = paths[0].substr(offset);
    // A title that is too long is cut to leave room for the terminator. With several files the
    // title buffer isn't touched.
    const size_t n = std::min<size_t>(title.size(), ofn_->nMaxFileTitle - 1);
    std::memcpy(ofn_->lpstrFileTitle, title.data(), n);
    ofn_->lpstrFileTitle[n] = '\0';
  }
  return true;
}

// Handles the OK button, Enter and a double click on a file. It checks the names, asks about
// overwriting, stores the choice, lets the hook object, and closes only then. A refused check
// leaves the dialog open for another try.
void FileDialog::Ok() {
  std::vector<std::string> names;
  if (!ParseNames(WindowText(edit_), &names) ||
      (names.size() > 1 && !Flag(OFN_ALLOWMULTISELECT))) {
    Warn(WindowText(edit_) + L"\n文件名无效。");
    return;
  }
  if (names.empty()) return;
  if (names.size() == 1) {
    // A single name that is a folder is opened, not returned. Normal makes ".." work: in "/home/a"
    // it leads to "/home".
    const std::string path = Normal(Join(folder_, names[0]));
    if (IsFolder(path)) {
      SetWindowTextW(edit_, L"");
      Load(path);
      return;
    }
  }
  std::vector<std::string> paths;
  for (std::string name : names) {
    // Several names must be plain ones from the current folder, because Store writes that folder
    // once and only the last part of each path.
    if (names.size() > 1 && name.find('/') != std::string::npos) {
      Warn(FromUtf8(name) + L"\n文件名无效。");
      return;
    }
    std::string path = Join(folder_, name);
    const std::string leaf = path.substr(path.find_last_of('/') + 1);
    const std::string extension = ofn_->lpstrDefExt ? ofn_->lpstrDefExt : "";
    // The default extension goes on names without a dot: "notes" with "txt" becomes "notes.txt".
    // When opening, a file that exists exactly as typed is left as it is.
    if (!extension.empty() && leaf.find('.') == std::string::npos && (save_ || !IsFile(path)))
      path += "." + extension;
    const bool must_exist = !save_ && Flag(OFN_FILEMUSTEXIST);
    // The folder is checked before the file, so a mistyped path gets the message about the path
    // and not the one about a missing file.
    if ((must_exist || Flag(OFN_PATHMUSTEXIST)) && !IsFolder(Parent(path)))
      return (void)Warn(FromUtf8(path) + L"\n路径不存在。\n请检查路径是否正确，然后重试。");
    if (must_exist && !IsFile(path))
      return (void)Warn(FromUtf8(name) + L"\n找不到文件。\n请检查文件名是否正确，然后重试。");
    // A single name that was a folder has been dealt with above, but adding the extension can lead
    // to another one, for instance a folder called "notes.txt".
    if (save_ && IsFolder(path)) return (void)Warn(FromUtf8(name) + L"\n文件名无效。");
    paths.push_back(path);
  }
  if (save_ && Flag(OFN_OVERWRITEPROMPT) && IsFile(paths[0])) {
    const std::wstring ask = FromUtf8(paths[0].substr(paths[0].find_last_of('/') + 1)) + L" 已存在。\n要替换它吗？";
    // Anything but yes returns to the open dialog, before the caller's buffer has been written.
    if (MessageBoxW(dialog_, ask.c_str(), L"确认另存为", MB_YESNO | MB_ICONWARNING) != IDYES) return;
  }
  if (!Store(paths)) {
    // Too small a buffer can't be mended by the user, so the dialog closes with FALSE and the
    // caller finds the reason in CommDlgExtendedError.
    EndDialog(dialog_, FALSE);
    return;
  }
  // Comes after Store so that the hook can read the chosen path from the OPENFILENAMEA. Its answer
  // passes through DWLP_MSGRESULT; returning TRUE from the hook without setting that slot gives 0
  // and lets the dialog close.
  if (hook_) {
    OFNOTIFYA notify{};
    notify.hdr.hwndFrom = dialog_;
    notify.hdr.code = CDN_FILEOK;
    notify.lpOFN = ofn_;
    if (SendMessageW(hook_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify))) return;  // the hook keeps it open
  }
  EndDialog(dialog_, TRUE);
}

// Places the controls by their distance from the right and bottom edges, so the list takes up the
// growth. At 640 by 440 it spans 16 to 624 across and 82 to 336 down. Paint repeats these rows for
// its labels, so the two have to change together.
void FileDialog::Layout() {
  RECT c{};
  GetClientRect(dialog_, &c);
  const int w = c.right, h = c.bottom;
  auto place = [](HWND hwnd, int x0, int y0, int x1, int y1) {
    // Skips controls that don't exist yet and turns negative sizes into 0.
    if (hwnd) MoveWindow(hwnd, x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0), TRUE);
  };
  place(GetDlgItem(dialog_, psh1), w - 96, 44, w - 16, 72);
  place(list_, 16, 82, w - 16, h - 104);
  place(edit_, 96, h - 94, w - 120, h - 64);
  place(GetDlgItem(dialog_, IDOK), w - 108, h - 94, w - 16, h - 64);
  place(GetDlgItem(dialog_, cmb1), 96, h - 54, w - 120, h - 24);
  place(GetDlgItem(dialog_, IDCANCEL), w - 108, h - 54, w - 16, h - 24);
  InvalidateRect(dialog_, nullptr, FALSE);
}

void FileDialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dialog_, &ps);
  if (!dc) return;
  RECT c{};
  GetClientRect(dialog_, &c);
  // The whole area is filled first, as PaintCaption covers just the top strip and the frame.
  FillSolid(dc, c, kFace);
  PaintCaption(dialog_, dc);
  HGDIOBJ old = SelectObject(dc, DialogFont());
  const UINT one_line = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  DrawLabel(dc, L"位置:", RECT{16, 44, 92, 72}, kText, one_line);
  // Stops 12 pixels short of the psh1 button. A long path is shortened in the middle, so its last
  // folder stays readable.
  DrawLabel(dc, FromUtf8(folder_), RECT{96, 44, c.right - 108, 72}, kText, one_line | DT_PATH_ELLIPSIS);
  DrawLabel(dc, L"文件名:", RECT{16, c.bottom - 94, 92, c.bottom - 64}, kText, one_line);
  DrawLabel(dc, L"文件类型:", RECT{16, c.bottom - 54, 92, c.bottom - 24}, kText, one_line);
  SelectObject(dc, old);
  EndPaint(dialog_, &ps);
}

int FileDialog::Rows(HWND list) const {
  RECT r{};
  GetClientRect(list, &r);
  // Whole rows only: a list 254 pixels high shows 10 rows of 24. At least 1, so that a tiny list
  // can still scroll.
  return std::max(1, static_cast<int>(r.bottom) / kRowHeight);
}

// Scrolls by as little as brings the row into view. With 10 rows shown from 0, row 12 moves top_
// to 3.
void FileDialog::ScrollTo(int row) {
  const int rows = Rows(list_);
  if (row < top_) top_ = row;
  if (row >= top_ + rows) top_ = row - rows + 1;
  // The upper limit keeps the last page full. It is negative when the entries fit, so the max with
  // 0 has to come last.
  top_ = std::max(0, std::min(top_, static_cast<int>(entries_.size()) - rows));
  InvalidateRect(list_, nullptr, FALSE);
}

void FileDialog::PaintList(HWND list) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(list, &ps);
  if (!dc) return;
  RECT r{};
  GetClientRect(list, &r);
  FillSolid(dc, r, RGB(0xFF, 0xFF, 0xFF));
  HGDIOBJ old = SelectObject(dc, DialogFont());
  const int rows = Rows(list);
  // Goes one row beyond the whole ones to paint the row cut off at the bottom edge.
  for (int i = top_; i < static_cast<int>(entries_.size()) && i < top_ + rows + 1; ++i) {
    const int y = (i - top_) * kRowHeight;
    const Entry& e = entries_[static_cast<size_t>(i)];
    if (selected_.count(i)) FillSolid(dc, RECT{1, y, r.right - 1, y + kRowHeight}, kSelection);
    // A folder is a yellow tab, a file a sheet.
    if (e.folder) {
      FillSolid(dc, RECT{10, y + 6, 17, y + 9}, RGB(0xE8, 0xB3, 0x3A));
      FillSolid(dc, RECT{10, y + 8, 26, y + 19}, RGB(0xF5, 0xC4, 0x4E));
    } else {
      FillSolid(dc, RECT{12, y + 5, 24, y + 20}, RGB(0xFF, 0xFF, 0xFF));
      FrameSolid(dc, RECT{12, y + 5, 24, y + 20}, kMuted);
    }
    DrawLabel(dc, FromUtf8(e.name), RECT{34, y, r.right - 12, y + kRowHeight}, kText,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (static_cast<int>(entries_.size()) > rows) {
    const int total = static_cast<int>(entries_.size());
    // The bar's height is the share of rows in view: 254 * 10 / 40 = 63 for 40 entries. At top_
    // 30, the last page, y is (254 - 63) * 30 / 30 = 191, so it ends exactly at 254.
    const int height = std::max(20, static_cast<int>(r.bottom) * rows / total);
    const int y = (static_cast<int>(r.bottom) - height) * top_ / std::max(1, total - rows);
    FillSolid(dc, RECT{r.right - 6, y, r.right - 2, y + height}, kBorder);
  }
  // Drawn last, over rows that reach the bottom edge.
  FrameSolid(dc, r, kBorder);
  SelectObject(dc, old);
  EndPaint(list, &ps);
}

LRESULT CALLBACK FileDialog::ListProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The list stores nothing of its own and finds the dialog object through its parent, so it must
  // remain a direct child of the dialog.
  auto* self = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(GetParent(hwnd), DWLP_USER));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Computed for each message but meaningful only when lparam is a client point. The two mouse
  // button cases use it, and Click and Open reject a row outside the list.
  const int row = self->top_ + GET_Y_LPARAM(lparam) / kRowHeight;
  switch (message) {
    case WM_PAINT:
      self->PaintList(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      self->Click(row, (wparam & MK_CONTROL) != 0);
      return 0;
    case WM_LBUTTONDBLCLK:
      self->Open(row);
      return 0;
    case WM_MOUSEWHEEL:
      // A notch of the wheel is 120, so it scrolls 3 rows. Turning it forward gives a positive
      // delta and moves towards the top.
      self->top_ = std::max(0, std::min(self->top_ - GET_WHEEL_DELTA_WPARAM(wparam) / 40,
                                        static_cast<int>(self->entries_.size()) - self->Rows(hwnd)));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN: {
      const int count = static_cast<int>(self->entries_.size());
      if (wparam == VK_RETURN) {
        // Enter opens a folder when it is the only selected row. Otherwise the name box decides,
        // through Ok.
        if (self->selected_.size() == 1 && self->entries_[static_cast<size_t>(*self->selected_.begin())].folder)
          self->Open(*self->selected_.begin());
        else
          self->Ok();
      } else if (wparam == VK_ESCAPE) {
        EndDialog(self->dialog_, FALSE);
      } else if ((wparam == VK_DOWN || wparam == VK_UP) && count > 0) {
        // With nothing clicked yet, Down goes from -1 to row 0, and Up is limited to 0 as well. At
        // the ends the row stays where it is.
        const int next = std::max(0, std::min(count - 1, self->anchor_ + (wparam == VK_DOWN ? 1 : -1)));
        self->Click(next, false);
        self->ScrollTo(next);
      } else if (wparam == VK_BACK) {
        self->Load(Parent(self->folder_));
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

INT_PTR CALLBACK FileDialog::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  // For messages whose value matters: DialogClassProc returns what is in the slot once the
  // procedure answers TRUE.
  auto answer = [hwnd](LRESULT value) {
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, value);
    return TRUE;
  };
  if (message == WM_INITDIALOG) {
    // Run passes its object as the init value. From here on both window procedures can reach it.
    SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
    return TRUE;
  }
  // Messages sent while the window is being created come before WM_INITDIALOG and are left to the
  // default handling.
  if (!self) return FALSE;
  switch (message) {
    case WM_PAINT:
      self->Paint();
      return TRUE;
    case WM_SIZE:
      self->Layout();
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = POINT{kMinWidth, kMinHeight};
      return TRUE;
    }
    case WM_NCHITTEST:
      return answer(CaptionHitTest(hwnd, lparam));
    case WM_LBUTTONUP:
      // The click arrives as a client message because CaptionHitTest leaves the close box out of
      // the caption.
      if (OnCloseBox(hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)})) EndDialog(hwnd, FALSE);
      return TRUE;
    case WM_KEYDOWN:
      // Reached when the dialog itself has the focus; the controls handle their own keys.
      if (wparam == VK_ESCAPE) EndDialog(hwnd, FALSE);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK: self->Ok(); break;
        case IDCANCEL: EndDialog(hwnd, FALSE); break;
        case psh1: self->Load(Parent(self->folder_)); break;
        case cmb1:
          if (self->filters_.size() > 1) {
            // The file type button opens no list; a press moves on to the next filter and wraps
            // round, 0, 1, 2, 0 with three of them.
            self->filter_ = (self->filter_ + 1) % self->filters_.size();
            SetDlgItemTextW(hwnd, cmb1, (self->filters_[self->filter_].label + L"  ▾").c_str());
            // The same folder again, now through the new filter. Load sends no folder change for
            // it, so the hook hears only about the type.
            self->Load(self->folder_);
            self->Notify(CDN_TYPECHANGE);
          }
          break;
        default: break;
      }
      return TRUE;
    case CDM_GETSPEC:
    case CDM_GETFILEPATH:
    case CDM_GETFOLDERPATH: {
      // Questions a hook can send to the dialog. wparam is the size of its buffer and lparam the
      // buffer, both in bytes of UTF-8.
      std::string text = ToUtf8(WindowText(self->edit_));
      if (message == CDM_GETFOLDERPATH) text = self->folder_;
      if (message == CDM_GETFILEPATH) text = Join(self->folder_, text);
      auto* buffer = reinterpret_cast<char*>(lparam);
      if (buffer && wparam > 0) {
        // Cuts the text to fit and terminates it. The answer is the full size with terminator even
        // then, 6 for "a.txt", so a caller can ask with no buffer first.
        const size_t n = std::min<size_t>(text.size(), wparam - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
      }
      return answer(static_cast<LRESULT>(text.size() + 1));
    }
    default:
      return FALSE;
  }
}

// Filters and start folder come first because the controls show them, then the window, its
// controls, the layout and the entries. The hook is created last, so on its WM_INITDIALOG it meets
// a complete dialog.
BOOL FileDialog::Run() {
  ReadFilters();
  ChooseStart();
  const std::wstring title = ofn_->lpstrTitle ? FromUtf8(ofn_->lpstrTitle) : save_ ? L"另存为" : L"打开";
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (Flag(OFN_ENABLESIZING)) style |= WS_THICKFRAME;
  dialog_ = CreateDialogWindow(WS_EX_DLGMODALFRAME, style, ofn_->hwndOwner, RECT{0, 0, kWidth, kHeight},
                               title.c_str(), DialogProc, reinterpret_cast<LPARAM>(this));
  if (!dialog_) {
    g_last_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  EnsureWindowClass(kListClass, ListProc, IDC_ARROW, 0);
  // Created without a size, like the other controls; Layout gives them theirs.
  list_ = CreateWindowExW(0, kListClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, dialog_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(lst1)), nullptr, nullptr);
  CreateButton(dialog_, psh1, L"上一级", RECT{}, false);
  edit_ = CreateEdit(dialog_, edt1, RECT{});
  CreateButton(dialog_, IDOK, save_ ? L"保存" : L"打开", RECT{}, true);
  CreateButton(dialog_, cmb1, filters_.empty() ? L"所有文件" : filters_[filter_].label + L"  ▾", RECT{}, false);
  CreateButton(dialog_, IDCANCEL, L"取消", RECT{}, false);
  SetWindowTextW(edit_, FromUtf8(start_name_).c_str());
  Layout();
  Load(folder_);
  // Needs both flags as well as the procedure. Without them hook_ stays null and no notifications
  // are sent.
  if (Flag(OFN_ENABLEHOOK) && Flag(OFN_EXPLORER) && ofn_->lpfnHook) {
    // A child of the dialog that is destroyed with it. It gets the OPENFILENAMEA as its init
    // value, and stays hidden and without a size unless the hook changes that.
    hook_ = CreateDialogWindow(0, WS_CHILD, dialog_, RECT{0, 0, 0, 0}, L"",
                               reinterpret_cast<DLGPROC>(ofn_->lpfnHook), reinterpret_cast<LPARAM>(ofn_));
  }
  Notify(CDN_INITDONE);
  // Sent by hand, since the first Load ran before the hook existed and did not change folder_
  // either.
  Notify(CDN_FOLDERCHANGE);
  CentreOn(dialog_, ofn_->hwndOwner);
  // Clears an earlier error before the loop. What is found afterwards comes from this run, such as
  // a buffer that Store found too small.
  g_last_error = 0;
  const INT_PTR result = RunModal(dialog_, ofn_->hwndOwner, FALSE, edit_);
  return result ? TRUE : FALSE;
}

BOOL Show(LPOPENFILENAMEA ofn, bool save) {
  // Two sizes are accepted: the full structure and the shorter one that ends before pvReserved.
  // FileDialog uses no member from there on, so the short form is enough.
  if (!ofn || (ofn->lStructSize != sizeof(OPENFILENAMEA) && ofn->lStructSize != offsetof(OPENFILENAMEA, pvReserved))) {
    g_last_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // The result has nowhere to go without a buffer. The later code writes to lpstrFile relying on
  // this check.
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    g_last_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  FileDialog dialog(ofn, save);
  return dialog.Run();
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return Show(ofn, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return Show(ofn, true); }
// Reading doesn't clear the value, and it concerns the last dialog of the calling thread.
DWORD CommDlgExtendedError() { return g_last_error; }
