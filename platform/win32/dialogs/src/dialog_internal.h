// What the layer's dialogs share: the dialog class, the modal loop, the
// look (font, colours, caption) and the two controls, a single-line edit
// box and a push button.
#pragma once

#include <gdi/gdi.h>
#include <win32/dialog.h>

#include <string>

namespace win32_dialogs {

// Height of the caption every dialog draws (the layer has no frames).
constexpr int kCaptionHeight = 32;
constexpr COLORREF kFace = RGB(0xF4, 0xF5, 0xF7);
constexpr COLORREF kCaption = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kText = RGB(0x33, 0x33, 0x33);
constexpr COLORREF kMuted = RGB(0x99, 0x99, 0x99);
constexpr COLORREF kBorder = RGB(0xC8, 0xCC, 0xD2);
constexpr COLORREF kAccent = RGB(0x2A, 0x89, 0xFF);
constexpr COLORREF kSelection = RGB(0xCC, 0xE4, 0xFF);

// Registers the class (double clicks on) unless it exists.
void EnsureWindowClass(LPCWSTR name, WNDPROC proc, LPCWSTR cursor, int window_extra);

// A dialog window run by `proc`; WM_INITDIALOG(0, init) reaches the
// procedure before this returns. Hidden until the caller shows it.
HWND CreateDialogWindow(DWORD ex_style, DWORD style, HWND parent, const RECT& rect, LPCWSTR title, DLGPROC proc,
                        LPARAM init);
// Shows the dialog above `owner` (disabled meanwhile), gives `focus` (or
// the dialog) the focus and runs its loop until EndDialog; destroys it and
// answers the result. A WM_QUIT ends it with `on_quit` and is posted again.
INT_PTR RunModal(HWND dialog, HWND owner, INT_PTR on_quit, HWND focus);
// Centred on the owner's window, else on the screen.
void CentreOn(HWND dialog, HWND owner);

HFONT DialogFont();
// The caption with its title and close box; true when `point` (client)
// is on the close box.
void PaintCaption(HWND dialog, HDC dc);
bool OnCloseBox(HWND dialog, POINT point);
// WM_NCHITTEST: the caption drags the window.
LRESULT CaptionHitTest(HWND dialog, LPARAM screen_point);
void FillSolid(HDC dc, const RECT& r, COLORREF colour);
void FrameSolid(HDC dc, const RECT& r, COLORREF colour);
void DrawLabel(HDC dc, const std::wstring& text, RECT r, COLORREF colour, UINT format);
int TextWidth(HDC dc, const std::wstring& text);

// The controls; `id` is their GWL_ID. A static shows its text, wrapped.
HWND CreateStatic(HWND parent, int id, const std::wstring& text, const RECT& rect);
HWND CreateEdit(HWND parent, int id, const RECT& rect);
HWND CreateButton(HWND parent, int id, const std::wstring& label, const RECT& rect, bool is_default);
// The window text as UTF-8 / wide.
std::wstring WindowText(HWND hwnd);

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace win32_dialogs
