#include "testing/x11_tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {
Display* g_tray_display = nullptr;
XErrorHandler g_previous = nullptr;
// Icons vanish while being docked; errors on the tray's own connection are
// expected.
int OnTrayError(Display* dpy, XErrorEvent* ev) {
  if (dpy == g_tray_display) return 0;
  return g_previous ? g_previous(dpy, ev) : 0;
}
}  // namespace

struct MinimalTray::Impl {
  Display* dpy = nullptr;
  ::Window strip = 0;
  Atom opcode = 0;
  int stop_fd = -1;
  int width = 0;
};

MinimalTray::MinimalTray(const std::string& display) : impl_(new Impl) {
  impl_->dpy = XOpenDisplay(display.c_str());
  if (!impl_->dpy) {
    delete impl_;
    throw std::runtime_error("cannot open " + display);
  }
  Display* dpy = impl_->dpy;
  g_tray_display = dpy;
  g_previous = XSetErrorHandler(OnTrayError);
  int screen = DefaultScreen(dpy);
  ::Window root = RootWindow(dpy, screen);
  impl_->width = DisplayWidth(dpy, screen);
  Atom selection = XInternAtom(dpy, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  impl_->opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
  if (XGetSelectionOwner(dpy, selection) != 0) {
    XCloseDisplay(dpy);
    delete impl_;
    throw std::runtime_error("a tray runs already");
  }
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = 0x404040;
  attrs.event_mask = SubstructureNotifyMask;
  impl_->strip = XCreateWindow(dpy, root, impl_->width - 8 * kIconSize, 0, 8 * kIconSize, kIconSize, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XMapRaised(dpy, impl_->strip);
  XSetSelectionOwner(dpy, selection, impl_->strip, CurrentTime);
  // Clients that started before the tray learn of it from this message.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(impl_->strip);
  XSendEvent(dpy, root, False, StructureNotifyMask, &manager);
  XSync(dpy, False);
  impl_->stop_fd = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

MinimalTray::~MinimalTray() {
  uint64_t one = 1;
  ssize_t n = write(impl_->stop_fd, &one, sizeof one);
  (void)n;
  thread_.join();
  close(impl_->stop_fd);
  XCloseDisplay(impl_->dpy);
  g_tray_display = nullptr;
  delete impl_;
}

void MinimalTray::Run() {
  Display* dpy = impl_->dpy;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == impl_->opcode && ev.xclient.data.l[1] == 0) {
        ::Window icon = static_cast<::Window>(ev.xclient.data.l[2]);
        size_t slot;
        {
          std::lock_guard<std::mutex> g(lock_);
          slot = slots_++;
          icons_.push_back(icon);
          slot_of_[icon] = slot;
        }
        XSelectInput(dpy, icon, StructureNotifyMask);
        XReparentWindow(dpy, icon, impl_->strip, static_cast<int>(slot) * kIconSize, 0);
        XResizeWindow(dpy, icon, kIconSize, kIconSize);
        XMapRaised(dpy, icon);
        XSync(dpy, False);
      } else if (ev.type == MapNotify) {
        std::lock_guard<std::mutex> g(lock_);
        if (std::find(icons_.begin(), icons_.end(), ev.xmap.window) != icons_.end()) mapped_.push_back(ev.xmap.window);
        changed_.notify_all();
      } else if (ev.type == DestroyNotify || (ev.type == ReparentNotify && ev.xreparent.parent != impl_->strip)) {
        ::Window gone = ev.type == DestroyNotify ? ev.xdestroywindow.window : ev.xreparent.window;
        std::lock_guard<std::mutex> g(lock_);
        icons_.erase(std::remove(icons_.begin(), icons_.end(), gone), icons_.end());
        mapped_.erase(std::remove(mapped_.begin(), mapped_.end(), gone), mapped_.end());
        changed_.notify_all();
      }
    }
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {impl_->stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
  }
}

bool MinimalTray::WaitDocked(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return mapped_.size() >= count; });
}

std::vector<unsigned long> MinimalTray::Icons() {
  std::lock_guard<std::mutex> g(lock_);
  return mapped_;
}

bool MinimalTray::IconCentre(unsigned long icon, int* x, int* y) {
  std::lock_guard<std::mutex> g(lock_);
  if (std::find(icons_.begin(), icons_.end(), icon) == icons_.end()) return false;
  *x = impl_->width - 8 * kIconSize + static_cast<int>(slot_of_[icon]) * kIconSize + kIconSize / 2;
  *y = kIconSize / 2;
  return true;
}

namespace {
bool g_redirect_refused = false;
int OnRedirectError(Display*, XErrorEvent* ev) {
  if (ev->error_code == BadAccess) g_redirect_refused = true;
  return 0;
}
}  // namespace

MinimalMover::MinimalMover(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) throw std::runtime_error("cannot open " + display);
  XSync(dpy, False);
  g_redirect_refused = false;
  XErrorHandler previous = XSetErrorHandler(OnRedirectError);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  if (g_redirect_refused) {
    XCloseDisplay(dpy);
    throw std::runtime_error("a window manager runs already");
  }
  dpy_ = dpy;
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

MinimalMover::~MinimalMover() {
  uint64_t one = 1;
  ssize_t n = write(stop_fd_, &one, sizeof one);
  (void)n;
  thread_.join();
  close(stop_fd_);
  XCloseDisplay(static_cast<Display*>(dpy_));
}

bool MinimalMover::WaitMoving(int timeout_ms) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return moving_; });
}

bool MinimalMover::WaitStill(int timeout_ms) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return !moving_; });
}

void MinimalMover::Run() {
  auto* dpy = static_cast<Display*>(dpy_);
  ::Window root = DefaultRootWindow(dpy);
  Atom moveresize = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
  ::Window moving = 0;
  int start_x = 0, start_y = 0, win_x = 0, win_y = 0;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      switch (ev.type) {
        case MapRequest:
          XMapWindow(dpy, ev.xmaprequest.window);
          break;
        case ConfigureRequest: {
          XWindowChanges c{};
          c.x = ev.xconfigurerequest.x;
          c.y = ev.xconfigurerequest.y;
          c.width = ev.xconfigurerequest.width;
          c.height = ev.xconfigurerequest.height;
          c.border_width = ev.xconfigurerequest.border_width;
          c.sibling = ev.xconfigurerequest.above;
          c.stack_mode = ev.xconfigurerequest.detail;
          XConfigureWindow(dpy, ev.xconfigurerequest.window,
                           static_cast<unsigned>(ev.xconfigurerequest.value_mask), &c);
          break;
        }
        case CirculateRequest:
          XCirculateSubwindows(dpy, ev.xcirculaterequest.parent,
                               ev.xcirculaterequest.place == PlaceOnTop ? RaiseLowest : LowerHighest);
          break;
        case ClientMessage:
          // Only moves (direction 8); resizes are not needed here.
          if (ev.xclient.message_type == moveresize && ev.xclient.data.l[2] == 8) {
            moving = ev.xclient.window;
            start_x = static_cast<int>(ev.xclient.data.l[0]);
            start_y = static_cast<int>(ev.xclient.data.l[1]);
            XWindowAttributes a{};
            XGetWindowAttributes(dpy, moving, &a);
            win_x = a.x;
            win_y = a.y;
            XGrabPointer(dpy, root, False, PointerMotionMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, 0,
                         0, CurrentTime);
            XSync(dpy, False);
            std::lock_guard<std::mutex> g(lock_);
            moving_ = true;
            changed_.notify_all();
          }
          break;
        case MotionNotify:
          if (moving) XMoveWindow(dpy, moving, win_x + ev.xmotion.x_root - start_x, win_y + ev.xmotion.y_root - start_y);
          break;
        case ButtonRelease:
          if (moving) {
            XMoveWindow(dpy, moving, win_x + ev.xbutton.x_root - start_x, win_y + ev.xbutton.y_root - start_y);
            XUngrabPointer(dpy, CurrentTime);
            XSync(dpy, False);
            moving = 0;
            std::lock_guard<std::mutex> g(lock_);
            moving_ = false;
            changed_.notify_all();
          }
          break;
        default:
          break;
      }
      XFlush(dpy);
    }
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
  }
}

}  // namespace testing_support
