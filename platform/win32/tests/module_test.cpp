/*
 * Checks how modules are named, loaded and released, and how resources embedded in them are found.
 * Paths are compared with what /proc/self/exe reports, and the two test libraries are expected
 * beside the program. Both libraries carry different data under the same id, so a lookup that
 * mixed up modules would return the wrong text.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

std::string self_exe() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length; a failure
  // gives an empty string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string self_dir() { return self_exe().substr(0, self_exe().rfind('/')); }

typedef HMODULE (*ModuleFn)();

// Follows the required order of find, load and lock. The length comes from SizeofResource because
// the data need not end in a zero, and the text is copied, so it outlives the library.
std::string resource_text(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(module, name, type);
  if (!r) return "<not found>";
  HGLOBAL g = LoadResource(module, r);
  const char* data = static_cast<const char*>(LockResource(g));
  return std::string(data, SizeofResource(module, r));
}

TEST(Modules, ProgramPathAndTruncation) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  EXPECT_EQ(std::string(path, n), self_exe());
  wchar_t wide[MAX_PATH];
  // The wide and narrow lengths agree as long as the program's path is plain ASCII.
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), wide, MAX_PATH), n);
  char small[5];
  // A result equal to the buffer size signals truncation: five is returned, but the buffer holds
  // four characters and a zero.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::strlen(small), 4u);
  int local = 0;
  // An address on the stack lies in no module, so the lookup must give 0.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&local), path, MAX_PATH), 0u);
}

TEST(Modules, DllNameMapsToLibraryBesideProgram) {
  // "win32_test_res_a.dll" is looked up as libwin32_test_res_a.so beside us.
  HMODULE a = LoadLibraryW(L"win32_test_res_a.dll");
  ASSERT_NE(a, nullptr);
  auto fn = reinterpret_cast<ModuleFn>(GetProcAddress(a, "ResourceLibraryModule"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), a);  // the library finds its own handle from an address
  char path[MAX_PATH];
  GetModuleFileNameA(a, path, MAX_PATH);
  EXPECT_EQ(std::string(path), self_dir() + "/libwin32_test_res_a.so");
  EXPECT_EQ(GetModuleHandleA("libwin32_test_res_a.dll"), a);
  EXPECT_EQ(GetProcAddress(a, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(a));
  // GetModuleHandleA took no reference, so the single load is used up by the first release and the
  // second one fails.
  EXPECT_FALSE(FreeLibrary(a));

  EXPECT_EQ(LoadLibraryA("no_such_library.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA(("libwin32_test_res_b.so")) != nullptr, true);
}

TEST(Resources, EachLibraryFindsItsOwnDataUnderTheSameId) {
  HMODULE a = LoadLibraryA("win32_test_res_a.dll");
  HMODULE b = LoadLibraryA("win32_test_res_b.dll");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(resource_text(a, MAKEINTRESOURCEW(134), L"ZIP"), "skin of library A");
  // The type is matched without regard to case, and the next check shows that "#134" means the
  // same as the numeric id.
  EXPECT_EQ(resource_text(b, MAKEINTRESOURCEW(134), L"zip"), "skin of library B, longer");
  EXPECT_EQ(resource_text(b, L"#134", L"ZIP"), "skin of library B, longer");
  // Not in the program, and not under another id or type.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(134), L"ZIP"), nullptr);
  EXPECT_EQ(FindResourceW(a, MAKEINTRESOURCEW(135), L"ZIP"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(a, MAKEINTRESOURCEW(134), L"PNG"), nullptr);
  // The two errors tell the cases apart: id 135 is missing under a type that exists, while PNG is
  // missing as a type.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  FreeLibrary(b);
  FreeLibrary(a);
}

TEST(Resources, ProgramResourceWithNumericType) {
  EXPECT_EQ(resource_text(nullptr, MAKEINTRESOURCEW(2000), MAKEINTRESOURCEW(256)), "{\"features\":[]}");
  // A null module and the program's own handle must lead to the same resource.
  EXPECT_EQ(resource_text(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(2000), MAKEINTRESOURCEW(256)),
            "{\"features\":[]}");
  // No lookup returned this handle, so it has to be recognised as foreign instead of being
  // followed as a pointer.
  EXPECT_EQ(LockResource(reinterpret_cast<HGLOBAL>(0x5)), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(0x5)), 0u);
}

}  // namespace
