// File mappings over POSIX shared memory.
#include <win32/filemap.h>

#include "kernel_object.h"
#include "named_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace win32sys {
namespace {

// One object per handle, so two handles to the same named memory can differ in whether they may
// write.
class MappingObject : public KernelObject {
 public:
  ~MappingObject() override {
    // The descriptor of a named mapping belongs to the holder, and closing it here would close it
    // twice.
    if (!holder && fd >= 0) close(fd);
  }
  std::shared_ptr<NamedHolder> holder;  // named: keeps the name alive
  int fd = -1;                          // the holder's fd, or a private memfd
  uint64_t size = 0;
  bool writable = true;
};

struct View {
  size_t length;
  std::shared_ptr<MappingObject> mapping;  // a view keeps its mapping alive, as on Windows
};

// Guards g_views, which finds a view by its start address because UnmapViewOfFile is given nothing
// else.
std::mutex g_views_mutex;
std::map<uintptr_t, View> g_views;

// Serves both creating and opening. Without create, a name is required, the size comes from the
// existing object and the mapping starts out writable.
HANDLE create_mapping(HANDLE file, DWORD protect, uint64_t size, const char* name, bool create) {
  if (create && file != INVALID_HANDLE_VALUE) {
    // Only memory-backed mappings are offered.
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (create && size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<MappingObject>();
  // The protection is in the low byte; the bits above it carry section flags and are masked off.
  object->writable = !create || (protect & 0xFF) != PAGE_READONLY;
  if (!name || !*name) {
    if (!create) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    object->fd = memfd_create("win32-mapping", MFD_CLOEXEC);
    // On failure the descriptor is closed by the object's destructor.
    if (object->fd < 0 || ftruncate(object->fd, static_cast<off_t>(size)) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    object->size = size;
    SetLastError(ERROR_SUCCESS);
    return insert_handle(object);
  }
  // Given to NamedHolder::open to prepare the memory. When it is not fresh, it is left alone, so
  // joining a mapping keeps its contents.
  auto init = [&](int fd, bool fresh) -> DWORD {
    if (fresh) {
      // A file left by a crashed holder is emptied: a new mapping is zeroed.
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
  };
  bool created = false;
  DWORD error = 0;
  object->holder =
      NamedHolder::open(NamedHolder::Store::kSharedMemory, map_object_name(name), create, init, &created, &error);
  if (!object->holder) {
    SetLastError(error);
    return nullptr;
  }
  object->fd = object->holder->fd();
  struct stat st;
  if (fstat(object->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The real size, not the requested one: an existing mapping keeps the size it was created with.
  object->size = static_cast<uint64_t>(st.st_size);
  HANDLE h = insert_handle(object);
  // Set last, after the calls that might change it. An existing name is still a success: the
  // caller gets a valid handle together with ERROR_ALREADY_EXISTS.
  SetLastError(create && !created ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace
}  // namespace win32sys

using namespace win32sys;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCSTR name) {
  uint64_t size = (static_cast<uint64_t>(maximum_size_high) << 32) | maximum_size_low;
  return create_mapping(file, protect, size, name, true);
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCWSTR name) {
  std::string n = to_utf8(name);
  // to_utf8 turns null into an empty string, so null is passed on separately to keep it null.
  return CreateFileMappingA(file, sa, protect, maximum_size_high, maximum_size_low, name ? n.c_str() : nullptr);
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE h = create_mapping(INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, name, false);
  // Affects this handle only, as each open makes its own object.
  if (h && access == FILE_MAP_READ) lookup_as<MappingObject>(h)->writable = false;
  return h;
}

HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name) {
  std::string n = to_utf8(name);
  return OpenFileMappingA(access, inherit, name ? n.c_str() : nullptr);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
  auto object = lookup_as<MappingObject>(mapping);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // The length is compared with what is left after the offset, which avoids an overflow in offset
  // + bytes. With 4096-byte pages and a size of 10000, offset 4096 leaves 5904 bytes: zero bytes
  // maps them all, and 5905 is refused.
  if (offset % page != 0 || offset >= object->size || (bytes != 0 && bytes > object->size - offset)) {
    SetLastError(offset % page != 0 ? ERROR_MAPPED_ALIGNMENT : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  bool write = (access & FILE_MAP_WRITE) != 0;
  if (write && !object->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t length = bytes ? bytes : static_cast<size_t>(object->size - offset);
  int prot = PROT_READ | (write ? PROT_WRITE : 0);
  // FILE_MAP_ALL_ACCESS includes the copy bit: only the copy flag alone asks
  // for a private copy.
  bool copy = access == FILE_MAP_COPY;
  int flags = copy ? MAP_PRIVATE : MAP_SHARED;
  // Writes to a private copy never reach the mapping, so they are allowed even when the object is
  // not writable.
  if (copy) prot |= PROT_WRITE;
  void* mem = mmap(nullptr, length, prot, flags, object->fd, static_cast<off_t>(offset));
  if (mem == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_views_mutex);
  g_views[reinterpret_cast<uintptr_t>(mem)] = View{length, object};
  return mem;
}

BOOL UnmapViewOfFile(LPCVOID base_address) {
  // Declared outside the lock so that the last reference to the mapping, if this is it, is dropped
  // after the lock is released.
  View view;
  {
    std::lock_guard<std::mutex> lock(g_views_mutex);
    auto it = g_views.find(reinterpret_cast<uintptr_t>(base_address));
    if (it == g_views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = std::move(it->second);
    // The entry goes before the memory is unmapped. In the other order a new view could be given
    // the same address by mmap and lose its entry here.
    g_views.erase(it);
  }
  munmap(const_cast<void*>(base_address), view.length);
  return TRUE;
}
