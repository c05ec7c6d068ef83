#include "server.h"

#include <sys/socket.h>

#include <algorithm>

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
}  // namespace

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
    : context_(context), owned_(http ? std::move(http) : std::make_unique<httplib::Server>()), http_(*owned_) {
  // Only the request line, status and sizes: bodies and query strings may
  // carry credentials.
  http_.set_logger([log = context_.log](const httplib::Request& req, const httplib::Response& res) {
    if (!log) return;
    log->Write(req.method + " " + req.path + " " + std::to_string(res.status) + " in=" +
               std::to_string(req.body.size()) + " out=" + std::to_string(res.body.size()));
  });
  // Replies go out in several writes; without this each chunk waits on a delayed ACK.
  http_.set_tcp_nodelay(true);
  // The prebuilt library listens with a backlog of 5, which drops most of a
  // burst of connections: the socket is noted here and listened on again.
  http_.set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listen_fd_ = sock;
  });
  http_.set_keep_alive_max_count(1000);
  http_.set_read_timeout(30, 0);
  http_.set_write_timeout(30, 0);
  // httplib refuses paths with ".." segments before mapping them into the folder.
  http_.set_mount_point("/", context_.root + "/www");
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
