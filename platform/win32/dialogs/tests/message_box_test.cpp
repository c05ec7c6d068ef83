// The layer's message box, headless: its buttons and their labels by type,
// what Enter, Escape and clicks answer, the owner disabled while it shows,
// the default caption, a WM_QUIT met in its loop, and its picture.
#include <win32/dialog.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "testing/window_png.h"

namespace {

using dialog_test::DialogThread;
using dialog_test::FindDialog;
using dialog_test::ItemText;
using dialog_test::Press;

// One button a box must show: the id it is looked up by and the label it must carry. The label is
// held as a wide literal, so a table entry owns no text.
struct Button {
  int id;
  const wchar_t* label;
};

// MessageBoxW blocks until it is answered, so each case runs it through DialogThread while the
// test body finds the box by its caption, inspects it and presses a button. Every case waits for
// its box to return before the next one opens, since all of them share the same caption and
// FindDialog could otherwise meet the wrong box.
TEST(MessageBox, ButtonsAnswerTheirIds) {
  struct Case {
    UINT type;
    std::vector<Button> buttons;
    int pressed;
  };
  const Case cases[] = {
      {MB_OK, {{IDOK, L"确定"}}, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, {{IDOK, L"确定"}, {IDCANCEL, L"取消"}}, IDCANCEL},
      {MB_YESNO | MB_ICONWARNING, {{IDYES, L"是"}, {IDNO, L"否"}}, IDNO},
      {MB_YESNOCANCEL, {{IDYES, L"是"}, {IDNO, L"否"}, {IDCANCEL, L"取消"}}, IDYES},
      {MB_RETRYCANCEL | MB_ICONERROR, {{IDRETRY, L"重试"}, {IDCANCEL, L"取消"}}, IDRETRY},
      {MB_ABORTRETRYIGNORE, {{IDABORT, L"中止"}, {IDRETRY, L"重试"}, {IDIGNORE, L"忽略"}}, IDIGNORE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DialogThread<int> shown([&] { return MessageBoxW(nullptr, L"要继续吗？", L"提示", c.type); });
    HWND box = FindDialog(L"提示");
    ASSERT_NE(box, nullptr);
    // The message text is an item of the box as well, read under id 0xFFFF.
    EXPECT_EQ(ItemText(box, 0xFFFF), L"要继续吗？");
    for (const Button& b : c.buttons) EXPECT_EQ(ItemText(box, b.id), b.label) << b.id;
    // Checks both directions: a listed button must exist and an unlisted one must not. For MB_OK
    // only IDOK is listed, so the other six ids must give null.
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO, IDRETRY, IDABORT, IDIGNORE}) {
      bool listed = false;
      for (const Button& b : c.buttons) listed = listed || b.id == id;
      EXPECT_EQ(GetDlgItem(box, id) != nullptr, listed) << id;
    }
    ASSERT_TRUE(Press(box, c.pressed));
    int result = 0;
    ASSERT_TRUE(shown.Wait(&result));
    EXPECT_EQ(result, c.pressed);
    // Looked at only after Wait, because the window must be gone by the time MessageBoxW has
    // returned.
    EXPECT_FALSE(IsWindow(box));
  }
}

// The key is posted to the button rather than sent, so it passes through the box's own message
// loop, where dialog keys are handled.
TEST(MessageBox, EnterAndEscape) {
  struct Case {
    UINT type;
    WPARAM key;
    int expected;  // 0: the box stays
  };
  // Enter answers the default button: MB_DEFBUTTON2 moves that to the second of Yes, No and
  // Cancel, hence IDNO. Escape answers IDCANCEL where there is a Cancel button, and IDOK when OK
  // is the only one.
  const Case cases[] = {
      {MB_OK, VK_RETURN, IDOK},
      {MB_OK, VK_ESCAPE, IDOK},
      {MB_OKCANCEL, VK_RETURN, IDOK},
      {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, VK_RETURN, IDNO},
      {MB_YESNO, VK_ESCAPE, 0},  // no way out but a button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.key));
    DialogThread<int> shown([&] { return MessageBoxW(nullptr, L"按键", L"键", c.type); });
    HWND box = FindDialog(L"键");
    ASSERT_NE(box, nullptr);
    // The key reaches the focused button, the default one.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (GetWindowLongW(child, GWL_STYLE) & BS_DEFPUSHBUTTON) PostMessageW(child, WM_KEYDOWN, c.key, 0);
    int result = 0;
    if (c.expected) {
      ASSERT_TRUE(shown.Wait(&result));
      EXPECT_EQ(result, c.expected);
    } else {
      // The wait has to time out, which costs this case a full second. The box is then closed with
      // No, so that its thread can finish and the second Wait can collect the answer.
      EXPECT_FALSE(shown.Wait(&result, std::chrono::seconds(1)));
      ASSERT_TRUE(Press(box, IDNO));
      ASSERT_TRUE(shown.Wait(&result));
      EXPECT_EQ(result, IDNO);
    }
  }
}

TEST(MessageBox, TheOwnerWaitsDisabledAndANullCaptionSaysError) {
  // Written on the dialog's thread and read by the test body. It is set before MessageBoxW is
  // called, so once the box has been found it holds the owner.
  std::atomic<HWND> owner{nullptr};
  DialogThread<int> shown([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"message_box_owner";
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 100, 100, 800, 600, nullptr, nullptr,
                            nullptr, nullptr);
    const int result = MessageBoxW(owner, L"最多选择5张图片!", nullptr, MB_ICONWARNING);
    // Read before DestroyWindow, since a destroyed window has no enabled state left to ask for.
    const bool enabled_after = IsWindowEnabled(owner);
    DestroyWindow(owner);
    // Folds two checks into one result: -1 is no button id, so an owner left disabled fails the
    // IDOK comparison at the end.
    return enabled_after ? result : -1;
  });
  HWND box = FindDialog(L"错误");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(owner));
  // Centred on the owner.
  RECT r{};
  GetWindowRect(box, &r);
  // The owner is 800 by 600 at (100, 100), so its centre is (100 + 400, 100 + 300) = (500, 400).
  // The tolerance of 2 absorbs the rounding of halved odd sizes.
  EXPECT_NEAR((r.left + r.right) / 2, 500, 2);
  EXPECT_NEAR((r.top + r.bottom) / 2, 400, 2);

  // A box can be found before it has drawn itself, so the picture and the pixel search wait for
  // its painting. Both must also come before the press that closes it.
  ASSERT_TRUE(dialog_test::WaitUntil([&] { return dialog_test::Painted(box); }));
  const std::string path = testing::TempDir() + "message_box_warning.png";
  ASSERT_TRUE(testing_support::SaveWindowPng(box, path));
  std::printf("screenshot: %s\n", path.c_str());
  testing_support::WindowPixels px;
  ASSERT_TRUE(testing_support::ReadWindowPixels(box, &px));
  // The warning triangle is orange.
  bool orange = false;
  // Searches the left 80 columns from row 32 down and stops at the first exact match. The mask
  // drops the top byte, so only the colour counts.
  for (int y = 32; y < px.height && !orange; ++y)
    for (int x = 0; x < 80 && !orange; ++x) orange = (px.At(x, y) & 0xFFFFFF) == 0xF5A623;
  EXPECT_TRUE(orange);

  ASSERT_TRUE(Press(box, IDOK));
  int result = 0;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_EQ(result, IDOK) << "the owner is enabled again afterwards";
}

TEST(MessageBox, AQuitInItsLoopClosesItAndStaysQueued) {
  std::atomic<DWORD> thread{0};
  std::atomic<bool> quit_seen{false};
  DialogThread<int> shown([&] {
    thread = GetCurrentThreadId();
    const int result = MessageBoxW(nullptr, L"退出", L"退出中", MB_OKCANCEL);
    MSG msg;
    // Has to run on the thread that showed the box, because WM_QUIT belongs to that thread's
    // queue. The value 3 is the exit code posted below, so the quit found here is the same one,
    // still carrying its code.
    quit_seen = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && msg.wParam == 3;
    return result;
  });
  // Finding the box also proves that the thread id has been stored and that the thread has a
  // message queue, without which PostThreadMessageW would fail.
  ASSERT_NE(FindDialog(L"退出中"), nullptr);
  PostThreadMessageW(thread, WM_QUIT, 3, 0);
  int result = 0;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(quit_seen);
}

}  // namespace
