/*
 * Implements the text, button, option, edit, progress, slider, scroll bar and GIF controls of
 * DuiLib. Configuration arrives as strings in SetAttribute, where a class tests its own names
 * first and passes the rest to its base. DoEvent turns input and timer events into state bits,
 * values or a selection, asks for a repaint with Invalidate and reports to the application through
 * the manager's SendNotify. The paint methods later read that state and draw it inside m_rcItem. A
 * control can be configured before it has a manager, so notifications and text drawing depend on
 * m_pManager being set.
 */
#include "duilib/UIControls.h"
#include "duilib/UIMenu.h"
#include "internal.h"

#include <gdi/gdiplus.h>
#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace DuiLib {

namespace {
// Callers carry on after this warning with the attribute's former value. A null value is logged as
// empty text.
void BadValue(LPCTSTR name, LPCTSTR value) {
  LOG(WARNING) << "attribute " << WideToUtf8(name) << " has a bad value \"" << WideToUtf8(value ? value : L"")
               << "\"; ignored";
}
// Accepts decimal text that is a number to its very end: "12" gives 12, while "12px" and an empty
// string are logged and refused. *out is written only on success, so callers can pass an
// uninitialised variable and use it when the result is true.
bool Int(LPCTSTR name, LPCTSTR v, int* out) {
  wchar_t* end = nullptr;
  long n = std::wcstol(v, &end, 10);
  if (end == v || !end || *end) {
    BadValue(name, v);
    return false;
  }
  *out = static_cast<int>(n);
  return true;
}
// Same contract as Int: callers store the colour only after a true result, so a bad string leaves
// the earlier colour in place.
bool Color(LPCTSTR name, LPCTSTR v, DWORD* out) {
  if (ParseColor(v, out)) return true;
  BadValue(name, v);
  return false;
}
// The comparison is exact and case-sensitive, for attribute names as well as interface names.
bool Is(LPCTSTR a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }
}  // namespace

// ---------------------------------------------------------------------------
// Label and text

LPVOID CLabelUI::GetInterface(LPCTSTR n) { return Is(n, L"Label") ? this : CControlUI::GetInterface(n); }

void CLabelUI::SetTextStyle(UINT u) {
  m_uTextStyle = u;
  Invalidate();
}
void CLabelUI::SetTextColor(DWORD c) {
  m_dwTextColor = c;
  Invalidate();
}
void CLabelUI::SetDisabledTextColor(DWORD c) {
  m_dwDisabledTextColor = c;
  Invalidate();
}
void CLabelUI::SetFont(int index) {
  m_iFont = index;
  Invalidate();
}
void CLabelUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}

// With automatic width on and no fixed width, the width is the measured text plus left and right
// padding: text 50 wide with padding 4 and 4 gives 58. The height stays the fixed one. Without a
// manager there is no font to measure with, so the base class answers.
SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  if (m_bAutoCalcWidth && m_pManager && m_cxyFixed.cx == 0) {
    SIZE t = CRenderEngine::GetTextSize(nullptr, m_pManager, m_sText, m_iFont, m_uTextStyle);
    return SIZE{t.cx + m_rcTextPadding.left + m_rcTextPadding.right, m_cxyFixed.cy};
  }
  return CControlUI::EstimateSize(szAvailable);
}

// The locals start uninitialised and are read only after their parser has succeeded. Changes to
// m_uTextStyle here do not call Invalidate, whereas values that go through a setter do.
void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  DWORD c;
  int n;
  RECT rc;
  if (Is(pstrName, L"align")) {
    // The value is searched for words, so several can be combined: "right bottom" sets DT_RIGHT
    // and DT_BOTTOM. Each word first clears the bits that compete with it on its axis. Left and
    // top have no bits of their own (DT_LEFT and DT_TOP are zero), so they are expressed by
    // clearing the others.
    std::wstring v = pstrValue;
    if (v.find(L"left") != std::wstring::npos) m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
    if (v.find(L"center") != std::wstring::npos) m_uTextStyle = (m_uTextStyle & ~DT_RIGHT) | DT_CENTER;
    if (v.find(L"right") != std::wstring::npos) m_uTextStyle = (m_uTextStyle & ~DT_CENTER) | DT_RIGHT;
    if (v.find(L"top") != std::wstring::npos) m_uTextStyle &= ~(DT_VCENTER | DT_BOTTOM);
    if (v.find(L"vcenter") != std::wstring::npos) m_uTextStyle = (m_uTextStyle & ~DT_BOTTOM) | DT_VCENTER;
    if (v.find(L"bottom") != std::wstring::npos) m_uTextStyle = (m_uTextStyle & ~DT_VCENTER) | DT_BOTTOM;
  } else if (Is(pstrName, L"valign")) {
    std::wstring v = pstrValue;
    // Clearing both bits first means that top, or a word not known here, ends as top alignment.
    // Unlike align, the whole value must match.
    m_uTextStyle &= ~(DT_VCENTER | DT_BOTTOM);
    if (v == L"vcenter" || v == L"center") m_uTextStyle |= DT_VCENTER;
    else if (v == L"bottom") m_uTextStyle |= DT_BOTTOM;
  } else if (Is(pstrName, L"endellipsis")) {
    if (ParseBool(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
    else m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (Is(pstrName, L"singleline")) {
    // DT_SINGLELINE and DT_WORDBREAK are switched as a pair, so that a label is either one line or
    // wrapped. DrawText honours vertical centring and bottom alignment only together with
    // DT_SINGLELINE.
    if (ParseBool(pstrValue)) m_uTextStyle = (m_uTextStyle | DT_SINGLELINE) & ~DT_WORDBREAK;
    else m_uTextStyle = (m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
  } else if (Is(pstrName, L"multiline") || Is(pstrName, L"wordbreak")) {
    if (ParseBool(pstrValue)) m_uTextStyle = (m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
  } else if (Is(pstrName, L"font")) {
    if (Int(pstrName, pstrValue, &n)) SetFont(n);
  } else if (Is(pstrName, L"textcolor")) {
    if (Color(pstrName, pstrValue, &c)) SetTextColor(c);
  } else if (Is(pstrName, L"disabledtextcolor")) {
    if (Color(pstrName, pstrValue, &c)) SetDisabledTextColor(c);
  } else if (Is(pstrName, L"textpadding")) {
    if (ParseRect(pstrValue, &rc)) SetTextPadding(rc);
    else BadValue(pstrName, pstrValue);
  } else if (Is(pstrName, L"showhtml")) {
    SetShowHtml(ParseBool(pstrValue));
  } else if (Is(pstrName, L"autocalcwidth")) {
    SetAutoCalcWidth(ParseBool(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CLabelUI::SetShowHtml(bool bShowHtml) {
  if (m_bShowHtml == bShowHtml) return;
  m_bShowHtml = bShowHtml;
  Invalidate();
}

namespace {

// The text of markup without its tags; "{{" and "<<" stand for the brace.
CDuiString StripMarkup(const CDuiString& text) {
  // Copies plain characters and skips from an opening brace to the first matching close. For
  // example "a{b}c{{d" becomes "ac{d". Tags do not nest: "{a{b}c}" ends at the first close and
  // leaves "c}".
  std::wstring in = text.str(), out;
  for (size_t i = 0; i < in.size(); ++i) {
    wchar_t c = in[i];
    // Zero marks an ordinary character. A lone closing brace is ordinary too and is copied.
    wchar_t close = c == L'{' ? L'}' : c == L'<' ? L'>' : 0;
    if (!close) {
      out += c;
    } else if (i + 1 < in.size() && in[i + 1] == c) {
      out += c;
      // Step over the second of the doubled pair, or it would be taken for the start of a tag.
      ++i;
    } else {
      size_t end = in.find(close, i);
      // An opening brace that is never closed is text, not a tag, so the rest of the string is
      // kept as it stands.
      if (end == std::wstring::npos) {
        out += in.substr(i);
        break;
      }
      // Continue on the closing brace; the loop's increment then moves past it.
      i = end;
    }
  }
  return CDuiString(out.c_str());
}

}  // namespace

// A colour of zero means not set and selects the manager's default. The disabled colour is chosen
// last because it replaces the normal one.
void CLabelUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty() || !m_pManager) return;
  DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
  if (!IsEnabled()) color = m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
  // Padding shrinks the control's rectangle from each side, the same rectangle arithmetic the
  // other text painters here use.
  RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
          m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_bShowHtml ? StripMarkup(m_sText) : m_sText, color, m_iFont,
                          m_uTextStyle);
}

LPVOID CTextUI::GetInterface(LPCTSTR n) { return Is(n, L"Text") ? this : CLabelUI::GetInterface(n); }
UINT CTextUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }
void CTextUI::DoEvent(TEventUI& event) { CLabelUI::DoEvent(event); }

// ---------------------------------------------------------------------------
// Button

LPVOID CButtonUI::GetInterface(LPCTSTR n) { return Is(n, L"Button") ? this : CLabelUI::GetInterface(n); }
UINT CButtonUI::GetControlFlags() const { return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0); }

// Common end of a mouse click and of a key press. If the base refuses activation, no click is sent
// and the caller learns it from the false result.
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

// Dropping the state bits ends a press in progress: a release that comes after disabling no longer
// finds UISTATE_CAPTURED and so does not activate the button.
void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
  // The two bounds are markers around the mouse events and are not events themselves. A control
  // with the mouse switched off lets its parent handle such events and leaves its own state bits
  // alone.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CLabelUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      CLabelUI::DoEvent(event);
      return;
    case UIEVENT_KEYDOWN:
      // Space and Return activate on key down, with no pushed state in between. Other keys go on
      // to the base class.
      if (IsKeyboardEnabled() && IsEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
        Activate();
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // Windows reports the second press of a quick pair as a double click, so it is treated as a
      // press; otherwise every second quick click would be lost.
      if (PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
        // CAPTURED records that the press began here and lasts until release. PUSHED is just the
        // look and can come and go while the mouse is held.
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // While captured, the button looks pushed only with the pointer over it, which shows the
      // user that releasing outside will cancel the click.
      if (m_uButtonState & UISTATE_CAPTURED) {
        if (PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
        else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        // A click needs a press that began here and a release inside. Both bits are cleared before
        // Activate, so whatever it triggers finds the button already released.
        bool inside = PtInRect(&m_rcItem, event.ptMouse) != FALSE;
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (inside) Activate();
      }
      return;
    // Hot state follows enter and leave, and both events still reach the base class through the
    // call after the switch.
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      break;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      break;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(LPCTSTR s) {
  m_sNormalImage = s;
  Invalidate();
}
void CButtonUI::SetHotImage(LPCTSTR s) {
  m_sHotImage = s;
  Invalidate();
}
void CButtonUI::SetPushedImage(LPCTSTR s) {
  m_sPushedImage = s;
  Invalidate();
}
void CButtonUI::SetFocusedImage(LPCTSTR s) {
  m_sFocusedImage = s;
  Invalidate();
}
void CButtonUI::SetDisabledImage(LPCTSTR s) {
  m_sDisabledImage = s;
  Invalidate();
}

// The image setters called here repaint, while the values stored directly wait for the next paint.
// Names not listed go to the label, which handles the text attributes.
void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  DWORD c;
  if (Is(pstrName, L"normalimage")) SetNormalImage(pstrValue);
  else if (Is(pstrName, L"hotimage")) SetHotImage(pstrValue);
  else if (Is(pstrName, L"pushedimage")) SetPushedImage(pstrValue);
  else if (Is(pstrName, L"focusedimage")) SetFocusedImage(pstrValue);
  else if (Is(pstrName, L"disabledimage")) SetDisabledImage(pstrValue);
  else if (Is(pstrName, L"hotforeimage")) m_sHotForeImage = pstrValue;
  else if (Is(pstrName, L"pushedforeimage")) m_sPushedForeImage = pstrValue;
  else if (Is(pstrName, L"hottextcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwHotTextColor = c;
  } else if (Is(pstrName, L"pushedtextcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwPushedTextColor = c;
  } else if (Is(pstrName, L"focusedtextcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwFocusedTextColor = c;
  } else if (Is(pstrName, L"hotbkcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwHotBkColor = c;
  } else {
    CLabelUI::SetAttribute(pstrName, pstrValue);
  }
}

void CButtonUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty() || !m_pManager) return;
  DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
  // Pushed wins over hot, and hot over focused. A state whose colour is zero falls through to the
  // next test: a pushed and hot button with only a hot colour uses the hot colour. The disabled
  // colour below overrides them all.
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) color = m_dwPushedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) color = m_dwHotTextColor;
  else if (IsFocused() && m_dwFocusedTextColor) color = m_dwFocusedTextColor;
  if (!IsEnabled()) color = m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
  RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
          m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

void CButtonUI::PaintStatusImage(HDC hDC) {
  // The state pictures fall back to the normal one when a state has none.
  if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
  // A picture that is named but cannot be drawn counts as missing, because DrawImage's result is
  // part of the test. The state's foreground picture is drawn just when its background succeeded.
  if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty() && DrawImage(hDC, m_sPushedImage)) {
    if (!m_sPushedForeImage.IsEmpty()) DrawImage(hDC, m_sPushedForeImage);
    return;
  }
  if ((m_uButtonState & UISTATE_HOT) && IsEnabled()) {
    // The hot colour goes down before the pictures, so it stays visible beneath the hot picture
    // or, without one, beneath the focused or normal picture drawn later.
    if (m_dwHotBkColor) CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwHotBkColor);
    if (!m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) {
      if (!m_sHotForeImage.IsEmpty()) DrawImage(hDC, m_sHotForeImage);
      return;
    }
  }
  if (IsFocused() && !m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
  // Reached when no state picture was drawn. The common foreground goes on top of the normal
  // picture and appears on this path alone.
  if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
  if (!m_sForeImage.IsEmpty()) DrawImage(hDC, m_sForeImage);
}

// ---------------------------------------------------------------------------
// Option

COptionUI::~COptionUI() {
  // Selected follows the pointers in the manager's group list, so an option must leave that list
  // before it is destroyed.
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPVOID COptionUI::GetInterface(LPCTSTR n) { return Is(n, L"Option") ? this : CButtonUI::GetInterface(n); }

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // Leave the old manager's group first, while m_pManager still points to that manager; the base
  // call below replaces it. Joining the new group afterwards happens only with bInit set.
  if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  CControlUI::SetManager(pManager, pParent, bInit);
  if (bInit && pManager && !m_sGroupName.IsEmpty()) pManager->AddOptionGroup(m_sGroupName, this);
}

// A null name compares as the empty one, meaning no group. The option has to be removed under its
// old name before m_sGroupName is overwritten, or the old group would keep the pointer. Without a
// manager just the name is stored, and SetManager joins the group later.
void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
  if (m_sGroupName == (pStrGroupName ? pStrGroupName : L"")) return;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = pStrGroupName;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
  Selected(m_bSelected, false);
}

// In a group, selecting one option clears the others, and only the newly selected one sends a
// notification. If A is selected and B is chosen, B sets itself, A is cleared silently, then B
// sends one SELECTCHANGED. An option without a group reports both directions. Without a manager
// just the flag changes.
void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  // Leaving when nothing changes avoids repeated notifications for options of the group that were
  // already clear.
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  if (m_pManager) {
    if (!m_sGroupName.IsEmpty()) {
      if (m_bSelected) {
        std::vector<CControlUI*>* group = m_pManager->GetOptionGroup(m_sGroupName);
        if (group) {
          // The loop runs over a copy so that a change to the group during the calls cannot
          // invalidate the iteration.
          std::vector<CControlUI*> copy = *group;
          for (CControlUI* c : copy) {
            // The cast is unchecked: a group must hold nothing but COptionUI objects, which is
            // what this class adds to it.
            auto* o = static_cast<COptionUI*>(c);
            if (o != this) o->Selected(false, bTriggerEvent);
          }
        }
        if (bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
      }
    } else if (bTriggerEvent) {
      m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    }
  }
  Invalidate();
}

bool COptionUI::Activate() {
  // The base of CButtonUI is called directly because CButtonUI::Activate would send the click
  // here, before the selection has changed. As written, the selection notification comes first and
  // the click last, and the click is sent once.
  if (!CControlUI::Activate()) return false;
  // A selected option of a group stays selected when clicked again.
  if (!m_sGroupName.IsEmpty()) Selected(true);
  else Selected(!m_bSelected);
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

// As with a plain button, disabling abandons a press that is under way.
void COptionUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

SIZE COptionUI::EstimateSize(SIZE szAvailable) { return CButtonUI::EstimateSize(szAvailable); }

// The selected attribute passes false for the event, so setting the initial state from markup does
// not look like a user's choice. It still clears the rest of the group if the option has already
// joined one.
void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  DWORD c;
  if (Is(pstrName, L"group")) SetGroup(pstrValue);
  else if (Is(pstrName, L"selected")) Selected(ParseBool(pstrValue), false);
  else if (Is(pstrName, L"selectedimage")) SetSelectedImage(pstrValue);
  else if (Is(pstrName, L"selectedhotimage")) m_sSelectedHotImage = pstrValue;
  else if (Is(pstrName, L"foreimageselected") || Is(pstrName, L"selectedforeimage")) m_sForeImageSelected = pstrValue;
  else if (Is(pstrName, L"selectedtextcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwSelectedTextColor = c;
  } else if (Is(pstrName, L"selectedbkcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwSelectedBkColor = c;
  } else {
    CButtonUI::SetAttribute(pstrName, pstrValue);
  }
}

void COptionUI::PaintStatusImage(HDC hDC) {
  if (m_bSelected) {
    // The selected background colour is painted first and remains beneath whichever picture
    // follows, including the plain button pictures used when the option has no selected picture of
    // its own.
    if (m_dwSelectedBkColor) CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwSelectedBkColor);
    if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty() && DrawImage(hDC, m_sSelectedHotImage)) return;
    if (!m_sSelectedImage.IsEmpty() && DrawImage(hDC, m_sSelectedImage)) {
      if (!m_sForeImageSelected.IsEmpty()) DrawImage(hDC, m_sForeImageSelected);
      return;
    }
  }
  CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC) {
  // When a selected colour is set it replaces the choice CButtonUI would make from the button
  // state. In every other case the text is painted as for a button.
  if (m_bSelected && m_dwSelectedTextColor && m_pManager && !m_sText.IsEmpty()) {
    RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
            m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, m_dwSelectedTextColor, m_iFont, m_uTextStyle);
    return;
  }
  CButtonUI::PaintText(hDC);
}

// ---------------------------------------------------------------------------
// Edit

CEditUI::CEditUI() {
  // PlaceCaret reads these same style bits, so the caret follows if align or multiline changes
  // them later.
  m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
  m_rcTextPadding = RECT{4, 3, 4, 3};
  m_dwBackColor = 0xFFFFFFFF;
}

LPVOID CEditUI::GetInterface(LPCTSTR n) { return Is(n, L"Edit") ? this : CLabelUI::GetInterface(n); }
UINT CEditUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0; }

// Disabling drops the hot bit, so the edit does not return with a stale hot picture.
void CEditUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

// Cuts the text to m_uMaxChar and puts the caret at the end with nothing selected. No TEXTCHANGED
// is sent for text set by the program; edits made by typing go through InsertText, which does send
// it.
void CEditUI::SetText(LPCTSTR pstrText) {
  std::wstring t = pstrText ? pstrText : L"";
  if (t.size() > m_uMaxChar) t.resize(m_uMaxChar);
  m_sText = t;
  m_nCaret = m_nSelStart = static_cast<int>(t.size());
  Invalidate();
}

void CEditUI::SetPasswordMode(bool b) {
  m_bPasswordMode = b;
  Invalidate();
}
void CEditUI::SetPasswordChar(TCHAR c) {
  m_cPasswordChar = c;
  Invalidate();
}

// A negative or too large end means the end of the text: SetSel(0, -1) on five characters gives
// start 0 and caret 5. The caret is the moving end and may lie before the start; InsertText sorts
// the two.
void CEditUI::SetSel(long nStartChar, long nEndChar) {
  int len = m_sText.GetLength();
  if (nEndChar < 0 || nEndChar > len) nEndChar = len;
  m_nSelStart = std::max(0, std::min<int>(static_cast<int>(nStartChar), len));
  m_nCaret = static_cast<int>(nEndChar);
  Invalidate();
}

// Replaces the selection with s, and with an empty s simply deletes it. For "hello" with 1 to 3
// selected and a limit of 5, inserting "abc" first leaves "hlo", then has room for "ab", giving
// "hablo" with the caret at 3.
void CEditUI::InsertText(const std::wstring& s) {
  std::wstring t = m_sText.str();
  int a = std::min(m_nSelStart, m_nCaret), b = std::max(m_nSelStart, m_nCaret);
  t.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
  std::wstring add = s;
  // The room is counted after the selection is gone. The comparison before subtracting matters
  // because the sizes are unsigned and would wrap if the text were already over the limit.
  if (t.size() + add.size() > m_uMaxChar) add.resize(m_uMaxChar > t.size() ? m_uMaxChar - t.size() : 0);
  t.insert(static_cast<size_t>(a), add);
  m_nCaret = m_nSelStart = a + static_cast<int>(add.size());
  // Compare before m_sText is overwritten. Replacing a selection with identical text, or typing
  // into a full edit, changes nothing and sends no notification.
  bool changed = t != m_sText.str();
  m_sText = t;
  Invalidate();
  if (changed && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::DoEvent(TEventUI& event) {
  // Mouse events go to the parent as in CButtonUI, but without a parent they are dropped here.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      if (m_pManager) {
        // The system caret is shared by the windows of a thread, so it is made on gaining focus
        // and destroyed on losing it. Its height is that of the font; zero asks Windows for its
        // default.
        TFontInfo* font = m_pManager->GetFontInfo(m_iFont);
        CreateCaret(m_pManager->GetPaintWindow(), nullptr, 1, font ? font->tm.tmHeight : 0);
      }
      Invalidate();  // the next paint places the caret
      break;
    case UIEVENT_KILLFOCUS:
      DestroyCaret();
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        // Focus comes before the selection. The return keeps the press from the base class.
        SetFocus();
        if (event.Type == UIEVENT_DBLCLICK) SetSelAll();
      }
      return;
    case UIEVENT_MOUSEENTER:
      m_uButtonState |= UISTATE_HOT;
      Invalidate();
      break;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      break;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
      return;
    case UIEVENT_CHAR:
      if (m_bReadOnly || !IsEnabled()) return;
      // Control characters are filtered out because Backspace, Delete and Return are handled as
      // key presses below; letting them in here would put them in the text.
      if (event.chKey >= 0x20 && event.chKey != 0x7F) {
        // Number mode admits just the digits 0 to 9, so signs, separators and decimal points are
        // refused. The filter applies to typing; SetText is not limited by it.
        if (m_bNumberOnly && (event.chKey < L'0' || event.chKey > L'9')) return;
        InsertText(std::wstring(1, event.chKey));
      }
      return;
    case UIEVENT_KEYDOWN: {
      int len = m_sText.GetLength();
      switch (event.chKey) {
        case VK_RETURN:
          // Return is reported to the application and inserts no line break.
          if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
          return;
        case VK_BACK:
          if (m_bReadOnly) return;
          // With no selection, one character to the left is selected and then erased as a
          // selection would be. With the caret at 3 the start becomes 2, characters 2 to 3 go, and
          // the caret ends at 2. At position 0 nothing happens.
          if (m_nSelStart == m_nCaret && m_nCaret > 0) m_nSelStart = m_nCaret - 1;
          if (m_nSelStart != m_nCaret) InsertText(L"");
          return;
        case VK_DELETE:
          if (m_bReadOnly) return;
          // The mirror of Backspace: with the caret at 2 the start becomes 3, and after the erase
          // the caret is still at 2. At the end of the text nothing happens.
          if (m_nSelStart == m_nCaret && m_nCaret < len) m_nSelStart = m_nCaret + 1;
          if (m_nSelStart != m_nCaret) InsertText(L"");
          return;
        case VK_LEFT:
          // A selection collapses to its left end without a further step: 2 to 5 gives 2. Without
          // a selection the caret moves by one and stops at 0.
          m_nCaret = m_nSelStart = std::max(0, std::min(m_nCaret, m_nSelStart) - (m_nCaret == m_nSelStart ? 1 : 0));
          Invalidate();
          return;
        case VK_RIGHT:
          // A selection of 2 to 5 collapses to 5; otherwise the caret moves one to the right, up
          // to the length of the text.
          m_nCaret = m_nSelStart = std::min(len, std::max(m_nCaret, m_nSelStart) + (m_nCaret == m_nSelStart ? 1 : 0));
          Invalidate();
          return;
        case VK_HOME:
          m_nCaret = m_nSelStart = 0;
          Invalidate();
          return;
        case VK_END:
          m_nCaret = m_nSelStart = len;
          Invalidate();
          return;
        default:
          return;
      }
    }
    case UIEVENT_KEYUP:
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  int n;
  DWORD c;
  if (Is(pstrName, L"readonly")) SetReadOnly(ParseBool(pstrValue));
  else if (Is(pstrName, L"numberonly")) SetNumberOnly(ParseBool(pstrValue));
  else if (Is(pstrName, L"password")) SetPasswordMode(ParseBool(pstrValue));
  else if (Is(pstrName, L"passwordchar")) {
    // An empty value has no first character to take, so the old mask character stays.
    if (*pstrValue) SetPasswordChar(*pstrValue);
  } else if (Is(pstrName, L"maxchar")) {
    // Negative limits are refused because the cast would turn them into a huge unsigned one.
    if (Int(pstrName, pstrValue, &n) && n >= 0) SetMaxChar(static_cast<UINT>(n));
  } else if (Is(pstrName, L"tipvalue")) SetTipValue(pstrValue);
  else if (Is(pstrName, L"tipvaluecolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwTipValueColor = c;
  } else if (Is(pstrName, L"nativebkcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwEditbkColor = c;
  } else if (Is(pstrName, L"normalimage")) m_sNormalImage = pstrValue;
  else if (Is(pstrName, L"hotimage")) m_sHotImage = pstrValue;
  else if (Is(pstrName, L"focusedimage")) m_sFocusedImage = pstrValue;
  else if (Is(pstrName, L"disabledimage")) m_sDisabledImage = pstrValue;
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

// The order differs from a button: focus comes before hot, so an edit being typed in keeps its
// focused picture while the mouse is over it.
void CEditUI::PaintStatusImage(HDC hDC) {
  if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
  if (IsFocused() && !m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
  if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}

// Runs from PaintText with the padded text rectangle. It measures the text before the caret and
// places both the system caret and the input method's window there. Without focus it does nothing,
// so it cannot move a caret owned by another control.
void CEditUI::PlaceCaret(const RECT& rc) {
  if (!m_pManager || !IsFocused()) return;
  std::wstring before = m_sText.str().substr(0, static_cast<size_t>(std::max(0, m_nCaret)));
  // Measure mask characters in password mode, since those are what is drawn and their width
  // differs from that of the real text.
  if (m_bPasswordMode) before.assign(before.size(), m_cPasswordChar);
  TFontInfo* font = m_pManager->GetFontInfo(m_iFont);
  // Without usable font metrics a line height of 16 is assumed.
  int line = font && font->tm.tmHeight > 0 ? font->tm.tmHeight : 16;
  // A width of at least 1 keeps the division and remainder below valid when padding leaves no
  // room.
  int width = std::max<int>(1, rc.right - rc.left);
  int x = rc.left, y = rc.top;
  if (m_uTextStyle & DT_SINGLELINE) {
    // Text longer than the box pins the caret to the right edge.
    x += std::min<int>(width, CRenderEngine::GetTextSize(nullptr, m_pManager, before.c_str(), m_iFont, 0).cx);
    // Centre the caret as the text is centred: with top 3, bottom 27 and a line of 16, y is (30 -
    // 16) / 2 = 7.
    if (m_uTextStyle & DT_VCENTER) y = (rc.top + rc.bottom - line) / 2;
  } else {
    // Wrapped text: close enough for placing the input method's window.
    size_t start = before.rfind(L'\n');
    int rows = 0;
    for (wchar_t c : before) rows += c == L'\n';
    std::wstring last = start == std::wstring::npos ? before : before.substr(start + 1);
    // Rows are the line breaks so far plus the full widths filled by the last line. With one
    // break, a box 100 wide and 250 of text after it, x moves by 50 and y by 1 + 2 = 3 lines. Real
    // wrapping breaks at words, so this is an estimate.
    int cx = CRenderEngine::GetTextSize(nullptr, m_pManager, last.c_str(), m_iFont, 0).cx;
    x += cx % width;
    y += (rows + cx / width) * line;
  }
  HWND hwnd = m_pManager->GetPaintWindow();
  SetCaretPos(x, y);
  HIMC imc = ImmGetContext(hwnd);
  // CFS_POINT makes the composition window open at the given point, so text being composed appears
  // where it will be inserted.
  COMPOSITIONFORM form{CFS_POINT, POINT{x, y}, RECT{}};
  ImmSetCompositionWindow(imc, &form);
  ImmReleaseContext(hwnd, imc);
}

void CEditUI::PaintText(HDC hDC) {
  if (!m_pManager) return;
  RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
          m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  // The caret is placed before the test for empty text, because an empty edit with focus needs its
  // caret as well.
  PlaceCaret(rc);
  if (m_sText.IsEmpty()) {
    // The tip disappears as soon as the edit has focus, not at the first character typed.
    if (!m_sTipValue.IsEmpty() && !IsFocused())
      CRenderEngine::DrawText(hDC, m_pManager, rc, m_sTipValue, m_dwTipValueColor, m_iFont, m_uTextStyle);
    return;
  }
  // One mask character per stored character, so the length still shows and PlaceCaret's
  // measurement matches.
  std::wstring shown = m_bPasswordMode ? std::wstring(m_sText.str().size(), m_cPasswordChar) : m_sText.str();
  DWORD color = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
  if (!IsEnabled()) color = m_dwDisabledTextColor ? m_dwDisabledTextColor : m_pManager->GetDefaultDisabledColor();
  CRenderEngine::DrawText(hDC, m_pManager, rc, shown.c_str(), color, m_iFont, m_uTextStyle);
}

// ---------------------------------------------------------------------------
// Progress and slider

LPVOID CProgressUI::GetInterface(LPCTSTR n) { return Is(n, L"Progress") ? this : CLabelUI::GetInterface(n); }
void CProgressUI::SetHorizontal(bool b) {
  m_bHorizontal = b;
  Invalidate();
}
void CProgressUI::SetMinValue(int n) {
  m_nMin = n;
  Invalidate();
}
void CProgressUI::SetMaxValue(int n) {
  m_nMax = n;
  Invalidate();
}
// The value is clamped to the limits in force at this moment, so set the minimum and maximum
// before the value, in code and in the order of attributes.
void CProgressUI::SetValue(int n) {
  m_nValue = std::max(m_nMin, std::min(m_nMax, n));
  Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  int n;
  DWORD c;
  if (Is(pstrName, L"hor")) SetHorizontal(ParseBool(pstrValue));
  else if (Is(pstrName, L"min")) {
    if (Int(pstrName, pstrValue, &n)) SetMinValue(n);
  } else if (Is(pstrName, L"max")) {
    if (Int(pstrName, pstrValue, &n)) SetMaxValue(n);
  } else if (Is(pstrName, L"value")) {
    if (Int(pstrName, pstrValue, &n)) SetValue(n);
  } else if (Is(pstrName, L"forecolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwForeColor = c;
  } else {
    CLabelUI::SetAttribute(pstrName, pstrValue);
  }
}

void CProgressUI::PaintStatusImage(HDC hDC) {
  // An empty or reversed range has no fraction to show, and the division below needs a nonzero
  // difference.
  if (m_nMax <= m_nMin) return;
  RECT fore = m_rcItem;
  // The filled part grows from the left or, when vertical, from the bottom up. With a range of 0
  // to 50, value 20 and width 200, f is 0.4 and the fill is 80 wide.
  double f = double(m_nValue - m_nMin) / double(m_nMax - m_nMin);
  if (m_bHorizontal) fore.right = m_rcItem.left + static_cast<LONG>((m_rcItem.right - m_rcItem.left) * f);
  else fore.top = m_rcItem.bottom - static_cast<LONG>((m_rcItem.bottom - m_rcItem.top) * f);
  if (m_dwForeColor) CRenderEngine::DrawColor(hDC, fore, m_dwForeColor);
  if (!m_sForeImage.IsEmpty()) {
    CDuiString dest;
    // The picture's target is given relative to the control's top left corner, while fore is in
    // the same coordinates as m_rcItem, hence the subtractions.
    dest.Format(L"dest='%ld,%ld,%ld,%ld'", fore.left - m_rcItem.left, fore.top - m_rcItem.top,
                fore.right - m_rcItem.left, fore.bottom - m_rcItem.top);
    DrawImage(hDC, m_sForeImage, dest);
  }
}

CSliderUI::CSliderUI() { m_uTextStyle = DT_SINGLELINE; }
LPVOID CSliderUI::GetInterface(LPCTSTR n) { return Is(n, L"Slider") ? this : CProgressUI::GetInterface(n); }
UINT CSliderUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }
void CSliderUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

// The thumb travels over the length less its own size, so that it stays within the control at both
// ends. With width 210, thumb 10, range 0 to 100 and value 50, its left edge is 100 from the
// control's left. A vertical slider has its minimum at the bottom. An empty range puts the thumb
// at the minimum end.
RECT CSliderUI::GetThumbRect() const {
  double f = m_nMax > m_nMin ? double(m_nValue - m_nMin) / double(m_nMax - m_nMin) : 0;
  if (m_bHorizontal) {
    int left = m_rcItem.left + static_cast<int>((m_rcItem.right - m_rcItem.left - m_szThumb.cx) * f);
    int top = (m_rcItem.bottom + m_rcItem.top - m_szThumb.cy) / 2;
    return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
  }
  int top = m_rcItem.bottom - m_szThumb.cy - static_cast<int>((m_rcItem.bottom - m_rcItem.top - m_szThumb.cy) * f);
  int left = (m_rcItem.right + m_rcItem.left - m_szThumb.cx) / 2;
  return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
}

// The inverse of GetThumbRect, taking the pointer as the middle of the thumb. With width 210,
// thumb 10 and range 0 to 100, a point 105 from the left gives (105 - 5) / 200 = 0.5 and so 50.
// Points beyond the ends give the limits.
int CSliderUI::ValueAt(POINT pt) const {
  double f;
  if (m_bHorizontal) {
    int span = m_rcItem.right - m_rcItem.left - m_szThumb.cx;
    f = span > 0 ? double(pt.x - m_rcItem.left - m_szThumb.cx / 2) / span : 0;
  } else {
    int span = m_rcItem.bottom - m_rcItem.top - m_szThumb.cy;
    f = span > 0 ? double(m_rcItem.bottom - pt.y - m_szThumb.cy / 2) / span : 0;
  }
  f = std::max(0.0, std::min(1.0, f));
  int v = m_nMin + static_cast<int>(f * (m_nMax - m_nMin) + 0.5);
  // Round to the nearest step counted from the minimum, not from zero: 50 with step 20 becomes (50
  // + 10) / 20 * 20 = 60.
  if (m_nStep > 1) v = m_nMin + (v - m_nMin + m_nStep / 2) / m_nStep * m_nStep;
  // Rounding can pass the maximum: 100 with step 40 becomes 120 and is brought back to 100.
  return std::max(m_nMin, std::min(m_nMax, v));
}

void CSliderUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_CAPTURED;
        // A press anywhere on the slider moves the thumb to the pointer at once and starts the
        // drag. MOVEVALUECHANGED is optional and sent only for a real change.
        int v = ValueAt(event.ptMouse);
        if (v != m_nValue) {
          SetValue(v);
          if (m_bSendMove && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MOVEVALUECHANGED);
        }
      }
      return;
    case UIEVENT_MOUSEMOVE:
      // Without the captured bit the pointer is merely passing over and must not change the value.
      if (m_uButtonState & UISTATE_CAPTURED) {
        int v = ValueAt(event.ptMouse);
        if (v != m_nValue) {
          SetValue(v);
          if (m_bSendMove && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MOVEVALUECHANGED);
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~UISTATE_CAPTURED;
        // The final position is taken from the release point. VALUECHANGED marks the end of the
        // drag and is sent even when the value is the same as before the press.
        SetValue(ValueAt(event.ptMouse));
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
      }
      return;
    case UIEVENT_SCROLLWHEEL:
      // A low word of zero adds one step and anything else takes one off; SetValue keeps the
      // result within the limits.
      SetValue(m_nValue + (LOWORD(event.wParam) == 0 ? m_nStep : -m_nStep));
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
      return;
    default:
      break;
  }
  CProgressUI::DoEvent(event);
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  SIZE sz;
  int n;
  DWORD c;
  if (Is(pstrName, L"thumbimage")) m_sThumbImage = pstrValue;
  else if (Is(pstrName, L"thumbhotimage")) m_sThumbHotImage = pstrValue;
  else if (Is(pstrName, L"thumbpushedimage")) m_sThumbPushedImage = pstrValue;
  else if (Is(pstrName, L"thumbsize")) {
    if (ParseSize(pstrValue, &sz)) SetThumbSize(sz);
    else BadValue(pstrName, pstrValue);
  } else if (Is(pstrName, L"step")) {
    // Steps below 1 are ignored: zero would leave the wheel without effect and a negative step
    // would reverse it.
    if (Int(pstrName, pstrValue, &n) && n > 0) SetChangeStep(n);
  } else if (Is(pstrName, L"sendmove")) {
    SetCanSendMove(ParseBool(pstrValue));
  } else if (Is(pstrName, L"thumbcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwThumbColor = c;
  } else {
    CProgressUI::SetAttribute(pstrName, pstrValue);
  }
}

void CSliderUI::PaintStatusImage(HDC hDC) {
  // The filled track is painted first so that the thumb lies on top of it.
  CProgressUI::PaintStatusImage(hDC);
  RECT t = GetThumbRect();
  CDuiString dest;
  dest.Format(L"dest='%ld,%ld,%ld,%ld'", t.left - m_rcItem.left, t.top - m_rcItem.top, t.right - m_rcItem.left,
              t.bottom - m_rcItem.top);
  const CDuiString& img = (m_uButtonState & UISTATE_CAPTURED) && !m_sThumbPushedImage.IsEmpty() ? m_sThumbPushedImage
                                                                                                  : m_sThumbImage;
  // A missing or undrawable picture is replaced by a flat rectangle, so the thumb remains visible.
  if (img.IsEmpty() || !DrawImage(hDC, img, dest)) CRenderEngine::DrawColor(hDC, t, m_dwThumbColor);
}

// ---------------------------------------------------------------------------
// Scroll bar

LPVOID CScrollBarUI::GetInterface(LPCTSTR n) { return Is(n, L"ScrollBar") ? this : CControlUI::GetInterface(n); }
void CScrollBarUI::SetHorizontal(bool b) { m_bHorizontal = b; }
// The range is the distance that can be scrolled and is at least 0. Shrinking it pulls the
// position back to the new end.
void CScrollBarUI::SetScrollRange(int n) {
  m_nRange = std::max(0, n);
  m_nScrollPos = std::min(m_nScrollPos, m_nRange);
  Invalidate();
}
void CScrollBarUI::SetScrollPos(int n) {
  m_nScrollPos = std::max(0, std::min(m_nRange, n));
  Invalidate();
}

// The thumb's share of the bar is that of the visible part in the whole content. With a length of
// 200 and a range of 300 it is 200 * 200 / 500 = 80; at position 150 it starts at 120 * 150 / 300
// = 60. It is kept at 12 or more so that it can still be grabbed.
RECT CScrollBarUI::GetThumbRect() const {
  int len = m_bHorizontal ? m_rcItem.right - m_rcItem.left : m_rcItem.bottom - m_rcItem.top;
  int thumb = std::max(12, len * len / std::max(1, len + m_nRange));
  int off = m_nRange > 0 ? (len - thumb) * m_nScrollPos / m_nRange : 0;
  if (m_bHorizontal) return RECT{m_rcItem.left + off, m_rcItem.top, m_rcItem.left + off + thumb, m_rcItem.bottom};
  return RECT{m_rcItem.left, m_rcItem.top + off, m_rcItem.right, m_rcItem.top + off + thumb};
}

void CScrollBarUI::SetPos(RECT rc, bool bNeedInvalidate) { CControlUI::SetPos(rc, bNeedInvalidate); }

void CScrollBarUI::DoEvent(TEventUI& event) {
  // With an owner the bar does not move itself: it passes the new position on, keeping the owner's
  // other axis, and its own m_nScrollPos is not touched here.
  auto scroll_to = [this](int pos) {
    if (!m_pOwner) {
      SetScrollPos(pos);
      return;
    }
    SIZE p = m_pOwner->GetScrollPos();
    if (m_bHorizontal) p.cx = pos;
    else p.cy = pos;
    m_pOwner->SetScrollPos(p);
  };
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN: {
      RECT t = GetThumbRect();
      if (PtInRect(&t, event.ptMouse)) {
        m_bDragging = true;
        // Remember where the drag began. Each move is computed from this start and not from the
        // previous move, so rounding errors do not add up.
        m_ptLastMouse = event.ptMouse;
        m_nLastScrollPos = m_nScrollPos;
      } else {
        // A press beside the thumb scrolls one bar length towards the pointer.
        bool before = m_bHorizontal ? event.ptMouse.x < t.left : event.ptMouse.y < t.top;
        int page = m_bHorizontal ? GetWidth() : GetHeight();
        scroll_to(m_nScrollPos + (before ? -page : page));
      }
      return;
    }
    case UIEVENT_MOUSEMOVE:
      if (m_bDragging) {
        int len = m_bHorizontal ? GetWidth() : GetHeight();
        RECT t = GetThumbRect();
        int thumb = m_bHorizontal ? t.right - t.left : t.bottom - t.top;
        int moved = m_bHorizontal ? event.ptMouse.x - m_ptLastMouse.x : event.ptMouse.y - m_ptLastMouse.y;
        // Convert pixels to scroll units: with length 200, thumb 80 and range 300, a move of 40
        // gives 40 * 300 / 120 = 100. A thumb that fills the bar has no travel, and the test keeps
        // the divisor above zero.
        if (len > thumb) scroll_to(m_nLastScrollPos + moved * m_nRange / (len - thumb));
      }
      return;
    case UIEVENT_BUTTONUP:
      m_bDragging = false;
      return;
    case UIEVENT_SCROLLWHEEL:
      // The wheel is left to the owner; a bar without one ignores it.
      if (m_pOwner) m_pOwner->DoEvent(event);
      return;
    default:
      CControlUI::DoEvent(event);
  }
}

void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  int n;
  DWORD c;
  if (Is(pstrName, L"hor")) SetHorizontal(ParseBool(pstrValue));
  else if (Is(pstrName, L"linesize")) {
    if (Int(pstrName, pstrValue, &n)) SetLineSize(n);
  } else if (Is(pstrName, L"range")) {
    if (Int(pstrName, pstrValue, &n)) SetScrollRange(n);
  } else if (Is(pstrName, L"value")) {
    // The position is clamped to the current range, so the range attribute has to come before this
    // one.
    if (Int(pstrName, pstrValue, &n)) SetScrollPos(n);
  } else if (Is(pstrName, L"thumbcolor")) {
    if (Color(pstrName, pstrValue, &c)) m_dwThumbColor = c;
  } else if (std::wcsstr(pstrName, L"image") || Is(pstrName, L"showbutton1") || Is(pstrName, L"showbutton2")) {
    // The bar is drawn flat; its pictures are not used.
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CScrollBarUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // IntersectRect also stores the clipped area in m_rcPaint for the background call, so it must
  // run first. An empty intersection means there is nothing to draw.
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  PaintBkColor(hDC);
  RECT t = GetThumbRect();
  CRenderEngine::DrawColor(hDC, t, m_dwThumbColor);
}

// ---------------------------------------------------------------------------
// GIF animation

CGifAnimUI::CGifAnimUI() {}
CGifAnimUI::~CGifAnimUI() { Free(); }
LPVOID CGifAnimUI::GetInterface(LPCTSTR n) { return Is(n, L"GifAnim") ? this : CControlUI::GetInterface(n); }

// Returns the control to its unloaded state so that Load can run again. The timer goes first
// because its event indexes the frames, which this control owns and frees here. m_frames and
// m_delays run in parallel and must be cleared together.
void CGifAnimUI::Free() {
  if (m_pManager) m_pManager->KillTimer(this, 1);
  for (TImageInfo* f : m_frames) CRenderEngine::FreeImage(f);
  m_frames.clear();
  m_delays.clear();
  m_bLoaded = false;
  m_bIsPlaying = false;
  m_nFramePosition = 0;
}

// Decodes the file once into one bitmap per frame, with a matching delay for each.
void CGifAnimUI::Load() {
  if (m_bLoaded) return;
  // Set before the work starts, so a file that is missing or cannot be decoded is not tried again
  // until Free resets the flag.
  m_bLoaded = true;
  std::vector<BYTE> bytes;
  if (m_sBkImage.IsEmpty()) return;
  if (!CPaintManagerUI::LoadSkinFile(m_sBkImage, &bytes)) {
    LOG(WARNING) << "animation missing: " << WideToUtf8(m_sBkImage.str());
    return;
  }
  // CreateStreamOnHGlobal requires movable memory.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!mem) return;
  std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  // TRUE hands the memory to the stream, which frees it on its last release. GlobalFree is
  // therefore right only when no stream was made.
  if (CreateStreamOnHGlobal(mem, TRUE, &stream) != S_OK || !stream) {
    GlobalFree(mem);
    return;
  }
  Gdiplus::Bitmap image(stream);
  // The bitmap holds its own reference to the stream, so ours can be given up now.
  stream->Release();
  if (image.GetLastStatus() != Gdiplus::Ok) {
    LOG(WARNING) << "animation cannot be decoded: " << WideToUtf8(m_sBkImage.str());
    return;
  }
  // At least one pass, so that a still picture is loaded as a single frame.
  UINT count = std::max(1u, image.GetFrameCount(&Gdiplus::FrameDimensionTime));
  std::vector<BYTE> delay_buf;
  UINT size = image.GetPropertyItemSize(PropertyTagFrameDelay);
  if (size > 0) {
    // The item is a header followed by its data in the same block, and its value pointer leads
    // into that block. The buffer must therefore keep its address while the delays are read.
    delay_buf.resize(size);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(delay_buf.data());
    if (image.GetPropertyItem(PropertyTagFrameDelay, size, item) != Gdiplus::Ok) delay_buf.clear();
  }
  for (UINT i = 0; i < count; ++i) {
    image.SelectActiveFrame(&Gdiplus::FrameDimensionTime, i);
    TImageInfo* f = ImageFromBitmap(&image, 0);
    // A frame that fails is skipped, but its delay is too, since i still counts the frames of the
    // file.
    if (!f) continue;
    m_frames.push_back(f);
    UINT d = 100;
    if (!delay_buf.empty()) {
      auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(delay_buf.data());
      // The length is in bytes, four for each frame. GIF delays are in hundredths of a second, so
      // 5 becomes 50 milliseconds.
      if (item->length >= (i + 1) * 4) d = static_cast<const UINT*>(item->value)[i] * 10;
    }
    // Very short delays, among them the common 0, are played at 100 milliseconds.
    m_delays.push_back(d < 20 ? 100 : d);
  }
  if (m_bIsAutoSize && !m_frames.empty()) {
    SetFixedWidth(m_frames[0]->nX);
    SetFixedHeight(m_frames[0]->nY);
  }
}

void CGifAnimUI::DoInit() {
  // Frames must exist before PlayGif, which refuses to run with fewer than two.
  Load();
  if (m_bIsAutoPlay && IsVisible()) PlayGif();
}

// Hiding stops the timer and rewinds, so a control shown again starts from the first frame.
void CGifAnimUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (bVisible && m_bIsAutoPlay) PlayGif();
  else if (!bVisible) StopGif();
}

void CGifAnimUI::SetBkImage(LPCTSTR pStrImage) {
  if (m_sBkImage == pStrImage) return;
  // Drop the old frames before the name changes. Without a manager, loading waits for DoInit.
  Free();
  m_sBkImage = pStrImage;
  if (m_pManager) {
    Load();
    if (m_bIsAutoPlay && IsVisible()) PlayGif();
  }
  Invalidate();
}

void CGifAnimUI::PlayGif() {
  // Starting twice is harmless and a single frame needs no timer.
  if (m_bIsPlaying || m_frames.size() < 2 || !m_pManager) return;
  // Starts from the current frame, so it resumes after a pause. The flag takes SetTimer's result,
  // so if no timer was set a later call can try again.
  m_bIsPlaying = m_pManager->SetTimer(this, 1, m_delays[m_nFramePosition]);
}

// Keeps m_nFramePosition, in contrast to StopGif, which goes back to the first frame.
void CGifAnimUI::PauseGif() {
  if (m_pManager) m_pManager->KillTimer(this, 1);
  m_bIsPlaying = false;
}

void CGifAnimUI::StopGif() {
  PauseGif();
  m_nFramePosition = 0;
  Invalidate();
}

void CGifAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (Is(pstrName, L"bkimage")) SetBkImage(pstrValue);
  else if (Is(pstrName, L"autoplay")) SetAutoPlay(ParseBool(pstrValue));
  else if (Is(pstrName, L"autosize")) SetAutoSize(ParseBool(pstrValue));
  else if (Is(pstrName, L"loop")) SetLoop(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CGifAnimUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == 1) {
    if (m_frames.empty()) return;
    // Without looping, the timer event after the last frame stops the animation and returns to the
    // first frame.
    if (!m_bLoop && m_nFramePosition + 1 >= m_frames.size()) {
      StopGif();
      return;
    }
    m_nFramePosition = (m_nFramePosition + 1) % static_cast<UINT>(m_frames.size());
    // Frames have their own delays, so the timer is set again with that of the new frame. With
    // three looping frames the positions run 0, 1, 2, 0.
    m_pManager->SetTimer(this, 1, m_delays[m_nFramePosition]);
    Invalidate();
    return;
  }
  CControlUI::DoEvent(event);
}

void CGifAnimUI::PaintBkImage(HDC hDC) {
  if (m_frames.empty()) return;
  // The index is held within the list, and the whole frame is then scaled to the control's
  // rectangle.
  TImageInfo* f = m_frames[std::min<size_t>(m_nFramePosition, m_frames.size() - 1)];
  CRenderEngine::DrawImage(hDC, f->hBitmap, m_rcItem, m_rcPaint, RECT{0, 0, f->nX, f->nY}, RECT{0, 0, 0, 0}, true);
}

}  // namespace DuiLib
