// The screen capture: the frozen screen in a full-screen window, a dragged
// region, saved as PNG or put on the clipboard, one call back per capture.
#include "screen_shot.h"

#include <gdi/gdi.h>
#include <win32/display.h>
#include <win32/surface.h>
#include <win32/text.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr wchar_t kWindowClass[] = L"ScreenShotWnd";

// Straight BGRA, top row first.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

// Reads the root window over a connection of its own, closed again before returning. False when
// the display does not open or gives no image.
bool GrabX(Frame* out) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  const ::Window root = DefaultRootWindow(dpy);
  XWindowAttributes attributes{};
  XGetWindowAttributes(dpy, root, &attributes);
  XImage* image = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  bool ok = false;
  if (image) {
    out->width = image->width;
    out->height = image->height;
    out->bgra.resize(static_cast<size_t>(out->width) * out->height * 4);
    for (int y = 0; y < out->height; ++y)
      for (int x = 0; x < out->width; ++x) {
        // Blue is taken from the low byte: a pixel of 0x112233 is stored as 0x33, 0x22, 0x11 and
        // an alpha of 255.
        const unsigned long p = XGetPixel(image, x, y);
        uint8_t* d = &out->bgra[(static_cast<size_t>(y) * out->width + x) * 4];
        d[0] = static_cast<uint8_t>(p & 0xFF);
        d[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
        d[2] = static_cast<uint8_t>((p >> 16) & 0xFF);
        d[3] = 255;
      }
    XDestroyImage(image);
    ok = out->width > 0 && out->height > 0;
  }
  XCloseDisplay(dpy);
  return ok;
}

// EnumWindows hands over the topmost window first, so the list runs top to bottom. TRUE keeps the
// enumeration going.
BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

// Headless: the visible top-level windows, bottom to top, over black.
bool GrabComposed(Frame* out) {
  out->width = GetSystemMetrics(SM_CXSCREEN);
  out->height = GetSystemMetrics(SM_CYSCREEN);
  if (out->width <= 0 || out->height <= 0) return false;
  out->bgra.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
  // Sets only the alpha bytes, turning the zeroed buffer into opaque black.
  for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 255;
  std::vector<HWND> windows;
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
  // Walked backwards, so that upper windows are painted over the lower ones.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    HWND hwnd = *it;
    if (!IsWindowVisible(hwnd)) continue;
    int w = 0, h = 0;
    // The call without a buffer only asks for the size, which the buffer for the second call
    // needs. A window that cannot be read is left out and the capture goes on.
    if (!win32_ReadWindowSurface(hwnd, nullptr, 0, &w, &h) || w <= 0 || h <= 0) continue;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    if (!win32_ReadWindowSurface(hwnd, px.data(), w * 4, &w, &h)) continue;
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const bool layered = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    for (int y = 0; y < h; ++y) {
      // A window may reach past the screen's edges; rows and columns outside the frame are
      // skipped, since they would index outside its buffer.
      const int sy = origin.y + y;
      if (sy < 0 || sy >= out->height) continue;
      for (int x = 0; x < w; ++x) {
        const int sx = origin.x + x;
        if (sx < 0 || sx >= out->width) continue;
        const uint8_t* s = &px[(static_cast<size_t>(y) * w + x) * 4];
        uint8_t* d = &out->bgra[(static_cast<size_t>(sy) * out->width + sx) * 4];
        const unsigned a = layered ? s[3] : 255;
        // With a source of 100 at alpha 128 over 200, the result is 100 + 200 * 127 / 255 = 199. A
        // window that is not layered counts as alpha 255 and simply replaces what is below.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + d[c] * (255 - a) / 255);  // premultiplied
      }
    }
  }
  return true;
}

// A top-down 32-bit DIB of a region of the frame.
std::vector<uint8_t> RegionDib(const Frame& f, const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // A 40-byte header followed by the pixels: a region of 2 by 3 takes 40 + 24 = 64 bytes. Header
  // fields not set below stay zero, which means uncompressed.
  std::vector<uint8_t> dib(40 + static_cast<size_t>(w) * h * 4, 0);
  // The negative height marks the rows as top-down, the order the frame has, so they are copied
  // without flipping.
  const int32_t head[3] = {40, w, -h};
  std::memcpy(dib.data(), head, sizeof head);
  dib[12] = 1;
  dib[14] = 32;
  // The rows are copied unchecked, so the region must lie within the frame; Finish passes a
  // clamped one.
  for (int y = 0; y < h; ++y)
    std::memcpy(&dib[40 + static_cast<size_t>(y) * w * 4], &f.bgra[(static_cast<size_t>(r.top + y) * f.width + r.left) * 4],
                static_cast<size_t>(w) * 4);
  return dib;
}

// Writes the picture into a file of a new name in the folder, never over
// one that exists; false (and nothing left) when it cannot.
bool SaveNew(const std::string& folder, const std::vector<uint8_t>& png, std::string* path) {
  // mkstemps replaces the six X and creates the file only if the name is free; its 4 is the length
  // of ".png". The folder "/tmp" gets a slash added, "/tmp/" does not, and an empty folder gives a
  // name in the current directory.
  std::string name = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "screenshot_XXXXXX.png";
  const int fd = mkstemps(&name[0], 4);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take only part of the data, so the rest is offered again. An error ends the loop
  // with done too small, which counts as failure below.
  while (done < png.size()) {
    const ssize_t n = write(fd, png.data() + done, png.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close is checked too, as a write error may only show up there.
  const bool ok = close(fd) == 0 && done == png.size();
  if (!ok) unlink(name.c_str());
  if (ok) *path = name;
  return ok;
}

// A capture is running exactly while window_ is set. Start freezes the screen and opens the
// window, Proc turns input into a selection, and Finish is the one way out for Enter, Escape, Pick
// and the destructor. Start, Pick and destruction belong on one thread, because a window can only
// be destroyed by the thread that created it.
class ScreenShotImpl final : public ScreenShot {
 public:
  explicit ScreenShotImpl(Delegate* delegate) : delegate_(delegate) {}
  // A running capture is reported as cancelled. The join waits for the delegate's call to return,
  // so the delegate must outlive this object and must not destroy it from that call.
  ~ScreenShotImpl() override {
    if (window_) Finish(false);
    if (reporter_.joinable()) reporter_.join();
  }

  bool Start(const char* folder, int) override {
    if (window_) return false;
    // Waits for the previous report. Calling Start from inside OnCaptureComplete would therefore
    // make the thread join itself, which fails.
    if (reporter_.joinable()) reporter_.join();
    frame_ = Frame();
    // Grabbed before the window exists, or the capture would show its own window.
    const bool grabbed = win32_GetDisplayBackend() == WIN32_DISPLAY_X11 ? GrabX(&frame_) : GrabComposed(&frame_);
    if (!grabbed) return false;
    folder_ = folder ? folder : "";
    has_folder_ = folder != nullptr;
    // Copied, so a SetMode during the capture does not change the operation reported for it.
    operation_ = mode_;
    selection_ = RECT{0, 0, 0, 0};
    dragging_ = false;
    static bool registered = false;
    // The class is registered once per process; a failed registration is tried again at the next
    // Start.
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = kWindowClass;
      wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
      registered = RegisterClassW(&wc) != 0;
    }
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, frame_.width,
                              frame_.height, nullptr, nullptr, nullptr, nullptr);
    if (!window_) return false;
    // Messages sent while the window is being created come before this pointer is set and go to
    // the default handling. It has to be set before ShowWindow, so that the first paint finds the
    // object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(window_);
    return true;
  }
  void SetMode(int mode) override { mode_ = mode; }

  HWND window() const { return window_; }
  // Ends the capture as the user would. The region may reach past the screen, since Finish clamps
  // it; without a running capture nothing happens.
  void Pick(const RECT* region) {
    if (!window_) return;
    if (!region) {
      Finish(false);
      return;
    }
    selection_ = *region;
    Finish(true);
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ScreenShotImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Also catches the messages DestroyWindow sends, because Finish clears window_ before calling
    // it.
    if (!self || self->window_ != hwnd) return DefWindowProcW(hwnd, msg, wparam, lparam);
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    switch (msg) {
      case WM_PAINT:
        self->Paint();
        return 0;
      case WM_LBUTTONDOWN:
        self->dragging_ = true;
        self->anchor_ = pt;
        self->selection_ = RECT{pt.x, pt.y, pt.x, pt.y};
        // Keeps the moves and the release coming when the pointer leaves the window.
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      case WM_MOUSEMOVE:
        if (self->dragging_) self->DragTo(pt);
        return 0;
      case WM_LBUTTONUP:
        if (self->dragging_) {
          // The release ends the region, whatever moves were merged away.
          self->DragTo(pt);
          self->dragging_ = false;
          ReleaseCapture();
          // Finish destroys the window, so nothing after this may use it.
          if (self->mode_ == 1) self->Finish(true);
        }
        return 0;
      case WM_KEYDOWN:
        // Enter before any drag finds an empty selection: the capture closes and is reported as
        // not successful.
        if (wparam == VK_RETURN) self->Finish(true);
        else if (wparam == VK_ESCAPE) self->Finish(false);
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
  }

  // Orders the corners, so a drag in any direction works: from (50, 80) to (20, 100) gives left
  // 20, top 80, right 50, bottom 100. Right and bottom are exclusive.
  void DragTo(POINT pt) {
    selection_ = RECT{std::min(anchor_.x, pt.x), std::min(anchor_.y, pt.y), std::max(anchor_.x, pt.x),
                      std::max(anchor_.y, pt.y)};
    InvalidateRect(window_, nullptr, FALSE);
  }

  // The frozen screen dimmed, the region as it is, framed.
  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    if (dc) {
      // A copy is dimmed, because Finish still cuts the region out of the untouched frame_.
      std::vector<uint8_t> shown = frame_.bgra;
      const RECT s = Clamped(selection_);
      for (int y = 0; y < frame_.height; ++y)
        for (int x = 0; x < frame_.width; ++x) {
          if (x >= s.left && x < s.right && y >= s.top && y < s.bottom) continue;
          uint8_t* p = &shown[(static_cast<size_t>(y) * frame_.width + x) * 4];
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] / 2);
        }
      BITMAPINFO bmi{};
      bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
      bmi.bmiHeader.biWidth = frame_.width;
      // Negative for top-down rows, as in RegionDib.
      bmi.bmiHeader.biHeight = -frame_.height;
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      bmi.bmiHeader.biCompression = BI_RGB;
      SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(frame_.width), static_cast<DWORD>(frame_.height), 0, 0, 0,
                        static_cast<UINT>(frame_.height), shown.data(), &bmi, DIB_RGB_COLORS);
      if (s.right > s.left && s.bottom > s.top) {
        HBRUSH frame = CreateSolidBrush(RGB(0x2A, 0x89, 0xFF));
        // One pixel larger on each side, so the line runs around the region and covers none of it:
        // 10 to 20 is framed from 9 to 21.
        RECT outer{s.left - 1, s.top - 1, s.right + 1, s.bottom + 1};
        FrameRect(dc, &outer, frame);
        DeleteObject(frame);
      }
    }
    EndPaint(window_, &ps);
  }

  // On a frame 1920 wide, left -5 and right 2000 become 0 and 1920. A region wholly outside
  // collapses to an empty one, which Finish does not take.
  RECT Clamped(const RECT& r) const {
    return RECT{std::clamp<LONG>(r.left, 0, frame_.width), std::clamp<LONG>(r.top, 0, frame_.height),
                std::clamp<LONG>(r.right, 0, frame_.width), std::clamp<LONG>(r.bottom, 0, frame_.height)};
  }

  // Takes the region (or not), closes the window and reports on a thread
  // of its own.
  void Finish(bool take) {
    // Cut out before frame_ is emptied below.
    const RECT r = Clamped(selection_);
    bool success = false;
    std::string path;
    if (take && r.right > r.left && r.bottom > r.top) {
      const std::vector<uint8_t> dib = RegionDib(frame_, r);
      if (has_folder_) {
        std::vector<uint8_t> png;
        if (win32_DibToPng(dib.data(), dib.size(), &png)) success = SaveNew(folder_, png, &path);
      } else if (OpenClipboard(window_)) {
        // The clipboard wants movable memory. Once SetClipboardData succeeds the system owns the
        // block, so it is freed here only on failure.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
        if (block) {
          std::memcpy(GlobalLock(block), dib.data(), dib.size());
          GlobalUnlock(block);
          EmptyClipboard();
          success = SetClipboardData(CF_DIB, block) != nullptr;
          if (!success) GlobalFree(block);
        }
        CloseClipboard();
      }
    }
    HWND window = window_;
    // Cleared before DestroyWindow, so that Proc no longer acts on this window's last messages.
    window_ = nullptr;
    DestroyWindow(window);
    // Gives the picture's memory back between captures; 1920 by 1080 takes 8,294,400 bytes.
    frame_ = Frame();
    if (!success) path.clear();
    const bool saved = success && has_folder_;
    Delegate* delegate = delegate_;
    const int operation = operation_;
    // Assigning to a thread that is still joinable would end the program.
    if (reporter_.joinable()) reporter_.join();
    // The thread gets copies and not the object's fields. The path handed to the delegate points
    // into such a copy and is valid only during the call.
    reporter_ = std::thread([delegate, success, saved, path, operation] {
      if (delegate) delegate->OnCaptureComplete(success, operation, saved ? path.c_str() : nullptr, 0);
    });
  }

  Delegate* delegate_;
  HWND window_ = nullptr;
  Frame frame_;
  std::string folder_;
  // Tells a null folder (clipboard) from an empty one, as folder_ is empty for both.
  bool has_folder_ = false;
  int mode_ = 0;
  int operation_ = 0;  // the mode when the capture started
  bool dragging_ = false;
  POINT anchor_{0, 0};
  RECT selection_{0, 0, 0, 0};
  std::thread reporter_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ScreenShot* CreateScreenShot(ScreenShot::Delegate* delegate) {
  return new ScreenShotImpl(delegate);
}

__attribute__((visibility("default"))) void DestroyScreenShot(ScreenShot* shot) {
  // The cast is needed because the interface's destructor is protected. The pointer must come from
  // CreateScreenShot; null is ignored.
  delete static_cast<ScreenShotImpl*>(shot);
}

__attribute__((visibility("default"))) HWND ScreenShotWindow(ScreenShot* shot) {
  return shot ? static_cast<ScreenShotImpl*>(shot)->window() : nullptr;
}

__attribute__((visibility("default"))) void ScreenShotPick(ScreenShot* shot, const RECT* region) {
  if (shot) static_cast<ScreenShotImpl*>(shot)->Pick(region);
}

}  // extern "C"
