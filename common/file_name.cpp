/*
 * Cuts outside text down to one file name in a fixed order: query and fragment first, so a slash
 * inside them is not taken for a separator, then the host, then the folders. FileNameFromUrl falls
 * back to the digest when no usable name remains.
 */
#include "common/file_name.h"

#include <cctype>

#include "common/digest.h"

std::string PlainFileName(const std::string& url_or_id) {
  std::string path = url_or_id.substr(0, url_or_id.find_first_of("?#"));
  const size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    // The authority is a host, never a file name.
    const size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  const size_t last = path.rfind('/');
  const std::string name = last == std::string::npos ? path : path.substr(last + 1);
  if (name.empty() || name == "." || name == "..") return "";
  // The explicit length 2 keeps the NUL in the search set; a plain C string would end after the
  // backslash.
  if (name.find_first_of(std::string("\\\0", 2)) != std::string::npos) return "";
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return "";
  return name;
}

std::string UrlDigest8(const std::string& url) { return Md5Hex(url.data(), url.size()).substr(0, 8); }

std::string FileNameFromUrl(const std::string& url, bool distinct) {
  const std::string name = PlainFileName(url);
  if (name.empty()) return UrlDigest8(url);
  return distinct ? UrlDigest8(url) + "_" + name : name;
}
