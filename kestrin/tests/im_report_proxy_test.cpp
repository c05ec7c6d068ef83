// With a proxy host stored in production, the report names the service's
// own host. Its own program: the proxy choice is made once per process.
#include <gtest/gtest.h>

#include <fstream>

#include "Configure.h"
#include "HttpDns.h"
#include "common/UrlParts.h"
#include "im_report.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/report_test_support.h"
#include "kestrin/utils/config_ini.h"
#include "testing/temp_data_root.h"

namespace {

TEST(ImReportProxy, TheReportNamesTheServiceHost) {
  ASSERT_EQ(Configure::Instance().GetEnvironment(), PD);
  testing_support::TempDataRoot root;
  std::ofstream(GetConfigIniPath()) << "[Proxy]\r\nhost=proxy-host.test\r\n";
  ASSERT_TRUE(HttpDns::Instance().IsProxyInUse());
  const std::string service_host = UrlParts(Configure::Instance().GetBaseUrl()).GetHost();
  ASSERT_FALSE(service_host.empty());

  testing_support::DevServer server;
  ImReport report;
  report.SetIpEchoUrl(server.base_url() + "/ip");
  // The stand-in receives the report as the proxy would.
  report.SetBaseUrl(server.base_url(), "s1");
  report.SendReport();
  Json::Value reports = report_test::GetJson(server, "/_test/customer_service/reports")["reports"];
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(http_test::HeaderValues(reports[0], "Host"), std::vector<std::string>{service_host});
  EXPECT_EQ(http_test::HeaderValues(reports[0], "Cookie"), std::vector<std::string>{"tavrin_session=s1"});
}

}  // namespace
