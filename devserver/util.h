// Small helpers shared by the endpoint modules.
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
}

namespace devserver {

// The stand-in's own address as the request reached it ("${BASE}" of the
// fixtures): its Host line, or the listening address when that has no port.
std::string BaseOf(const httplib::Request& req);
// `text` with every `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to);

std::string ToJson(const Json::Value& value);
// A name that stays inside the folder it is joined to.
bool IsPlainName(const std::string& name);
// An integer query parameter, `fallback` when absent or malformed.
long long ParamInt(const std::string& text, long long fallback);
bool WriteFile(const std::string& path, const std::string& content);
// A zip archive of stored (uncompressed) entries, name -> bytes.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace devserver

namespace devserver {

std::string Base64Encode(const std::string& data);
// False for text outside the standard alphabet with '=' padding.
bool Base64Decode(const std::string& text, std::string* out);
// 32 lower-case hex digits.
std::string Md5Hex(const std::string& data);
std::string Md5HexOfFile(const std::string& path);

}  // namespace devserver
