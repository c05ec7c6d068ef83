// The picture dialog over the layer's real open dialog, driven as a user:
// one path, a folder with several names (long ones too), cancel, the
// five-picture hook on OK and on a selection in the list, and the modes
// that collect nothing.
#include "tools/FileDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/dialogs/tests/dialog_test_support.h"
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

constexpr char kWarning[] = "最多选择5张图片!";

class FileDialogTest : public ::testing::Test {
 protected:
  // Seven pictures are enough to go past the limit of five. The non-ASCII folder name also checks
  // how paths are converted.
  void SetUp() override {
    folder_ = root_.path() + "/相册";
    std::filesystem::create_directories(folder_);
    for (const std::string& name : Names(7)) std::ofstream(folder_ + "/" + name) << name;
  }
  // Odd numbers become .png and even ones .jpg: Names(3) gives p1.png, p2.jpg and p3.png.
  static std::vector<std::string> Names(int n, const std::string& stem = "p") {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back(stem + std::to_string(i) + (i % 2 ? ".png" : ".jpg"));
    return names;
  }
  // Builds the form in which the name field takes several files, "p1.png" "p2.jpg". Characters are
  // widened one by one, which is correct for ASCII names only.
  static std::wstring Quoted(const std::vector<std::string>& names) {
    std::wstring text;
    for (const std::string& n : names) text += (text.empty() ? L"\"" : L" \"") + std::wstring(n.begin(), n.end()) + L"\"";
    return text;
  }
  std::vector<std::string> Paths(const std::vector<std::string>& names) const {
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(folder_ + "/" + n);
    return paths;
  }
  // A dialog for pictures to add, shown from the picture folder.
  void Prepare(FileDialog* dialog) const {
    dialog->mode = FileDialog::kOpen;
    dialog->dialog.Flags = FileDialog::kAddPictureFlags;
    // Only the pointer is stored here, so folder_ must stay unchanged while the dialog is in use.
    dialog->dialog.lpstrInitialDir = folder_.c_str();
  }
  // Warns, and the dialog stays open after the warning is closed.
  static void ExpectWarning(HWND dialog) {
    HWND box = FindDialog(L"错误", IsMessageBox);
    ASSERT_NE(box, nullptr);
    // 0xFFFF is the control id of the text in a Windows message box.
    EXPECT_EQ(ItemText(box, 0xFFFF), L"最多选择5张图片!");
    Press(box, IDOK);
    ASSERT_TRUE(Gone(box));
    EXPECT_TRUE(IsWindow(dialog));
  }

  testing_support::TempDataRoot root_;
  std::string folder_;
};

TEST_F(FileDialogTest, OnePathOrAFolderWithSeveralNames) {
  struct Case {
    std::wstring typed;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {L"p1.png", Paths({"p1.png"})},
      {Quoted(Names(3)), Paths(Names(3))},
      {Quoted(Names(5)), Paths(Names(5))},
  };
  // One picker serves all rounds, so each Show must replace the files of the round before.
  FileDialog picker;
  Prepare(&picker);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.size());
    // Show returns only when the dialog closes, so it runs on its own thread while the test acts
    // as the user.
    DialogThread<int> shown([&] { return picker.Show(); });
    HWND dialog = FindDialog(L"打开", IsFileDialog);
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextW(dialog, edt1, c.typed.c_str());
    Press(dialog, IDOK);
    int result = 0;
    ASSERT_TRUE(shown.Wait(&result));
    EXPECT_NE(result, 0);
    EXPECT_EQ(picker.GetFiles(), c.files);
  }
  // A cancel after a choice leaves nothing chosen.
  DialogThread<int> shown([&] { return picker.Show(); });
  HWND dialog = FindDialog(L"打开", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  Press(dialog, IDCANCEL);
  // Starts at 1 so that the 0 below must come from Show.
  int result = 1;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(picker.GetFiles().empty());
}

TEST_F(FileDialogTest, LongNamesAreNotCutOff) {
  // Each name has 185 characters. Quoted and separated by spaces, the five take 939, far more than
  // a buffer of MAX_PATH (260) could hold.
  const std::vector<std::string> names = Names(5, std::string(180, 'x'));
  for (const std::string& name : names) std::ofstream(folder_ + "/" + name) << name;
  FileDialog picker;
  Prepare(&picker);
  DialogThread<int> shown([&] { return picker.Show(); });
  HWND dialog = FindDialog(L"打开", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextW(dialog, edt1, Quoted(names).c_str());
  Press(dialog, IDOK);
  int result = 0;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_NE(result, 0);
  EXPECT_EQ(picker.GetFiles(), Paths(names));
}

TEST_F(FileDialogTest, SixPicturesAreRefusedAndTheDialogStaysOpen) {
  FileDialog picker;
  Prepare(&picker);
  DialogThread<int> shown([&] { return picker.Show(); });
  HWND dialog = FindDialog(L"打开", IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextW(dialog, edt1, Quoted(Names(6)).c_str());
  Press(dialog, IDOK);
  ExpectWarning(dialog);
  // The refused OK must not have ended Show.
  EXPECT_FALSE(shown.done());

  // Choosing a sixth in the list warns as well.
  SetDlgItemTextW(dialog, edt1, L"");
  HWND list = GetDlgItem(dialog, lst1);
  // Rows are 24 pixels high and the extra 12 hits the middle, so the fifth row is clicked at y =
  // 108. Ctrl adds a row to the selection instead of replacing it.
  for (int row = 0; row < 5; ++row)
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(40, row * 24 + 12));
  EXPECT_EQ(ItemText(dialog, edt1), Quoted({"p1.png", "p2.jpg", "p3.png", "p4.jpg", "p5.png"}));
  // Posted instead of sent: the sixth choice opens a modal warning, and SendMessage would not
  // return until someone closed it.
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(40, 5 * 24 + 12));
  ExpectWarning(dialog);
  const std::string shot = testing::TempDir() + "file_dialog_six_pictures.png";
  ASSERT_TRUE(testing_support::SaveWindowPng(dialog, shot));
  std::printf("screenshot: %s\n", shot.c_str());

  // Five names are allowed, so the same dialog can still be completed after two warnings.
  SetDlgItemTextW(dialog, edt1, Quoted(Names(5)).c_str());
  Press(dialog, IDOK);
  int result = 0;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_NE(result, 0);
  EXPECT_EQ(picker.GetFiles(), Paths(Names(5)));
}

TEST_F(FileDialogTest, TheQuestionPictureTakesOneFileAndOtherModesCollectNothing) {
  FileDialog picker;
  picker.mode = FileDialog::kOpen;
  picker.dialog.Flags = FileDialog::kQuestionPictureFlags;
  picker.dialog.lpstrInitialDir = folder_.c_str();
  {
    DialogThread<int> shown([&] { return picker.Show(); });
    HWND dialog = FindDialog(L"打开", IsFileDialog);
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextW(dialog, edt1, (std::wstring(L"\"p1.png\" \"p2.jpg\"")).c_str());
    Press(dialog, IDOK);  // one file only: the quoted pair is no name
    HWND box = FindDialog(L"打开", IsMessageBox);
    ASSERT_NE(box, nullptr);
    Press(box, IDOK);
    ASSERT_TRUE(Gone(box));
    // The dialog survived the error message and now accepts a single name.
    SetDlgItemTextW(dialog, edt1, L"p2.jpg");
    Press(dialog, IDOK);
    int result = 0;
    ASSERT_TRUE(shown.Wait(&result));
    EXPECT_NE(result, 0);
    EXPECT_EQ(picker.GetFiles(), Paths({"p2.jpg"}));
  }
  // Saving shows a dialog, but Show returns 0 even after OK.
  picker.mode = FileDialog::kSave;
  {
    DialogThread<int> shown([&] { return picker.Show(); });
    HWND dialog = FindDialog(L"另存为", IsFileDialog);
    ASSERT_NE(dialog, nullptr);
    SetDlgItemTextW(dialog, edt1, L"saved.png");
    Press(dialog, IDOK);
    int result = 1;
    ASSERT_TRUE(shown.Wait(&result));
    EXPECT_EQ(result, 0);
  }
  // A mode that is neither open nor save returns 0 at once. The call runs on the test thread,
  // where a dialog would wait with nobody to close it.
  picker.mode = 3;
  EXPECT_EQ(picker.Show(), 0);
}

}  // namespace
