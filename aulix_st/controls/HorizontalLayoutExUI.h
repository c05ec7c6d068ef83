// The kit's horizontal layout with a draggable separator on one edge, which
// also tells a delegate after every layout pass how wide its children are
// and how wide they may be, and sends "movevaluechanged" while dragged.
#pragma once

#include "UIlib.h"

namespace DuiLib {

class CHorizontalLayoutExUI : public CHorizontalLayoutUI {
 public:
  class Delegate {
   public:
    virtual void OnLayoutWidths(int needed, int available) { (void)needed, (void)available; }
    virtual ~Delegate() = default;
  };

  CHorizontalLayoutExUI();

  LPCTSTR GetClass() const override { return _T("HorizontalLayoutExUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  // Positive: the separator at the right edge; negative: at the left; 0
  // none.
  void SetSepWidth(int width) { m_iSepWidth = width; }
  int GetSepWidth() const { return m_iSepWidth; }
  // Immediate mode moves the layout while dragging; otherwise a dark
  // preview of the separator follows until the button is released.
  void SetSepImmMode(bool immediate);
  bool IsSepImmMode() const { return m_bImmMode; }
  // The separator: at the drag's position while dragging.
  RECT GetThumbRect(bool useNew = false) const;
  void SetDelegate(Delegate* delegate) { m_pDelegate = delegate; }

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(TEventUI& event) override;
  void DoPostPaint(HDC hDC, const RECT& rcPaint) override;

 private:
  bool Dragging() const { return (m_uButtonState & UISTATE_CAPTURED) != 0; }
  void Drag(POINT pt);

  int m_iSepWidth = 0;
  UINT m_uButtonState = 0;
  POINT ptLastMouse{0, 0};
  RECT m_rcNewPos{0, 0, 0, 0};
  bool m_bImmMode = false;
  Delegate* m_pDelegate = nullptr;
  HCURSOR m_hCursor = nullptr;
};

}  // namespace DuiLib
