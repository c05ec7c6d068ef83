// The classroom guide counter in the per-user config.ini.
#include "tools/GuideCounter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/temp_data_root.h"

namespace {

// Worked out on each call, not cached, because the tests switch data roots while they run.
std::wstring ConfigIni() { return GetUserDataPath(L"tvrjorvo_st/config/") + L"config.ini"; }

// A missing key reads as an empty string, the default passed to the call.
std::wstring Stored(const wchar_t* key) {
  wchar_t value[128] = {};
  GetPrivateProfileStringW(L"Guide", key, L"", value, 128, ConfigIni().c_str());
  return value;
}

TEST(GuideCounterTest, ThreeLessonsPerVersion) {
  testing_support::TempDataRoot root;
  struct Step {
    const wchar_t* version;
    int result;
    const wchar_t* stored_count;
  };
  // The result is the count before the call and the file holds the count after it, so the first
  // call returns 0 and stores 1. At 3 both stand still, until another version resets the count.
  const Step steps[] = {
      {L"3.6.2.15", 0, L"1"}, {L"3.6.2.15", 1, L"2"}, {L"3.6.2.15", 2, L"3"},
      {L"3.6.2.15", 3, L"3"}, {L"3.6.2.15", 3, L"3"},
      {L"3.7.0.1", 0, L"1"},  // a new version starts over
      {L"3.7.0.1", 1, L"2"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(BumpClassroomGuideCount(s.version), s.result);
    EXPECT_EQ(Stored(L"version"), s.version);
    EXPECT_EQ(Stored(L"guide_count"), s.stored_count);
  }
}

TEST(GuideCounterTest, StoredCountsOfOtherShapes) {
  struct Case {
    const wchar_t* count;
    int result;
    const wchar_t* stored_after;
  };
  // Leading digits count, so "2x" is 2; text without them and negative numbers start from 0.
  // Values above 3, even one too long for 64 bits, return 3 and stay in the file as they were.
  const Case cases[] = {
      {L"abc", 0, L"1"},          {L"2x", 2, L"3"},  {L"", 0, L"1"},
      {L"-5", 0, L"1"},           {L"7", 3, L"7"},   {L"99999999999999999999", 3, L"99999999999999999999"},
  };
  for (const Case& c : cases) {
    // A new root for each case, so no count is left from the one before.
    testing_support::TempDataRoot root;
    WritePrivateProfileStringW(L"Guide", L"version", L"1.0.0.0", ConfigIni().c_str());
    WritePrivateProfileStringW(L"Guide", L"guide_count", c.count, ConfigIni().c_str());
    EXPECT_EQ(BumpClassroomGuideCount(L"1.0.0.0"), c.result) << c.count;
    EXPECT_EQ(Stored(L"guide_count"), c.stored_after) << c.count;
  }

  testing_support::TempDataRoot root;
  EXPECT_EQ(BumpClassroomGuideCount(L"0"), 0) << "no file: the default version \"0\" matches";
  EXPECT_EQ(Stored(L"guide_count"), L"1");

  testing_support::TempDataRoot garbled;
  std::string path = WideToUtf8(ConfigIni());
  // The length is given because a plain C string would end at the embedded null. The counter must
  // cope with such a file as if it were empty, and still be able to write its keys into it.
  std::ofstream(path, std::ios::binary) << std::string("\xff\xfe[Gu\0ide\n=\x01\x02\n[[\n", 16);
  EXPECT_EQ(BumpClassroomGuideCount(L"3.6.2.15"), 0);
  EXPECT_EQ(Stored(L"version"), L"3.6.2.15");
  EXPECT_EQ(BumpClassroomGuideCount(L"3.6.2.15"), 1);
}

}  // namespace
