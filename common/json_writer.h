// The one JSON writer of the system: compact, object members in ascending
// key order, UTF-8 written as it is (byte counts on the wire and in
// recordings depend on it), and, unless told otherwise, one trailing line
// feed. Safe on any thread.
#pragma once

#include <json/json.h>

#include <string>

std::string WriteJsonCompact(const Json::Value& value, bool line_feed = true);
