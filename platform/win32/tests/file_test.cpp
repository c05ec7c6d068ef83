/*
 * Runs the file calls against a real temporary file that SetUp fills with the digits 0 to 9. Each
 * digit equals its own offset, so the text that comes back shows where a read began. TearDown
 * removes the file, while handles from Open are closed by the test itself.
 */
#include <windows.h>
#include <win32/file.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/win32-file-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  // Widens the path byte by byte, which is right for ASCII names such as those used here but would
  // garble UTF-8.
  HANDLE Open(const std::string& path) {
    std::wstring wide(path.begin(), path.end());
    return CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }
  std::string path_;
};

TEST_F(FileTest, ReadsSeeksAndSizes) {
  HANDLE file = Open(path_);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 10);
  char buffer[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, buffer, 4, &got, nullptr));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Three bytes remain after offset 7, so a request for 8 succeeds with 3. The next read succeeds
  // with 0: the end of the file shows in the count, not as a failure.
  EXPECT_EQ(SetFilePointer(file, 7, nullptr, FILE_BEGIN), 7u);
  ASSERT_TRUE(ReadFile(file, buffer, 8, &got, nullptr));  // short read at the end
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  ASSERT_TRUE(ReadFile(file, buffer, 8, &got, nullptr));
  EXPECT_EQ(got, 0u);
  // Two back from the end of ten bytes is offset 8, while the next seek would land before the
  // start and is refused.
  EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 8u);
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, RefusesMissingFilesWritesAndGarbageHandles) {
  EXPECT_EQ(Open("/nonexistent/file"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Open("/tmp"), INVALID_HANDLE_VALUE);  // a folder
  std::wstring wide(path_.begin(), path_.end());
  EXPECT_EQ(CreateFileW(wide.c_str(), 0x40000000u, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  HANDLE garbage = reinterpret_cast<HANDLE>(uintptr_t(0x7777));
  char buffer[4];
  // Begins at a non-zero value so that the check below proves a failed read resets the count.
  DWORD got = 5;
  EXPECT_FALSE(ReadFile(garbage, buffer, 4, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SetFilePointer(garbage, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  LARGE_INTEGER size;
  EXPECT_FALSE(GetFileSizeEx(garbage, &size));
  // An event handle is no file.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(GetFileSizeEx(event, &size));
  CloseHandle(event);
}

}  // namespace
