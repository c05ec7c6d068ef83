// Reference counting, strings and the small records every runtime object
// uses. Runtime objects are reference counted and may be released on any
// thread, so counts are atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// Starts at 0, so a new object is owned by nobody until the first CefRefPtr raises the count to 1.
class CefRefCount {
 public:
  // Taking a reference publishes no data, so relaxed order is enough.
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
  // acq_rel makes the writes of other threads visible to the one that then deletes.
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

 private:
  mutable std::atomic<int> count_{0};
};

class CefBase {
 public:
  virtual void AddRef() const = 0;
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;

 protected:
  // Protected so that code cannot delete through a CefBase pointer but has to go through Release.
  virtual ~CefBase() = default;
};
using CefBaseRefCounted = CefBase;

// Use it at the end of a class, followed by a semicolon: it closes with ref_count_ and leaves the
// access private.
#define IMPLEMENT_REFCOUNTING(ClassName)                 \
 public:                                                 \
  void AddRef() const override { ref_count_.AddRef(); }  \
  bool Release() const override {                        \
    if (ref_count_.Release()) {                          \
      delete static_cast<const ClassName*>(this);        \
      return true;                                       \
    }                                                    \
    return false;                                        \
  }                                                      \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); } \
                                                         \
 private:                                                \
  CefRefCount ref_count_

template <class T>
class CefRefPtr {
 public:
  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  // Implicit, so a raw pointer passed as a CefRefPtr gains a reference; it does not take over one
  // the caller holds.
  CefRefPtr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  CefRefPtr(const CefRefPtr& o) : CefRefPtr(o.ptr_) {}
  template <class U>
  CefRefPtr(const CefRefPtr<U>& o) : CefRefPtr(o.get()) {}
  CefRefPtr(CefRefPtr&& o) noexcept : ptr_(o.ptr_) { o.ptr_ = nullptr; }
  ~CefRefPtr() {
    if (ptr_) ptr_->Release();
  }
  CefRefPtr& operator=(T* p) {
    // Takes the new reference before dropping the old one. Assigning the pointer already held goes
    // from 1 to 2 and back to 1; the other order would reach 0 and delete the object.
    if (p) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->Release();
    return *this;
  }
  CefRefPtr& operator=(const CefRefPtr& o) { return *this = o.ptr_; }
  CefRefPtr& operator=(CefRefPtr&& o) noexcept {
    if (this != &o) {
      T* old = ptr_;
      // Takes over the other's reference without touching the count.
      ptr_ = o.ptr_;
      o.ptr_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  operator T*() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

// The runtime's text. Held as UTF-8; the wide and UTF-16 forms are made on
// request.
class CefString {
 public:
  CefString() = default;
  CefString(const char* s) : s_(s ? s : "") {}
  CefString(const std::string& s) : s_(s) {}
  CefString(std::string&& s) : s_(std::move(s)) {}
  CefString(const wchar_t* s);
  CefString(const std::wstring& s);
  CefString(const std::u16string& s);

  const std::string& ToString() const { return s_; }
  std::wstring ToWString() const;
  std::u16string ToString16() const;
  const char* c_str() const { return s_.c_str(); }
  // Counts UTF-8 bytes, not characters: "é" has length 2.
  size_t length() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  void clear() { s_.clear(); }
  operator std::string() const { return s_; }
  operator std::wstring() const { return ToWString(); }

  bool operator==(const CefString& o) const { return s_ == o.s_; }
  bool operator!=(const CefString& o) const { return s_ != o.s_; }
  bool operator<(const CefString& o) const { return s_ < o.s_; }

 private:
  std::string s_;
};

struct CefRect {
  int x = 0, y = 0, width = 0, height = 0;
  CefRect() = default;
  CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
};

struct CefPoint {
  int x = 0, y = 0;
  CefPoint() = default;
  CefPoint(int x_, int y_) : x(x_), y(y_) {}
};

// Calendar time in UTC.
struct cef_time_t {
  int year = 0;
  int month = 0;  // 1 .. 12
  int day_of_week = 0;  // 0 Sunday
  int day_of_month = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};
using CefTime = cef_time_t;

// ARGB colour helpers.
using cef_color_t = uint32_t;
// Gives 0xFF010203 for (255, 1, 2, 3). Each part must be 0 to 255, or its upper bits spill into
// its neighbour. The cast to unsigned comes before the shift because 255 << 24 does not fit in a
// signed 32-bit int.
#define CefColorSetARGB(a, r, g, b) \
  static_cast<cef_color_t>((unsigned(a) << 24) | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b))

enum cef_thread_id_t { TID_UI = 0, TID_DB, TID_FILE, TID_FILE_USER_BLOCKING, TID_PROCESS_LAUNCHER, TID_CACHE, TID_IO, TID_RENDERER };
using CefThreadId = cef_thread_id_t;

enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER };
using CefProcessId = cef_process_id_t;
