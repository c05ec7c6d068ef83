// Stands in for the focus-mode library in tests. Its calls are counted in
// the environment, which outlives the library once it is unloaded.
#include <cstdlib>
#include <string>

namespace {

void Count(const char* name) {
  const char* before = std::getenv(name);
  setenv(name, std::to_string((before ? std::atoi(before) : 0) + 1).c_str(), 1);
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void InstallParentMode(void*, unsigned) { Count("QUIETOR_STUB_INSTALL"); }
__attribute__((visibility("default"))) void RemoveParentMode() { Count("QUIETOR_STUB_REMOVE"); }
__attribute__((visibility("default"))) void SetEnable(int) { Count("QUIETOR_STUB_ENABLE"); }
__attribute__((visibility("default"))) void SetHookAllMsg(int) { Count("QUIETOR_STUB_HOOK"); }
}
