/*
 * Builds the list of origins and local folders whose pages the browser side accepts. The web
 * entries come from the override or from the service addresses; the folders are added after them
 * in either case. IsServicePage rebuilds the list for each question, so it follows changes in its
 * sources.
 */
#include "web_browser/service_origins.h"

#include <algorithm>
#include <cstdlib>

#include "common/path_util.h"
#include "common/string_util.h"
#include "web_browser/bridge_origin.h"

namespace client {

std::vector<std::string> ServiceOriginsFor(const std::string& base_url, const char* service_url,
                                           const char* override_list) {
  // An empty variable counts as unset.
  if (override_list && *override_list) return ParseOriginList(override_list);
  std::vector<std::string> out;
  for (const std::string& address : {base_url, std::string(service_url ? service_url : "")}) {
    std::string origin = OriginOf(address);
    // Two addresses on the same host and port give one entry.
    if (!origin.empty() && std::find(out.begin(), out.end(), origin) == out.end()) out.push_back(origin);
  }
  return out;
}

std::vector<std::string> ServiceOrigins() {
  std::vector<std::string> out =
      ServiceOriginsFor(ServiceBaseUrl(), std::getenv(kStandInUrlEnv), std::getenv(kServiceOriginsEnv));
  // The only local pages the client loads: its own and the plug-ins'.
  for (const std::string& folder : {GetExeDirectory(), WideToUtf8(GetUserDataPath(L"tvrjorvo_st/plugins/"))}) {
    std::string entry = LocalFolderUrl(folder);
    if (!entry.empty()) out.push_back(entry);
  }
  return out;
}

bool IsServicePage(const std::string& url) { return IsOriginListed(url, ServiceOrigins()); }

}  // namespace client
