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

std::string WriteJsonCompact(const Json::Value& value, bool line_feed) {
  // jsoncpp keeps object members in a byte-ordered map, so the order is
  // ascending whatever order they were set in.
  thread_local std::unique_ptr<Json::StreamWriter> writer = MakeWriter();
  std::ostringstream out;
  writer->write(value, &out);
  if (line_feed) out << '\n';
  return out.str();
}
