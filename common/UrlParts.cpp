/*
 * The constructor cuts the string at the first separators it meets, lower-casing all but path and
 * query, and ToString joins whatever the public fields hold when it is called.
 */
#include "common/UrlParts.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, which bytes above 0x7F become where
  // char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

UrlParts::UrlParts(const std::string& url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) {
    protocol = Lower(url);
    return;
  }
  protocol = Lower(url.substr(0, scheme_end));

  const size_t authority_begin = scheme_end + 3;
  const size_t authority_end = url.find_first_of("/?", authority_begin);
  const std::string authority = url.substr(authority_begin, authority_end == std::string::npos
                                                                ? std::string::npos
                                                                : authority_end - authority_begin);
  const size_t colon = authority.find(':');
  if (colon == std::string::npos) {
    host = Lower(authority);
  } else {
    host = Lower(authority.substr(0, colon));
    port = Lower(authority.substr(colon + 1));
  }
  if (authority_end == std::string::npos) return;

  const size_t rest = authority_end + 1;
  if (url[authority_end] == '/') {
    const size_t question = url.find('?', rest);
    if (question == std::string::npos) {
      path = url.substr(rest);
    } else {
      path = url.substr(rest, question - rest);
      query = url.substr(question + 1);
    }
  } else {
    query = url.substr(rest);
  }
}

std::string UrlParts::ToString() const {
  std::string url = protocol + "://" + host;
  if (!port.empty()) url += ":" + port;
  if (!path.empty()) url += "/" + path;
  if (!query.empty()) url += "?" + query;
  return url;
}
