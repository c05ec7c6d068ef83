/*
 * Asks a question built from an option record and reports which button ended it. Show creates the
 * window, fits the layout's rows and buttons to the requested size and texts, then either returns
 * at once or runs a modal loop. During that loop Notify records the choice in m_choice and closes
 * the window, and Show reads it back afterwards, so the object must outlive the window.
 */
#include "windows/ui_msg_box.h"

#include <algorithm>

using namespace DuiLib;

BYTE ui_msg_box::Show(const MsgBoxOptions& options) {
  // Undone on both ways out of a modal run, failed creation and the end of the loop; a parent left
  // disabled would take no more input.
  if (options.modal && options.parent) EnableWindow(options.parent, FALSE);
  if (!Create(options.parent, L"msg_box", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0,
              options.width, options.height)) {
    // No layout: nothing was asked, so nothing was confirmed.
    if (options.modal && options.parent) EnableWindow(options.parent, TRUE);
    return kOther;
  }
  // The layout's size applies at creation; the caller's is the box's, and
  // the height it adds goes to the lines of the texts shown.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, options.width, options.height, SWP_NOMOVE);
  CControlUI* tip_layout = m_PaintManager.FindControl(L"tip_layout");
  CControlUI* content_layout = m_PaintManager.FindControl(L"content_layout");
  const int extra = options.height - m_PaintManager.GetInitSize().cy;
  if (extra > 0 && tip_layout && content_layout) {
    const bool tip_shown = !options.tip.empty(), content_shown = !options.content.empty();
    // With 21 extra pixels and both texts shown, the content row gets 10 and the tip row 11;
    // without content the tip row takes all 21.
    const int to_content = content_shown ? (tip_shown ? extra / 2 : extra) : 0;
    tip_layout->SetFixedHeight(tip_layout->GetFixedHeight() + extra - to_content);
    content_layout->SetFixedHeight(content_layout->GetFixedHeight() + to_content);
  }
  CControlUI* content = m_PaintManager.FindControl(L"content");
  if (content_layout) content_layout->SetVisible(!options.content.empty());
  if (content && !options.content.empty()) content->SetText(options.content.c_str());
  if (CControlUI* tip = m_PaintManager.FindControl(L"tip")) tip->SetText(options.tip.c_str());
  if (CControlUI* ok = m_PaintManager.FindControl(L"btnOK")) {
    ok->SetVisible(!options.ok_text.empty());
    if (!options.ok_text.empty()) ok->SetText(options.ok_text.c_str());
  }
  CControlUI* cancel = m_PaintManager.FindControl(L"btnCancle");
  CControlUI* spacer = m_PaintManager.FindControl(L"ctrl");
  if (cancel) {
    cancel->SetVisible(!options.cancel_text.empty());
    if (!options.cancel_text.empty()) cancel->SetText(options.cancel_text.c_str());
  }
  if (spacer) spacer->SetVisible(!options.cancel_text.empty());
  // A box narrower than its layout narrows a pair of buttons by as much.
  const int narrower = m_PaintManager.GetInitSize().cx - options.width;
  CControlUI* ok = m_PaintManager.FindControl(L"btnOK");
  if (narrower > 0 && ok && cancel && ok->IsVisible() && cancel->IsVisible()) {
    // With a layout 40 pixels wider than the box each button gives up 20: one of 100 becomes 80,
    // one of 60 stops at 48.
    for (CControlUI* button : {ok, cancel}) button->SetFixedWidth(std::max(48, button->GetFixedWidth() - narrower / 2));
  }
  CenterWindow();
  if (!options.modal) {
    ShowWindow(true, true);
    return kConfirm;
  }
  ShowModal();
  if (options.parent) {
    EnableWindow(options.parent, TRUE);
    ::SetFocus(options.parent);
  }
  return m_choice;
}

void ui_msg_box::InitWindow() {
  if (CControlUI* spacer = m_PaintManager.FindControl(L"ctrl")) spacer->SetVisible(false);
}

void ui_msg_box::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"btnOK" || name == L"btnCancle") {
      // m_choice starts as kOther, so closing by the caption gives the same answer as the cancel
      // button; Show does not read the code passed to Close.
      m_choice = name == L"btnOK" ? kConfirm : kOther;
      Close(1);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT ui_msg_box::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  // The box keeps its size: a double click on its caption does nothing.
  bHandled = uMsg == WM_NCLBUTTONDBLCLK;
  return 0;
}
