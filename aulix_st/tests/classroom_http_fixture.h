// Shared by the lesson and chat data tests: both classroom clients against
// a real stand-in, a temporary data root, and a listener that sees each
// answer after the objects under test (it registers after them), so that
// once it has seen one the others have handled it.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "HttpHandler1V1Impl.h"
#include "testing/devserver_fixture.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"

namespace classroom_test {

using report_test::WaitFor;

class Watcher : public HttpClientTvr::Delegate, public HttpDownLoader::Delegate {
 public:
  Watcher() {
    HttpClientTvr::GetInstance()->AddDelegate(this);
    HttpDownLoader::GetInstance()->AddDelegate(this);
  }
  ~Watcher() override {
    HttpClientTvr::GetInstance()->RemoveDelegate(this);
    HttpDownLoader::GetInstance()->RemoveDelegate(this);
  }
  void OnHttpResponse(httpclientDll::Response response) override {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(std::move(response));
  }
  void OnDownloadComplete(const httpclientDll::Response& response) override {
    std::lock_guard<std::mutex> lock(mutex_);
    downloads_.push_back(response);
  }
  size_t Replies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_.size();
  }
  size_t Downloads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloads_.size();
  }
  httpclientDll::Response Reply(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_.at(i);
  }
  bool WaitReplies(size_t n) {
    return WaitFor([&] { return Replies() >= n; });
  }
  bool WaitDownloads(size_t n) {
    return WaitFor([&] { return Downloads() >= n; });
  }

 private:
  std::mutex mutex_;
  std::vector<httpclientDll::Response> replies_;
  std::vector<httpclientDll::Response> downloads_;
};

class ClassroomHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequestClient = httpclientDll::Create(HttpClientTvr::GetInstance(), 8);
    DownloadClient = httpclientDll::Create(HttpDownLoader::GetInstance(), 8);
    api_.reset(CreateHttpHandler1V1Impl(
        HttpHandlerConfig{"Cookie: tavrin_session=s", server_.base_url() + "/", "Host:127.0.0.1"}));
  }
  void TearDown() override { StopClients(); }

  // Performs everything still queued, then stops both clients.
  void StopClients() {
    if (RequestClient) httpclientDll::Destroy(RequestClient);
    if (DownloadClient) httpclientDll::Destroy(DownloadClient);
    RequestClient = DownloadClient = nullptr;
  }

  // The next answer of `path` is `body` (with status 200).
  void ReplyOnce(const std::string& path, const std::string& body) {
    ASSERT_EQ(server_.Post("/_test/business/fail?path=" + path + "&mode=reply&count=1", body), 200);
  }
  void FailOnce(const std::string& path, const std::string& mode) {
    ASSERT_EQ(server_.Post("/_test/business/fail?path=" + path + "&mode=" + mode + "&count=1", ""), 200);
  }
  Json::Value Received() { return report_test::GetJson(server_, "/_test/business/received")["requests"]; }
  // Bodies of the requests of one path, in arrival order.
  std::vector<Json::Value> Bodies(const std::string& path) {
    std::vector<Json::Value> bodies;
    for (const Json::Value& entry : Received()) {
      Json::Value body;
      if (entry["path"].asString() == path && json_read::Parse(entry["body"].asString(), &body)) {
        bodies.push_back(body);
      }
    }
    return bodies;
  }
  long long Hits(const std::string& path) {
    std::string count;
    EXPECT_EQ(server_.Get("/_test/files/hits?path=" + path, &count), 200);
    return std::atoll(count.c_str());
  }

  testing_support::TempDataRoot root_;
  testing_support::DevServer server_;
  std::unique_ptr<HttpHandler1V1Impl> api_;
};

}  // namespace classroom_test
