// Which pages may call the page bridge: the client's own local pages, the
// origins of the service the program talks to and, per browser, the origins
// of addresses the program itself had it load. Built into both the browser
// side and the renderer's extension.
#pragma once

#include <string>
#include <vector>

namespace client {

// "scheme://host[:port]" in lower case, the port only when not the
// scheme's default; empty for a URL without a host.
std::string OriginOf(const std::string& url);

// The origins of a comma-separated list of addresses or origins, e.g.
// "https://www.example.com,http://127.0.0.1:8080/studentPc"; items
// without a host are left out.
std::vector<std::string> ParseOriginList(const std::string& list);

// A local folder as a list entry: "file://" + the folder + "/"; "" for a
// folder that is not absolute.
std::string LocalFolderUrl(const std::string& folder);

// Pages whose origin is in the list, and file: pages inside a listed local
// folder (no "." or ".." segments, no host but "localhost").
bool IsOriginListed(const std::string& url, const std::vector<std::string>& origins);

// The renderer's list, handed over by the browser process when the web
// process starts. Until then no page may call.
void SetBridgeOrigins(std::vector<std::string> origins);
std::vector<std::string> BridgeOrigins();
bool IsBridgeOriginAllowed(const std::string& url);

// Sent by a browser to its renderer before it loads an address the program
// chose: one text, the origin whose pages may call the bridge in that
// browser too.
inline constexpr const char* kAllowBridgeOriginMessage = "ClientRenderer.AllowBridgeOrigin";
// The origin of an http or https address; empty for any other.
std::string WebOriginOf(const std::string& url);
// Renderer side: pages of `origin` (http or https only) may call in browser
// `browser_id`, until the browser is forgotten.
void AllowBridgeOrigin(int browser_id, const std::string& origin);
void ForgetBridgeOrigins(int browser_id);
bool IsBridgeOriginAllowed(const std::string& url, int browser_id);

}  // namespace client
