// The stand-in service: serves the client's outside endpoints on 127.0.0.1.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "server.h"
#include "util.h"
#include "zone/zone_server.h"

namespace {

// Runs an HTTP server, a zone server and, given a certificate and key, an HTTPS server until a
// stop signal arrives. main parses the options, blocks the signals before it starts a thread,
// prepares the store and log, then brings the servers up one after another; the zone's lesson
// needs the HTTP port, so that server is bound first. A bad command line exits with 2, a failed
// setup step with 1, and a stop by signal with 0.
struct Options {
  int port = 0;
  std::string root = ".";
  std::string log;
  std::string store;
  int zone_port = 0;
  // Both set: the routes are also served over https on a port of their own.
  std::string tls_cert;
  std::string tls_key;
};

constexpr char kUsage[] =
    "usage: devserver [--port N] [--root DIR] [--log FILE] [--store DIR] [--zone-port N] [--tls-cert PEM --tls-key PEM]";

// Writes *port only on success. "80x" fails because end stops at the x, an empty text because end
// never moves, and 70000 on the range; a number too big for long is clamped by strtol and fails
// the range too.
bool ParsePort(const char* text, int* port) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

// Empty when the command line is good, else what is wrong with it.
std::string Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool known = arg == "--port" || arg == "--root" || arg == "--log" || arg == "--store" || arg == "--zone-port" ||
                 arg == "--tls-cert" || arg == "--tls-key";
    // Tested before the missing value, so an unknown last option is reported as unknown.
    if (!known) return "unknown option \"" + arg + "\"";
    if (i + 1 >= argc) return arg + " needs a value";
    const char* value = argv[++i];
    if (arg == "--port" || arg == "--zone-port") {
      if (!ParsePort(value, arg == "--port" ? &options->port : &options->zone_port))
        return "bad port \"" + std::string(value) + "\" for " + arg;
    } else if (arg == "--root") {
      options->root = value;
    } else if (arg == "--log") {
      options->log = value;
    } else if (arg == "--tls-cert") {
      options->tls_cert = value;
    } else if (arg == "--tls-key") {
      options->tls_key = value;
    } else {
      // Only --store is left here. A new option needs its own branch as well as a place in
      // `known`, or its value would end up as the store.
      options->store = value;
    }
  }
  return "";
}

// A temporary store goes on every way out of main.
struct OwnedStore {
  // Left empty for a store named on the command line, which must survive the exit.
  std::string path;
  ~OwnedStore() {
    std::error_code ec;
    // The error_code form does not throw on a file system error; an exception leaving a destructor
    // would end the process.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// `what` is added right after the port, so it brings its own leading space, as in " (zone)".
void ReportListenFailure(const char* what, int port, int error) {
  if (error == EADDRINUSE) {
    std::fprintf(stderr, "devserver: port %d in use%s\n", port, what);
  } else {
    std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%d%s: %s\n", port, what, std::strerror(error));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string bad = Parse(argc, argv, &options);
  if (!bad.empty()) {
    std::fprintf(stderr, "devserver: %s (%s)\n", bad.c_str(), kUsage);
    return 2;
  }

  // Stop signals are taken by sigwait below, so no handler has to touch the
  // server; a peer that hangs up must not kill the process either.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  sigaddset(&stop_signals, SIGQUIT);
  // New threads inherit this mask, so it has to be set before the first one starts; otherwise a
  // stop signal could reach a thread that has it unblocked and kill the process before the store
  // is removed.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Declared ahead of the log and the servers, so it is destroyed after them and the folder goes
  // last.
  OwnedStore own_store;
  if (options.store.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "devserver-store-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "devserver: cannot make a temporary store in %s: %s\n",
                 std::filesystem::temp_directory_path().c_str(), std::strerror(errno));
      return 1;
    }
    options.store = pattern;
    own_store.path = pattern;
  } else {
    std::error_code ec;
    std::filesystem::create_directories(options.store, ec);
    // Decides in place of ec, and also catches a path that exists as a plain file.
    if (!std::filesystem::is_directory(options.store)) {
      std::fprintf(stderr, "devserver: cannot make the store %s\n", options.store.c_str());
      return 1;
    }
  }

  devserver::RequestLog log(options.log);
  if (!log.ok()) {
    std::fprintf(stderr, "devserver: cannot open log %s: %s\n", options.log.c_str(), std::strerror(errno));
    return 1;
  }
  // Only a warning: the server still starts without the folder.
  if (!std::filesystem::is_directory(options.root + "/www")) {
    std::fprintf(stderr, "devserver: no static folder %s/www\n", options.root.c_str());
  }

  devserver::ServerContext context{options.root, options.store, &log};
  devserver::Server server(context);
  int port = server.Bind(options.port);
  if (port < 0) {
    ReportListenFailure("", options.port, errno);
    return 1;
  }

  // Ends the wait below if Listen returns without the server ever being seen running.
  std::atomic<bool> listen_returned{false};
  std::thread listener([&server, &listen_returned] {
    server.Listen();
    listen_returned = true;
  });
  // A stop that came before the loop ran would be lost and the join below
  // would hang.
  while (!server.IsRunning() && !listen_returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("devserver listening on http://127.0.0.1:%d\n", port);
  // Output to a pipe is buffered in full, so without the flush a program waiting for this line
  // would not see it.
  std::fflush(stdout);

  std::error_code zone_ec;
  std::filesystem::create_directories(options.store + "/zone", zone_ec);
  devserver::ZoneServer zone;
  int zone_port = zone.Start(options.zone_port, options.store + "/zone/received.jsonl", "");
  if (zone_port < 0) {
    ReportListenFailure(" (zone)", options.zone_port, errno);
    // The listener must be stopped and joined before returning, since destroying a joinable
    // std::thread terminates the process.
    server.Stop();
    listener.join();
    return 1;
  }
  // The scripted teacher's second-generation lesson, its pages and tests
  // at this server's address.
  {
    std::ifstream lesson(options.root + "/zone/lesson2.jsonl");
    std::stringstream text;
    text << lesson.rdbuf();
    const std::string error =
        zone.SetScenario(devserver::Replace(text.str(), "${BASE}", "http://127.0.0.1:" + std::to_string(port)));
    if (!lesson || !error.empty()) std::fprintf(stderr, "devserver zone: no default lesson %s\n", error.c_str());
  }
  std::printf("devserver zone listening on 127.0.0.1:%d\n", zone_port);
  std::fflush(stdout);

  std::unique_ptr<devserver::Server> tls;
  std::thread tls_listener;
  std::atomic<bool> tls_returned{false};
  if (!options.tls_cert.empty() && !options.tls_key.empty()) {
    auto ssl = std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
    // An unusable certificate or key gives -1, the same as a failed Bind, so both end in the one
    // message below; the other servers keep running.
    int tls_port = ssl->is_valid() ? 0 : -1;
    if (tls_port == 0) {
      tls = std::make_unique<devserver::Server>(context, std::move(ssl));
      tls_port = tls->Bind(0);
    }
    if (tls_port < 0) {
      std::fprintf(stderr, "devserver: cannot serve https with %s\n", options.tls_cert.c_str());
    } else {
      tls_listener = std::thread([&tls, &tls_returned] {
        tls->Listen();
        tls_returned = true;
      });
      while (!tls->IsRunning() && !tls_returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::printf("devserver tls listening on https://127.0.0.1:%d\n", tls_port);
      std::fflush(stdout);
    }
  }

  int signal_number = 0;
  // Blocks the main thread until one of the four signals is pending; which one it was makes no
  // difference.
  sigwait(&stop_signals, &signal_number);
  zone.Stop();
  server.Stop();
  listener.join();
  if (tls) tls->Stop();
  // Tested apart from tls, which is also set when its Bind failed and no thread was started.
  if (tls_listener.joinable()) tls_listener.join();
  return 0;
}
