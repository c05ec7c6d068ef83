/*
 * Wraps dlopen, dlsym and dlclose so that the null handle of a failed load can be passed on:
 * lookup gives null and freeing does nothing.
 */
#include "stylor/VendorModule.h"

#include <dlfcn.h>

namespace Stylor {

void* LoadVendorModule(const std::string& dll_name) {
  std::string name = dll_name;
  const std::string dll = ".dll";
  // Case matters, and a bare ".dll" is left as it is.
  if (name.size() > dll.size() && name.compare(name.size() - dll.size(), dll.size(), dll) == 0)
    name = name.substr(0, name.size() - dll.size()) + ".so";
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindVendorEntry(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void FreeVendorModule(void* module) {
  if (module) dlclose(module);
}

}  // namespace Stylor
