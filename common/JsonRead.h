// Type-checked reads of reply members. The service's replies are outside
// input: a member of the wrong type must make the caller take its "bad
// reply" path, never throw out of jsoncpp. A missing or null member reads
// as 0, false or the empty text and is not an error.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace json_read {

// Parses a whole text; false (and `out` null) when it is not JSON.
bool Parse(const std::string& text, Json::Value* out);

// `object` may be anything; a non-object holds no members.
bool Has(const Json::Value& object, const char* key);  // present and not null

// Each returns false when the member is present with a type that does not
// fit, leaving `out` at 0/false/empty. Integers must be whole numbers in
// range; booleans also accept integers (non-zero is true).
bool Int(const Json::Value& object, const char* key, int* out);
bool Int64(const Json::Value& object, const char* key, int64_t* out);
bool Bool(const Json::Value& object, const char* key, bool* out);
bool Text(const Json::Value& object, const char* key, std::string* out);

// The same reads where a member of the wrong type also reads as 0 or empty.
int IntOf(const Json::Value& object, const char* key);
int64_t Int64Of(const Json::Value& object, const char* key);
std::string TextOf(const Json::Value& object, const char* key);
bool BoolOf(const Json::Value& object, const char* key);
// The member itself, null for a value that is no object or lacks it.
const Json::Value& MemberOf(const Json::Value& object, const char* key);

// The same checks on a value itself (an array element).
bool AsInt(const Json::Value& value, int* out);
bool AsInt64(const Json::Value& value, int64_t* out);
bool AsText(const Json::Value& value, std::string* out);

// Lenient reads for texts peers and stored lesson data write loosely: an
// integer may come as a string's leading decimal digits, true/false as 1/0,
// missing or null as 0; a number becomes its decimal text; a colour is read
// as 64 bits and keeps its low 32. False only for a type that cannot fit.
bool LenientInt(const Json::Value& value, int* out);
bool LenientText(const Json::Value& value, std::string* out);
bool LenientColor(const Json::Value& value, uint32_t* out);

}  // namespace json_read
