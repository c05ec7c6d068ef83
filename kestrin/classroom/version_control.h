// The first-generation classroom's feature-support table: the program's
// resource "version_control.json".
#pragma once

#include <windows.h>

#include <string>

#include "common/version_control.h"

// 2000 for "version_control.json", 0 for any other name.
int FindResourceIdByName(const std::string& name);
// The resource of that id and type 256 in the program's own module: true
// only when it exists and is not empty. The data stays the module's.
bool LoadRawResource(int id, DWORD& size, const void*& data);
// The table's bytes; false, the text untouched, when the name is unknown or
// the resource missing or empty.
bool LoadVersionControlJson(std::string& text);
