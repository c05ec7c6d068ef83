// A handler that answers one request in place of the network. Every
// operation runs on the IO thread.
#pragma once

#include "cef/cef_callback.h"
#include "cef/cef_request.h"
#include "cef/cef_response.h"

class CefCookie;

class CefResourceHandler : public CefBase {
 public:
  virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
  virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                  CefString& redirect_url) = 0;
  virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) = 0;
  virtual bool CanGetCookie(const CefCookie& /*cookie*/) { return true; }
  virtual bool CanSetCookie(const CefCookie& /*cookie*/) { return true; }
  virtual void Cancel() = 0;
};
