/*
 * Pins the string helpers by tables of inputs and exact results: conversions between wide text and
 * UTF-8, splitting, trimming, formatting, error names, Base64 and random identifiers. Many rows
 * sit at the edges, such as empty text, zero bytes, malformed sequences and incomplete groups,
 * where callers depend on one particular outcome. Base64 comes in two layers: a buffer form that
 * reports lengths and failures, and a string form that folds failures into an empty result.
 */
#include "common/string_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

TEST(Conversions, RoundTripChineseAndAstralText) {
  // wchar_t has 32 bits on Linux, so the emoji is one wide unit here but four bytes in UTF-8.
  const std::wstring wide = L"上课 abc 😀 \u00e9";
  const std::string utf8 = "\xE4\xB8\x8A\xE8\xAF\xBE abc \xF0\x9F\x98\x80 \xC3\xA9";
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  // The system code page is UTF-8: the ANSI forms lose nothing.
  EXPECT_EQ(WideToAnsi(wide), utf8);
  EXPECT_EQ(AnsiToWide(utf8), wide);
  EXPECT_EQ(Utf8ToAnsi(utf8), utf8);
  EXPECT_EQ(AnsiToUtf8(utf8), utf8);
}

TEST(Conversions, StopAtFirstZeroAndAcceptNullAndEmpty) {
  // The explicit length puts a zero inside the string; conversion ends there and drops cd.
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
  // The cast picks the pointer overload, since a bare nullptr does not say which one is meant.
  EXPECT_EQ(WideToAnsi(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(AnsiToWide(static_cast<const char*>(nullptr)), L"");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
}

// Malformed input never makes a conversion fail. Bytes that cannot form a character are replaced
// one by one, so a surrogate encoded in three bytes gives three U+FFFD. A broken sequence does not
// swallow what follows: after a lone E4, the letters ab are kept.
TEST(Conversions, MalformedUnitsBecomeReplacementCharacters) {
  struct Case {
    std::string input;
    std::wstring expected;
  };
  const Case cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},          // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE4\xB8", L"\uFFFD\uFFFD"},          // truncated at the end
      {"\xE4" "ab", L"\uFFFDab"},             // truncated before ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.input), c.expected) << c.input;
  // A UTF-16 surrogate pair held in wide text joins; a lone half is replaced.
  EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xF0\x9F\x98\x80");
  // The high half is replaced by itself and the x after it survives.
  EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0xD83D), L'x'}), "\xEF\xBF\xBDx");
  // 0x110000 is one past the last Unicode code point, 0x10FFFF.
  EXPECT_EQ(WideToUtf8(std::wstring{wchar_t(0x110000)}), "\xEF\xBF\xBD");
}

// The result has one piece more than there are delimiters, so a..b with two dots gives three
// pieces, and empty text gives a single empty piece rather than none.
TEST(Split, ByCharKeepsEveryPiece) {
  struct Case {
    std::string text;
    Pieces expected;
  };
  const Case cases[] = {
      {"1.2.3.4", {"1", "2", "3", "4"}},
      {"1.2.3.", {"1", "2", "3", ""}},
      {"a..b", {"a", "", "b"}},
      {".a", {"", "a"}},
      {".", {"", ""}},
      {"", {""}},
      {"abc", {"abc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitByChar(c.text, '.'), c.expected) << c.text;
}

// Matches are taken from the left and do not overlap: in aaa the delimiter aa matches at 0, which
// leaves an empty piece and then a.
TEST(Split, ByStringKeepsEveryPiece) {
  struct Case {
    std::string text;
    std::string delimiter;
    Pieces expected;
  };
  const Case cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"a,", ",", {"a", ""}},
      {"a<>b<>", "<>", {"a", "b", ""}},
      {"<><>", "<>", {"", "", ""}},
      {"a<b", "<>", {"a<b"}},
      {"", "<>", {""}},
      {"aaa", "aa", {"", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitByString(c.text, c.delimiter), c.expected) << c.text;
}

TEST(Trim, BothEndsAndRightOnly) {
  struct Case {
    std::string text;
    std::string chars;
    std::string trimmed;
    std::string right;
  };
  const Case cases[] = {
      {"  a b  ", " ", "a b", "  a b"},
      {" \t \t", " \t", "", ""},
      {"", " ", "", ""},
      {"\t a \t", " \t", "a", "\t a"},
      {"xyaxy", "yx", "a", "xya"},  // a set of characters, not a sequence
      {"abc", "", "abc", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimString(c.text, c.chars), c.trimmed) << "[" << c.text << "]";
    EXPECT_EQ(TrimRight(c.text, c.chars), c.right) << "[" << c.text << "]";
  }
}

TEST(FormatWide, FormatsAndGrowsForLongOutput) {
  // Wide arguments need %ls, because %s stands for narrow text in the wide printf functions on
  // Linux.
  EXPECT_EQ(FormatWide(L"%d/%d %ls", 3, 12, L"页"), L"3/12 页");
  EXPECT_EQ(FormatWide(L""), L"");
  // Far past any fixed buffer a caller used to pass.
  const std::wstring long_text(100000, L'x');
  std::wstring out = FormatWide(L"[%ls]", long_text.c_str());
  // The two brackets come on top of the 100000 characters; a shorter result would mean that the
  // output was cut.
  ASSERT_EQ(out.size(), long_text.size() + 2);
  EXPECT_EQ(out.front(), L'[');
  EXPECT_EQ(out.back(), L']');
}

TEST(ErrorText, SocketCodes) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {10004, "WSAEINTR"},          {10009, "WSAEBADF"},          {10013, "WSAEACCES"},
      {10014, "WSAEFAULT"},         {10022, "WSAEINVAL"},         {10024, "WSAEMFILE"},
      {10035, "WSAEWOULDBLOCK"},    {10053, "WSAECONNABORTED"},   {10054, "WSAECONNRESET"},
      {10060, "WSAETIMEDOUT"},      {10061, "WSAECONNREFUSED"},   {10071, "WSAEREMOTE"},
      {10091, "WSASYSNOTREADY"},    {10092, "WSAVERNOTSUPPORTED"}, {10093, "WSANOTINITIALISED"},
      {10101, "WSAEDISCON"},        {11001, "WSAHOST_NOT_FOUND"}, {11002, "WSATRY_AGAIN"},
      {11003, "WSANO_RECOVERY"},    {11004, "WSANO_DATA"},
      {10072, "unknown socket error: 10072"}, {10000, "unknown socket error: 10000"},
      {10090, "unknown socket error: 10090"}, {11005, "unknown socket error: 11005"},
  };
  // Numbers next to the known ranges, such as 10072 and 11005, must fall through to the numbered
  // text instead of borrowing a neighbour's name.
  for (const Case& c : cases) EXPECT_EQ(GetErrorText(c.code), c.text) << c.code;
  // Every code of the contiguous range has a name of its own.
  std::set<std::string> names;
  for (int code = 10035; code <= 10071; ++code) {
    std::string name = GetErrorText(code);
    EXPECT_EQ(name.rfind("WSAE", 0), 0u) << code;
    // The set drops duplicates, so its size shows whether two codes share a name.
    names.insert(name);
  }
  // 10071 - 10035 + 1 = 37.
  EXPECT_EQ(names.size(), 37u);
}

TEST(ErrorText, SystemCodesHaveNoTrailingLineBreak) {
  // Code 2 is ENOENT on Linux. Its wording belongs to the system, so just its form is checked.
  std::string text = GetErrorText(2);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("unknown error", 0), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(GetErrorText(9999), "unknown error: 9999");
}

TEST(Base64, CharIndex) {
  EXPECT_EQ(Base64CharIndex('A'), 0);
  EXPECT_EQ(Base64CharIndex('a'), 26);
  EXPECT_EQ(Base64CharIndex('0'), 52);
  EXPECT_EQ(Base64CharIndex('+'), 62);
  EXPECT_EQ(Base64CharIndex('/'), 63);
  // Padding is not part of the alphabet, so a decoder has to recognise it separately from the
  // index.
  EXPECT_EQ(Base64CharIndex('='), -1);
  EXPECT_EQ(Base64CharIndex('*'), -1);
  EXPECT_EQ(Base64CharIndex('\n'), -1);
}

// Three bytes become four characters, and a shorter last group is filled with equals signs. For f,
// 0x66, the first six bits are 011001, or 25, which is Z; the remaining 10 is padded with zeros to
// 100000, or 32, which is g; two equals signs follow.
TEST(Base64, EncodeGroupsAndPadding) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const Case& c : cases) {
    // Base64Encode allocates the text and the caller releases it with free, which is also needed
    // for empty input, where the pointer is not null.
    char* text = nullptr;
    int length = Base64Encode(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &text);
    ASSERT_NE(text, nullptr);
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(text, c.text);
    std::free(text);
  }
}

// Where a bad character stands decides the result. At the start of a group it ends decoding, and
// the bytes so far count as success: Zm9v, a line feed and Zm9v give 3. Inside a group it makes
// the whole call fail with -1, even if earlier groups were complete, as in Zm9vZ.
TEST(Base64, DecodeResults) {
  struct Case {
    const char* text;
    int result;
    std::string bytes;
  };
  const Case cases[] = {
      {"Zm9v", 3, "foo"},
      {"Zg==", 1, "f"},
      {"Zm8=", 2, "fo"},
      {"Zg==Zm9v", 1, "f"},       // what follows a padded group is ignored
      {"Zm9vYmFy", 6, "foobar"},
      {"", 0, ""},
      {"*Zm9", 0, ""},            // a group starting outside the alphabet ends decoding
      {"Zm9v\nZm9v", 3, "foo"},
      {"Zm9v=AAA", 3, "foo"},
      {"Zm9", -1, ""},            // incomplete group
      {"Zm9vZ", -1, ""},
      {"Z*9v", -1, ""},
      {"Zm*v", -1, ""},
      {"Zm9*", -1, ""},
      {"Zm=v", -1, ""},           // data after a padded third character
      {"Z===", -1, ""},
  };
  for (const Case& c : cases) {
    unsigned char buffer[32] = {};
    int result = Base64Decode(c.text, buffer, sizeof buffer);
    EXPECT_EQ(result, c.result) << c.text;
    // With 0 or -1 there are no bytes to compare, and a negative result must not be used as a
    // length.
    if (result > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), result), c.bytes) << c.text;
    }
  }
}

TEST(Base64, DecodeNeverWritesPastTheBuffer) {
  unsigned char buffer[8];
  // The fill value makes a stray write visible, as untouched bytes still read 0xAA.
  std::memset(buffer, 0xAA, sizeof buffer);
  // 6 bytes decoded, only 4 allowed: refused, and bytes 4.. untouched.
  EXPECT_EQ(Base64Decode("Zm9vYmFy", buffer, 4), -1);
  EXPECT_EQ(buffer[4], 0xAA);
  // A buffer of exactly the decoded size is enough; no zero is written after the data.
  EXPECT_EQ(Base64Decode("Zm9vYmFy", buffer, 6), 6);
  EXPECT_EQ(Base64Decode("Zg==", nullptr, 0), -1);
  // Nothing has to be stored for empty text, so a null buffer is accepted, unlike the line before,
  // where one byte finds no room.
  EXPECT_EQ(Base64Decode("", nullptr, 0), 0);
}

TEST(Base64, LongRoundTrip) {
  std::string bytes;
  // Steps of 7 run through all 256 byte values, and the length is not a multiple of three, so the
  // last group is padded.
  for (int i = 0; i < 100001; ++i) bytes += static_cast<char>(i * 7);
  char* text = nullptr;
  int length = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &text);
  // 100001 bytes are 33333 full groups and two bytes over, so 33334 groups of four characters.
  ASSERT_EQ(length, 133336);
  std::vector<unsigned char> back(bytes.size());
  EXPECT_EQ(Base64Decode(text, back.data(), back.size()), static_cast<int>(bytes.size()));
  EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
  std::free(text);
}

// These forms carry no error code: malformed text and text that decodes to nothing both give an
// empty string. A caller who must tell them apart needs Base64Decode.
TEST(Base64, StringForms) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case round_trips[] = {
      {"", ""},
      {"f", "Zg=="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\x10", 3), "AP8Q"},  // a zero byte inside the bytes is kept
      {"{\"idx\":4}\n", "eyJpZHgiOjR9Cg=="},
  };
  for (const Case& c : round_trips) {
    EXPECT_EQ(Base64EncodeString(c.bytes), c.text);
    EXPECT_EQ(Base64DecodeString(c.text), c.bytes) << c.text;
  }
  // Malformed, empty or decoding to nothing: the empty result.
  for (const char* text : {"", "Zm9", "Z*9v", "*Zm9v", "===="}) {
    EXPECT_EQ(Base64DecodeString(text), "") << text;
  }
  EXPECT_EQ(Base64DecodeString("Zm9v\nZm9v"), "foo");
  // The text ends at its first zero byte, although the string holds nine characters.
  EXPECT_EQ(Base64DecodeString(std::string("Zm9v\0Zm9v", 9)), "foo");
}

// The identifiers are 32 hex digits without hyphens, and 50 calls in a row must all differ.
TEST(Uuid, ThirtyTwoLowerHexDigitsAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = CreateUuidString();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
