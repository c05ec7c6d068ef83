// Shared state of the window and message core. Not a public header.
//
// Locking: one registry mutex (RegistryLock) guards the class table, the
// window table and every Window field, the z-orders and the activation,
// focus and capture handles. Each Queue has its own mutex for its message
// lists and timers. Order: registry first, then one queue; never two queue
// mutexes at once, and no mutex is held while a window procedure runs.
#pragma once

#include <win32/message.h>
#include <win32/window.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32_detail {

struct Queue;

struct WindowClass {
  std::wstring name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cls_extra = 0;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON icon_small = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::vector<uint8_t> extra;
  int windows = 0;
};

// WM_SHOWWINDOW lParam: an owned window hides or shows with its owner.
#define SW_PARENTCLOSING 1
#define SW_PARENTOPENING 3

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;  // set for child windows only
  HWND owner = nullptr;   // top-level windows only
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect{};                 // relative to the parent's client area
  std::wstring text;
  LONG_PTR user_data = 0;
  LONG_PTR control_id = 0;
  HINSTANCE instance = nullptr;
  std::vector<uint8_t> extra;
  DWORD thread_id = 0;
  Queue* queue = nullptr;  // lives while the window does
  RECT restore_rect{};
  bool restore_maximized = false;
  bool has_invalid = false;
  RECT invalid{};
  bool destroying = false;
  bool message_only = false;
  bool flashed = false;
  bool hidden_with_owner = false;  // hidden when its owner was minimised
};

// A SendMessage waiting for another thread. Owned by the sending thread's
// stack; the receiver only sets result/done under the sender queue's mutex.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  const std::function<LRESULT()>* task = nullptr;  // runs instead of the window procedure
  LRESULT result = 0;
  bool done = false;
  Queue* sender = nullptr;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT interval = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;
};

struct WaitFd {
  int fd = -1;
  WIN32_FD_CALLBACK on_ready = nullptr;
  void* context = nullptr;
};

// A posted message; keyboard input names the top-level window it came to
// in `route_from` and goes to the focus window there is when it is taken.
struct PostedMessage : MSG {
  HWND route_from = nullptr;
};

struct Queue {
  DWORD thread_id = 0;
  int event_fd = -1;

  std::mutex m;  // guards everything down to `paint`
  std::deque<PostedMessage> posted;
  std::atomic<bool> routed_hint{false};  // `posted` may hold keyboard input
  std::deque<SentMessage*> sent;
  bool quit = false;
  int quit_code = 0;
  bool wake = false;      // something arrived since the last scan
  std::atomic<bool> wake_hint{false};  // mirrors `wake`, read without the mutex
  bool sleeping = false;  // the owner is in poll() or on the futex
  bool on_futex = false;  // ... and which of the two
  bool signaled = false;  // a wake-up was sent and not yet taken
  std::atomic<uint32_t> futex_word{0};  // bumped by each wake-up of a futex sleep
  bool dead = false;
  std::vector<Timer> timers;
  UINT_PTR next_thread_timer = 1;
  std::vector<HWND> paint;  // windows that may need WM_PAINT

  // Guarded by the registry mutex.
  HWND active = nullptr;
  HWND focus = nullptr;

  // Owner thread only.
  std::vector<WaitFd> fds;
  LONG message_time = 0;
  DWORD message_pos = 0;
  int in_send = 0;

  ~Queue();
};

// Posts keyboard input that arrived at the top-level window `top`: it goes
// to the focus window of the queue when the queue hands it out, so keys
// typed right after a click reach the window the click gave the focus.
BOOL PostKeyboardInput(HWND top, UINT msg, WPARAM wparam, LPARAM lparam);

std::mutex& RegistryLock();
// The window behind a handle, or null; call with the registry lock held.
Window* FindLocked(HWND hwnd);
// All top-level windows in z-order, topmost first; registry lock held.
std::vector<HWND>& TopLevelLocked();
// The z-order list a window sits in; registry lock held.
std::vector<HWND>& SiblingsLocked(Window* w);
// Puts the windows `w` owns right above it in the z-order; registry lock held.
void KeepOwnedAboveLocked(Window* w);

DWORD CurrentThreadId();
// The calling thread's queue, created on first use.
Queue& CurrentQueue();
// The queue of a thread, if it has one; registry lock held.
Queue* QueueOfThreadLocked(DWORD thread_id);

uint64_t NowMs();
DWORD TickCount();

// Marks the queue as having work; call with q.m held.
void Wake(Queue& q);
// Wake with the futex call left to WakeFutex once the caller has let go of
// q's mutex, so the woken thread does not find it still held. A thread on a
// futex is the one that would otherwise block on that mutex at once; its
// word is only an address to the call, harmless should the queue be gone.
std::atomic<uint32_t>* WakeDeferred(Queue& q);
void WakeFutex(std::atomic<uint32_t>* word);
// Wakes a queue from any thread (takes q.m).
void WakeQueue(Queue& q);

// Runs a window procedure on the window's own thread: directly when the
// caller owns it, otherwise as a cross-thread send. 0 for a dead window.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Runs a task on the thread owning `hwnd`; false when the window is gone.
bool RunOnOwner(HWND hwnd, const std::function<LRESULT()>& task, LRESULT* result);
bool IsOwnThread(HWND hwnd);

// Drops the window's posted messages, timers and paint entry; registry lock held.
void ForgetWindowLocked(Window* w);

// The filter of GetMessage/PeekMessage: a window takes its descendants'
// messages too, so they are listed up front (no registry lookups while a
// queue mutex is held).
struct Filter {
  HWND hwnd = nullptr;  // null: any; (HWND)-1: thread messages only
  UINT min = 0;
  UINT max = 0;
  std::vector<HWND> family;
  bool Matches(HWND msg_hwnd, UINT msg) const;
};
Filter MakeFilter(HWND hwnd, UINT min, UINT max);

// Timers, from timer.cpp, used by the message scan. q.m held.
bool TakeDueTimerLocked(Queue& q, const Filter& filter, bool remove, MSG* out);

// Paint, from window_pos.cpp: a WM_PAINT for a visible window of this queue
// with an invalid area, if any matches the filter. Takes the locks itself.
bool TakePaintMessage(Queue& q, const Filter& filter, MSG* out);

// Process-wide handles; registry lock held.
struct Globals {
  HWND capture = nullptr;
  HWND foreground = nullptr;
};
Globals& GlobalsLocked();

// Activates another window when `hwnd` (being hidden or destroyed) is the
// thread's active window. Call without locks, on the owner thread.
void ActivateOtherWindow(HWND hwnd);

// Screen origin of a window's client area; registry lock held.
POINT ClientOriginLocked(Window* w);

// DefWindowProc's text messages, from window.cpp.
LRESULT DefaultTextMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The primary monitor, from monitor.cpp.
void MonitorRects(RECT* screen, RECT* work);

// The input code's record of a key or button going down or up, as the
// display reads it (GetAsyncKeyState).
void SetLiveKeyState(int virtual_key, bool down);

// A mouse message this thread took from its queue: GetKeyState gives the
// buttons as that message saw them, not as the display has them by now,
// as a stroke's moves taken after its release was read still hold the button.
void NoteMouseKeys(WPARAM keys);

// Every mouse message on its way to a window procedure of this thread,
// for mouse tracking (mouse_track.cpp).
void NoteMouseMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace win32_detail
