// Small helpers shared by the endpoint modules.
#pragma once

#include <json/json.h>

#include <string>

namespace devserver {

std::string ToJson(const Json::Value& value);
// A name that stays inside the folder it is joined to.
bool IsPlainName(const std::string& name);
// An integer query parameter, `fallback` when absent or malformed.
long long ParamInt(const std::string& text, long long fallback);
bool WriteFile(const std::string& path, const std::string& content);

}  // namespace devserver
