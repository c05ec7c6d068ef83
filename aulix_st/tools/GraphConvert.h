// The teacher's drawing messages (1100 add, 1101 modify, 1102 remove) in the
// form the canvas takes, and the one table between the messages' colour
// codes and the canvas's ARGB values.
#pragma once

#include <json/json.h>

#include <cstdint>

// Codes 1-4; any other code gives 0xFF333333.
uint32_t GraphColorToArgb(int code);
// The reverse, from an ARGB written signed or unsigned; any other value
// gives 2.
int ArgbToGraphColor(const Json::Value& argb);

// A copy of the message's "graph" object with its "color" code replaced by
// the ARGB as an unsigned JSON number (0xFFFF5959 is 4294924633). A graph
// that is not an object is copied unchanged.
Json::Value ConvertGraphColor(const Json::Value& message);
// The "uuid" of each element's "graph" in "list" order, strings and numbers
// as they are; null when there are none.
Json::Value CollectGraphUuids(const Json::Value& message);
