// Plays the client for the end-to-end test: the main program's real log
// set-up (which starts the real dovrel beside this program, watching this
// process), a signed-in user in the main program's store, a few log lines.
// Prints the run id and ends.
#include <glog/logging.h>

#include <cstdio>

#include "LogHelper.h"
#include "common/path_util.h"
#include "record_db.h"

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  OpenUserStateDb(GetUserDataPath(L"tvrjorvo_st/classinfo/"));
  SaveUserState(argv[1], argv[2], argv[3], argv[4]);

  LogHelper& helper = LogHelper::Instance();
  helper.SetEnvironment(1);
  helper.Init();
  LOG(INFO) << argv[5];
  std::printf("%s\n", helper.RunId().c_str());
  std::fflush(stdout);
  return 0;
}
