/*
 * Checks both conversions between UTF-8 and wide strings by exact output: what cannot be decoded
 * becomes U+FFFD, and the good characters around it stay.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

TEST(Text, Utf8ToWideReplacesEachBadByte) {
  struct Case {
    const char* name;
    std::string in;
    std::wstring out;
  };
  // A plain literal would end at its first zero, so that case gives its length, 3.
  const Case cases[] = {
      {"every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"a\u00E9\u20AC\U0001F600"},
      {"zero kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"overlong zero", "\xC0\x80", L"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut at the end", "x\xE2\x82", L"x\uFFFD\uFFFD"},
      {"cut before a character", "\xE2\x82z", L"\uFFFD\uFFFDz"},
      {"stray continuation and bad lead", "\x80\xFF", L"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(win32_Utf8ToWide(c.in), c.out) << c.name;
}

TEST(Text, WideToUtf8ReplacesWhatIsNoCodePoint) {
  EXPECT_EQ(win32_WideToUtf8(L"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(win32_WideToUtf8(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
  // No pairs are joined: each half is a lone surrogate.
  std::wstring halves{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(win32_WideToUtf8(halves), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // 0x110000 is one past the last code point. The cast keeps it only where wchar_t is wider than
  // 16 bits; a narrower one would hold 0.
  EXPECT_EQ(win32_WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}
