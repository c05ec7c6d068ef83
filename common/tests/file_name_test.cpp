/*
 * Pins how a URL becomes a file name: its last path segment if that is a plain name, otherwise the
 * first eight hex digits of the URL's MD5. PlainFileName signals a refusal with an empty string,
 * which is what makes FileNameFromUrl fall back to UrlDigest8.
 */
#include "common/file_name.h"

#include <gtest/gtest.h>

#include "common/digest.h"

namespace {

TEST(FileNameTest, PlainNameIsTheLastSegmentWithoutQuery) {
  struct Case {
    // A std::string, so that a row can carry a zero byte in the middle of its ten characters.
    std::string input;
    const char* expected;
  } cases[] = {
      {"https://cdn.example.com/course/12/1.png?sign=abc&t=2", "1.png"},
      {"http://h/a/b/课件.pdf#page=2", "课件.pdf"},
      {"http://h/a/%2e%2e", "%2e%2e"},  // not decoded, so it stays one name
      {"12345", "12345"},
      {"a/b/c.txt", "c.txt"},
      {"..hidden", "..hidden"},
      // Refused.
      {"", ""},
      {"http://h", ""},
      {"http://h/", ""},
      {"http://h/dir/", ""},
      {"http://h/a/.", ""},
      {"http://h/a/..", ""},
      {"..", ""},
      {".?x=1", ""},
      {"http://h/a/..\\..\\win.ini", ""},
      {"C:", ""},
      {"c:evil.exe", ""},
      {"http://h/D:x.png", ""},
      {std::string("a.png\0.exe", 10), ""},
      {"?only=query", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainFileName(c.input), c.expected) << c.input;
}

TEST(FileNameTest, DigestIsTheStartOfTheUrlsMd5) {
  const std::string url = "http://h/a/1.png";
  EXPECT_EQ(UrlDigest8(url), Md5Hex(url.data(), url.size()).substr(0, 8));
  EXPECT_EQ(Md5Hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
  // Even an empty URL has a digest, so the fallback still yields eight characters.
  EXPECT_EQ(UrlDigest8(""), "d41d8cd9");
}

TEST(FileNameTest, FallbackAndDistinctForms) {
  const std::string a = "http://h/a/1.png?x=1";
  const std::string b = "http://h/b/1.png";
  EXPECT_EQ(FileNameFromUrl(a), "1.png");
  EXPECT_EQ(FileNameFromUrl(a, true), UrlDigest8(a) + "_1.png");
  // Both URLs end in 1.png and would share one plain name; the digest covers the whole URL and
  // keeps them apart.
  EXPECT_NE(FileNameFromUrl(a, true), FileNameFromUrl(b, true));
  // No plain name: the digest alone, in both forms.
  const std::string refused = "http://h/x/..";
  EXPECT_EQ(FileNameFromUrl(refused), UrlDigest8(refused));
  EXPECT_EQ(FileNameFromUrl(refused, true), UrlDigest8(refused));
  EXPECT_EQ(FileNameFromUrl(refused).size(), 8u);
}

}  // namespace
