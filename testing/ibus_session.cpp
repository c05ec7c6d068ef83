/*
 * Runs an input method daemon on a private D-Bus session bus through shell commands. The
 * constructor starts the bus, takes its address and pid from the printed text, and keeps in env_
 * the prefix that points a command at this bus and display. A filled env_ also marks a daemon that
 * may still need ending. Stop ends only the daemon; the bus stays until the destructor.
 */
#include "testing/ibus_session.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace testing_support {
namespace {

// Returns when the command's standard output closes, so a background process must have its output
// redirected or it would hold this call.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[1024];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// Polls an outside process's state: nothing of ours sends a message.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

IbusSession::IbusSession(const std::string& display) {
  if (access("/usr/bin/ibus-daemon", X_OK) != 0 || access("/usr/share/ibus/component/libpinyin.xml", R_OK) != 0)
    return;
  std::string bus = Output("dbus-launch --sh-syntax 2>/dev/null");
  // NAME='value'; or NAME=value;
  auto field = [&](const std::string& name) {
    size_t at = bus.find(name + "=");
    if (at == std::string::npos) return std::string();
    // For NAME='abc'; this steps over "NAME=" and the quote, and the value ends at the next quote,
    // semicolon or newline: abc.
    at += name.size() + 1;
    if (bus[at] == '\'') ++at;
    return bus.substr(at, bus.find_first_of("';\n", at) - at);
  };
  std::string address = field("DBUS_SESSION_BUS_ADDRESS"), pid = field("DBUS_SESSION_BUS_PID");
  if (address.empty() || pid.empty()) return;
  bus_pid_ = std::atoi(pid.c_str());
  // No accessibility bus: it would outlive the session bus.
  env_ = "env DISPLAY=" + display + " DBUS_SESSION_BUS_ADDRESS='" + address + "' NO_AT_BRIDGE=1 GTK_A11Y=none ";
  Output(env_ + "ibus-daemon -d --xim --panel=disable >/dev/null 2>&1");
  // The daemon answers once it is up; the engine then loads.
  const std::string select = env_ + "ibus engine libpinyin 2>/dev/null; ibus engine 2>/dev/null";
  running_ = WaitFor([&] { return Output(select) == "libpinyin\n"; }, std::chrono::seconds(30));
}

IbusSession::~IbusSession() {
  if (!env_.empty()) Output(env_ + "ibus exit >/dev/null 2>&1");
  if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
}

bool IbusSession::Stop(Display* peer) {
  if (env_.empty()) return true;
  Output(env_ + "ibus exit >/dev/null 2>&1");
  // Keeps the destructor from asking the daemon to exit again; it still ends the bus by its pid.
  env_.clear();
  running_ = false;
  Atom server = XInternAtom(peer, "@server=ibus", False);
  return WaitFor([&] { return XGetSelectionOwner(peer, server) == 0; }, std::chrono::seconds(10));
}

}  // namespace testing_support
