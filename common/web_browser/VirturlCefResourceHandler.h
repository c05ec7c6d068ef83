// Serves the formula library's files from the unpacked offline copy in
// place of the CDN. One handler per request, on the IO thread.
#pragma once

#include <string>

#include "cef/cef_resource_handler.h"

namespace client {

// The CDN address the library is loaded from (MathJaxBaseUrl), no
// trailing slash.
std::string MathJaxPrefix();
// The unpacked package's folder (no trailing slash) and its ready marker.
std::string MathJaxPackageFolder();
bool IsMathJaxPackageReady();
// A new handler when the package is ready and the URL lies under the prefix
// (the prefix and "/"); none otherwise, so the request goes to the network.
CefRefPtr<CefResourceHandler> CreateMathJaxResourceHandler(const std::string& url);

class VirturlCefResourceHandler : public CefResourceHandler {
 public:
  VirturlCefResourceHandler();
  VirturlCefResourceHandler(std::string prefix, std::string folder);

  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                          CefString& redirect_url) override;
  bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) override;
  bool CanGetCookie(const CefCookie&) override { return true; }
  bool CanSetCookie(const CefCookie&) override { return true; }
  void Cancel() override {}

  // Longer request URLs are refused.
  static constexpr size_t kMaxUrlLength = 2048;

  // The file a URL maps to; empty when the URL is outside the prefix, too
  // long, names no file (an empty path, a folder) or its path climbs out of
  // the folder ("..", encoded or not).
  std::string LocalPath(const std::string& url) const;

 private:
  std::string prefix_;
  std::string folder_;
  std::string url_;
  std::string origin_;  // the request's Origin header
  int offset_ = 0;
  IMPLEMENT_REFCOUNTING(VirturlCefResourceHandler);
};

}  // namespace client
