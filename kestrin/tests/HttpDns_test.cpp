#include "HttpDns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/string_util.h"
#include "testing/temp_data_root.h"
#include "utils/config_ini.h"

namespace {

// Configure reads its file during static initialisation: this root is in
// place before it.
testing_support::TempDataRoot g_start_root __attribute__((init_priority(101)));

TEST(HttpDns, StoredProxyHostIsReadCutAndChecked) {
  const struct {
    std::string stored;  // "-" for no key at all
    std::wstring host;
  } cases[] = {
      {"-", L""},
      {"", L""},
      {"proxy-sh.example.net", L"proxy-sh.example.net"},
      {"10.0.0.7", L"10.0.0.7"},
      {std::string(2000, 'a'), std::wstring(1023, L'a')},
      {"evil.example/path?x=", L""},
      {"host:8080", L""},
      {"user@host", L""},
      {"a b", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 40));
    testing_support::TempDataRoot root;
    if (c.stored != "-") WriteConfigIniString(GetConfigIniPath(), "Proxy", "host", c.stored);
    EXPECT_EQ(HttpDns::ReadProxyHost(), c.host);
  }
}

TEST(HttpDns, ProductionWithAProxyReplacesOnlyTheHost) {
  const std::string base = "https://St.Example.com:8443/studentPc/api?X=1";
  const HttpDns pd(L"proxy.example.net", PD);
  EXPECT_TRUE(pd.IsProxyInUse());
  EXPECT_EQ(pd.ApplyProxy(base), "https://proxy.example.net:8443/studentPc/api?X=1");
  EXPECT_EQ(pd.HostHeaderLine(base), "Host:st.example.com");

  // Elsewhere, or without a host, the URL only comes back in its rebuilt
  // form and no header is sent.
  for (const HttpDns& other : {HttpDns(L"proxy.example.net", QA), HttpDns(L"proxy.example.net", RD),
                               HttpDns(L"proxy.example.net", PRE), HttpDns(L"", PD)}) {
    EXPECT_FALSE(other.IsProxyInUse());
    EXPECT_EQ(other.ApplyProxy("HTTPS://St.Example.com:80/studentPc?A=1"), "https://st.example.com:80/studentPc?A=1");
    EXPECT_EQ(other.ApplyProxy("HTTPS://St.Example.com/"), "https://st.example.com");
    EXPECT_EQ(other.HostHeaderLine(base), "");
  }
}

TEST(HttpDns, InstanceReadsConfigIniOnFirstUse) {
  testing_support::TempDataRoot root;
  WriteConfigIniString(GetConfigIniPath(), "Proxy", "host", "proxy-bj.example.net");
  const HttpDns& dns = HttpDns::Instance();
  EXPECT_EQ(&dns, &HttpDns::Instance());
  EXPECT_EQ(dns.GetProxyHost(), L"proxy-bj.example.net");
  EXPECT_TRUE(dns.IsProxyInUse());  // the environment file of this run says PD
  // Later changes wait for the next start.
  WriteConfigIniString(GetConfigIniPath(), "Proxy", "host", "other.example.net");
  EXPECT_EQ(HttpDns::Instance().GetProxyHost(), L"proxy-bj.example.net");
}

}  // namespace
