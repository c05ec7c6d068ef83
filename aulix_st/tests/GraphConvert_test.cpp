// The teacher's drawing messages turned into what the canvas takes.
#include "tools/GraphConvert.h"

#include <gtest/gtest.h>

#include "common/JsonRead.h"

namespace {

// A text that doesn't parse fails the test with that text as the message, but the test goes on
// with whatever value was left.
Json::Value Parse(const char* text) {
  Json::Value value;
  EXPECT_TRUE(json_read::Parse(text, &value)) << text;
  return value;
}

TEST(GraphConvertTest, ColourCodesBecomeUnsignedArgb) {
  struct Case {
    const char* message;
    Json::UInt argb;
  };
  // The first value, 4294924633, is 0xFFFF5959. Codes outside 1 to 4, a missing code and an array
  // all fall back to the colour of code 2, while the string "4" counts as the number 4.
  const Case cases[] = {
      {R"({"MsgType":1100,"graph":{"color":1,"uuid":"a"}})", 4294924633u},
      {R"({"graph":{"color":2}})", 0xFF333333u},
      {R"({"graph":{"color":3}})", 0xFF0AB24Bu},
      {R"({"graph":{"color":4}})", 0xFFFF7F1Cu},
      {R"({"graph":{"color":0}})", 0xFF333333u},
      {R"({"graph":{"color":5}})", 0xFF333333u},
      {R"({"graph":{}})", 0xFF333333u},
      {R"({"graph":{"color":"4"}})", 0xFFFF7F1Cu},
      {R"({"graph":{"color":[1]}})", 0xFF333333u},
  };
  for (const Case& c : cases) {
    Json::Value graph = ConvertGraphColor(Parse(c.message));
    // A negative number would fail here, so the colour must not come out as a signed 32-bit value
    // such as -42663.
    ASSERT_TRUE(graph["color"].isUInt()) << c.message;
    EXPECT_EQ(graph["color"].asUInt(), c.argb) << c.message;
  }
  Json::Value graph = ConvertGraphColor(Parse(R"({"graph":{"color":1,"uuid":"a","points":[1,2]}})"));
  EXPECT_EQ(graph["uuid"], "a") << "the rest of the graph is copied";
  EXPECT_EQ(graph["points"].size(), 2u);
  // Without a graph member, or with an array as the message, the result is null. A graph that is
  // no object comes back unchanged.
  EXPECT_EQ(ConvertGraphColor(Parse(R"({"MsgType":1100})")), Json::Value());
  EXPECT_EQ(ConvertGraphColor(Parse(R"({"graph":"x"})")), Json::Value("x"));
  EXPECT_EQ(ConvertGraphColor(Parse("[1]")), Json::Value());
}

TEST(GraphConvertTest, ArgbBackToCodesSignedOrUnsigned) {
  struct Case {
    Json::Value argb;
    int code;
  };
  // The same colour may arrive signed: -42663 + 4294967296 = 4294924633, so both give code 1, and
  // -32996 likewise equals 0xFFFF7F1C. Unknown colours, strings and null give 2.
  const Case cases[] = {
      {Json::Value(4294924633u), 1},     {Json::Value(-42663), 1},   {Json::Value(0xFF333333u), 2},
      {Json::Value(0xFF0AB24Bu), 3},     {Json::Value(0xFFFF7F1Cu), 4}, {Json::Value(-32996), 4},
      {Json::Value(0xFF000000u), 2},     {Json::Value(1), 2},        {Json::Value("4294924633"), 2},
      {Json::Value(), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgbToGraphColor(c.argb), c.code) << c.argb.toStyledString();
  }
  // Codes 1 to 4 must survive the way there and back, which ties the two colour tables together.
  for (int code = 1; code <= 4; ++code) {
    EXPECT_EQ(ArgbToGraphColor(Json::Value(static_cast<Json::UInt>(GraphColorToArgb(code)))), code);
  }
}

TEST(GraphConvertTest, RemovedGraphsAreListedByUuid) {
  struct Case {
    const char* message;
    const char* uuids;  // JSON
  };
  // A uuid keeps its JSON type, so 17 stays a number. Entries without a graph object are skipped,
  // and a list that is empty, missing or not an array gives null, not an empty array.
  const Case cases[] = {
      {R"({"MsgType":1102,"list":[{"graph":{"uuid":"a"}},{"graph":{"uuid":17}}]})", R"(["a",17])"},
      {R"({"list":[]})", "null"},
      {R"({"MsgType":1102})", "null"},
      {R"({"list":{"graph":{"uuid":"a"}}})", "null"},
      {R"({"list":[1,{"graph":"x"},{"graph":{"uuid":"b"}}]})", R"(["b"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CollectGraphUuids(Parse(c.message)), Parse(c.uuids)) << c.message;
  }
}

}  // namespace
