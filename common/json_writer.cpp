/*
 * Writes JSON values as compact text and plain text as JSON string literals. The first goes
 * through a jsoncpp writer, the second is a separate pass over the bytes that shares no state with
 * it.
 */
#include "common/json_writer.h"

#include <memory>
#include <sstream>

namespace {

std::unique_ptr<Json::StreamWriter> MakeWriter() {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  builder["emitUTF8"] = true;
  builder["enableYAMLCompatibility"] = false;
  builder["dropNullPlaceholders"] = false;
  return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

}  // namespace

// A jsoncpp writer keeps state while it writes, so each thread builds its own on first use and
// keeps it, which needs no lock.
std::string WriteJsonCompact(const Json::Value& value, bool line_feed) {
  // jsoncpp keeps object members in a byte-ordered map, so the order is
  // ascending whatever order they were set in.
  thread_local std::unique_ptr<Json::StreamWriter> writer = MakeWriter();
  std::ostringstream out;
  writer->write(value, &out);
  if (line_feed) out << '\n';
  return out.str();
}

std::string JsonStringLiteral(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // The continue statements go on with the next byte of the text, past the checks below the
      // switch.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // These are the UTF-8 bytes E2 80 A8 and E2 80 A9; the skip of 2 and the loop's own step
      // pass all three. A sequence cut short by the end of the text is copied as it is.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == '/' && i > 0 && text[i - 1] == '<') {
      // Only a slash right after "<" is escaped; JSON and scripts read "<\/" as "</", so the value
      // is unchanged.
      out += "\\/";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}
