// The classroom library's objects loaded into the main program beside the
// program's own BiReporter and httpclientDll: the library's calls stay
// inside it, so each side keeps its own reporter and its own clients.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <set>
#include <string>

#include "common/JsonRead.h"
#include "common/httpclient/httpclientDll.h"
#include "kestrin/BiReporter.h"
#include "testing/report_test_support.h"

namespace {

using report_test::GetJson;
using report_test::WaitFor;

class Probe {
 public:
  Probe() : library_(dlopen(AULIX_ST_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Probe() {
    if (library_) dlclose(library_);
  }
  bool loaded() const { return library_ != nullptr; }
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(library_, name));
  }

 private:
  void* library_;
};

std::string FileOf(void* address) {
  Dl_info info{};
  return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

// "event name uid" of every event the stand-in received.
std::set<std::string> Received(const testing_support::DevServer& server) {
  std::set<std::string> seen;
  const Json::Value all = GetJson(server, "/_test/analytics/events");
  for (const Json::Value& event : all["events"]) {
    std::string body = event["body"].asString();
    if (!body.empty() && body.back() == '\n') body.pop_back();  // the reporters end their documents with one
    Json::Value doc;
    if (json_read::Parse(body, &doc))
      seen.insert(doc["event_name"].asString() + " " + doc["common_args"]["uid"].asString());
  }
  return seen;
}

TEST(AulixBesideKestrinTest, EachKeepsItsOwnReporterAndClient) {
  Probe probe;
  ASSERT_TRUE(probe.loaded()) << dlerror();
  auto* reporter = probe.Get<void*()>("aulix_probe_reporter");
  auto* start = probe.Get<bool(const char*, int, int)>("aulix_probe_start");
  auto* report = probe.Get<void(const char*)>("aulix_probe_report");
  auto* stop = probe.Get<void()>("aulix_probe_stop");
  auto* factory = probe.Get<void*()>("aulix_probe_client_factory");
  auto* get = probe.Get<int(const char*)>("aulix_probe_get");
  ASSERT_TRUE(reporter && start && report && stop && factory && get);

  // The program exports its client factory; the library still calls its own.
  const std::string program_factory = FileOf(reinterpret_cast<void*>(&httpclientDll::Create));
  const std::string library_factory = FileOf(factory());
  EXPECT_NE(library_factory.find("aulix_st_probe"), std::string::npos) << library_factory;
  EXPECT_NE(library_factory, program_factory);
  EXPECT_EQ(FileOf(reporter()), library_factory);
  EXPECT_NE(reporter(), static_cast<void*>(&BiReporter::GetInstance()));

  testing_support::DevServer server;
  const std::string url = server.base_url() + "/event";
  BiReporter& program = BiReporter::GetInstance();
  program.SetUserId(11);
  ASSERT_TRUE(program.Start(url));
  // Started on one side only: the other's reporter has not run yet.
  EXPECT_TRUE(start(url.c_str(), 22, 1));
  EXPECT_FALSE(start(url.c_str(), 22, 1));
  EXPECT_FALSE(program.Start(url));
  program.Report("v2_from_program");
  report("v2_from_classroom");
  const std::set<std::string> both = {"pc.1v1.fdstudent.v2_from_program 11", "pc.1v1.fdstudent.v2_from_classroom 22"};
  ASSERT_TRUE(WaitFor([&] { return Received(server) == both; }))
      << GetJson(server, "/_test/analytics/events").toStyledString();

  // Stopping the library's reporter leaves the program's running.
  stop();
  program.Report("v2_after");
  ASSERT_TRUE(WaitFor([&] { return Received(server).count("pc.1v1.fdstudent.v2_after 11") == 1; }));
  program.Stop();

  // A client of each side; the program's gone, the library's still answers.
  httpclientDll::HttpClientDll* client = httpclientDll::Create(nullptr, 1);
  ASSERT_NE(client, nullptr);
  httpclientDll::Destroy(client);
  EXPECT_EQ(get((server.base_url() + "/files/size/100").c_str()), 200);
}

}  // namespace
