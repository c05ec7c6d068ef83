// Processes: spawning with an argument vector, process handles, reaping.
#include <win32/process.h>

#include "kernel_object.h"
#include "process_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

// Starts programs through posix_spawn and presents processes as waitable handle objects. Command
// lines are split into arguments, the program is looked up, and the new child is given a
// ProcessObject that is passed to the Reaper before any handle to it is made. The Reaper's thread
// notices the end of a process, stores its exit code and wakes the waiters; the handle functions
// read and change that same object under its mutex. The splitting and quoting rules are also used
// to rebuild this process's own command line and to serve CommandLineToArgvW.
extern char** environ;

namespace win32sys {

namespace {

// A process this process started or opened; signalled when it has ended.
class ProcessObject : public Waitable {
 public:
  void lock_state() override { mutex.lock(); }
  void unlock_state() override { mutex.unlock(); }
  bool ready_locked() override { return exited; }
  // Waiting uses nothing up: exited stays true once set, so every later wait on the process
  // succeeds as well.
  bool consume_locked() override { return false; }
  std::string order_key() const override { return "local:" + std::to_string(reinterpret_cast<uintptr_t>(this)); }

  // Guards exited, terminated, exit_code and pidfd. The pid and child fields are set before the
  // object is shared and do not change afterwards.
  std::mutex mutex;
  pid_t pid = 0;
  bool child = false;
  bool exited = false;
  bool terminated = false;  // by TerminateProcess, which fixes the exit code
  DWORD exit_code = STILL_ACTIVE;
  int pidfd = -1;
};

// On failure the result is -1 with errno set. ENOSYS means that the call itself is unavailable,
// which OpenProcess tells apart from a process that does not exist.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

bool is_zombie_or_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The program name stands in parentheses and may itself contain spaces or ")", so the search is
  // for the last one. In "42 (a) b) Z 1" that is the one after b, and the state letter Z is two
  // characters further on.
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' || line[paren + 2] == 'X';
}

// Watches every process with a handle (and every child, handle or not) and
// reaps children as they end, so none is left a zombie. One thread for the
// whole process, started on first use and joined at unload.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper reaper;
    return reaper;
  }

  void watch(const std::shared_ptr<ProcessObject>& process) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      watched_.push_back(process);
      // Lets OpenProcess find this object again by pid instead of making a second one.
      if (process->child) children_[process->pid] = process;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    // The thread may be asleep in poll with a list that lacks this process; the wake makes it
    // build a new one.
    poke();
  }

  std::shared_ptr<ProcessObject> child(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = children_.find(pid);
    return it == children_.end() ? nullptr : it->second.lock();
  }

  ~Reaper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    // The thread may be in a poll without a time limit, so it has to be woken to see stopping_.
    // The eventfd is closed after the join because the thread uses it until then.
    poke();
    if (thread_.joinable()) thread_.join();
    if (wake_fd_ >= 0) close(wake_fd_);
  }

 private:
  Reaper() { wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

  void poke() {
    uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
  }

  void finish(ProcessObject& p, int status, bool have_status) {
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      // TerminateProcess has already stored the code its caller asked for, which the SIGKILL
      // status must not replace.
      if (!p.terminated) {
        if (have_status && WIFEXITED(status)) {
          p.exit_code = static_cast<DWORD>(WEXITSTATUS(status));
        } else if (have_status && WIFSIGNALED(status)) {
          // Follows the shell convention: death by signal 9 gives 128 + 9 = 137.
          p.exit_code = static_cast<DWORD>(128 + WTERMSIG(status));
        } else {
          // Without a status, as for a process that is not our child, the real code cannot be
          // known and 0 is reported.
          p.exit_code = 0;
        }
      }
      p.exited = true;
      // finish runs on the watcher thread alone, so the descriptor cannot be closed while that
      // thread is polling it.
      if (p.pidfd >= 0) close(p.pidfd);
      p.pidfd = -1;
    }
    // Called after the object's mutex is released, so a woken waiter can take it at once.
    notify_waiters();
  }

  // Returns true when the process has ended (and, for a child, was reaped).
  bool check(ProcessObject& p) {
    if (p.child) {
      int status = 0;
      // Asks for this one pid and not for any child, so children started by other code in the
      // process keep their status for whoever waits for them.
      pid_t r = waitpid(p.pid, &status, WNOHANG);
      if (r == p.pid) {
        finish(p, status, true);
        return true;
      }
      if (r < 0 && errno == ECHILD) {
        // Reaped by someone else: the code is lost.
        finish(p, 0, false);
        return true;
      }
      return false;
    }
    if (is_zombie_or_gone(p.pid)) {
      finish(p, 0, false);
      return true;
    }
    return false;
  }

  void run() {
    for (;;) {
      std::vector<std::shared_ptr<ProcessObject>> list;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        // A copy, so that mutex_ is not held during the poll and other threads can add processes
        // meanwhile. Its shared pointers keep the objects alive for this round.
        list = watched_;
      }
      std::vector<pollfd> fds;
      fds.push_back({wake_fd_, POLLIN, 0});
      bool polling_needed = false;
      for (auto& p : list) {
        std::lock_guard<std::mutex> lock(p->mutex);
        if (p->pidfd >= 0) {
          fds.push_back({p->pidfd, POLLIN, 0});
        } else {
          polling_needed = true;
        }
      }
      // Without pidfds (old kernels) the processes are checked every 50 ms.
      int rc = poll(fds.data(), fds.size(), polling_needed ? 50 : -1);
      // Keeps a poll that fails at once from turning the loop into a busy one.
      if (rc < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (fds[0].revents & POLLIN) {
        // One read resets the eventfd's counter, however many pokes have piled up; left unread, it
        // would make each poll return immediately.
        uint64_t v;
        (void)!read(wake_fd_, &v, sizeof v);
      }
      std::vector<std::shared_ptr<ProcessObject>> ended;
      for (auto& p : list) {
        // Every process is checked, whichever descriptor fired, which also covers those that have
        // no pidfd.
        if (check(*p)) ended.push_back(p);
      }
      if (!ended.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& p : ended) {
          watched_.erase(std::remove(watched_.begin(), watched_.end(), p), watched_.end());
          children_.erase(p->pid);
        }
      }
    }
  }

  std::mutex mutex_;
  bool stopping_ = false;
  int wake_fd_ = -1;
  std::thread thread_;
  // Strong references: a child stays here after its last handle is closed and is still reaped when
  // it ends.
  std::vector<std::shared_ptr<ProcessObject>> watched_;
  // Weak references, as watched_ and the handles are what keep an object alive.
  std::map<pid_t, std::weak_ptr<ProcessObject>> children_;
};

bool is_executable_file(const std::string& path) {
  struct stat st;
  // The check for a regular file matters because a directory also passes X_OK, where it means
  // permission to search.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool ends_with_exe(const std::string& s) {
  // The name must be longer than the suffix, so removing ".exe" never leaves an empty string.
  return s.size() > 4 && strcasecmp(s.c_str() + s.size() - 4, ".exe") == 0;
}

}  // namespace

// Splits by the Windows rules. The program name, if expected first, is read more simply than the
// rest: quotes only switch blanks on and off as separators, and backslashes are plain characters.
// A line of nothing but blanks gives an empty list, and a quote left open runs to the end of the
// line.
std::vector<std::string> split_command_line(const std::string& line, bool first_is_program) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (first_is_program) {
    while (i < n && blank(line[i])) ++i;
    if (i < n) {
      std::string prog;
      bool quoted = false;
      for (; i < n; ++i) {
        char c = line[i];
        if (c == '"') {
          quoted = !quoted;
        } else if (blank(c) && !quoted) {
          break;
        } else {
          prog += c;
        }
      }
      args.push_back(prog);
    }
  }
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '\\') {
        // Backslashes are special only in front of a quote. Each pair then gives one backslash,
        // and an odd one left over makes the quote literal: three and a quote give \" as text.
        // After an even number the quote is left in place, and the next turn of the loop treats it
        // as opening or closing.
        size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          // "" inside quotes is a literal quote.
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (blank(c) && !quoted) break;
      arg += c;
      ++i;
    }
    // Added even when empty, so that "" on the line yields an empty argument.
    args.push_back(arg);
  }
  return args;
}

// The inverse of the splitting above for everything but the program name. An argument such as C:\x
// needs no quotes, since its backslash does not stand before one.
std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      // The run before a quote is doubled and one more added to escape the quote itself: one
      // backslash and a quote become three and a quote.
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out += c;
  }
  // Trailing backslashes come to stand before the closing quote, so they are doubled too;
  // otherwise the last one would escape it.
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

std::string program_dir() {
  char buf[4096];
  // readlink writes no closing zero, so the text is built from the returned length.
  ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (len <= 0) return std::string();
  std::string path(buf, static_cast<size_t>(len));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A name containing "/" is tried as given; any other is looked for beside the running program
// first and then along PATH, where empty entries are skipped. The result is empty if nothing fits.
std::string find_program(const std::string& name) {
  if (name.empty()) return std::string();
  std::vector<std::string> candidates;
  if (name.find('/') != std::string::npos) {
    candidates.push_back(name);
  } else {
    std::string dir = program_dir();
    if (!dir.empty()) candidates.push_back(dir + "/" + name);
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
      size_t colon = p.find(':', start);
      std::string d = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!d.empty()) candidates.push_back(d + "/" + name);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const auto& c : candidates) {
    if (is_executable_file(c)) return c;
    // Lets a caller ask for "tool.exe" and get "tool". Both spellings are tried in one place
    // before moving to the next.
    if (ends_with_exe(c) && is_executable_file(c.substr(0, c.size() - 4))) return c.substr(0, c.size() - 4);
  }
  return std::string();
}

bool spawn_process(const std::string& program, const std::vector<std::string>& argv, const std::string& directory,
                   bool want_handle, HANDLE* process, HANDLE* thread, DWORD* pid_out) {
  if (!directory.empty()) {
    struct stat st;
    // Checked beforehand to give a missing folder its own error; posix_spawn's ENOENT would be
    // reported as a missing program.
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return false;
    }
  }
  std::vector<char*> args;
  // These pointers lead into argv's strings, which must stay unchanged until posix_spawn returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and nothing blocked,
  // whatever this process has set up for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals stay ignored across an exec, and so does the signal mask, so both have to be
  // reset explicitly.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto object = std::make_shared<ProcessObject>();
  object->child = true;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error directly; errno is not used.
    SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : rc == EACCES ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT);
    return false;
  }
  object->pid = pid;
  object->pidfd = open_pidfd(pid);
  if (object->pidfd >= 0) fcntl(object->pidfd, F_SETFD, FD_CLOEXEC);
  // Done whether or not a handle is wanted, since the child must be reaped in either case.
  Reaper::instance().watch(object);
  if (pid_out) *pid_out = static_cast<DWORD>(pid);
  if (want_handle) {
    if (process) *process = insert_handle(object);
    // The thread handle stands for the same object, so a wait on it also ends when the process
    // does. The two handles are inserted separately.
    if (thread) *thread = insert_handle(object);
  }
  return true;
}

}  // namespace win32sys

using namespace win32sys;

namespace {

BOOL create_process(const std::string* application, const std::string* command_line, const std::string* directory,
                    LPPROCESS_INFORMATION info) {
  std::vector<std::string> argv;
  std::string program;
  if (application) {
    program = find_program(*application);
    // The program to run comes from the application name, but argv[0] is the first word of the
    // command line when there is one, so the two can differ.
    argv = command_line ? split_command_line(*command_line, true) : std::vector<std::string>{*application};
    if (argv.empty()) argv.push_back(*application);
  } else if (command_line) {
    argv = split_command_line(*command_line, true);
    if (argv.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    program = find_program(argv[0]);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  HANDLE process = nullptr, thread = nullptr;
  DWORD pid = 0;
  if (!spawn_process(program, argv, directory ? *directory : std::string(), info != nullptr, &process, &thread, &pid)) {
    return FALSE;
  }
  if (info) {
    info->hProcess = process;
    info->hThread = thread;
    info->dwProcessId = pid;
    // On Linux the id of a process's first thread equals the process id.
    info->dwThreadId = pid;
  }
  return TRUE;
}

std::shared_ptr<ProcessObject> process_of(HANDLE h) {
  auto p = lookup_as<ProcessObject>(h);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID, LPCWSTR current_directory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION process_information) {
  std::string app = to_utf8(application_name), cmd = to_utf8(command_line), dir = to_utf8(current_directory);
  // Null is passed on as null, because create_process treats an absent string differently from an
  // empty one.
  return create_process(application_name ? &app : nullptr, command_line ? &cmd : nullptr,
                        current_directory ? &dir : nullptr, process_information);
}

BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCSTR current_directory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION process_information) {
  std::string app = application_name ? application_name : "", cmd = command_line ? command_line : "",
              dir = current_directory ? current_directory : "";
  return create_process(application_name ? &app : nullptr, command_line ? &cmd : nullptr,
                        current_directory ? &dir : nullptr, process_information);
}

HANDLE OpenProcess(DWORD, BOOL, DWORD process_id) {
  pid_t pid = static_cast<pid_t>(process_id);
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A child's existing object is reused, so the new handle shares its exit code; waitpid can
  // collect that status just once.
  if (auto child = Reaper::instance().child(pid)) {
    // The reaper may still hold a reaped child for a moment: its pid is gone.
    bool exited;
    {
      std::lock_guard<std::mutex> lock(child->mutex);
      exited = child->exited;
    }
    if (exited) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return insert_handle(child);
  }
  // The object for this process is not given to the Reaper, as its end could never be observed
  // from inside.
  if (pid == getpid()) {
    auto self = std::make_shared<ProcessObject>();
    self->pid = pid;
    return insert_handle(self);
  }
  int pidfd = open_pidfd(pid);
  // Without pidfd support the process is still opened and the Reaper falls back to checking it at
  // intervals.
  if (pidfd < 0 && errno != ENOSYS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A pidfd can also be had for a zombie, so the state is looked at as well.
  if (is_zombie_or_gone(pid)) {
    if (pidfd >= 0) close(pidfd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ProcessObject>();
  object->pid = pid;
  object->pidfd = pidfd;
  if (pidfd >= 0) fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  Reaper::instance().watch(object);
  return insert_handle(object);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto p = process_of(process);
  if (!p) return FALSE;
  if (!exit_code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Right after TerminateProcess the answer is still STILL_ACTIVE; the stored code shows once the
  // Reaper has seen the end.
  std::lock_guard<std::mutex> lock(p->mutex);
  *exit_code = p->exited ? p->exit_code : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto p = process_of(process);
  if (!p) return FALSE;
  std::lock_guard<std::mutex> lock(p->mutex);
  if (p->exited) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Ends this process at once, without destructors or atexit handlers; the lock held here no
  // longer matters.
  if (p->pid == getpid()) _exit(static_cast<int>(exit_code));
  if (kill(p->pid, SIGKILL) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Set under the same lock as the kill, so finish sees it and keeps this code. Handles become
  // signalled later, when the Reaper notices the end.
  p->terminated = true;
  p->exit_code = exit_code;
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  auto p = process_of(process);
  return p ? static_cast<DWORD>(p->pid) : 0;
}

namespace {

struct CommandLines {
  std::string narrow;
  std::wstring wide;
};

const CommandLines& command_lines() {
  // Built once, on first use, and kept for the life of the process, so the pointers handed out
  // below stay valid and must not be freed.
  static const CommandLines lines = [] {
    CommandLines c;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    size_t start = 0;
    while (start < all.size()) {
      // Arguments are separated by zero bytes. Two in a row mean an empty argument, which is kept
      // and later written as "".
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      argv.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    for (size_t i = 0; i < argv.size(); ++i) {
      if (i) c.narrow += ' ';
      // The program name takes no backslash escapes: only quote it.
      bool plain = !argv[i].empty() && argv[i].find_first_of(" \t") == std::string::npos;
      c.narrow += i == 0 ? (plain ? argv[i] : "\"" + argv[i] + "\"") : quote_argument(argv[i]);
    }
    c.wide = to_wide(c.narrow);
    return c;
  }();
  return lines;
}

}  // namespace

LPWSTR GetCommandLineW() { return const_cast<LPWSTR>(command_lines().wide.c_str()); }
LPSTR GetCommandLineA() { return const_cast<LPSTR>(command_lines().narrow.c_str()); }

LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count) {
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::string> args;
  // An empty line stands for the path of the running program. A line of blanks alone goes through
  // the splitter and gives a count of 0.
  if (!command_line || !*command_line) {
    char buf[4096];
    ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
    args.push_back(len > 0 ? std::string(buf, static_cast<size_t>(len)) : std::string());
  } else {
    args = split_command_line(to_utf8(command_line), true);
  }
  std::vector<std::wstring> wide;
  size_t chars = 0;
  for (const auto& a : args) {
    wide.push_back(to_wide(a));
    chars += wide.back().size() + 1;
  }
  // One block: the pointer array, then the texts.
  size_t header = (wide.size() + 1) * sizeof(LPWSTR);
  // One allocation lets the caller free everything with a single LocalFree. For "a" and "bc" it
  // holds three pointers, the last one null, and 2 + 3 characters.
  char* block = static_cast<char*>(std::malloc(header + chars * sizeof(wchar_t)));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  LPWSTR* result = reinterpret_cast<LPWSTR*>(block);
  wchar_t* text = reinterpret_cast<wchar_t*>(block + header);
  for (size_t i = 0; i < wide.size(); ++i) {
    result[i] = text;
    std::wmemcpy(text, wide[i].c_str(), wide[i].size() + 1);
    text += wide[i].size() + 1;
  }
  result[wide.size()] = nullptr;
  *count = static_cast<int>(wide.size());
  return result;
}

HLOCAL LocalFree(HLOCAL memory) {
  // Matches the malloc in CommandLineToArgvW; a null pointer is accepted and does nothing.
  std::free(memory);
  return nullptr;
}
