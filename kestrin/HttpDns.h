// Proxy choice for the business API.
#pragma once

#include <string>

#include "Configure.h"

// Built on first use from config.ini [Proxy] host and never changed after,
// so request threads may read it once start-up has built it.
class HttpDns {
 public:
  static const HttpDns& Instance();

  HttpDns(const std::wstring& proxy_host, EnvironmentType environment);

  // The stored host, cut to 1023 characters; empty when it is missing or is
  // not a plain host name (letters, digits, '-' and '.').
  static std::wstring ReadProxyHost();

  // A proxy host is stored and the environment is production.
  bool IsProxyInUse() const;
  // The URL rebuilt from its parts, with the proxy host in place of its own
  // when a proxy is in use.
  std::string ApplyProxy(const std::string& url) const;
  // "Host:" and the host of the configured base URL while a proxy is in
  // use, so the proxy can forward to the service; otherwise "".
  std::string HostHeaderLine(const std::string& configured_base_url) const;

  const std::wstring& GetProxyHost() const { return proxy_host; }

 private:
  std::wstring proxy_host;
  EnvironmentType environment_;
};
