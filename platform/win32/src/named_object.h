// Internal: the Linux home of named kernel objects and the lock protocol
// that makes a name live exactly as long as some process holds it.
#pragma once

#include <win32/types.h>

#include <functional>
#include <mutex>
#include <memory>
#include <string>

namespace win32sys {

// "\" and "/" become "_"; a name longer than 200 bytes becomes
// "h-<32 hex digits>" of its hash; "." and ".." have their dots replaced.
std::string map_object_name(const std::string& name);

// $XDG_RUNTIME_DIR/kestrin-win32 (or /tmp/kestrin-win32-<uid>), created
// 0700 and checked to be ours. Empty when it cannot be made safe.
std::string sync_object_dir();

// One open name in this process; every handle to that name in this process
// shares it. Holding it keeps a shared OFD read lock on byte 0 of the file.
class NamedHolder {
 public:
  enum class Store { kSyncDir, kSharedMemory };
  // init(fd, fresh) prepares a fresh object or checks an existing one and
  // returns a Win32 error (0 for success).
  using Init = std::function<DWORD(int fd, bool fresh)>;

  // On success *created tells whether no process held the name before.
  // Errors: ERROR_FILE_NOT_FOUND (open of a missing name), whatever init
  // returns, or a system error mapped to Win32.
  static std::shared_ptr<NamedHolder> open(Store store, const std::string& mapped_name, bool create,
                                           const Init& init, bool* created, DWORD* error);
  ~NamedHolder();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // The state lock of the object (byte 1), held while reading or changing it.
  void lock_state();
  void unlock_state();

 private:
  NamedHolder() = default;
  int fd_ = -1;
  std::mutex state_mutex_;  // OFD locks do not exclude threads sharing the fd
  Store store_ = Store::kSyncDir;
  std::string key_;
  std::string path_;       // file system path, for the identity check
  std::string shm_name_;   // "/NAME" for shared memory
};

}  // namespace win32sys
