// Stands in for the log uploader in tests: records the arguments it was
// started with, one per line, in $FAKE_DOVREL_DIR/dovrel-<pid>.txt.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* dir = std::getenv("FAKE_DOVREL_DIR");
  if (!dir) return 2;
  const std::string final_path = std::string(dir) + "/dovrel-" + std::to_string(getpid()) + ".txt";
  const std::string temp_path = final_path + ".tmp";
  {
    std::ofstream out(temp_path, std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  // Appears complete or not at all.
  return std::rename(temp_path.c_str(), final_path.c_str()) == 0 ? 0 : 1;
}
