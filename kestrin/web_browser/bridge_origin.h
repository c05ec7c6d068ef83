// Which pages may call the page bridge: local pages and the origins of the
// service the program talks to.
#pragma once

#include <string>

namespace client {

// "scheme://host[:port]" in lower case, the port only when not the
// scheme's default; empty for a URL without a host.
std::string OriginOf(const std::string& url);

// file: pages, and pages whose origin is listed in the environment
// variable KESTRIN_SERVICE_ORIGINS (comma-separated, e.g.
// "https://www.example.com,http://127.0.0.1:8080").
bool IsBridgeOriginAllowed(const std::string& url);

}  // namespace client
