/*
 * Runs a writing area window in two forms: a layer over a web page, which may have a zoom bar, and
 * a picture page with answer buttons. Mouse messages become a press, drag and release that
 * button_down_ ties together; the tool flags choose panning first, then erasing, then arrows. What
 * the user does is passed to host when one is set. Zooming and panning change the shared mapper_,
 * while arrows are kept per page and painted by DrawOverlays.
 */
#include "whiteboard/SuperClassView.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "BiReporter.h"
#include "http-helper/HttpBusiness.h"
#include "SessionRecords.h"
#include "utils/config_ini.h"
#include "windows/custom_nocaption_msgbox.h"

using namespace DuiLib;

namespace {

const wchar_t* const kAnswerNames[4] = {L"btnA", L"btnB", L"btnC", L"btnD"};
constexpr uint32_t kArrowArgb = 0xFFFFD31C;
constexpr float kArrowMin = 20.0f;  // page units a drag must pass for an arrow
constexpr int kPanStep = 5;         // pixels a pan drag must pass

// Compares the low 32 bits only, so in a 64-bit build 0xFFFFFFFF counts as -1 whether or not it
// was sign-extended.
bool IsMinusOne(WPARAM w) { return static_cast<int32_t>(w) == -1; }

void DrawArrow(Gdiplus::Graphics& g, const SuperClassView::Arrow& a, int w, int h) {
  // An arrow that starts where it ends points nowhere.
  if (a.x1 == a.x2 && a.y1 == a.y2) return;
  float x1, y1, x2, y2;
  SuperClassView::PageToPixel(w, h, a.x1, a.y1, &x1, &y1);
  SuperClassView::PageToPixel(w, h, a.x2, a.y2, &x2, &y2);
  // Half a turn added to the arrow's direction points back along the shaft; the two rear corners
  // lie 15 pixels from the tip, 0.5 radians to either side. For an arrow pointing right they are
  // about 13.2 pixels behind the tip and 7.2 above and below it.
  const double back = std::atan2(y2 - y1, x2 - x1) + 3.1415926;
  const Gdiplus::PointF head[3] = {
      {x2, y2},
      {static_cast<float>(x2 + 15 * std::cos(back - 0.5)), static_cast<float>(y2 + 15 * std::sin(back - 0.5))},
      {static_cast<float>(x2 + 15 * std::cos(back + 0.5)), static_cast<float>(y2 + 15 * std::sin(back + 0.5))}};
  Gdiplus::SolidBrush brush{Gdiplus::Color(kArrowArgb)};
  g.FillPolygon(&brush, head, 3);
  Gdiplus::Pen pen(Gdiplus::Color(kArrowArgb), 3);
  pen.SetEndCap(Gdiplus::LineCapArrowAnchor);
  g.DrawLine(&pen, x1, y1, x2, y2);
}

}  // namespace

SuperClassView::SuperClassView(int htmlMode) : WritingAreaBase(htmlMode) {}

SuperClassView::~SuperClassView() = default;

CDuiString SuperClassView::GetSkinFile() {
  return HtmlMode() ? L"writing_area_html.xml" : L"writing_area.xml";
}

void SuperClassView::InitWindow() {
  // The two skins hold different controls, so each form sets up just its own; the pointers of the
  // other form need a null check wherever they are used.
  if (!HtmlMode()) {
    for (int i = 0; i < 4; ++i) answer_buttons_[i] = m_PaintManager.FindControl(kAnswerNames[i]);
    view_answer_ = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"ViewAnswer"));
    view_question_ = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"ViewQuestion"));
    view_picture_ = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"ViewPictrue"));
    ctrl4_right_ = m_PaintManager.FindControl(L"ctrl4Right");
    tip_no_answer_ = m_PaintManager.FindControl(L"tip_no_answer");
    prev_page_ = m_PaintManager.FindControl(L"BtnPrePage");
    next_page_ = m_PaintManager.FindControl(L"BtnNextPage");
    if (tip_no_answer_) tip_no_answer_->SetVisible(false);
    const struct {
      CButtonUI* button;
      const wchar_t* normal;
      const wchar_t* hover;
    } images[] = {
        {view_question_, L"images_st/writing_area/icon_raw_normal.png", L"images_st/writing_area/icon_raw_hover.png"},
        {view_answer_, L"images_st/writing_area/btn_answer_normal.png", L"images_st/writing_area/btn_answer_hover.png"},
        {view_picture_, L"images_st/writing_area/btn_zoomin_normal.png",
         L"images_st/writing_area/btn_zoomin_hover.png"},
    };
    for (const auto& i : images) {
      // A control that the skin lacks, or that is not a button, comes back null from the lookup
      // and is skipped.
      if (!i.button) continue;
      i.button->SetNormalImage(i.normal);
      i.button->SetHotImage(i.hover);
      i.button->SetPushedImage(i.hover);
    }
    for (CControlUI* c : {static_cast<CControlUI*>(view_question_), static_cast<CControlUI*>(view_answer_), prev_page_,
                          next_page_, static_cast<CControlUI*>(view_picture_)})
      if (c) c->SetVisible(false);
  } else if (HasZoomBar() && zoom_bar_enabled) {
    zoom_bar_ = new picture_zoom_wnd(picture_zoom_wnd::kMoveZoomMode, this);
    if (!zoom_bar_->Create(m_hWnd, L"", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                           0)) {
      LOG(ERROR) << "SuperClassView zoom bar not created";
      delete zoom_bar_;
      zoom_bar_ = nullptr;
    }
  }
  PrepareWindow();
}

void SuperClassView::OnFinalMessage(HWND hwnd) {
  // The bar and the guide are owned popups: gone with the window.
  zoom_bar_ = nullptr;
  zoom_guide_ = nullptr;
  WindowImplBase::OnFinalMessage(hwnd);
}

void SuperClassView::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // Handled before the host test below, so the zoom bar appears even while no host is set.
    if (HasZoomBar()) ShowZoomBar();
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender || !host) return;
  const CDuiString name = msg.pSender->GetName();
  for (int i = 0; i < 4; ++i)
    if (name == kAnswerNames[i]) return host->OnChoice(i);
  if (name == L"ViewPictrue") host->OnViewPicture();
  else if (name == L"ViewAnswer") host->OnViewAnswer();
  else if (name == L"ViewQuestion") host->OnViewQuestion();
  else if (name == L"BtnPrePage") host->OnPrevPage();
  else if (name == L"BtnNextPage") host->OnNextPage();
}

LRESULT SuperClassView::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // Stays FALSE for nearly everything, so the window's normal handling still follows; a timer or
  // cursor message that is dealt with here sets it to TRUE.
  handled = FALSE;
  switch (message) {
    case WM_MOVE:
      PlaceZoomBar();
      break;
    case WM_SIZE:
      OnSizeMessage();
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      // Shift is used here for panning and then falls through, so the host receives it like every
      // other key.
      if (wParam == VK_SHIFT && HasZoomBar()) ShiftKey(message == WM_KEYDOWN);
      [[fallthrough]];
    case WM_CHAR:
      // A host with a page under the layer hands the keys on to it.
      if (host) host->OnKeyRelay(static_cast<int>(message), static_cast<int>(wParam), static_cast<int>(lParam));
      break;
    case WM_TIMER:
      handled = HandleTimer(wParam) ? TRUE : FALSE;
      break;
    case WM_SETCURSOR:
      if (HandleSetCursor(lParam)) {
        handled = TRUE;
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      // The host gets the position less the mouse offsets, while this window's own gestures below
      // use the unshifted client position.
      if (host) host->OnMouseMessage(static_cast<int>(message), static_cast<int>(wParam), x - mouse_offset_x,
                                     y - mouse_offset_y);
      // A message with -1 in either parameter has been passed to the host by now but starts, moves
      // or ends no gesture here.
      if (IsMinusOne(wParam) || IsMinusOne(static_cast<WPARAM>(lParam))) break;
      if (message == WM_LBUTTONDOWN) ButtonDown(x, y);
      else if (message == WM_LBUTTONUP) ButtonUp(x, y);
      else Drag(x, y);
      break;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      if (HasZoomBar() && host)
        host->OnMouseMessage(static_cast<int>(message), static_cast<int>(wParam),
                             GET_X_LPARAM(lParam) - mouse_offset_x, GET_Y_LPARAM(lParam) - mouse_offset_y);
      // A right press cancels the erase and the right release lowers the cancelled flag; while
      // that flag is up, ResetTool leaves the eraser as it is.
      if (eraser_on_) {
        if (message == WM_RBUTTONDOWN) EraserCancel();
        else eraser_cancelled_ = false;
      }
      break;
    default:
      break;
  }
  return 0;
}

LRESULT SuperClassView::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  // GetKeyState is negative while a key is held, so a value of 0 or more means Ctrl is up and the
  // wheel is ignored.
  if (GetKeyState(VK_CONTROL) >= 0 || !WheelDebounced()) return 0;
  // The layer over a web page zooms; a picture page stays fitted.
  if (HtmlMode()) {
    const bool forward = GET_WHEEL_DELTA_WPARAM(wParam) >= 0;
    if (forward && mapper_.zoom_level <= 3) Zoom(true);
    else if (!forward && mapper_.zoom_level > 0) Zoom(false);
  }
  ShowAndActivate();
  return 0;
}

// ---------------------------------------------------------------------------
// Layout

void SuperClassView::OnSizeMessage() {
  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  // Client areas under 10 pixels either way, such as that of a minimized window, keep the previous
  // layout. SetViewRect refuses the same sizes.
  if (rc.right - rc.left <= 9 || rc.bottom - rc.top <= 9) return;
  if (TakeClientSize()) RecalcLayout();
  if (!HtmlMode()) {
    // The map is filled when the answer buttons are first shown; until then there are no
    // rectangles to bring up to date.
    if (!button_rects_.empty()) {
      // The kit lays the controls out for the new size only later.
      m_PaintManager.NeedUpdate();
      m_PaintManager.UpdateLayout();
      for (auto& [control, rect] : button_rects_) rect = control->GetPos();
    }
  } else if (HasZoomBar()) {
    PlaceZoomBar();
  }
}

void SuperClassView::OnHtmlRefit() {
  if (host) host->OnViewChanged(true);
  if (HasZoomBar() && zoom_bar_) {
    // The fit is level 0: nothing to zoom out of or move.
    SetBarEnabled(L"zoomIn", false);
    // On this bar zoomOut goes with larger levels and zoomIn with smaller ones: Zoom disables
    // zoomOut at level 4 and zoomIn at level 0.
    SetBarEnabled(L"zoomOut", true);
    SetBarEnabled(L"zoomMove", false);
    DeselectMoveOption(false);
    // The option was deselected without a notice, so the flag has to be cleared by hand.
    move_tool_ = false;
  }
}

CControlUI* SuperClassView::BarControl(const wchar_t* name) const {
  return zoom_bar_ ? zoom_bar_->m_PaintManager.FindControl(name) : nullptr;
}

void SuperClassView::PlaceZoomBar() {
  if (!HasZoomBar() || !zoom_bar_ || !IsWindow(zoom_bar_->GetHWND())) return;
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  const bool expanded = zoom_bar_->GetBarState() == 1;
  // With the window's right edge at 1000, the folded bar spans 953 to 1000 and the expanded one
  // 715 to 967. The width depends on the bar's state, so callers that change the state place the
  // bar again afterwards.
  SetWindowPos(zoom_bar_->GetHWND(), nullptr, r.right - 47 - (expanded ? 238 : 0), r.top + 30, expanded ? 252 : 47, 26,
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (zoom_guide_ && IsWindow(zoom_guide_->GetHWND()))
    SetWindowPos(zoom_guide_->GetHWND(), nullptr, r.right - 294, r.top + 60, 264, 268, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SuperClassView::ShowZoomBar() {
  if (!zoom_bar_enabled || !zoom_bar_) return;
  CControlUI* retract = BarControl(L"retract_layout");
  CControlUI* extend = BarControl(L"extends_layout");
  // The guide only on the first three openings.
  const bool guide = BumpZoomGuideCount() < 3;
  // Exactly one of the two layouts is shown: the bar starts expanded when the guide comes with it
  // and folded otherwise.
  if (retract) retract->SetVisible(guide);
  if (extend) extend->SetVisible(!guide);
  if (guide) {
    RECT bar{};
    GetWindowRect(zoom_bar_->GetHWND(), &bar);
    zoom_guide_ = new custom_nocaption_msgbox();
    if (zoom_guide_->Create(zoom_bar_->GetHWND(), L"", WS_POPUP, 0, bar.right - 264, bar.bottom + 8, 264, 268)) {
      SetWindowPos(zoom_guide_->GetHWND(), nullptr, bar.right - 264, bar.bottom + 8, 264, 268,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      zoom_guide_->ShowWindow(true, false);
    } else {
      // A guide that could not be created is deleted and its pointer cleared, so PlaceZoomBar and
      // CloseZoomGuide pass over it.
      delete zoom_guide_;
      zoom_guide_ = nullptr;
    }
  }
  zoom_bar_->ShowWindow(true, false);
  PlaceZoomBar();
}

void SuperClassView::SetBarEnabled(const wchar_t* name, bool enabled) {
  if (CControlUI* c = BarControl(name)) c->SetEnabled(enabled);
}

void SuperClassView::DeselectMoveOption(bool notify) {
  // The cast gives null when there is no bar or no such option, and the call then does nothing.
  // With notify false the option changes without announcing it.
  if (auto* move = dynamic_cast<COptionUI*>(BarControl(L"zoomMove"))) move->Selected(false, notify);
}

void SuperClassView::CloseZoomGuide() {
  LOG(INFO) << "close zoom tip windows begin";
  if (zoom_guide_ && IsWindow(zoom_guide_->GetHWND())) zoom_guide_->Close(1);
  // Dropped at once, so a second call, or a later move of the bar, does not touch the closing
  // window.
  zoom_guide_ = nullptr;
  LOG(INFO) << "close zoom tip windows end";
}

void SuperClassView::OnExtend() {
  if (CControlUI* c = BarControl(L"retract_layout")) c->SetVisible(true);
  if (CControlUI* c = BarControl(L"extends_layout")) c->SetVisible(false);
  PlaceZoomBar();
}

void SuperClassView::OnRetract() {
  // The folded bar hides the move option: moving ends with it.
  if (move_tool_) DeselectMoveOption(true);
  CloseZoomGuide();
  if (CControlUI* c = BarControl(L"retract_layout")) c->SetVisible(false);
  if (CControlUI* c = BarControl(L"extends_layout")) c->SetVisible(true);
  PlaceZoomBar();
}

// ---------------------------------------------------------------------------
// Picture

bool SuperClassView::LoadPicture(const std::wstring& path, int rotation) {
  // The layer over a web page shows no picture of its own, so the request counts as done.
  if (HtmlMode()) return true;
  return LoadPictureFile(path, rotation);
}

// ---------------------------------------------------------------------------
// Answer buttons

void SuperClassView::SetButtonImage(int option, const wchar_t* state) {
  if (option < 0 || option > 3 || !answer_buttons_[option]) return;
  // Option 2 with the state "wrong" gives images_st/writing_area/C_wrong.png.
  const std::wstring file = std::wstring(L"images_st/writing_area/") + static_cast<wchar_t>(L'A' + option) + L"_" +
                            state + L".png";
  answer_buttons_[option]->SetBkImage(file.c_str());
}

void SuperClassView::ResetAnswerButtons() {
  for (int i = 0; i < 4; ++i) SetButtonImage(i, L"normal");
}

void SuperClassView::MarkAnswerCorrect(int option) { SetButtonImage(option, L"correct"); }

void SuperClassView::MarkAnswerWrong(int option) { SetButtonImage(option, L"wrong"); }

void SuperClassView::EnableAnswerButtons(bool enable) {
  for (CControlUI* b : answer_buttons_)
    if (b) b->SetEnabled(enable);
}

void SuperClassView::ShowAnswerButtons(bool show) {
  for (CControlUI* b : answer_buttons_)
    if (b) b->SetVisible(show);
  if (!show) return;
  // Controls just made visible have no settled position yet; the layout is forced so that GetPos
  // below records the real rectangles.
  m_PaintManager.UpdateLayout();
  for (CControlUI* c : {answer_buttons_[0], answer_buttons_[1], answer_buttons_[2], answer_buttons_[3],
                        static_cast<CControlUI*>(view_answer_), static_cast<CControlUI*>(view_picture_)})
    if (c) button_rects_[c] = c->GetPos();
}

void SuperClassView::ShowPictureButton(bool show) {
  // The answer button is hidden whichever way the picture button goes.
  if (view_answer_) view_answer_->SetVisible(false);
  if (view_picture_) view_picture_->SetVisible(show);
  ++change_count_;
}

void SuperClassView::SetNoAnswerTip(std::wstring text) {
  if (tip_no_answer_) tip_no_answer_->SetText(text.c_str());
}

char SuperClassView::OptionLetter(int index) { return index >= 0 && index <= 3 ? static_cast<char>('A' + index) : ' '; }

// ---------------------------------------------------------------------------
// Ink

void SuperClassView::DrawInkBatch(const InkCommand* records, int count) {
  if (!records || count <= 0) return;
  // The same erase, on the same page with the same corners, is taken once
  // whichever batch brings it again.
  auto taken = [](const std::vector<InkCommand>& list, const InkCommand& c) {
    return std::any_of(list.begin(), list.end(), [&](const InkCommand& e) {
      // Eight bytes from x1 on are compared in one go, so the corner fields must stay together
      // there in InkCommand for this test to hold.
      return e.pageNum == c.pageNum && std::memcmp(&e.x1, &c.x1, 8) == 0;
    });
  };
  // Raised for the whole loop and lowered before the one full rebuild at the end.
  batching_ = true;
  for (int i = 0; i < count; ++i) {
    const InkCommand& c = records[i];
    if (c.penStatus() == InkCommand::kErase) {
      const bool student = c.role() == InkCommand::kStudent;
      // An erase from any other role is dropped whole: it is neither remembered nor drawn.
      // Commands that are not erases skip this block and go straight to drawing.
      if (!student && c.role() != InkCommand::kTeacher) continue;
      std::vector<InkCommand>& list = student ? student_erases_ : teacher_erases_;
      if (taken(list, c)) {
        LOG(INFO) << (student ? "student_cmds_ repeated!!!!!" : "teacher_cmds_ repeated!!!!!");
        continue;
      }
      list.push_back(c);
    }
    DrawInkCommand(c);
  }
  const size_t n = teacher_erases_.size(), m = student_erases_.size();
  LOG(INFO) << "teacher_cmds: " << n << " student_cmds: " << m;
  // The teacher's erases beyond the student's own also take the student's
  // ink under them.
  for (size_t i = m; i < n; ++i) {
    // Works on a copy, because the stored record must keep the teacher's role and corners for the
    // duplicate test.
    InkCommand copy = teacher_erases_[i];
    copy.set_role(InkCommand::kStudent);
    if (host) host->OnDrawEraser(copy.x1, copy.y1, copy.x2, copy.y2);
    DrawInkCommand(copy);
  }
  batching_ = false;
  // The rebuild below covers the whole client area, so the part collected as dirty no longer
  // matters.
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
}

void SuperClassView::ClearInk() {
  own_arrows_.clear();
  teacher_arrows_.clear();
  WritingAreaBase::ClearInk();
}

void SuperClassView::SetBulkDrawing(bool on) {
  bulk_drawing_ = on;
  batching_ = on;
  // Switching on only raises the flags; switching off pays for everything drawn meanwhile with one
  // full rebuild.
  if (on) return;
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
  AddChange();
}

void SuperClassView::AddPage(int page) {
  // Indexing a map creates a missing entry and leaves an existing one alone, so adding a page
  // twice loses nothing. Afterwards ArrowOf finds a teacher entry for the page even though none
  // was set.
  paper_ink_[page];
  teacher_arrows_[page];
}

void SuperClassView::BeforeFlush() {
  if (host) host->OnInkFlushed();
}

// ---------------------------------------------------------------------------
// Tools

void SuperClassView::Report(const std::string& event, std::map<std::string, std::string> args) {
  // These two are written last and replace any cid or uid the caller passed; args is a copy, so
  // the caller's map stays unchanged.
  args["cid"] = g_classroom_info.cid;
  args["uid"] = Int32ToString(g_user_info.uid);
  BiReporter::GetInstance().ReportWithArgs(event, args);
}

HCURSOR SuperClassView::CurrentCursor() const { return tool_cursor_; }

void SuperClassView::EraserDrawn(float left, float top, float right, float bottom) {
  if (host) host->OnDrawEraser(left, top, right, bottom);
}

void SuperClassView::EraseAreaStep(float left, float top, float right, float bottom) {
  if (host) host->OnEraseArea(left, top, right, bottom);
}

void SuperClassView::ToolResetToHost() {
  if (host) host->OnToolReset();
}

void SuperClassView::EraserEvent(const char* name) { Report(name); }

void SuperClassView::EraserSwitched(bool on) { tool_cursor_ = on ? ToolCursor("eraser_st.cur") : nullptr; }

int& SuperClassView::EraserSteps() {
  // One count for every writing area of this kind.
  static int steps = 0;
  return steps;
}

void SuperClassView::set_enable_draw_arrow(bool on) {
  LOG(INFO) << "SuperClassView  set_enable_draw_arrow is go";
  ++change_count_;
  arrow_tool_ = on;
}

void SuperClassView::set_enable_move(bool on) {
  LOG(INFO) << "SuperClassView   set_enable_move is start ";
  // A call that changes nothing ends here, so the click is not reported twice.
  if (on == move_tool_) return;
  if (on) {
    Report("move_click", {{"is_act", "1"}});
    tool_cursor_ = ToolCursor("move_zoom.cur");
  } else {
    // Cleared before EndMoveState, so a nested call to switch the tool off would return at the
    // check above.
    move_tool_ = false;
    EndMoveState();
  }
  ++change_count_;
  move_tool_ = on;
  LOG(INFO) << "SuperClassView   set_enable_move is end ";
}

void SuperClassView::EndMoveState() {
  DeselectMoveOption(false);
  tool_cursor_ = nullptr;
  Report("move_click", {{"is_act", "0"}});
}

void SuperClassView::OnMoveSelected(bool selected) {
  if (selected && host) {
    // The host drops its other tools first: a reset may clear the cursor, and set_enable_move then
    // puts the move cursor in place.
    host->OnToolChanged();
    host->OnToolReset();
  }
  set_enable_move(selected);
}

void SuperClassView::ResetTool() {
  // Acts only for an eraser that is on and not cancelled. An erase in progress is abandoned: its
  // boxes go, and with button_down_ cleared the coming release finds no gesture to finish.
  if (!eraser_on_ || eraser_cancelled_) return;
  teacher_erase_areas_.clear();
  eraser_boxes_.clear();
  button_down_ = false;
  if (host) {
    tool_cursor_ = nullptr;
    host->OnToolReset();
  }
  ++change_count_;
}

void SuperClassView::SetArrow(int page, float x1, float y1, float x2, float y2, int color, bool teacher) {
  (teacher ? teacher_arrows_ : own_arrows_)[page] = Arrow{color, x1, y1, x2, y2};
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
}

void SuperClassView::SetEraseArea(int page, float x1, float y1, float x2, float y2, int color) {
  // Four times -1 is the signal to clear, and it clears the areas of all pages, not just the given
  // one.
  if (x1 == -1 && y1 == -1 && x2 == -1 && y2 == -1) {
    teacher_erase_areas_.clear();
  } else {
    teacher_erase_areas_[page] = Area{color, x1, y1, x2, y2};
    Widen(x1, y1);
    Widen(x2, y2);
  }
  ++change_count_;
}

bool SuperClassView::ArrowOf(int page, bool teacher, Arrow* arrow) const {
  const std::map<int, Arrow>& arrows = teacher ? teacher_arrows_ : own_arrows_;
  auto it = arrows.find(page);
  // On false the caller's arrow is left untouched.
  if (it == arrows.end()) return false;
  *arrow = it->second;
  return true;
}

bool SuperClassView::EraseAreaOf(int page, float* x1, float* y1, float* x2, float* y2) const {
  auto it = teacher_erase_areas_.find(page);
  if (it == teacher_erase_areas_.end()) return false;
  *x1 = it->second.x1;
  *y1 = it->second.y1;
  *x2 = it->second.x2;
  *y2 = it->second.y2;
  return true;
}

void SuperClassView::PageToPixel(int w, int h, float px, float py, float* x, float* y) {
  // The inverse of MapPaperPointToPage. A 400 x 290 area gives fitted = 400 and d = 2, so page x
  // 800 lands on pixel 400 and page x 400 on pixel 200. An empty area uses d = 1, which avoids a
  // division by zero.
  const double fitted = w * 580.0 / 800.0 > h ? h * 800.0 / 580.0 : w;
  const double d = fitted > 0 ? 800.0 / fitted : 1;
  *x = static_cast<float>((px - 400) / d + w / 2);
  *y = static_cast<float>((py - 290) / d + h / 2);
}

// ---------------------------------------------------------------------------
// Gestures

void SuperClassView::ButtonDown(int x, int y) {
  if (!arrow_tool_ && !eraser_on_ && !move_tool_ && !shift_pan_) return;
  SetCapture(m_hWnd);
  // A press on a button starts no gesture. The capture has been taken by then, which is why
  // ButtonUp releases it before it looks at the gesture.
  if (InButtonRect(x, y)) return;
  button_down_ = true;
  if (move_tool_ || shift_pan_) {
    move_press_x_ = x;
    move_press_y_ = y;
    return;
  }
  // The eraser wins when both tools are on; otherwise the press is kept in page units as the
  // arrow's start.
  if (eraser_on_) EraserPress(x, y);
  else MapPaperPointToPage(client_width_, client_height_, x, y, &arrow_press_x_, &arrow_press_y_);
  StartDirtyAt(x, y);
}

void SuperClassView::Drag(int x, int y) {
  if (!button_down_) return;
  ClampToClient(&x, &y);
  if (move_tool_ || shift_pan_) {
    // From a press at x = 100, a drag to 105 does nothing while one to 106 tries to pan. After a
    // successful pan the press point moves along; after a refused one it stays, so the next try is
    // measured from the same start.
    if ((std::abs(x - move_press_x_) > kPanStep || std::abs(y - move_press_y_) > kPanStep) &&
        mapper_.Pan(true, move_press_x_, move_press_y_, x, y)) {
      if (host) host->OnViewChanged(true);
      move_press_x_ = x;
      move_press_y_ = y;
      InvalidateRect(m_hWnd, nullptr, TRUE);
      ShowAndActivate();
    }
    return;
  }
  if (eraser_on_) {
    EraserDrag(x, y);
    return;
  }
  if (!arrow_tool_) return;
  float px, py;
  MapPaperPointToPage(client_width_, client_height_, x, y, &px, &py);
  // More than 20 page units on either axis is enough: from 400 to 421 makes an arrow, from 400 to
  // 420 does not.
  if (std::fabs(px - arrow_press_x_) > kArrowMin || std::fabs(py - arrow_press_y_) > kArrowMin) {
    // Only a preview at this point: it follows the mouse, and the host hears of the arrow on
    // release.
    own_arrows_[current_page_] = Arrow{0, arrow_press_x_, arrow_press_y_, px, py};
    float paper_x, paper_y;
    PixelToPaper(static_cast<float>(x), static_cast<float>(y), &paper_x, &paper_y);
    Widen(paper_x, paper_y);
    ++change_count_;
  }
}

void SuperClassView::ButtonUp(int x, int y) {
  // A release without its press ends nothing; the capture goes either way.
  const bool gesture = button_down_;
  // Cleared ahead of all the exits below, so no path leaves a gesture open.
  button_down_ = false;
  if (GetCapture() == m_hWnd) ReleaseCapture();
  if (!gesture) return;
  if (move_tool_ || shift_pan_) {
    if (host) host->OnViewChanged(true);
    ShowAndActivate();
    return;
  }
  if (!eraser_on_ && !arrow_tool_) return;
  if (InButtonRect(x, y)) {
    // No erasing over the buttons, and no box left behind either.
    if (!eraser_boxes_.empty()) {
      eraser_boxes_.clear();
      InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    return;
  }
  ClampToClient(&x, &y);
  if (eraser_on_) {
    EraserRelease(x, y);
    return;
  }
  // Such a start is the mark left by the last finished arrow, meaning that no press has set a new
  // one.
  if (arrow_press_x_ < -100) return;
  float px, py;
  MapPaperPointToPage(client_width_, client_height_, x, y, &px, &py);
  if (std::fabs(px - arrow_press_x_) <= kArrowMin && std::fabs(py - arrow_press_y_) <= kArrowMin) return;
  own_arrows_[current_page_] = Arrow{0, arrow_press_x_, arrow_press_y_, px, py};
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
  if (host) host->OnDrawArrow(arrow_press_x_, arrow_press_y_, px, py);
  // Uses up the press point, so one press sends at most one arrow.
  arrow_press_x_ = arrow_press_y_ = -1000;
}

void SuperClassView::ShiftKey(bool down) {
  if (down) {
    // A held key repeats its down message, and shift_pan_ lets just the first through. At level 0
    // the paper is at its fit, so there is nothing to pan.
    if (shift_pan_ || mapper_.zoom_level < 1) return;
    shift_pan_ = true;
    if (!move_tool_) {
      // The move state while Shift is held; the move tool stays off.
      OnMoveSelected(true);
      // OnMoveSelected has just switched the tool on. Clearing it again lets the release tell a
      // Shift pan from a chosen move tool, which stays on when Shift goes up.
      move_tool_ = false;
    }
    return;
  }
  if (!shift_pan_) return;
  if (!move_tool_) EndMoveState();
  shift_pan_ = false;
}

void SuperClassView::Zoom(bool larger) {
  const int level = mapper_.zoom_level;
  // The bar's ends and the wheel keep within 0..4; so does a direct call.
  if (larger ? level >= 4 : level <= 0) return;
  mapper_.zoom_level = level + (larger ? 1 : -1);
  // The levels are evenly spaced in scale. For an 800 x 580 view, level 2 is 0.11594 + 2 x
  // 0.02898, about 0.1739, and level 4 reaches kMaxScale.
  mapper_.scale = mapper_.ScaleAtLevel(mapper_.zoom_level);
  const bool can_continue = larger ? mapper_.zoom_level <= 3 : mapper_.zoom_level >= 1;
  if (HasZoomBar() && zoom_bar_) {
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.6f", mapper_.scale);
    if (larger) {
      SetBarEnabled(L"zoomIn", true);
      SetBarEnabled(L"zoomMove", true);
      SetBarEnabled(L"zoomOut", can_continue);
      Report("zoom_out_click", {{"scale", scale}});
    } else {
      SetBarEnabled(L"zoomOut", true);
      SetBarEnabled(L"zoomIn", can_continue);
      // Reached on arriving at level 0. The option is deselected with a notice before it is
      // disabled.
      if (!can_continue) {
        // Nothing left to move at the fit: the move tool ends.
        DeselectMoveOption(true);
        SetBarEnabled(L"zoomMove", false);
      }
      Report("zoom_in_click", {{"scale", scale}});
    }
  }
  double dx = 0, dy = 0;
  // The new scale keeps the old centre, so zooming out near an edge can leave part of the view
  // uncovered.
  const int wrong = mapper_.PlacementCorrection(&dx, &dy);
  // With both axes off, the whole layout is worked out again instead of shifting the paper.
  if (wrong == 2) {
    RecalcLayout();
    return;
  }
  // The correction is in view pixels and the centre in paper units, with opposite signs: dx = -10
  // at scale 0.2 raises the centre by 50.
  mapper_.paper_centre_x -= static_cast<float>(dx / mapper_.scale);
  mapper_.paper_centre_y -= static_cast<float>(dy / mapper_.scale);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  if (host) host->OnViewChanged(wrong != 0);
}

void SuperClassView::ShiftPaperCentre(float dx, float dy) {
  // The shift is in paper units and is applied as given; the placement test belongs to Pan.
  mapper_.paper_centre_x += dx;
  mapper_.paper_centre_y += dy;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// ---------------------------------------------------------------------------
// Overlays

void SuperClassView::DrawOverlays(HDC* dc, int w, int h) {
  auto own = own_arrows_.find(current_page_);
  auto teacher = teacher_arrows_.find(current_page_);
  if (own != own_arrows_.end() || teacher != teacher_arrows_.end()) {
    // Made only when the page has an arrow. The block ends its life before the base class draws on
    // the same device context, and the teacher's arrow, drawn second, lies over the user's own.
    Gdiplus::Graphics g(*dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
    if (own != own_arrows_.end()) DrawArrow(g, own->second, w, h);
    if (teacher != teacher_arrows_.end()) DrawArrow(g, teacher->second, w, h);
  }
  WritingAreaBase::DrawOverlays(dc, w, h);
}
