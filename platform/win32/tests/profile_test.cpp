/*
 * Runs the private-profile calls against real INI files in a temporary folder. Reading tests write
 * the file by hand and look values up; writing tests call the API and compare the raw bytes on
 * disk, so line order, spelling and encoding are all checked. The fixture builds narrow and wide
 * forms of the same path, which lets one file be reached through both the A and the W calls. The
 * last test has several threads write to one file at once.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_data_root.h"

namespace {

class Profile : public ::testing::Test {
 protected:
  std::string file(const std::string& name) { return root_.path() + "/" + name; }
  // Widens byte by byte, which is right only for ASCII paths.
  std::wstring wfile(const std::string& name) {
    std::string f = file(name);
    return std::wstring(f.begin(), f.end());
  }
  // Binary mode leaves line ends and UTF-8 bytes as stored, so tests can compare them exactly. A
  // missing file gives an empty string.
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  testing_support::TempDataRoot root_;
};

TEST_F(Profile, ReadsTable) {
  // Mixes LF and CRLF line ends and repeats the Proxy section in another case, so one file serves
  // all the lookups below.
  std::ofstream(file("config.ini")) << "; settings\n"
                                       "[Proxy]\n"
                                       "host = east.example \n"
                                       "a line without equals\n"
                                       "quoted=\"  padded  \"\n"
                                       "[System]\r\n"
                                       "beans_guide=1\r\n"
                                       "Zoom_Guide=22\n"
                                       "[proxy]\n"
                                       "port=99\n";
  // want_count leaves out the terminator: size 5 holds "east" plus the terminator and returns 4.
  // The quoted value loses its quotes but keeps the blanks inside, giving 10, while the default
  // "fallback  " loses its trailing blanks, giving 8.
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    DWORD size;
    std::string want;
    DWORD want_count;
  } cases[] = {
      {"Proxy", "host", "", 1024, "east.example", 12},
      {"PROXY", "HOST", "", 1024, "east.example", 12},        // names ignore case
      {"Proxy", "host", "", 5, "east", 4},                    // size - 1 characters copied
      {"Proxy", "host", "", 1, "", 0},
      {"Proxy", "a line without equals", "dflt", 64, "dflt", 4},  // no "=": not a key
      {"Proxy", "quoted", "", 64, "  padded  ", 10},
      {"System", "zoom_guide", "", 64, "22", 2},
      {"Proxy", "port", "none", 64, "none", 4},  // only the first section of a name counts
      {"Missing", "host", "fallback  ", 64, "fallback", 8},
      {"Proxy", "missing", nullptr, 64, "", 0},
  };
  for (const auto& c : cases) {
    char buf[1024];
    // Filled with x so that a missing terminator shows up as extra characters in the comparison.
    std::memset(buf, 'x', sizeof buf);
    DWORD n = GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, file("config.ini").c_str());
    EXPECT_EQ(n, c.want_count) << c.section << "/" << c.key << " size " << c.size;
    EXPECT_EQ(std::string(buf), c.want) << c.section << "/" << c.key;
  }
  EXPECT_EQ(GetPrivateProfileIntW(L"System", L"Zoom_guide", 5, wfile("config.ini").c_str()), 22u);
  EXPECT_EQ(GetPrivateProfileIntW(L"System", L"nope", 5, wfile("config.ini").c_str()), 5u);
  // The key exists but its text does not start with a number, so the result is 0; the default 5 is
  // only for a key that is absent.
  EXPECT_EQ(GetPrivateProfileIntW(L"Proxy", L"host", 5, wfile("config.ini").c_str()), 0u);
}

TEST_F(Profile, MissingOrUnreadableFileGivesDefaults) {
  wchar_t buf[16];
  EXPECT_EQ(GetPrivateProfileStringW(L"Proxy", L"host", L"dflt", buf, 16, wfile("nope.ini").c_str()), 4u);
  EXPECT_EQ(std::wstring(buf), L"dflt");
  // A folder passes an existence check but cannot be read as a file, and must lead to the default
  // as well.
  mkdir(file("a_folder.ini").c_str(), 0700);
  EXPECT_EQ(GetPrivateProfileStringW(L"Proxy", L"host", L"", buf, 16, wfile("a_folder.ini").c_str()), 0u);
  // A null buffer is accepted and nothing is counted as copied.
  EXPECT_EQ(GetPrivateProfileStringW(L"Proxy", L"host", L"", nullptr, 16, wfile("nope.ini").c_str()), 0u);
}

TEST_F(Profile, WideTextIsUtf8OnDiskAndTruncatesByCharacters) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"SkipVersion", L"version", L"3.6.2 版本", wfile("c.ini").c_str()));
  // The two Chinese characters take three bytes each on disk.
  EXPECT_EQ(contents(file("c.ini")), "[SkipVersion]\nversion=3.6.2 \xE7\x89\x88\xE6\x9C\xAC\n");
  wchar_t wide[8];
  // The value has 8 characters; a buffer of 8 leaves room for 7 and the terminator, so the last
  // one is cut.
  EXPECT_EQ(GetPrivateProfileStringW(L"skipversion", L"VERSION", L"", wide, 8, wfile("c.ini").c_str()), 7u);
  EXPECT_EQ(std::wstring(wide), L"3.6.2 版");
  // Nine bytes leave 8 for text. "3.6.2 " uses 6 and the next character needs 3, which would make
  // 9, so copying stops at 6.
  char narrow[9];
  // A narrow buffer never ends in half a character.
  EXPECT_EQ(GetPrivateProfileStringA("SkipVersion", "version", "", narrow, 9, file("c.ini").c_str()), 6u);
  EXPECT_EQ(std::string(narrow), "3.6.2 ");
}

TEST_F(Profile, WritesKeepOtherLinesAndReplaceInPlace) {
  std::ofstream(file("config.ini")) << "; keep me\n[Proxy]\nhost=old\nother=1\n\n[PenRemind]\nremind_times=2\n";
  // Section and key match without regard to case. The key line takes the caller's spelling, HOST,
  // while the section header stays as it was.
  ASSERT_TRUE(WritePrivateProfileStringA("proxy", "HOST", "south", file("config.ini").c_str()));
  // A new key goes after the section's last entry and before the blank line that separates it from
  // the next section.
  ASSERT_TRUE(WritePrivateProfileStringA("Proxy", "added", "x", file("config.ini").c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("New", "k", "v", file("config.ini").c_str()));
  EXPECT_EQ(contents(file("config.ini")),
            "; keep me\n[Proxy]\nHOST=south\nother=1\nadded=x\n\n[PenRemind]\nremind_times=2\n[New]\nk=v\n");
  // A null value deletes the key, a null key the section.
  ASSERT_TRUE(WritePrivateProfileStringA("Proxy", "other", nullptr, file("config.ini").c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("PenRemind", nullptr, nullptr, file("config.ini").c_str()));
  EXPECT_EQ(contents(file("config.ini")), "; keep me\n[Proxy]\nHOST=south\nadded=x\n\n[New]\nk=v\n");
  // No temporary file is left beside it.
  EXPECT_FALSE(std::ifstream(file("config.ini.tmp")).good());
}

TEST_F(Profile, WriteCreatesFileNotFolderAndRefusesLineBreaks) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"System", L"beans_guide", L"1", wfile("fresh.ini").c_str()));
  EXPECT_EQ(contents(file("fresh.ini")), "[System]\nbeans_guide=1\n");
  // Writing creates a missing file, but not the folders leading to it.
  EXPECT_FALSE(WritePrivateProfileStringW(L"System", L"k", L"v", wfile("no/such/dir/x.ini").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A value with a line break would plant another key: refused, file unchanged.
  EXPECT_FALSE(WritePrivateProfileStringA("System", "k", "1\n[Proxy]\nhost=evil", file("fresh.ini").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(contents(file("fresh.ini")), "[System]\nbeans_guide=1\n");
}

// Each call changes one key in a shared file. If two calls overlapped without a lock, the later
// one would write back a copy lacking the other's key, and the count would fall below 4 * 10 = 40.
TEST_F(Profile, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; the fixture outlives the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        WritePrivateProfileStringA("S", key.c_str(), "v", file("busy.ini").c_str());
      }
    });
  }
  for (auto& th : threads) th.join();
  char names[4096];
  // A null key asks for the names of all keys in the section, each followed by a zero.
  DWORD n = GetPrivateProfileStringA("S", nullptr, "", names, sizeof names, file("busy.ini").c_str());
  int count = 0;
  // Counting the zeros counts the names: "k0_0" and "k0_1" fill 10 bytes and hold two zeros.
  for (DWORD i = 0; i < n; ++i) count += names[i] == 0;
  EXPECT_EQ(count, 40);
}

}  // namespace
