// The classroom library's feature-support table (resource "version_control
// .json", type 256, in the kit's resource instance) and the client version
// number the table's entries are compared with.
#pragma once

#include <string>

#include "common/version_control.h"

// The feature numbers of the table.
constexpr int kFeatureBeans = 0;
constexpr int kFeatureClassroomV2 = 1;
constexpr int kFeatureDrawingTools = 2;

// 2001 for "version_control.json", 0 for any other name.
int FindVersionResourceId(const std::string& name);
// The table's bytes; false, the text untouched, when the name is unknown or
// the resource missing or empty.
bool LoadVersionControlJson(std::string& text);
// major * 1000000 + minor * 1000 + build in decimal; empty when the version
// is unknown.
std::string ClientVersionNumberText();
