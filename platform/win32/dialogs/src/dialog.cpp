// The dialog class, the modal loop, the dialog item calls and the two
// controls the dialogs are made of.
#include "dialog_internal.h"

#include <win32/text.h>

#include <algorithm>
#include <memory>

namespace win32_dialogs {
namespace {

// Private slots after the public ones: whether EndDialog was called, and
// with what.
constexpr int kEndedSlot = 24;
// Both private slots are LONG_PTR wide: 24 to 31 holds the ended mark, 32 to 39 the result, which
// is why kDialogExtra is 40. A new slot has to raise that number too.
constexpr int kResultSlot = 32;
constexpr int kDialogExtra = 40;
// Width of the close area at the right end of the caption. PaintCaption draws it and OnCloseBox
// tests it, so both follow this one number.
constexpr int kCloseBox = 32;

// Carries the dialog procedure through CreateWindowExW into WM_NCCREATE. It lives on
// CreateDialogWindow's stack, so its pointer must not be kept beyond that message.
struct Creation {
  DLGPROC proc;
};

// Offers a message to the dialog procedure first and falls back to the defaults below when that
// answers FALSE. WM_NCCREATE is the exception: it installs the procedure and is not passed to it.
LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* creation = static_cast<Creation*>(cs->lpCreateParams);
    if (creation) SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(creation->proc));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
  if (proc) {
    // Cleared before the call so that a procedure that answers TRUE without setting a result
    // yields 0, not what an earlier message left in the slot.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    // A dialog procedure's return value says just "handled" or not. The real answer travels in
    // DWLP_MSGRESULT, which is how a hit test can return HTCAPTION.
    if (proc(hwnd, message, wparam, lparam)) return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
  }
  switch (message) {
    case WM_CLOSE:
      // What the close box and a window manager's close mean to a dialog.
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased. The painting code fills the whole client area itself, and
      // a separate erase would flicker.
      return 1;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}


// ---- The edit box: one line, the caret, typing and the usual keys.

struct EditState {
  // Index in wchar_t units, from 0 (before the first character) to the text length. The text
  // itself is kept as the window text, not here.
  size_t caret = 0;
  int scroll = 0;  // pixels of text left of the box
};

// Pixels between the box's edge and its text. PaintEdit adds it and CaretAt takes it off again, so
// clicks land where the text is drawn.
constexpr int kEditPadding = 6;

// Null before WM_CREATE has stored the state and after WM_NCDESTROY has freed it, hence the null
// checks at the callers.
EditState* EditOf(HWND hwnd) { return reinterpret_cast<EditState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Sent, not posted: the parent's handler has finished before this returns, and may have changed
// the control's text or ended the dialog by then.
void NotifyParent(HWND control, WORD code) {
  SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
               reinterpret_cast<LPARAM>(control));
}

// Stores the text through DefWindowProcW directly, because SetWindowTextW would send WM_SETTEXT to
// EditProc, which calls this function again without end. The caret is set before the parent hears
// EN_CHANGE, so a handler finds text and caret in step.
void SetEditText(HWND hwnd, const std::wstring& text, size_t caret) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (EditState* s = EditOf(hwnd)) s->caret = std::min(caret, text.size());
  InvalidateRect(hwnd, nullptr, FALSE);
  NotifyParent(hwnd, EN_CHANGE);
}

// Turns a client x into the caret index nearest to it by comparing with the middle of each
// character. With prefix widths 10 and 20, a target of 4 is below 5 and gives 0, a target of 5 is
// below 15 and gives 1, and 15 or more gives 2, the end of the text.
size_t CaretAt(HWND hwnd, int x) {
  const std::wstring text = WindowText(hwnd);
  EditState* s = EditOf(hwnd);
  HDC dc = GetDC(hwnd);
  // Widths depend on the selected font, so this has to be the one PaintEdit draws with.
  HGDIOBJ old = SelectObject(dc, DialogFont());
  // Undoes the padding and the scrolling, which leaves a distance from the start of the text.
  const int target = x - kEditPadding + (s ? s->scroll : 0);
  size_t best = text.size();
  int previous = 0;
  for (size_t i = 1; i <= text.size(); ++i) {
    // Measures the whole prefix, as PaintEdit does for the caret, so that both agree on where a
    // character ends.
    const int w = TextWidth(dc, text.substr(0, i));
    if (target < (previous + w) / 2) {
      best = i - 1;
      break;
    }
    previous = w;
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return best;
}

void PaintEdit(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT r{};
  GetClientRect(hwnd, &r);
  const bool focused = GetFocus() == hwnd;
  FillSolid(dc, r, RGB(0xFF, 0xFF, 0xFF));
  FrameSolid(dc, r, focused ? kAccent : kBorder);
  const std::wstring text = WindowText(hwnd);
  EditState* s = EditOf(hwnd);
  HGDIOBJ old = SelectObject(dc, DialogFont());
  const int inner = std::max(0, static_cast<int>(r.right) - 2 * kEditPadding);
  // The count given to substr may exceed the text; it then stops at the end, so a caret beyond a
  // shortened text is drawn behind the last character.
  const int caret_x = s ? TextWidth(dc, text.substr(0, s->caret)) : 0;
  if (s) {
    // Keep the caret in view.
    if (caret_x - s->scroll > inner) s->scroll = caret_x - inner;
    // With an inner width of 100 and the caret at 130, the line above sets the scroll to 30 and
    // the caret sits at the right end. After Home the caret is at 0, less than 30, and this line
    // scrolls back to 0.
    if (caret_x < s->scroll) s->scroll = caret_x;
  }
  const int scroll = s ? s->scroll : 0;
  // Keeps scrolled text off the one-pixel frame, which is already drawn at this point.
  IntersectClipRect(dc, 1, 1, r.right - 1, r.bottom - 1);
  // The left edge moves out of the box by the scroll, for example to 6 - 30 = -24. The far right
  // edge stops DrawTextW from cutting a long text at the box; the clip region does that.
  RECT text_rect{kEditPadding - scroll, 0, r.right + 10000, r.bottom};
  DrawLabel(dc, text, text_rect, kText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (focused) {
    // The caret is a plain one-pixel bar painted with the text, not a system caret, so moving it
    // takes a repaint of the box.
    RECT caret{kEditPadding + caret_x - scroll, 5, kEditPadding + caret_x - scroll + 1, r.bottom - 5};
    FillSolid(dc, caret, kText);
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // Owned by the window and freed in WM_NCDESTROY, the last message it gets, so messages sent
      // earlier during destruction still find it.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new EditState));
      return 0;
    case WM_NCDESTROY:
      delete EditOf(hwnd);
      // Clearing the pointer makes EditOf answer null instead of freed memory.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<LPCWSTR>(lparam);
      const std::wstring value = text ? text : L"";
      // Text set from outside puts the caret at its end and, through SetEditText, reports
      // EN_CHANGE just as typing does.
      SetEditText(hwnd, value, value.size());
      return TRUE;
    }
    case WM_PAINT:
      PaintEdit(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      // GET_X_LPARAM keeps the sign of the coordinate; LOWORD would turn a small negative x into a
      // large positive one.
      if (EditState* s = EditOf(hwnd)) s->caret = CaretAt(hwnd, GET_X_LPARAM(lparam));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_CHAR: {
      EditState* s = EditOf(hwnd);
      const wchar_t c = static_cast<wchar_t>(wparam);
      std::wstring text = WindowText(hwnd);
      if (!s) return 0;
      // Text and caret are stored apart, and erase and insert throw for a position beyond the end,
      // so the caret is brought into range first.
      s->caret = std::min(s->caret, text.size());
      if (c == 0x08) {
        if (s->caret == 0) return 0;
        // Backspace removes the character before the caret: "abc" with the caret at 2 becomes "ac"
        // with the caret at 1. At 0 there is nothing to remove, and no EN_CHANGE goes out.
        text.erase(s->caret - 1, 1);
        SetEditText(hwnd, text, s->caret - 1);
      } else if (c >= 0x20 && c != 0x7F) {
        // Control characters don't get here. TranslateMessage also makes a WM_CHAR for Enter and
        // Escape, which WM_KEYDOWN has already dealt with.
        text.insert(s->caret, 1, c);
        SetEditText(hwnd, text, s->caret + 1);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      EditState* s = EditOf(hwnd);
      std::wstring text = WindowText(hwnd);
      if (!s) return 0;
      s->caret = std::min(s->caret, text.size());
      switch (wparam) {
        case VK_LEFT: s->caret -= s->caret > 0 ? 1 : 0; break;
        case VK_RIGHT: s->caret += s->caret < text.size() ? 1 : 0; break;
        case VK_HOME: s->caret = 0; break;
        case VK_END: s->caret = text.size(); break;
        case VK_DELETE:
          if (s->caret < text.size()) {
            text.erase(s->caret, 1);
            // The caret keeps its index, since the character removed was the one to its right.
            SetEditText(hwnd, text, s->caret);
          }
          break;
        case VK_RETURN:
          // RunModal's loop only translates and dispatches, so no one else turns Enter into the
          // default button. The box sends IDOK to its parent itself, and IDCANCEL for Escape
          // below.
          SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          return 0;
        case VK_ESCAPE:
          SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          return 0;
        default: return 0;
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- The static text.

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT r{};
        GetClientRect(hwnd, &r);
        // Filled in the dialog's face colour, so the control blends into its surroundings and old
        // text disappears when a shorter one is set.
        FillSolid(dc, r, kFace);
        HGDIOBJ old = SelectObject(dc, DialogFont());
        DrawLabel(dc, WindowText(hwnd), r, kText, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT:
      // The default handler stores the text where WindowText reads it back; the repaint has to be
      // asked for separately.
      DefWindowProcW(hwnd, message, wparam, lparam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// ---- The push button.

struct ButtonState {
  // True from the button going down until its release, wherever the mouse is released.
  bool pressed = false;
  // Read once from the window style at creation. A later style change does not reach it.
  bool is_default = false;
};

ButtonState* ButtonOf(HWND hwnd) { return reinterpret_cast<ButtonState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

void PaintButton(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT r{};
  GetClientRect(hwnd, &r);
  ButtonState* s = ButtonOf(hwnd);
  const bool primary = s && s->is_default;
  const bool enabled = IsWindowEnabled(hwnd);
  COLORREF face = primary ? kAccent : RGB(0xFF, 0xFF, 0xFF);
  if (s && s->pressed) face = primary ? RGB(0x1E, 0x6F, 0xD9) : RGB(0xE6, 0xE8, 0xEB);
  FillSolid(dc, r, face);
  // A default button gets a frame in its own face colour, so no border shows; the others get a
  // grey one.
  FrameSolid(dc, r, primary ? face : kBorder);
  HGDIOBJ old = SelectObject(dc, DialogFont());
  // Disabled wins over default: a disabled default button keeps its accent face but has muted
  // text.
  const COLORREF colour = !enabled ? kMuted : primary ? RGB(0xFF, 0xFF, 0xFF) : kText;
  DrawLabel(dc, WindowText(hwnd), r, colour, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      auto* s = new ButtonState;
      // CreateButton passes either 0 or BS_DEFPUSHBUTTON, so a bit test is enough to tell the two
      // apart.
      s->is_default = (GetWindowLongW(hwnd, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
      return 0;
    }
    case WM_NCDESTROY:
      delete ButtonOf(hwnd);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_PAINT:
      PaintButton(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT:
      DefWindowProcW(hwnd, message, wparam, lparam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_RETURN || wparam == VK_SPACE)
        NotifyParent(hwnd, BN_CLICKED);
      else if (wparam == VK_ESCAPE)
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_LBUTTONDOWN:
    // The class is registered with CS_DBLCLKS, so the second press of a quick pair arrives as a
    // double click. Unless it counts as a press, that second click would be lost.
    case WM_LBUTTONDBLCLK:
      if (ButtonState* s = ButtonOf(hwnd)) s->pressed = true;
      // With the capture the release reaches the button even when the mouse has left it, and the
      // pressed look can be taken back.
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      ButtonState* s = ButtonOf(hwnd);
      // Remembered before the reset. A release whose press began elsewhere finds false here and is
      // no click.
      const bool was_pressed = s && s->pressed;
      if (s) s->pressed = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, FALSE);
      RECT r{};
      GetClientRect(hwnd, &r);
      const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // A release outside the button cancels the click. The parent is told last, after the state
      // and the capture are reset, because its handler may open a message box that needs the
      // mouse.
      if (was_pressed && PtInRect(&r, p)) NotifyParent(hwnd, BN_CLICKED);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND CreateControl(LPCWSTR cls, WNDPROC proc, DWORD style, HWND parent, int id, LPCWSTR text, const RECT& r) {
  // The comparison with a std::wstring compares the characters; two LPCWSTR would compare
  // addresses. Only the edit box gets the text cursor.
  EnsureWindowClass(cls, proc, cls == std::wstring(WC_EDITW) ? IDC_IBEAM : IDC_ARROW, 0);
  // For a child window the menu argument carries the control id, which GetDlgCtrlID later reads
  // back through GWLP_ID.
  return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                         nullptr);
}

}  // namespace

std::string ToUtf8(const std::wstring& text) { return win32_WideToUtf8(text); }
std::wstring FromUtf8(const std::string& text) { return win32_Utf8ToWide(text); }

std::wstring WindowText(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return std::wstring();
  // GetWindowTextW counts and writes the terminator, so the buffer has one character more than the
  // text. For "abc" that is 4, and the resize to the 3 characters copied drops the terminator
  // again.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, &text[0], n + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

void EnsureWindowClass(LPCWSTR name, WNDPROC proc, LPCWSTR cursor, int window_extra) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A class that already exists under this name is left alone, with whatever procedure and extra
  // bytes it was registered with.
  if (GetClassInfoExW(nullptr, name, &wc)) return;
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  // The dialog class needs kDialogExtra bytes for its slots. The controls ask for 0 and keep their
  // state in GWLP_USERDATA.
  wc.cbWndExtra = window_extra;
  wc.hCursor = LoadCursorW(nullptr, cursor);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

HWND CreateDialogWindow(DWORD ex_style, DWORD style, HWND parent, const RECT& rect, LPCWSTR title, DLGPROC proc,
                        LPARAM init) {
  EnsureWindowClass(WC_DIALOG, DialogClassProc, IDC_ARROW, kDialogExtra);
  // May live on the stack, since WM_NCCREATE is handled inside CreateWindowExW.
  Creation creation{proc};
  // WS_VISIBLE is taken out so the window does not appear before it is filled and placed; RunModal
  // shows it.
  HWND dialog = CreateWindowExW(ex_style, WC_DIALOG, title, style & ~WS_VISIBLE, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, &creation);
  // Sent after creation, so messages such as a first WM_SIZE can reach the procedure before
  // WM_INITDIALOG. A procedure that keeps its object in DWLP_USER must cope with null until then.
  if (dialog) SendMessageW(dialog, WM_INITDIALOG, 0, init);
  return dialog;
}

void CentreOn(HWND dialog, HWND owner) {
  RECT d{}, o{};
  GetWindowRect(dialog, &d);
  if (!owner || !GetWindowRect(owner, &o) || o.right <= o.left)
    o = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const int w = d.right - d.left, h = d.bottom - d.top;
  // An owner from 100 to 900 and a dialog 640 wide give 100 + (800 - 640) / 2 = 180. Negative
  // results become 0, so the caption stays reachable for an owner near the left or top edge.
  SetWindowPos(dialog, nullptr, std::max<int>(0, o.left + (o.right - o.left - w) / 2),
               std::max<int>(0, o.top + (o.bottom - o.top - h) / 2), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR RunModal(HWND dialog, HWND owner, INT_PTR on_quit, HWND focus) {
  // The owner is enabled again only if it was enabled before. A dialog opened over an owner that
  // is already locked must not unlock it on closing.
  const bool owner_enabled = owner && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  SetFocus(focus ? focus : dialog);
  UpdateWindow(dialog);
  MSG msg;
  // Tested before waiting, so a dialog that was ended before the loop starts does not hang in
  // GetMessageW. The window may also be destroyed from outside, which IsWindow catches.
  while (IsWindow(dialog) && !GetWindowLongPtrW(dialog, kEndedSlot)) {
    // No window filter: the thread's other windows keep painting and working while the dialog is
    // open.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      EndDialog(dialog, on_quit);
      // GetMessageW has taken the WM_QUIT off the queue. Posting it again lets the loops around
      // this one end as well.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got < 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Read before DestroyWindow, because the slot goes with the window.
  const INT_PTR result = IsWindow(dialog) ? GetWindowLongPtrW(dialog, kResultSlot) : on_quit;
  // The owner has to be enabled before the dialog is destroyed. A disabled window can't be
  // activated, and the system would bring another window to the front.
  if (owner_enabled) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

// Created on first use and shared from then on, so callers must not delete it; they select it and
// put the old font back. The negative height asks for characters of 14 units instead of a cell of
// that height.
HFONT DialogFont() {
  static HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
  return font;
}

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  // FillRect leaves out the right and bottom edge, so a rectangle from x to x + 1 is one pixel
  // wide.
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void FrameSolid(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FrameRect(dc, &r, brush);
  DeleteObject(brush);
}

// Uses the font selected in the DC, and leaves the DC with a transparent background and this text
// colour.
void DrawLabel(HDC dc, const std::wstring& text, RECT r, COLORREF colour, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
}

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  // Empty text and a failed measurement both count as width 0, which puts a caret at the left end.
  if (text.empty() || !GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size)) return 0;
  return size.cx;
}

// Expects the client area to be filled already, as it paints just the caption strip and the outer
// frame. The frame comes after the strip so that it isn't painted over.
void PaintCaption(HWND dialog, HDC dc) {
  RECT client{};
  GetClientRect(dialog, &client);
  RECT caption{0, 0, client.right, kCaptionHeight};
  FillSolid(dc, caption, kCaption);
  RECT line{0, kCaptionHeight - 1, client.right, kCaptionHeight};
  FillSolid(dc, line, kBorder);
  FrameSolid(dc, client, kBorder);
  HGDIOBJ old = SelectObject(dc, DialogFont());
  // Ends 4 pixels before the close area: at a width of 640 the title runs from 12 to 604 and the
  // close area from 608 to 640.
  RECT title{12, 0, client.right - kCloseBox - 4, kCaptionHeight};
  DrawLabel(dc, WindowText(dialog), title, kText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  RECT close{client.right - kCloseBox, 0, client.right, kCaptionHeight};
  DrawLabel(dc, L"×", close, kMuted, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
}

bool OnCloseBox(HWND dialog, POINT point) {
  RECT client{};
  GetClientRect(dialog, &client);
  // Must stay the same rectangle as the one PaintCaption draws the cross in.
  RECT close{client.right - kCloseBox, 0, client.right, kCaptionHeight};
  return PtInRect(&close, point) != FALSE;
}

LRESULT CaptionHitTest(HWND dialog, LPARAM screen_point) {
  // WM_NCHITTEST brings screen coordinates, which are negative on a monitor left of or above the
  // primary one, so they are read with their sign.
  POINT p{GET_X_LPARAM(screen_point), GET_Y_LPARAM(screen_point)};
  ScreenToClient(dialog, &p);
  // HTCAPTION makes the system move the window and keeps client mouse messages away. The close box
  // is left out so that its click still reaches the dialog as WM_LBUTTONUP.
  if (p.y >= 0 && p.y < kCaptionHeight && !OnCloseBox(dialog, p)) return HTCAPTION;
  return HTCLIENT;
}

HWND CreateStatic(HWND parent, int id, const std::wstring& text, const RECT& rect) {
  return CreateControl(L"Static", StaticProc, 0, parent, id, text.c_str(), rect);
}

HWND CreateEdit(HWND parent, int id, const RECT& rect) {
  return CreateControl(WC_EDITW, EditProc, 0, parent, id, L"", rect);
}

HWND CreateButton(HWND parent, int id, const std::wstring& label, const RECT& rect, bool is_default) {
  return CreateControl(WC_BUTTONW, ButtonProc, is_default ? BS_DEFPUSHBUTTON : 0, parent, id, label.c_str(), rect);
}

}  // namespace win32_dialogs

using namespace win32_dialogs;

// Looks at direct children only and returns the first with this id, so ids should be unique within
// a dialog.
HWND GetDlgItem(HWND dialog, int id) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongPtrW(control, GWLP_ID)); }

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text ? text : L"") : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max_count) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // Leaves an empty string for a missing item, so the caller doesn't read an unset buffer.
    if (buffer && max_count > 0) buffer[0] = L'\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, buffer, max_count));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  // A 0 can mean a missing item as well as the message's own answer.
  return item ? SendMessageW(item, message, wparam, lparam) : 0;
}

// Only marks the dialog as ended; RunModal destroys it once its loop sees the mark. A handler can
// therefore still use the window after this call, and a second call before that replaces the
// result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!IsWindow(dialog)) return FALSE;
  SetWindowLongPtrW(dialog, kResultSlot, result);
  SetWindowLongPtrW(dialog, kEndedSlot, 1);
  // Wakes the loop should it wait.
  PostMessageW(dialog, WM_NULL, 0, 0);
  return TRUE;
}
