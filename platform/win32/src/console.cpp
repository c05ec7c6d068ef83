// Standard handles: fixed values below the handle table's range, one per
// standard descriptor.
#include <win32/console.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

constexpr uintptr_t kFirst = 0x10;  // stdin; stdout and stderr follow, 4 apart

// The inverse of the mapping in GetStdHandle: 0x10, 0x14 and 0x18 give 0, 1 and 2, while 0x12
// fails the step test and gives -1. The lower bound is tested first because the subtraction is
// unsigned and would wrap for smaller values.
int DescriptorOf(HANDLE h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v < kFirst || v > kFirst + 8 || (v - kFirst) % 4 != 0) return -1;
  return static_cast<int>((v - kFirst) / 4);
}

}  // namespace

HANDLE GetStdHandle(DWORD std_handle) {
  if (std_handle != STD_INPUT_HANDLE && std_handle != STD_OUTPUT_HANDLE && std_handle != STD_ERROR_HANDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int fd = static_cast<int>(STD_INPUT_HANDLE - std_handle);  // -10 -> 0, -11 -> 1, -12 -> 2
  return reinterpret_cast<HANDLE>(kFirst + static_cast<uintptr_t>(fd) * 4);
}

DWORD GetFileType(HANDLE file) {
  int fd = DescriptorOf(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  // FILE_TYPE_UNKNOWN is also a valid answer, for a block device say, so the last error is cleared
  // to tell it from the failure above.
  SetLastError(ERROR_SUCCESS);
  if (isatty(fd)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return FILE_TYPE_DISK;
  return S_ISCHR(st.st_mode) ? FILE_TYPE_CHAR : FILE_TYPE_UNKNOWN;
}
