// The program's message boxes, headless: what each shows, what its buttons
// return, who frees it. The layouts come from the program's skin resource.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "windows/MsgBox.h"
#include "windows/NotifyWnd.h"
#include "windows/custom_nocaption_msgbox.h"
#include "windows/ui_end_class_tip.h"
#include "windows/ui_end_class_tip_for_teacher.h"
#include "windows/ui_msg_box.h"
#include "windows/ui_msgbox.h"
#include "windows/ui_msgbox2.h"

using namespace DuiLib;
using kit_test::PostClick;
using kit_test::Text;
using kit_test::Tracked;
using kit_test::Visible;

namespace {

bool Topmost(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// ui_msg_box runs its own modal loop inside Show: this one posts the
// test's action once the box is up and laid out.
class ScriptedMsgBox : public ui_msg_box {
 public:
  // The action is either the name of a button to click or one of two special words, caption-close
  // and escape, which HandleCustomMessage turns into window messages instead of a click.
  explicit ScriptedMsgBox(std::wstring action) : action_(std::move(action)) {}
  // What the box looked like at the moment of the action. The values are copied out here because
  // the window is already gone when Show returns, so a test can no longer ask its controls.
  std::wstring tip, content, ok, cancel;
  bool content_shown = false, ok_shown = false, cancel_shown = false, spacer_shown = false, topmost = false;
  bool parent_disabled = false;

 protected:
  static constexpr UINT kAct = WM_APP + 1;
  // The base class sets the window up first. The message is posted, not sent, so it waits in the
  // queue until the loop inside Show fetches it; sent from here, the action would run before that
  // loop had started.
  void InitWindow() override {
    ui_msg_box::InitWindow();
    PostMessage(kAct);
  }
  // Messages other than kAct go on to the base class, so the box behaves as usual. For kAct the
  // order matters: the state is read first, since the action at the end may close the window.
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (uMsg != kAct) return ui_msg_box::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    bHandled = TRUE;
    tip = Text(this, L"tip");
    content = Text(this, L"content");
    ok = Text(this, L"btnOK");
    cancel = Text(this, L"btnCancle");
    content_shown = Visible(this, L"content_layout");
    ok_shown = Visible(this, L"btnOK");
    cancel_shown = Visible(this, L"btnCancle");
    spacer_shown = Visible(this, L"ctrl");
    topmost = Topmost(m_hWnd);
    // The owner is disabled while a modal box is up, and this is the one moment the test can see
    // it. Without an owner the flag stays false.
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    parent_disabled = owner && !IsWindowEnabled(owner);
    // Closing by the caption and pressing Escape have no button to name, so they are imitated with
    // the messages Windows itself would deliver. Any other word is taken as a control name, and a
    // missing or hidden control fails the test here.
    if (action_ == L"caption-close") SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    else if (action_ == L"escape") PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    else EXPECT_TRUE(PostClick(this, action_.c_str())) << "no visible " << action_;
    return 0;
  }

 private:
  std::wstring action_;
};

// A bare window to own the box. Its skin is the XML text itself, which DuiLib accepts in place of
// a file name when the string starts with an angle bracket, so it needs no resource. The size
// comes from that XML, as Create is given zeros.
class Parent : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"msgbox_test_parent"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"400,300\"><VerticalLayout bkcolor=\"#FFEEEEEE\" /></Window>";
  }
};

// Runs the same question through four ways of ending it. The confirm button gives 1; the cancel
// button, the caption close and Escape give 0.
TEST(UiMsgBox, ShowReturnsOneOnlyForTheConfirmButton) {
  Parent parent;
  ASSERT_NE(parent.Create(nullptr, L"parent", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  struct Case {
    const wchar_t* action;
    BYTE expected;
  } cases[] = {{L"btnOK", 1}, {L"btnCancle", 0}, {L"caption-close", 0}, {L"escape", 0}};
  for (const Case& c : cases) {
    ScriptedMsgBox box(c.action);
    MsgBoxOptions options;
    options.parent = parent.GetHWND();
    options.tip = L"确定要退出吗？";
    EXPECT_EQ(box.Show(options), c.expected) << c.action;
    // The box lives on the stack, so it must not delete itself as the heap-made boxes further down
    // do. Just its window has to be gone after Show, and the parent must take input again.
    EXPECT_FALSE(IsWindow(box.GetHWND()));
    EXPECT_TRUE(box.parent_disabled) << c.action;
    EXPECT_TRUE(IsWindowEnabled(parent.GetHWND())) << c.action;
    EXPECT_TRUE(box.topmost);
  }
  DestroyWindow(parent.GetHWND());
}

TEST(UiMsgBox, OptionsChooseTheRowsAndButtons) {
  MsgBoxOptions full;
  full.tip = L"网络连接失败";
  full.content = L"请检查网络后重试";
  full.ok_text = L"重试";
  full.cancel_text = L"退出";
  // Sets nothing but a tip, so the button texts checked for it below are the defaults and the
  // content row is hidden.
  MsgBoxOptions defaults;
  defaults.tip = L"提示";
  // Both variants start as copies of the full options and clear some texts. A cleared button text
  // removes that button, and cleared content removes its row.
  MsgBoxOptions one_button = full;
  one_button.cancel_text.clear();
  one_button.content.clear();
  MsgBoxOptions no_ok = full;
  no_ok.ok_text.clear();

  {
    ScriptedMsgBox box(L"btnOK");
    EXPECT_EQ(box.Show(full), 1);
    EXPECT_EQ(box.tip, L"网络连接失败");
    EXPECT_EQ(box.content, L"请检查网络后重试");
    EXPECT_TRUE(box.content_shown);
    EXPECT_EQ(box.ok, L"重试");
    EXPECT_EQ(box.cancel, L"退出");
    EXPECT_TRUE(box.cancel_shown);
    EXPECT_TRUE(box.spacer_shown);
  }
  {
    ScriptedMsgBox box(L"btnCancle");
    EXPECT_EQ(box.Show(defaults), 0);
    EXPECT_EQ(box.ok, L"确 定");
    EXPECT_EQ(box.cancel, L"取 消");
    EXPECT_FALSE(box.content_shown);
  }
  {
    // No cancel text: one button, the spacer goes too; no content: the grey row goes.
    ScriptedMsgBox box(L"btnOK");
    EXPECT_EQ(box.Show(one_button), 1);
    EXPECT_TRUE(box.ok_shown);
    EXPECT_FALSE(box.cancel_shown);
    EXPECT_FALSE(box.spacer_shown);
    EXPECT_FALSE(box.content_shown);
  }
  {
    ScriptedMsgBox box(L"btnCancle");
    EXPECT_EQ(box.Show(no_ok), 0);
    EXPECT_FALSE(box.ok_shown);
    EXPECT_TRUE(box.cancel_shown);
  }
}

// The tip row starts at 48 and the content row at 40, and a box 280 high has 90 to spare. One
// shown text takes it whole, 48 + 90 = 138 or 40 + 90 = 130; two shown texts get 45 more each, 93
// and 85. The row of a text that is not shown keeps its starting height.
TEST(UiMsgBox, ATallerBoxGivesItsShownTextsTheLines) {
  struct Case {
    std::wstring tip, content;
    int tip_height, content_height;
  } cases[] = {{L"开始上课失败", L"", 48 + 90, 40}, {L"", L"内存不足", 48, 40 + 90}, {L"提示", L"内容", 48 + 45, 40 + 45}};
  for (const Case& c : cases) {
    ui_msg_box box;
    MsgBoxOptions options;
    // A modal Show would block until a button was pressed. Modeless, it returns at once with the
    // window up to be measured, and the test has to destroy that window itself.
    options.modal = false;
    options.width = 200;
    options.height = 280;
    options.tip = c.tip;
    options.content = c.content;
    box.Show(options);
    RECT r{};
    GetWindowRect(box.GetHWND(), &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 280);
    EXPECT_EQ(box.m_PaintManager.FindControl(L"tip_layout")->GetFixedHeight(), c.tip_height);
    EXPECT_EQ(box.m_PaintManager.FindControl(L"content_layout")->GetFixedHeight(), c.content_height);
    DestroyWindow(box.GetHWND());
  }
  // Narrower than its layout: a pair of buttons shares the width left.
  ui_msg_box box;
  MsgBoxOptions options;
  options.modal = false;
  options.width = 200;
  options.height = 280;
  options.tip = L"您有课还在进行中，是否继续？";
  options.ok_text = L"是";
  options.cancel_text = L"否";
  box.Show(options);
  // Control positions are settled by the layout pass, so the test waits for a paint before it
  // reads GetPos. The fixed heights above are plain settings and need no such wait.
  ASSERT_TRUE(kit_test::WaitPainted(box.GetHWND()));
  RECT client{};
  GetClientRect(box.GetHWND(), &client);
  for (const wchar_t* name : {L"btnOK", L"btnCancle"}) {
    const RECT r = box.m_PaintManager.FindControl(name)->GetPos();
    // Both buttons must keep 20 pixels clear of the sides: in a client area 200 wide they have to
    // fit between 20 and 180.
    EXPECT_GE(r.left, 20) << name;
    EXPECT_LE(r.right, client.right - 20) << name;
  }
  DestroyWindow(box.GetHWND());
}

// Here 1 does not mean that anybody confirmed: Show returns it before a button is touched. The
// click afterwards closes the window, and the messages are pumped until it is gone.
TEST(UiMsgBox, ModelessShowReturnsOneAndLeavesTheBoxUp) {
  ui_msg_box box;
  MsgBoxOptions options;
  options.modal = false;
  options.tip = L"已保存";
  EXPECT_EQ(box.Show(options), 1);
  EXPECT_TRUE(IsWindowVisible(box.GetHWND()));
  kit_test::Click(&box, L"btnOK");
  EXPECT_TRUE(testing_support::PumpUntil([&] { return !IsWindow(box.GetHWND()); }));
}


// Creates the box, clicks `button` and runs it modally.
template <class Box, class... Args>
UINT RunModal(const wchar_t* button, bool* deleted, Args... args) {
  // Allocated with new and never deleted here, because the box frees itself; Tracked reports that
  // through the deleted flag.
  auto* box = new Tracked<Box>(deleted, args...);
  // 999 tells the caller that no window was made, in place of a button's code.
  if (!box->Create(nullptr, L"box", WS_POPUP, 0, 0, 0, 0, 0)) return 999;
  // The click is queued before ShowModal, which does not return until the box closes, and is
  // handled once its loop runs. The box must not be touched after ShowModal, as it may have freed
  // itself.
  EXPECT_TRUE(PostClick(box, button)) << button;
  return box->ShowModal();
}

TEST(BoxResults, EachButtonClosesWithItsCodeAndTheBoxFreesItself) {
  struct Case {
    const char* box;
    const wchar_t* button;
    UINT expected;
    // The boxes differ in type and constructor arguments, so each case wraps its own RunModal call
    // and the loop below can treat them alike.
    std::function<UINT(bool*)> run;
  };
  // ui_msgbox is run as type 6 because type 5 has no cancel button to click. The close button of
  // ui_end_class_tip must give the same code as its cancel button.
  std::vector<Case> cases = {
      {"MsgBox", L"ok_button", MsgBox::kConfirm, [](bool* d) { return RunModal<MsgBox>(L"ok_button", d); }},
      {"MsgBox", L"cancel_button", MsgBox::kCancel, [](bool* d) { return RunModal<MsgBox>(L"cancel_button", d); }},
      {"NotifyWnd", L"btnOK", NotifyWnd::kConfirm,
       [](bool* d) { return RunModal<NotifyWnd>(L"btnOK", d, static_cast<NotifyWnd::Delegate*>(nullptr)); }},
      {"ui_msgbox 6", L"btnOK", ui_msgbox::kConfirm, [](bool* d) { return RunModal<ui_msgbox>(L"btnOK", d, 6); }},
      {"ui_msgbox 6", L"btnCancle", ui_msgbox::kCancel,
       [](bool* d) { return RunModal<ui_msgbox>(L"btnCancle", d, 6); }},
      {"ui_msgbox2", L"btnOK", ui_msgbox2::kRetry, [](bool* d) { return RunModal<ui_msgbox2>(L"btnOK", d); }},
      {"ui_msgbox2", L"btnCancle", ui_msgbox2::kSkip, [](bool* d) { return RunModal<ui_msgbox2>(L"btnCancle", d); }},
      {"ui_end_class_tip", L"btnOK", ui_end_class_tip::kConfirm,
       [](bool* d) { return RunModal<ui_end_class_tip>(L"btnOK", d, 10, false); }},
      {"ui_end_class_tip", L"btnCancle", ui_end_class_tip::kCancel,
       [](bool* d) { return RunModal<ui_end_class_tip>(L"btnCancle", d, 10, false); }},
      {"ui_end_class_tip", L"btnClose", ui_end_class_tip::kCancel,
       [](bool* d) { return RunModal<ui_end_class_tip>(L"btnClose", d, 10, true); }},
      {"teacher tip", L"btnOK", ui_end_class_tip_for_teacher::kConfirm,
       [](bool* d) { return RunModal<ui_end_class_tip_for_teacher>(L"btnOK", d, 10); }},
      {"teacher tip", L"btnCancle", ui_end_class_tip_for_teacher::kCancel,
       [](bool* d) { return RunModal<ui_end_class_tip_for_teacher>(L"btnCancle", d, 10); }},
  };
  for (const Case& c : cases) {
    // A fresh flag for every case, so that one box freeing itself cannot vouch for the next. It is
    // read after the run has finished.
    bool deleted = false;
    EXPECT_EQ(c.run(&deleted), c.expected) << c.box << " " << testing::PrintToString(std::wstring(c.button));
    EXPECT_TRUE(deleted) << c.box;
  }
}

// The texts are given before the window exists and must still reach the controls. They go in as
// narrow strings and are compared as wide ones. Create gets zeros for the size, so 280 by 186 is
// the box's own choice.
TEST(MsgBox, ShowsItsTextsAtItsStartSize) {
  auto* box = new MsgBox;
  box->SetTexts("退出", "确定要退出客户端吗？");
  ASSERT_NE(box->Create(nullptr, L"box", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  SIZE size = kit_test::WindowSize(box->GetHWND());
  EXPECT_EQ(size.cx, 280);
  EXPECT_EQ(size.cy, 186);
  EXPECT_TRUE(Topmost(box->GetHWND()));
  EXPECT_EQ(Text(box, L"title"), L"退出");
  EXPECT_EQ(Text(box, L"tip"), L"确定要退出客户端吗？");
  EXPECT_FALSE(Visible(box, L"header"));
  // Destroying the window is all the clean-up needed: the box frees itself with it, and a delete
  // here would free it twice.
  DestroyWindow(box->GetHWND());
}

// The type passed to the constructor fixes the layout. Type 5 has a confirm button alone, type 6
// adds cancel, and type 9 adds a header and keeps its own tip, whatever SetTexts was given.
TEST(UiMsgBox, TypeChoosesTextsButtonsAndSize) {
  struct Case {
    int type;
    bool header;
    std::wstring header_text;
    bool cancel;
    std::wstring cancel_text, ok_text, tip;
  } cases[] = {
      {5, false, L"", false, L"", L"确 认", L"本机时间与北京时间不一致"},
      {6, false, L"", true, L"取 消", L"确 认", L"本机时间与北京时间不一致"},
      {9, true, L"您要开始进行语音总结吗？", true, L"返回上页", L"确定",
       L"点击确定开始录音，课后会将这段录音放到试听课报告中；若还未准备好，请点击返回上一页。"},
  };
  for (const Case& c : cases) {
    auto* box = new ui_msgbox(c.type);
    box->SetTexts(L"提示", L"本机时间与北京时间不一致");
    ASSERT_NE(box->Create(nullptr, L"box", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    SIZE size = kit_test::WindowSize(box->GetHWND());
    EXPECT_EQ(size.cx, 280) << c.type;
    EXPECT_EQ(size.cy, 200) << c.type;
    EXPECT_TRUE(Topmost(box->GetHWND()));
    EXPECT_EQ(Visible(box, L"header"), c.header) << c.type;
    if (c.header) {
      EXPECT_EQ(Text(box, L"header_text"), c.header_text);
    }
    EXPECT_EQ(Visible(box, L"btnCancle"), c.cancel) << c.type;
    // The spacer between the buttons is shown exactly when the cancel button is, so a single
    // button is not pushed aside by an empty gap.
    EXPECT_EQ(Visible(box, L"ctrl"), c.cancel) << c.type;
    if (c.cancel) {
      EXPECT_EQ(Text(box, L"btnCancle"), c.cancel_text);
    }
    EXPECT_TRUE(Visible(box, L"btnOK"));
    EXPECT_EQ(Text(box, L"btnOK"), c.ok_text) << c.type;
    EXPECT_EQ(Text(box, L"tip"), c.tip) << c.type;
    DestroyWindow(box->GetHWND());
  }
  // Type 10 is the homework quit question: its own layout's size, tip and
  // both buttons; a later tip still arrives.
  auto* box = new ui_msgbox(10);
  ASSERT_NE(box->Create(nullptr, L"box", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(kit_test::WindowSize(box->GetHWND()).cx, 270);
  EXPECT_EQ(kit_test::WindowSize(box->GetHWND()).cy, 112);
  EXPECT_TRUE(Topmost(box->GetHWND()));
  EXPECT_TRUE(Visible(box, L"btnCancle"));
  EXPECT_TRUE(Visible(box, L"btnOK"));
  EXPECT_EQ(Text(box, L"tip"), L"退出批改作业");
  box->SetTexts(L"", L"later");
  EXPECT_EQ(Text(box, L"tip"), L"later");
  DestroyWindow(box->GetHWND());
  // The loop set the texts before Create; this box gets them afterwards, so both orders are
  // covered.
  auto* notice = new ui_msgbox(5);
  ASSERT_NE(notice->Create(nullptr, L"box", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  notice->SetTexts(L"", L"后来的提示");
  EXPECT_EQ(Text(notice, L"tip"), L"后来的提示");
  DestroyWindow(notice->GetHWND());
}

TEST(UiMsgBox2, RetryOrSkipWithOptionalTexts) {
  auto* box = new ui_msgbox2;
  ASSERT_NE(box->Create(nullptr, L"box", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  SIZE size = kit_test::WindowSize(box->GetHWND());
  EXPECT_EQ(size.cx, 280);
  EXPECT_EQ(size.cy, 200);
  EXPECT_TRUE(Topmost(box->GetHWND()));
  EXPECT_EQ(Text(box, L"btnOK"), L"重试");
  EXPECT_EQ(Text(box, L"btnCancle"), L"跳过");
  EXPECT_TRUE(Visible(box, L"header"));
  EXPECT_TRUE(Visible(box, L"ctrl"));
  EXPECT_FALSE(Visible(box, L"install_button"));
  // Visibility of the tip follows the latest call: this one hides it, and the next tip brings it
  // back.
  box->SetTipText(L"");
  EXPECT_FALSE(Visible(box, L"tip"));
  box->SetHeaderText(L"未检测到摄像头");
  box->SetTipText(L"请检查摄像头是否连接");
  EXPECT_EQ(Text(box, L"header_text"), L"未检测到摄像头");
  EXPECT_TRUE(Visible(box, L"tip"));
  EXPECT_EQ(Text(box, L"tip"), L"请检查摄像头是否连接");
  // The header does not behave like the tip: this call leaves the text set before it in place.
  box->SetHeaderText(L"");
  EXPECT_EQ(Text(box, L"header_text"), L"未检测到摄像头");
  DestroyWindow(box->GetHWND());

  // Texts given before the window exists are there once it does.
  auto* early = new ui_msgbox2;
  early->SetTipText(L"麦克风无声音");
  ASSERT_NE(early->Create(nullptr, L"box", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  EXPECT_TRUE(Visible(early, L"tip"));
  EXPECT_EQ(Text(early, L"tip"), L"麦克风无声音");
  DestroyWindow(early->GetHWND());
}

// The seconds are shown as two-digit hours, minutes and seconds: 3725 is 3600 + 2 * 60 + 5, so
// 01:02:05. The recording flag picks the question. The teacher's tip shows the bare time without
// the sentence around it.
TEST(EndClassTips, ElapsedTimeAndQuestion) {
  struct Case {
    int seconds;
    bool recording;
    std::wstring time, question;
  } cases[] = {
      {3725, false, L"您已经上课01:02:05，", L"课堂总结未完成，确定要下课吗？"},
      {59, true, L"您已经上课00:00:59，", L"确定结束语音总结并下课？"},
      {36000, false, L"您已经上课10:00:00，", L"课堂总结未完成，确定要下课吗？"},
  };
  for (const Case& c : cases) {
    auto* tip = new ui_end_class_tip(c.seconds, c.recording);
    ASSERT_NE(tip->Create(nullptr, L"tip", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    SIZE size = kit_test::WindowSize(tip->GetHWND());
    EXPECT_EQ(size.cx, 600);
    EXPECT_EQ(size.cy, 540);
    EXPECT_EQ(Text(tip, L"lbTimeTip"), c.time);
    EXPECT_EQ(Text(tip, L"lbTimeTip1"), c.question);
    EXPECT_TRUE(Visible(tip, L"lbTimeTip1"));
    EXPECT_EQ(Text(tip, L"lbInfoTip"), L"下课后将不能进入该教室，点击取消可继续语音总结");
    DestroyWindow(tip->GetHWND());
  }
  auto* teacher = new ui_end_class_tip_for_teacher(3725);
  ASSERT_NE(teacher->Create(nullptr, L"tip", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Text(teacher, L"lbTimeTip"), L"01:02:05");
  SIZE size = kit_test::WindowSize(teacher->GetHWND());
  EXPECT_EQ(size.cx, 180);
  EXPECT_EQ(size.cy, 232);
  DestroyWindow(teacher->GetHWND());
}

// Keeps the handles it is told about, so a test can check both how often and for which window the
// call came.
class RecordingDelegate : public NotifyWnd::Delegate {
 public:
  std::vector<HWND> closed;
  void OnNotifyWndClosed(HWND hwnd) override { closed.push_back(hwnd); }
};

TEST(NotifyWndTest, TellsItsOwnerWhenGoneOrNobodyWithoutOne) {
  RecordingDelegate owner;
  bool deleted = false;
  auto* wnd = new Tracked<NotifyWnd>(&deleted, static_cast<NotifyWnd::Delegate*>(&owner));
  ASSERT_NE(wnd->Create(nullptr, L"notice", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  // The handle is saved now because the box will have been freed by the time it is compared with
  // what the owner was told.
  HWND hwnd = wnd->GetHWND();
  static_cast<CControlUI*>(wnd->m_PaintManager.FindControl(L"tip"))->SetText(L"课件加载失败");
  ASSERT_TRUE(kit_test::Click(wnd, L"btnOK"));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return deleted; }));
  ASSERT_EQ(owner.closed.size(), 1u);
  EXPECT_EQ(owner.closed[0], hwnd);

  deleted = false;
  auto* lone = new Tracked<NotifyWnd>(&deleted, static_cast<NotifyWnd::Delegate*>(nullptr));
  ASSERT_NE(lone->Create(nullptr, L"notice", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  ASSERT_TRUE(kit_test::Click(lone, L"btnOK"));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return deleted; }));
  // Still the one entry from the first notice: a notice made without a delegate closes and frees
  // itself just the same, but tells nobody.
  EXPECT_EQ(owner.closed.size(), 1u);
}

// Unlike the other boxes, this one survives its button. The click hides the window and keeps the
// object, so it can be shown again; it is freed when the window is destroyed.
TEST(CustomNoCaptionMsgBox, ShowsTheGuideAndOnlyHidesOnItsButton) {
  bool deleted = false;
  auto* guide = new Tracked<custom_nocaption_msgbox>(&deleted);
  ASSERT_NE(guide->Create(nullptr, L"guide", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  EXPECT_TRUE(Visible(guide, L"guide_layout"));
  EXPECT_TRUE(Visible(guide, L"name_button_st"));
  EXPECT_STREQ(guide->m_PaintManager.FindControl(L"guide_bk_image")->GetBkImage(),
               L"images_st/writing_area/html_zoom_guide.png");
  ASSERT_TRUE(kit_test::Click(guide, L"name_button_st"));
  EXPECT_FALSE(IsWindowVisible(guide->GetHWND()));
  EXPECT_FALSE(deleted);
  guide->ShowWindow(true);
  EXPECT_TRUE(IsWindowVisible(guide->GetHWND()));
  DestroyWindow(guide->GetHWND());
  EXPECT_TRUE(deleted);
}

// Compares painted windows with stored pictures. Both windows have to be visible and painted
// before the comparison, hence the modeless box, the WS_VISIBLE style on the tip and the two
// waits.
TEST(MessageBoxPictures, LookLikeTheReferences) {
  ui_msg_box box;
  MsgBoxOptions options;
  options.modal = false;
  options.tip = L"确定要退出客户端吗？";
  options.content = L"退出后将无法收到上课提醒";
  box.Show(options);
  ASSERT_TRUE(kit_test::WaitPainted(box.GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(box.GetHWND(), kit_test::DataPath("ui_msg_box.png")));
  DestroyWindow(box.GetHWND());

  auto* tip = new ui_end_class_tip(3725, false);
  ASSERT_NE(tip->Create(nullptr, L"tip", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  ASSERT_TRUE(kit_test::WaitPainted(tip->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(tip->GetHWND(), kit_test::DataPath("ui_end_class_tip.png")));
  DestroyWindow(tip->GetHWND());
}

}  // namespace
