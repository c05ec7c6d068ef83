/*
 * Copies a JSON table out of a module's resources and gives the client's version number as text. A
 * failed lookup or an empty resource ends the load before the caller's text is touched.
 */
#include "tools/VersionControl.h"

#include <windows.h>

#include "UIlib.h"
#include "common/version_util.h"

namespace {

constexpr int kVersionControlResource = 2001;
constexpr int kRawResourceType = 256;

}  // namespace

int FindVersionResourceId(const std::string& name) {
  return name == "version_control.json" ? kVersionControlResource : 0;
}

bool LoadVersionControlJson(std::string& text) {
  int id = FindVersionResourceId("version_control.json");
  if (id == 0) return false;
  HMODULE module = DuiLib::CPaintManagerUI::GetInstance();
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kRawResourceType));
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  DWORD size = SizeofResource(module, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0) return false;
  // Resource data carries no terminating null, so the length must come from SizeofResource.
  // LockResource needs no matching unlock.
  text.assign(static_cast<const char*>(data), size);
  return true;
}

std::string ClientVersionNumberText() {
  int number = GetOwnFileVersion(nullptr, nullptr, nullptr, nullptr);
  // A version number of 0 means unknown and becomes an empty string.
  return number ? std::to_string(number) : std::string();
}
