// The one JSON writer of the system: compact, object members in ascending
// key order, UTF-8 written as it is (byte counts on the wire and in
// recordings depend on it), and, unless told otherwise, one trailing line
// feed. Safe on any thread.
#pragma once

#include <json/json.h>

#include <string>

std::string WriteJsonCompact(const Json::Value& value, bool line_feed = true);

// `text` (UTF-8) as a JSON string literal, quotes included, fit to stand
// as a value inside a page script: quotes, backslashes and control
// characters escaped, and also U+2028/U+2029 (line ends to a script) and
// "</" (which would end an inline script element). Every value from a peer
// or the service enters a script through this.
std::string JsonStringLiteral(const std::string& text);
