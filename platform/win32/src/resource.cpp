// Embedded resources registered by the code kestrin_embed_resource() makes.
#include <win32/shell.h>

#include "kernel_object.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace win32sys {
HMODULE module_of_address(const void* address);
HMODULE main_program_module();
}  // namespace win32sys

using namespace win32sys;

namespace {

// data is borrowed, not copied: the registering side must keep it alive until it unregisters it.
struct Resource {
  HMODULE module;
  std::string type_name;  // upper case; empty when the type is a number
  unsigned type_id;
  unsigned id;
  const void* data;
  size_t size;
};

// Guards both the map and the key counter.
std::mutex g_resources_mutex;
// Keyed by an opaque number that is the HRSRC and the HGLOBAL.
std::map<uintptr_t, Resource> g_resources;
// Starts above zero and only goes up, so a valid handle is never null and the key of an erased
// entry isn't handed out again.
uintptr_t g_next_key = 0x10000;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A resource name or type: a number, or a text ("#123" is the number 123).
struct Key {
  bool numeric;
  unsigned number;
  std::string text;
};

// IS_INTRESOURCE must be tested first: such a "pointer" is just a small number and reading through
// it would crash. "#123" becomes number 123, while "#" alone stays text. Other text is upper-cased
// to match the stored type names.
template <class Char>
Key parse_key(const Char* p) {
  if (IS_INTRESOURCE(p)) return {true, static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(p)), {}};
  std::string s;
  for (; *p; ++p) s += static_cast<char>(*p);  // resource names are ASCII
  if (s.size() > 1 && s[0] == '#') return {true, static_cast<unsigned>(std::strtoul(s.c_str() + 1, nullptr, 10)), {}};
  return {false, 0, upper(s)};
}

template <class Char>
HRSRC find_resource(HMODULE module, const Char* name, const Char* type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!module) module = main_program_module();
  Key n = parse_key(name), t = parse_key(type);
  // Entries are registered by number only, so a text name can't match, whatever the type.
  if (!n.numeric) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_resources_mutex);
  // Remembers whether this module has the type at all, to choose between the two errors at the
  // end.
  bool type_seen = false;
  for (const auto& [key, r] : g_resources) {
    if (r.module != module) continue;
    // A numeric type must also have an empty type_name, so an entry with a named type isn't
    // matched through its type_id.
    bool type_match = t.numeric ? (r.type_name.empty() && r.type_id == t.number) : r.type_name == t.text;
    if (!type_match) continue;
    type_seen = true;
    // The map is ordered by key, so among duplicates the one registered first wins.
    if (r.id == n.number) return reinterpret_cast<HRSRC>(key);
  }
  SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// The caller must hold g_resources_mutex; the pointer is good only until the entry is erased.
const Resource* lookup(uintptr_t key) {
  auto it = g_resources.find(key);
  return it == g_resources.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" void TvrRegisterEmbeddedResource(const void* module_address, const char* type_name, unsigned type_id,
                                            unsigned id, const void* data, size_t size) {
  Resource r{module_of_address(module_address), type_name ? upper(type_name) : std::string(), type_id, id, data, size};
  std::lock_guard<std::mutex> lock(g_resources_mutex);
  g_resources.emplace(g_next_key, r);
  g_next_key += 16;
}

// Removes each entry that has this data pointer, in whatever module. erase returns the next
// iterator, so the loop header doesn't advance.
extern "C" void TvrUnregisterEmbeddedResource(const void* data) {
  std::lock_guard<std::mutex> lock(g_resources_mutex);
  for (auto it = g_resources.begin(); it != g_resources.end();) {
    it = it->second.data == data ? g_resources.erase(it) : std::next(it);
  }
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { return find_resource(module, name, type); }
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) { return find_resource(module, name, type); }

// Only checks that the handle is still registered and returns the same number under the other
// type. Nothing is loaded or allocated.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  std::lock_guard<std::mutex> lock(g_resources_mutex);
  if (!lookup(reinterpret_cast<uintptr_t>(resource))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(resource);
}

// Hands out the registered memory itself, not a copy, so it must be treated as read-only. An
// unknown handle gives null and leaves the last error alone.
LPVOID LockResource(HGLOBAL resource_data) {
  std::lock_guard<std::mutex> lock(g_resources_mutex);
  const Resource* r = lookup(reinterpret_cast<uintptr_t>(resource_data));
  return r ? const_cast<void*>(r->data) : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  std::lock_guard<std::mutex> lock(g_resources_mutex);
  const Resource* r = lookup(reinterpret_cast<uintptr_t>(resource));
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(r->size);
}

// LoadResource allocates nothing, so there is nothing to release. FALSE is the success result of
// this call.
BOOL FreeResource(HGLOBAL) { return FALSE; }
