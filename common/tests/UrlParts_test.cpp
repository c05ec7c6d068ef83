#include "common/UrlParts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string url;
  std::string protocol, host, port, path, query;
  std::string rebuilt;
};

TEST(UrlParts, SplitsAndRebuilds) {
  const Case cases[] = {
      {"SCHEME://Host.Name:8080/A/b?X=1", "scheme", "host.name", "8080", "A/b", "X=1",
       "scheme://host.name:8080/A/b?X=1"},
      // A trailing slash is an empty path, which is not written back.
      {"https://example.org/", "https", "example.org", "", "", "", "https://example.org"},
      // Colons after the authority never make a port.
      {"http://h/t?at=10:30", "http", "h", "", "t", "at=10:30", "http://h/t?at=10:30"},
      {"http://h/a:b/c", "http", "h", "", "a:b/c", "", "http://h/a:b/c"},
      {"http://host?x=1", "http", "host", "", "", "x=1", "http://host?x=1"},
      {"http://h:81?q", "http", "h", "81", "", "q", "http://h:81?q"},
      {"http://H", "http", "h", "", "", "", "http://h"},
      // Only the first "?" ends the path; the rest belongs to the query.
      {"http://h/p?a=1?b=2", "http", "h", "", "p", "a=1?b=2", "http://h/p?a=1?b=2"},
      // User information is not recognised: up to the colon is the host.
      {"ftp://User:Pw@Host/x", "ftp", "user", "pw@host", "x", "", "ftp://user:pw@host/x"},
      {"://x", "", "x", "", "", "", "://x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlParts parts(c.url);
    EXPECT_EQ(parts.protocol, c.protocol);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.GetHost(), c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.query, c.query);
    EXPECT_EQ(parts.ToString(), c.rebuilt);
  }
}

TEST(UrlParts, TextWithoutSchemeSeparatorIsOnlyAProtocol) {
  for (const std::string url : {"Host.Name/Path?Q=1", "", "http:/x"}) {
    SCOPED_TRACE(url);
    UrlParts parts(url);
    std::string lower = url;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(parts.protocol, lower);
    EXPECT_TRUE(parts.host.empty() && parts.port.empty() && parts.path.empty() && parts.query.empty());
  }
}

TEST(UrlParts, ReplacingTheHostKeepsEverythingElse) {
  UrlParts parts("https://api.example.org:8443/studentPc/v1?a=B");
  parts.host = "proxy.example.net";
  EXPECT_EQ(parts.ToString(), "https://proxy.example.net:8443/studentPc/v1?a=B");
}

}  // namespace
