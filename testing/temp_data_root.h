#pragma once

#include <string>

namespace testing_support {

// Name of the environment variable that moves the application-data folder
// (and with it the per-user data folder) elsewhere.
inline constexpr const char* kDataRootEnv = "KESTRIN_DATA_ROOT";

// A fresh temporary folder that the per-user data folder points into for
// the life of the object; removed with everything in it afterwards.
class TempDataRoot {
 public:
  TempDataRoot();
  ~TempDataRoot();
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  // The folder itself, without a trailing slash.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace testing_support
