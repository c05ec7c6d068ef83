// Module handles (load addresses), dynamic libraries and module paths.
#include <win32/shell.h>

#include "kernel_object.h"
#include "process_internal.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <map>
#include <mutex>

using namespace win32sys;

namespace {

// Guards g_loaded. It is held just for the map access, while dlopen and dlclose run outside it: a
// library's constructors or destructors may load or free libraries themselves, and this mutex is
// not recursive.
std::mutex g_modules_mutex;
// Libraries loaded through LoadLibrary: base address -> dlopen handles.
std::multimap<uintptr_t, void*> g_loaded;

// dladdr finds the loaded object containing the address; its load address is the HMODULE value
// used here. A null address, or one in no loaded object, gives null without setting an error.
HMODULE base_of_address(const void* address) {
  Dl_info info;
  if (!address || dladdr(address, &info) == 0 || !info.dli_fbase) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE base_of_handle(void* handle) {
  struct link_map* map = nullptr;
  // The link map's l_ld points at the dynamic section, which lies inside the object's mapping, so
  // base_of_address can turn it into the load address. l_addr would not do, since it is an offset
  // that is zero for a program linked at a fixed address.
  if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  return base_of_address(map->l_ld);
}

HMODULE program_module() {
  // Opened once, on first use, and kept for the life of the process.
  static HMODULE program = base_of_handle(dlopen(nullptr, RTLD_NOW));
  return program;
}

// A module handle is accepted only when it is the start of a loaded object.
bool valid_module(HMODULE module) { return module && base_of_address(module) == module; }

std::string module_path(HMODULE module) {
  if (!module || module == program_module()) {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return len > 0 ? std::string(buf, static_cast<size_t>(len)) : std::string();
  }
  Dl_info info;
  if (!valid_module(module) || dladdr(module, &info) == 0 || !info.dli_fname) return std::string();
  // dli_fname may be relative or a symlink. When realpath fails, the name is used as the loader
  // reported it.
  char* real = realpath(info.dli_fname, nullptr);
  std::string path = real ? real : info.dli_fname;
  std::free(real);
  return path;
}

bool ends_with_ci(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// "X.dll" -> "libX.so", "libX.dll" -> "libX.so", "X" -> "libX.so", "x.so" stays.
std::string linux_library_name(std::string name) {
  // Versioned names such as "libz.so.1" also pass through unchanged.
  if (ends_with_ci(name, ".so") || name.find(".so.") != std::string::npos) return name;
  if (ends_with_ci(name, ".dll")) name.resize(name.size() - 4);
  if (name.compare(0, 3, "lib") != 0) name = "lib" + name;
  return name + ".so";
}

// Lists the names to try, in order. "bin\Foo.dll" gives "bin/Foo.dll", then "bin/libFoo.so". A
// bare "Foo.dll" gives libFoo.so in the program's directory, then plain "libFoo.so".
std::vector<std::string> library_candidates(const std::string& requested) {
  std::string name = requested;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> out;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    out.push_back(name);
    out.push_back(name.substr(0, slash + 1) + linux_library_name(name.substr(slash + 1)));
    return out;
  }
  std::string mapped = linux_library_name(name);
  std::string dir = program_dir();
  if (!dir.empty()) out.push_back(dir + "/" + mapped);
  out.push_back(mapped);  // the system's search
  return out;
}

void* open_library(const std::string& name, int flags) {
  for (const auto& c : library_candidates(name)) {
    // Only a candidate with a slash names a definite file that stat can check. A bare name must go
    // straight to dlopen, which does the searching.
    if (c.find('/') != std::string::npos) {
      struct stat st;
      if (stat(c.c_str(), &st) != 0) continue;
    }
    if (void* h = dlopen(c.c_str(), flags)) return h;
  }
  return nullptr;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR file_name) {
  if (!file_name || !*file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here instead of at a first call; RTLD_LOCAL keeps the
  // library's symbols out of the global scope.
  void* handle = open_library(file_name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE base = base_of_handle(handle);
  std::lock_guard<std::mutex> lock(g_modules_mutex);
  // Each successful load adds an entry, even for a base already present, so two loads need two
  // FreeLibrary calls.
  g_loaded.emplace(reinterpret_cast<uintptr_t>(base), handle);
  return base;
}

HMODULE LoadLibraryW(LPCWSTR file_name) {
  std::string n = to_utf8(file_name);
  return LoadLibraryA(file_name ? n.c_str() : nullptr);
}

// The file handle and the flags are ignored; each call is a plain LoadLibraryW.
HMODULE LoadLibraryExW(LPCWSTR file_name, HANDLE, DWORD) { return LoadLibraryW(file_name); }

// Releases one load recorded by LoadLibraryA. A module known only from GetModuleHandle has no
// entry and fails with ERROR_INVALID_HANDLE.
BOOL FreeLibrary(HMODULE module) {
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    auto it = g_loaded.find(reinterpret_cast<uintptr_t>(module));
    if (it == g_loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    handle = it->second;
    g_loaded.erase(it);
  }
  dlclose(handle);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name) {
  // An ordinal packed into the pointer counts as not found, because ELF symbols are looked up by
  // name.
  if (!proc_name || IS_INTRESOURCE(proc_name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (module && !valid_module(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::string path = module_path(module);
  // RTLD_NOLOAD reopens a library that is already mapped and never loads one. Going by path
  // instead of g_loaded also covers libraries linked into the program.
  void* handle = (!module || module == program_module()) ? dlopen(nullptr, RTLD_NOW)
                                                         : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(handle, proc_name);
  // Drops just the reference taken above. The symbol's address stays good for as long as the
  // module itself remains loaded.
  dlclose(handle);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
  if (module && !valid_module(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string path = module_path(module);
  if (!file_name || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = copy_out(path, file_name, size);
  // A short count means the path was cut, and the result is then the full buffer size instead of
  // the path's length.
  if (n < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(n);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size) {
  if (module && !valid_module(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // Converted before copying, so size and the result count wide characters, not UTF-8 bytes.
  std::wstring path = to_wide(module_path(module));
  if (!file_name || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = copy_out(path, file_name, size);
  if (n < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(n);
}

HMODULE GetModuleHandleA(LPCSTR module_name) {
  if (!module_name) return program_module();
  // Uses the same name mapping as LoadLibraryA, but RTLD_NOLOAD finds only what is already loaded.
  void* handle = open_library(module_name, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE base = base_of_handle(handle);
  dlclose(handle);  // NOLOAD took a reference; the module handle takes none
  return base;
}

HMODULE GetModuleHandleW(LPCWSTR module_name) {
  std::string n = to_utf8(module_name);
  // Null must stay null, because it asks for the program itself; an empty string would be looked
  // up as a library name.
  return GetModuleHandleA(module_name ? n.c_str() : nullptr);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR module_name, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? base_of_address(module_name)
                                                              : GetModuleHandleW(module_name);
  // The result is stored before this test, so the caller's variable is null after a failure. With
  // the FROM_ADDRESS flag, module_name was taken as an address and not read as text.
  if (!*module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

namespace win32sys {
HMODULE module_of_address(const void* address) { return base_of_address(address); }
HMODULE main_program_module() { return program_module(); }
}  // namespace win32sys
