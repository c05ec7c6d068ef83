// What the program exports to the libraries and plug-ins it loads. The code
// lives in static libraries, so the program must refer to it to keep it.
#include <typeinfo>

#include "common/Aulix.h"
#include "common/httpclient/httpclientDll.h"

namespace {
[[maybe_unused]] __attribute__((used)) const void* const kExported[] = {
    reinterpret_cast<const void*>(&httpclientDll::Create),
    reinterpret_cast<const void*>(&httpclientDll::Destroy),
    // The classroom library's base: its members live beside its type.
    &typeid(Aulix),
};
}  // namespace
