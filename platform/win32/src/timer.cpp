// Window timers (WM_TIMER on the owning thread) and multimedia timers (one
// callback thread of the layer).
#include "window_internal.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

namespace win32_detail {

// Runs two kinds of timers. SetTimer and KillTimer edit the timer list of a message queue under
// its lock, and TakeDueTimerLocked turns the earliest due entry that passes the filter into a
// WM_TIMER message. The timeSetEvent family goes to one MediaTimers object, whose thread sleeps
// until the earliest entry is due and calls its callback with the lock released. For window timers
// the registry lock is taken before the queue lock, and changes must keep that order.
POINT CursorPosition();  // monitor.cpp

// Works on q.timers without locking, so the caller must hold q.m. With remove false nothing is
// rescheduled and the same timer can be found again; with it true, a 100 ms timer due at 1000 and
// taken at 1350 is next due at 1450.
bool TakeDueTimerLocked(Queue& q, const Filter& filter, bool remove, MSG* out) {
  uint64_t now = NowMs();
  Timer* best = nullptr;
  for (Timer& t : q.timers) {
    if (t.due > now || !filter.Matches(t.hwnd, WM_TIMER)) continue;
    if (!best || t.due < best->due) best = &t;
  }
  if (!best) return false;
  *out = MSG{best->hwnd,      WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc),
             TickCount(), CursorPosition()};
  // Rescheduled from now, so a late loop gets one WM_TIMER, not a burst.
  if (remove) best->due = now + best->interval;
  return true;
}

}  // namespace win32_detail

using namespace win32_detail;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  if (elapse_ms < USER_TIMER_MINIMUM) elapse_ms = USER_TIMER_MINIMUM;
  if (elapse_ms > USER_TIMER_MAXIMUM) elapse_ms = USER_TIMER_MAXIMUM;
  uint64_t due = NowMs() + elapse_ms;
  if (hwnd) {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->thread_id != CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    Queue& q = *w->queue;
    std::lock_guard<std::mutex> lock(q.m);
    // Setting an existing window and id pair replaces its interval and callback and restarts the
    // wait, instead of adding a second entry.
    for (Timer& t : q.timers) {
      if (t.hwnd == hwnd && t.id == id) {
        t.interval = elapse_ms;
        t.proc = proc;
        t.due = due;
        return id ? id : 1;
      }
    }
    q.timers.push_back(Timer{hwnd, id, elapse_ms, proc, due});
    return id ? id : 1;
  }
  Queue& q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q.m);
  if (id) {
    for (Timer& t : q.timers) {
      if (!t.hwnd && t.id == id) {
        t.interval = elapse_ms;
        t.proc = proc;
        t.due = due;
        return id;
      }
    }
  }
  // A thread timer takes a fresh id that no thread timer of this queue uses.
  for (;;) {
    // The counter may wrap: 0 is skipped because callers read it as failure, and ids still in use
    // are passed over.
    UINT_PTR fresh = q.next_thread_timer++;
    if (fresh == 0) continue;
    bool used = false;
    for (const Timer& t : q.timers) used = used || (!t.hwnd && t.id == fresh);
    if (used) continue;
    q.timers.push_back(Timer{nullptr, fresh, elapse_ms, proc, due});
    return fresh;
  }
}

// Both window and id must match, so a thread timer is only found with a null window, on the
// calling thread's own queue.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto erase = [&](Queue& q) {
    std::lock_guard<std::mutex> lock(q.m);
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
      if (it->hwnd == hwnd && it->id == id) {
        q.timers.erase(it);
        return TRUE;
      }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  };
  if (!hwnd) return erase(CurrentQueue());
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return erase(*w->queue);
}

namespace {

// The multimedia timer thread. Started by the first timeSetEvent and joined
// when the library is unloaded or the process exits.
class MediaTimers {
 public:
  ~MediaTimers() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      // exit() called from a callback: this thread cannot join itself.
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  // Returns 0 once shutdown has begun, else an id that is neither 0 nor in use. The thread starts
  // with the first timer, and the notify wakes it in case the new entry is due before the one it
  // waits for.
  UINT Add(UINT delay, bool periodic, LPTIMECALLBACK proc, DWORD_PTR user) {
    std::lock_guard<std::mutex> lock(m_);
    if (stop_) return 0;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    UINT id;
    do {
      id = next_id_++;
    } while (id == 0 || entries_.count(id));
    entries_[id] = Entry{delay, periodic, proc, user, Clock::now() + std::chrono::milliseconds(delay)};
    cv_.notify_all();
    return id;
  }

  bool Kill(UINT id) {
    std::unique_lock<std::mutex> lock(m_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    cv_.notify_all();
    // Waits out a callback of this id in progress, so that none is running when the caller goes
    // on. On the timer thread itself that wait would never end, so it is skipped.
    if (std::this_thread::get_id() != thread_.get_id()) {
      cv_.wait(lock, [&] { return running_ != id; });
    }
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    UINT delay;
    bool periodic;
    LPTIMECALLBACK proc;
    DWORD_PTR user;
    Clock::time_point due;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
      if (entries_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.due < next->second.due) next = it;
      }
      Clock::time_point now = Clock::now();
      if (next->second.due > now) {
        Clock::time_point due = next->second.due;  // the entry may go while we wait
        cv_.wait_until(lock, due);
        continue;
      }
      UINT id = next->first;
      Entry e = next->second;
      if (e.periodic) {
        // Keeps the period without drift; after a long stall it starts over.
        next->second.due += std::chrono::milliseconds(e.delay);
        // A 20 ms timer due at 1000 and handled at 1005 is next due at 1020; handled at 1050, 1020
        // has passed, so it becomes 1070.
        if (next->second.due <= now) next->second.due = now + std::chrono::milliseconds(e.delay);
      } else {
        entries_.erase(next);
      }
      // The callback runs unlocked so it can add or kill timers itself; running_ tells Kill on
      // other threads which id to wait for.
      running_ = id;
      lock.unlock();
      e.proc(id, 0, e.user, 0, 0);
      lock.lock();
      running_ = 0;
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  bool stop_ = false;
  std::map<UINT, Entry> entries_;
  UINT next_id_ = 1;
  UINT running_ = 0;
};

MediaTimers& TheMediaTimers() {
  static MediaTimers timers;
  return timers;
}

}  // namespace

MMRESULT timeSetEvent(UINT delay_ms, UINT resolution_ms, LPTIMECALLBACK proc, DWORD_PTR user,
                      UINT flags) {
  (void)resolution_ms;
  if (!proc || delay_ms < 1 || delay_ms > 1000000) return 0;
  // With these flags proc would be an event handle, not a function to call.
  if (flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) return 0;
  return TheMediaTimers().Add(delay_ms, (flags & TIME_PERIODIC) != 0, proc, user);
}

MMRESULT timeKillEvent(UINT timer_id) {
  return TheMediaTimers().Kill(timer_id) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}

MMRESULT timeBeginPeriod(UINT period_ms) {
  // Only the range is checked; nothing about the timers changes.
  return period_ms >= 1 && period_ms <= 1000000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT period_ms) {
  return period_ms >= 1 && period_ms <= 1000000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

DWORD timeGetTime() { return TickCount(); }
