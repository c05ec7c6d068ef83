// The focus-mode library as the classrooms load it: from the program folder,
// its four entry points by name, each call traced when asked.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/temp_data_root.h"

namespace {

TEST(QuietorTest, EntryPointsAreTracedWhenAsked) {
  testing_support::TempDataRoot root;
  const std::string trace = root.path() + "/calls.txt";
  HMODULE library = LoadLibraryA("quietor.dll");
  ASSERT_NE(library, nullptr) << "libquietor.so beside the program";
  auto install = reinterpret_cast<void (*)(void*, uint32_t)>(GetProcAddress(library, "InstallParentMode"));
  auto remove = reinterpret_cast<void (*)()>(GetProcAddress(library, "RemoveParentMode"));
  auto enable = reinterpret_cast<void (*)(int)>(GetProcAddress(library, "SetEnable"));
  auto hook = reinterpret_cast<void (*)(int)>(GetProcAddress(library, "SetHookAllMsg"));
  ASSERT_TRUE(install && remove && enable && hook);

  install(reinterpret_cast<void*>(0x10), 42);  // not traced: no trace file named
  setenv("QUIETOR_CALL_LOG", trace.c_str(), 1);
  install(reinterpret_cast<void*>(0x20), 43);
  hook(1);
  enable(1);
  enable(0);
  remove();
  unsetenv("QUIETOR_CALL_LOG");
  FreeLibrary(library);

  std::ifstream in(trace);
  std::stringstream lines;
  lines << in.rdbuf();
  EXPECT_EQ(lines.str(), "InstallParentMode 0x20 43\nSetHookAllMsg 1\nSetEnable 1\nSetEnable 0\nRemoveParentMode\n");
}

}  // namespace
