// The service address the classroom library's browser host trusts, besides
// the stand-in named by the environment: handed over by the library's
// caller (the lesson's base URL). Empty until then.
#pragma once

#include <string>

namespace classroom_web {

void SetServiceBaseUrl(std::string url);

}  // namespace classroom_web
