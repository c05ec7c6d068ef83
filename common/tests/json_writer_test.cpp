/*
 * Fixes the exact text that WriteJsonCompact and JsonStringLiteral produce, since whole strings
 * are compared rather than parsed back. The first writes a Json::Value on one line, and the second
 * turns plain text into a quoted literal that can stand inside a script element.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

namespace {

// Members come out in byte order of their keys, not in order of insertion, so the capital M of Mid
// sorts before alpha.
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

// The slash is escaped just after a less-than sign, so an HTML parser finds no closing tag while
// a/b stays as it is. U+2028 and U+2029 are escaped because older JavaScript treats them as line
// ends inside a string.
TEST(JsonWriterTest, ScriptLiteralsEscapeWhatCouldEndOrBreakTheScript) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"", R"("")"},
      {"plain 老师", "\"plain 老师\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"');alert(1);//", R"("');alert(1);//")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"</script><script>x()</script>", R"("<\/script><script>x()<\/script>")"},
      {"a/b 1</2", R"("a/b 1<\/2")"},
      // Other characters of the same lead bytes stay as they are.
      {"\u2026\u2030", "\"\u2026\u2030\""},
      // A cut sequence at the end is copied, never read past.
      {"x\xE2\x80", "\"x\xE2\x80\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonStringLiteral(c.text), c.expected) << c.text;
}

}  // namespace
