// The layout XML reader: elements with attributes and children. Not a
// public header.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DuiLib {

struct XmlNode {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<std::unique_ptr<XmlNode>> children;
  const wchar_t* Attr(const wchar_t* key) const {
    for (auto& a : attributes)
      if (a.first == key) return a.second.c_str();
    return nullptr;
  }
};

// Parses UTF-8 text (a BOM is skipped). Null with `error` set on malformed input.
std::unique_ptr<XmlNode> ParseXml(const std::string& text, std::string* error);

}  // namespace DuiLib
