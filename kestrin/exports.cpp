// What the program exports to the libraries and plug-ins it loads. The code
// lives in static libraries, so the program must refer to it to keep it.
#include "common/httpclient/httpclientDll.h"

namespace {
[[maybe_unused]] __attribute__((used)) void* const kExportedFunctions[] = {
    reinterpret_cast<void*>(&httpclientDll::Create),
    reinterpret_cast<void*>(&httpclientDll::Destroy),
};
}  // namespace
