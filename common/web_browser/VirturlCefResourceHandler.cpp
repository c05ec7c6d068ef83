/*
 * Serves the formula library's web requests from a folder in the user's data.
 * CreateMathJaxResourceHandler returns a handler only when the package is ready and the address
 * lies under the library's base. The runtime then calls ProcessRequest, GetResponseHeaders and
 * ReadResponse in that order. The first stores the address and origin that the later two rely on,
 * and both map the address through LocalPath, so a refused address yields no data either.
 */
#include "web_browser/VirturlCefResourceHandler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "common/path_util.h"
#include "common/string_util.h"
#include "web_browser/mathjax_setting.h"
#include "web_browser/service_origins.h"

namespace client {
namespace {

const char kFontDisposition[] =
    "inline; filename=\"MathJax_Main-Regular.woff\"; filename*=utf-8' 'MathJax_Main-Regular.woff";

// Returns -1 for anything but a hex digit, which PercentDecode treats as a malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for a malformed escape.
bool PercentDecode(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must be present: for "%4" i + 2 equals the size 2 and decoding fails, while
    // "%41" gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= in.size()) return false;
    int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits. Decoded text is not decoded again, so "%2541" ends as "%41".
    i += 2;
  }
  return true;
}

// Regular files only: a folder opens on Linux too.
FILE* OpenLocal(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

}  // namespace

std::string MathJaxPrefix() { return MathJaxBaseUrl(); }

std::string MathJaxPackageFolder() {
  return WideToUtf8(GetUserDataPath(L"tvrjorvo_st/plugins/")) + "MathJax-2.7.0.1";
}

// A marker file stands for the whole package; the library's own files are not checked.
bool IsMathJaxPackageReady() { return FileExists(MathJaxPackageFolder() + "/extract_over"); }

CefRefPtr<CefResourceHandler> CreateMathJaxResourceHandler(const std::string& url) {
  // Checked for each request, so a package that becomes ready while the program runs is used from
  // the next request on.
  if (!IsMathJaxPackageReady()) return nullptr;
  // The slash makes the match end at a folder boundary: a base ending in "/lib" must not accept
  // "/library/x.js".
  std::string prefix = MathJaxPrefix() + "/";
  if (url.compare(0, prefix.size(), prefix) != 0) return nullptr;
  // The slash comes off again because LocalPath expects the rest of the address to begin with it.
  prefix.pop_back();
  return new VirturlCefResourceHandler(prefix, MathJaxPackageFolder());
}

VirturlCefResourceHandler::VirturlCefResourceHandler()
    : VirturlCefResourceHandler(MathJaxPrefix(), MathJaxPackageFolder()) {}

VirturlCefResourceHandler::VirturlCefResourceHandler(std::string prefix, std::string folder)
    : prefix_(std::move(prefix)), folder_(std::move(folder)) {}

// Maps an address to a file, or to an empty text when it is refused. After the prefix,
// "/a/b%20c.js?v=1" loses its query, decodes to "/a/b c.js" and is appended to the folder.
std::string VirturlCefResourceHandler::LocalPath(const std::string& url) const {
  if (url.size() > kMaxUrlLength || url.compare(0, prefix_.size(), prefix_) != 0) return std::string();
  std::string rest = url.substr(prefix_.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string decoded;
  if (rest.empty() || rest[0] != '/' || !PercentDecode(rest, decoded) || decoded.back() == '/') return std::string();
  // Tested after decoding so that escaped forms are caught too. A backslash also separates folders
  // on Windows, and a zero byte would cut the path short in the C file calls.
  if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos) return std::string();
  size_t start = 0;
  while (start <= decoded.size()) {
    size_t slash = decoded.find('/', start);
    std::string seg = decoded.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Whole segments are compared, so "/a/../b" is refused but a name such as "a..b.js" is
    // allowed.
    if (seg == "..") return std::string();
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return folder_ + decoded;
}

bool VirturlCefResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
  url_ = request->GetURL().ToString();
  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  for (const auto& kv : headers) {
    std::string name = kv.first.ToString();
    // Header names are case-insensitive, so "Origin" and "origin" must both match.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "origin") origin_ = kv.second.ToString();
  }
  // The address and origin must be stored before this call, which lets the runtime go on to the
  // headers.
  callback->Continue();
  return true;
}

void VirturlCefResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                                   CefString&) {
  std::string path = LocalPath(url_);
  if (path.empty()) {
    response->SetStatus(403);
    response->SetStatusText("Forbidden");
    response_length = 0;
    return;
  }
  CefResponse::HeaderMap headers;
  response->GetHeaderMap(headers);
  // Cross-origin reads only for the program's own pages, not for anyone.
  if (!origin_.empty() && IsServicePage(origin_ + "/")) {
    headers.emplace("Access-Control-Allow-Origin", origin_);
    // The answer differs by origin, so a cache must not reuse it for another one.
    headers.emplace("Vary", "Origin");
  }
  headers.emplace("Access-Control-Expose-Headers", "X-Log, X-Reqid");
  headers.emplace("Accept-Ranges", "bytes");
  if (url_.find("js") != std::string::npos) {
    response->SetMimeType("application/javascript");
  } else if (url_.find("woff") != std::string::npos) {
    response->SetMimeType("application/x-font-woff");
    headers.emplace("Content-Disposition", kFontDisposition);
  } else if (url_.find("otf") != std::string::npos) {
    response->SetMimeType("application/x-font-otf");
  }
  FILE* f = OpenLocal(path);
  if (!f) {
    response_length = 0;
    return;
  }
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  // A failed ftell gives -1, which the runtime would take as an unknown length.
  if (size < 0) size = 0;
  headers.emplace("Content-Length", std::to_string(size));
  response->SetHeaderMap(headers);
  response->SetStatus(200);
  response_length = size;
}

// Opens the file anew on each call and resumes at offset_, so no handle stays open between calls.
// With a 65536-byte buffer, a 100000-byte file comes as 65536 and then 34464 bytes.
bool VirturlCefResourceHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                                             CefRefPtr<CefCallback>) {
  bytes_read = 0;
  FILE* f = OpenLocal(LocalPath(url_));
  if (!f) return false;
  size_t got = 0;
  if (bytes_to_read > 0 && std::fseek(f, offset_, SEEK_SET) == 0)
    got = std::fread(data_out, 1, static_cast<size_t>(bytes_to_read), f);
  std::fclose(f);
  // End of file and a failed seek or read both end the response here, with bytes_read still 0.
  if (got == 0) return false;
  bytes_read = static_cast<int>(got);
  offset_ += bytes_read;
  return true;
}

}  // namespace client
