#include <gtest/gtest.h>

#include "ShareMemoryBlock.h"

namespace {

using Kavmo::BlockText;
using Kavmo::SetBlockText;

TEST(ShareMemoryBlock, TextsAreReadWithinTheirField) {
  struct Case {
    std::u16string units;  // the field's content, zero-padded to 32
    std::wstring text;
  } cases[] = {
      {u"", L""},
      {u"ev", L"ev"},
      {std::u16string(u"ab\0cd", 5), L"ab"},
      // No terminating zero: the text ends with the field.
      {std::u16string(32, u'x'), std::wstring(32, L'x')},
      {u"\xD83D\xDE00!", L"\U0001F600!"},
      {u"a\xDC00" u"b", L"a\xFFFD" L"b"},
      // A pair cut by the end of the field.
      {std::u16string(31, u'y') + u"\xD83D", std::wstring(31, L'y') + L"\xFFFD"},
  };
  for (const auto& c : cases) {
    char16_t field[32] = {};
    std::copy(c.units.begin(), c.units.end(), field);
    EXPECT_EQ(BlockText(field), c.text);
  }
}

TEST(ShareMemoryBlock, WrittenTextsKeepTheirZero) {
  char16_t field[8];
  SetBlockText(field, 8, L"abcdefghij");
  EXPECT_EQ(BlockText(field), L"abcdefg");
  EXPECT_EQ(field[7], 0);
  // A pair that does not fit is left out whole.
  SetBlockText(field, 8, L"abcdef\U0001F600");
  EXPECT_EQ(BlockText(field), L"abcdef");
  SetBlockText(field, 8, L"\U0001F600");
  EXPECT_EQ(field[0], 0xD83D);
  EXPECT_EQ(field[1], 0xDE00);
  EXPECT_EQ(BlockText(field), L"\U0001F600");
}

}  // namespace
