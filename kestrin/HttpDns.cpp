/*
 * Swaps the host of a business URL for a proxy host taken from config.ini. The shared instance
 * reads and checks that host once; IsProxyInUse then combines it with the environment. ApplyProxy
 * and HostHeaderLine both ask IsProxyInUse and so must agree: once the URL carries the proxy's
 * host, the header line is what still names the real service.
 */
#include "HttpDns.h"

#include <glog/logging.h>
#include <windows.h>

#include "common/UrlParts.h"
#include "common/string_util.h"
#include "utils/config_ini.h"

namespace {

constexpr DWORD kHostBuffer = 1024;

// The host ends up in request URLs: nothing but a plain name may pass.
bool IsPlainHostName(const std::wstring& host) {
  if (host.empty()) return false;
  for (wchar_t c : host) {
    // A port or path is refused too: "proxy:8080" fails on its colon.
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
                    c == L'.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

const HttpDns& HttpDns::Instance() {
  static const HttpDns instance(ReadProxyHost(), Configure::Instance().GetEnvironment());
  return instance;
}

HttpDns::HttpDns(const std::wstring& proxy_host, EnvironmentType environment)
    : proxy_host(proxy_host), environment_(environment) {}

std::wstring HttpDns::ReadProxyHost() {
  wchar_t buffer[kHostBuffer] = {};
  GetPrivateProfileStringW(L"Proxy", L"host", L"", buffer, kHostBuffer, AnsiToWide(GetConfigIniPath()).c_str());
  const std::wstring host = buffer;
  // An empty host simply means no proxy, so it passes without the warning.
  if (host.empty() || IsPlainHostName(host)) return host;
  LOG(WARNING) << "proxy host in config.ini ignored: not a plain host name";
  return std::wstring();
}

bool HttpDns::IsProxyInUse() const { return !proxy_host.empty() && environment_ == PD; }

std::string HttpDns::ApplyProxy(const std::string& url) const {
  const DWORD started = GetTickCount();
  UrlParts parts(url);
  if (IsProxyInUse()) {
    LOG(INFO) << "use proxy!! org host : " << parts.GetHost() << " proxy host: " << WideToAnsi(proxy_host);
    parts.host = WideToAnsi(proxy_host);
  }
  const std::string result = parts.ToString();
  // Unsigned subtraction keeps the elapsed time right even if the tick count wraps to zero in
  // between.
  LOG(INFO) << "after proxy : " << result << ", take time=" << (GetTickCount() - started);
  return result;
}

std::string HttpDns::HostHeaderLine(const std::string& configured_base_url) const {
  if (!IsProxyInUse()) return std::string();
  return "Host:" + UrlParts(configured_base_url).GetHost();
}
