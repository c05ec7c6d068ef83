// With a proxy host stored in production, the business posts name the
// service's own host in a "Host:" line; GET does not. Its own program: the
// proxy choice is made once per process.
#include <fstream>

#include "http-helper/HttpBusiness.h"
#include "kestrin/Configure.h"
#include "kestrin/HttpDns.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/utils/config_ini.h"
#include "common/UrlParts.h"
#include "testing/temp_data_root.h"

namespace {

TEST(HttpBusinessProxyTest, PostsNameTheServiceHostAndGetDoesNot) {
  ASSERT_EQ(Configure::Instance().GetEnvironment(), PD);
  testing_support::TempDataRoot root;
  std::ofstream(GetConfigIniPath()) << "[Proxy]\r\nhost=proxy-host.test\r\n";
  ASSERT_TRUE(HttpDns::Instance().IsProxyInUse());
  std::string service_host = UrlParts(Configure::Instance().GetBaseUrl()).GetHost();
  ASSERT_FALSE(service_host.empty());

  testing_support::DevServer server;
  // The request goes to the stand-in as a proxy would receive it.
  SetHttpBaseUrl(server.base_url());
  std::string error, reply;
  ASSERT_EQ(g_http_business.Post("checkVersion", "{}\n", error, reply), 0);
  HttpClient client;
  ASSERT_EQ(client.Get(server.base_url() + "/_test/business/page", error, reply), 0);
  http_test::ResponseWindow window;
  ASSERT_TRUE(g_http_business.PostJsonAsync("/checkVersion", "{}\n", {}, 5, window.hwnd(), RSP_FLAG_CHECK_VERSION, 0));
  ASSERT_EQ(window.WaitFor(1).size(), 1u);
  ASSERT_TRUE(g_http_business.UploadFileAsync("_test/business/accept", {{"type", "1", false, ""}}, {}, 5,
                                              window.hwnd(), RSP_FLAG_UPLOAD_PDF, 0));
  ASSERT_EQ(window.WaitFor(2).size(), 2u);

  Json::Value requests = http_test::ReceivedRequests(server);
  ASSERT_EQ(requests.size(), 4u);
  std::string own = "127.0.0.1:" + std::to_string(server.port());
  const char* what[] = {"sync post", "get", "async post", "upload"};
  std::string expected[] = {service_host, own, service_host, service_host};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(http_test::HeaderValues(requests[i], "Host"), std::vector<std::string>{expected[i]}) << what[i];
  }
}

}  // namespace
