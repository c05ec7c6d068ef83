/*
 * Checks Win32 time calls: setting the clock must fail for lack of privilege, calendar time must
 * survive conversion to FILETIME and back, and the counters must not run backwards. The tests
 * share no state. FILETIME halves are joined into one 64-bit count of 100 ns units since 1601.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(Time, ClockSettingIsRefused) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Clears any older error, so the first check sees the code SetLocalTime left.
  SetLastError(0);
  EXPECT_FALSE(SetLocalTime(&now));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_FALSE(SetSystemTime(&now));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
}

TEST(Time, FileTimeRoundTripAndKnownValue) {
  SYSTEMTIME st{2019, 2, 0, 21, 3, 39, 43, 250};  // 1550720383.25 s after 1970
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  EXPECT_EQ(v, 116444736000000000ull + 15507203832500000ull);
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 2019);
  EXPECT_EQ(back.wDay, 21);
  EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(back.wMilliseconds, 250);
  // 30 February does not exist, so the conversion has to fail.
  SYSTEMTIME bad{2019, 2, 0, 30, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));

  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t n = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  uint64_t expected = 116444736000000000ull + static_cast<uint64_t>(time(nullptr)) * 10000000ull;
  EXPECT_LT(n > expected ? n - expected : expected - n, 50000000ull);  // within 5 s
}

TEST(Time, TickCountIsTheLow32BitsOfTheLongCount) {
  ULONGLONG wide = GetTickCount64();
  DWORD narrow = GetTickCount();
  // Unsigned subtraction survives a 32-bit wrap between the two reads: 5 - 0xFFFFFFFE is 7.
  EXPECT_LE(static_cast<DWORD>(narrow - static_cast<DWORD>(wide)), 1000u);
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_GT(f.QuadPart, 0);
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  EXPECT_GE(b.QuadPart, a.QuadPart);
}

}  // namespace
