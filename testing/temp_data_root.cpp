/*
 * Creates a uniquely named folder, points the environment variable at it, and on destruction
 * restores the variable's earlier state before deleting the folder.
 */
#include "testing/temp_data_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

TempDataRoot::TempDataRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tvr-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // An unset variable differs from an empty one, hence the separate flag.
  if (const char* old = std::getenv(kDataRootEnv)) {
    had_previous_ = true;
    previous_ = old;
  }
  setenv(kDataRootEnv, path_.c_str(), 1);
}

TempDataRoot::~TempDataRoot() {
  if (had_previous_)
    setenv(kDataRootEnv, previous_.c_str(), 1);
  else
    unsetenv(kDataRootEnv);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testing_support
