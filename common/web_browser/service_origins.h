// The browser side's list of trusted origins: pages from these may call the
// page bridge and get cross-origin answers from the local files.
#pragma once

#include <string>
#include <vector>

namespace client {

// Replaces the derived list for a run (comma-separated addresses).
inline constexpr const char* kServiceOriginsEnv = "KESTRIN_SERVICE_ORIGINS";
// Points the client at a stand-in service.
inline constexpr const char* kStandInUrlEnv = "KESTRIN_SERVICE_URL";

// The business service's address. Each deliverable that compiles the host
// defines it: the main program from its configuration, the classroom
// library from what its caller handed it.
std::string ServiceBaseUrl();

// The business service's origin from the environment file, and the
// stand-in's when KESTRIN_SERVICE_URL points the client at one; read anew
// on every call. KESTRIN_SERVICE_ORIGINS, when set and not empty, is the
// whole list instead. The program folder and the plug-ins folder follow as
// local folders (LocalFolderUrl).
std::vector<std::string> ServiceOrigins();
// The same for a given service address and variables, for the tests.
std::vector<std::string> ServiceOriginsFor(const std::string& base_url, const char* service_url,
                                           const char* override_list);

bool IsServicePage(const std::string& url);

}  // namespace client
