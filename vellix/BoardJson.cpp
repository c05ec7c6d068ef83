#include "BoardJson.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <memory>

namespace vellix {

bool LenientInt(const Json::Value& value, int* out) {
  *out = 0;
  switch (value.type()) {
    case Json::nullValue:
      return true;
    case Json::booleanValue:
      *out = value.asBool() ? 1 : 0;
      return true;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: {
      const double d = std::trunc(value.asDouble());
      if (!(d >= INT_MIN && d <= INT_MAX)) return false;
      *out = static_cast<int>(d);
      return true;
    }
    case Json::stringValue: {
      const std::string s = value.asString();
      size_t i = 0;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      bool negative = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
      long long n = 0;
      for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        n = n * 10 + (s[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1) return false;
      }
      if (negative) n = -n;
      if (n > INT_MAX || n < INT_MIN) return false;
      *out = static_cast<int>(n);
      return true;
    }
    default:
      return false;
  }
}

bool LenientText(const Json::Value& value, std::string* out) {
  out->clear();
  if (value.isNull()) return true;
  if (value.isString()) {
    *out = value.asString();
    return true;
  }
  if (value.isInt64()) {
    *out = std::to_string(value.asInt64());
    return true;
  }
  if (value.isUInt64()) {
    *out = std::to_string(value.asUInt64());
    return true;
  }
  return false;
}

bool RecordReader::Has(const char* key) const {
  return record_.isObject() && record_.isMember(key) && !record_[key].isNull();
}

int RecordReader::Int(const char* key) {
  int n = 0;
  if (record_.isObject() && !LenientInt(record_.get(key, Json::Value()), &n)) ok_ = false;
  return n;
}

uint32_t RecordReader::Color(const char* key) {
  if (!Has(key)) return 0;
  const Json::Value& v = record_[key];
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isInt64()) return static_cast<uint32_t>(static_cast<uint64_t>(v.asInt64()));
  if (v.isUInt64()) return static_cast<uint32_t>(v.asUInt64());
  if (v.isDouble()) {
    const double d = std::trunc(v.asDouble());
    if (d >= -9.2e18 && d <= 9.2e18) return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
  }
  ok_ = false;
  return 0;
}

std::string RecordReader::Text(const char* key) {
  std::string s;
  if (record_.isObject() && !LenientText(record_.get(key, Json::Value()), &s)) ok_ = false;
  return s;
}

bool RecordTypesOk(const Json::Value& record) {
  if (!record.isObject()) return false;
  RecordReader r(record);
  r.Int("shape");
  r.Text("uuid");
  r.Color("color");
  r.Int("width");
  for (const char* key : {"left", "top", "right", "bottom"}) r.Int(key);
  return r.ok();
}

bool ParseBoardJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  *out = Json::Value();
  try {
    if (reader->parse(text.data(), text.data() + text.size(), out, &errors)) return true;
  } catch (const std::exception&) {
  }
  *out = Json::Value();
  return false;
}

}  // namespace vellix
