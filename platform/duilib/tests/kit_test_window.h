// A kit window over an inline layout that records its notifications, and
// mouse helpers, shared by the control tests.
#pragma once

#include "UIlib.h"

#include <string>
#include <vector>

namespace kit_test {

// Holds copies of the strings, so a record stays readable after its sender is destroyed. The
// sender is empty when the message had none.
struct Seen {
  std::wstring type;
  std::wstring sender;
  WPARAM wParam;
  LPARAM lParam;
};

class LayoutWnd : public DuiLib::WindowImplBase {
 public:
  explicit LayoutWnd(std::wstring layout) : layout_(std::move(layout)) {}
  std::vector<Seen> seen;
  bool Saw(const std::wstring& type, const std::wstring& sender) const {
    for (const Seen& s : seen)
      if (s.type == type && s.sender == sender) return true;
    return false;
  }
  // Searches from the newest back and returns null if there is none. The pointer goes into seen,
  // so a further notification may invalidate it.
  const Seen* Last(const std::wstring& type) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"duilib_kit_test_wnd"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  // Hands over the layout text itself in place of a file name.
  DuiLib::CDuiString GetSkinFile() override { return layout_.c_str(); }
  void Notify(DuiLib::TNotifyUI& msg) override {
    // Hover messages are dropped, so moving the mouse in Click adds no noise to seen.
    if (msg.sType == DUI_MSGTYPE_MOUSEENTER || msg.sType == DUI_MSGTYPE_MOUSELEAVE) return;
    seen.push_back(Seen{msg.sType.str(), msg.pSender ? msg.pSender->GetName().str() : L"", msg.wParam, msg.lParam});
  }

 private:
  std::wstring layout_;
};

inline LPARAM Center(DuiLib::CControlUI* c) {
  RECT r = c->GetPos();
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// SendMessageW returns after the handlers have run. The centre is worked out anew for each
// message, so the control must survive until the button goes up.
inline void Click(HWND hwnd, DuiLib::CControlUI* c) {
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, Center(c));
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, Center(c));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, Center(c));
}

inline void Key(HWND hwnd, WPARAM vk) { SendMessageW(hwnd, WM_KEYDOWN, vk, 0); }

}  // namespace kit_test
