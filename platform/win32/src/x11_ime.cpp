// The X input method: one input context per X window, key events filtered
// through it, committed text read back as UTF-8, and the method's window
// kept at the caret. A method that is missing, or that goes away, leaves
// the keys typing through their key symbols; one that starts later is
// picked up.
#include "ime_internal.h"
#include "x11_backend.h"
#include "x11_hooks.h"

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace win32_detail {
namespace x11 {

namespace {

// Styles we can serve, best first: the method's own window at a spot we
// give, then the method's window wherever it likes, then keys only.
const XIMStyle kStyles[] = {
    XIMPreeditPosition | XIMStatusNothing, XIMPreeditPosition | XIMStatusNone,
    XIMPreeditNothing | XIMStatusNothing,  XIMPreeditNothing | XIMStatusNone,
    XIMPreeditNone | XIMStatusNone,
};

bool IsPlainLocale(const char* name) {
  return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// Input methods need the character type locale; the environment decides,
// and UTF-8 is the fallback since that is the system code page here.
void SetLocaleFromEnvironment() {
  if (!IsPlainLocale(std::setlocale(LC_CTYPE, nullptr))) return;
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (IsPlainLocale(chosen)) std::setlocale(LC_CTYPE, "C.UTF-8");
}

XPoint SpotOf(HWND hwnd) {
  ImeSpot spot{};
  if (!FindImeSpot(hwnd, &spot)) return XPoint{0, 0};
  // The method writes on a baseline: the bottom of the caret.
  return XPoint{static_cast<short>(spot.at.x), static_cast<short>(spot.at.y + spot.height)};
}

// The styles of ours the method offers, best first.
std::vector<XIMStyle> UsableStyles(XIM im) {
  std::vector<XIMStyle> usable;
  XIMStyles* offered = nullptr;
  if (XGetIMValues(im, XNQueryInputStyle, &offered, nullptr) || !offered) return usable;
  for (XIMStyle want : kStyles)
    for (unsigned short i = 0; i < offered->count_styles; ++i)
      if (offered->supported_styles[i] == want) usable.push_back(want);
  XFree(offered);
  return usable;
}

XIC CreateContext(Session& s, XWin& x, XIMStyle style) {
  if (!(style & XIMPreeditPosition))
    return XCreateIC(s.im, XNInputStyle, style, XNClientWindow, x.id, XNFocusWindow, x.id, nullptr);
  // The method draws the composition itself, in a font set it is given.
  if (!s.im_fontset) {
    char** missing = nullptr;
    int count = 0;
    char* fallback = nullptr;
    s.im_fontset = XCreateFontSet(s.dpy, "-*-*-medium-r-normal--*-*-*-*-*-*-*-*,*", &missing, &count, &fallback);
    if (missing) XFreeStringList(missing);
    if (!s.im_fontset) return nullptr;
  }
  XPoint spot = SpotOf(x.hwnd);
  XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, XNFontSet, s.im_fontset, nullptr);
  XIC ic = XCreateIC(s.im, XNInputStyle, style, XNClientWindow, x.id, XNFocusWindow, x.id, XNPreeditAttributes,
                     preedit, nullptr);
  XFree(preedit);
  return ic;
}


void OnInstantiate(Display*, XPointer client, XPointer);

// Creating, changing and destroying a context wait for the method's reply:
// one whose server is gone would never send it. The server owns the
// selection "@server=<name>" while it runs; Xlib's own method has none.
bool ServerAliveLocked(Session& s) {
  if (s.im_server == None) return true;
  return XGetSelectionOwner(s.dpy, s.im_server) != None;
}

// The method's server went away before Xlib noticed: its contexts are
// dropped, not destroyed, since nobody would answer.
void DropMethodLocked(Session& s) {
  s.im = nullptr;
  s.im_styles.clear();
  for (auto& entry : s.wins) {
    entry.second.ic = nullptr;
    entry.second.ic_focused = false;
  }
  s.im_lost = true;
}

bool UsableLocked(Session& s) {
  if (!s.im) return false;
  if (ServerAliveLocked(s)) return true;
  DropMethodLocked(s);
  return false;
}

// The server of the method XMODIFIERS names ("@im=ibus"), or None for
// Xlib's own.
Atom ServerAtom(Display* dpy) {
  const char* modifiers = XSetLocaleModifiers(nullptr);
  const char* at = modifiers ? std::strstr(modifiers, "@im=") : nullptr;
  if (!at) return None;
  std::string name(at + 4, std::strcspn(at + 4, "@"));
  if (name.empty() || name == "none" || name == "local") return None;
  return XInternAtom(dpy, ("@server=" + name).c_str(), False);
}

void WaitForMethodLocked(Session& s) {
  if (s.im_waiting) return;
  s.im_waiting = XRegisterIMInstantiateCallback(s.dpy, nullptr, nullptr, nullptr, OnInstantiate,
                                                reinterpret_cast<XPointer>(&s)) != False;
}

// Xlib tells us the method's connection is gone; its contexts went with
// it. Runs inside event processing, under the backend lock.
void OnDestroyed(XIM, XPointer client, XPointer) {
  DropMethodLocked(*reinterpret_cast<Session*>(client));
}

bool TryOpenLocked(Session& s) {
  if (s.im) return true;
  XIM im = XOpenIM(s.dpy, nullptr, nullptr, nullptr);
  if (!im) return false;
  std::vector<XIMStyle> styles = UsableStyles(im);
  if (styles.empty()) {
    XCloseIM(im);
    return false;
  }
  s.im_server = ServerAtom(s.dpy);
  XIMCallback destroyed{reinterpret_cast<XPointer>(&s), OnDestroyed};
  XSetIMValues(im, XNDestroyCallback, &destroyed, nullptr);
  s.im = im;
  s.im_styles = styles;
  for (auto& entry : s.wins) CreateInputContextLocked(s, entry.second);
  return true;
}

// A method became available. Xlib calls this while we filter events (or
// while we ask to be told), under the backend lock either way.
void OnInstantiate(Display*, XPointer client, XPointer) {
  auto* s = reinterpret_cast<Session*>(client);
  if (!TryOpenLocked(*s) || !s->im_waiting) return;
  XUnregisterIMInstantiateCallback(s->dpy, nullptr, nullptr, nullptr, OnInstantiate, client);
  s->im_waiting = false;
}

}  // namespace

void OpenInputMethodLocked(Session& s) {
  SetLocaleFromEnvironment();
  if (!XSupportsLocale()) return;
  // XMODIFIERS names the method; without it Xlib's own compose method runs.
  if (!XSetLocaleModifiers("")) XSetLocaleModifiers("@im=none");
  if (!TryOpenLocked(s)) WaitForMethodLocked(s);
}

void CloseInputMethodLocked(Session& s) {
  for (auto& entry : s.wins) DestroyInputContextLocked(s, entry.second);
  if (s.im_waiting) {
    XUnregisterIMInstantiateCallback(s.dpy, nullptr, nullptr, nullptr, OnInstantiate,
                                     reinterpret_cast<XPointer>(&s));
    s.im_waiting = false;
  }
  if (UsableLocked(s)) XCloseIM(s.im);
  s.im = nullptr;
  s.im_styles.clear();
  if (s.im_fontset) XFreeFontSet(s.dpy, s.im_fontset);
  s.im_fontset = nullptr;
}

void CreateInputContextLocked(Session& s, XWin& x) {
  if (x.ic || !UsableLocked(s)) return;
  // A style the method refuses is not tried again.
  while (!s.im_styles.empty() && !(x.ic = CreateContext(s, x, s.im_styles.front())))
    s.im_styles.erase(s.im_styles.begin());
  if (!x.ic) return;
  long wanted = 0;
  if (!XGetICValues(x.ic, XNFilterEvents, &wanted, nullptr) && (wanted & ~kWindowEventMask))
    XSelectInput(s.dpy, x.id, kWindowEventMask | wanted);
}

void DestroyInputContextLocked(Session& s, XWin& x) {
  if (x.ic && UsableLocked(s)) XDestroyIC(x.ic);
  x.ic = nullptr;
  x.ic_focused = false;
}

void FocusInputContextLocked(Session&, XWin& x, bool focused) {
  if (!x.ic || x.ic_focused == focused) return;
  x.ic_focused = focused;
  if (focused) {
    XSetICFocus(x.ic);
  } else {
    XUnsetICFocus(x.ic);
  }
}

void AfterEventsLocked(Session& s) {
  if (!s.im_lost) return;
  s.im_lost = false;
  WaitForMethodLocked(s);
}

std::string LookupKeyLocked(XWin& x, XKeyEvent& e, KeySym* sym) {
  *sym = NoSymbol;
  char buffer[64];
  if (e.type != KeyPress || !x.ic) {
    int n = XLookupString(&e, buffer, sizeof buffer, sym, nullptr);
    return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
  }
  Status status = 0;
  int n = Xutf8LookupString(x.ic, &e, buffer, sizeof buffer, sym, &status);
  std::string text;
  if (status == XBufferOverflow) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    n = Xutf8LookupString(x.ic, &e, big.data(), static_cast<int>(big.size()), sym, &status);
    if (status == XLookupChars || status == XLookupBoth) text.assign(big.data(), static_cast<size_t>(n));
  } else if (status == XLookupChars || status == XLookupBoth) {
    text.assign(buffer, static_cast<size_t>(n));
  }
  if (status != XLookupKeySym && status != XLookupBoth) *sym = NoSymbol;
  return text;
}

}  // namespace x11

using namespace x11;

void DisplayImeSpotChanged(HWND top) {
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = CurrentLocked();
  if (!s || s->dead) return;
  auto it = s->wins.find(top);
  if (it == s->wins.end() || !it->second.ic || s->im_styles.empty() ||
      !(s->im_styles.front() & XIMPreeditPosition) || !UsableLocked(*s))
    return;
  XPoint spot = SpotOf(top);
  XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  XSetICValues(it->second.ic, XNPreeditAttributes, preedit, nullptr);
  XFree(preedit);
  XFlush(s->dpy);
}

}  // namespace win32_detail
