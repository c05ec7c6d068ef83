// Stands in for the restart helper beside the proxy window's test: writes
// its arguments, one a line, to the file named by FAKE_JORVOHELPER_LOG.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* path = std::getenv("FAKE_JORVOHELPER_LOG");
  if (!path) return 1;
  std::ofstream out(path, std::ios::app);
  for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  return 0;
}
