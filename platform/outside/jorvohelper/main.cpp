// jorvohelper file_path="<program>" pid=<pid>
// Waits until process <pid> has ended, then starts <program> in its place.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The first argument with the key wins. A missing key and an empty value both give an empty
// string, which main refuses.
std::string ValueOf(int argc, char** argv, const std::string& key) {
  const std::string prefix = key + "=";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = arg.substr(prefix.size());
    // The length check keeps a value that is a single quote mark from being cut as if it were a
    // pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::string();
}

// A process that has exited but is not yet reaped counts as ended.
bool Running(pid_t pid) {
  // Signal 0 only asks whether the process exists. Other errors, such as EPERM for another user's
  // process, mean it does.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter follows the name in brackets. The name may itself contain ')', as in "12 (a)
  // b) Z", so the last one counts.
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ValueOf(argc, argv, "file_path");
  const std::string pid_text = ValueOf(argc, argv, "pid");
  char* end = nullptr;
  const long pid = std::strtol(pid_text.c_str(), &end, 10);
  // For "12x" strtol stops at the x, so *end is not the terminator. Zero and negative numbers
  // would make kill address process groups.
  if (program.empty() || pid_text.empty() || *end != '\0' || pid <= 0) {
    std::fprintf(stderr, "usage: jorvohelper file_path=\"<program>\" pid=<pid>\n");
    return 2;
  }
  while (Running(static_cast<pid_t>(pid))) usleep(100 * 1000);
  // On success the program takes over this process and its id, so the lines below run only on
  // failure.
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  std::fprintf(stderr, "jorvohelper: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
