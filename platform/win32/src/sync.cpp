// Events, mutexes, semaphores, threads and the wait engine.
#include <win32/sync.h>

#include "kernel_object.h"
#include "named_object.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace win32sys {

namespace {

std::mutex g_wait_mutex;
std::condition_variable g_wait_cv;
// Counts the changes announced by notify_waiters. A waiter compares it with the number it saw
// before its attempt, and so notices a change that came before it went to sleep. Guarded by
// g_wait_mutex.
uint64_t g_generation = 0;

uint64_t generation() {
  std::lock_guard<std::mutex> lock(g_wait_mutex);
  return g_generation;
}

// The shared state of a synchronisation object; for a named object it is the
// start of its file, mapped by every process that holds it. Layout is part of
// the documented protocol (README.md).
struct SyncState {
  uint32_t magic;
  uint32_t kind;
  std::atomic<uint32_t> seq;  // bumped on every change that may wake a waiter
  int32_t count;              // event: 1 signalled; semaphore: count; mutex: recursion depth
  int32_t maximum;            // event: 1 manual reset; semaphore: maximum
  uint32_t owner_pid;         // mutex owner
  uint32_t owner_tid;
  uint32_t reserved;
};
// Eight fields of four bytes each. Processes sharing a named object must agree on size and
// offsets, so a field cannot be added or moved on one side alone.
static_assert(sizeof(SyncState) == 32, "shared layout");

constexpr uint32_t kMagic = 0x4f323357;  // "W32O"
// These numbers are stored in the shared files and must keep their values.
enum : uint32_t { kEvent = 1, kMutex = 2, kSemaphore = 3 };

// In this process the thread itself is looked up. For another process only the process is tested:
// signal 0 delivers nothing, and EPERM means that it exists but may not be signalled.
bool thread_alive(pid_t pid, pid_t tid) {
  if (pid == getpid()) {
    std::string task = "/proc/self/task/" + std::to_string(tid);
    struct stat st;
    return stat(task.c_str(), &st) == 0;
  }
  return kill(pid, 0) == 0 || errno == EPERM;
}

// One class serves events, mutexes and semaphores, local or named. state_ points either to local_
// or to the mapped file, so the methods treat both alike, and the stored kind selects the
// behaviour. The *_locked methods need the state locked by the caller.
class SyncObject : public Waitable {
 public:
  // A process-local object.
  SyncObject(uint32_t kind, int32_t count, int32_t maximum) : state_(&local_) {
    std::memset(static_cast<void*>(&local_), 0, sizeof local_);
    local_.magic = kMagic;
    local_.kind = kind;
    local_.count = count;
    local_.maximum = maximum;
    key_ = "local:" + std::to_string(reinterpret_cast<uintptr_t>(this));
  }
  // A named object over its holder's mapped state.
  SyncObject(std::shared_ptr<NamedHolder> holder, SyncState* mapped)
      : holder_(std::move(holder)), state_(mapped) {
    // Two handles to one name may be separate objects, but they share this key, which lets
    // WaitForMultipleObjects spot the duplicate.
    key_ = "named:" + holder_->path();
  }
  // Only a named object's state is a mapping; local_ goes away with the object itself.
  ~SyncObject() override {
    if (holder_) munmap(state_, sizeof(SyncState));
  }

  uint32_t kind() const { return state_->kind; }

  // Handles to one name in this process share the holder and its lock.
  void lock_state() override {
    if (holder_) {
      holder_->lock_state();
    } else {
      mutex_.lock();
    }
  }
  void unlock_state() override {
    if (holder_) {
      holder_->unlock_state();
    } else {
      mutex_.unlock();
    }
  }

  // Tells whether a wait could succeed now, without changing anything. A mutex is ready when it is
  // free, when the caller already owns it, or when its owner has died.
  bool ready_locked() override {
    switch (state_->kind) {
      case kEvent:
      case kSemaphore: return state_->count > 0;
      case kMutex:
        if (state_->count <= 0) return true;
        if (owned_by_caller()) return true;
        return !thread_alive(static_cast<pid_t>(state_->owner_pid), static_cast<pid_t>(state_->owner_tid));
    }
    return false;
  }

  // Takes the object for the caller. Call it only after ready_locked returned true under the same
  // lock, or a semaphore could drop below zero. Returns true only for a mutex whose owner died
  // while holding it.
  bool consume_locked() override {
    switch (state_->kind) {
      case kEvent:
        // An auto-reset event is cleared by the wait that it satisfies, so one waiter gets
        // through. A manual-reset event stays signalled until ResetEvent.
        if (!state_->maximum) state_->count = 0;
        return false;
      case kSemaphore: --state_->count; return false;
      case kMutex: {
        // A repeated wait by the owner only deepens the recursion: going from 1 to 2 means two
        // ReleaseMutex calls are needed.
        if (state_->count > 0 && owned_by_caller()) {
          ++state_->count;
          return false;
        }
        // A count still above zero here belongs to a dead owner, as ready_locked has let the wait
        // through. Its recursion depth is dropped and the new owner starts again at 1.
        bool abandoned = state_->count > 0;
        state_->owner_pid = static_cast<uint32_t>(getpid());
        state_->owner_tid = static_cast<uint32_t>(current_tid());
        state_->count = 1;
        return abandoned;
      }
    }
    return false;
  }

  std::string order_key() const override { return key_; }
  // Null for a local object. wait_on uses this to decide whether changes can come from other
  // processes.
  std::atomic<uint32_t>* change_word() override { return holder_ ? &state_->seq : nullptr; }

  // Call with the state locked, after a change that may release waiters.
  void changed_locked() { state_->seq.fetch_add(1); }
  // Call after unlocking, so that woken waiters do not run straight into the held lock. The futex
  // wake reaches waiters on a named object in other processes, notify_waiters those of this
  // process.
  void after_change() {
    if (holder_) wake_word(&state_->seq);
    notify_waiters();
  }

  SyncState* state() { return state_; }
  // Both numbers must match, so another thread of the same process is not the owner.
  bool owned_by_caller() const {
    return state_->owner_pid == static_cast<uint32_t>(getpid()) &&
           state_->owner_tid == static_cast<uint32_t>(current_tid());
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<NamedHolder> holder_;
  SyncState local_;
  // Set once by the constructor. As it may point into this very object, the object must not be
  // copied or moved; make_shared builds it in place.
  SyncState* state_;
  std::string key_;
};

// Creates (create = true) or opens a synchronisation object; a null or empty
// name gives a process-local one.
HANDLE make_sync(uint32_t kind, const char* name, bool create, int32_t count, int32_t maximum, bool initial_owner) {
  if (!name || !*name) {
    if (!create) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto object = std::make_shared<SyncObject>(kind, count, maximum);
    // Takes the new mutex through the same path as a wait, which leaves the calling thread as
    // owner with a count of 1.
    if (kind == kMutex && initial_owner) {
      object->lock_state();
      object->consume_locked();
      object->unlock_state();
    }
    SetLastError(ERROR_SUCCESS);
    return insert_handle(object);
  }
  // Run by NamedHolder::open on the object's file. With fresh set it writes the first state,
  // otherwise it checks the one found there. Returns 0 or a Win32 error code.
  auto init = [&](int fd, bool fresh) -> DWORD {
    if (fresh) {
      SyncState st;
      std::memset(static_cast<void*>(&st), 0, sizeof st);
      st.magic = kMagic;
      st.kind = kind;
      st.count = count;
      st.maximum = maximum;
      // Initial ownership is granted only when the object is new. A caller that finds an existing
      // mutex does not own it and must wait for it.
      if (kind == kMutex && initial_owner) {
        st.count = 1;
        st.owner_pid = static_cast<uint32_t>(getpid());
        st.owner_tid = static_cast<uint32_t>(current_tid());
      }
      if (ftruncate(fd, 0) != 0 || pwrite(fd, &st, sizeof st, 0) != static_cast<ssize_t>(sizeof st)) {
        return ERROR_NOT_ENOUGH_MEMORY;
      }
      return 0;
    }
    SyncState st;
    // A file too short for the state, or without the magic number, is refused before it gets
    // mapped.
    if (pread(fd, &st, sizeof st, 0) != static_cast<ssize_t>(sizeof st) || st.magic != kMagic) {
      return ERROR_INVALID_HANDLE;
    }
    // One namespace for all kinds: a name taken by another kind is refused.
    return st.kind == kind ? 0 : ERROR_INVALID_HANDLE;
  };
  bool created = false;
  DWORD error = 0;
  auto holder = NamedHolder::open(NamedHolder::Store::kSyncDir, map_object_name(name), create, init, &created, &error);
  if (!holder) {
    SetLastError(error);
    return nullptr;
  }
  // MAP_SHARED makes changes visible to the other processes that map this file. The SyncObject
  // takes over the mapping and unmaps it at its end.
  void* mem = mmap(nullptr, sizeof(SyncState), PROT_READ | PROT_WRITE, MAP_SHARED, holder->fd(), 0);
  if (mem == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto object = std::make_shared<SyncObject>(holder, static_cast<SyncState*>(mem));
  HANDLE h = insert_handle(object);
  // An existing object still gives a valid handle; only the last error tells the caller that it
  // was not created. It is set last so that the steps before cannot overwrite it.
  SetLastError(create && !created ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// The returned pointer keeps the object alive even if another thread closes the handle meanwhile.
// A handle to another kind of object is treated like an invalid one.
std::shared_ptr<SyncObject> sync_of_kind(HANDLE h, uint32_t kind) {
  auto object = lookup_as<SyncObject>(h);
  if (!object || object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

void futex_wait(std::atomic<uint32_t>* word, uint32_t expected, std::chrono::nanoseconds timeout) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
  // The kernel sleeps only if the word still equals expected, so a change made just before returns
  // at once. FUTEX_WAIT without the private flag works across processes. The result is ignored,
  // because the caller tries again after any wake, signal or timeout.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected, &ts, nullptr, 0);
}

// Tries to satisfy the wait once; returns the Win32 result or WAIT_TIMEOUT.
DWORD attempt(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all) {
  if (!wait_all) {
    // Objects are locked one at a time, and the lowest ready index wins. Testing and taking happen
    // under one lock, so no other waiter can slip in between.
    for (size_t i = 0; i < objects.size(); ++i) {
      Waitable& o = *objects[i];
      o.lock_state();
      bool ready = o.ready_locked();
      bool abandoned = ready && o.consume_locked();
      o.unlock_state();
      if (ready) {
        // The index is added to the result: with the third object ready it is WAIT_OBJECT_0 + 2,
        // or WAIT_ABANDONED_0 + 2 for an abandoned mutex.
        return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
      }
    }
    return WAIT_TIMEOUT;
  }
  // A wait for all holds the locks together. Taking them in key order rather than handle order
  // keeps two waits on the same objects, listed as A, B and B, A, from each holding what the other
  // needs.
  std::vector<size_t> order(objects.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return objects[a]->order_key() < objects[b]->order_key(); });
  for (size_t i : order) objects[i]->lock_state();
  bool all_ready = true;
  // Nothing is taken unless the whole set is ready, so a failed attempt leaves the objects as they
  // were.
  for (size_t i : order) {
    if (!objects[i]->ready_locked()) {
      all_ready = false;
      break;
    }
  }
  DWORD result = WAIT_TIMEOUT;
  if (all_ready) {
    size_t first_abandoned = objects.size();
    for (size_t i = 0; i < objects.size(); ++i) {
      // consume_locked must stay on the left of the &&: each object has to be taken even after an
      // abandoned one was found. The loop runs in handle order, so the lowest abandoned index is
      // reported.
      if (objects[i]->consume_locked() && first_abandoned == objects.size()) first_abandoned = i;
    }
    result = first_abandoned < objects.size() ? static_cast<DWORD>(WAIT_ABANDONED_0 + first_abandoned) : WAIT_OBJECT_0;
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) objects[*it]->unlock_state();
  return result;
}

DWORD wait_on(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all, DWORD milliseconds) {
  using clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  std::atomic<uint32_t>* shared_word = nullptr;
  bool any_shared = false;
  // The word found here is slept on only when the wait has a single object; with more, it merely
  // marks the set as shared.
  for (auto& o : objects) {
    if (auto* w = o->change_word()) {
      if (!shared_word) shared_word = w;
      any_shared = true;
    }
  }
  for (;;) {
    // Both counters are read before the attempt. A change that follows the attempt then differs
    // from these values and cuts the sleep short; read afterwards, it would be missed.
    uint64_t gen = generation();
    uint32_t seq = shared_word ? shared_word->load() : 0;
    DWORD r = attempt(objects, wait_all);
    if (r != WAIT_TIMEOUT) return r;
    auto now = clock::now();
    // Checked after the attempt, so a timeout of 0 still tries once, and a wait that has run out
    // gets a last try.
    if (!forever && now >= deadline) return WAIT_TIMEOUT;
    // An endless wait sleeps in pieces of an hour and simply loops.
    auto remaining = forever ? std::chrono::nanoseconds(std::chrono::hours(1)) : deadline - now;
    if (any_shared) {
      // Other processes cannot reach our condition variable: a lone shared
      // object sleeps on its futex word, a mix re-checks every few ms. The
      // slice also notices a mutex owner that died.
      auto slice = std::chrono::nanoseconds(objects.size() == 1 ? std::chrono::milliseconds(100)
                                                                : std::chrono::milliseconds(5));
      // The sleep never passes the deadline: a lone shared object with 30 ms left waits 30 ms, not
      // 100.
      auto t = std::min<std::chrono::nanoseconds>(slice, remaining);
      if (objects.size() == 1) {
        futex_wait(shared_word, seq, t);
      } else {
        std::unique_lock<std::mutex> lock(g_wait_mutex);
        // A change in this process ends the slice early; one made by another process is found by
        // the next attempt.
        g_wait_cv.wait_for(lock, t, [&] { return g_generation != gen; });
      }
    } else {
      std::unique_lock<std::mutex> lock(g_wait_mutex);
      g_wait_cv.wait_for(lock, remaining, [&] { return g_generation != gen; });
    }
  }
}

// A thread started by CreateThread; signalled when its function returned.
class ThreadObject : public Waitable {
 public:
  void lock_state() override { mutex_.lock(); }
  void unlock_state() override { mutex_.unlock(); }
  bool ready_locked() override { return finished_; }
  // Nothing is used up: a finished thread stays signalled for later waits.
  bool consume_locked() override { return false; }
  std::string order_key() const override { return "local:" + std::to_string(reinterpret_cast<uintptr_t>(this)); }

  std::mutex mutex_;
  // Used with started_ to hold start_thread back until the new thread has stored its ID.
  std::condition_variable started_cv_;
  bool started_ = false;
  bool finished_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  pid_t tid_ = 0;
  LPTHREAD_START_ROUTINE start_ = nullptr;
  LPVOID parameter_ = nullptr;
};

// Carries a counted reference through the void* argument of pthread_create.
struct ThreadStart {
  std::shared_ptr<ThreadObject> object;  // owned by the new thread
};

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // This reference keeps the object alive while the thread runs, even after its handle was closed.
  std::shared_ptr<ThreadObject> self = std::move(start->object);
  start.reset();
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->tid_ = current_tid();
    self->started_ = true;
  }
  self->started_cv_.notify_all();
  // Runs without the lock, so waits and GetExitCodeThread on this thread are not held up.
  DWORD code = self->start_(self->parameter_);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Stored under the same lock as finished_, so whoever sees the thread finished also reads its
    // final exit code.
    self->exit_code_ = code;
    self->finished_ = true;
  }
  notify_waiters();
  return nullptr;
}

HANDLE start_thread(SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, DWORD* tid) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Refused because thread_main starts the routine right away. The other creation flags are
  // ignored.
  if (flags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->start_ = start;
  object->parameter_ = parameter;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Windows threads run on after their handle is closed: nobody joins them.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size > 0) {
    // pthread_attr_setstacksize rejects sizes below the minimum, so small requests are raised to
    // it. A size of 0 keeps the system's default.
    size_t size = std::max<size_t>(stack_size, static_cast<size_t>(PTHREAD_STACK_MIN));
    pthread_attr_setstacksize(&attr, size);
  }
  // Once pthread_create succeeds, the new thread frees this; on failure it is freed here.
  auto* arg = new ThreadStart{object};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> lock(object->mutex_);
    // pthread_create does not give the kernel's thread ID, so wait until the thread has stored it.
    // The predicate also covers a thread that got there before this wait began.
    object->started_cv_.wait(lock, [&] { return object->started_; });
    if (tid) *tid = static_cast<DWORD>(object->tid_);
  }
  return insert_handle(object);
}

// A recursive mutex, since a thread may enter a critical section that it already holds.
struct CriticalSectionImpl {
  std::recursive_mutex mutex;
};

}  // namespace

void notify_waiters() {
  {
    // Raised under the mutex, so that a waiter between its check and its sleep cannot miss the
    // change. All are woken because they wait for different objects, and each must try its own
    // again.
    std::lock_guard<std::mutex> lock(g_wait_mutex);
    ++g_generation;
  }
  g_wait_cv.notify_all();
}

void wake_word(std::atomic<uint32_t>* word) {
  // Wakes all sleepers on the word; those that find nothing to take go back to sleep in wait_on.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, std::numeric_limits<int>::max(), nullptr,
          nullptr, 0);
}

}  // namespace win32sys

using namespace win32sys;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id) {
  return start_thread(stack_size, start, parameter, creation_flags, thread_id);
}

uintptr_t _beginthreadex(void*, unsigned stack_size, unsigned(WINAPI* start)(void*), void* arg, unsigned init_flag,
                         unsigned* thread_id) {
  // Same signature shape as a thread routine: unsigned and DWORD are both 32 bits.
  static_assert(sizeof(unsigned) == sizeof(DWORD), "thread routine result");
  DWORD tid = 0;
  HANDLE h = start_thread(stack_size, reinterpret_cast<LPTHREAD_START_ROUTINE>(start), arg, init_flag, &tid);
  // A failed start leaves 0 here, and the function then returns 0, the null handle.
  if (thread_id) *thread_id = tid;
  return reinterpret_cast<uintptr_t>(h);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  auto object = lookup_as<ThreadObject>(thread);
  if (!object || !exit_code) {
    // An invalid handle is reported ahead of a null exit_code. For a running thread the code read
    // below is STILL_ACTIVE.
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(object->mutex_);
  *exit_code = object->exit_code_;
  return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(current_tid()); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    // pause returns after a signal handler has run, hence the loop.
    for (;;) pause();
  }
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) { return WaitForMultipleObjects(1, &handle, FALSE, milliseconds); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Holding the objects here keeps them alive for the whole wait, even if a handle is closed
  // meanwhile.
  std::vector<std::shared_ptr<Waitable>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto w = lookup_as<Waitable>(handles[i]);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // The keys are compared, not the handles, so two handles to one named object are caught too. A
    // wait for any may list an object twice, as it locks one at a time.
    if (wait_all && std::any_of(objects.begin(), objects.end(),
                                [&](const std::shared_ptr<Waitable>& o) { return o->order_key() == w->order_key(); })) {
      // Locking one object twice would deadlock; Windows refuses it too.
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(w));
  }
  return wait_on(objects, wait_all != FALSE, milliseconds);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  // The state goes in as the count and the reset mode as the maximum, the way SyncState stores an
  // event.
  return make_sync(kEvent, name, true, initial_state ? 1 : 0, manual_reset ? 1 : 0, false);
}
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  std::string n = to_utf8(name);
  // Null is passed on as null, which make_sync takes as a local object.
  return CreateEventA(sa, manual_reset, initial_state, name ? n.c_str() : nullptr);
}
HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return make_sync(kEvent, name, false, 0, 0, false); }
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name) {
  std::string n = to_utf8(name);
  return OpenEventA(access, inherit, name ? n.c_str() : nullptr);
}

static BOOL set_event_state(HANDLE event, int32_t value) {
  auto object = sync_of_kind(event, kEvent);
  if (!object) return FALSE;
  object->lock_state();
  // Stored, not added: setting an event twice before a wait still releases an auto-reset waiter
  // only once.
  object->state()->count = value;
  object->changed_locked();
  object->unlock_state();
  // Clearing an event cannot satisfy a wait, so only setting it wakes anyone.
  if (value) object->after_change();
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return set_event_state(event, 1); }
BOOL ResetEvent(HANDLE event) { return set_event_state(event, 0); }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  return make_sync(kMutex, name, true, 0, 0, initial_owner != FALSE);
}
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner, LPCWSTR name) {
  std::string n = to_utf8(name);
  return CreateMutexA(sa, initial_owner, name ? n.c_str() : nullptr);
}
HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) { return make_sync(kMutex, name, false, 0, 0, false); }
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name) {
  std::string n = to_utf8(name);
  return OpenMutexA(access, inherit, name ? n.c_str() : nullptr);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = sync_of_kind(mutex, kMutex);
  if (!object) return FALSE;
  object->lock_state();
  SyncState* st = object->state();
  // Only the owning thread may release, and a free mutex cannot be released at all.
  if (st->count <= 0 || !object->owned_by_caller()) {
    object->unlock_state();
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // Undoes one level of recursion: from 2 to 1 the caller keeps the mutex, and only from 1 to 0 do
  // waiters get their chance.
  bool freed = --st->count == 0;
  if (freed) {
    st->owner_pid = 0;
    st->owner_tid = 0;
    object->changed_locked();
  }
  object->unlock_state();
  if (freed) object->after_change();
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCSTR name) {
  // The maximum must be at least 1 and the start within 0 to maximum: 3 of 2 is refused, 0 of 2
  // starts empty.
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return make_sync(kSemaphore, name, true, initial_count, maximum_count, false);
}
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initial_count, LONG maximum_count, LPCWSTR name) {
  std::string n = to_utf8(name);
  return CreateSemaphoreA(sa, initial_count, maximum_count, name ? n.c_str() : nullptr);
}
HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) { return make_sync(kSemaphore, name, false, 0, 0, false); }
HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name) {
  std::string n = to_utf8(name);
  return OpenSemaphoreA(access, inherit, name ? n.c_str() : nullptr);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count) {
  auto object = sync_of_kind(semaphore, kSemaphore);
  if (!object) return FALSE;
  if (release_count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  object->lock_state();
  SyncState* st = object->state();
  // Added in 64 bits, as the sum could overflow 32: a count of 1 plus 2147483647 gives 2147483648
  // and is refused. A release goes through whole or not at all, so 2 more on a count of 2 with a
  // maximum of 3 changes nothing.
  if (static_cast<int64_t>(st->count) + release_count > st->maximum) {
    object->unlock_state();
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  // Read under the lock and written only when the release succeeds.
  if (previous_count) *previous_count = st->count;
  st->count += release_count;
  object->changed_locked();
  object->unlock_state();
  object->after_change();
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  // Allocated here and freed by DeleteCriticalSection, so each call needs its matching delete. The
  // section must be initialised before it is entered.
  section->impl = new CriticalSectionImpl;
  section->RecursionCount = 0;
  section->OwningThread = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  // The spin count is ignored; entering goes straight to the mutex.
  InitializeCriticalSection(section);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<CriticalSectionImpl*>(section->impl)->mutex.lock();
  // Updated only once the mutex is held, so the owner alone writes these two fields.
  ++section->RecursionCount;
  section->OwningThread = GetCurrentThreadId();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!static_cast<CriticalSectionImpl*>(section->impl)->mutex.try_lock()) return FALSE;
  ++section->RecursionCount;
  section->OwningThread = GetCurrentThreadId();
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // Must come before the unlock, after which another thread may enter and write its own values.
  // Leaving from depth 2 keeps the owner; leaving from depth 1 clears it.
  if (--section->RecursionCount == 0) section->OwningThread = 0;
  static_cast<CriticalSectionImpl*>(section->impl)->mutex.unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  // No thread may hold or be waiting for the section at this point, since its mutex is destroyed
  // here.
  delete static_cast<CriticalSectionImpl*>(section->impl);
  section->impl = nullptr;
}
