#pragma once

#include <httplib.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

// One line per request, from every worker thread.
class RequestLog {
 public:
  // An empty path writes to standard output.
  explicit RequestLog(const std::string& path);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  bool ok() const { return out_ != nullptr; }
  void Write(const std::string& line);

 private:
  std::mutex mutex_;
  FILE* out_ = nullptr;
  bool owned_ = false;
};

// What every endpoint module is given at start. Outlives the server.
struct ServerContext {
  std::string root;   // data folder; static files are under root + "/www"
  std::string store;  // where modules keep what they received
  RequestLog* log = nullptr;
};

// An endpoint module adds its routes (and its /_test/... controls).
using RegisterFn = void (*)(httplib::Server&, const ServerContext&);

// Modules register themselves from their own source file:
//   static devserver::ModuleRegistrar registrar("upload", &Register);
struct ModuleRegistrar {
  ModuleRegistrar(const char* name, RegisterFn fn);
};

struct Module {
  std::string name;
  RegisterFn fn;
};
const std::vector<Module>& Modules();

// The HTTP side of the stand-in: static files, request log, modules. The
// same routes can be served over TLS by handing in an httplib::SSLServer.
class Server {
 public:
  explicit Server(const ServerContext& context, std::unique_ptr<httplib::Server> http = nullptr);

  // Binds 127.0.0.1:port (0 picks a free one); returns the port, -1 on
  // failure with errno set. A port another socket listens on is refused.
  int Bind(int port);
  // Serves until Stop(); call after Bind.
  bool Listen();
  void Stop();
  // True once Listen() is serving; Stop() before that would be lost.
  bool IsRunning() const;

  httplib::Server& http() { return http_; }

  static constexpr int kListenBacklog = 1024;

 private:
  ServerContext context_;
  std::unique_ptr<httplib::Server> owned_;
  httplib::Server& http_;
  int listen_fd_ = -1;  // the listening socket, once bound
};

}  // namespace devserver
