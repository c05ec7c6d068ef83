// The signature pen library over its virtual pen. Its thread starts with
// the first registered callback and stops when the last one goes.
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pens/SignVirtualPen.h"
#include "pens/libSign.h"
#include "vendor_thread.h"

namespace {

// Keeps one pen's state, one data callback and one notify callback behind a single mutex, and
// turns the virtual pen's calls into callback calls on a worker thread. A pen event posts a task;
// the task looks up the callback under the mutex, counts itself in calls_running and calls out
// with the mutex released. Unregistering clears the pointer first and then waits for that count to
// reach zero. Points are delivered only after a plug followed by signOpenDevice, while
// notifications need just a registered callback.
struct Library {
  std::mutex mutex;
  std::condition_variable calls_done;
  bool plugged = false;
  bool opened = false;
  SignDeviceInfo info{};
  SignDataCallBack data = nullptr;
  SignDevNotifyCallBack notify = nullptr;
  int32_t data_handle = 0;
  int32_t notify_handle = 0;
  int32_t next_handle = 1;
  int calls_running = 0;
  std::shared_ptr<pens::VendorThread> thread;

  ~Library() { StopThread(); }

  void StopThread() {
    std::shared_ptr<pens::VendorThread> stopping;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping.swap(thread);
    }
    // Stop runs with the mutex released because posted tasks take that mutex themselves.
    if (stopping) stopping->Stop();
  }

  void StartThreadLocked() {
    if (!thread) thread = std::make_shared<pens::VendorThread>();
  }

  // Waits until no callback runs, unless the caller is that callback.
  void WaitCallsLocked(std::unique_lock<std::mutex>& lock) {
    // A callback that unregisters itself is still counted, so calls_running would stay at 1 and
    // the wait would never end.
    if (thread && thread->OnThread()) return;
    // The wait releases the mutex, which CallDone needs to lower the count.
    calls_done.wait(lock, [this] { return calls_running == 0; });
  }
};

Library& Lib() {
  static Library library;
  return library;
}

void CallDone() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (--lib.calls_running == 0) lib.calls_done.notify_all();
}

void SendNotify(int state) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  // With no thread the event is dropped, not kept: a pen plugged before any registration is found
  // through signGetDeviceStatus instead.
  if (!lib.thread) return;
  lib.thread->Post([state] {
    Library& lib = Lib();
    SignDevNotifyCallBack notify;
    {
      std::lock_guard<std::mutex> lock(lib.mutex);
      notify = lib.notify;
      if (!notify) return;
      // Counted under the same lock that read the pointer, so an unregister either clears it
      // before this task reads it or sees the count and waits.
      ++lib.calls_running;
    }
    notify(0, 0, state);
    CallDone();
  });
}

void SendPoint(int state, int x, int y) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!lib.thread) return;
  lib.thread->Post([state, x, y] {
    Library& lib = Lib();
    SignDataCallBack data;
    {
      std::lock_guard<std::mutex> lock(lib.mutex);
      data = lib.data;
      // Checked at delivery, not when posted: points still queued when the pen is closed or
      // unplugged are discarded.
      if (!data || !lib.opened) return;
      ++lib.calls_running;
    }
    // Coordinates keep their low 16 bits, so 65537 arrives as 1. With x 1000 and y 2000 on a
    // little-endian machine, packed becomes 0x03E80000 and 0x000007D0.
    uint16_t words[4] = {0, static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0};
    uint32_t packed[2];
    std::memcpy(packed, words, sizeof(packed));
    data(1, 0, 0, 0, state, packed[0], packed[1], 0, 0);
    CallDone();
  });
}

}  // namespace

extern "C" {

int signInitialize() { return 0; }

int signClean() {
  Library& lib = Lib();
  {
    std::unique_lock<std::mutex> lock(lib.mutex);
    // Clearing the pointers before waiting makes tasks still queued return without calling out.
    lib.data = nullptr;
    lib.notify = nullptr;
    lib.opened = false;
    lib.WaitCallsLocked(lock);
  }
  lib.StopThread();
  return 0;
}

int signGetDeviceStatus() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  return lib.plugged ? 0 : 1;
}

int signOpenDevice() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.opened = lib.plugged;
  return lib.opened ? 0 : 1;
}

int signCloseDevice() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.opened = false;
  return 0;
}

// Like the hardware, the range is only readable once the device is open.
int signGetDeviceInfo(SignDeviceInfo* info) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!info || !lib.opened) return 1;
  *info = lib.info;
  return 0;
}

int32_t signRegisterDataCallBack(SignDataCallBack callback) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!callback) return 0;
  lib.data = callback;
  // Both kinds of callback draw from one counter. Registering data, notify, then data again gives
  // 1, 2, 3; the third call replaces the first callback, and handle 1 is then refused.
  lib.data_handle = lib.next_handle++;
  lib.StartThreadLocked();
  return lib.data_handle;
}

int signUnregisterDataCallBack(int32_t handle) {
  Library& lib = Lib();
  bool last;
  {
    std::unique_lock<std::mutex> lock(lib.mutex);
    if (handle == 0 || handle != lib.data_handle) return 1;
    lib.data = nullptr;
    lib.data_handle = 0;
    lib.WaitCallsLocked(lock);
    // When called from a callback, the thread is left running.
    last = !lib.notify && !(lib.thread && lib.thread->OnThread());
  }
  if (last) lib.StopThread();
  return 0;
}

int32_t signRegisterDevNotifyCallBack(SignDevNotifyCallBack callback) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!callback) return 0;
  lib.notify = callback;
  lib.notify_handle = lib.next_handle++;
  lib.StartThreadLocked();
  return lib.notify_handle;
}

int signUnregisterDevNotifyCallBack(int32_t handle) {
  Library& lib = Lib();
  bool last;
  {
    std::unique_lock<std::mutex> lock(lib.mutex);
    if (handle == 0 || handle != lib.notify_handle) return 1;
    lib.notify = nullptr;
    lib.notify_handle = 0;
    lib.WaitCallsLocked(lock);
    last = !lib.data && !(lib.thread && lib.thread->OnThread());
  }
  if (last) lib.StopThread();
  return 0;
}

int signChangeDeviceMode(int) { return 0; }
int signMouseControl(int) { return 0; }

void SignVirtualPen_Plug(const char* name, int x_min, int x_max, int y_min, int y_max) {
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.plugged = true;
    lib.info = SignDeviceInfo{};
    lib.info.x_min = x_min;
    lib.info.x_max = x_max;
    lib.info.y_min = y_min;
    lib.info.y_max = y_max;
    // The record was just zeroed and at most 67 characters are copied, so the name stays
    // terminated.
    std::strncpy(lib.info.name, name ? name : "", sizeof(lib.info.name) - 1);
  }
  SendNotify(1);
}

void SignVirtualPen_Unplug() {
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.plugged = false;
    // Plugging in again does not reopen the device; signOpenDevice must be called once more before
    // points flow.
    lib.opened = false;
  }
  SendNotify(0);
}

void SignVirtualPen_Notify(int state) { SendNotify(state); }
void SignVirtualPen_Hover(int x, int y) { SendPoint(0, x, y); }
void SignVirtualPen_Down(int x, int y) {
  SendPoint(1, x, y);
  SendPoint(2, x, y);
}
void SignVirtualPen_Move(int x, int y) { SendPoint(2, x, y); }
void SignVirtualPen_Up(int x, int y) { SendPoint(3, x, y); }

int SignVirtualPen_WaitIdle(int timeout_ms) {
  Library& lib = Lib();
  // The shared copy keeps the thread object alive if another call drops it during the wait, which
  // runs unlocked so that queued tasks can take the mutex.
  std::shared_ptr<pens::VendorThread> thread;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    thread = lib.thread;
  }
  return !thread || thread->WaitIdle(timeout_ms) ? 1 : 0;
}

// Registered callbacks, their handles and the thread stay as they are.
void SignVirtualPen_Reset() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  lib.plugged = false;
  lib.opened = false;
  lib.info = SignDeviceInfo{};
}

}  // extern "C"
