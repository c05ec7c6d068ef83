// The classroom guide, the pen repair help and the warning banner: the
// guide's steps, the pen window's result codes and its driver installer,
// the warning types with their texts, heights and pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "aulix_st/tests/window_support.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/window_png.h"
#include "windows/ClassroomGuideWnd.h"
#include "windows/PenRepairWnd.h"
#include "windows/RiskWarningWnd.h"

using namespace DuiLib;
using aulix_test::Click;
using aulix_test::PostClick;
using aulix_test::Text;
using aulix_test::Tracked;
using aulix_test::Visible;

namespace {

// Walks through all three steps in order, since each click hides the button just used and shows
// the next one.
TEST(ClassroomGuide, OnePicturePerClickThenCloses) {
  aulix_test::UseLibrarySkin();
  bool deleted = false;
  auto* guide = new Tracked<ClassroomGuideWnd>(&deleted);
  // Created with zero width and height, so the 1024 by 644 checked next has to come from the
  // window itself.
  ASSERT_NE(guide->Create(nullptr, L"guide", WS_POPUP | WS_VISIBLE, WS_EX_LAYERED, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(aulix_test::WindowSize(guide->GetHWND()).cx, 1024);
  EXPECT_EQ(aulix_test::WindowSize(guide->GetHWND()).cy, 644);
  // One digit per control in the order of the list: "10000" means only button_01 is visible,
  // "00111" the third button with both labels.
  auto shown = [&] {
    std::wstring s;
    for (const wchar_t* name : {L"button_01", L"button_02", L"button_03", L"label1", L"label2"})
      s += Visible(guide, name) ? L"1" : L"0";
    return s;
  };
  EXPECT_EQ(shown(), L"10000");
  guide->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(guide->GetHWND(), aulix_test::ShotPath("guide_wnd_st_1.png")));
  ASSERT_TRUE(Click(guide, L"button_01"));
  EXPECT_EQ(shown(), L"01000");
  ASSERT_TRUE(Click(guide, L"button_02"));
  EXPECT_EQ(shown(), L"00111");
  guide->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(guide->GetHWND(), aulix_test::ShotPath("guide_wnd_st_3.png")));
  // Posted, not sent: the click has to wait in the queue until ShowModal runs its loop. Handled at
  // once, it would close the window before there was a loop to end.
  ASSERT_TRUE(PostClick(guide, L"button_03"));
  EXPECT_EQ(guide->ShowModal(), ClassroomGuideWnd::kDone);
  EXPECT_TRUE(deleted);
}

class PenRepairTest : public ::testing::Test {
 protected:
  void SetUp() override { aulix_test::UseLibrarySkin(); }
  // The installer is set on the class, not on a window, so a path left by one test would be used
  // by the next.
  void TearDown() override { PenRepairWnd::SetDriverInstaller(L"msiexec.exe"); }
  // The kind is set before Create, so it is known when the window builds its controls. Callers
  // don't delete the result: closing the window does that, and sets the flag.
  PenRepairWnd* Make(int kind, bool* deleted) {
    auto* wnd = new Tracked<PenRepairWnd>(deleted, 0);
    wnd->SetKind(kind);
    EXPECT_NE(wnd->Create(nullptr, L"pen_repair", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 0, 0, 0), nullptr);
    return wnd;
  }
};

TEST_F(PenRepairTest, ButtonsEndWithTheirCodes) {
  // Only kind 2 labels the cancel button 取消. The others show 跳过, including 7, a kind beyond those
  // used elsewhere. The code returned follows the button, not the label.
  struct Case {
    int kind;
    const wchar_t* button;
    UINT code;
    const wchar_t* cancel_text;
  } cases[] = {
      {0, L"btnCancel", PenRepairWnd::kSkipped, L"跳过"}, {2, L"btnCancel", PenRepairWnd::kSkipped, L"取消"},
      {1, L"btnClose", PenRepairWnd::kClosed, L"跳过"},   {3, L"btnClose", PenRepairWnd::kClosed, L"跳过"},
      {2, L"btnRetry", PenRepairWnd::kRetry, L"取消"},    {7, L"btnCancel", PenRepairWnd::kSkipped, L"跳过"},
  };
  for (const Case& c : cases) {
    bool deleted = false;
    PenRepairWnd* wnd = Make(c.kind, &deleted);
    // Make asks for WS_CAPTION on purpose; the window has to strip it from its own style.
    EXPECT_EQ(GetWindowLongW(wnd->GetHWND(), GWL_STYLE) & WS_CAPTION, 0) << c.kind;
    EXPECT_EQ(Text(wnd, L"btnCancel"), c.cancel_text) << c.kind;
    ASSERT_TRUE(PostClick(wnd, c.button));
    EXPECT_EQ(wnd->ShowModal(), c.code) << c.kind << " " << c.button;
    EXPECT_TRUE(deleted);
  }
}

TEST_F(PenRepairTest, RetryOutsideKindTwoAndTheRobotDoNothing) {
  // Retry ends the dialog for kind 2 alone, so for these kinds the window must still exist after
  // both clicks.
  for (int kind : {0, 1, 3}) {
    bool deleted = false;
    PenRepairWnd* wnd = Make(kind, &deleted);
    ASSERT_TRUE(Click(wnd, L"btnRetry"));
    ASSERT_TRUE(Click(wnd, L"btnRobot"));
    EXPECT_TRUE(IsWindow(wnd->GetHWND())) << kind;
    if (kind == 0) {
      wnd->m_PaintManager.PaintNow();
      EXPECT_TRUE(testing_support::SaveWindowPng(wnd->GetHWND(), aulix_test::ShotPath("pen_repair_wnd_st.png")));
    }
    // Nothing has closed the window, so the test does, and this way of ending must free the object
    // too.
    DestroyWindow(wnd->GetHWND());
    EXPECT_TRUE(deleted);
  }
}

TEST_F(PenRepairTest, DriverButtonStartsTheInstallerAndStaysOpen) {
  // Holds whatever the order of the tests, because TearDown puts this default back.
  EXPECT_EQ(PenRepairWnd::DriverInstaller(), L"msiexec.exe");
  std::string dir = testing::TempDir() + "aulix_pen_repair";
  std::filesystem::create_directories(dir);
  std::string out = dir + "/args.txt", script = dir + "/record_args.sh";
  std::filesystem::remove(out);
  // The script stands in for the installer and writes each argument on a line of its own, so an
  // argument split at a blank would show up. The temporary stream closes at the end of the
  // statement, before the script can be started.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << out << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  PenRepairWnd::SetDriverInstaller(::Utf8ToWide(script));

  bool deleted = false;
  PenRepairWnd* wnd = Make(0, &deleted);
  ASSERT_TRUE(Click(wnd, L"btnTStudy"));
  // Reads the file afresh on every call, since the script writes it from another process. A
  // missing or half-written file simply doesn't match yet.
  auto read = [&] {
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Three arguments: the install switch, the package path next to the program, and the switch for
  // the user interface.
  const std::string expected = "/i\n" + GetExeDirectory() + "/SPCD1.8.msi\n/qf\n";
  // Messages are pumped while waiting, so the window keeps working as it would in use.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return read() == expected; })) << read();
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));

  // No installer: the window stays as it is.
  PenRepairWnd::SetDriverInstaller(L"/no/such/installer");
  ASSERT_TRUE(Click(wnd, L"btnTStudy"));
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
  DestroyWindow(wnd->GetHWND());
}

TEST(RiskWarning, EachTypeHasItsTextHeightAndPicture) {
  aulix_test::UseLibrarySkin();
  bool deleted = false;
  auto* wnd = new Tracked<RiskWarningWnd>(&deleted);
  wnd->ShowWarning(1);  // no window yet: nothing happens
  ASSERT_NE(wnd->Create(nullptr, L"risk", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  struct Case {
    int type, height;
    const wchar_t* picture;
    const wchar_t* starts;
  } cases[] = {
      {1, 108, L"warn_bk_image3", L"尊敬的老师，您当前的言论、行为涉嫌违反国家相关法律"},
      {2, 90, L"warn_bk_image3", L"尊敬的老师，您当前的言论、行为涉嫌非法内容"},
      {3, 110, L"warn_bk_image3", L"尊敬的老师，为保持您良好的教师形象，请注意沟通态度"},
      {4, 90, L"warn_bk_image3", L"尊敬的老师，为保持您良好的教师形象，请勿在教室内抽烟喝酒！"},
      {5, 110, L"warn_bk_image2", L"尊敬的老师，为保持您良好的教师形象，请注意您言论的真实性"},
      {6, 90, L"warn_bk_image1", L"尊敬的老师，为保持您良好的教师形象，请注意衣着整洁"},
      {7, 93, L"warn_bk_image1", L"尊敬的老师，请保持胸部以上区域在视频正中央"},
  };
  // Looked up once and read for each type, so a picture that wasn't replaced would show as the
  // previous one.
  CControlUI* layout = wnd->m_PaintManager.FindControl(L"main_layout");
  for (const Case& c : cases) {
    wnd->ShowWarning(c.type);
    RECT client{};
    GetClientRect(wnd->GetHWND(), &client);
    // The width is the same for all types; only the height varies.
    EXPECT_EQ(client.right, 450) << c.type;
    EXPECT_EQ(client.bottom, c.height) << c.type;
    std::wstring text = Text(wnd, L"risk_content");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the expected words.
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.type;
    EXPECT_EQ(std::wstring(layout->GetBkImage()),
              std::wstring(L"file='images/risk/") + c.picture + L".png' corner='20,20,20,20' ")
        << c.type;
  }
  // Type 7 was the last in the loop, so its text is still shown and can be compared in full.
  EXPECT_EQ(Text(wnd, L"risk_content"),
            L"尊敬的老师，请保持胸部以上区域在视频正中央，请保持您的坐姿端正，房间背景明亮，摄像头清晰!");
  wnd->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(wnd->GetHWND(), aulix_test::ShotPath("risk_warning_wnd_7.png")));
  // Besides the picture, this sets the state for the loop below: type 3 leaves the height at 110,
  // which the unknown types must not change.
  wnd->ShowWarning(3);
  wnd->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(wnd->GetHWND(), aulix_test::ShotPath("risk_warning_wnd_3.png")));

  // Other types leave text, size and picture.
  wnd->SetWarningText(L"自定义提醒");
  for (int type : {0, 8, -1}) {
    wnd->ShowWarning(type);
    EXPECT_EQ(Text(wnd, L"risk_content"), L"自定义提醒") << type;
    EXPECT_EQ(aulix_test::WindowSize(wnd->GetHWND()).cy, 110) << type;
  }
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted);
}

}  // namespace
