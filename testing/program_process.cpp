/*
 * Starts a program with posix_spawn, follows it by polling and reads back what it wrote. The
 * constructor builds the environment and argument arrays and redirects the three standard streams;
 * afterwards Wait, Signal, WaitForOutput and the destructor go through Running, which reaps the
 * child and keeps its decoded status in status_. Output is read afresh from the file on each call,
 * so it can be watched while the program runs.
 */
#include "testing/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

// Exit code 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int Decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool DefinedDynamicSymbols(const std::string& module, std::string* listing) {
  listing->clear();
  // Standard error is merged in, so after a failure the listing can hold nm's own message.
  FILE* nm = popen(("nm -D --defined-only -C '" + module + "' 2>&1").c_str(), "r");
  if (!nm) return false;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, nm)) listing->append(buf, n);
  return pclose(nm) == 0;
}

ProgramProcess::ProgramProcess(const std::string& path, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const std::string& output_path)
    : output_path_(output_path) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& entry : env) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) vars.erase(entry);
    else vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  std::vector<std::string> env_text;
  for (auto& [name, value] : vars) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into the strings of env_text, which must therefore be complete before they
  // are taken.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Comes after the open of descriptor 1, so that both streams share one open file and append to
  // it in the order written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  }
}

ProgramProcess::~ProgramProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool ProgramProcess::Running() {
  // Once status_ is set the child has been reaped and its pid may belong to another process, so it
  // is neither waited for nor signalled again.
  if (pid_ <= 0 || status_ >= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = Decode(status);
    return false;
  }
  return r == 0;
}

int ProgramProcess::Wait(double timeout_s) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

void ProgramProcess::Signal(int sig) {
  if (Running()) kill(pid_, sig);
}

std::string ProgramProcess::Output() const { return ReadFileText(output_path_); }

bool ProgramProcess::WaitForOutput(const std::string& text, double timeout_s) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    if (Output().find(text) != std::string::npos) return true;
    // The program may have written the text and ended after the read above, so the file is read
    // once more.
    if (!Running()) return Output().find(text) != std::string::npos;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace testing_support
