// The clipboard as the X CLIPBOARD selection: what another X client offers
// (text, a PNG picture) pastes in, and what the program puts is offered to
// other clients.
#include <windows.h>

// gtest before Xlib: Xlib's macros break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/xvfb.h"

namespace {

// Registers the window class on the first call only, since a second RegisterClassW under the same
// name fails. The window is never shown, and the caller destroys it.
HWND MakePlainWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"clipboard_test_owner";
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, L"clipboard_test_owner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Cairo hands over the PNG in pieces, so each call adds to the end of the vector passed as
// closure.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(), data,
                                                      data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A 3x2 PNG: red, green, blue over white, black, grey.
std::vector<uint8_t> SmallPng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
  // Cairo gives the stride in bytes. Dividing by 4 makes it a step in uint32_t pixels, and a row
  // may be wider than its 3 pixels.
  const int stride = cairo_image_surface_get_stride(s) / 4;
  const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
  // Index 4 lands in row 1, column 1, which is black.
  for (int i = 0; i < 6; ++i) px[(i / 3) * stride + i % 3] = colours[i];
  // Cairo must be told that the pixels were written behind its back before it reads the surface
  // again.
  cairo_surface_mark_dirty(s);
  std::vector<uint8_t> png;
  cairo_surface_write_to_png_stream(s, Append, &png);
  cairo_surface_destroy(s);
  return png;
}

// Another X client with a window of its own.
class Peer {
 public:
  explicit Peer(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    XFlush(dpy_);
  }
  // The thread uses dpy_, so it must be joined before the connection closes. It sees stop_ within
  // about one 20 ms poll. A Peer that never offered anything has no thread to join.
  ~Peer() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    XCloseDisplay(dpy_);
  }
  Atom Intern(const char* name) { return XInternAtom(dpy_, name, False); }

  // Takes the selection and answers for it on a thread of its own.
  void Offer(const std::string& text, const std::vector<uint8_t>& png) {
    // Requests that arrive before the thread runs wait in the connection's queue. From here on the
    // thread takes the events of dpy_, so any Read on the same Peer must come before Offer. Offer
    // may run once per Peer, because assigning over a joinable std::thread ends the process.
    XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
    XFlush(dpy_);
    // The text and picture are captured by copy, as the thread outlives the arguments of the call.
    server_ = std::thread([this, text, png] {
      const Atom targets = Intern("TARGETS"), utf8 = Intern("UTF8_STRING"), image = Intern("image/png");
      while (!stop_) {
        // XNextEvent blocks on an empty queue, so it is called only while something is pending.
        // Otherwise stop_ could go unnoticed.
        while (XPending(dpy_)) {
          XEvent ev;
          XNextEvent(dpy_, &ev);
          if (ev.type != SelectionRequest) continue;
          XSelectionRequestEvent& r = ev.xselectionrequest;
          // The reply starts with property None, which means refusal in the selection protocol.
          // Only a branch that has written data replaces it, so a request for STRING, for example,
          // is refused.
          XSelectionEvent reply{SelectionNotify, 0, True, dpy_, r.requestor, r.selection, r.target, None, r.time};
          if (r.target == targets) {
            // Xlib takes format 32 data as an array of long, and Atom is an unsigned long, so the
            // list can go in as it is.
            Atom list[3] = {targets, utf8, image};
            XChangeProperty(dpy_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 3);
            reply.property = r.property;
          } else if (r.target == utf8) {
            XChangeProperty(dpy_, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
            reply.property = r.property;
          } else if (r.target == image) {
            XChangeProperty(dpy_, r.requestor, r.property, image, 8, PropModeReplace, png.data(),
                            static_cast<int>(png.size()));
            reply.property = r.property;
          }
          // Sent after the property is written, because the requestor reads the property as soon
          // as this event arrives.
          XSendEvent(dpy_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
          XFlush(dpy_);
        }
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, 20);
      }
    });
  }

  // What the selection's owner gives for `target`; false without an answer.
  bool Read(const char* target, std::vector<uint8_t>* out, Atom* type) {
    const Atom prop = Intern("PEER_GOT");
    // The server passes the request to the owner, which writes its answer into prop on this window
    // and then sends SelectionNotify.
    XConvertSelection(dpy_, clipboard_, Intern(target), prop, window_, CurrentTime);
    XFlush(dpy_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
      XEvent ev;
      // This check does not block, so the 3 second limit holds even when no owner ever answers.
      if (XCheckTypedWindowEvent(dpy_, window_, SelectionNotify, &ev)) {
        if (ev.type != SelectionNotify) continue;
        if (ev.xselection.property == None) return false;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 4-byte units, so 1 << 24 allows 64 MiB. True deletes the property once
        // it is fully read, which leaves nothing behind for the next Read. The actual type goes to
        // the caller.
        XGetWindowProperty(dpy_, window_, prop, 0, 1 << 24, True, AnyPropertyType, type, &format, &count, &after,
                           &data);
        // Format 32 items come back as longs, so three atoms fill 24 bytes where long has 8.
        const size_t unit = format == 32 ? sizeof(long) : 1;
        out->assign(data, data + count * unit);
        XFree(data);
        return true;
      }
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, 20);
    }
    return false;
  }

 private:
  Display* dpy_;
  ::Window window_;
  Atom clipboard_;
  // Set by the destructor's thread and read by the serving thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread server_;
};

TEST(X11Clipboard, AnotherClientsTextAndPicturePasteIn) {
  unsetenv("KESTRIN_DISPLAY");
  testing_support::XvfbDisplay xvfb;
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  // Declared after xvfb so that it is destroyed first, which ends its thread and connection while
  // xvfb still exists.
  Peer peer(xvfb.name());
  peer.Offer("从别处 copied", SmallPng());

  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE text = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(text)), L"从别处 copied");
  GlobalUnlock(text);
  HANDLE narrow = GetClipboardData(CF_TEXT);
  ASSERT_NE(narrow, nullptr);
  // The peer offers text only as UTF8_STRING, so CF_TEXT has to be derived from it with the
  // Chinese characters intact.
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), "从别处 copied");
  GlobalUnlock(narrow);

  HANDLE dib = GetClipboardData(CF_DIB);
  ASSERT_NE(dib, nullptr);
  const auto* h = static_cast<const uint8_t*>(GlobalLock(dib));
  int32_t header[3];
  uint16_t bit_count;
  std::memcpy(header, h, sizeof header);
  // The bit count follows three 4-byte fields and the 2-byte plane count: 12 + 2 = 14.
  std::memcpy(&bit_count, h + 14, 2);
  EXPECT_EQ(header[0], 40);
  EXPECT_EQ(header[1], 3);
  EXPECT_EQ(header[2], 2);  // bottom-up
  EXPECT_EQ(bit_count, 32);
  // A 32-bit DIB without a colour table has its pixels right after the 40-byte header. Rows are 3
  // * 4 = 12 bytes and need no padding, so the loop can run straight through both.
  const uint8_t* bits = h + 40;
  // The bottom row comes first: white, black, grey; then red, green, blue.
  const uint32_t want[6] = {0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int i = 0; i < 6; ++i) {
    uint32_t got;
    std::memcpy(&got, bits + i * 4, 4);
    EXPECT_EQ(got, want[i]) << i;
  }
  GlobalUnlock(dib);
  CloseClipboard();
  win32_ShutdownDisplayBackend();
}

TEST(X11Clipboard, WhatTheProgramPutsIsOfferedUntilAnotherClientTakesIt) {
  unsetenv("KESTRIN_DISPLAY");
  testing_support::XvfbDisplay xvfb;
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  const std::wstring text = L"我们的 text";
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(block);
  // A 2x1 bottom-up 24-bit DIB: blue, red.
  std::vector<uint8_t> dib(40 + 8, 0);
  // Two 24-bit pixels take 6 bytes and DIB rows are padded to 4, so the single row takes 8 bytes
  // and the whole block 48.
  const int32_t fields[3] = {40, 2, 1};
  std::memcpy(&dib[0], fields, sizeof fields);
  dib[12] = 1;
  dib[14] = 24;
  // Bytes run blue, green, red, so 255, 0, 0 is blue.
  const uint8_t px[6] = {255, 0, 0, 0, 0, 255};
  std::memcpy(&dib[40], px, sizeof px);
  HGLOBAL picture = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  std::memcpy(GlobalLock(picture), dib.data(), dib.size());
  GlobalUnlock(picture);
  HWND owner = MakePlainWindow();
  ASSERT_NE(owner, nullptr);
  ASSERT_TRUE(OpenClipboard(owner));
  // EmptyClipboard makes the window given to OpenClipboard the owner, which the GetClipboardOwner
  // check below relies on.
  ASSERT_TRUE(EmptyClipboard());
  // A successful call hands the block to the clipboard, so neither block is freed here.
  SetClipboardData(CF_UNICODETEXT, block);
  SetClipboardData(CF_DIB, picture);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardOwner(), owner);

  Peer peer(xvfb.name());
  std::vector<uint8_t> got;
  Atom type = None;
  // Read waits without dispatching window messages, so the program has to answer other clients
  // without help from this thread.
  ASSERT_TRUE(peer.Read("UTF8_STRING", &got, &type));
  EXPECT_EQ(std::string(got.begin(), got.end()), "我们的 text");
  ASSERT_TRUE(peer.Read("TARGETS", &got, &type));
  EXPECT_EQ(type, XA_ATOM);
  ASSERT_TRUE(peer.Read("image/png", &got, &type));
  ASSERT_GT(got.size(), 8u);
  // The hex escape ends at P, which is not a hex digit, so this compares byte 0x89 and the letters
  // PNG.
  EXPECT_EQ(std::memcmp(got.data(), "\x89PNG", 4), 0);
  struct Reader {
    const std::vector<uint8_t>* data;
    size_t at;
  } reader{&got, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* c, unsigned char* out, unsigned int n) {
        auto* r = static_cast<Reader*>(c);
        // A PNG that ends too early becomes a read error, which shows up in the surface status
        // below.
        if (r->at + n > r->data->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data->data() + r->at, n);
        r->at += n;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 2);
  const auto* argb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  // The DIB carried no alpha, so both pixels are expected fully opaque.
  EXPECT_EQ(argb[0], 0xFF0000FFu);
  EXPECT_EQ(argb[1], 0xFFFF0000u);
  cairo_surface_destroy(s);

  // Another client's copy takes it over: ours is gone, theirs pastes.
  peer.Offer("theirs", {});
  // The loss of ownership reaches the program as an event, so it is polled for up to 100 * 20 ms =
  // 2 seconds.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = GetClipboardOwner() == nullptr;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE now = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(now)), L"theirs");
  GlobalUnlock(now);
  // The peer still lists image/png but answers with zero bytes. That must give no picture, and the
  // program's own earlier one must not linger.
  EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
  CloseClipboard();
  DestroyWindow(owner);
  win32_ShutdownDisplayBackend();
}

}  // namespace
