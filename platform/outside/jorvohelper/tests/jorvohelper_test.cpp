// The restart helper as the proxy window starts it: it waits for the given
// process to end and then starts the program; a process already gone
// starts it at once; a bad command line starts nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Jorvohelper : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("jorvohelper_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    mark_ = (dir_ / "mark.txt").string();
    setenv("JORVOHELPER_MARK", mark_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  pid_t StartHelper(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(JORVOHELPER_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, JORVOHELPER_PATH, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }
  std::vector<std::string> CommandFor(pid_t pid) {
    return {std::string("file_path=\"") + JORVOHELPER_MARK_PATH + "\"", "pid=" + std::to_string(pid)};
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Mark() {
    std::ifstream in(mark_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The helper has come to its waiting sleep.
  static bool WaitSleeping(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      size_t close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path dir_;
  std::string mark_;
};

TEST_F(Jorvohelper, StartsTheProgramOnlyAfterTheProcessHasEnded) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);  // the helper must not hold it open
  pid_t waited = fork();
  ASSERT_GE(waited, 0);
  if (waited == 0) {
    close(pipe_fds[1]);
    char c;
    while (read(pipe_fds[0], &c, 1) > 0) {
    }
    std::ofstream(mark_, std::ios::app) << "ended\n";
    _exit(0);
  }
  close(pipe_fds[0]);
  pid_t helper = StartHelper(CommandFor(waited));
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(WaitSleeping(helper));
  EXPECT_EQ(Mark(), "");
  close(pipe_fds[1]);  // the waited process ends
  EXPECT_EQ(ExitCode(waited), 0);
  // The helper became the program: its exit is the program's.
  EXPECT_EQ(ExitCode(helper), 0);
  EXPECT_EQ(Mark(), "ended\n" + std::to_string(helper) + "\n");
}

TEST_F(Jorvohelper, AProcessAlreadyGoneStartsTheProgramAtOnce) {
  pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(ExitCode(gone), 0);
  pid_t helper = StartHelper(CommandFor(gone));
  EXPECT_EQ(ExitCode(helper), 0);
  EXPECT_EQ(Mark(), std::to_string(helper) + "\n");
}

TEST_F(Jorvohelper, ABadCommandLineStartsNothing) {
  const std::string program = std::string("file_path=") + JORVOHELPER_MARK_PATH;
  const std::vector<std::vector<std::string>> cases = {
      {}, {program}, {"pid=1"}, {program, "pid="}, {program, "pid=12x"}, {program, "pid=-3"}, {"file_path=", "pid=1"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(ExitCode(StartHelper(args)), 2) << args.size();
  }
  EXPECT_EQ(Mark(), "");
  // A program that cannot be started.
  EXPECT_EQ(ExitCode(StartHelper({"file_path=" + (dir_ / "missing").string(), "pid=999999999"})), 1);
}

}  // namespace
