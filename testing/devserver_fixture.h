#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// The project's stand-in service, started as its own process on a free
// port of 127.0.0.1 for the life of the object. Throws std::runtime_error
// when it cannot be started.
class DevServer {
 public:
  struct Options {
    std::string root;                     // empty: the project's devserver/data
    std::vector<std::string> extra_args;  // appended to the command line
    // Also serve the routes over https, with a server certificate for
    // 127.0.0.1 signed by an authority of the fixture's own (ca_file()).
    bool https = false;
  };

  DevServer();
  explicit DevServer(const Options& options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return port_; }
  // The zone server's port on 127.0.0.1.
  int zone_port() const { return zone_port_; }
  // "http://127.0.0.1:PORT", no trailing slash.
  const std::string& base_url() const { return base_url_; }
  // "https://127.0.0.1:PORT" with Options::https, else empty.
  const std::string& https_base_url() const { return https_base_url_; }
  // The PEM file of the authority that signed the https certificate.
  const std::string& ca_file() const { return ca_file_; }
  // Where the endpoint modules keep what they received.
  const std::string& store() const { return store_; }
  // The request log (one line per request).
  const std::string& log_path() const { return log_path_; }

  // A plain HTTP/1.1 exchange with the server, for the /_test controls.
  // Returns the status (0 when no answer) and fills body when given.
  int Get(const std::string& path, std::string* body = nullptr) const;
  int Post(const std::string& path, const std::string& content, std::string* body = nullptr) const;

  // SIGTERM, a bounded wait, SIGKILL after it. Returns the exit status as
  // waitpid reports it, -1 when it was not running.
  int Stop();

 private:
  int Exchange(const std::string& request, std::string* body) const;

  pid_t pid_ = -1;
  int port_ = 0;
  int zone_port_ = 0;
  std::string dir_;
  std::string store_;
  std::string log_path_;
  std::string base_url_;
  std::string https_base_url_;
  std::string ca_file_;
};

}  // namespace testing_support
