// Browser tests: one runtime per test program on a private display, the
// stand-in service, and a client that records what the pages send.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef/cef_app.h"
#include "cef/cef_client.h"
#include "platform/cef/testing/browser_test_env.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "web_browser/ClientAppBrowser.h"
#include "web_browser/MainContext.h"

namespace web_test {

struct Seen {
  std::string name;
  CefRefPtr<CefListValue> args;
};

class RecordingClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    signal.Update([&] { browser = b; });
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    signal.Update([&] { closed = true; });
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override {
    signal.Update([&] { ++loads; });
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) override {
    signal.Update([&] { messages.push_back({m->GetName().ToString(), m->GetArgumentList()->Copy()}); });
    return true;
  }
  bool Has(const std::string& name) {
    for (auto& m : messages)
      if (m.name == name) return true;
    return false;
  }
  // The second argument of every "log" call whose first is the tag.
  std::vector<std::string> Logged(const std::string& tag) {
    std::lock_guard<std::mutex> g(signal.lock());
    return LoggedLocked(tag);
  }
  // The same inside a wait's condition, which holds the lock.
  std::vector<std::string> LoggedLocked(const std::string& tag) {
    std::vector<std::string> out;
    for (auto& m : messages)
      if (m.name == "log" && m.args->GetSize() >= 2 && m.args->GetString(0).ToString() == tag)
        out.push_back(m.args->GetString(1).ToString());
    return out;
  }
  Seen Get(const std::string& name) {
    std::lock_guard<std::mutex> g(signal.lock());
    for (auto& m : messages)
      if (m.name == name) return m;
    return {};
  }

  cef_testing::Signal signal;
  CefRefPtr<CefBrowser> browser;
  std::vector<Seen> messages;
  int loads = 0;
  bool closed = false;
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

// One runtime for the whole program, as in the real one.
class Runtime : public ::testing::Environment {
 public:
  void SetUp() override {
    display_ = std::make_unique<cef_testing::XvfbDisplay>();
    data_root_ = std::make_unique<testing_support::TempDataRoot>();
    // No session bus: GTK's dialogs would start one tied to the display,
    // and its end with the display would end this program (GDBus raises
    // SIGTERM when its bus goes).
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + data_root_->path() + "/no-bus").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    testing_support::DevServer::Options options;
    options.https = https();
    server_ = std::make_unique<testing_support::DevServer>(options);
    // The stand-in is the service, as the program runs against it.
    setenv("KESTRIN_SERVICE_URL", server_->base_url().c_str(), 1);
    if (!extra_origins().empty())
      setenv("KESTRIN_SERVICE_ORIGINS", (server_->base_url() + "," + extra_origins()).c_str(), 1);
    if (before_start()) before_start()();
    char arg0[] = "kestrin";
    char* argv[] = {arg0, nullptr};
    CefMainArgs args(1, argv);
    app_ = new client::ClientAppBrowser();
    ASSERT_EQ(cef_execute_process(args, app_, nullptr), -1);
    context_ = std::make_unique<client::MainContextImpl>(cef_command_line_get_global());
    CefSettings settings = client::BuildRuntimeSettings(context_.get());
    ASSERT_TRUE(context_->Initialize(args, settings, app_, nullptr));
  }
  void TearDown() override {
    cef_shutdown();
    context_->SetShutdown();
    EXPECT_EQ(cef_testing::LiveWebKitChildren(), 0);
    context_.reset();
    app_ = nullptr;
    server_.reset();
    data_root_.reset();
    display_.reset();
  }
  static testing_support::DevServer* server() { return server_.get(); }
  // The stand-in also serves https (set before the environment starts).
  static bool& https() {
    static bool on = false;
    return on;
  }
  // Runs once the stand-in is up, before the runtime starts: settings that
  // name the stand-in's addresses. Set before the environment starts.
  static std::function<void()>& before_start() {
    static std::function<void()> hook;
    return hook;
  }
  // Origins whose pages may call the bridge besides the stand-in's
  // (comma-separated); set before the environment starts.
  static std::string& extra_origins() {
    static std::string origins;
    return origins;
  }

 private:
  std::unique_ptr<cef_testing::XvfbDisplay> display_;
  std::unique_ptr<testing_support::TempDataRoot> data_root_;
  static inline std::unique_ptr<testing_support::DevServer> server_;
  std::unique_ptr<client::MainContextImpl> context_;
  CefRefPtr<CefApp> app_;
};

// Percent-encoded but for letters, digits and "-_.": a query value.
inline std::string UrlEncoded(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Lines of the stand-in's request log that contain `text`.
inline int LoggedRequests(const std::string& text) {
  std::ifstream in(Runtime::server()->log_path());
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find(text) != std::string::npos;
  return n;
}

inline CefRefPtr<CefBrowser> Open(CefRefPtr<RecordingClient> client, const std::string& url) {
  CefWindowInfo info;
  info.width = 320;
  info.height = 240;
  EXPECT_TRUE(cef_browser_host_create_browser(info, client.get(), url, CefBrowserSettings(), nullptr));
  EXPECT_TRUE(client->signal.WaitFor([&] { return client->browser != nullptr; }));
  return client->browser;
}

inline void Close(CefRefPtr<RecordingClient> client) {
  client->browser->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(client->signal.WaitFor([&] { return client->closed; }));
}

}  // namespace web_test
