// Basic types of the UI kit: strings, rectangles, notifications, events.
#pragma once

#include <windows.h>
#include <gdi/gdi.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace DuiLib {

// Supplies the value types and interfaces that the rest of the kit passes around. The string wraps
// a std::wstring and the geometry classes add helpers to the Win32 structs without adding fields,
// so they go straight into Windows calls. Input reaches controls as a TEventUI, and what controls
// report goes out as a TNotifyUI to INotifyUI objects. Both carry their sender as a plain pointer
// that does not keep the control alive.
class CControlUI;
class CPaintManagerUI;

class CDuiString {
 public:
  CDuiString() = default;
  CDuiString(const TCHAR ch) : s_(1, ch) {}
  // Null gives an empty string. A negative len reads up to the terminator; otherwise exactly len
  // characters are copied, so the buffer must hold that many but needs no terminator.
  CDuiString(LPCTSTR s, int len = -1) {
    if (s) s_ = len < 0 ? std::wstring(s) : std::wstring(s, static_cast<size_t>(len));
  }
  CDuiString(const std::wstring& s) : s_(s) {}
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // The pointer belongs to this string and goes stale once the string is changed or destroyed.
  LPCTSTR GetData() const { return s_.c_str(); }
  operator LPCTSTR() const { return s_.c_str(); }
  const std::wstring& str() const { return s_; }
  // No range check: i may run from 0 to GetLength(), where the last position reads as the
  // terminator.
  TCHAR GetAt(int i) const { return s_[static_cast<size_t>(i)]; }
  TCHAR operator[](int i) const { return GetAt(i); }
  void SetAt(int i, TCHAR ch) { s_[static_cast<size_t>(i)] = ch; }
  // Copies into a temporary first, so s may point into this string's own buffer.
  void Assign(LPCTSTR s, int len = -1) { *this = CDuiString(s, len); }
  void Append(LPCTSTR s) {
    if (s) s_ += s;
  }
  CDuiString& operator=(LPCTSTR s) {
    s_ = s ? s : L"";
    return *this;
  }
  CDuiString& operator+=(LPCTSTR s) {
    Append(s);
    return *this;
  }
  CDuiString& operator+=(const CDuiString& s) {
    s_ += s.s_;
    return *this;
  }
  CDuiString& operator+=(TCHAR ch) {
    s_ += ch;
    return *this;
  }
  CDuiString operator+(const CDuiString& o) const { return CDuiString(s_ + o.s_); }
  CDuiString operator+(LPCTSTR o) const { return CDuiString(s_ + (o ? o : L"")); }
  // Null compares as empty text, so an empty string equals a null pointer.
  bool operator==(LPCTSTR o) const { return s_ == (o ? o : L""); }
  bool operator!=(LPCTSTR o) const { return !(*this == o); }
  bool operator==(const CDuiString& o) const { return s_ == o.s_; }
  bool operator!=(const CDuiString& o) const { return s_ != o.s_; }
  bool operator<(const CDuiString& o) const { return s_ < o.s_; }
  int Compare(LPCTSTR o) const { return s_.compare(o ? o : L""); }
  int CompareNoCase(LPCTSTR o) const;
  void MakeUpper();
  void MakeLower();
  // A negative n counts as 0 and a large one is cut at the end: for "abc", Left(-1) is empty and
  // Left(5) is "abc".
  CDuiString Left(int n) const { return CDuiString(s_.substr(0, static_cast<size_t>(std::max(0, n)))); }
  CDuiString Mid(int pos, int n = -1) const;
  CDuiString Right(int n) const;
  int Find(TCHAR ch, int pos = 0) const;
  int Find(LPCTSTR s, int pos = 0) const;
  int ReverseFind(TCHAR ch) const;
  int Replace(LPCTSTR from, LPCTSTR to);
  int Format(LPCTSTR fmt, ...);
  int SmallFormat(LPCTSTR fmt, ...);

 private:
  std::wstring s_;
};
typedef CDuiString CStdString;

class CDuiRect : public RECT {
 public:
  CDuiRect() : RECT{0, 0, 0, 0} {}
  CDuiRect(const RECT& r) : RECT(r) {}
  CDuiRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  int GetWidth() const { return right - left; }
  int GetHeight() const { return bottom - top; }
  void Empty() { left = top = right = bottom = 0; }
  // Tests for four zero edges, not for zero area: {5,5,5,5} is not null.
  bool IsNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  void Join(const RECT& r);
  // Moves the top-left corner to the origin and keeps the size: {10,20,110,70} becomes
  // {0,0,100,50}.
  void ResetOffset() { Offset(-left, -top); }
  void Normalize();
  void Offset(int cx, int cy) { OffsetRect(this, cx, cy); }
  // Moves every edge outwards, so the width grows by twice cx: {10,10,20,20} inflated by (2,3) is
  // {8,7,22,23}.
  void Inflate(int cx, int cy) { InflateRect(this, cx, cy); }
  void Deflate(int cx, int cy) { InflateRect(this, -cx, -cy); }
  // UnionRect ignores an empty rectangle, so joining {0,0,0,0} with {5,5,10,10} gives {5,5,10,10}
  // and does not stretch to the origin.
  void Union(CDuiRect& r) { UnionRect(this, this, &r); }
};

class CDuiSize : public SIZE {
 public:
  CDuiSize() : SIZE{0, 0} {}
  CDuiSize(const SIZE& s) : SIZE(s) {}
  CDuiSize(int x, int y) : SIZE{x, y} {}
};

class CDuiPoint : public POINT {
 public:
  CDuiPoint() : POINT{0, 0} {}
  CDuiPoint(const POINT& p) : POINT(p) {}
  CDuiPoint(int x, int y) : POINT{x, y} {}
  // Both words are read as signed, since monitors left of or above the primary one have negative
  // coordinates: 0x0014FFF6 gives (-10, 20).
  CDuiPoint(LPARAM lparam) : POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)} {}
};

// Notifications, dispatched by type to the windows' Notify.
#define DUI_MSGTYPE_MENU (_T("menu"))
#define DUI_MSGTYPE_LINK (_T("link"))
#define DUI_MSGTYPE_TIMER (_T("timer"))
#define DUI_MSGTYPE_CLICK (_T("click"))
#define DUI_MSGTYPE_DBCLICK (_T("dbclick"))
#define DUI_MSGTYPE_RETURN (_T("return"))
#define DUI_MSGTYPE_SCROLL (_T("scroll"))
#define DUI_MSGTYPE_DROPDOWN (_T("dropdown"))
#define DUI_MSGTYPE_SETFOCUS (_T("setfocus"))
#define DUI_MSGTYPE_KILLFOCUS (_T("killfocus"))
#define DUI_MSGTYPE_ITEMCLICK (_T("itemclick"))
#define DUI_MSGTYPE_TABSELECT (_T("tabselect"))
#define DUI_MSGTYPE_ITEMSELECT (_T("itemselect"))
#define DUI_MSGTYPE_ITEMEXPAND (_T("itemexpand"))
#define DUI_MSGTYPE_WINDOWINIT (_T("windowinit"))
#define DUI_MSGTYPE_BUTTONDOWN (_T("buttondown"))
#define DUI_MSGTYPE_MOUSEENTER (_T("mouseenter"))
#define DUI_MSGTYPE_MOUSELEAVE (_T("mouseleave"))
#define DUI_MSGTYPE_TEXTCHANGED (_T("textchanged"))
#define DUI_MSGTYPE_HEADERCLICK (_T("headerclick"))
#define DUI_MSGTYPE_ITEMDBCLICK (_T("itemdbclick"))
#define DUI_MSGTYPE_SHOWACTIVEX (_T("showactivex"))
#define DUI_MSGTYPE_ITEMCOLLAPSE (_T("itemcollapse"))
#define DUI_MSGTYPE_ITEMACTIVATE (_T("itemactivate"))
#define DUI_MSGTYPE_VALUECHANGED (_T("valuechanged"))
#define DUI_MSGTYPE_MOVEVALUECHANGED (_T("movevaluechanged"))
#define DUI_MSGTYPE_SELECTCHANGED (_T("selectchanged"))
#define DUI_MSGTYPE_MENU_MSG (_T("menu_msg"))

struct TNotifyUI {
  // Compared by content through CDuiString, so a type need not be the same literal as the macro.
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The double-underscore names are markers that bracket a group, so a range test finds its members:
// keys lie strictly between 2 and 7, mouse events between 8 and 19. A new event must go inside its
// group. Numbering starts at 1, so a TEventUI left at Type 0 matches none.
enum EVENTTYPE_UI {
  UIEVENT__FIRST = 1,
  UIEVENT__KEYBEGIN,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_SYSKEY,
  UIEVENT__KEYEND,
  UIEVENT__MOUSEBEGIN,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_DBLCLICK,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SCROLLWHEEL,
  UIEVENT__MOUSEEND,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_WINDOWSIZE,
  UIEVENT_SETCURSOR,
  UIEVENT_TIMER,
  UIEVENT_NOTIFY,
  UIEVENT_COMMAND,
  UIEVENT__LAST,
};

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  TCHAR chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// FindControl flags.
#define UIFIND_ALL 0x00000000
#define UIFIND_VISIBLE 0x00000001
#define UIFIND_ENABLED 0x00000002
#define UIFIND_HITTEST 0x00000004
#define UIFIND_UPDATETEST 0x00000008
#define UIFIND_TOP_FIRST 0x00000010
// The top bit makes this literal unsigned; keep combined flags in a UINT.
#define UIFIND_ME_FIRST 0x80000000

// Control flags.
#define UIFLAG_TABSTOP 0x00000001
#define UIFLAG_SETCURSOR 0x00000002
// List rows return this flag alone, while the list and the combo return UIFLAG_TABSTOP.
#define UIFLAG_WANTRETURN 0x00000004

// Control states.
#define UISTATE_FOCUSED 0x00000001
// States are separate bits and can hold together: selected and hot is 0x0A.
#define UISTATE_SELECTED 0x00000002
#define UISTATE_DISABLED 0x00000004
#define UISTATE_HOT 0x00000008
#define UISTATE_PUSHED 0x00000010
#define UISTATE_READONLY 0x00000020
#define UISTATE_CAPTURED 0x00000040

// A callback must be declared CALLBACK to match this calling convention, as the manager's static
// lookup functions are.
typedef CControlUI*(CALLBACK* FINDCONTROLPROC)(CControlUI*, LPVOID);

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// bHandled is separate from the result because 0 is a valid answer to many window messages.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// S_OK is zero, so an implementation that returns 0 or FALSE claims the message; return S_FALSE to
// let it pass.
class ITranslateAccelerator {
 public:
  virtual ~ITranslateAccelerator() = default;
  // S_OK when the message was used up.
  virtual LRESULT TranslateAccelerator(MSG* pMsg) = 0;
};

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

// Helpers shared by the attribute parsers.
bool ParseColor(LPCTSTR value, DWORD* color);
bool ParseRect(LPCTSTR value, RECT* rc);
bool ParseSize(LPCTSTR value, SIZE* sz);
// Returns the parsed value itself, so unlike the parsers above it has no way to report malformed
// text.
bool ParseBool(LPCTSTR value);
std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);

}  // namespace DuiLib
