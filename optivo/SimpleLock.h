// A re-entrant lock and its scope guard, as the back ends use them.
#pragma once

#include <mutex>

namespace optivo {

class SimpleLock {
 public:
  SimpleLock() = default;
  virtual ~SimpleLock() = default;
  SimpleLock(const SimpleLock&) = delete;
  SimpleLock& operator=(const SimpleLock&) = delete;
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class AutoSpLock {
 public:
  explicit AutoSpLock(SimpleLock& lock) : lock_(lock) { lock_.Lock(); }
  ~AutoSpLock() { lock_.Unlock(); }
  AutoSpLock(const AutoSpLock&) = delete;
  AutoSpLock& operator=(const AutoSpLock&) = delete;

 private:
  SimpleLock& lock_;
};

}  // namespace optivo
