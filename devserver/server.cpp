#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace devserver {

RequestLog::RequestLog(const std::string& path) {
  if (path.empty()) {
    out_ = stdout;
  } else {
    out_ = std::fopen(path.c_str(), "a");
    owned_ = out_ != nullptr;
  }
}

RequestLog::~RequestLog() {
  if (owned_) std::fclose(out_);
}

void RequestLog::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!out_) return;
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

namespace {
std::vector<Module>& Registry() {
  static std::vector<Module> modules;
  return modules;
}

bool WaitFd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

int Millis(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// A connection as httplib reads it, with one repair: a request head that
// gives neither Content-Length nor Transfer-Encoding has no body (HTTP/1.1
// framing), so it is handed on with "Content-Length: 0". Left alone, the
// library would wait for the peer to close before answering a bare POST.
class FramedStream : public httplib::Stream {
 public:
  FramedStream(int sock, int read_ms, int write_ms) : sock_(sock), read_ms_(read_ms), write_ms_(write_ms) {}

  bool is_readable() const override { return pos_ < out_.size() || (Flush() && WaitFd(sock_, POLLIN, read_ms_)); }
  // Asked by a body's producer before it writes, maybe after a wait: the
  // held head goes out first.
  bool is_writable() const override { return Flush() && WaitFd(sock_, POLLOUT, write_ms_); }
  // Waits up to timeout_ms for the next request, in slices so a stop is seen.
  // A client sending requests one after another (an upload's chunks) sends
  // the next within a few hundred microseconds of an answer: looking for it
  // a short bounded while first saves waking a sleeping thread each time.
  bool WaitRequest(int timeout_ms, const std::atomic<socket_t>& listening) const {
    if (!Flush()) return false;
    if (pos_ < out_.size()) return true;
    const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicros);
    do {
      if (WaitFd(sock_, POLLIN, 0)) return true;
    } while (std::chrono::steady_clock::now() < spin_until);
    for (int waited = 0; waited < timeout_ms; waited += 100) {
      if (listening == INVALID_SOCKET) return false;
      if (WaitFd(sock_, POLLIN, std::min(100, timeout_ms - waited))) return true;
    }
    return false;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (!Flush()) return -1;
    while (pos_ >= out_.size()) {
      out_.clear();
      pos_ = 0;
      if (!WaitFd(sock_, POLLIN, read_ms_)) return -1;
      char buffer[16384];
      ssize_t n = recv(sock_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        out_.swap(head_);  // a head cut short goes on as it came
        if (out_.empty()) return n;
        break;
      }
      Feed(buffer, static_cast<size_t>(n));
    }
    size_t n = std::min(size, out_.size() - pos_);
    std::memcpy(ptr, out_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  // A response head is held and goes out with the body's first bytes, so a
  // small answer is one packet; whatever waits or reads sends it first.
  ssize_t write(const char* ptr, size_t size) override {
    if (held_.empty() && size <= kMaxHeldHead && size >= 7 && std::memcmp(ptr, "HTTP/1.", 7) == 0) {
      held_.assign(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!WaitFd(sock_, POLLOUT, write_ms_)) return -1;
    if (held_.empty()) return send(sock_, ptr, size, MSG_NOSIGNAL);
    iovec parts[2] = {{held_.data(), held_.size()}, {const_cast<char*>(ptr), size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n = sendmsg(sock_, &message, MSG_NOSIGNAL);
    if (n < 0) return n;
    if (static_cast<size_t>(n) >= held_.size()) {
      n -= static_cast<ssize_t>(held_.size());
      held_.clear();
      return n;
    }
    held_.erase(0, static_cast<size_t>(n));
    return Flush() ? 0 : -1;
  }

  // Sends the held head; false when the connection failed.
  bool Flush() const {
    while (!held_.empty()) {
      if (!WaitFd(sock_, POLLOUT, write_ms_)) return false;
      ssize_t n = send(sock_, held_.data(), held_.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      held_.erase(0, static_cast<size_t>(n));
    }
    return true;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  static constexpr size_t kMaxHead = 64 * 1024;
  static constexpr size_t kMaxHeldHead = 16 * 1024;
  static constexpr int kSpinMicros = 200;

  struct Endpoint {
    bool known = false;
    std::string ip;
    int port = 0;
  };

  // Asked for every request; a connection's ends do not change.
  void Address(bool local, std::string& ip, int& port) const {
    Endpoint& end = local ? local_ : remote_;
    if (!end.known) {
      sockaddr_in addr{};
      socklen_t len = sizeof addr;
      int r = local ? getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                    : getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
      if (r != 0 || addr.sin_family != AF_INET) return;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
      end = Endpoint{true, text, ntohs(addr.sin_port)};
    }
    ip = end.ip;
    port = end.port;
  }

  void Feed(const char* data, size_t size) {
    while (size > 0) {
      if (passthrough_ || body_left_ > 0) {
        size_t n = passthrough_ ? size : static_cast<size_t>(std::min<unsigned long long>(body_left_, size));
        out_.append(data, n);
        if (!passthrough_) body_left_ -= n;
        data += n;
        size -= n;
        continue;
      }
      size_t before = head_.size();
      head_.append(data, size);
      size_t end = head_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
      if (end == std::string::npos) {
        // Not a head this stream understands: no more repairs.
        if (head_.size() > kMaxHead) {
          passthrough_ = true;
          out_ += head_;
          head_.clear();
        }
        return;
      }
      size_t used = end + 4 - before;
      std::string head = head_.substr(0, end + 2);
      head_.clear();
      data += used;
      size -= used;
      Repair(&head);
      out_ += head;
      out_ += "\r\n";
    }
  }

  // head: the request line and header lines, each ending in CR LF.
  void Repair(std::string* head) {
    bool length = false, coded = false;
    unsigned long long body = 0;
    size_t line = head->find("\r\n") + 2;
    while (line < head->size()) {
      size_t next = head->find("\r\n", line);
      std::string field = head->substr(line, next - line);
      line = next + 2;
      size_t colon = field.find(':');
      if (colon == std::string::npos) continue;
      std::string name = field.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "content-length") {
        length = true;
        body = std::strtoull(field.c_str() + colon + 1, nullptr, 10);
      } else if (name == "transfer-encoding") {
        coded = true;
      }
    }
    if (coded) {
      passthrough_ = true;  // chunk framing is the library's to follow
    } else if (length) {
      body_left_ = body;
    } else {
      *head += "Content-Length: 0\r\n";
    }
  }

  int sock_;
  int read_ms_;
  int write_ms_;
  mutable std::string held_;  // a response head not sent yet
  mutable Endpoint local_, remote_;
  std::string head_;  // an unfinished request head
  std::string out_;   // ready for the library
  size_t pos_ = 0;
  unsigned long long body_left_ = 0;
  bool passthrough_ = false;
};

}  // namespace

class FramedServer : public httplib::Server {
 private:
  // The library's keep-alive loop, over the repairing stream.
  bool process_and_close_socket(socket_t sock) override {
    FramedStream stream(sock, Millis(read_timeout_sec_, read_timeout_usec_),
                        Millis(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    for (size_t left = keep_alive_max_count_;
         left > 0 && stream.WaitRequest(static_cast<int>(keep_alive_timeout_sec_ * 1000), svr_sock_); --left) {
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed) break;
    }
    stream.Flush();
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }
};

ModuleRegistrar::ModuleRegistrar(const char* name, RegisterFn fn) {
  Registry().push_back(Module{name, fn});
}

const std::vector<Module>& Modules() {
  auto& modules = Registry();
  // Link order decides construction order; keep start-up repeatable.
  std::sort(modules.begin(), modules.end(),
            [](const Module& a, const Module& b) { return a.name < b.name; });
  return modules;
}

Server::Server(const ServerContext& context, std::unique_ptr<httplib::Server> http)
    : context_(context), owned_(http ? std::move(http) : std::make_unique<FramedServer>()), http_(*owned_) {
  // Only the request line, status and sizes: bodies and query strings may
  // carry credentials.
  http_.set_logger([log = context_.log](const httplib::Request& req, const httplib::Response& res) {
    if (!log) return;
    log->Write(req.method + " " + req.path + " " + std::to_string(res.status) + " in=" +
               std::to_string(req.body.size()) + " out=" + std::to_string(res.body.size()));
  });
  // Replies go out in several writes; without this each chunk waits on a delayed ACK.
  http_.set_tcp_nodelay(true);
  http_.set_keep_alive_max_count(1000);
  http_.set_read_timeout(30, 0);
  http_.set_write_timeout(30, 0);
  // httplib refuses paths with ".." segments before mapping them into the folder.
  http_.set_mount_point("/", context_.root + "/www");
  // The fixtures name their pages and files under /www/.
  http_.set_mount_point("/www", context_.root + "/www");
  // A listening port is never shared (no SO_REUSEPORT): a second server on
  // it must fail. The prebuilt library listens with a backlog of 5, which
  // drops most of a burst of connections: the socket is noted here and
  // listened on again.
  http_.set_socket_options([this](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd_ = sock;
  });
  for (const auto& module : Modules()) module.fn(http_, context_);
}

int Server::Bind(int port) {
  int bound = port == 0 ? http_.bind_to_any_port("127.0.0.1") : http_.bind_to_port("127.0.0.1", port) ? port : -1;
  if (bound > 0 && (listen_fd_ < 0 || ::listen(listen_fd_, kListenBacklog) != 0)) return -1;
  return bound;
}

bool Server::Listen() { return http_.listen_after_bind(); }

void Server::Stop() { http_.stop(); }

bool Server::IsRunning() const { return http_.is_running(); }

}  // namespace devserver
