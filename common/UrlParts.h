// A URL split into its parts and put together again; no validation and no
// percent-decoding. Used to take a request apart, swap its host and rebuild
// it, and to find a page's cookie domain.
#pragma once

#include <string>

class UrlParts {
 public:
  explicit UrlParts(const std::string& url);

  // protocol "://" host [":" port] ["/" path] ["?" query]
  std::string ToString() const;
  std::string GetHost() const { return host; }

  std::string protocol;  // lower-case, without "://"
  std::string host;      // lower-case
  std::string path;      // without its leading "/"
  std::string query;     // without its leading "?"
  std::string port;      // lower-case; empty when the URL names none
};
