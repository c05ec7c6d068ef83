// The clipboard while headless: one opener at a time, blocks owned by the
// clipboard, each text form made from the other.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Exercises the clipboard through plain Win32 calls, with no window as its owner. Text or raw
// bytes are copied into movable global blocks, handed over with SetClipboardData, and read back
// through GetClipboardData while the clipboard is open. The clipboard is state that outlives a
// single test, so a test that stores data empties it first and closes it again before the next
// step.
HGLOBAL Block(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  return h;
}

// The extra character is the terminator that ReadWide needs to find the end, so L"x" takes two
// wchar_t.
HGLOBAL Wide(const std::wstring& s) { return Block(s.c_str(), (s.size() + 1) * sizeof(wchar_t)); }
HGLOBAL Narrow(const std::string& s) { return Block(s.c_str(), s.size() + 1); }

std::wstring ReadWide(HANDLE h) {
  if (!h) return L"<none>";
  std::wstring s(static_cast<const wchar_t*>(GlobalLock(h)));
  GlobalUnlock(h);
  return s;
}
std::string ReadNarrow(HANDLE h) {
  if (!h) return "<none>";
  std::string s(static_cast<const char*>(GlobalLock(h)));
  GlobalUnlock(h);
  return s;
}

// Once SetClipboardData succeeds the block belongs to the clipboard, so callers must not free it.
// A failed ASSERT leaves only this helper; the calling test goes on.
void Put(UINT format, HGLOBAL block) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_EQ(SetClipboardData(format, block), block);
  ASSERT_TRUE(CloseClipboard());
}

TEST(Clipboard, EachTextFormIsMadeFromTheOther) {
  Put(CF_UNICODETEXT, Wide(L"老师 a/b"));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(ReadNarrow(GetClipboardData(CF_TEXT)), "老师 a/b");
  EXPECT_EQ(ReadWide(GetClipboardData(CF_UNICODETEXT)), L"老师 a/b");
  CloseClipboard();

  Put(CF_TEXT, Narrow("plain"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(ReadWide(GetClipboardData(CF_UNICODETEXT)), L"plain");
  CloseClipboard();
}

TEST(Clipboard, APutReplacesEverythingAndAnEmptyOneLeavesNothing) {
  // A 40-byte header for a 1 by 1 picture at 32 bits, and 4 bytes for its single pixel: 44 in all.
  const uint8_t dib[44] = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 32, 0};
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  SetClipboardData(CF_UNICODETEXT, Wide(L"x"));
  SetClipboardData(CF_DIB, Block(dib, sizeof dib));
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE got = GetClipboardData(CF_DIB);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(GlobalSize(got), sizeof dib);
  CloseClipboard();

  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  CloseClipboard();
  for (UINT f : {CF_TEXT, CF_UNICODETEXT, CF_DIB}) EXPECT_FALSE(IsClipboardFormatAvailable(f)) << f;
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  CloseClipboard();
}

TEST(Clipboard, OneOpenerAtATimeAndNothingWithoutOpening) {
  HGLOBAL block = Wide(L"kept");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);  // the caller still owns it
  GlobalFree(block);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(nullptr));
  // Starts as true, so the false expected below can only come from the other thread's refused
  // open.
  bool other = true;
  std::thread([&] { other = OpenClipboard(nullptr) != FALSE; }).join();
  EXPECT_FALSE(other);
  EXPECT_TRUE(OpenClipboard(nullptr));  // the same thread may open again
  // This thread has opened twice, yet one close is enough to let the next thread in.
  CloseClipboard();
  std::thread([&] {
    other = OpenClipboard(nullptr) != FALSE;
    CloseClipboard();
  }).join();
  EXPECT_TRUE(other);
}

}  // namespace
