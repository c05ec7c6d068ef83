// The open and save dialogs, headless, on a folder of real files: one name,
// several quoted names, cancel, the list and its filter, folders, names
// that cannot be taken, a buffer too small, the hook's notifications and
// its veto, CDM_GETSPEC, and saving with a default extension over an
// existing file.
#include <win32/commdlg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"

namespace {

using dialog_test::DialogThread;
using dialog_test::FindDialog;
using dialog_test::Gone;
using dialog_test::IsFileDialog;
using dialog_test::IsMessageBox;
using dialog_test::ItemText;
using dialog_test::Press;
using dialog_test::PressNow;
using dialog_test::WaitUntil;

// Drives the file dialogs from outside: a DialogThread runs the blocking call while the test's own
// thread finds the window, types names, clicks and checks what comes back. The fixture gives the
// tests a small folder tree, a result buffer and a filled-in record, which the dialog's thread
// uses until it ends. Results are therefore read after Wait has joined that thread. What the hook
// hears goes to one global log, guarded by a mutex because both threads touch it, and SetUp clears
// it for each fixture test.
constexpr char kPictures[] = "图片\0*.bmp;*.jpg;*.jpeg;*.png;\0所有文件\0*.*\0";
// The height of a list row, from which the click helpers work out where to aim.
constexpr int kRow = 24;

// What the hook heard, and whether it refuses the next CDN_FILEOK.
struct HookLog {
  // The hook runs on the dialog's thread and the tests read from theirs, so access while a dialog
  // is up takes this lock.
  std::mutex mutex;
  std::vector<UINT> codes;
  std::vector<std::string> specs;  // CDM_GETSPEC at each CDN_FILEOK
  LPARAM init = 0;
  HWND parent_seen = nullptr;
  // How many coming CDN_FILEOK notifications are still to be vetoed; each veto uses one up.
  int refuse = 0;
} g_hook;

// The lock is held for the whole call, including the CDM_GETSPEC queries. The mutex is not
// recursive, so those queries must not lead back into this hook.
UINT_PTR CALLBACK Hook(HWND hook, UINT message, WPARAM, LPARAM lparam) {
  std::lock_guard<std::mutex> lock(g_hook.mutex);
  if (message == WM_INITDIALOG) {
    g_hook.init = lparam;
    return TRUE;
  }
  if (message != WM_NOTIFY) return 0;
  const auto* notify = reinterpret_cast<const OFNOTIFYA*>(lparam);
  g_hook.codes.push_back(notify->hdr.code);
  g_hook.parent_seen = notify->hdr.hwndFrom;
  if (notify->hdr.code != CDN_FILEOK) return 0;
  // The hook's window is a child of the dialog, and it is the dialog that answers the CDM_
  // messages.
  HWND dialog = GetParent(hook);
  // Asked without a buffer first, to learn the length with its terminator. For a.png that is 6:
  // the string gets 7 characters, is filled, and is then cut to 5 to drop the terminator.
  const LRESULT size = SendMessageW(dialog, CDM_GETSPEC, 0, 0);
  std::string spec(static_cast<size_t>(size) + 1, '\0');
  EXPECT_EQ(SendMessageW(dialog, CDM_GETSPEC, spec.size(), reinterpret_cast<LPARAM>(&spec[0])), size);
  spec.resize(static_cast<size_t>(size) - 1);
  g_hook.specs.push_back(spec);
  if (g_hook.refuse > 0) {
    --g_hook.refuse;
    // The veto needs both halves: a nonzero DWL_MSGRESULT and a nonzero return value.
    SetWindowLongPtrW(hook, DWL_MSGRESULT, 1);
    return 1;
  }
  return 0;
}

// The dialog's answer with the error of its thread.
struct Outcome {
  BOOL chosen;
  DWORD error;
};
// Both calls are made on the thread that ran the dialog, so the error read is the one this dialog
// left there. Asking from the test's thread would miss it.
Outcome Open(OPENFILENAMEA* ofn) {
  const BOOL chosen = GetOpenFileNameA(ofn);
  return Outcome{chosen, CommDlgExtendedError()};
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/pictures";
    std::filesystem::create_directories(folder_ + "/sub");
    // Each file covers a rule: b.JPG the ignored case, c.txt the filter, .hidden.png the hidden
    // names, and sub/d.png a second folder. The folders must exist first, as ofstream does not
    // create them.
    for (const char* name : {"a.png", "b.JPG", "c.txt", ".hidden.png", "sub/d.png"})
      std::ofstream(folder_ + "/" + name) << name;
    // The log is global, so leftovers from an earlier test would spoil the counts.
    std::lock_guard<std::mutex> lock(g_hook.mutex);
    g_hook.codes.clear();
    g_hook.specs.clear();
    g_hook.init = 0;
    g_hook.refuse = 0;
  }

  // Clears the buffer, so a test that wants a starting name must write it after this call. The
  // record points into the fixture and stays valid for the test. A smaller size only makes the
  // dialog believe the buffer is short.
  OPENFILENAMEA Ofn(DWORD flags, DWORD size = sizeof(buffer_)) {
    std::memset(buffer_, 0, sizeof buffer_);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    // Pairs of label and patterns, each ended by a null; the literal's own terminator adds the
    // empty string that closes the list.
    ofn.lpstrFilter = kPictures;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer_;
    ofn.nMaxFile = size;
    ofn.lpstrInitialDir = folder_.c_str();
    ofn.Flags = flags;
    // Set in each record, but it takes effect only with OFN_ENABLEHOOK.
    ofn.lpfnHook = Hook;
    return ofn;
  }
  // The names of a multiple choice: folder, then each name.
  std::vector<std::string> Parts() const {
    std::vector<std::string> out;
    // Steps over each terminator to the next name and stops at an empty one, so "dir\0a.png\0\0"
    // gives two parts.
    for (const char* p = buffer_; *p; p += std::strlen(p) + 1) out.push_back(p);
    return out;
  }
  // Handled before it returns.
  static void ClickRow(HWND dialog, int row, bool control = false) {
    // Aims at the middle of the row: row 2 is hit at y = 2 * 24 + 12 = 60. Control is passed in
    // the message's flags, not as a key press.
    SendMessageW(GetDlgItem(dialog, lst1), WM_LBUTTONDOWN, MK_LBUTTON | (control ? MK_CONTROL : 0),
                 MAKELPARAM(40, row * kRow + kRow / 2));
  }
  static void DoubleClickRow(HWND dialog, int row) {
    SendMessageW(GetDlgItem(dialog, lst1), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, row * kRow + kRow / 2));
  }
  static std::wstring NameBox(HWND dialog) { return ItemText(dialog, edt1); }
  static std::string Folder(HWND dialog) {
    char path[1024] = {};
    // The message is sent, so the path is filled in by the time the call returns, although another
    // thread owns the dialog.
    SendMessageW(dialog, CDM_GETFOLDERPATH, sizeof path, reinterpret_cast<LPARAM>(path));
    return path;
  }

  testing_support::TempDataRoot root_;
  std::string folder_;
  char buffer_[4096];
};

TEST_F(FileDialogTest, OneNameGivesItsFullPath) {
  OPENFILENAMEA ofn = Ofn(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  DialogThread<BOOL> shown([&] { return GetOpenFileNameA(&ofn); });
  HWND dialog = FindDialog(L"打开", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SetDlgItemTextW(dialog, edt1, L"a.png"));
  ASSERT_TRUE(Press(dialog, IDOK));
  BOOL result = FALSE;
  // Joins the dialog's thread, so buffer_ and ofn are no longer being written when the checks
  // below read them.
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_TRUE(result);
  const std::string expected = folder_ + "/a.png";
  EXPECT_EQ(std::string(buffer_), expected);
  // Both offsets count from the start of the path: the name is its last 5 characters, and the
  // extension, without its dot, the last 3.
  EXPECT_EQ(ofn.nFileOffset, expected.size() - 5);
  EXPECT_EQ(ofn.nFileExtension, expected.size() - 3);
  EXPECT_EQ(ofn.nFilterIndex, 1u);
}

TEST_F(FileDialogTest, SeveralQuotedNamesComeAsTheFolderAndEachName) {
  OPENFILENAMEA ofn = Ofn(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT);
  DialogThread<BOOL> shown([&] { return GetOpenFileNameA(&ofn); });
  HWND dialog = FindDialog(L"打开", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  // The two spaces after the first name check that the gap between quoted names may be of more
  // than one character.
  ASSERT_TRUE(SetDlgItemTextW(dialog, edt1, L"\"a.png\"  \"b.JPG\" \"c.txt\""));
  ASSERT_TRUE(Press(dialog, IDOK));
  BOOL result = FALSE;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_TRUE(result);
  EXPECT_EQ(Parts(), (std::vector<std::string>{folder_, "a.png", "b.JPG", "c.txt"}));
  // The first name follows the folder and its terminator.
  EXPECT_EQ(ofn.nFileOffset, folder_.size() + 1);
}

TEST_F(FileDialogTest, CancelLeavesTheBufferAndReportsNoError) {
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    OPENFILENAMEA ofn = Ofn(OFN_EXPLORER);
    // Must come after Ofn, which zeroes the buffer.
    std::strcpy(buffer_, "kept.png");
    DialogThread<Outcome> shown([&] { return Open(&ofn); });
    HWND dialog = FindDialog(L"打开", IsFileDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ItemText(dialog, edt1), L"kept.png");
    if (way == 0) Press(dialog, IDCANCEL);
    if (way == 1) PostMessageW(GetDlgItem(dialog, edt1), WM_KEYDOWN, VK_ESCAPE, 0);
    if (way == 2) PostMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(630, 16));  // the close box
    // Starts with the opposite of what is expected, so that values never filled in would fail the
    // checks.
    Outcome result{TRUE, 1};
    ASSERT_TRUE(shown.Wait(&result));
    EXPECT_FALSE(result.chosen);
    EXPECT_STREQ(buffer_, "kept.png");
    // Zero is what tells a cancel from a failure, since both return FALSE.
    EXPECT_EQ(result.error, 0u);
  }
}

TEST_F(FileDialogTest, TheListShowsFoldersAndWhatTheFilterMatches) {
  OPENFILENAMEA ofn = Ofn(OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT);
  DialogThread<BOOL> shown([&] { return GetOpenFileNameA(&ofn); });
  HWND dialog = FindDialog(L"打开", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  // Without this wait the screenshot could catch a window that is only partly drawn.
  ASSERT_TRUE(WaitUntil([&] { return dialog_test::Painted(dialog); }));
  const std::string path = testing::TempDir() + "file_dialog_open.png";
  ASSERT_TRUE(testing_support::SaveWindowPng(dialog, path));
  std::printf("screenshot: %s\n", path.c_str());

  // Rows: sub, a.png, b.JPG (the filter ignores case); c.txt and hidden
  // files are not shown.
  ClickRow(dialog, 1);
  EXPECT_EQ(NameBox(dialog), L"a.png");
  ClickRow(dialog, 2, true);
  EXPECT_EQ(NameBox(dialog), L"\"a.png\" \"b.JPG\"");
  ClickRow(dialog, 0, true);  // a folder never joins the files
  EXPECT_EQ(NameBox(dialog), L"\"a.png\" \"b.JPG\"");
  ClickRow(dialog, 3);
  EXPECT_EQ(NameBox(dialog), L"\"a.png\" \"b.JPG\"") << "no fourth row";
  {
    std::lock_guard<std::mutex> lock(g_hook.mutex);
    // Only the first two clicks changed the selection; the folder and the empty space below the
    // rows add no notification.
    EXPECT_EQ(std::count(g_hook.codes.begin(), g_hook.codes.end(), CDN_SELCHANGE), 2);
  }

  // The other filter shows every file.
  PressNow(dialog, cmb1);
  // With the second filter c.txt joins the list as row 3, so the same click that found nothing
  // before now selects it. The hidden file is still left out, or the rows would have moved.
  ClickRow(dialog, 3);
  EXPECT_EQ(NameBox(dialog), L"c.txt");
  EXPECT_EQ(ItemText(dialog, cmb1), L"所有文件  ▾");

  // Into the folder and back up.
  DoubleClickRow(dialog, 0);
  EXPECT_EQ(Folder(dialog), folder_ + "/sub");
  ClickRow(dialog, 0);
  EXPECT_EQ(NameBox(dialog), L"d.png");
  PressNow(dialog, psh1);
  EXPECT_EQ(Folder(dialog), folder_);
  // A folder's name typed in the box opens it.
  SetDlgItemTextW(dialog, edt1, L"sub");
  PressNow(dialog, IDOK);
  EXPECT_EQ(Folder(dialog), folder_ + "/sub");
  EXPECT_EQ(ItemText(dialog, edt1), L"");

  // A double click on a file takes it.
  DoubleClickRow(dialog, 0);
  BOOL result = FALSE;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_TRUE(result);
  EXPECT_EQ(std::string(buffer_), folder_ + "/sub/d.png");
  // The record reports the filter in use at the end, counted from 1.
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  std::lock_guard<std::mutex> lock(g_hook.mutex);
  // The opening folder counts as one change; the double click into sub, the way back up and the
  // typed name make the other three.
  EXPECT_EQ(std::count(g_hook.codes.begin(), g_hook.codes.end(), CDN_FOLDERCHANGE), 4);
}

TEST_F(FileDialogTest, NamesThatCannotBeTakenAreRefusedAndTheDialogStays) {
  struct Case {
    DWORD flags;
    const wchar_t* text;
    const wchar_t* says;
  };
  // The first five fail on the form of the text: an open quote, a bare name after a quoted one, an
  // empty name, a path among several names, and several names without OFN_ALLOWMULTISELECT. The
  // last three are well formed and fail because a flag demands a file or folder that is not there.
  const Case cases[] = {
      {OFN_ALLOWMULTISELECT, L"\"a.png\" \"b.JPG", L"文件名无效"},
      {OFN_ALLOWMULTISELECT, L"\"a.png\" b.JPG", L"文件名无效"},
      {OFN_ALLOWMULTISELECT, L"\"a.png\" \"\"", L"文件名无效"},
      {OFN_ALLOWMULTISELECT, L"\"a.png\" \"sub/d.png\"", L"文件名无效"},
      {0, L"\"a.png\" \"b.JPG\"", L"文件名无效"},
      {OFN_FILEMUSTEXIST, L"missing.png", L"找不到文件"},
      {OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT, L"\"a.png\" \"missing.png\"", L"找不到文件"},
      {OFN_PATHMUSTEXIST, L"nowhere/x.png", L"路径不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    OPENFILENAMEA ofn = Ofn(OFN_EXPLORER | c.flags);
    DialogThread<BOOL> shown([&] { return GetOpenFileNameA(&ofn); });
    HWND dialog = FindDialog(L"打开", IsFileDialog);
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextW(dialog, edt1, c.text);
    Press(dialog, IDOK);
    // The message box has the same title as the file dialog, so only the predicate tells them
    // apart.
    HWND box = FindDialog(L"打开", IsMessageBox);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(ItemText(box, 0xFFFF).find(c.says), std::wstring::npos);
    EXPECT_FALSE(IsWindowEnabled(dialog));
    Press(box, IDOK);
    // The file dialog is disabled while the box runs; waiting keeps the cancel click from arriving
    // too early.
    ASSERT_TRUE(Gone(box));
    EXPECT_TRUE(IsWindow(dialog));
    Press(dialog, IDCANCEL);
    BOOL result = TRUE;
    ASSERT_TRUE(shown.Wait(&result));
    EXPECT_FALSE(result);
  }
}

TEST_F(FileDialogTest, ABufferTooSmallAnswersTheSizeNeeded) {
  // Always too short: the folder ends in "/pictures", 9 characters, so the answer needs at least 9
  // + 1 + 6 + 6 + 1 = 23.
  OPENFILENAMEA ofn = Ofn(OFN_EXPLORER | OFN_ALLOWMULTISELECT, 20);
  DialogThread<Outcome> shown([&] { return Open(&ofn); });
  HWND dialog = FindDialog(L"打开", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextW(dialog, edt1, L"\"a.png\" \"b.JPG\"");
  Press(dialog, IDOK);
  Outcome result{TRUE, 0};
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_FALSE(result.chosen);
  EXPECT_EQ(result.error, static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  WORD needed = 0;
  // On this failure the start of the buffer holds the size needed as a WORD, not text.
  std::memcpy(&needed, buffer_, sizeof needed);
  // Folder and terminator, two names of 5 characters with theirs, and the closing null: a folder
  // of 30 characters needs 44.
  EXPECT_EQ(needed, folder_.size() + 1 + 6 + 6 + 1);
}

TEST_F(FileDialogTest, TheHookHearsTheDialogAndCanKeepItOpen) {
  OPENFILENAMEA ofn = Ofn(OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT | OFN_ENABLETEMPLATE);
  // Set before the dialog's thread starts, so no lock is needed yet.
  g_hook.refuse = 1;
  DialogThread<BOOL> shown([&] { return GetOpenFileNameA(&ofn); });
  HWND dialog = FindDialog(L"打开", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextW(dialog, edt1, L"\"a.png\" \"b.JPG\"");
  Press(dialog, IDOK);
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard<std::mutex> lock(g_hook.mutex);
    return g_hook.specs.size() == 1;
  }));
  SendMessageW(dialog, WM_NULL, 0, 0);  // the hook's answer has been read
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_FALSE(shown.done());
  SetDlgItemTextW(dialog, edt1, L"a.png");
  Press(dialog, IDOK);
  BOOL result = FALSE;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_TRUE(result);
  EXPECT_EQ(std::string(buffer_), folder_ + "/a.png");
  std::lock_guard<std::mutex> lock(g_hook.mutex);
  EXPECT_EQ(g_hook.init, reinterpret_cast<LPARAM>(&ofn));
  EXPECT_EQ(g_hook.parent_seen, dialog);
  ASSERT_GE(g_hook.codes.size(), 4u);
  EXPECT_EQ(g_hook.codes[0], CDN_INITDONE);
  EXPECT_EQ(g_hook.codes[1], CDN_FOLDERCHANGE);
  EXPECT_EQ(std::count(g_hook.codes.begin(), g_hook.codes.end(), CDN_FILEOK), 2);
  // The hook is given the text as typed, quotes included, and not the full path. The vetoed
  // attempt is logged too.
  EXPECT_EQ(g_hook.specs, (std::vector<std::string>{"\"a.png\" \"b.JPG\"", "a.png"}));
}

TEST_F(FileDialogTest, SavingAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  OPENFILENAMEA ofn = Ofn(OFN_EXPLORER | OFN_OVERWRITEPROMPT);
  ofn.lpstrDefExt = "png";
  ofn.lpstrTitle = "保存图片";
  DialogThread<BOOL> shown([&] { return GetSaveFileNameA(&ofn); });
  HWND dialog = FindDialog(L"保存图片", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ItemText(dialog, IDOK), L"保存");
  // Without an extension this becomes a.png, which SetUp has created, so the overwrite question
  // must appear.
  SetDlgItemTextW(dialog, edt1, L"a");
  Press(dialog, IDOK);
  HWND ask = FindDialog(L"确认另存为", IsMessageBox);
  ASSERT_NE(ask, nullptr);
  EXPECT_NE(ItemText(ask, 0xFFFF).find(L"a.png 已存在"), std::wstring::npos);
  Press(ask, IDNO);
  ASSERT_TRUE(Gone(ask));
  EXPECT_TRUE(IsWindow(dialog));
  // No new.png exists, so this name is taken without a question.
  SetDlgItemTextW(dialog, edt1, L"new");
  Press(dialog, IDOK);
  BOOL result = FALSE;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_TRUE(result);
  EXPECT_EQ(std::string(buffer_), folder_ + "/new.png");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/new.png")) << "the dialog only names the file";
}

// Needs no second thread: both calls are refused before a window opens, so they return at once and
// leave their error on this thread.
TEST(FileDialog, ARecordOfAnotherSizeIsRefused) {
  char buffer[260] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = 88;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = sizeof buffer;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  ofn.lStructSize = sizeof ofn;
  // The size is now right, so the refusal comes from the zero buffer length, with an error code of
  // its own.
  ofn.nMaxFile = 0;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
}

}  // namespace
