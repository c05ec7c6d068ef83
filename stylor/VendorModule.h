// Loads a vendor's library by its Windows file name ("libSign.dll" is
// libSign.so here) and looks up its entry points. One place to switch to
// the layer's LoadLibrary once it has one.
#pragma once

#include <string>

namespace Stylor {

void* LoadVendorModule(const std::string& dll_name);
void* FindVendorEntry(void* module, const char* name);
void FreeVendorModule(void* module);

}  // namespace Stylor
