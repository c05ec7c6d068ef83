// Per-thread queues, posting and sending, and the message loop.
#include "window_internal.h"

#include <win32/wintime.h>

#include <poll.h>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cwctype>
#include <map>
#include <time.h>
#include <unordered_map>

namespace win32_detail {

POINT CursorPosition();                           // monitor.cpp
void RemoveThreadWindowsLocked(DWORD thread_id);  // window.cpp

namespace {

// Leaked on purpose: code in other libraries may still post or look up
// windows from static destructors at exit.
std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues() {
  // The table is read and changed only with RegistryLock held.
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<Queue>>();
  return *queues;
}

// Ends the thread's queue when the thread exits. As on Windows the thread's
// windows go without messages: nothing is left to run their procedures.
struct QueueHolder {
  // The table holds a second reference, which the destructor removes.
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    std::deque<SentMessage*> pending;
    {
      std::lock_guard<std::mutex> registry(RegistryLock());
      RemoveThreadWindowsLocked(queue->thread_id);
      auto it = Queues().find(queue->thread_id);
      // Compared by queue as well as by id, so only this thread's own entry is removed.
      if (it != Queues().end() && it->second == queue) Queues().erase(it);
      std::lock_guard<std::mutex> lock(queue->m);
      queue->dead = true;
      pending.swap(queue->sent);
      queue->posted.clear();
      queue->timers.clear();
      queue->paint.clear();
    }
    // Senders still waiting are answered with 0, or they would sleep forever. This happens after
    // the queue's own lock is released, so two queue locks are never held together.
    for (SentMessage* sm : pending) {
      Queue* sender = sm->sender;
      std::lock_guard<std::mutex> lock(sender->m);
      sm->result = 0;
      sm->done = true;
      Wake(*sender);
    }
  }
};

thread_local QueueHolder t_queue;

// Runs every message other threads sent to this thread's windows.
void ProcessSent(Queue& q) {
  // Messages are taken one at a time and run with no lock held, since a procedure may send, post
  // or call window functions that take the same locks.
  for (;;) {
    SentMessage* sm;
    {
      std::lock_guard<std::mutex> lock(q.m);
      if (q.sent.empty()) return;
      sm = q.sent.front();
      q.sent.pop_front();
    }
    ++q.in_send;
    LRESULT result = 0;
    if (sm->task) {
      result = (*sm->task)();
    } else {
      WNDPROC proc = nullptr;
      {
        std::lock_guard<std::mutex> registry(RegistryLock());
        Window* w = FindLocked(sm->hwnd);
        // The window may have been destroyed since the message was sent; the sender then gets 0.
        if (w && w->thread_id == q.thread_id) proc = w->proc;
      }
      if (proc) {
        NoteMouseMessage(sm->hwnd, sm->msg, sm->wparam, sm->lparam);
        result = proc(sm->hwnd, sm->msg, sm->wparam, sm->lparam);
      }
    }
    --q.in_send;
    // Read before done is set: the message lives on the sender's stack and may be gone as soon as
    // the sender sees the reply.
    Queue* sender = sm->sender;
    std::atomic<uint32_t>* sleeper;
    {
      std::lock_guard<std::mutex> lock(sender->m);
      sm->result = result;
      sm->done = true;
      sleeper = WakeDeferred(*sender);
    }
    // Done after the lock is released, so the woken sender does not run straight into it.
    WakeFutex(sleeper);
  }
}

// A short spin before an idle sleep catches a message that is already on
// its way; a long one only takes the processor from the thread that would
// send it.
constexpr uint64_t kSpinNs = 2000;
// A sender's reply comes from a thread that may first have to wake up, which
// takes longer than the exchange itself; sleeping through it would add a
// second wake-up to the round trip. This spin leaves out the pause hint: under
// a hypervisor a run of pauses hands the processor away, and the reply then
// waits for it to come back.
constexpr uint64_t kSendSpinNs = 30000;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Monotonic, so setting the system clock does not stretch or cut a spin.
uint64_t SpinClockNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void DrainEventFd(Queue& q) {
  uint64_t value;
  // The descriptor does not block: the first read takes the counter back to zero, and the next one
  // fails and ends the loop.
  while (read(q.event_fd, &value, sizeof value) > 0) {
  }
}

// Sleeps until something arrives, a timer matching the filter is due, a
// watched descriptor is readable or the timeout passes. `idle` waits (the
// message loop's) also watch timers and extra descriptors; a waiting sender
// only needs its reply or sends to itself. True unless it timed out.
bool WaitForWork(Queue& q, DWORD timeout_ms, bool idle, const Filter& filter = Filter()) {
  // Set when a timer shortened the timeout. Running out of time then means that a timer is due,
  // which counts as work.
  bool timer_bound = false;
  uint32_t futex_value = 0;
  const uint64_t spin_until = SpinClockNs() + (idle ? kSpinNs : kSendSpinNs);
  // The spin looks at the hint without the lock. It decides nothing by itself; the state is
  // checked again under the lock below.
  while (!q.wake_hint.load(std::memory_order_acquire) && SpinClockNs() < spin_until) {
    if (idle) CpuRelax();
  }
  {
    std::lock_guard<std::mutex> lock(q.m);
    // The list of sent messages is checked as well as the flag, because one may arrive after
    // ProcessSent emptied the list but before the caller cleared wake.
    if (q.wake || !q.sent.empty()) return true;
    if (idle) {
      DWORD timer_delay = INFINITE;
      for (const Timer& t : q.timers) {
        if (!filter.Matches(t.hwnd, WM_TIMER)) continue;
        uint64_t now = NowMs();
        // The cap keeps a distant timer from being mistaken for INFINITE.
        DWORD d = t.due <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(t.due - now, 0x7FFFFFFF));
        timer_delay = std::min(timer_delay, d);
      }
      if (timer_delay == 0) return true;
      // With a timeout of 100 ms and timers due in 40 and 250 ms, the wait becomes 40 ms and is
      // marked as bound by a timer.
      if (timer_delay != INFINITE && (timeout_ms == INFINITE || timer_delay < timeout_ms)) {
        timeout_ms = timer_delay;
        timer_bound = true;
      }
    }
    // Set under the same lock as the check above, so whoever adds work later sees a sleeper and
    // signals it.
    q.sleeping = true;
    // Without descriptors to watch, a futex: waking it costs a fraction of
    // waking poll() through the event fd.
    q.on_futex = !idle || q.fds.empty();
    // Read under the lock. A wake-up after this point changes the word, and the kernel then
    // refuses to sleep on the old value.
    futex_value = q.futex_word.load(std::memory_order_relaxed);
  }
  std::vector<pollfd> fds;
  int ready;
  if (q.on_futex) {
    // 1500 ms becomes 1 second and 500000000 nanoseconds.
    timespec relative{static_cast<time_t>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000000};
    long rc;
    do {
      rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&q.futex_word), FUTEX_WAIT_PRIVATE, futex_value,
                   timeout_ms == INFINITE ? nullptr : &relative, nullptr, 0);
    } while (rc != 0 && errno == EINTR);
    // EAGAIN: a wake-up came between the check above and the wait.
    ready = rc == 0 || errno != ETIMEDOUT ? 1 : 0;
  } else {
    // The event descriptor stays at index 0, which is why the loop over watched descriptors below
    // starts at 1.
    fds.push_back({q.event_fd, POLLIN, 0});
    for (const WaitFd& f : q.fds) fds.push_back({f.fd, POLLIN, 0});
    int timeout = timeout_ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout_ms, 0x7FFFFFFF));
    do {
      ready = poll(fds.data(), fds.size(), timeout);
    } while (ready < 0 && errno == EINTR);
  }
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.sleeping = false;
    // Clearing the signal lets the next wake-up write again. A leftover count in the event
    // descriptor would end the next poll at once.
    if (q.signaled) {
      if (!q.on_futex) DrainEventFd(q);
      q.signaled = false;
    }
  }
  if (idle && ready > 0) {
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Walks a copy, because a callback may add or remove watches. Each ready descriptor is
      // looked up again, so one that an earlier callback removed is not called.
      for (const WaitFd& f : std::vector<WaitFd>(q.fds)) {
        if (f.fd == fds[i].fd) f.on_ready(f.fd, f.context);
      }
    }
  }
  return ready > 0 || timer_bound;
}

// Runs the callbacks of watched descriptors that are readable now.
bool PollFdsNow(Queue& q) {
  // Lets PeekMessageW serve descriptors although it never sleeps: the poll has a timeout of zero.
  if (q.fds.empty()) return false;
  std::vector<pollfd> fds;
  for (const WaitFd& f : q.fds) fds.push_back({f.fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), 0) <= 0) return false;
  bool ran = false;
  for (const pollfd& p : fds) {
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    for (const WaitFd& f : std::vector<WaitFd>(q.fds)) {
      if (f.fd == p.fd) {
        f.on_ready(f.fd, f.context);
        ran = true;
      }
    }
  }
  return ran;
}

// One pass in Windows' order: sent, posted, quit, paint, timer.
bool Scan(Queue& q, MSG* out, const Filter& filter, bool remove) {
  ProcessSent(q);
  // Runs at most twice. The focus has to be looked up under the registry lock, which is taken
  // before a queue lock and so cannot be taken inside the scan. The first pass skips the lookup
  // when the hint says no keyboard input is queued; if it meets some after all, the second pass
  // does it.
  for (bool routed = q.routed_hint.load(std::memory_order_relaxed);; routed = true) {
    // Where keyboard input goes now; the focus is the owner thread's own.
    HWND focus = nullptr;
    if (routed) {
      std::lock_guard<std::mutex> registry(RegistryLock());
      focus = FindLocked(q.focus) ? q.focus : FindLocked(q.active) ? q.active : nullptr;
    }
    std::lock_guard<std::mutex> lock(q.m);
    // Cleared under the lock that covers the scan, so a message posted afterwards sets it again
    // and the next wait returns at once.
    q.wake = false;
    q.wake_hint.store(false, std::memory_order_relaxed);
    bool any_routed = false, look_again = false;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (it->route_from) {
        // Input posted after the focus was looked up: look again.
        if (!routed) {
          look_again = true;
          break;
        }
        any_routed = true;
        // The target is chosen on retrieval, not when the key was posted, so a focus change in
        // between redirects input still in the queue. With no focus or active window it goes to
        // the top-level window it came to.
        it->hwnd = focus ? focus : it->route_from;
      }
      if (!filter.Matches(it->hwnd, it->message)) continue;
      *out = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
    if (look_again) continue;
    // Reached only after the whole queue was looked at. Input that is queued but filtered out
    // keeps the hint set.
    if (!any_routed) q.routed_hint.store(false, std::memory_order_relaxed);
    break;
  }
  {
    std::lock_guard<std::mutex> lock(q.m);
    // Quit is a flag, not a queue entry. It is reported once no posted message matches, whatever
    // the filter says, and stays set when the caller only peeks.
    if (q.quit) {
      POINT pt = CursorPosition();
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, TickCount(), pt};
      if (remove) q.quit = false;
      return true;
    }
  }
  if (TakePaintMessage(q, filter, out)) return true;
  std::lock_guard<std::mutex> lock(q.m);
  return TakeDueTimerLocked(q, filter, remove, out);
}

// Records what GetMessageTime and GetMessagePos return until the next message is taken, with x in
// the low word and y in the high one.
void NoteRetrieved(Queue& q, const MSG& msg) {
  q.message_time = static_cast<LONG>(msg.time);
  q.message_pos = static_cast<DWORD>(MAKELONG(msg.pt.x, msg.pt.y));
  // Client mouse messages carry the buttons in wParam's low word.
  if ((msg.message >= WM_MOUSEMOVE && msg.message <= WM_MBUTTONDBLCLK) || msg.message == WM_MOUSEWHEEL ||
      msg.message == WM_MOUSEHWHEEL)
    NoteMouseKeys(LOWORD(msg.wParam));
}

// Null accepts everything and -1 only messages without a window; any other value has to be an
// existing window.
bool ValidFilter(HWND filter) {
  return !filter || filter == reinterpret_cast<HWND>(-1) || IsWindow(filter);
}

std::map<std::wstring, UINT>& RegisteredMessages() {
  static auto* names = new std::map<std::wstring, UINT>();
  return *names;
}

}  // namespace

Queue::~Queue() {
  if (event_fd >= 0) close(event_fd);
}

// Guards the queue table and the window lookups. Where a queue's own lock is needed too, this one
// is taken first; the reverse order could deadlock.
std::mutex& RegistryLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

DWORD CurrentThreadId() {
  static thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

// Creates the queue on the thread's first use. It takes RegistryLock for that, so the caller must
// not hold it.
Queue& CurrentQueue() {
  if (t_queue.queue) return *t_queue.queue;
  auto q = std::make_shared<Queue>();
  q->thread_id = CurrentThreadId();
  q->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Queues()[q->thread_id] = q;
  }
  t_queue.queue = q;
  return *q;
}

// The caller holds RegistryLock and must keep holding it while using the pointer, as the owning
// thread may exit and drop its queue.
Queue* QueueOfThreadLocked(DWORD thread_id) {
  auto it = Queues().find(thread_id);
  return it == Queues().end() ? nullptr : it->second.get();
}

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

DWORD TickCount() { return GetTickCount(); }

void Wake(Queue& q) { WakeFutex(WakeDeferred(q)); }

// The caller holds q.m. Returns the word to pass to WakeFutex once the lock is released, or null
// when no such call is needed.
std::atomic<uint32_t>* WakeDeferred(Queue& q) {
  q.wake = true;
  q.wake_hint.store(true, std::memory_order_release);
  // One signal per sleep is enough: of three posts to a sleeping thread, the first signals and the
  // other two only set the flags.
  if (!q.sleeping || q.signaled) return nullptr;
  q.signaled = true;
  if (q.on_futex) {
    // Changed before the wake call, so a thread that has not quite fallen asleep notices the new
    // value instead of missing the wake-up.
    q.futex_word.fetch_add(1, std::memory_order_release);
    return &q.futex_word;
  }
  uint64_t one = 1;
  ssize_t n = write(q.event_fd, &one, sizeof one);
  (void)n;
  return nullptr;
}

void WakeFutex(std::atomic<uint32_t>* word) {
  if (word) syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WakeQueue(Queue& q) {
  std::lock_guard<std::mutex> lock(q.m);
  Wake(q);
}

bool Filter::Matches(HWND msg_hwnd, UINT msg) const {
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (msg_hwnd) return false;
  } else if (hwnd && msg_hwnd != hwnd &&
             std::find(family.begin(), family.end(), msg_hwnd) == family.end()) {
    return false;
  }
  // Both limits zero means no limit. Otherwise both ends are included: 0x100 to 0x109 lets
  // WM_KEYDOWN (0x100) through but not WM_TIMER (0x113).
  if (min == 0 && max == 0) return true;
  return msg >= min && msg <= max;
}

Filter MakeFilter(HWND hwnd, UINT min, UINT max) {
  Filter f;
  f.hwnd = hwnd;
  f.min = min;
  f.max = max;
  if (hwnd && hwnd != reinterpret_cast<HWND>(-1)) {
    std::lock_guard<std::mutex> registry(RegistryLock());
    // Collects children at every depth, since a window filter also accepts messages for its
    // descendants. The list is a snapshot and does not follow later changes to the tree.
    std::vector<HWND> pending{hwnd};
    while (!pending.empty()) {
      Window* w = FindLocked(pending.back());
      pending.pop_back();
      if (!w) continue;
      for (HWND c : w->children) {
        f.family.push_back(c);
        pending.push_back(c);
      }
    }
  }
  return f;
}

bool IsOwnThread(HWND hwnd) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  return w && w->thread_id == CurrentThreadId();
}

// Delivers a message or a task to the window's thread and waits for it.
static bool Deliver(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                    const std::function<LRESULT()>* task, LRESULT* result) {
  *result = 0;
  // Fetched before the registry lock below, because creating the queue takes that lock itself.
  Queue& me = CurrentQueue();
  // Lives on this stack while the target's queue points to it, so this function must not return
  // before done is set.
  SentMessage sm;
  WNDPROC direct = nullptr;
  std::atomic<uint32_t>* sleeper = nullptr;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (w->thread_id == me.thread_id) {
      direct = w->proc;
    } else {
      sm.hwnd = hwnd;
      sm.msg = msg;
      sm.wparam = wparam;
      sm.lparam = lparam;
      sm.task = task;
      sm.sender = &me;
      Queue* target = w->queue;
      std::lock_guard<std::mutex> lock(target->m);
      // The target thread is ending and will not run anything more; the result stays 0.
      if (target->dead) return false;
      target->sent.push_back(&sm);
      sleeper = WakeDeferred(*target);
    }
  }
  WakeFutex(sleeper);
  // The sender is filled in only for another thread's window. Here the window is this thread's
  // own, and the call is made directly, without the queue and with no lock held.
  if (sm.sender == nullptr) {
    if (task) {
      *result = (*task)();
    } else if (direct) {
      NoteMouseMessage(hwnd, msg, wparam, lparam);
      *result = direct(hwnd, msg, wparam, lparam);
    }
    return true;
  }
  for (;;) {
    // Messages sent to this thread are served while it waits, so two threads sending to each other
    // do not deadlock. Posted messages stay queued.
    ProcessSent(me);
    {
      std::lock_guard<std::mutex> lock(me.m);
      if (sm.done) {
        *result = sm.result;
        return true;
      }
      // Cleared under the same lock that showed no reply yet, so a reply arriving from now on sets
      // it again and the wait returns.
      me.wake = false;
      me.wake_hint.store(false, std::memory_order_relaxed);
    }
    WaitForWork(me, INFINITE, false);
  }
}

// A failed delivery is seen by the caller only as the result 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result;
  Deliver(hwnd, msg, wparam, lparam, nullptr, &result);
  return result;
}

// Waits until the task has run on the window's thread, so the task may refer to the caller's
// locals. False means it was not run.
bool RunOnOwner(HWND hwnd, const std::function<LRESULT()>& task, LRESULT* result) {
  LRESULT ignored;
  return Deliver(hwnd, 0, 0, 0, &task, result ? result : &ignored);
}

namespace {

// Queues a message for the thread owning `hwnd`; keyboard input names in
// `route_from` the top-level window it came to.
BOOL PostToWindow(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, HWND route_from) {
  // Cursor position and time are those of posting, however late the message is read.
  POINT pt = CursorPosition();
  DWORD time = TickCount();
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Queue* q = w->queue;
  std::lock_guard<std::mutex> lock(q->m);
  if (q->dead) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  q->posted.push_back(PostedMessage{{hwnd, msg, wparam, lparam, time, pt}, route_from});
  // Set under the queue lock together with the message, so a scan that finds no such input cannot
  // clear the hint for one just added.
  if (route_from) q->routed_hint.store(true, std::memory_order_relaxed);
  Wake(*q);
  return TRUE;
}

}  // namespace

BOOL PostKeyboardInput(HWND top, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PostToWindow(top, msg, wparam, lparam, top);
}

}  // namespace win32_detail

using namespace win32_detail;

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Without a window the message goes to the calling thread's own queue.
  if (!hwnd) return PostThreadMessageW(CurrentThreadId(), msg, wparam, lparam);
  return PostToWindow(hwnd, msg, wparam, lparam, nullptr);
}

BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
  POINT pt = CursorPosition();
  DWORD time = TickCount();
  std::lock_guard<std::mutex> registry(RegistryLock());
  Queue* q = QueueOfThreadLocked(thread_id);
  // A thread has no queue until its first call that needs one, so posting to it before then fails.
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(q->m);
  if (q->dead) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  q->posted.push_back(PostedMessage{{nullptr, msg, wparam, lparam, time, pt}});
  Wake(*q);
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return CallProc(hwnd, msg, wparam, lparam);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Errors give -1, which is also nonzero: a loop that only tests for zero takes it for a
    // message.
    return -1;
  }
  if (!ValidFilter(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Queue& q = CurrentQueue();
  Filter filter = MakeFilter(hwnd, filter_min, filter_max);
  for (;;) {
    if (Scan(q, msg, filter, true)) {
      NoteRetrieved(q, *msg);
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    WaitForWork(q, INFINITE, true, filter);
    // Windows may have been created or destroyed during the wait, so the list of descendants is
    // built again.
    if (hwnd) filter = MakeFilter(hwnd, filter_min, filter_max);
  }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ValidFilter(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Queue& q = CurrentQueue();
  bool take = (remove & PM_REMOVE) != 0;
  Filter filter = MakeFilter(hwnd, filter_min, filter_max);
  bool found = Scan(q, msg, filter, take);
  // The callbacks may have posted something, so a second scan follows when any of them ran.
  if (!found && PollFdsNow(q)) found = Scan(q, msg, filter, take);
  // A message that is only peeked at leaves the recorded time and position alone.
  if (found && take) NoteRetrieved(q, *msg);
  return found ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  // Key-to-character translation arrives with the input code.
  (void)msg;
  return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure this thread registered for that timer is called.
    TIMERPROC proc = nullptr;
    Queue& q = CurrentQueue();
    {
      std::lock_guard<std::mutex> lock(q.m);
      for (const Timer& t : q.timers) {
        if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
            reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
          proc = t.proc;
        }
      }
    }
    // Called without the lock, so the procedure can set or stop timers. If the timer has been
    // removed since, the message is dropped.
    if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, TickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(msg->hwnd);
    // A window can be dispatched to only on the thread that owns it.
    if (!w || w->thread_id != CurrentThreadId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
  }
  if (!proc) return 0;
  NoteMouseMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exit_code) {
  Queue& q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q.m);
  // Messages already posted are still delivered first, as Scan looks at this flag after them. A
  // second call before that replaces the exit code.
  q.quit = true;
  q.quit_code = exit_code;
  Wake(q);
}

BOOL win32_WaitMessageTimeout(DWORD timeout_ms) {
  Queue& q = CurrentQueue();
  ProcessSent(q);
  MSG paint;
  // Pending paint work is asked for here because WaitForWork looks only at the wake flag, sent
  // messages, timers and descriptors.
  if (TakePaintMessage(q, Filter(), &paint)) return TRUE;
  return WaitForWork(q, timeout_ms, true) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  win32_WaitMessageTimeout(INFINITE);
  return TRUE;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring key(name);
  // Names are compared without regard to case.
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  auto& names = RegisteredMessages();
  auto it = names.find(key);
  if (it != names.end()) return it->second;
  if (names.size() >= 0x4000) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Numbers follow the order of registration, from 0xC000 up. The limit of 0x4000 names makes
  // 0xFFFF the last one.
  UINT id = 0xC000 + static_cast<UINT>(names.size());
  names.emplace(key, id);
  return id;
}

LONG GetMessageTime() { return CurrentQueue().message_time; }

DWORD GetMessagePos() { return CurrentQueue().message_pos; }

// Counts only messages from other threads; a send within the same thread bypasses ProcessSent.
BOOL InSendMessage() { return CurrentQueue().in_send > 0 ? TRUE : FALSE; }

BOOL win32_AddWaitFd(int fd, WIN32_FD_CALLBACK on_ready, void* context) {
  if (fd < 0 || !on_ready) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Queue& q = CurrentQueue();
  // Adding a descriptor again replaces its callback and context, so each appears once. The list
  // belongs to the calling thread, whose message loop runs the callbacks.
  for (WaitFd& f : q.fds) {
    if (f.fd == fd) {
      f.on_ready = on_ready;
      f.context = context;
      return TRUE;
    }
  }
  q.fds.push_back({fd, on_ready, context});
  return TRUE;
}

BOOL win32_RemoveWaitFd(int fd) {
  Queue& q = CurrentQueue();
  auto it = std::find_if(q.fds.begin(), q.fds.end(), [fd](const WaitFd& f) { return f.fd == fd; });
  if (it == q.fds.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Ends the watch only; the descriptor itself stays open and remains the caller's.
  q.fds.erase(it);
  return TRUE;
}
