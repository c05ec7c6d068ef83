// Reading shape records and change texts. The texts come from the teacher
// and from stored lesson data: integers are read leniently (a string's
// leading decimal digits, true and false as 1 and 0, missing or null as 0),
// and a value of the wrong type marks the record as bad instead of
// throwing, so the caller skips it.
#pragma once

#include <json/json.h>

#include "common/JsonRead.h"

#include <cstdint>
#include <string>

namespace vellix {

class RecordReader {
 public:
  explicit RecordReader(const Json::Value& record) : record_(record) {}

  bool IsObject() const { return record_.isObject(); }
  // Present and not null.
  bool Has(const char* key) const;
  int Int(const char* key);
  // 64 bits, numbers only; the low 32 bits are the colour.
  uint32_t Color(const char* key);
  // A number becomes its decimal text.
  std::string Text(const char* key);
  // False once any read met a value of the wrong type.
  bool ok() const { return ok_; }

 private:
  const Json::Value& record_;
  bool ok_ = true;
};

// Whether the members every record shares (shape, uuid, color, width and
// the box) have types the reader takes; missing members are fine.
bool RecordTypesOk(const Json::Value& record);

// Parses a whole text, comments allowed; false when it is not JSON.
bool ParseBoardJson(const std::string& text, Json::Value* out);

}  // namespace vellix
