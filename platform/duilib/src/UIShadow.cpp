// Window shadows.
#include "duilib/UIShadow.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DuiLib {

namespace {

const wchar_t kShadowClass[] = L"DuiShadowWnd";

bool RegisterShadowClass() {
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(CPaintManagerUI::GetInstance(), kShadowClass, &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = kShadowClass;
  // Window classes are shared by the process, so another thread may register this one between the
  // check and the call; that counts as success.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

CShadowUI::CShadowUI() {}

// The filter goes first, so that no message reaches an object being destroyed. The window may
// already have gone with WM_DESTROY, hence the check.
CShadowUI::~CShadowUI() {
  if (m_pManager) m_pManager->RemoveMessageFilter(this);
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

// Attaches the shadow to a manager that already has its window; without one nothing changes.
// Moving to another manager takes the filter off the old one first.
void CShadowUI::Create(CPaintManagerUI* pPaintManager) {
  if (!pPaintManager || !pPaintManager->GetPaintWindow()) return;
  if (m_pManager && m_pManager != pPaintManager) m_pManager->RemoveMessageFilter(this);
  m_pManager = pPaintManager;
  m_hWndParent = pPaintManager->GetPaintWindow();
  m_pManager->AddMessageFilter(this);
  Repaint();
}

void CShadowUI::ShowShadow(bool bShow) {
  m_bIsShowShadow = bShow;
  Repaint();
}

bool CShadowUI::SetSize(int n) {
  // A refused value leaves the old one in force and causes no repaint; the other range checks here
  // work the same way.
  if (n < 0 || n > 35) return false;
  m_nSize = n;
  Repaint();
  return true;
}

// Sets how many pixels of the border fade out. Paint caps it at the size, so a larger number gives
// a softer edge.
bool CShadowUI::SetSharpness(unsigned int n) {
  if (n > 20) return false;
  m_nSharpness = n;
  Repaint();
  return true;
}

bool CShadowUI::SetDarkness(unsigned int n) {
  if (n > 255) return false;
  m_nDarkness = n;
  Repaint();
  return true;
}

bool CShadowUI::SetPosition(int x, int y) {
  if (std::abs(x) > 35 || std::abs(y) > 35) return false;
  m_nxOffset = x;
  m_nyOffset = y;
  Repaint();
  return true;
}

bool CShadowUI::SetColor(COLORREF c) {
  m_Color = c & 0x00FFFFFF;
  Repaint();
  return true;
}

bool CShadowUI::SetImage(LPCTSTR szImage) {
  m_sShadowImage = szImage;
  Repaint();
  return true;
}

bool CShadowUI::SetShadowCorner(RECT rc) {
  if (rc.left < 0 || rc.top < 0 || rc.right < 0 || rc.bottom < 0) return false;
  m_rcShadowCorner = rc;
  Repaint();
  return true;
}

void CShadowUI::EnsureWindow() {
  // The system may have destroyed the window along with its owner, so the handle is tested and the
  // window made again if needed.
  if (m_hWnd && IsWindow(m_hWnd)) return;
  m_hWnd = nullptr;
  if (!RegisterShadowClass()) return;
  // Owned by the window's owner, not the window: an owned window would sit
  // above the window it should be under.
  HWND owner = GetWindow(m_hWndParent, GW_OWNER);
  m_hWnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kShadowClass,
                           L"", WS_POPUP, 0, 0, 0, 0, owner, nullptr, CPaintManagerUI::GetInstance(), nullptr);
  if (!m_hWnd) LOG(WARNING) << "shadow window cannot be created";
}

void CShadowUI::Hide() {
  if (m_hWnd && IsWindow(m_hWnd) && IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_HIDE);
}

// For changes to the shadow's look: the flag forces new pixels, where a plain Update may only move
// the window.
void CShadowUI::Repaint() {
  m_bRepaint = true;
  Update();
}

// Brings the shadow in line with the window: hidden when the window is hidden, minimised or
// maximised, moved when only the position changed, otherwise painted anew.
void CShadowUI::Update() {
  if (!m_hWndParent) return;
  if (!m_bIsShowShadow || !IsWindow(m_hWndParent) || !IsWindowVisible(m_hWndParent) || IsIconic(m_hWndParent) ||
      IsZoomed(m_hWndParent)) {
    Hide();
    return;
  }
  bool image = !m_sShadowImage.IsEmpty();
  // How far the shadow extends beyond each side. With a size of 10, an 800 by 600 window gets a
  // shadow of 820 by 620.
  RECT reach = image ? m_rcShadowCorner : RECT{m_nSize, m_nSize, m_nSize, m_nSize};
  if (!image && m_nSize == 0) {
    Hide();
    return;
  }
  RECT wr{};
  GetWindowRect(m_hWndParent, &wr);
  int cx = wr.right - wr.left + reach.left + reach.right, cy = wr.bottom - wr.top + reach.top + reach.bottom;
  if (cx <= 0 || cy <= 0) return;
  EnsureWindow();
  POINT pos{wr.left - reach.left + m_nxOffset, wr.top - reach.top + m_nyOffset};
  // A window that only moved keeps its shadow's pixels.
  if (m_hWnd && !m_bRepaint && cx == m_szPainted.cx && cy == m_szPainted.cy && IsWindowVisible(m_hWnd)) {
    // Inserting it after the parent keeps the shadow directly beneath the window, without taking
    // the activation.
    SetWindowPos(m_hWnd, m_hWndParent, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return;
  }
  if (!m_hWnd) return;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = cx;
  // A negative height makes the rows run from the top down, so that Paint finds a pixel at y * cx
  // + x.
  bmi.bmiHeader.biHeight = -cy;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bm) {
    DeleteDC(dc);
    return;
  }
  HGDIOBJ old = SelectObject(dc, bm);
  // Where the window itself lies in the shadow's pixels.
  RECT hole{reach.left - m_nxOffset, reach.top - m_nyOffset, reach.left - m_nxOffset + (wr.right - wr.left),
            reach.top - m_nyOffset + (wr.bottom - wr.top)};
  Paint(dc, bits, cx, cy, hole);
  POINT src{0, 0};
  SIZE size{cx, cy};
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // Sets position, size and pixels in one step, so the old picture is not seen at the new place.
  // The source alpha requires colours already multiplied by it, which Paint provides.
  UpdateLayeredWindow(m_hWnd, nullptr, &pos, &size, dc, &src, 0, &bf, ULW_ALPHA);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  m_szPainted = SIZE{cx, cy};
  m_bRepaint = false;
  SetWindowPos(m_hWnd, m_hWndParent, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CShadowUI::Paint(HDC dc, void* bits, int cx, int cy, const RECT& hole) {
  auto* px = static_cast<uint32_t*>(bits);
  if (!m_sShadowImage.IsEmpty()) {
    if (!m_pManager) return;
    CDuiString modify;
    modify.Format(L"corner='%ld,%ld,%ld,%ld' hole='true'", m_rcShadowCorner.left, m_rcShadowCorner.top,
                  m_rcShadowCorner.right, m_rcShadowCorner.bottom);
    RECT all{0, 0, cx, cy};
    CRenderEngine::DrawImageString(dc, m_pManager, all, all, m_sShadowImage, modify);
    // GDI may still hold the drawing in its batch; it has to be finished before the loop below
    // writes to the same pixels directly.
    GdiFlush();
  } else {
    // Solid darkness up to the soft edge, then a smooth fall to nothing at
    // the outer border; rounded around the window's corners.
    RECT core{m_nSize, m_nSize, cx - m_nSize, cy - m_nSize};
    double blur = std::min<double>(m_nSharpness, m_nSize);
    double solid = m_nSize - blur;
    for (int y = 0; y < cy; ++y) {
      // The distance in rows from the core, 0 inside it. With a size of 10, row 0 gives 10 and the
      // first row below the core gives 1.
      int dy = std::max(0, std::max(static_cast<int>(core.top) - y, y - static_cast<int>(core.bottom) + 1));
      // The window's own rectangle is cleared below: its pixels are left
      // out of the fall-off, which would otherwise cost a root each.
      const bool hole_row = y >= hole.top && y < hole.bottom;
      for (int x = 0; x < cx; ++x) {
        if (hole_row && x >= hole.left && x < hole.right) {
          // Jumps to the hole's last column, and the loop's own step then leaves it.
          x = static_cast<int>(hole.right) - 1;
          continue;
        }
        int dx = std::max(0, std::max(static_cast<int>(core.left) - x, x - static_cast<int>(core.right) + 1));
        double d = std::sqrt(double(dx) * dx + double(dy) * dy);
        // With size 10 and sharpness 4 the solid part ends at 6. At a distance of 8 this gives 1 -
        // 2 / 4.5 = 0.556, smoothed below to 0.583; a darkness of 150 then yields an alpha of 87.
        double f = d <= solid ? 1.0 : d >= m_nSize + 0.5 ? 0.0 : 1.0 - (d - solid) / (blur + 0.5);
        if (f <= 0) continue;
        if (f < 1) f = f * f * (3 - 2 * f);
        unsigned a = static_cast<unsigned>(m_nDarkness * f + 0.5);
        // Multiplies a channel by the alpha with rounding: 200 at alpha 87 becomes 68.
        auto pm = [a](unsigned c) { return (c * a + 127) / 255; };
        px[static_cast<size_t>(y) * cx + x] =
            (a << 24) | (pm(GetRValue(m_Color)) << 16) | (pm(GetGValue(m_Color)) << 8) | pm(GetBValue(m_Color));
      }
    }
  }
  // Keeps the shadow from showing through a translucent window. The bounds are clipped because an
  // offset larger than the size pushes the hole past the bitmap's edge.
  for (int y = std::max<int>(0, hole.top); y < std::min<int>(cy, hole.bottom); ++y)
    for (int x = std::max<int>(0, hole.left); x < std::min<int>(cx, hole.right); ++x)
      px[static_cast<size_t>(y) * cx + x] = 0;
}

// Follows the window without taking its messages: bHandled stays false throughout.
LRESULT CShadowUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  bHandled = false;
  switch (uMsg) {
    case WM_WINDOWPOSCHANGED:
    case WM_MOVE:
    case WM_SIZE:
      Update();
      break;
    case WM_SHOWWINDOW:
      if (!wParam) Hide();
      break;
    case WM_DESTROY:
      // The shadow is not owned by this window, so the system would not remove it along with it.
      if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
      m_hWnd = nullptr;
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace DuiLib
