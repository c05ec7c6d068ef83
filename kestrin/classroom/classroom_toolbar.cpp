// The classroom's left toolbar (writing tools, palettes, screenshot, eye
// care, chat and technical help), the digital pen's points on their way to
// the board, and the question picture with its upload from this computer.
#include <glog/logging.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "classroom/PenManager.h"
#include "classroom/chat_wnd.h"
#include "classroom/class_replies.h"
#include "classroom/classroom.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/windows/MaskWindow.h"
#include "common/windows/Tooltip.h"
#include "common/zone/MessagePubliser.h"
#include "controls/ui_pen_repair.h"
#include "controls/ui_screen_capture.h"
#include "http-helper/HttpBusiness.h"
#include "im_report.h"
#include "sonvar.h"
#include "utils/AtlFileDlg.h"
#include "utils/config_ini.h"
#include "whiteboard/SuperClassView.h"
#include "windows/GuideWnd.h"
#include "windows/technical_help.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

namespace {

// 10 * 1024 * 1024 bytes. The test against it is a strict "greater than", so a file of exactly
// 10485760 bytes still goes up and one of 10485761 is refused.
constexpr long long kMostUploadBytes = 10485760;
// The same value serves three places that have to agree: input_mode_, the board's SetMode and the
// mode of the palette window.
constexpr int kModeMouse = 2;

// A writing option's pictures for a colour and the event its choice sends
// (none for null).
struct ColourIcons {
  const wchar_t* normal;
  const wchar_t* hot;
  const wchar_t* selected;
  const char* event;
};

// Colour 1 and any number outside the table fall to the red default. Each entry here carries an
// event, and RefreshPenOption relies on that: it passes the event on without a null test, so a new
// colour needs one too.
ColourIcons PenIcons(int colour) {
  switch (colour) {
    case 0:
      return {L"images_st/classroom/icon_skyblue_normal.png", L"images_st/classroom/icon_skyblue_hover.png",
              L"images_st/classroom/icon_skyblue_hover.png", "class_smartpen_sky_blue_click"};
    case 2:
      return {L"images/classroom/icon_hwb pen_normal.png", L"images/classroom/icon_hwb pen_hover.png",
              L"images/classroom/icon_hwb pen_focus.png", "black_click"};
    case 3:
      return {L"images/classroom/icon_hwb pen_normal_green.png", L"images/classroom/icon_hwb pen_hover_green.png",
              L"images/classroom/icon_hwb pen_focus_green.png", "green_click"};
    case 4:
      return {L"images/classroom/icon_hwb pen_normal_yellow.png", L"images/classroom/icon_hwb pen_hover_yellow.png",
              L"images/classroom/icon_hwb pen_focus_yellow.png", "orange_click"};
    case 5:
      return {L"images_st/classroom/icon_blackblue_normal.png", L"images_st/classroom/icon_blackblue_hover.png",
              L"images_st/classroom/icon_blackblue_hover.png", "class_smartpen_deep_blue_click"};
    case 6:
      return {L"images_st/classroom/icon_purple_normal.png", L"images_st/classroom/icon_purple_hover.png",
              L"images_st/classroom/icon_purple_hover.png", "class_smartpen_purple_click"};
    default:
      return {L"images/classroom/icon_hwb pen_normal_red.png", L"images/classroom/icon_hwb pen_hover_red.png",
              L"images/classroom/icon_hwb pen_focus_red.png", "red_click"};
  }
}

// Colours 0 and 5 have no event, so a caller has to test it before use, as RefreshMouseOption
// does. As with the pen, colour 1 and unknown numbers give red.
ColourIcons MouseIcons(int colour) {
  switch (colour) {
    case 0:
      return {L"images/classroom/icon_pen_blue_normal.png", L"images/classroom/icon_pen_blue_focus.png",
              L"images/classroom/icon_pen_blue_focus.png", nullptr};
    case 2:
      return {L"images/classroom/icon_pen_black_normal.png", L"images/classroom/icon_pen_black_hover.png",
              L"images/classroom/icon_pen_black_focus.png", "black_click"};
    case 3:
      return {L"images/classroom/icon_pen_green_normal.png", L"images/classroom/icon_pen_green_hover.png",
              L"images/classroom/icon_pen_green_focus.png", "green_click"};
    case 4:
      return {L"images/classroom/icon_pen_org_normal.png", L"images/classroom/icon_pen_ore_hover.png",
              L"images/classroom/icon_pen_org_focus.png", "orange_click"};
    case 5:
      return {L"images_st/classroom/icon_pen_blackblue_normal.png", L"images_st/classroom/icon_pen_blackblue_focus.png",
              L"images_st/classroom/icon_pen_blackblue_focus.png", nullptr};
    case 6:
      return {L"images_st/classroom/icon_pen_purple_normal.png", L"images_st/classroom/icon_pen_purple_focus.png",
              L"images_st/classroom/icon_pen_purple_focus.png", "class_smartpen_purple_click"};
    default:
      return {L"images/classroom/icon_pen_red_normal.png", L"images/classroom/icon_pen_red_hover.png",
              L"images/classroom/icon_pen_red_focus.png", "red_click"};
  }
}

// Yields null both for a missing control and for one that is not an option, so the helpers below
// can be called on members that the skin did not supply.
COptionUI* AsOption(CControlUI* control) {
  return control ? static_cast<COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}
// An option passes as a button as well, because COptionUI derives from CButtonUI. SetOptionImages
// depends on this to set the normal and hot pictures.
CButtonUI* AsButton(CControlUI* control) {
  return control ? static_cast<CButtonUI*>(control->GetInterface(L"Button")) : nullptr;
}
// A missing control counts as not selected.
bool IsSelected(CControlUI* control) {
  COptionUI* option = AsOption(control);
  return option && option->IsSelected();
}
void Select(CControlUI* control, bool selected) {
  if (COptionUI* option = AsOption(control)) option->Selected(selected);
}

void SetOptionImages(CControlUI* control, const wchar_t* normal, const wchar_t* hot, const wchar_t* selected) {
  CButtonUI* button = AsButton(control);
  if (!button) return;
  button->SetNormalImage(normal);
  button->SetHotImage(hot);
  // Only an option has a selected picture; on a plain button the first two pictures still change
  // and this one is ignored.
  if (COptionUI* option = AsOption(control)) option->SetSelectedImage(selected);
}

void SetButtonImages(CControlUI* control, const wchar_t* normal, const wchar_t* hot, const wchar_t* pushed) {
  CButtonUI* button = AsButton(control);
  if (!button) return;
  button->SetNormalImage(normal);
  button->SetHotImage(hot);
  button->SetPushedImage(pushed);
}

void ReportEvent(const std::string& event, const std::map<std::string, std::string>& args) {
  BiReporter::GetInstance().ReportWithArgs(event, args);
}

// Half of the spare room goes on each side: a 460 by 664 window in an area from (0,0) to
// (1000,800) lands at x = 540 / 2 = 270 and y = 136 / 2 = 68. If the area is smaller than the
// window the offset turns negative and the window sticks out evenly on both sides.
RECT CentredIn(const RECT& area, int w, int h) {
  const int x = area.left + (area.right - area.left - w) / 2;
  const int y = area.top + (area.bottom - area.top - h) / 2;
  return RECT{x, y, x + w, y + h};
}

// A fresh, unique file for the re-encoded picture; empty when none can be
// made.
std::string NewUploadTempFile() {
  const std::string folder = ::WideToUtf8(GetUserDataPath(L"imgtmp"));
  std::error_code error;
  // The overload with an error code does not throw. A folder that could not be made shows up just
  // below, when mkstemps fails and the name comes back empty.
  std::filesystem::create_directories(folder, error);
  std::string name = folder + "/upload_tmp_XXXXXX.jpg";
  // The 4 is the length of ".jpg", which has to stay behind the six X's that mkstemps replaces in
  // place. The call also creates the file, which reserves the name; the descriptor is closed at
  // once because the picture is written by path later.
  const int fd = mkstemps(&name[0], 4);
  if (fd < 0) return std::string();
  close(fd);
  return name;
}

}  // namespace

void FreeQaUploadRecord(intptr_t user_value) {
  // The record travels through the upload request as a plain integer and is turned back here. It
  // must be released once only; zero is accepted and does nothing.
  auto* record = reinterpret_cast<QaUploadRecord*>(user_value);
  if (!record) return;
  // Only the classroom's own copy goes; the student's file stays.
  if (record->temporary) std::remove(record->path.c_str());
  delete record;
}

// ---- toolbar

bool ClassRoom::NotifyToolbar(TNotifyUI& msg) {
  // True means that the event and its sender were handled here. An unknown control, another event
  // type or a missing sender gives false.
  CControlUI* sender = msg.pSender;
  if (!sender) return false;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (sender == btnCapture) {
      ShowScreenCapture();
      if (whiteboard_) whiteboard_->Screenshot();
      ShowToast(L"截图已经保存到桌面");
    } else if (sender == btnEyecare) {
      OnEyeCareClick();
    } else if (sender == btnChat) {
      OnChatClick();
    } else if (sender == btnTechnicalHelp) {
      Report("class_IT_service_click", {});
      OnTechHelpClick();
    } else if (sender == optPenSelect) {
      OnPenOptionClick();
    } else {
      return false;
    }
    return true;
  }
  if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
    if (sender == optPenSelect) {
      if (IsSelected(optPenSelect)) {
        // Any value other than kModeMouse lets the digital pen's points through PostPenPoint.
        input_mode_ = 1;
        if (whiteboard_) whiteboard_->SetPenColor(pen_color_);
        Select(optMouseSelect, false);
      }
    } else if (sender == optMouseSelect) {
      // Turning the mouse option off does not leave the toolbar without a tool: board, input_mode_
      // and options all go back to the digital pen.
      if (!IsSelected(optMouseSelect)) {
        if (whiteboard_) whiteboard_->SetMode(1);
        input_mode_ = 1;
        Select(optPenSelect, true);
      } else {
        ReportEvent("class_mouse_click",
                    {{"cid", g_classroom_info.cid}, {"tid", std::to_string(g_classroom_info.tid)}});
        if (whiteboard_) whiteboard_->SetMode(kModeMouse);
        // From here on PostPenPoint drops what the digital pen sends, until a pen choice sets
        // input_mode_ back to 1.
        input_mode_ = kModeMouse;
        RefreshMouseOption();
        if (whiteboard_) whiteboard_->SetPenColor(mouse_color_);
        Select(optPenSelect, false);
      }
    } else if (sender == optArrowSelect) {
      if (IsSelected(optArrowSelect)) {
        if (writing_area_) {
          // Arrow and eraser exclude each other in the writing area, so the one is switched off as
          // the other comes on.
          writing_area_->set_enable_draw_arrow(true);
          writing_area_->set_enable_eraser(false);
        }
        // The board's mode turns the writing area's mouse drawing off.
        if (whiteboard_) whiteboard_->SetMode(4);
      } else if (writing_area_) {
        writing_area_->set_enable_draw_arrow(false);
      }
      Report("tag_click", {});
    } else if (sender == btnEraser) {
      OnEraserSelected();
    } else {
      return false;
    }
    return true;
  }
  if (msg.sType == DUI_MSGTYPE_MOUSEENTER) {
    if (sender == optPenSelect) {
      // Without a pen there is no colour to choose, so the tip asks for a click instead, and that
      // click leads to OnPenOptionClick and its repair dialog.
      if (!PenConnected()) {
        ShowTip(sender->GetPos(), 45, 5, L"未连接,点击重试");
        return true;
      }
      ShowPalette(SetSizecolorWnd::kModeDigitalPen);
    } else if (sender == optMouseSelect) {
      ShowPalette(kModeMouse);
    } else if (sender == btnEraser) {
      ShowTip(sender->GetPos(), 45, 5, L"橡皮");
    } else if (sender == optArrowSelect) {
      ShowTip(sender->GetPos(), 45, 5, L"标记");
    } else if (sender == btnCapture) {
      ShowTip(sender->GetPos(), 45, 5, L"截图");
    } else if (sender == btnTechnicalHelp) {
      ShowTip(sender->GetPos(), 28, 0, L"技术帮助");
    } else {
      return false;
    }
    return true;
  }
  if (msg.sType == DUI_MSGTYPE_MOUSELEAVE) {
    // Both windows are put away whichever control was left. The palette may stay, since the cursor
    // can have moved from the option into it. The answer is false even so, which leaves the event
    // unclaimed.
    if (tooltip_) tooltip_->HideTip();
    if (pen_palette_ && IsWindowVisible(pen_palette_.hwnd)) pen_palette_->HideUnlessCursorInside(true);
    return false;
  }
  return false;
}

void ClassRoom::OnEyeCareClick() {
  // The kit turns the option before it tells the click: on before it means
  // off now.
  const bool on = !IsSelected(btnEyecare);
  LOG(INFO) << (on ? "关闭护眼模式" : "开启护眼模式");
  ReportEvent("inclass_eye_protect_click", {{"is_on", on ? "0" : "1"}, {"uid", std::to_string(g_classroom_info.uid)}});
  // Toggle only flips, so it is called only while the mask still has the old state; a mask that
  // already has the new one would be flipped back.
  if (mask_window_ && mask_window_->IsShown() == on) mask_window_->Toggle();
}

void ClassRoom::OnChatClick() {
  // A chat window that is already open keeps its place, and no second timer or report is started.
  if (!chat_wnd_ || IsWindowVisible(chat_wnd_.hwnd)) return;
  RECT window{0, 0, 0, 0};
  GetWindowRect(m_hWnd, &window);
  const RECT rc = CentredIn(window, 460, 664);
  SetWindowPos(chat_wnd_.hwnd, HWND_TOP, rc.left, rc.top, 460, 664, SWP_SHOWWINDOW);
  SetButtonImages(btnChat, L"images/classroom/icon_customer_chat_normal.png",
                  L"images/classroom/icon_customer_chat_hover.png", L"images/classroom/icon_customer_chat_focus.png");
  // There is no callback and the timer belongs to the chat window, so its ticks arrive there as
  // WM_TIMER every 100 ms and not at the classroom window.
  SetTimer(chat_wnd_.hwnd, 17773, 100, nullptr);
  chat_wnd_->PlaceQuickTalkWindow();
  Report("chat_icon.click", {});
}

bool ClassRoom::PenConnected() {
  // No engine counts as no pen, so callers need no test of their own.
  Stylor::Stylor* engine = PenManager::Instance()->GetEngine();
  return engine && engine->GetConnectedCount() >= 1;
}

void ClassRoom::OnPenOptionClick() {
  // The dialog is only for a pen that is not connected. ShowModal runs a message loop of its own,
  // so this handler can be entered again while the dialog is open; the pointer test prevents a
  // second one.
  if (PenConnected() || pen_repair_wnd_) return;
  ui_pen_repair repair(ui_pen_repair::kModeClassroom);
  if (!repair.Create(m_hWnd, L"ui_pen_repair", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) return;
  repair.CenterWindow();
  // Set only after Create has succeeded, and needed while the modal loop runs: RefreshPenOption
  // uses it to close the dialog as soon as a pen connects.
  pen_repair_wnd_ = &repair;
  const UINT result = repair.ShowModal();
  LOG(INFO) << "pen repair: " << result;
  // The window is this frame's: nothing may reach it past here.
  pen_repair_wnd_ = nullptr;
}

void ClassRoom::OnEraserSelected() {
  LOG(WARNING) << "OnEraserSelected start";
  const std::string ini = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/config/")) + "config.ini";
  std::string first = ReadConfigIniString(ini, "Eraser", "first_time");
  // A missing file or key reads as the first time.
  if (first.empty()) first = "1";
  if (first == "1" && writing_area_ && IsWindow(writing_area_->GetHWND())) {
    // The guide frees itself with its window.
    auto* guide = new ui_eraser_guide();
    if (guide->Create(writing_area_->GetHWND(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                      0, 0, 0)) {
      RECT area{0, 0, 0, 0};
      GetClientRect(writing_area_->GetHWND(), &area);
      // The guide is created with no size and then stretched over the whole client area of the
      // writing area.
      MoveWindow(guide->GetHWND(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
      guide->ShowWindow(true);
    } else {
      delete guide;
    }
    // Written even if the guide's window could not be made, so there is one attempt only. Without
    // a writing area this is not reached, and the guide stays due for a later call.
    WriteConfigIniString(ini, "Eraser", "first_time", "0");
  }
  if (IsSelected(btnEraser)) {
    // The eraser excludes text, arrow and move, so all three are switched off before it is
    // switched on.
    Select(optTextSelect, false);
    if (writing_area_) {
      writing_area_->set_enable_draw_arrow(false);
      writing_area_->set_enable_move(false);
      writing_area_->set_enable_eraser(true);
    }
    // input_mode_ is deliberately left unchanged here: it remembers whether pen or mouse was in
    // use, and the branch below hands it back to the board when the eraser is turned off.
    if (whiteboard_) whiteboard_->SetMode(3);
    ReportEvent("earser.click", {{"cid", course_id_}, {"uid", std::to_string(g_course_info.uid)}});
  } else {
    if (writing_area_) writing_area_->set_enable_eraser(false);
    // Mode 2 (mouse writing) turns mouse drawing back on.
    if (whiteboard_) whiteboard_->SetMode(input_mode_);
  }
  LOG(WARNING) << "OnEraserSelected end";
}

void ClassRoom::ShowTip(const RECT& control, int dx, int dy, const std::wstring& text) {
  if (!tooltip_) return;
  // The text is set before the window is measured, so the move below keeps the size that the tip
  // has with this text.
  tooltip_->ShowTip(::WideToAnsi(text));
  POINT at{control.left, control.top};
  ClientToScreen(m_hWnd, &at);
  RECT rc{0, 0, 0, 0};
  GetWindowRect(tooltip_.hwnd, &rc);
  // The offsets count from the control's top left corner in screen pixels. A control at client
  // (10,200) in a window whose client area starts at (100,50), with offsets 45 and 5, puts the tip
  // at (155,255).
  MoveWindow(tooltip_.hwnd, at.x + dx, at.y + dy, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void ClassRoom::ShowPalette(int mode) {
  CControlUI* option = mode == SetSizecolorWnd::kModeDigitalPen ? optPenSelect : optMouseSelect;
  if (!option) return;
  const wchar_t* title = mode == SetSizecolorWnd::kModeDigitalPen ? L"数码板书写" : L"鼠标书写";
  // Pen and mouse share one palette window. It is made on first use; later calls only change its
  // mode and title, then move it beside the option that was entered.
  if (pen_palette_) {
    pen_palette_->set_mode(mode);
    if (pen_palette_->title()) pen_palette_->title()->SetText(title);
  } else {
    auto* palette = new SetSizecolorWnd(mode, this);
    if (!palette->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) {
      delete palette;
      return;
    }
    // Added only at creation, so repeated use does not pile up copies of the rectangle.
    palette->hot_rects().push_back(RECT{-12, 6, 2, 29});
    if (palette->title()) palette->title()->SetText(title);
    // Stored only once its window exists; a failed Create leaves the holder empty, and the next
    // hover tries again.
    pen_palette_.Set(palette);
  }
  const RECT pos = option->GetPos();
  POINT at{pos.left, pos.top};
  ClientToScreen(m_hWnd, &at);
  MoveWindow(pen_palette_.hwnd, at.x + 38, at.y, 114, 72, TRUE);
  // Shown without activation, so that merely hovering over an option does not take the focus from
  // the window in use.
  pen_palette_->ShowWindow(true, false);
  InvalidateRect(pen_palette_.hwnd, nullptr, TRUE);
  // The palette marks the current colour of the chosen mode. Should the selection be reported back
  // through OnPaletteColor, it ends there at the test for an unchanged colour.
  pen_palette_->SelectColor(static_cast<unsigned>(mode == SetSizecolorWnd::kModeDigitalPen ? pen_color_ : mouse_color_));
}

void ClassRoom::OnPaletteColor(int mode, int colour) {
  if (mode == SetSizecolorWnd::kModeDigitalPen) {
    // An unchanged colour ends the call before anything is touched, the board's mode and
    // input_mode_ included.
    if (colour == pen_color_) return;
    if (whiteboard_) whiteboard_->SetMode(1);
    pen_color_ = colour;
    input_mode_ = 1;
    RefreshPenOption();
    Select(optPenSelect, true);
  } else if (mode == kModeMouse) {
    if (colour == mouse_color_) return;
    if (whiteboard_) whiteboard_->SetMode(kModeMouse);
    // The colour is stored before the refresh, which reads it to pick the pictures. With mouse
    // colour 1 and a choice of 3, the board goes to mode 2, the option turns green and the board's
    // pen colour becomes 3.
    mouse_color_ = colour;
    input_mode_ = kModeMouse;
    RefreshMouseOption();
    if (PenConnected()) Select(optMouseSelect, true);
  }
  if (whiteboard_) whiteboard_->SetPenColor(colour);
}

void ClassRoom::RefreshPenOption() {
  if (!optPenSelect) return;
  const bool connected = PenConnected();
  if (connected) {
    // Close ends the modal loop in OnPenOptionClick. The pointer is cleared at once, so a second
    // refresh before that method returns does not close the dialog again.
    if (pen_repair_wnd_) {
      pen_repair_wnd_->Close(ui_pen_repair::kClosed);
      pen_repair_wnd_ = nullptr;
    }
    const ColourIcons icons = PenIcons(pen_color_);
    SetOptionImages(optPenSelect, icons.normal, icons.hot, icons.selected);
    ReportEvent(icons.event,
                {{"cid", g_classroom_info.cid}, {"uid", std::to_string(g_classroom_info.uid)}, {"type", "1"}});
  } else {
    SetOptionImages(optPenSelect, L"images_st/classroom/icon_offline_normal.png",
                    L"images_st/classroom/icon_offline_hover.png", L"images_st/classroom/icon_offline_hover.png");
    // No mode is tested here: an open palette is hidden even when it was showing the mouse's
    // colours.
    if (pen_palette_ && IsWindowVisible(pen_palette_.hwnd)) pen_palette_->ShowWindow(false, false);
  }
  // Sent on each refresh of an existing option, connected or not; the status tells which.
  ReportEvent("entry_room_pv", {{"cid", g_course_info.course_id},
                                {"uid", std::to_string(g_classroom_info.uid)},
                                {"status", connected ? "1" : "0"}});
}

void ClassRoom::RefreshMouseOption() {
  const ColourIcons icons = MouseIcons(mouse_color_);
  SetOptionImages(optMouseSelect, icons.normal, icons.hot, icons.selected);
  // A null event must not reach ReportEvent, whose std::string cannot be built from a null
  // pointer. Colours 0 and 5 come here without one.
  if (icons.event)
    ReportEvent(icons.event,
                {{"cid", g_classroom_info.cid}, {"uid", std::to_string(g_classroom_info.uid)}, {"type", "1"}});
}

// ---- pen input, on the pen vendors' threads

void ClassRoom::PostPenPoint(int kind, int x, int y) {
  // The mode is tested for each event, so after a change to the mouse even a pending pen-up is
  // dropped. The eraser does not alter input_mode_, so pen events still pass while it is selected
  // in pen mode.
  if (input_mode_.load() == kModeMouse) return;
  ::PostPenPoint(pen_target_.load(), kind, x, y);
}

// Down and up carry no position, and their zeros are only fillers; coordinates come with the move
// and hover records.
void ClassRoom::OnPenDown() { PostPenPoint(PenPointRecord::kDown, 0, 0); }
void ClassRoom::OnPenUp() { PostPenPoint(PenPointRecord::kUp, 0, 0); }
void ClassRoom::OnPenMove(int x, int y, int) { PostPenPoint(PenPointRecord::kMove, x, y); }
void ClassRoom::OnPenHover(int x, int y) { PostPenPoint(PenPointRecord::kHover, x, y); }

// ---- question picture

void ClassRoom::ShowQaPicture() {
  // The window is made once and then kept hidden between uses. If Create fails the holder stays
  // empty, so the next call starts afresh.
  if (!qa_picture_wnd_) {
    QAPictureWnd* wnd = new QAPictureWnd(this);
    if (!wnd->Create(GetPopupParent(), L"", WS_POPUPWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                     WS_EX_TOPMOST | WS_EX_TOOLWINDOW, 0, 0, 0, 0)) {
      delete wnd;
      return;
    }
    qa_picture_wnd_.Set(wnd);
  }
  if (IsWindowVisible(qa_picture_wnd_.hwnd)) return;
  // Set at each showing, since the path may have changed while the window was hidden.
  qa_picture_wnd_->SetQrImage(qa_picture_path_);
  qa_picture_wnd_->CenterWindow();
  qa_picture_wnd_->ShowWindow(true);
}

void ClassRoom::OnQaPictureDone() {
  if (qa_picture_wnd_ && IsWindowVisible(qa_picture_wnd_.hwnd)) qa_picture_wnd_->ShowWindow(false, false);
  // Finishing tells the room only while the student is present; closing the window, in
  // OnQAPictureClosed, does so without that condition.
  if (student_in_room_ && publisher_) publisher_->send_close_qrcode();
}

void ClassRoom::OnUploadPicture() { UploadLocalPicture(); }

void ClassRoom::OnQAPictureClosed() {
  LOG(INFO) << "send MSG_V2_SEND_CLOSE_QRCODE";
  if (publisher_) publisher_->send_close_qrcode();
}

void ClassRoom::UploadLocalPicture() {
  Report("qa_pcupload_click", {});
  WTL::AtlFileDlg dialog;
  if (dialog.DoModal(GetPopupParent()) != IDOK || dialog.path().empty()) return;
  const std::string path = dialog.path();
  long long size = 0;
  {
    // Opened at its end, so that tellg gives the size; a negative result means that the position
    // could not be read. The inner block closes the file before it is re-encoded or sent.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return;
    size = static_cast<long long>(file.tellg());
    if (size < 0) return;
  }
  LOG(INFO) << "upload file from loaction: " << path;
  if (size == 0) {
    ShowToast(L"文件为空，无法上传");
    return;
  }
  if (size > kMostUploadBytes) {
    ShowToast(L"文件太大，无法上传");
    return;
  }
  // Starts out pointing at the user's own file with temporary false, so releasing the record
  // cannot delete that file. Only a successful re-encoding switches both fields to the copy.
  auto* record = new QaUploadRecord{path, false};
  const std::string target = NewUploadTempFile();
  if (!target.empty()) {
    // Re-encoding is optional. Without a temporary file, or when the rebuild returns anything but
    // 0, the chosen file itself is uploaded, and a failed copy is removed at once because no
    // record would do it later.
    if (FFRebuildImage(path.c_str(), target.c_str()) == 0) {
      record->path = target;
      record->temporary = true;
    } else {
      std::remove(target.c_str());
    }
  }
  // A refused request leaves the record with this method, which has to free it. Once the request
  // is accepted the record is out of its hands and must not be touched here.
  if (!g_http_business.req_upload_picture(record->path, m_hWnd, reinterpret_cast<intptr_t>(record))) {
    FreeQaUploadRecord(reinterpret_cast<intptr_t>(record));
    ShowToast(L"上传失败");
    return;
  }
  if (toast_) {
    toast_->SetIconVisible(true);
    toast_->ShowDimmed();
    toast_->ShowText(36, L"正在上传");
    LayoutPopups();
  }
}

void ClassRoom::OnUploadPictureReply(HttpRequestResult* result) {
  const class_reply::ReplyS reply = class_reply::ReadReplyS(result->body);
  LOG(INFO) << "upload local picture:" << reply.msg;
  // The object test comes first because jsoncpp does not allow a lookup by name on arrays, strings
  // or numbers.
  const std::string url = reply.data.isObject() && reply.data["url"].isString() ? reply.data["url"].asString() : "";
  // A good reply without an address counts as a failure, since there would be nothing to pass on
  // to the classroom server.
  if (!reply.good || url.empty()) {
    LOG(INFO) << "Upload Local Picture Failed!!";
    ShowToast(L"上传失败");
    Report("import_picture_failure_pv", {});
    return;
  }
  Report("qa_pcupload_success", {});
  Report("import_picture_success_pv", {});
  ShowToast(L"上传成功");
  LOG(INFO) << "Upload Local Picture Success, Tell Classroom Server";
  std::string message;
  // The picture has only been stored so far; this call ties its address to the room. A failure
  // here is logged only, after the user has already been told of the success.
  if (!g_http_business.req_qa_image(g_classroom_info.roomid, url, message))
    LOG(ERROR) << "req_qa_image:" << message;
}

// ---- technical help

void ClassRoom::OnTechHelpClick() {
  // Only the first click starts the polling. The count is also requested directly, because the
  // timer's first tick comes 30 seconds later.
  if (!tech_help_polling_) {
    tech_help_polling_ = true;
    SetTimer(m_hWnd, kTimerTechHelp, 30000, nullptr);
    RequestTechHelpMsgCount();
  }
  if (!tech_help_wnd_) {
    // This click only asks for the address. OnGetTechHelpUrl then builds the window hidden, and a
    // further click shows it.
    if (tech_help_url_.empty())
      g_http_business.req_get_chat_url(g_user_info.uid, m_hWnd, g_user_info.nick_name, g_course_info.course_id);
    return;
  }
  // With the window in place the button works as a switch: visible is hidden with the plain icon,
  // hidden is centred, shown and loaded again with the selected one.
  if (IsWindowVisible(tech_help_wnd_.hwnd)) {
    tech_help_wnd_->ShowWindow(false, false);
    SetButtonImages(btnTechnicalHelp, L"images/classroom/icon_tech_help.png", L"images/classroom/icon_tech_help.png",
                    L"images/classroom/icon_tech_help.png");
    return;
  }
  RECT window{0, 0, 0, 0};
  GetWindowRect(m_hWnd, &window);
  const RECT rc = CentredIn(window, 460, 612);
  MoveWindow(tech_help_wnd_.hwnd, rc.left, rc.top, 460, 612, TRUE);
  tech_help_wnd_->ShowWindow(true);
  tech_help_wnd_->LoadPage();
  SetButtonImages(btnTechnicalHelp, L"images/classroom/icon_tech_help_red_select.png",
                  L"images/classroom/icon_tech_help_red_select.png", L"images/classroom/icon_tech_help_red_select.png");
  Report("class_IT_service_view", {});
}

void ClassRoom::RequestTechHelpMsgCount() {
  g_http_business.req_get_tech_help_msg(g_classroom_info.uid, class_start_time_, m_hWnd, g_user_info.nick_name);
}

void ClassRoom::OnGetTechHelpUrl(const std::string& body) {
  Json::Value data;
  std::string msg;
  if (!class_reply::ReadReplyC("OnGetTechHelpUrl", body, &data, &msg)) return;
  tech_help_url_ = data.isObject() && data["url"].isString() ? data["url"].asString() : "";
  // Several clicks may have sent several requests; a later reply finds the window in place and
  // only renews the stored address.
  if (tech_help_url_.empty() || tech_help_wnd_) return;
  auto* help = new ui_technical_help_wnd(AsButton(btnTechnicalHelp), tech_help_url_);
  HWND hwnd = help->Create(GetPopupParent(), L"",
                           WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0, 0, 0, 0, 0);
  if (!hwnd) {
    LOG(ERROR) << "no technical help window";
    return;
  }
  tech_help_wnd_.Set(help);
  // Puts the window above ordinary ones without moving, resizing or activating it.
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RECT window{0, 0, 0, 0};
  GetWindowRect(m_hWnd, &window);
  const RECT rc = CentredIn(window, 460, 566);
  MoveWindow(hwnd, rc.left, rc.top, 460, 566, TRUE);
  // The window is created with WS_VISIBLE, so it has to be hidden explicitly. The page is then
  // loaded in the background.
  help->ShowWindow(false, false);
  help->LoadPage();
}

void ClassRoom::OnGetTechHelpMsgCount(const std::string& body) {
  Json::Value data;
  std::string msg;
  if (!class_reply::ReadReplyC("OnGetTechHelpMsgCount", body, &data, &msg)) return;
  if (!data.isObject() || !data["totalMsgCount"].isInt()) {
    LOG(ERROR) << "OnGetTechHelpMsgCount paras error: " << body;
    return;
  }
  const int count = data["totalMsgCount"].asInt();
  // The member holds the highest count seen, so only growth goes further. With 3 stored, a reply
  // of 3 changes nothing; a reply of 5 is stored and turns the button red if the help window
  // exists and is hidden.
  if (count <= tech_help_msg_count_) return;
  tech_help_msg_count_ = count;
  if (tech_help_wnd_ && !IsWindowVisible(tech_help_wnd_.hwnd)) {
    if (CButtonUI* button = AsButton(btnTechnicalHelp)) {
      button->SetNormalImage(L"images/classroom/icon_tech_help_red_normal.png");
      button->SetHotImage(L"images/classroom/icon_icon_tech_help_red_hover.png");
    }
  }
}
