/*
 * Runs the server program as a child process with a temporary folder of its own and talks to it
 * over loopback HTTP. The constructor makes the folder, the certificates if asked for, and the
 * child, then reads the child's first output lines through a pipe. Those lines carry the port
 * numbers, which are unknown before because the server is started with port 0. Get and Post only
 * build request text; Exchange opens one connection for each request. Stop ends the child but
 * leaves the folder, so the log and store can still be read until the destructor removes it.
 */
#include "testing/devserver_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>
#include <stdexcept>
#include <thread>

// Handed to both spawns, so the children inherit this process's environment.
extern char** environ;

namespace testing_support {
namespace {

// Applies to each line awaited, not to the whole start: with https, three lines may take up to 60
// seconds.
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 10000;
constexpr int kExchangeTimeoutMs = 20000;
// Each prefix ends right where the port begins, so its length is also the offset at which the
// number is parsed.
constexpr char kListening[] = "devserver listening on http://127.0.0.1:";
constexpr char kZoneListening[] = "devserver zone listening on 127.0.0.1:";
constexpr char kTlsListening[] = "devserver tls listening on https://127.0.0.1:";

// Runs the openssl program and waits for it; true when it succeeded.
bool RunOpenssl(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // EINTR only means that a signal arrived first; the child still has to be reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An authority and a server certificate for 127.0.0.1 that it signs, valid
// for two days, in `dir`.
bool MakeCertificates(const std::string& dir) {
  return RunOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=kestrin test authority",
                     "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                     "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem"}) &&
         RunOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                     "subjectAltName=IP:127.0.0.1", "-keyout", dir + "/server.key", "-out", dir + "/server.csr"}) &&
         RunOpenssl({"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
                     "-CAcreateserial", "-days", "2", "-copy_extensions", "copy", "-out", dir + "/server.pem"});
}

std::string DefaultRoot() {
  // Set by the build: __FILE__ is relative when ccache rewrites paths, and
  // tests run from their own build folders.
  return DEVSERVER_DATA;
}

// Zero or negative once the deadline has passed. Fractions are cut off, so 0.9 ms left already
// counts as expired.
long RemainingMs(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
      .count();
}

// Reads one line from fd within the deadline.
bool ReadLine(int fd, std::string* line, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  line->clear();
  for (;;) {
    long left = RemainingMs(deadline);
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    // One byte at a time, so nothing after the newline is consumed and the next call finds its
    // line whole.
    ssize_t n = read(fd, &c, 1);
    // End of file means the writer is gone, which ends the wait at once instead of at the
    // deadline.
    if (n <= 0) return false;
    if (c == '\n') return true;
    line->push_back(c);
  }
}

// Waits for the child to end within the deadline; fills status.
bool WaitExit(pid_t pid, int* status, int timeout_ms) {
  // A pidfd becomes readable when the process ends, so poll wakes at that moment. Where the kernel
  // has no such call the result is -1 and the loop checks every 5 ms instead.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool done = false;
  for (;;) {
    // Asked before the deadline is looked at, so a child that ended during the last wait is still
    // reaped and reported.
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid || r < 0) {
      done = r == pid;
      break;
    }
    long left = RemainingMs(deadline);
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return done;
}

}  // namespace

DevServer::DevServer() : DevServer(Options{}) {}

DevServer::DevServer(const Options& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "devserver-fixture-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("devserver fixture: mkdtemp failed");
  // mkdtemp has replaced the X's in place, so pattern now holds the real folder name.
  dir_ = pattern;
  store_ = dir_ + "/store";
  log_path_ = dir_ + "/requests.log";
  std::filesystem::create_directories(store_);

  std::vector<std::string> args = {DEVSERVER_PATH, "--port", "0", "--root",
                                   options.root.empty() ? DefaultRoot() : options.root,
                                   "--log", log_path_, "--store", store_};
  if (options.https) {
    if (!MakeCertificates(dir_)) {
      std::filesystem::remove_all(dir_);
      throw std::runtime_error("devserver fixture: cannot make the https certificates");
    }
    ca_file_ = dir_ + "/ca.pem";
    args.insert(args.end(), {"--tls-cert", dir_ + "/server.pem", "--tls-key", dir_ + "/server.key"});
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  // Built only once args is complete, since a later insert could move the strings these pointers
  // refer to.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the child's program; the copy that dup2 makes on
  // standard output lacks the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("devserver fixture: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, a child that died early would never show as end of file
  // in ReadLine.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    pid_ = -1;
    std::filesystem::remove_all(dir_);
    throw std::runtime_error(std::string("devserver fixture: cannot start ") + DEVSERVER_PATH);
  }

  std::string line, zone_line, tls_line;
  // The order is fixed: http, zone, then tls if asked for. The prefix of the first line is checked
  // further down, where a failure can quote it.
  bool got = ReadLine(out[0], &line, kStartTimeoutMs) && ReadLine(out[0], &zone_line, kStartTimeoutMs) &&
             zone_line.compare(0, std::strlen(kZoneListening), kZoneListening) == 0;
  if (got && options.https)
    got = ReadLine(out[0], &tls_line, kStartTimeoutMs) &&
          tls_line.compare(0, std::strlen(kTlsListening), kTlsListening) == 0;
  // The server prints nothing else on standard output and ignores SIGPIPE.
  close(out[0]);
  if (!got || line.compare(0, std::strlen(kListening), kListening) != 0) {
    // The destructor does not run when the constructor throws, so the child and the folder are
    // cleaned up here.
    Stop();
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("devserver fixture: no listening line, got \"" + line + "\"");
  }
  port_ = std::atoi(line.c_str() + std::strlen(kListening));
  zone_port_ = std::atoi(zone_line.c_str() + std::strlen(kZoneListening));
  base_url_ = "http://127.0.0.1:" + std::to_string(port_);
  if (options.https)
    https_base_url_ = "https://127.0.0.1:" + std::to_string(std::atoi(tls_line.c_str() + std::strlen(kTlsListening)));
}

DevServer::~DevServer() {
  Stop();
  std::error_code ec;
  // The error_code form reports a failed removal without throwing, which a destructor must not do.
  std::filesystem::remove_all(dir_, ec);
}

int DevServer::Stop() {
  // pid_ is -1 after a stop, so the destructor's call after an explicit Stop returns here and
  // signals no process that may have reused the number.
  if (pid_ <= 0) return -1;
  int status = 0;
  kill(pid_, SIGTERM);
  if (!WaitExit(pid_, &status, kStopTimeoutMs)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // The raw wait status, not an exit code: on Linux, exit code 1 reads as 256 and death by SIGTERM
  // as 15.
  return status;
}

int DevServer::Get(const std::string& path, std::string* body) const {
  // "Connection: close" lets Exchange treat the end of the stream as the end of the reply, so it
  // needs no length parsing.
  return Exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", body);
}

int DevServer::Post(const std::string& path, const std::string& content, std::string* body) const {
  return Exchange("POST " + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      "Content-Type: application/octet-stream\r\nContent-Length: " +
                      std::to_string(content.size()) + "\r\n\r\n" + content,
                  body);
}

int DevServer::Exchange(const std::string& request, std::string* body) const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // The limit holds for each single send or receive, not for the exchange as a whole.
  timeval tv{kExchangeTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;
  }
  size_t sent = 0;
  while (sent < request.size()) {
    // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return 0;
    }
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[16384];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // "HTTP/1.1 200 OK\r\n...\r\n\r\nbody"; the server closes after the reply.
  if (reply.compare(0, 5, "HTTP/") != 0) return 0;
  size_t space = reply.find(' ');
  // In "HTTP/1.1 200 OK" the space is at index 8, and atoi reads 200 from index 9 up to the next
  // space.
  int status = space == std::string::npos ? 0 : std::atoi(reply.c_str() + space + 1);
  size_t head_end = reply.find("\r\n\r\n");
  // The body starts 4 characters on, past the blank line's \r\n\r\n. On the earlier returns of 0,
  // body is left untouched.
  if (body) *body = head_end == std::string::npos ? std::string() : reply.substr(head_end + 4);
  return status;
}

}  // namespace testing_support
