/*
 * Pins down which JSON types the json_read functions accept and what they store in each case. Text
 * goes through Parse first, and the resulting values are handed to strict readers by member name,
 * strict readers by element, and lenient readers. Tables of cases run one value through several
 * readers, so a change to one conversion shows up beside the others. Outputs start with values
 * that differ from the expected ones, which exposes a reader that returns without writing.
 */
#include "common/JsonRead.h"

#include <gtest/gtest.h>

namespace {

Json::Value Reply(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(json_read::Parse(text, &value)) << text;
  return value;
}

TEST(JsonReadTest, ParseRefusesWhatIsNotJson) {
  // Starts as 7, so the null check below proves that a failed parse clears the old value.
  Json::Value value(7);
  EXPECT_FALSE(json_read::Parse("{\"a\":", &value));
  EXPECT_TRUE(value.isNull());
  EXPECT_FALSE(json_read::Parse("<html>", &value));
  EXPECT_TRUE(json_read::Parse(" [1] ", &value));
  EXPECT_TRUE(value.isArray());
}

TEST(JsonReadTest, MembersOfEveryTypeAgainstEveryReader) {
  const Json::Value reply = Reply(
      R"({"i":42,"neg":-3,"whole":7.0,"frac":1.5,"big":4294967296,"huge":1e30,"s":"txt","t":true,)"
      R"("f":false,"n":null,"o":{},"a":[]})");
  // Each row holds the result and the stored value for four readers of one member. A refused read
  // still stores 0, false or empty text. 7.0 is whole and reads as 7, while 1.5 is refused;
  // 4294967296 is 2 to the power 32, so it fits Int64 but not Int. Bool takes integers, with
  // non-zero as true, but Int does not take booleans.
  struct Case {
    const char* key;
    bool int_ok;
    int int_value;
    bool int64_ok;
    int64_t int64_value;
    bool bool_ok;
    bool bool_value;
    bool text_ok;
    const char* text_value;
  } cases[] = {
      {"i", true, 42, true, 42, true, true, false, ""},
      {"neg", true, -3, true, -3, true, true, false, ""},
      {"whole", true, 7, true, 7, true, true, false, ""},
      {"frac", false, 0, false, 0, false, false, false, ""},
      {"big", false, 0, true, 4294967296LL, true, true, false, ""},
      {"huge", false, 0, false, 0, false, false, false, ""},
      {"s", false, 0, false, 0, false, false, true, "txt"},
      {"t", false, 0, false, 0, true, true, false, ""},
      {"f", false, 0, false, 0, true, false, false, ""},
      // Missing and null members read as empty and are no error.
      {"n", true, 0, true, 0, true, false, true, ""},
      {"absent", true, 0, true, 0, true, false, true, ""},
      {"o", false, 0, false, 0, false, false, false, ""},
      {"a", false, 0, false, 0, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int i = -1;
    int64_t i64 = -1;
    bool b = true;
    std::string s = "old";
    EXPECT_EQ(c.int_ok, json_read::Int(reply, c.key, &i));
    EXPECT_EQ(c.int_value, i);
    EXPECT_EQ(c.int64_ok, json_read::Int64(reply, c.key, &i64));
    EXPECT_EQ(c.int64_value, i64);
    EXPECT_EQ(c.bool_ok, json_read::Bool(reply, c.key, &b));
    EXPECT_EQ(c.bool_value, b);
    EXPECT_EQ(c.text_ok, json_read::Text(reply, c.key, &s));
    EXPECT_EQ(c.text_value, s);
  }
}

TEST(JsonReadTest, HasAndNonObjects) {
  const Json::Value reply = Reply(R"({"a":1,"n":null})");
  EXPECT_TRUE(json_read::Has(reply, "a"));
  EXPECT_FALSE(json_read::Has(reply, "n"));
  EXPECT_FALSE(json_read::Has(reply, "b"));
  // A reply that is an array or a string holds no members.
  for (const char* text : {"[1]", "\"a\"", "3"}) {
    // The 0 expected below shows that Int treats a non-object like an object without the member:
    // it succeeds and overwrites the -1.
    int i = -1;
    EXPECT_FALSE(json_read::Has(Reply(text), "a"));
    EXPECT_TRUE(json_read::Int(Reply(text), "a", &i));
    EXPECT_EQ(0, i);
  }
}

TEST(JsonReadTest, ArrayElements) {
  // The last element is one below the smallest 32-bit int, so only the 64-bit reader can take it.
  const Json::Value values = Reply(R"([5, "x", 2.5, null, -2147483649])");
  int i = -1;
  int64_t i64 = -1;
  std::string s;
  EXPECT_TRUE(json_read::AsInt(values[0], &i));
  EXPECT_EQ(5, i);
  EXPECT_FALSE(json_read::AsInt(values[1], &i));
  EXPECT_TRUE(json_read::AsText(values[1], &s));
  EXPECT_EQ("x", s);
  EXPECT_FALSE(json_read::AsInt64(values[2], &i64));
  // s still holds "x" here, so the empty result shows that null overwrites the old text.
  EXPECT_TRUE(json_read::AsText(values[3], &s));
  EXPECT_EQ("", s);
  EXPECT_FALSE(json_read::AsInt(values[4], &i)) << "below the int range";
  EXPECT_TRUE(json_read::AsInt64(values[4], &i64));
  EXPECT_EQ(-2147483649LL, i64);
}

// Lesson data written loosely by peers: digits in strings, booleans and
// colours beyond 32 bits read; objects and arrays never do.
TEST(JsonReadTest, LenientReads) {
  // LenientInt reads leading digits, so "42px" gives 42 and "x" gives 0, yet "2147483648" is
  // refused as one above the int range. LenientColor refuses strings but keeps the low 32 bits of
  // a number: 4294967296 becomes 0, and -16777216 becomes 0xFF000000. LenientText turns integers
  // into decimal text but refuses true and 3.9.
  const Json::Value v = Reply(R"(["42px", " -7", "x", true, 3.9, null, {}, [1], 4294967296, 4278190335, -16777216, "2147483648"])");
  struct Case { int index; bool int_ok; int n; bool text_ok; const char* text; bool color_ok; uint32_t color; };
  const Case cases[] = {
      {0, true, 42, true, "42px", false, 0},
      {1, true, -7, true, " -7", false, 0},
      {2, true, 0, true, "x", false, 0},
      {3, true, 1, false, "", true, 1},
      {4, true, 3, false, "", true, 3},
      {5, true, 0, true, "", true, 0},
      {6, false, 0, false, "", false, 0},
      {7, false, 0, false, "", false, 0},
      {8, false, 0, true, "4294967296", true, 0},
      {9, false, 0, true, "4278190335", true, 0xFF0000FFu},
      {10, true, -16777216, true, "-16777216", true, 0xFF000000u},
      {11, false, 0, true, "2147483648", false, 0},
  };
  for (const Case& c : cases) {
    int n = -1;
    std::string text = "?";
    uint32_t color = 7;
    EXPECT_EQ(c.int_ok, json_read::LenientInt(v[c.index], &n)) << c.index;
    // Unlike the strict table above, this one does not fix what an output holds after a refused
    // read.
    if (c.int_ok) {
      EXPECT_EQ(c.n, n) << c.index;
    }
    EXPECT_EQ(c.text_ok, json_read::LenientText(v[c.index], &text)) << c.index;
    if (c.text_ok) {
      EXPECT_EQ(c.text, text) << c.index;
    }
    EXPECT_EQ(c.color_ok, json_read::LenientColor(v[c.index], &color)) << c.index;
    if (c.color_ok) {
      EXPECT_EQ(c.color, color) << c.index;
    }
  }
}

}  // namespace
