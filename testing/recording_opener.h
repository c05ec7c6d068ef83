// A recording xdg-open first on PATH, standing for the system's default
// handler while it lives: each address it is given is appended to its log
// as "[address]\n". PATH is put back on destruction.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

class RecordingOpener {
 public:
  RecordingOpener() {
    char folder[] = "/tmp/kestrin-xdg-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    std::ofstream(folder_ + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> " << folder_
                                         << "/opened.txt; done\n";
    chmod((folder_ + "/xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    path_ = path ? path : "";
    setenv("PATH", (folder_ + ":" + path_).c_str(), 1);
  }
  ~RecordingOpener() {
    if (folder_.empty()) return;
    setenv("PATH", path_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  bool ready() const { return !folder_.empty(); }
  std::string Opened() const {
    std::ifstream in(folder_ + "/opened.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string folder_, path_;
};

}  // namespace testing_support
