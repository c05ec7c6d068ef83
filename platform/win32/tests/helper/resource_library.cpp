// A shared library with its own embedded resource, for the resource tests.
#include <windows.h>

extern "C" TVR_EXPORT HMODULE ResourceLibraryModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ResourceLibraryModule), &self);
  return self;
}
