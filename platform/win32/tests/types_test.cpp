/*
 * Checks how words and colour bytes are packed and taken apart, and that each thread keeps its own
 * last error.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

TEST(Types, WordAndColourMacros) {
  EXPECT_EQ(LOWORD(0x12345678), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678), 0x1234);
  EXPECT_EQ(MAKELONG(0x5678, 0x1234), 0x12345678);
  // The low word holds -5 as 0xFFFB; without sign extension it would read as 65531.
  EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(-5, 7)), -5);
  EXPECT_EQ(GET_Y_LPARAM(MAKELPARAM(-5, 7)), 7);
  COLORREF c = RGB(1, 2, 3);
  EXPECT_EQ(GetRValue(c), 1);
  EXPECT_EQ(GetGValue(c), 2);
  EXPECT_EQ(GetBValue(c), 3);
}

TEST(Types, LastErrorIsPerThread) {
  SetLastError(ERROR_ALREADY_EXISTS);
  DWORD other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}
