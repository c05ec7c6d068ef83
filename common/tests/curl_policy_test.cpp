/*
 * Runs real transfers against a local DevServer to see which URL schemes and certificate
 * authorities a curl handle accepts once ApplyCurlPolicy has run on it. Both tests go through
 * Fetch, which makes a new handle per transfer, so no option carries over between cases. The first
 * test fetches the same URLs with and without the policy and compares the result codes. The second
 * changes KESTRIN_CA_FILE before each transfer and puts the previous state back at the end.
 */
#include "common/curl_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

namespace {

// libcurl aborts a transfer when the write callback returns anything but size * count, so the full
// amount is reported.
size_t Keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

CURLcode Fetch(const std::string& url, bool policy, std::string* body) {
  CURL* curl = curl_easy_init();
  if (policy) {
    // ASSERT_EQ would not compile here, as it returns no value from a function that must return a
    // CURLcode.
    EXPECT_EQ(CURLE_OK, ApplyCurlPolicy(curl));
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return code;
}

TEST(CurlPolicyTest, OnlyHttpAndHttpsFirstAndAfterRedirects) {
  testing_support::DevServer server;
  const std::string base = server.base_url();
  testing_support::TempDataRoot root;
  const std::string local = root.path() + "/local.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before a
  // transfer reads it.
  std::ofstream(local) << "local";
  const std::string page = "file://" + local;
  struct Case {
    std::string url;
    CURLcode with_policy;
    // CURLE_COULDNT_CONNECT here means that libcurl accepted ftp and tried port 1; the redirect to
    // file is refused by libcurl's own defaults too.
    CURLcode without;  // shows the case would go through otherwise
  } cases[] = {
      {base + "/files/redirect/2?to=/files/size/10", CURLE_OK, CURLE_OK},
      {base + "/files/redirect_to/ftp", CURLE_UNSUPPORTED_PROTOCOL, CURLE_COULDNT_CONNECT},
      {base + "/files/redirect_to/file", CURLE_UNSUPPORTED_PROTOCOL, CURLE_UNSUPPORTED_PROTOCOL},
      {page, CURLE_UNSUPPORTED_PROTOCOL, CURLE_OK},
      {"ftp://127.0.0.1:1/x", CURLE_UNSUPPORTED_PROTOCOL, CURLE_COULDNT_CONNECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string body;
    EXPECT_EQ(c.with_policy, Fetch(c.url, true, &body));
    if (c.with_policy != CURLE_OK) {
      EXPECT_EQ("", body) << "nothing of the target was read";
    }
    body.clear();
    EXPECT_EQ(c.without, Fetch(c.url, false, &body));
  }
}

TEST(CurlPolicyTest, KestrinCaFileNamesTheTrustedAuthorities) {
  testing_support::DevServer::Options options;
  options.https = true;
  testing_support::DevServer server(options);
  const std::string url = server.https_base_url() + "/files/size/10";
  const char* previous = std::getenv("KESTRIN_CA_FILE");
  // A copy is needed because setenv may invalidate the pointer that getenv returned.
  const std::string kept = previous ? previous : "";
  struct Case {
    const char* ca_file;  // null: not set
    CURLcode expected;
  } cases[] = {
      {nullptr, CURLE_PEER_FAILED_VERIFICATION},
      {"", CURLE_PEER_FAILED_VERIFICATION},
      {server.ca_file().c_str(), CURLE_OK},
      {"/nonexistent/ca.pem", CURLE_SSL_CACERT_BADFILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ca_file ? c.ca_file : "(unset)");
    if (c.ca_file) setenv("KESTRIN_CA_FILE", c.ca_file, 1);
    else unsetenv("KESTRIN_CA_FILE");
    std::string body;
    EXPECT_EQ(c.expected, Fetch(url, true, &body));
    // A failed certificate check ends the transfer before any of the ten body bytes arrive.
    EXPECT_EQ(body.size(), c.expected == CURLE_OK ? 10u : 0u);
  }
  if (previous) setenv("KESTRIN_CA_FILE", kept.c_str(), 1);
  else unsetenv("KESTRIN_CA_FILE");
}

}  // namespace
