// The tool bar and title bar, the popups' callbacks, the technical-help
// chat, the break window, the class logs, the arrival alert, the lesson
// clock and the local break schedule.
#include <glog/logging.h>
#include <win32/mmsystem.h>

#include <cstdio>

#include "BiReporter.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/windows/MaskWindow.h"
#include "common/windows/Tooltip.h"
#include "common/zone/MessagePubliser.h"
#include "stylor/Stylor.h"
#include "tools/FileDialog.h"
#include "whiteboard/WhiteBoardH5Imple.h"
#include "windows/CoursewareLoadToastWnd.h"
#include "windows/DebugWnd.h"
#include "windows/PenRepairWnd.h"
#include "windows/RecessWnd.h"
#include "windows/RiskWarningWnd.h"

using namespace DuiLib;

namespace {

// Shared by the pen-repair window and the question-picture prompt, both created with the classroom
// window as parent.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr int kTechHelpWidth = 460;
constexpr int kTechHelpHeight = 612;
// Pixels at the top of the classroom window that the break window leaves uncovered, so what lies
// there stays in reach during a break.
constexpr int kRecessTop = 38;
// In seconds, ten minutes; stands in when the room gives no positive rest_time.
constexpr int64_t kDefaultRecessLength = 600;

constexpr wchar_t kTelIcon[] = L"images_st/classroom/icon_tel.png";
constexpr wchar_t kTelIconHover[] = L"images_st/classroom/icon_tel_hover.png";
constexpr wchar_t kTelNewsIcon[] = L"images_st/classroom/icon_tel_o.png";
constexpr wchar_t kTelNewsIconHover[] = L"images_st/classroom/icon_tel_o_hover.png";

// One row per control with a plain tooltip. The key is the control's name in the layout, so
// renaming it there silently loses the tip; dx and dy go to ShowTooltip along with the control's
// top left corner.
struct HoverTip {
  const wchar_t* control;
  const char* text;
  int dx, dy;
};
constexpr HoverTip kHoverTips[] = {
    {L"btnEraser", "橡皮擦", 0, -34},      {L"eye_protect_button", "护眼", 0, -34},
    {L"mark_button", "标记", 0, -34},      {L"refresh_button", "刷新", 10, 37},
    {L"tech_help_button", "技术帮助", 10, 37},
};

// Returns a pointer into the constant table, valid for the whole run, or null for a null control
// or one without a row. OnControlMouseLeave relies on that null to ignore unrelated controls.
const HoverTip* HoverTipOf(CControlUI* control) {
  if (!control) return nullptr;
  for (const HoverTip& tip : kHoverTips)
    if (control->GetName() == tip.control) return &tip;
  return nullptr;
}

COptionUI* AsOption(CControlUI* control) {
  return control ? static_cast<COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

// A missing control, or one that is no option, reads as not selected.
bool IsSelected(CControlUI* control) {
  COptionUI* option = AsOption(control);
  return option && option->IsSelected();
}

// The selection changes without its notification: the caller has decided
// what the tool becomes.
void SetSelected(CControlUI* control, bool selected) {
  if (COptionUI* option = AsOption(control)) option->Selected(selected, false);
}

bool PenConnected(Stylor::Stylor* pen) { return pen && pen->GetConnectedCount() != 0; }

}  // namespace

void ClassRoom1V1Impl::NotifyControls(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  // The handlers compare the sender with member pointers that may be null; without this test a
  // null sender would match the first control that was not found.
  if (!sender) return;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    OnControlClick(sender);
  } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
    OnControlSelectChanged(sender);
  } else if (msg.sType == DUI_MSGTYPE_MOUSEENTER) {
    OnControlMouseEnter(sender);
  } else if (msg.sType == DUI_MSGTYPE_MOUSELEAVE) {
    OnControlMouseLeave(sender);
  }
}

void ClassRoom1V1Impl::OnControlClick(CControlUI* sender) {
  if (sender == btnMin_) {
    if (publisher_) publisher_->send_information(room_info_.tid, 0, room_info_.uid, 1, "学生最小化了客户端窗口");
    // Sent as a system command, so the window procedure handles it like the same command from the
    // system menu.
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (sender == btnMax_) {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (sender == btnRestore_) {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  } else if (sender == refresh_button_) {
    OnRefreshClick();
  } else if (sender == optPenSelect_) {
    OnSmartPenClick();
  } else if (sender == tech_help_button_) {
    OnTechHelpClick();
  } else if (sender == optMouseSelect_) {
    // Mouse writing again, in the palette's colour.
    if (PaletteWnd* palette = mouse_palette_.get()) OnColorSelected(palette->context(), palette->colour());
  } else if (sender == debug_button_) {
    if (!current_whiteboard_) return;
    auto* html = dynamic_cast<WhiteBoardH5Imple*>(current_whiteboard_);
    // An HTML5 board gets its browser's developer tools. The debug window is for the other board
    // kinds; an HTML5 board without a web view opens neither.
    if (html) {
      if (WebView* view = html->web_view()) view->ShowDevTools();
    } else if (DebugWnd* debug = debug_wnd_.get()) {
      debug->CenterWindow();
      debug->ShowWindow(true, true);
    }
  } else if (sender == mark_button_) {
    if (publisher_) publisher_->send_mark_in_class_role();
    ShowToast("标记成功");
    BiReporter::GetInstance()->Report("v2_class_mark_click");
  }
}

void ClassRoom1V1Impl::OnControlSelectChanged(CControlUI* sender) {
  if (sender == optPenSelect_) {
    OnPenOption();
  } else if (sender == btnEraser_) {
    OnEraserOption();
  } else if (sender == eye_protect_button_) {
    // The option has already changed when this runs, so the value sent belongs to the new state:
    // "0" for selected, "1" for deselected.
    BiReporter::GetInstance()->ReportWithArgs("v2_inclass_eye_protect_click",
                                              {{"type", IsSelected(eye_protect_button_) ? "0" : "1"}});
    if (mask_window_) mask_window_->Toggle();
  }
}

void ClassRoom1V1Impl::OnControlMouseEnter(CControlUI* sender) {
  if (sender == optPenSelect_) {
    // Without a connected pen there is no palette on hover; a click then leads to the repair
    // window in OnSmartPenClick instead. The last argument becomes the palette's context, 0 for
    // the pen and 1 for the mouse, and comes back through OnColorSelected.
    if (PenConnected(room_info_.pen)) ShowPalette(pen_palette_.get(), sender, L"数码板书写", 0);
  } else if (sender == optMouseSelect_) {
    ShowPalette(mouse_palette_.get(), sender, L"鼠标书写", 1);
  } else if (const HoverTip* tip = HoverTipOf(sender)) {
    const RECT pos = sender->GetPos();
    ShowTooltip(pos.left, pos.top, tip->dx, tip->dy, tip->text);
  }
}

void ClassRoom1V1Impl::OnControlMouseLeave(CControlUI* sender) {
  const bool pen = sender == optPenSelect_, mouse = sender == optMouseSelect_;
  // Leaving any other control must not hide a tooltip that this class did not show for it.
  if (!pen && !mouse && !HoverTipOf(sender)) return;
  if (Tooltip* tip = tooltip_.get()) tip->HideTip();
  if (pen && pen_palette_) pen_palette_->HideIfCursorOutside();
  if (mouse && mouse_palette_) mouse_palette_->HideIfCursorOutside();
}

// One routine serves both palettes: title and context are set before the window appears, so it
// does not show up with the old ones.
void ClassRoom1V1Impl::ShowPalette(PaletteWnd* palette, CControlUI* anchor, const wchar_t* title, int mode) {
  if (!palette) return;
  if (CControlUI* label = palette->m_PaintManager.FindControl(L"title")) label->SetText(title);
  palette->SetContext(mode);
  const RECT pos = anchor->GetPos();
  POINT at{pos.left, pos.top};
  // The control's position is relative to the classroom window, while the palette is placed in
  // screen coordinates.
  ClientToScreen(m_hWnd, &at);
  palette->ShowWindow(true, true);
  // The palette is 56 high and starts 66 above the control, which leaves a gap of 10. With the
  // control's top at screen y 700 it spans 634 to 690.
  SetWindowPos(palette->GetHWND(), HWND_TOP, at.x, at.y - 66, 116, 56, SWP_SHOWWINDOW);
}

void ClassRoom1V1Impl::OnRefreshClick() {
  if (current_whiteboard_) current_whiteboard_->Refresh();
  BiReporter::GetInstance()->Report("v2_class_refresh_click");
}

void ClassRoom1V1Impl::OnSmartPenClick() {
  // With a pen connected, a click means writing with it in the palette's colour; otherwise it
  // leads to the repair window, built on first use and shown again later.
  if (PenConnected(room_info_.pen)) {
    if (PaletteWnd* palette = pen_palette_.get()) OnColorSelected(palette->context(), palette->colour());
    return;
  }
  BiReporter::GetInstance()->Report("v2_class_smartpen_connect_click");
  PenRepairWnd* repair = pen_repair_.get();
  if (!repair) {
    repair = new PenRepairWnd(0);
    if (!repair->Create(m_hWnd, L"", kDialogStyle, 0)) {
      delete repair;
      return;
    }
    // The holder is filled after a successful creation, so a failed attempt leaves it empty and
    // the next click tries again.
    pen_repair_.Set(repair);
  }
  repair->CenterWindow();
  repair->ShowWindow(true, true);
}

// Runs for both directions of the eraser button. Switching on leaves tool_state_ alone, and that
// is how switching off knows which writing tool to return to.
void ClassRoom1V1Impl::OnEraserOption() {
  if (IsSelected(btnEraser_)) {
    BiReporter::GetInstance()->Report("v2_eraser_click");
    if (current_whiteboard_) current_whiteboard_->SetTool(3);
    SetSelected(optMouseSelect_, false);
    SetSelected(optPenSelect_, false);
    return;
  }
  if (tool_state_ == 1) {
    // This selection does send its notification: OnPenOption then gives the board tool 1 and
    // clears the other buttons. Example: pen chosen, tool_state_ is 1; eraser on, board tool 3;
    // eraser off, the pen is selected and the board is back at tool 1.
    if (COptionUI* pen = AsOption(optPenSelect_)) pen->Selected(true);
  } else {
    // Back to mouse writing on the board too, not only on the button.
    SetSelected(optMouseSelect_, true);
    if (current_whiteboard_) current_whiteboard_->SetTool(2);
  }
}

void ClassRoom1V1Impl::OnPenOption() {
  // The notification also comes when the pen is deselected; the board's tool is then left to
  // whoever made the change.
  if (!IsSelected(optPenSelect_)) return;
  if (current_whiteboard_) current_whiteboard_->SetTool(1);
  SetSelected(optMouseSelect_, false);
  // Done silently, since a notification would run OnEraserOption's switch-off branch in the middle
  // of this change and set the tool again.
  SetSelected(btnEraser_, false);
  tool_state_ = 1;
}

void ClassRoom1V1Impl::OnUploadLocalPicture() {
  BiReporter::GetInstance()->Report("v2_qa_upload_click");
  FileDialog picker;
  picker.mode = FileDialog::kOpen;
  // The prompt owns the dialog when it exists, so the dialog opens above it and not behind it.
  picker.dialog.hwndOwner = qa_picture_ ? qa_picture_->GetHWND() : m_hWnd;
  picker.dialog.Flags = FileDialog::kQuestionPictureFlags;
  // A cancelled dialog and an empty selection end alike. The test also protects front() below,
  // which needs at least one entry.
  if (!picker.Show() || picker.GetFiles().empty()) {
    LOG(INFO) << "cancel upload file";
    return;
  }
  data_.UploadFile(picker.GetFiles().front(), "classroom_module");
  BiReporter::GetInstance()->Report("v2_qa_upload_confirm_click");
}

// Creates the prompt on first use and hands out the same one afterwards. Callers must expect null,
// which means the creation failed; the next call then tries again.
QAPictureWnd* ClassRoom1V1Impl::QuestionPictureWnd() {
  if (QAPictureWnd* prompt = qa_picture_.get()) return prompt;
  auto* prompt = new QAPictureWnd(this);
  if (!prompt->Create(m_hWnd, L"", kDialogStyle, 0)) {
    LOG(ERROR) << "the question-picture prompt could not be created";
    delete prompt;
    return nullptr;
  }
  qa_picture_.Set(prompt);
  return prompt;
}

void ClassRoom1V1Impl::OnQuestionWindowClosed() { LOG(INFO) << "question window closed"; }

void ClassRoom1V1Impl::OnPenConnected(std::string) {
  // The text argument is ignored and the pen's own count decides. Before the lesson has started
  // the button is left as it is.
  if (!PenConnected(room_info_.pen) || !started_) return;
  if (COptionUI* option = AsOption(optPenSelect_)) {
    option->SetNormalImage(L"images/tools_bar/icon_line_normal.png");
    option->SetHotImage(L"images/tools_bar/icon_line_normal_hover.png");
  }
  if (PenRepairWnd* repair = pen_repair_.get()) repair->Close();
}

void ClassRoom1V1Impl::OnPenDisconnected(std::string) {
  // Losing one of several pens changes nothing, because the count is then still above 0.
  if (!room_info_.pen || room_info_.pen->GetConnectedCount() != 0 || !started_) return;
  if (COptionUI* option = AsOption(optPenSelect_)) {
    option->SetNormalImage(L"images/tools_bar/icon_line_error.png");
    option->SetSelectedImage(L"images/tools_bar/icon_line_error.png");
    option->SetHotImage(L"images/tools_bar/icon_line_error_hover.png");
    option->SetAttribute(L"selectedhotimage", L"images/tools_bar/icon_line_error_hover.png");
  }
  // Set to 2 so that a later switch-off of the eraser returns to the mouse and not to the missing
  // pen.
  tool_state_ = 2;
  // Context 1 is the mouse palette's, so writing goes on with the mouse.
  OnColorSelected(1, 2);
}

void ClassRoom1V1Impl::SetTechHelpIcon(const wchar_t* normal, const wchar_t* hot, const wchar_t* pushed) {
  auto* button = tech_help_button_ ? static_cast<CButtonUI*>(tech_help_button_->GetInterface(L"Button")) : nullptr;
  if (!button) return;
  button->SetNormalImage(normal);
  button->SetHotImage(hot);
  // A null pushed image means "keep the present one"; OnTechHelpMsgCount makes use of that.
  if (pushed) button->SetPushedImage(pushed);
}

// The button is a toggle: it opens the chat when there is none and closes the one that exists.
void ClassRoom1V1Impl::OnTechHelpClick() {
  BiReporter::GetInstance()->Report("v2_class_IT_service_click");
  WebBrowser* chat = tech_help_.get();
  if (!chat) {
    OpenTechHelpWindow();
    return;
  }
  // Forgotten here, so its late closing notice cannot forget a window
  // opened again meanwhile.
  chat->delegate = nullptr;
  tech_help_ = {};
  chat->Close();
  // With the delegate cleared, OnBrowserWindowClosed will not run for this window, so the plain
  // icon is restored here.
  SetTechHelpIcon(kTelIcon, kTelIconHover, kTelIcon);
}

void ClassRoom1V1Impl::OpenTechHelpWindow() {
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  // Thirty seconds. Setting a timer with an id already in use replaces it, so reopening the chat
  // restarts the interval instead of adding a second timer.
  SetTimer(m_hWnd, kTechHelpTimer, 30000, nullptr);
  auto* chat = new WebBrowser(data_.GetTechHelpUrl(), 0);
  chat->delegate = this;
  // OnBrowserWindowClosed tells its windows apart by this name; the two strings must stay equal or
  // the closed window is not forgotten.
  chat->SetWindowName("tech_help_wnd");
  // A window that fails in its creation has freed itself already.
  if (!chat->Create(m_hWnd, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, kTechHelpWidth, kTechHelpHeight)) {
    LOG(ERROR) << "the technical-help window could not be created";
    return;
  }
  tech_help_.Set(chat);
  BiReporter::GetInstance()->Report("v2_class_IT_service_view");
  SetTechHelpIcon(kTelIconHover, kTelIconHover, kTelIconHover);
  // Centres the chat over the classroom window. With a left edge of 100 and a width of 1280, x is
  // 100 + (1280 - 460) / 2 = 510. Over a narrower window the chat overhangs both sides equally.
  const int x = rc.left + ((rc.right - rc.left) - kTechHelpWidth) / 2;
  const int y = rc.top + ((rc.bottom - rc.top) - kTechHelpHeight) / 2;
  MoveWindow(chat->GetHWND(), x, y, kTechHelpWidth, kTechHelpHeight, TRUE);
  chat->ShowWindow(true, true);
  SetWindowPos(chat->GetHWND(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void ClassRoom1V1Impl::OnTechHelpMsgCount(int count) {
  LOG(INFO) << "teacher messages: " << count;
  // The count is a running total, so only growth means news. After 3, another 3 is ignored and 5
  // changes the icon.
  if (count <= last_tech_help_count_) return;
  last_tech_help_count_ = count;
  WebBrowser* chat = tech_help_.get();
  const wchar_t* icon = !chat || IsWindowVisible(chat->GetHWND()) ? kTelNewsIconHover : kTelNewsIcon;
  SetTechHelpIcon(icon, icon, nullptr);
}

void ClassRoom1V1Impl::OnBrowserWindowClosed(std::string window_name) {
  if (window_name == "tech_help_wnd") {
    tech_help_ = {};
    SetTechHelpIcon(kTelIcon, kTelIconHover, kTelIcon);
  } else if (window_name == "test_wnd") {
    LOG(INFO) << "closed " << window_name;
    // OnUserJoined reads this pointer to learn whether a test is running and asks the window for
    // its address, so it must not outlive the window.
    test_wnd_ = nullptr;
  }
}

// Seconds left of the planned break at the given time, zero or negative once it is over. With a
// start of 1000, a rest_time of 300 and now at 1120 the result is 180; with a rest_time of 0 the
// default length applies and it is 480.
int64_t ClassRoom1V1Impl::RecessSecondsLeft(int64_t now) const {
  const int64_t length = room_info_.rest_time > 0 ? room_info_.rest_time : kDefaultRecessLength;
  return room_info_.rest_start_time + length - now;
}

void ClassRoom1V1Impl::StartRecess(int64_t remaining_seconds) {
  RecessWnd* recess = recess_.get();
  if (!recess) return;
  // Given before Show, so the window has its remaining time when it appears.
  recess->remine_time_ = remaining_seconds;
  recess->Show();
  HWND hwnd = recess->GetHWND();
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // For a top-level window this sets the owner, and Windows keeps an owned window above its owner;
  // the break thus stays over the board's canvas.
  if (current_whiteboard_)
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(current_whiteboard_->GetCanvasHwnd()));
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  // Covers the classroom window except its top strip: a window of 1280 by 800 at the origin gives
  // a break window at y 38, 762 high.
  MoveWindow(hwnd, rc.left, rc.top + kRecessTop, rc.right - rc.left, rc.bottom - rc.top - kRecessTop, TRUE);
  recess->ShowWindow(true, true);
  LOG(INFO) << "StartRecess";
  recess_active_ = true;
}

void ClassRoom1V1Impl::EndRecess() {
  if (RecessWnd* recess = recess_.get()) {
    recess->Hide();
    recess_active_ = false;
    return;
  }
  LOG(INFO) << "EndRecess: recess_wnd_ = " << 1;
}

void ClassRoom1V1Impl::ReportClassLog(int code) {
  LOG(INFO) << "class log: " << code;
  if (delegate_)
    delegate_->OnReportLog(room_info_.course_id, code, static_cast<int>(data_.course_time.load() & 0xFFFFFFFF));
}

// Blocks the calling thread for at least 5 rounds of 8 moves at 20 ms, 800 ms in all. Callers that
// send or show something afterwards do so with that delay.
void ClassRoom1V1Impl::RingAndShake() {
  const std::string sound = GetExeDirectory() + "/sound/st_login.wav";
  // Played asynchronously, so the sound runs along with the shaking.
  PlaySoundA(sound.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
  // Topmost and back again lifts the window over the others without leaving it pinned there.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  const int l = rc.left, t = rc.top;
  // Eight points around the starting corner, each computed from the original position and not from
  // the last one, so the rounds do not add up to a drift.
  const POINT moves[8] = {{l - 6, t + 6}, {l, t + 8}, {l + 6, t + 6}, {l + 8, t},
                          {l + 6, t - 6}, {l, t - 8}, {l - 6, t - 6}, {l - 8, t}};
  for (int round = 0; round < 5; ++round) {
    for (const POINT& at : moves) {
      SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Sleep(20);
    }
  }
  // The last point lies 8 pixels to the left; this puts the window back exactly where it was.
  SetWindowPos(m_hWnd, nullptr, l, t, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ClassRoom1V1Impl::OnWhiteBoardStatusChanged(int tab_id, int status) {
  // A status for a board that is no longer in front is dropped, and the teacher is not told of it
  // either.
  if (!current_whiteboard_ || current_whiteboard_->tab_id != tab_id) return;
  current_whiteboard_->SetDisplayMode(status);
  // The failure tip is up for status 1 and hidden for every other status.
  if (CoursewareFailedTipWnd* tip = failed_tip_.get()) tip->ShowWindow(status == 1, status == 1);
  if (publisher_) publisher_->send_courseware_status_to_tc(tab_id, status);
}

void ClassRoom1V1Impl::OnRefreshCourseware() {
  if (current_whiteboard_ && publisher_) publisher_->send_refresh_courseware_to_st(current_whiteboard_->tab_id);
}

// The mere presence of the file counts; its content is not read.
bool ClassRoom1V1Impl::IsDebugMode() { return FileExists(GetExeDirectory() + "/debug.txt"); }

void ClassRoom1V1Impl::UpdateClassClock() {
  const int s = static_cast<int>(data_.course_time.load() & 0xFFFFFFFF);
  // Zero is taken as "no lesson time yet", so the label keeps its text.
  if (s == 0 || !time_label_) return;
  const int hours = s / 3600;
  const int minutes = (s - hours * 3600) / 60;
  wchar_t text[32];
  // The size is in characters, as swprintf wants it, not in bytes. 3725 seconds give 1, 2 and 5,
  // shown as 01:02:05.
  std::swprintf(text, sizeof text / sizeof text[0], L"%02d:%02d:%02d", hours, minutes, s % 60);
  time_label_->SetText(text);
}

// Keeps the lesson's clock running between the teacher's time messages and follows the planned
// break from it. DoMsgTimeTick overwrites the same clock, so it may jump in either direction.
void ClassRoom1V1Impl::OnSecondTick() {
  const int64_t now = ++data_.time_stamp;
  const int64_t start = room_info_.rest_start_time, end = room_info_.rest_end_time;
  if (start == 0) return;
  // At or past each second: a time message may move the clock over it.
  if (now >= start + 10 && now < end) {
    // recess_state_ is shared with DoMsgRecess. 824 means the break is already up; 825 means it
    // was ended, and a break ended early must not open again before its planned end.
    if (recess_state_ == 824 || recess_state_ == 825) return;
    const int64_t left = RecessSecondsLeft(now);
    // Possible when the planned end lies later than start plus length.
    if (left <= 0) return;
    // With a start of 1000, an end of 1600 and a length of 600, nothing happens up to 1009; at
    // 1010 the break opens with 590 seconds left.
    StartRecess(left);
    recess_state_ = 824;
  } else if (now >= end && recess_state_ != 825) {
    EndRecess();
    // Recorded so that the following ticks do not end the break again.
    recess_state_ = 825;
  }
}

void ClassRoom1V1Impl::HideRiskWarning() {
  // Stopped before the visibility test, so the timer ends even when the popup is already gone.
  KillTimer(m_hWnd, kRiskWarningTimer);
  RiskWarningWnd* popup = risk_warning_.get();
  if (!popup || !IsWindowVisible(popup->GetHWND())) return;
  InvalidateRect(popup->GetHWND(), nullptr, TRUE);
  popup->SetWarningText(L"");
  ::ShowWindow(popup->GetHWND(), SW_HIDE);
}
