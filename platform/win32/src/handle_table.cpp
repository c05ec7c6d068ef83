/*
 * Maps handle values to shared kernel objects for the whole process, and supplies the text
 * conversion and bounded copying used around them. insert_handle issues a value, lookup_handle
 * returns a counted reference, and erase_handle drops the table's own reference. An object
 * therefore lives until its handle is closed and the last user has let go. One mutex guards both
 * the table and the next value.
 */
#include "kernel_object.h"

#include <win32/text.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

namespace win32sys {

namespace {

struct HandleTable {
  std::mutex mutex;
  // Keys only grow, so a closed handle value is never handed out again.
  uintptr_t next = 0x1000;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& table() {
  static HandleTable* t = new HandleTable;  // outlives static destructors that close handles
  return *t;
}

}  // namespace

std::string to_utf8(const std::wstring& text) { return win32_WideToUtf8(text); }

std::string to_utf8(const wchar_t* text) { return text ? to_utf8(std::wstring(text)) : std::string(); }

std::wstring to_wide(const std::string& text) { return win32_Utf8ToWide(text); }

std::wstring to_wide(const char* text) { return text ? to_wide(std::string(text)) : std::wstring(); }

// Returns 0 and writes nothing without a buffer; otherwise the result is zero-terminated, even
// when cut short.
size_t copy_out(const std::wstring& text, wchar_t* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(buffer, n);
  buffer[n] = 0;
  return n;
}

// Steps back while the first byte left out is a continuation byte. "a" followed by a two-byte
// letter, copied into 3 bytes, starts at n = 2, finds the letter's second byte there and keeps
// only "a".
size_t copy_out(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  // Never cut a UTF-8 sequence in half.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  text.copy(buffer, n);
  buffer[n] = 0;
  return n;
}

HANDLE insert_handle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  uintptr_t key = t.next;
  // Values run 0x1000, 0x1004 and so on, so null is never issued.
  t.next += 4;
  t.objects.emplace(key, std::move(object));
  return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> lookup_handle(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool erase_handle(HANDLE handle) {
  std::shared_ptr<KernelObject> doomed;  // released outside the lock: its destructor may be slow
  HandleTable& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    doomed = std::move(it->second);
    t.objects.erase(it);
  }
  return true;
}

pid_t current_tid() {
  static thread_local pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  return tid;
}

}  // namespace win32sys

// A second close of the same value fails, because the value is not issued again.
BOOL CloseHandle(HANDLE handle) {
  if (!win32sys::erase_handle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
