/*
 * Maps the table's name to a resource id and copies that resource's bytes out of the running
 * executable into a string.
 */
#include "classroom/version_control.h"

namespace {

constexpr int kVersionControlResource = 2000;
constexpr int kRawResourceType = 256;

}  // namespace

int FindResourceIdByName(const std::string& name) {
  return name == "version_control.json" ? kVersionControlResource : 0;
}

bool LoadRawResource(int id, DWORD& size, const void*& data) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kRawResourceType));
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) return false;
  size = SizeofResource(module, resource);
  // Nothing is released afterwards: the pointer stays good for as long as the module is loaded.
  data = LockResource(loaded);
  return size != 0 && data != nullptr;
}

bool LoadVersionControlJson(std::string& text) {
  int id = FindResourceIdByName("version_control.json");
  if (id == 0) return false;
  DWORD size = 0;
  const void* data = nullptr;
  if (!LoadRawResource(id, size, data)) return false;
  // The length comes from SizeofResource, because resource data need not end in a zero.
  text.assign(static_cast<const char*>(data), size);
  return true;
}
