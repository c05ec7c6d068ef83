// Timer queues on one timer thread of the layer.
#include <windows.h>
#include <win32/timer_queue.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kernel_object.h"

namespace {

// Runs the callbacks of timer queues on one thread, one at a time. Handles refer to small objects
// that hold only ids; the timers themselves live in the map of a single TimerThread, under its
// mutex. Creating a timer makes its id and handle before Add schedules it. Deleting goes through
// Remove, which drops the entries and deals with a callback still running, and then Finish, which
// closes the handles and turns the outcome into TRUE or ERROR_IO_PENDING.
struct QueueObject : win32sys::KernelObject {
  explicit QueueObject(uint64_t id) : id(id) {}
  const uint64_t id;
};

struct TimerObject : win32sys::KernelObject {
  TimerObject(uint64_t id, uint64_t queue) : id(id), queue(queue) {}
  const uint64_t id;
  const uint64_t queue;
};

bool IsEvent(HANDLE completion) { return completion && completion != INVALID_HANDLE_VALUE; }

class TimerThread {
 public:
  // Ids start at 1, so 0 is free to mean the queue that needs no creation and no lookup in
  // queues_.
  static constexpr uint64_t kDefaultQueue = 0;

  ~TimerThread() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (!thread_.joinable()) return;
    if (OnTimerThread()) {
      // exit() called from a callback: this thread cannot join itself.
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  uint64_t NewQueue() {
    std::lock_guard<std::mutex> lock(m_);
    if (stop_) return 0;
    uint64_t id = next_id_++;
    queues_.insert(id);
    return id;
  }

  // Taken apart from Add because the handle object must hold the id before the timer can fire.
  // Queues and timers share the counter, so a queue and a timer do not get the same id.
  uint64_t NewTimerId() {
    std::lock_guard<std::mutex> lock(m_);
    return next_id_++;
  }

  bool Add(uint64_t id, HANDLE handle, uint64_t queue, WAITORTIMERCALLBACK callback, PVOID parameter, DWORD due_ms,
           DWORD period_ms) {
    std::lock_guard<std::mutex> lock(m_);
    // The queue may have been deleted since the caller looked it up, so it is checked again under
    // the lock.
    if (stop_ || (queue != kDefaultQueue && !queues_.count(queue))) return false;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    timers_[id] = Entry{handle, queue, callback, parameter, period_ms, Clock::now() + std::chrono::milliseconds(due_ms),
                        true};
    cv_.notify_all();
    return true;
  }

  // Stops the timer (or, with `whole_queue`, every timer of the queue and
  // the queue). True when no callback of it runs on return. `handles` gets
  // the handles of the timers removed.
  bool Remove(uint64_t id, bool whole_queue, HANDLE completion, std::vector<HANDLE>* handles) {
    std::unique_lock<std::mutex> lock(m_);
    // id is a queue id or a timer id depending on whole_queue; the same test picks the entries to
    // erase and recognises the running callback.
    auto mine = [&](uint64_t timer, uint64_t queue) { return whole_queue ? queue == id : timer == id; };
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (mine(it->first, it->second.queue)) {
        handles->push_back(it->second.handle);
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
    if (whole_queue) queues_.erase(id);
    cv_.notify_all();
    // running_queue_ is kept separately because the running timer's entry may just have been
    // erased above.
    const bool running = running_timer_ && mine(running_timer_, running_queue_);
    if (!running) {
      lock.unlock();
      if (IsEvent(completion)) SetEvent(completion);
      return true;
    }
    // The running callback is the caller's own: waiting would never end.
    if (OnTimerThread()) return false;
    if (completion == INVALID_HANDLE_VALUE) {
      // INVALID_HANDLE_VALUE asks for a blocking delete. Once the running callback ends no other
      // can start, as the entries are already gone.
      cv_.wait(lock, [&] { return !running_timer_ || !mine(running_timer_, running_queue_); });
      return true;
    }
    if (completion) pending_events_.push_back(PendingEvent{id, whole_queue, completion});
    return false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    HANDLE handle;
    uint64_t queue;
    WAITORTIMERCALLBACK callback;
    PVOID parameter;
    DWORD period_ms;
    Clock::time_point due;
    bool active;  // a one-shot timer that fired stays until it is deleted
  };
  struct PendingEvent {
    uint64_t id;
    bool whole_queue;
    HANDLE event;
  };

  bool OnTimerThread() const { return thread_.get_id() == std::this_thread::get_id(); }

  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // One-shot timers that fired are still in the map, so that deleting them or their queue
        // finds their handles; being inactive, they are passed over here.
        if (it->second.active && (next == timers_.end() || it->second.due < next->second.due)) next = it;
      }
      if (next == timers_.end()) {
        cv_.wait(lock);
        continue;
      }
      const Clock::time_point now = Clock::now();
      if (next->second.due > now) {
        const Clock::time_point due = next->second.due;  // the entry may go while we wait
        cv_.wait_until(lock, due);
        continue;
      }
      Entry& e = next->second;
      if (e.period_ms) {
        // Keeps the period without drift; after a long stall it starts over.
        e.due += std::chrono::milliseconds(e.period_ms);
        // With a 50 ms period and due at 200, a timer handled at 210 is next due at 250; handled
        // at 400, 250 has passed, so it becomes 450.
        if (e.due <= now) e.due = now + std::chrono::milliseconds(e.period_ms);
      } else {
        e.active = false;
      }
      running_timer_ = next->first;
      running_queue_ = e.queue;
      // Copied while locked: once the lock is released, Remove may erase the entry and leave e
      // dangling.
      const WAITORTIMERCALLBACK callback = e.callback;
      const PVOID parameter = e.parameter;
      lock.unlock();
      callback(parameter, TRUE);
      lock.lock();
      std::vector<HANDLE> done;
      for (auto it = pending_events_.begin(); it != pending_events_.end();) {
        // Events waiting for this timer or its queue are collected before the running ids are
        // cleared, since the match needs them.
        if (it->whole_queue ? it->id == running_queue_ : it->id == running_timer_) {
          done.push_back(it->event);
          it = pending_events_.erase(it);
        } else {
          ++it;
        }
      }
      running_timer_ = 0;
      running_queue_ = 0;
      cv_.notify_all();
      if (!done.empty()) {
        lock.unlock();
        for (HANDLE event : done) SetEvent(event);
        lock.lock();
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  bool stop_ = false;
  uint64_t next_id_ = 1;
  std::set<uint64_t> queues_;
  std::map<uint64_t, Entry> timers_;
  std::vector<PendingEvent> pending_events_;
  uint64_t running_timer_ = 0;
  uint64_t running_queue_ = 0;
};

TimerThread& Timers() {
  static TimerThread timers;
  return timers;
}

// The handles are closed even while a callback still runs, because the timers are already
// unscheduled. ERROR_IO_PENDING then says that the delete went through but a callback has not
// finished.
BOOL Finish(bool done, const std::vector<HANDLE>& handles) {
  for (HANDLE h : handles) win32sys::erase_handle(h);
  if (done) return TRUE;
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

}  // namespace

HANDLE CreateTimerQueue() {
  const uint64_t id = Timers().NewQueue();
  if (!id) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return win32sys::insert_handle(std::make_shared<QueueObject>(id));
}

BOOL CreateTimerQueueTimer(PHANDLE new_timer, HANDLE timer_queue, WAITORTIMERCALLBACK callback, PVOID parameter,
                           DWORD due_ms, DWORD period_ms, ULONG) {
  if (!new_timer || !callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t queue = TimerThread::kDefaultQueue;
  if (timer_queue) {
    auto q = win32sys::lookup_as<QueueObject>(timer_queue);
    if (!q) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    queue = q->id;
  }
  const uint64_t id = Timers().NewTimerId();
  HANDLE handle = win32sys::insert_handle(std::make_shared<TimerObject>(id, queue));
  // Stored first: a callback due at once may already read it.
  *new_timer = handle;
  // On failure the handle is taken back, so the caller is left with null and nothing to delete.
  if (!Timers().Add(id, handle, queue, callback, parameter, due_ms, period_ms)) {
    win32sys::erase_handle(handle);
    *new_timer = nullptr;
    SetLastError(ERROR_INVALID_HANDLE);  // the queue is being deleted
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteTimerQueueTimer(HANDLE timer_queue, HANDLE timer, HANDLE completion) {
  auto t = win32sys::lookup_as<TimerObject>(timer);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  uint64_t queue = TimerThread::kDefaultQueue;
  if (timer_queue) {
    auto q = win32sys::lookup_as<QueueObject>(timer_queue);
    if (!q) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    queue = q->id;
  }
  // A timer must be deleted through the queue it was created on; a null queue stands for the
  // default one.
  if (queue != t->queue) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HANDLE> handles;
  const bool done = Timers().Remove(t->id, false, completion, &handles);
  return Finish(done, handles);
}

BOOL DeleteTimerQueueEx(HANDLE timer_queue, HANDLE completion) {
  auto q = win32sys::lookup_as<QueueObject>(timer_queue);
  if (!q) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Starts with the queue's own handle; Remove appends those of its timers, so Finish closes them
  // all.
  std::vector<HANDLE> handles{timer_queue};
  const bool done = Timers().Remove(q->id, true, completion, &handles);
  return Finish(done, handles);
}

// A null completion neither waits nor signals, so this returns FALSE with ERROR_IO_PENDING while a
// callback of the queue runs.
BOOL DeleteTimerQueue(HANDLE timer_queue) { return DeleteTimerQueueEx(timer_queue, nullptr); }
