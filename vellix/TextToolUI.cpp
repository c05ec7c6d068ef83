/*
 * Runs a floating text box whose editor comes from a layout file and whose rectangle is recomputed
 * from the text. DoInit builds the children and finds the editor, so text, font and colour can
 * reach the editor only after it has run. After that a text change arrives in Notify, goes on to
 * FitToText for measuring and ends in Place. The box is held in board units and turned into a
 * window rectangle when scale or offset changes; ToJson goes the other way and refreshes it from
 * the control before writing.
 */
#include "TextToolUI.h"

#include "LayoutChild.h"

#include <gdi/gdiplus.h>

#include <cmath>

#include "BoardJson.h"
#include "CanvasUtil.h"
#include "MainCanvas.h"

namespace vellix {

namespace {

// Editor fonts by pixel size live in the window's font table above the
// layouts' ids.
constexpr int kEditorFontBase = 0x7000;

}  // namespace

CTextToolUI::CTextToolUI() : ToolBase(5, 0xFFFFFF00, 1) {}

CTextToolUI::~CTextToolUI() {
  // Set only when AddNotifier succeeded, so the removal goes to the same manager that took the
  // registration.
  if (notifier_of_) notifier_of_->RemoveNotifier(this);
}

LPVOID CTextToolUI::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"TextTool") == 0) return this;
  return CContainerUI::GetInterface(name);
}

// The record's width serves as the font size in board units: width 16 at scale 1.25 gives 20
// pixels.
int CTextToolUI::FontSize() const { return static_cast<int>(std::trunc(width_ * scale_)); }

void CTextToolUI::ApplyEditorFont() {
  if (!editor_ || !m_pManager) return;
  const int size = FontSize();
  if (size <= 0) return;
  const int id = kEditorFontBase + size;
  // Editors of one pixel size share one table entry, size 20 at kEditorFontBase + 20. Comparing
  // iSize as well rejects an entry of another size returned for that id.
  if (!m_pManager->GetFontInfo(id) || m_pManager->GetFontInfo(id)->iSize != size) {
    // The name comes from the editor's current font, so a change of size keeps the typeface.
    DuiLib::TFontInfo* base = m_pManager->GetFontInfo(editor_->GetFont());
    m_pManager->AddFont(id, base ? base->sFontName.GetData() : L"微软雅黑", size, false, false, false);
  }
  editor_->SetFont(id);
}

void CTextToolUI::DoInit() {
  AddLayoutChild(this, L"edit_box.xml");
  if (m_pManager && m_pManager->AddNotifier(this)) notifier_of_ = m_pManager;
  DuiLib::CControlUI* editor = FindSubControl(L"rich_edit");
  editor_ = editor ? static_cast<DuiLib::CRichEditUI*>(editor->GetInterface(L"RichEdit")) : nullptr;
  mask_ = FindSubControl(L"edit_box_mask");
  if (editor_) {
    editor_->SetTextColor(colour_);
    ApplyEditorFont();
  }
}

void CTextToolUI::Notify(DuiLib::TNotifyUI& msg) {
  if (!editor_) return;
  if (msg.sType == DUI_MSGTYPE_TEXTCHANGED && msg.pSender == editor_) {
    FitToText();
  } else if (msg.sType == DUI_MSGTYPE_SETFOCUS && (msg.pSender == this || msg.pSender == editor_)) {
    // Focus given to the box itself is handed to the editor; the test avoids setting it again when
    // the editor already has it.
    if (msg.pSender != editor_) editor_->SetFocus();
    editor_->SetBorderSize(1);
  } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS && msg.pSender == editor_) {
    editor_->SetBorderSize(0);
  }
}

void CTextToolUI::DoEvent(DuiLib::TEventUI& event) {
  switch (event.Type) {
    case DuiLib::UIEVENT_SETCURSOR:
      if (!drag_.active()) SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
      return;
    case DuiLib::UIEVENT_DBLCLICK:
      if (mask_) mask_->SetVisible(false);
      return;
    case DuiLib::UIEVENT_BUTTONDOWN:
      drag_.flags |= kGripDragFlag;
      drag_.last = event.ptMouse;
      return;
    case DuiLib::UIEVENT_BUTTONUP:
      drag_.End();
      return;
    default:
      CContainerUI::DoEvent(event);
  }
}

void CTextToolUI::SetMinWidth(int cx) {
  // FitToText reads this copy as the lower limit for the width it computes.
  min_width_ = cx;
  CContainerUI::SetMinWidth(cx);
}

void CTextToolUI::SetMouseEnabled(bool enable) {
  CContainerUI::SetMouseEnabled(enable);
  if (editor_) editor_->SetMouseEnabled(enable);
}

void CTextToolUI::PaintBorder(HDC hDC) {
  if (m_nBorderSize <= 0) return;
  const RECT in = GetInset();
  const RECT r{m_rcItem.left + in.left, m_rcItem.top + in.top, m_rcItem.right - in.right, m_rcItem.bottom - in.bottom};
  DuiLib::CRenderEngine::DrawRect(hDC, r, m_nBorderSize, m_dwBorderColor);
}

void CTextToolUI::ToJson(Json::Value* out) {
  // MoveBy and FitToText change only the control's rectangle, so box_ has to be refreshed before
  // WriteBase copies it.
  BoxFromRect(m_rcItem);
  WriteBase(out);
  (*out)["x"] = std::to_string(point_.x);
  (*out)["y"] = std::to_string(point_.y + offset_);
  (*out)["context"] = editor_ ? vellix::WideToUtf8(editor_->GetText().GetData()) : std::string();
}

bool CTextToolUI::FromJson(const Json::Value& record) {
  RecordReader r(record);
  if (!r.Has("x") || !r.Has("y")) return false;
  const int x = r.Int("x"), y = r.Int("y");
  const std::string context = r.Text("context");
  if (!r.ok()) return false;
  // Reverses the addition in ToJson: with offset 30 a stored y of 100 becomes 70 here and is
  // written as 100 again.
  point_ = POINT{x, y - offset_};
  if (editor_) {
    editor_->SetText(vellix::Utf8ToWide(context.c_str()).c_str());
    editor_->SetTextColor(colour_);
  }
  return true;
}

void CTextToolUI::MoveBy(int dx, int dy) {
  RECT r = m_rcItem;
  OffsetRect(&r, dx, dy);
  Place(r);
}

void CTextToolUI::SetOffset(int offset) {
  offset_ = offset;
  Place(BoxRect());
}

void CTextToolUI::SetScale(float scale) {
  // Stored first because BoxRect and FontSize both multiply by it.
  scale_ = scale;
  Place(BoxRect());
  ApplyEditorFont();
}

int CTextToolUI::HitTest(int x, int y) { return BoxHitTest(m_rcItem, GetInset().left, x, y); }

void CTextToolUI::SetState(int state) {
  // Each call with state 2 takes a new copy of the text; later typing leaves that copy unchanged.
  if (state == 2) snapshot_ = editor_ ? editor_->GetText() : DuiLib::CDuiString();
  state_ = state;
  Invalidate();
}

void CTextToolUI::FitToText() {
  RECT bounds{0, 0, 0, 0};
  if (owner_) bounds = owner_->Bounds();
  else if (m_pManager && m_pManager->GetRoot()) bounds = m_pManager->GetRoot()->GetPos();
  const RECT bi = GetInset();
  const RECT ei = editor_ ? editor_->GetTextPadding() : RECT{0, 0, 0, 0};
  RECT r = m_rcItem;
  HFONT font = editor_ && m_pManager ? m_pManager->GetFont(editor_->GetFont()) : nullptr;
  HDC dc = m_pManager ? m_pManager->GetPaintDC() : nullptr;
  RECT m{0, 0, 0, 0};
  if (editor_ && MeasureText(&m, editor_->GetText().str(), font, dc, colour_, FontSize())) {
    const int mw = m.right - m.left, mh = m.bottom - m.top;
    const int across = bi.left + bi.right + ei.left + ei.right;
    r.right = r.left + across + mw;
    const int room = bounds.right - (r.left + across);
    // Whole-number form of 1 + mw / room, where room is the width left for text up to the right
    // bound: room 200 and mw 450 give 650 / 200 = 3 lines. With no room one line is assumed, which
    // also avoids a division by zero.
    const int lines = room > 0 ? (room + mw) / room : 1;
    r.bottom = r.top + bi.top + bi.bottom + ei.top + ei.bottom + mh * lines;
    if (min_width_ >= r.right - r.left) r.right = r.left + min_width_;
    // Applied after the minimum width, so the window's bounds win when the two conflict.
    r.right = std::min(r.right, bounds.right);
    if (r.bottom >= bounds.bottom) {
      // A box reaching past the bottom is lifted by the excess and keeps its height: bottom 620
      // against a bound of 600 moves the top up by 20.
      r.top -= r.bottom - bounds.bottom;
      r.bottom = bounds.bottom;
    }
  } else {
    // Without an editor or a measurement the width stays as it was, and the height becomes one
    // line of font -1, or the insets alone if that fails too.
    RECT one{0, 0, 0, 0};
    HFONT fallback = m_pManager ? m_pManager->GetFont(-1) : nullptr;
    int h = 0;
    if (MeasureText(&one, L"1", fallback, dc, colour_, FontSize())) h = one.bottom - one.top;
    r.bottom = r.top + bi.top + bi.bottom + h;
  }
  Place(r);
}

}  // namespace vellix
