/*
 * Plays the source side of a drag and drop onto one window. The constructor makes its own window
 * the owner of XdndSelection and sends all three messages without waiting for a status, then
 * starts the thread that runs Answer. That thread hands out the list on request and turns the
 * target's replies into atomic flags for the accessors. The destructor joins it before destroying
 * the window.
 */
#include "testing/xdnd_source.h"

#include <X11/Xlib.h>
#include <poll.h>

namespace testing_support {

XdndSource::XdndSource(Display* dpy, unsigned long target, int x, int y, std::string uri_list)
    : dpy_(dpy), list_(std::move(uri_list)) {
  source_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  auto atom = [&](const char* n) { return XInternAtom(dpy_, n, False); };
  XSetSelectionOwner(dpy_, atom("XdndSelection"), source_, CurrentTime);
  auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy_, target, False, NoEventMask, &e);
    XFlush(dpy_);
  };
  // The protocol version sits in the top byte, so 5 becomes 0x05000000; the clear low bit says the
  // offered types all fit in this message.
  send("XdndEnter", 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
  // x takes the high 16 bits and y the low 16: (300, 200) is sent as 19661000.
  send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
  send("XdndDrop", 0, CurrentTime, 0, 0);
  thread_ = std::thread([this] { Answer(); });
}

XdndSource::~XdndSource() {
  stop_ = true;
  thread_.join();
  XDestroyWindow(dpy_, source_);
  XFlush(dpy_);
}

void XdndSource::Answer() {
  const Atom uri_list = XInternAtom(dpy_, "text/uri-list", False);
  const Atom status = XInternAtom(dpy_, "XdndStatus", False), done = XInternAtom(dpy_, "XdndFinished", False);
  while (!stop_) {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == SelectionRequest) {
        XSelectionRequestEvent& r = ev.xselectionrequest;
        // Property 0 (None) means refusal, and stays so for every target but text/uri-list.
        XSelectionEvent reply{SelectionNotify, 0, True, dpy_, r.requestor, r.selection, r.target, 0, r.time};
        if (r.target == uri_list) {
          XChangeProperty(dpy_, r.requestor, r.property, uri_list, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list_.data()), static_cast<int>(list_.size()));
          reply.property = r.property;
        }
        XSendEvent(dpy_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_);
      } else if (ev.type == ClientMessage && ev.xclient.message_type == status) {
        accepted_ = (ev.xclient.data.l[1] & 1) != 0;
      } else if (ev.type == ClientMessage && ev.xclient.message_type == done) {
        taken_ = (ev.xclient.data.l[1] & 1) != 0;
        finished_ = true;
      }
    }
    // The 20 ms limit lets the loop notice stop_ even when the connection is quiet.
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, 20);
  }
}

}  // namespace testing_support
