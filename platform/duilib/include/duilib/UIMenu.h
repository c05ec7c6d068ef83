// Pop-up menus: a kit window built from a layout of "MenuElement" rows in a
// "Menu" list. A click on a row (or Enter on the selected row) sends
// "menu_msg" to the owner manager's notifiers, with the row as sender and as
// lParam, then closes the menu. Losing activation or Escape closes it too.
#pragma once

#include "duilib/UIBase.h"
#include "duilib/UIList.h"

namespace DuiLib {

class CMenuUI : public CListUI {
 public:
  CMenuUI();
  LPCTSTR GetClass() const override { return _T("MenuUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
};

class CMenuElementUI : public CListContainerElementUI {
 public:
  LPCTSTR GetClass() const override { return _T("MenuElementUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  bool Activate() override;
};

// Made with new; deletes itself when its window is gone.
class CMenuWnd : public WindowImplBase {
 public:
  CMenuWnd() = default;
  // Builds the menu from `xml` (a skin file, or the layout text itself) and
  // shows it with its top-left corner at `point` (screen), kept on the
  // monitor. Null when the layout cannot be built; the object is then gone.
  HWND Init(CPaintManagerUI* pOwner, LPCTSTR xml, POINT point);
  void Notify(TNotifyUI& msg) override;
  CPaintManagerUI* GetOwnerManager() const { return m_pOwner; }
  // Sends "menu_msg" for the row and closes the menu.
  void Choose(CMenuElementUI* pItem);

 protected:
  LPCTSTR GetWindowClassName() const override { return _T("MenuWnd"); }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return m_sXml; }
  CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

 private:
  CPaintManagerUI* m_pOwner = nullptr;
  CDuiString m_sXml;
  bool m_bChosen = false;
  bool m_bLive = false;
};

}  // namespace DuiLib
