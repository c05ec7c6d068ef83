// A key pressed on the X server (XTest, from a second connection) to the
// WM_CHAR in the focused window's procedure, on a private Xvfb: through an
// input method server (Debian's ibus with its pinyin engine, where
// installed) and Xlib's own method, and, as the anchor, the same with no
// input method at all. They take turns; the closing line is the median
// through the server (Xlib's method without one) against the 2 ms budget.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "testing/ibus_session.h"
#include "testing/xvfb.h"

namespace {

constexpr int kKeys = 500;  // per turn
constexpr int kTurns = 5;

bool g_got_char = false;

LRESULT CALLBACK KeyProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CHAR) g_got_char = true;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Runs the loop until a WM_CHAR came, or a second went by.
bool PumpUntilChar(HWND hwnd) {
  SetTimer(hwnd, 1, 1000, nullptr);
  MSG msg;
  bool timed_out = false;
  while (!g_got_char && !timed_out && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    timed_out = msg.message == WM_TIMER && msg.hwnd == hwnd;
    DispatchMessageW(&msg);
  }
  KillTimer(hwnd, 1);
  return g_got_char;
}

// One turn: a fresh connection using the input method XMODIFIERS names, a
// focused window, kKeys keys. Every key's time in microseconds goes to
// `all`; returns the turn's median, or -1 when a key got lost.
double Turn(Display* peer, const char* modifiers, std::vector<double>* all) {
  win32_ShutdownDisplayBackend();
  setenv("XMODIFIERS", modifiers, 1);
  if (win32_SelectDisplayBackend("x11") != WIN32_DISPLAY_X11) return -1;
  HWND hwnd = CreateWindowExW(0, L"x11_input_method_benchmark", L"keys", WS_POPUP, 100, 100, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(hwnd);
  ::Window x = 0;
  XWindowAttributes a{};
  for (int i = 0; i < 2000 && !(x && XGetWindowAttributes(peer, x, &a) && a.map_state == IsViewable); ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    x = static_cast<::Window>(win32_GetX11Window(hwnd));
    Sleep(1);
  }
  XTestFakeMotionEvent(peer, -1, 200, 150, CurrentTime);
  XSetInputFocus(peer, x, RevertToParent, CurrentTime);
  XSync(peer, False);
  // A digit: the pinyin engine hands it back when nothing is composed.
  KeyCode key = XKeysymToKeycode(peer, XK_1);
  std::vector<double> turn;
  for (int i = 0; i < kKeys; ++i) {
    g_got_char = false;
    auto start = std::chrono::steady_clock::now();
    XTestFakeKeyEvent(peer, key, True, CurrentTime);
    XTestFakeKeyEvent(peer, key, False, CurrentTime);
    XFlush(peer);
    if (!PumpUntilChar(hwnd)) break;
    turn.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  DestroyWindow(hwnd);
  if (turn.size() != kKeys) return -1;
  all->insert(all->end(), turn.begin(), turn.end());
  return bench::Median(turn);
}

std::vector<double> g_server_us, g_method_us, g_plain_us;
bench::Paired g_runs;

void BM_KeyToCharThroughTheInputMethodAndWithout(benchmark::State& state) {
  static testing_support::XvfbDisplay xvfb;
  std::unique_ptr<Display, int (*)(Display*)> peer(XOpenDisplay(xvfb.name().c_str()), XCloseDisplay);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = KeyProc;
  wc.lpszClassName = L"x11_input_method_benchmark";
  RegisterClassExW(&wc);
  testing_support::IbusSession ibus(xvfb.name());
  for (auto _ : state) {
    g_runs = bench::Interleave(
        kTurns,
        [&] {
          double local = Turn(peer.get(), "@im=none", &g_method_us);
          return local < 0 || !ibus.running() ? local : Turn(peer.get(), "@im=ibus", &g_server_us);
        },
        [&] { return Turn(peer.get(), "@im=no_such_method", &g_plain_us); });
  }
  win32_ShutdownDisplayBackend();
  if (g_runs.failed) {
    state.SkipWithError("a key never arrived as WM_CHAR");
    return;
  }
  if (!g_server_us.empty()) state.counters["ibus_median_us"] = bench::Median(g_server_us);
  state.counters["xlib_method_median_us"] = bench::Median(g_method_us);
  state.counters["plain_median_us"] = g_runs.Anchor();
}

BENCHMARK(BM_KeyToCharThroughTheInputMethodAndWithout)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  if (g_runs.failed || g_method_us.empty()) return 1;
  constexpr double kBudgetUs = 2000;
  const bool server = !g_server_us.empty();
  const std::vector<double>& ours = server ? g_server_us : g_method_us;
  std::string figures = "key press to WM_CHAR, medians of every key:";
  if (server)
    figures += bench::Figure(" through ibus", bench::Median(g_server_us), "us", 1) + " (p99" +
               bench::Figure("", bench::Percentile(g_server_us, 0.99), "us),", 1);
  figures += bench::Figure(" through Xlib's method", bench::Median(g_method_us), "us", 1) + " (p99" +
             bench::Figure("", bench::Percentile(g_method_us, 0.99), "us),", 1) +
             bench::Figure(" without an input method", bench::Median(g_plain_us), "us", 1) + "; through " +
             (server ? "ibus" : "Xlib's method") + " / the 2 ms budget";
  bench::PrintClosing(figures, bench::Median(ours) / kBudgetUs, "<= 1.00");
  return 0;
}
