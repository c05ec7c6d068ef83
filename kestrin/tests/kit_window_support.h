// Small helpers for the tests of the program's kit windows: clicks on named
// controls, waiting for the first paint, reference pictures, icons.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "UIlib.h"
#include "common/path_util.h"
#include "testing/ui_loop.h"
#include "testing/window_lookup.h"
#include "testing/window_png.h"

namespace kit_test {

inline LPARAM CentreOf(DuiLib::CControlUI* control) {
  RECT r = control->GetPos();
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Queues a click on the named control; a modal loop run later delivers it.
inline bool PostClick(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  wnd->m_PaintManager.UpdateLayout();
  DuiLib::CControlUI* control = wnd->m_PaintManager.FindControl(name);
  if (!control || !control->IsVisible()) return false;
  HWND hwnd = wnd->GetHWND();
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, CentreOf(control));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(control));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, CentreOf(control));
  return true;
}

inline bool Click(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  if (!PostClick(wnd, name)) return false;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return true;
}

inline bool WaitPainted(HWND hwnd) {
  return testing_support::PumpUntil([&] {
    RECT r;
    return !GetUpdateRect(hwnd, &r, FALSE);
  });
}

// One timer event of the control, as its paint manager delivers it.
inline void Tick(DuiLib::CControlUI* control, UINT id) {
  DuiLib::TEventUI event;
  event.Type = DuiLib::UIEVENT_TIMER;
  event.pSender = control;
  event.wParam = id;
  control->DoEvent(event);
}

// A played sound's name under the program folder's sound/, or "elsewhere:"
// and its path.
inline std::string SoundName(const std::string& path) {
  const std::string folder = NormalizePath(GetExeDirectory()) + "/sound/";
  return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : "elsewhere:" + path;
}

// White text pixels (all channels high, opaque) in an area of the window;
// -1 when the window cannot be read.
inline int WhitePixels(HWND hwnd, RECT area) {
  testing_support::WindowPixels p;
  if (!testing_support::ReadWindowPixels(hwnd, &p)) return -1;
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const uint32_t px = p.At(x, y);
      if ((px >> 24) == 0xFF && ((px >> 16) & 0xFF) > 0xF0 && ((px >> 8) & 0xFF) > 0xF0 && (px & 0xFF) > 0xF0) ++count;
    }
  return count;
}

inline std::wstring Text(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  DuiLib::CControlUI* control = wnd->m_PaintManager.FindControl(name);
  return control ? control->GetText().str() : L"<missing>";
}

inline bool Visible(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  DuiLib::CControlUI* control = wnd->m_PaintManager.FindControl(name);
  return control && control->IsVisible();
}

inline SIZE WindowSize(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// A window's screen rectangle as {left, top, width, height}.
inline std::vector<LONG> ScreenBox(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// {left, top, width, height} of a w x h box at a control's top-left corner
// moved by (dx, dy), in screen coordinates: where a popup at it lies.
inline std::vector<LONG> BoxAtControl(DuiLib::WindowImplBase* wnd, DuiLib::CControlUI* control, int dx, int dy, int w,
                                      int h) {
  POINT corner{control->GetPos().left, control->GetPos().top};
  ClientToScreen(wnd->GetHWND(), &corner);
  return {corner.x + dx, corner.y + dy, w, h};
}

// Width and height of an icon's picture; 0 x 0 for no icon.
inline SIZE IconSize(HICON icon) {
  win32_IconImage image{};
  if (!icon || !win32_GetIconImage(icon, &image)) return SIZE{0, 0};
  return SIZE{image.width, image.height};
}

// What a shell command prints, its errors included (xprop reading a window).
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// A self-deleting window made with new: its destructor marks `deleted`.
template <class Wnd>
class Tracked : public Wnd {
 public:
  template <class... Args>
  explicit Tracked(bool* deleted, Args... args) : Wnd(args...), deleted_(deleted) {}
  ~Tracked() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

// The kit window behind a handle, when it is one.
inline DuiLib::WindowImplBase* KitWindow(HWND hwnd) {
  return hwnd ? testing_support::KitWindow<DuiLib::WindowImplBase>(hwnd) : nullptr;
}

// Runs `step` every 10 ms in whatever message loop the thread is in (a
// modal window's, too); several may run. A step that pumps messages itself
// (waiting for a paint) is not entered again from inside.
class Watcher {
 public:
  explicit Watcher(std::function<void()> step) : step_(std::move(step)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"kit_test_watcher";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, L"kit_test_watcher", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(hwnd_, 1, 10, &Tick);
  }
  ~Watcher() { DestroyWindow(hwnd_); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  HWND hwnd() const { return hwnd_; }

 private:
  static void CALLBACK Tick(HWND hwnd, UINT, UINT_PTR, DWORD) {
    Watcher* self = reinterpret_cast<Watcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || !self->step_ || self->stepping_) return;
    self->stepping_ = true;
    self->step_();
    self->stepping_ = false;
  }
  std::function<void()> step_;
  bool stepping_ = false;
  HWND hwnd_ = nullptr;
};

// The 16 bytes of a writing area segment as the review windows fill them:
// byte 0 zero, the page, the kind, the colour with the sender bits, four
// unused bytes, then the two points as little-endian 16-bit values.
inline std::vector<uint8_t> InkBytes(uint8_t page, uint8_t kind, uint8_t colour, uint16_t x1, uint16_t y1, uint16_t x2,
                                     uint16_t y2) {
  std::vector<uint8_t> b{0, page, kind, colour, 0, 0, 0, 0};
  for (uint16_t v : {x1, y1, x2, y2}) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  return b;
}

// A drawn segment's bytes, to compare with InkBytes.
template <typename Command>
std::vector<uint8_t> BytesOf(const Command& command) {
  static_assert(sizeof(Command) == 16, "a segment is 16 bytes");
  const auto* raw = reinterpret_cast<const uint8_t*>(&command);
  return std::vector<uint8_t>(raw, raw + sizeof(Command));
}

// Where a test's screenshot goes: build/<tree>/screenshots.
inline std::string ScreenshotPath(const std::string& name) {
  const std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

// The tests name the folder: the compiler cache makes __FILE__ relative to
// the build folder. Without the name, beside this header.
inline std::string DataPath(const std::string& name) {
#ifdef KESTRIN_TEST_DATA_DIR
  return KESTRIN_TEST_DATA_DIR + name;
#else
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/') + 1) + "data/" + name;
#endif
}

}  // namespace kit_test
