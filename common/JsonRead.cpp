/*
 * Turns JSON values into plain C++ types without letting an unexpected type reach a jsoncpp
 * conversion that would throw. The keyed readers find a member through Member and pass it to the
 * As readers, which set a default first and overwrite it only on success. The Of readers drop the
 * success flag and rely on that default. The Lenient readers work on a value directly and convert
 * between types where the strict ones refuse. Nothing here keeps state between calls.
 */
#include "common/JsonRead.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

namespace json_read {

bool Parse(const std::string& text, Json::Value* out) {
  *out = Json::Value();
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value value;
  // Parsing goes into a local value, so a failure leaves the caller with the null set above.
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
  *out = std::move(value);
  return true;
}

namespace {

// Folds "not an object", "missing" and "null" into one null pointer, which is why the keyed
// readers treat the three alike.
const Json::Value* Member(const Json::Value& object, const char* key) {
  // jsoncpp's find raises an error on an array, string or number, so the type is tested first.
  if (!object.isObject()) return nullptr;
  const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
  return (member && !member->isNull()) ? member : nullptr;
}

bool WholeInRange(const Json::Value& value, double low, double high, int64_t* out) {
  // isInt64 also holds for a real with a whole value, so 3.0 is taken here, while 3.5 reaches the
  // double test and fails on floor.
  if (value.isInt64()) {
    Json::Int64 v = value.asInt64();
    if (static_cast<double>(v) < low || static_cast<double>(v) > high) return false;
    *out = v;
    return true;
  }
  if (value.isDouble()) {
    double d = value.asDouble();
    // The range is tested before the cast, because converting a double that does not fit an
    // int64_t is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high) return false;
    *out = static_cast<int64_t>(d);
    return true;
  }
  return false;  // strings, booleans, large unsigned, objects, arrays
}

}  // namespace

bool Has(const Json::Value& object, const char* key) { return Member(object, key) != nullptr; }

bool AsInt64(const Json::Value& value, int64_t* out) {
  *out = 0;
  if (value.isNull()) return true;
  int64_t v = 0;
  // 2^63 is not representable exactly; keep doubles well inside the range.
  if (!WholeInRange(value, -9.2e18, 9.2e18, &v)) return false;
  *out = v;
  return true;
}

bool AsInt(const Json::Value& value, int* out) {
  *out = 0;
  if (value.isNull()) return true;
  int64_t v = 0;
  // 2147483648 is one above the upper limit, so it returns false and leaves 0.
  if (!WholeInRange(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool AsText(const Json::Value& value, std::string* out) {
  out->clear();
  if (value.isNull()) return true;
  if (!value.isString()) return false;
  *out = value.asString();
  return true;
}

bool Int(const Json::Value& object, const char* key, int* out) {
  const Json::Value* m = Member(object, key);
  if (!m) {
    *out = 0;
    return true;
  }
  return AsInt(*m, out);
}

bool Int64(const Json::Value& object, const char* key, int64_t* out) {
  const Json::Value* m = Member(object, key);
  if (!m) {
    *out = 0;
    return true;
  }
  return AsInt64(*m, out);
}

bool Bool(const Json::Value& object, const char* key, bool* out) {
  *out = false;
  const Json::Value* m = Member(object, key);
  if (!m) return true;
  if (m->isBool()) {
    *out = m->asBool();
    return true;
  }
  int64_t v = 0;
  // Integers go through AsInt64, so 2 reads as true and 0 as false, while 0.5 or a string fails.
  if (!AsInt64(*m, &v)) return false;
  *out = v != 0;
  return true;
}

bool Text(const Json::Value& object, const char* key, std::string* out) {
  const Json::Value* m = Member(object, key);
  if (!m) {
    out->clear();
    return true;
  }
  return AsText(*m, out);
}

bool BoolOf(const Json::Value& object, const char* key) {
  bool value = false;
  // The result can be ignored because Bool sets false before it checks the type.
  Bool(object, key, &value);
  return value;
}

// The reference points into `object` or to jsoncpp's shared null, so it must not be used after
// `object` is gone or changed.
const Json::Value& MemberOf(const Json::Value& object, const char* key) {
  return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

int IntOf(const Json::Value& object, const char* key) {
  int value = 0;
  Int(object, key, &value);
  return value;
}

int64_t Int64Of(const Json::Value& object, const char* key) {
  int64_t value = 0;
  Int64(object, key, &value);
  return value;
}

std::string TextOf(const Json::Value& object, const char* key) {
  std::string value;
  Text(object, key, &value);
  return value;
}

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
      // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
      // fraction is already cut: -3.9 gives -3.
      if (!(d >= INT_MIN && d <= INT_MAX)) return false;
      *out = static_cast<int>(d);
      return true;
    }
    case Json::stringValue: {
      // Skips leading blanks, takes one optional sign, then reads digits up to the first other
      // character: " -12abc" gives -12. Text without digits gives 0 and still counts as success.
      const std::string s = value.asString();
      size_t i = 0;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      bool negative = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
      long long n = 0;
      for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        n = n * 10 + (s[i] - '0');
        // Allows one more than INT_MAX so that "-2147483648" survives until the sign is applied;
        // the same digits without the minus fail below. Testing after each digit also keeps n from
        // overflowing on long input.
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
  // Whole reals pass this test as well, so 5.0 becomes "5"; 2.5 and booleans end in false.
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

bool LenientColor(const Json::Value& value, uint32_t* out) {
  *out = 0;
  if (value.isNull()) return true;
  if (value.isBool()) {
    *out = value.asBool() ? 1 : 0;
    return true;
  }
  if (value.isInt64()) {
    *out = static_cast<uint32_t>(static_cast<uint64_t>(value.asInt64()));
    return true;
  }
  if (value.isUInt64()) {
    *out = static_cast<uint32_t>(value.asUInt64());
    return true;
  }
  if (value.isDouble()) {
    const double d = std::trunc(value.asDouble());
    // Keeps the cast to int64_t defined; NaN and infinities fail the comparison and fall through
    // to false.
    if (d >= -9.2e18 && d <= 9.2e18) {
      *out = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
      return true;
    }
  }
  return false;
}

}  // namespace json_read
