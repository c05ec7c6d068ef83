#include "HttpDns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/string_util.h"
#include "testing/temp_data_root.h"
#include "utils/config_ini.h"

namespace {

// Configure reads its file during static initialisation: this root is in
// place before it.
testing_support::TempDataRoot g_start_root __attribute__((init_priority(101)));

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

class DownloadRecordTest : public ::testing::Test {
 protected:
  std::string Record() const { return root_.path() + "/hlp.xml"; }
  testing_support::TempDataRoot root_;
};

TEST_F(DownloadRecordTest, LoadWithoutRecordWritesAnEmptyOne) {
  DownloadRecord record;
  record.Load(root_.path());
  EXPECT_EQ(ReadBytes(Record()), "<root/>\r\n");
  EXPECT_FALSE(record.IsDone("a.png"));
}

TEST_F(DownloadRecordTest, MarkDoneRewritesTheSetWithEachNameOnce) {
  DownloadRecord record;
  record.Load(root_.path());
  record.MarkDone("b.png");
  record.MarkDone("a \"1\" & <2>.png");
  record.MarkDone("b.png");
  EXPECT_EQ(ReadBytes(Record()),
            "<root>\r\n<task shortname=\"a &quot;1&quot; &amp; &lt;2&gt;.png\"/>\r\n<task shortname=\"b.png\"/>\r\n"
            "</root>\r\n");
  EXPECT_TRUE(record.IsDone("b.png"));
  EXPECT_FALSE(record.IsDone("B.png"));

  DownloadRecord again;
  again.MarkDone("课件.pdf");  // names known before Load are kept
  again.Load(root_.path());
  EXPECT_TRUE(again.IsDone("a \"1\" & <2>.png"));
  EXPECT_TRUE(again.IsDone("b.png"));
  EXPECT_TRUE(again.IsDone("课件.pdf"));
  EXPECT_EQ(ReadBytes(Record()).find("\xE8\xAF\xBE"), std::string::npos);  // Load itself wrote nothing
}

TEST_F(DownloadRecordTest, BrokenRecordIsReplacedByTheNamesKnown) {
  {
    std::ofstream out(Record(), std::ios::binary);
    out << "<root><task shortname=\"lost.png\"/>";
  }
  DownloadRecord record;
  record.MarkDone("kept.png");
  record.Load(root_.path());
  EXPECT_FALSE(record.IsDone("lost.png"));
  EXPECT_EQ(ReadBytes(Record()), "<root>\r\n<task shortname=\"kept.png\"/>\r\n</root>\r\n");
}

}  // namespace
