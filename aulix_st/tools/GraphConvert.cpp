/*
 * Translates drawing messages between colour codes and ARGB values and gathers the ids of listed
 * graphs. One table serves both directions, and values of an unexpected type fall back to a
 * default or null.
 */
#include "tools/GraphConvert.h"

#include <glog/logging.h>

#include "common/JsonRead.h"

namespace {

struct GraphColor {
  int code;
  uint32_t argb;
};
constexpr GraphColor kGraphColors[] = {
    {1, 0xFFFF5959u},
    {2, 0xFF333333u},
    {3, 0xFF0AB24Bu},
    {4, 0xFFFF7F1Cu},
};
constexpr uint32_t kDefaultArgb = 0xFF333333u;
// The code whose ARGB is kDefaultArgb, so both directions fall back to the same colour.
constexpr int kDefaultCode = 2;

// A member of a value that may not be an object: null instead of a throw.
using json_read::MemberOf;

}  // namespace

uint32_t GraphColorToArgb(int code) {
  for (const GraphColor& c : kGraphColors) {
    if (c.code == code) return c.argb;
  }
  return kDefaultArgb;
}

int ArgbToGraphColor(const Json::Value& argb) {
  uint32_t value = 0;
  if (!json_read::LenientColor(argb, &value)) return kDefaultCode;
  for (const GraphColor& c : kGraphColors) {
    // 4294924633 and its signed form -42663 are both 0xFFFF5959 and give code 1.
    if (c.argb == value) return c.code;
  }
  return kDefaultCode;
}

Json::Value ConvertGraphColor(const Json::Value& message) {
  Json::Value graph = MemberOf(message, "graph");
  if (!graph.isObject()) {
    LOG(WARNING) << "graph message without a graph object";
    return graph;
  }
  int code = 0;
  // Code 0 is not in the table, so a missing or unreadable colour becomes the default ARGB.
  if (!json_read::LenientInt(graph["color"], &code)) code = 0;
  graph["color"] = static_cast<Json::UInt>(GraphColorToArgb(code));
  return graph;
}

Json::Value CollectGraphUuids(const Json::Value& message) {
  const Json::Value& list = MemberOf(message, "list");
  Json::Value uuids;
  if (!list.isArray()) return uuids;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& graph = MemberOf(list[i], "graph");
    if (!graph.isObject()) continue;
    // The first append turns the null value into an array. A graph without a uuid adds a null
    // element, whereas an element without a graph object adds nothing.
    uuids.append(graph["uuid"]);
  }
  return uuids;
}
