// The shared library exports the factory under its plain name, and the
// utility it returns works across the library boundary.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "optivo/tests/test_support.h"

namespace {

// Looks beside the running test program, so the working directory does not matter. readlink adds
// no terminator, hence the length from its result. If it fails, the folder is empty, rfind gives
// npos, npos + 1 wraps to 0 and the bare library name is left.
std::string LibraryPath() {
  char exe[PATH_MAX] = {0};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir(exe, n > 0 ? static_cast<size_t>(n) : 0);
  return dir.substr(0, dir.rfind('/') + 1) + "liboptivo.so";
}

TEST(OptivoLibraryTest, ExportsTheFactoryAndNothingOfItsInsides) {
  void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(library) << dlerror();
  using Factory = std::shared_ptr<Kavmo::IOptivoUtil> (*)(Kavmo::SdkLogCallback);
  auto create = reinterpret_cast<Factory>(dlsym(library, "create_optivo_util"));
  ASSERT_TRUE(create);
  EXPECT_FALSE(dlsym(library, "_ZN6optivo7LogInfoEPKcz"));  // hidden
  {
    // The inner scope must end before dlclose: the objects' destructors are code inside the
    // library, and releasing them after unloading would jump into unmapped memory.
    auto util = create(optivo_test::RecordLog);
    ASSERT_TRUE(util);
    auto output = util->CreateOutputDevice();
    EXPECT_TRUE(output->Open());
    EXPECT_TRUE(output->Open());
    EXPECT_TRUE(optivo_test::Logged(Kavmo::kSdkLogWarning, L"OPTIVO: The window output device has been opened"));
    auto input = util->CreateInputDevice(L"名字");
    EXPECT_EQ(input->GetConfig().name, L"名字");
    EXPECT_FALSE(input->IsOpened());
  }
  dlclose(library);
}

}  // namespace
