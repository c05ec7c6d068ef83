#include "common/json_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriterTest, CompactSortedWithLineFeed) {
  Json::Value value;
  value["zeta"] = 1;
  value["alpha"] = "a";
  value["Mid"] = Json::Value(Json::arrayValue);
  value["Mid"].append(1);
  value["Mid"].append(true);
  value["Mid"].append(Json::Value());
  value["nested"]["b"] = -2;
  value["nested"]["a"] = Json::Value(Json::objectValue);
  EXPECT_EQ(WriteJsonCompact(value),
            "{\"Mid\":[1,true,null],\"alpha\":\"a\",\"nested\":{\"a\":{},\"b\":-2},\"zeta\":1}\n");
  EXPECT_EQ(WriteJsonCompact(value, false).back(), '}');
}

TEST(JsonWriterTest, Utf8IsWrittenAsBytesAndControlsAreEscaped) {
  Json::Value value;
  value["msg"] = "老师短信提醒学生";
  value["q"] = "a\"b\\c\n\t\x01";
  std::string text = WriteJsonCompact(value, false);
  EXPECT_EQ(text, "{\"msg\":\"老师短信提醒学生\",\"q\":\"a\\\"b\\\\c\\n\\t\\u0001\"}");
  // 8 CJK characters are 24 bytes, not 8 six-byte escapes.
  EXPECT_EQ(text.find("\\u8001"), std::string::npos);
}

TEST(JsonWriterTest, ScalarsAndNull) {
  struct Case {
    Json::Value value;
    const char* expected;
  } cases[] = {
      {Json::Value(), "null\n"},
      {Json::Value(""), "\"\"\n"},
      {Json::Value(Json::Int64(-5000000000LL)), "-5000000000\n"},
      {Json::Value(Json::arrayValue), "[]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteJsonCompact(c.value), c.expected);
}

}  // namespace
