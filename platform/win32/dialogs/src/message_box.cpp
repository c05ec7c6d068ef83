// MessageBoxW: a small dialog of the text, an icon and its buttons.
#include "dialog_internal.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace win32_dialogs;

namespace {

// Turns a text, a caption and a flag word into a modal window and answers with the id of the
// button that ended it. The flags are first resolved into a Box; the text is then measured, the
// layout computed from it, and the window and its controls created. The Box stays on the stack of
// MessageBoxW, and its address travels through the creation parameter into the window's DWLP_USER
// slot, where BoxProc reads it to paint and to choose answers. The narrow entry point converts its
// strings and joins the same path.
constexpr int kMinWidth = 300;
constexpr int kMaxTextWidth = 420;
constexpr int kMargin = 20;
constexpr int kIcon = 32;
constexpr int kButtonWidth = 84;
constexpr int kButtonHeight = 30;
constexpr int kGap = 10;
// The text's control, as on Windows.
constexpr int kTextId = 0xFFFF;

// The window keeps a bare pointer to this, so it must outlive the modal loop.
struct Box {
  std::wstring text;
  UINT icon = 0;
  std::vector<int> buttons;  // ids, left to right
  // Zero means there is no such answer, and both are then ignored.
  int cancel_id = IDCANCEL;  // what Escape and the close box answer
  RECT text_rect{};
};

const wchar_t* Label(int id) {
  switch (id) {
    case IDOK: return L"确定";
    case IDCANCEL: return L"取消";
    case IDABORT: return L"中止";
    case IDRETRY: return L"重试";
    case IDIGNORE: return L"忽略";
    case IDYES: return L"是";
    case IDNO: return L"否";
    default: return L"";
  }
}

// Unknown types fall back to a lone OK, so the list is never empty and size() - 1 is a valid
// index.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

// IDCANCEL wins if present; a lone button is its own cancel, so Escape on an OK box answers IDOK.
int CancelOf(const std::vector<int>& buttons) {
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  if (buttons.size() == 1) return buttons[0];
  // Yes/No and Abort/Retry/Ignore have no cancel: Escape does nothing.
  return 0;
}

void PaintIcon(HDC dc, UINT icon, int x, int y) {
  if (!icon) return;
  COLORREF colour = kAccent;
  const wchar_t* mark = L"i";
  switch (icon) {
    case MB_ICONHAND: colour = RGB(0xE8, 0x4C, 0x3D), mark = L"×"; break;
    case MB_ICONQUESTION: colour = kAccent, mark = L"?"; break;
    case MB_ICONEXCLAMATION: colour = RGB(0xF5, 0xA6, 0x23), mark = L"!"; break;
    // MB_ICONASTERISK lands here and keeps the accent colour and the "i".
    default: break;
  }
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old_brush = SelectObject(dc, brush), old_pen = SelectObject(dc, pen);
  if (icon == MB_ICONEXCLAMATION) {
    const POINT triangle[3] = {{x + kIcon / 2, y + 1}, {x + kIcon - 1, y + kIcon - 2}, {x + 1, y + kIcon - 2}};
    Polygon(dc, triangle, 3);
  } else {
    Ellipse(dc, x, y, x + kIcon, y + kIcon);
  }
  // The brush and pen must be out of the DC before they can be deleted.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
  HFONT bold = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
  HGDIOBJ old_font = SelectObject(dc, bold);
  // The triangle is widest at its base: a top edge 4 lower moves the centred mark down by 2.
  RECT r{x, y + (icon == MB_ICONEXCLAMATION ? 4 : 0), x + kIcon, y + kIcon};
  DrawLabel(dc, mark, r, RGB(0xFF, 0xFF, 0xFF), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old_font);
  DeleteObject(bold);
}

INT_PTR CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG has stored the pointer, hence the tests of box below.
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Called even without a Box: a region left invalid would bring WM_PAINT back again and
      // again.
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc && box) {
        RECT client{};
        GetClientRect(hwnd, &client);
        FillSolid(dc, client, kFace);
        PaintCaption(hwnd, dc);
        PaintIcon(dc, box->icon, kMargin, box->text_rect.top);
      }
      EndPaint(hwnd, &ps);
      return TRUE;
    }
    case WM_NCHITTEST:
      // The hit code goes back through DWLP_MSGRESULT; the TRUE returned only says the message was
      // handled.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, CaptionHitTest(hwnd, lparam));
      return TRUE;
    case WM_LBUTTONUP:
      if (OnCloseBox(hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) && box && box->cancel_id)
        EndDialog(hwnd, box->cancel_id);
      return TRUE;
    case WM_KEYDOWN:
      if (!box) return FALSE;
      if (wparam == VK_ESCAPE && box->cancel_id) EndDialog(hwnd, box->cancel_id);
      if (wparam == VK_RETURN) {
        // The focused button, else the default one.
        const int focused = GetDlgCtrlID(GetFocus());
        EndDialog(hwnd, std::find(box->buttons.begin(), box->buttons.end(), focused) != box->buttons.end()
                            ? focused
                            : box->buttons[0]);
      }
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (!box) return FALSE;
      // Button ids are the answers themselves. An IDCANCEL without a button becomes cancel_id:
      // IDOK on an OK box, nothing on Yes/No.
      if (std::find(box->buttons.begin(), box->buttons.end(), id) != box->buttons.end())
        EndDialog(hwnd, id);
      else if (id == IDCANCEL && box->cancel_id)
        EndDialog(hwnd, box->cancel_id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  Box box;
  box.text = text ? text : L"";
  box.icon = type & MB_ICONMASK;
  box.buttons = ButtonsOf(type);
  box.cancel_id = CancelOf(box.buttons);
  // MB_DEFBUTTON2 is 0x100 and gives index 1; MB_DEFBUTTON4 gives 3, which an OK/Cancel box clamps
  // to 1.
  const size_t default_index = std::min<size_t>((type & MB_DEFMASK) >> 8, box.buttons.size() - 1);

  // The text's size decides the box's.
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, DialogFont());
  RECT measured{0, 0, kMaxTextWidth, 0};
  // DT_CALCRECT draws nothing: it wraps at the given width and writes the size needed back into
  // the rectangle.
  DrawTextW(screen, box.text.c_str(), static_cast<int>(box.text.size()), &measured,
            DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  const int text_left = kMargin + (box.icon ? kIcon + 14 : 0);
  const int text_height = std::max<int>(measured.bottom, box.icon ? kIcon : 0);
  // One gap fewer than buttons: three take 3 * 94 - 10 = 272, and with both margins 312, more than
  // kMinWidth.
  const int buttons_width = static_cast<int>(box.buttons.size()) * (kButtonWidth + kGap) - kGap;
  const int width = std::max({kMinWidth, text_left + static_cast<int>(measured.right) + kMargin,
                              buttons_width + 2 * kMargin});
  const int text_top = kCaptionHeight + kMargin;
  const int buttons_top = text_top + text_height + kMargin;
  const int height = buttons_top + kButtonHeight + 16;
  // Filled in before the window exists, because WM_PAINT places the icon by its top.
  box.text_rect = RECT{text_left, text_top, width - kMargin, text_top + text_height};

  HWND dialog = CreateDialogWindow(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, WS_POPUP | WS_CAPTION | WS_SYSMENU, owner,
                                   RECT{0, 0, width, height}, caption ? caption : L"错误", BoxProc,
                                   reinterpret_cast<LPARAM>(&box));
  if (!dialog) return 0;
  CreateStatic(dialog, kTextId, box.text, box.text_rect);
  // Right-aligned: in a box 300 wide a lone button starts at 300 - 20 - 84 = 196 and ends at the
  // margin.
  int x = width - kMargin - buttons_width;
  HWND focus = nullptr;
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    HWND button = CreateButton(dialog, box.buttons[i], Label(box.buttons[i]),
                               RECT{x, buttons_top, x + kButtonWidth, buttons_top + kButtonHeight}, i == default_index);
    if (i == default_index) focus = button;
    x += kButtonWidth + kGap;
  }
  CentreOn(dialog, owner);
  return static_cast<int>(RunModal(dialog, owner, box.cancel_id ? box.cancel_id : IDCANCEL, focus));
}

// Reads both strings as UTF-8. A null caption is passed on as null so that the default title still
// applies, while an empty one stays empty.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const std::wstring wide_text = FromUtf8(text ? text : "");
  const std::wstring wide_caption = caption ? FromUtf8(caption) : std::wstring();
  return MessageBoxW(owner, wide_text.c_str(), caption ? wide_caption.c_str() : nullptr, type);
}
