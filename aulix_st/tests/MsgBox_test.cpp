// The classroom's message boxes: rows and buttons by option, modal results,
// the parent's state, the early-leave box's time text.
#include <gtest/gtest.h>

#include <string>

#include "aulix_st/tests/window_support.h"
#include "testing/window_png.h"
#include "windows/MsgBox.h"

using namespace DuiLib;
using aulix_test::PostClick;
using aulix_test::Text;
using aulix_test::Visible;

namespace {

bool Topmost(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

struct Seen {
  std::wstring content, ok, cancel;
  bool content_shown = false, ok_shown = false, cancel_shown = false, spacer_shown = false;
  bool html = false, topmost = false, parent_disabled = false, centred = false, zoomed = false;
  int ok_centre_offset = 0;  // the confirm button's centre less the box's
};

// Show runs its own modal loop: the box posts the test's action once it is
// up and laid out, after noting what it shows.
template <class Box>
class Scripted : public Box {
 public:
  explicit Scripted(std::wstring action, std::wstring content_name = L"content")
      : action_(std::move(action)), content_name_(std::move(content_name)) {}
  Seen seen;

 protected:
  static constexpr UINT kAct = WM_APP + 1;
  void InitWindow() override {
    Box::InitWindow();
    this->PostMessage(kAct);
  }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg != kAct) return Box::HandleMessage(uMsg, wParam, lParam);
    this->m_PaintManager.UpdateLayout();
    HWND hwnd = this->GetHWND();
    seen.content = Text(this, content_name_.c_str());
    seen.ok = Text(this, L"btnOK");
    seen.cancel = Text(this, L"btnCancle");
    seen.content_shown = Visible(this, L"content_layout");
    seen.ok_shown = Visible(this, L"btnOK");
    seen.cancel_shown = Visible(this, L"btnCancle");
    seen.spacer_shown = Visible(this, L"ctrl");
    if (auto* label = static_cast<CLabelUI*>(this->m_PaintManager.FindControl(content_name_.c_str())))
      seen.html = label->IsShowHtml();
    seen.topmost = Topmost(hwnd);
    HWND owner = GetWindow(hwnd, GW_OWNER);
    seen.parent_disabled = owner && !IsWindowEnabled(owner);
    if (owner) {
      RECT o{}, b{};
      GetWindowRect(owner, &o);
      GetWindowRect(hwnd, &b);
      seen.centred = std::abs((o.left + o.right) - (b.left + b.right)) <= 1 &&
                     std::abs((o.top + o.bottom) - (b.top + b.bottom)) <= 1;
    }
    RECT ok = this->m_PaintManager.FindControl(L"btnOK")->GetPos(), client{};
    GetClientRect(hwnd, &client);
    seen.ok_centre_offset = (ok.left + ok.right) / 2 - client.right / 2;
    // A caption double click never maximises the box.
    SendMessageW(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    seen.zoomed = IsZoomed(hwnd) != FALSE;
    if (action_ == L"alt-f4") {
      this->PostMessage(WM_SYSKEYDOWN, VK_F4, 1 << 29);
      this->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
      EXPECT_TRUE(PostClick(this, action_.c_str())) << "no visible " << action_;
    }
    return 0;
  }

 private:
  std::wstring action_, content_name_;
};

class Parent : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"aulix_msgbox_parent"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"640,480\"><VerticalLayout bkcolor=\"#FFEEEEEE\" /></Window>";
  }
};

class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    ASSERT_NE(parent.Create(nullptr, L"parent", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    SetWindowPos(parent.GetHWND(), nullptr, 100, 60, 640, 480, SWP_NOZORDER);
  }
  void TearDown() override { DestroyWindow(parent.GetHWND()); }
  MsgBoxOptions Options(std::wstring content, std::wstring ok, std::wstring cancel) {
    MsgBoxOptions o;
    o.parent = parent.GetHWND();
    o.content = std::move(content);
    o.confirm_text = std::move(ok);
    o.cancel_text = std::move(cancel);
    return o;
  }
  Parent parent;
};

TEST_F(MsgBoxTest, ModalResultIsTrueOnlyForTheConfirmButton) {
  struct Case {
    const wchar_t* action;
    bool expected;
  } cases[] = {{L"btnOK", MsgBox::kConfirmed},
               {L"btnCancle", MsgBox::kNotConfirmed},
               {L"btnClose", MsgBox::kNotConfirmed},
               {L"alt-f4", MsgBox::kNotConfirmed}};
  for (const Case& c : cases) {
    Scripted<MsgBox> box(c.action);
    EXPECT_EQ(box.Show(Options(L"确定要下课吗？", L"确定", L"取消")), c.expected) << c.action;
    EXPECT_FALSE(IsWindow(box.GetHWND())) << c.action;
    EXPECT_TRUE(box.seen.parent_disabled) << c.action;
    EXPECT_TRUE(box.seen.topmost) << c.action;
    EXPECT_TRUE(box.seen.centred) << c.action;
    EXPECT_FALSE(box.seen.zoomed) << c.action;
    EXPECT_TRUE(IsWindowEnabled(parent.GetHWND())) << c.action;
  }
}

TEST_F(MsgBoxTest, OptionsChooseTheRowsAndButtons) {
  struct Case {
    const wchar_t* name;
    MsgBoxOptions options;
    const wchar_t* action;
    bool content_shown, ok_shown, cancel_shown, html;
  } cases[] = {
      {L"both", Options(L"老师邀请你上台", L"同意", L"拒绝"), L"btnCancle", true, true, true, false},
      {L"html", Options(L"{b}网络{/b}较差", L"确定", L"取消"), L"btnOK", true, true, true, true},
      {L"no content", Options(L"", L"确定", L"取消"), L"btnOK", false, true, true, false},
      {L"confirm only", Options(L"已保存", L"确定", L""), L"btnOK", true, true, false, false},
      {L"cancel only", Options(L"已保存", L"", L"关闭"), L"btnCancle", true, false, true, false},
      {L"none", Options(L"请稍候", L"", L""), L"alt-f4", true, false, false, false},
  };
  cases[1].options.content_html = true;
  for (const Case& c : cases) {
    Scripted<MsgBox> box(c.action);
    box.Show(c.options);
    EXPECT_EQ(box.seen.content_shown, c.content_shown) << c.name;
    if (c.content_shown) {
      EXPECT_EQ(box.seen.content, c.options.content) << c.name;
    }
    EXPECT_EQ(box.seen.html, c.html) << c.name;
    EXPECT_EQ(box.seen.ok_shown, c.ok_shown) << c.name;
    EXPECT_EQ(box.seen.cancel_shown, c.cancel_shown) << c.name;
    EXPECT_EQ(box.seen.spacer_shown, c.cancel_shown) << c.name;
    if (c.ok_shown) {
      EXPECT_EQ(box.seen.ok, c.options.confirm_text) << c.name;
    }
    if (c.cancel_shown) {
      EXPECT_EQ(box.seen.cancel, c.options.cancel_text) << c.name;
    }
    // One button sits in the middle of the box.
    if (c.ok_shown && !c.cancel_shown) {
      EXPECT_LE(std::abs(box.seen.ok_centre_offset), 1) << c.name;
    }
  }
}

TEST_F(MsgBoxTest, ModelessReturnsTrueAtOnceAndTheCallerKeepsTheObject) {
  MsgBox box;
  MsgBoxOptions o = Options(L"老师已离开教室", L"确定", L"");
  o.modal = false;
  EXPECT_TRUE(box.Show(o));
  EXPECT_TRUE(IsWindowVisible(box.GetHWND()));
  EXPECT_TRUE(IsWindowEnabled(parent.GetHWND()));
  box.m_PaintManager.PaintNow();
  std::string shot = aulix_test::DataPath("msg_box_st.png");
  EXPECT_TRUE(testing_support::MatchesReferencePng(box.GetHWND(), shot));
  aulix_test::Click(&box, L"btnOK");
  EXPECT_TRUE(testing_support::PumpUntil([&] { return !IsWindow(box.GetHWND()); }));
  // The object outlives its window: it is still usable here.
  EXPECT_EQ(box.GetHWND(), nullptr);
}

TEST_F(MsgBoxTest, TimeNotEnoughShowsTheRemainingTime) {
  EXPECT_EQ(TimeNotEnoughWnd::FormatRemaining(185), L"3分5秒");
  EXPECT_EQ(TimeNotEnoughWnd::FormatRemaining(0), L"0分0秒");
  Scripted<TimeNotEnoughWnd> box(L"btnOK", L"time_label");
  EXPECT_TRUE(box.Show(Options(TimeNotEnoughWnd::FormatRemaining(185), L"确定", L"取消")));
  EXPECT_EQ(box.seen.content, L"3分5秒");
  EXPECT_TRUE(box.seen.content_shown);

  TimeNotEnoughWnd shown;
  MsgBoxOptions o = Options(L"3分5秒", L"确定", L"取消");
  o.modal = false;
  shown.Show(o);
  shown.m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(shown.GetHWND(), aulix_test::ShotPath("time_not_enough_wnd.png")));
  DestroyWindow(shown.GetHWND());
}

}  // namespace
