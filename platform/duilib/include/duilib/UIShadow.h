// The drop shadow of a kit window: a layered pop-up just below the window
// in z-order, following it as it moves, resizes, shows and hides.
#pragma once

#include "duilib/UIManager.h"

namespace DuiLib {

class CShadowUI : public IMessageFilterUI {
 public:
  CShadowUI();
  ~CShadowUI() override;
  CShadowUI(const CShadowUI&) = delete;
  CShadowUI& operator=(const CShadowUI&) = delete;
  static bool Initialize(HINSTANCE) { return true; }
  // Attaches to the manager's window; the shadow window appears once the
  // window is visible and the shadow is shown.
  void Create(CPaintManagerUI* pPaintManager);
  void ShowShadow(bool bShow);
  bool IsShowShadow() const { return m_bIsShowShadow; }
  // Width of the shadow around the window, 0 to 35 pixels.
  bool SetSize(int NewSize);
  int GetSize() const { return m_nSize; }
  // Width of the soft edge, 0 to 20 pixels.
  bool SetSharpness(unsigned int NewSharpness);
  // Alpha of the darkest part, 0 to 255.
  bool SetDarkness(unsigned int NewDarkness);
  // Offset of the shadow from the window, within the shadow size.
  bool SetPosition(int NewXOffset, int NewYOffset);
  bool SetColor(COLORREF NewColor);
  // A picture drawn around the window instead of the computed shadow; the
  // corner widths are both its 9-grid corners and how far it reaches out.
  bool SetImage(LPCTSTR szImage);
  bool SetShadowCorner(RECT rcCorner);
  HWND GetShadowWindow() const { return m_hWnd; }
  // Moves and repaints the shadow after its window moved or resized.
  void Update();

  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 private:
  // Paints anew at the next update even when the size is the same.
  void Repaint();
  void EnsureWindow();
  void Hide();
  void Paint(HDC dc, void* bits, int cx, int cy, const RECT& hole);
  CPaintManagerUI* m_pManager = nullptr;
  HWND m_hWndParent = nullptr;
  HWND m_hWnd = nullptr;
  bool m_bIsShowShadow = false;
  int m_nSize = 0;
  unsigned m_nSharpness = 5;
  unsigned m_nDarkness = 150;
  int m_nxOffset = 0;
  int m_nyOffset = 0;
  COLORREF m_Color = 0;
  CDuiString m_sShadowImage;
  RECT m_rcShadowCorner{0, 0, 0, 0};
  // The size last painted; a setting change paints again.
  SIZE m_szPainted{0, 0};
  bool m_bRepaint = true;
};

}  // namespace DuiLib
