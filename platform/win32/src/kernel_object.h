// Internal: the handle table, waitable objects and text conversion shared
// by the system half of the layer.
#pragma once

#include <win32/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace win32sys {

std::string to_utf8(const wchar_t* text);
std::string to_utf8(const std::wstring& text);
std::wstring to_wide(const char* text);
std::wstring to_wide(const std::string& text);

// Copies text into a caller's buffer of size characters the Windows way: at
// most size - 1 characters and a zero. Returns the number copied.
size_t copy_out(const std::wstring& text, wchar_t* buffer, size_t size);
size_t copy_out(const std::string& text, char* buffer, size_t size);

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// An object a thread can wait on. Wait-all locks every object's state in
// the order of order_key() so that two waiters never deadlock.
class Waitable : public KernelObject {
 public:
  virtual void lock_state() = 0;
  virtual void unlock_state() = 0;
  // Whether the calling thread could acquire the object now (state locked).
  virtual bool ready_locked() = 0;
  // Acquires it (state locked, ready); returns true when it was abandoned.
  virtual bool consume_locked() = 0;
  virtual std::string order_key() const = 0;
  // A change counter shared with other processes, for objects that other
  // processes can signal; waiters sleep on it as a futex.
  virtual std::atomic<uint32_t>* change_word() { return nullptr; }
};

HANDLE insert_handle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookup_handle(HANDLE handle);
bool erase_handle(HANDLE handle);

template <class T>
std::shared_ptr<T> lookup_as(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

// Wakes in-process waiters after any state change.
void notify_waiters();
// Wakes waiters sleeping on a shared change word.
void wake_word(std::atomic<uint32_t>* word);

pid_t current_tid();

}  // namespace win32sys
