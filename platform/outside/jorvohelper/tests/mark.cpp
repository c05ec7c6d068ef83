// Appends its process id to the file named by JORVOHELPER_MARK.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main() {
  const char* path = std::getenv("JORVOHELPER_MARK");
  if (!path) return 1;
  std::ofstream(path, std::ios::app) << getpid() << "\n";
  return 0;
}
