// A process for the logging set-up tests: glog can be set up only once per
// process. Prints the run id, then does what argv[1] asks.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LogHelper.h"

int main(int argc, char** argv) {
  const std::string action = argc > 1 ? argv[1] : "init";
  LogHelper& helper = LogHelper::Instance();
  if (argc > 2) helper.SetEnvironment(std::atoi(argv[2]));
  helper.Init();
  std::printf("%s\n", helper.RunId().c_str());
  std::fflush(stdout);
  if (action == "upload") helper.UploadLogsTask();
  if (action == "crash") {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  }
  return 0;
}
