// The main program's service address for the browser host's trusted origins.
#include "Configure.h"
#include "web_browser/service_origins.h"

namespace client {

std::string ServiceBaseUrl() { return Configure::Instance().GetBaseUrl(); }

}  // namespace client
