/*
 * Reads loosely typed JSON records without throwing on a wrong type. Each typed read takes a
 * missing member as null and clears the reader's ok flag on failure; the flag is never set again,
 * so RecordTypesOk can make all its reads and look once at the end.
 */
#include "BoardJson.h"

#include <memory>

namespace vellix {

bool RecordReader::Has(const char* key) const {
  return record_.isObject() && record_.isMember(key) && !record_[key].isNull();
}

int RecordReader::Int(const char* key) {
  int n = 0;
  if (record_.isObject() && !json_read::LenientInt(record_.get(key, Json::Value()), &n)) ok_ = false;
  return n;
}

uint32_t RecordReader::Color(const char* key) {
  uint32_t colour = 0;
  if (record_.isObject() && !json_read::LenientColor(record_.get(key, Json::Value()), &colour)) ok_ = false;
  return colour;
}

std::string RecordReader::Text(const char* key) {
  std::string s;
  if (record_.isObject() && !json_read::LenientText(record_.get(key, Json::Value()), &s)) ok_ = false;
  return s;
}

bool RecordTypesOk(const Json::Value& record) {
  // Needed because the reader's typed reads leave the flag alone when the record is no object.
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
  // The parser can throw, for instance on nesting past its stack limit; that counts as a failed
  // parse, and the output is reset to null.
  try {
    if (reader->parse(text.data(), text.data() + text.size(), out, &errors)) return true;
  } catch (const std::exception&) {
  }
  *out = Json::Value();
  return false;
}

}  // namespace vellix
