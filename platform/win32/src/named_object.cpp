#include "named_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace win32sys {

namespace {

// Byte ranges of the lock protocol (documented in README.md).
constexpr off_t kHolderByte = 0;
constexpr off_t kStateByte = 1;
constexpr off_t kGateByte = 2;

bool set_lock(int fd, off_t byte, short type, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

DWORD win32_error_from_errno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOSPC: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return ERROR_INVALID_PARAMETER;
  }
}

uint64_t fnv1a(const std::string& s, uint64_t basis) {
  uint64_t h = basis;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<NamedHolder>> open;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

std::string map_object_name(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c == '\\' || c == '/') c = '_';
  }
  if (out == "." || out == "..") out.assign(out.size(), '_');
  if (out.size() > 200) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "h-%016llx%016llx",
                  static_cast<unsigned long long>(fnv1a(name, 14695981039346656037ull)),
                  static_cast<unsigned long long>(fnv1a(name, 0x84222325cbf29ce4ull)));
    out = buf;
  }
  return out;
}

std::string sync_object_dir() {
  std::string dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    dir = std::string(runtime) + "/kestrin-win32";
  } else {
    dir = "/tmp/kestrin-win32-" + std::to_string(getuid());
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st;
  // A folder someone else made (or a link) in a shared /tmp is not used.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 0077) != 0) {
    return std::string();
  }
  return dir;
}

std::shared_ptr<NamedHolder> NamedHolder::open(Store store, const std::string& mapped_name, bool create,
                                               const Init& init, bool* created, DWORD* error) {
  *created = false;
  *error = 0;
  std::string path;
  std::string shm_name;
  if (store == Store::kSyncDir) {
    std::string dir = sync_object_dir();
    if (dir.empty()) {
      *error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    path = dir + "/" + mapped_name;
  } else {
    // /dev/shm is shared by every user: the user id in the name keeps each
    // user's mappings apart, the owner check below keeps out one planted
    // under that name. A runtime folder of its own (a session's) gives its
    // mappings a namespace of their own, as it does the sync objects.
    std::string own = "kestrin-" + std::to_string(geteuid()) + "-";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
      char session[20];
      std::snprintf(session, sizeof session, "%016llx", static_cast<unsigned long long>(fnv1a(runtime, 14695981039346656037ull)));
      own += std::string(session) + "-";
    }
    own += mapped_name;
    shm_name = "/" + own;
    path = "/dev/shm/" + own;
  }
  std::string key = (store == Store::kSyncDir ? "sync:" : "shm:") + path;

  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.open.find(key);
  if (it != reg.open.end()) {
    if (auto existing = it->second.lock()) {
      DWORD e = init(existing->fd_, false);
      if (e != 0) {
        *error = e;
        return nullptr;
      }
      return existing;
    }
  }

  for (int attempt = 0; attempt < 16; ++attempt) {
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    int fd = store == Store::kSyncDir ? ::open(path.c_str(), flags, 0600) : shm_open(shm_name.c_str(), flags, 0600);
    if (fd < 0) {
      *error = win32_error_from_errno(errno);
      return nullptr;
    }
    struct stat owner;
    if (fstat(fd, &owner) != 0 || owner.st_uid != geteuid() || (owner.st_mode & 0077) != 0) {
      // Made by someone else, or open to others: never used, never removed.
      ::close(fd);
      *error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    // Openers and the last closer of a name pass one at a time.
    set_lock(fd, kGateByte, F_WRLCK, true);
    set_lock(fd, kHolderByte, F_RDLCK, true);
    struct stat mine, named;
    if (fstat(fd, &mine) != 0 || stat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
        mine.st_dev != named.st_dev) {
      // The last holder removed the file while we opened it: start again.
      ::close(fd);
      continue;
    }
    bool alone = set_lock(fd, kHolderByte, F_WRLCK, false);
    if (alone) set_lock(fd, kHolderByte, F_RDLCK, false);
    if (alone && !create) {
      // Left behind by a process that crashed: nobody holds the name.
      unlink(path.c_str());
      ::close(fd);
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    DWORD e = init(fd, alone);
    if (e != 0) {
      if (alone) unlink(path.c_str());
      ::close(fd);
      *error = e;
      return nullptr;
    }
    set_lock(fd, kGateByte, F_UNLCK, false);
    std::shared_ptr<NamedHolder> holder(new NamedHolder);
    holder->fd_ = fd;
    holder->store_ = store;
    holder->key_ = key;
    holder->path_ = path;
    holder->shm_name_ = shm_name;
    reg.open[key] = holder;
    *created = alone;
    return holder;
  }
  *error = ERROR_ACCESS_DENIED;
  return nullptr;
}

NamedHolder::~NamedHolder() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.open.find(key_);
  if (it != reg.open.end() && it->second.expired()) reg.open.erase(it);
  set_lock(fd_, kGateByte, F_WRLCK, true);
  if (set_lock(fd_, kHolderByte, F_WRLCK, false)) {
    struct stat mine, named;
    if (fstat(fd_, &mine) == 0 && stat(path_.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev) {
      unlink(path_.c_str());
    }
  }
  ::close(fd_);
}

void NamedHolder::lock_state() {
  state_mutex_.lock();
  set_lock(fd_, kStateByte, F_WRLCK, true);
}

void NamedHolder::unlock_state() {
  set_lock(fd_, kStateByte, F_UNLCK, false);
  state_mutex_.unlock();
}

}  // namespace win32sys
