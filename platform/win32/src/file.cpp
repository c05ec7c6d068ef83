// Read-only file handles over POSIX descriptors.
#include <win32/file.h>

#include "kernel_object.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32sys {
namespace {

// Owns the descriptor. Callers hold a shared pointer while they use it, so a CloseHandle on
// another thread does not close the descriptor under a running read.
class FileObject : public KernelObject {
 public:
  explicit FileObject(int descriptor) : fd(descriptor) {}
  ~FileObject() override { close(fd); }
  const int fd;
};

DWORD error_of(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

std::shared_ptr<FileObject> lookup_file(HANDLE handle) {
  auto file = lookup_as<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace
}  // namespace win32sys

using namespace win32sys;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE template_file) {
  (void)share;
  // Only plain reading of an existing file is offered; other requests fail here rather than being
  // partly honoured.
  if (!name || access != GENERIC_READ || disposition != OPEN_EXISTING || template_file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int fd = open(to_utf8(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(error_of(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // Opening a directory for reading succeeds on POSIX, so the file type has to be checked after
  // the open.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  SetLastError(ERROR_SUCCESS);
  return insert_handle(std::make_shared<FileObject>(fd));
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytes, LPDWORD read, void* overlapped) {
  if (read) *read = 0;
  auto file = lookup_file(handle);
  if (!file) return FALSE;
  if (overlapped || (!buffer && bytes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  // Reads until the buffer is full or the file ends. Asking for 16 bytes of a 10-byte file reads
  // 10, then 0, and returns TRUE with a count of 10; at the end of the file the result is TRUE
  // with 0. After an error the count stays 0.
  while (done < bytes) {
    // The leading colons are needed because the parameter is also called read.
    ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(error_of(errno));
      return FALSE;
    }
    if (n == 0) break;
    done += DWORD(n);
  }
  if (read) *read = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distance_high, DWORD method) {
  auto file = lookup_file(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // With a high part the low part is taken as unsigned, or its sign would overwrite the high bits:
  // high -1 and low 0xFFFFFFF6 make -10. Without one, the distance itself is signed.
  int64_t offset = distance_high ? (int64_t(*distance_high) << 32) | uint32_t(distance) : int64_t(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t at = lseek(file->fd, off_t(offset), whence);
  if (at < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high) *distance_high = LONG(uint64_t(at) >> 32);
  // A valid position may have the low half 0xFFFFFFFF, the same value as INVALID_SET_FILE_POINTER.
  // The cleared error lets a caller tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return DWORD(uint64_t(at) & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  auto file = lookup_file(handle);
  if (!file) return FALSE;
  struct stat st;
  if (!size || fstat(file->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
}
