// A few plain entries into the classroom library's own objects, linked
// like libaulix_st.so (everything else local), so that a test can load
// them beside the main program's copies of the same helpers.
#include <chrono>
#include <future>
#include <string>

#include "BiReporter.h"
#include "common/httpclient/httpclientDll.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT void* aulix_probe_reporter() { return BiReporter::GetInstance(); }

PROBE_EXPORT bool aulix_probe_start(const char* url, int uid, int student) {
  return BiReporter::GetInstance()->Start(url, uid, student);
}

PROBE_EXPORT void aulix_probe_report(const char* name) { BiReporter::GetInstance()->Report(name); }

PROBE_EXPORT void aulix_probe_stop() { BiReporter::GetInstance()->Stop(); }

// Where this library's calls of the client's factory go.
PROBE_EXPORT void* aulix_probe_client_factory() { return reinterpret_cast<void*>(&httpclientDll::Create); }

namespace {

class Waiter : public httpclientDll::HttpClientDll::Delegate {
 public:
  void OnResponse(httpclientDll::Response response) override { code_.set_value(response.code); }
  std::future<int> Code() { return code_.get_future(); }

 private:
  std::promise<int> code_;
};

}  // namespace

// A GET through a client of this library's own; its HTTP status, or -1.
PROBE_EXPORT int aulix_probe_get(const char* url) {
  Waiter waiter;
  std::future<int> code = waiter.Code();
  httpclientDll::HttpClientDll* client = httpclientDll::Create(&waiter, 1);
  auto* request = new httpclientDll::Request;
  request->SetUrl(url);
  request->SetMethod("GET");
  request->SetTimeout(10);
  client->PostRequest(request);
  const bool answered = code.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  httpclientDll::Destroy(client);
  return answered ? code.get() : -1;
}
