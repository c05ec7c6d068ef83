/*
 * Checks the ini settings functions and the two guide counters against a real file. Each test
 * first sets up a TempDataRoot, and GetConfigIniPath then resolves inside it, so writes land in a
 * temporary folder. Values go in through WriteConfigIniString and come back through
 * ReadConfigIniString. The counters are judged both by what they return and by what they leave
 * stored.
 */
#include "utils/config_ini.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/path_util.h"
#include "testing/temp_data_root.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ConfigIni, LivesInTheConfigFolder) {
  testing_support::TempDataRoot root;
  EXPECT_EQ(GetConfigIniPath(), root.path() + "/tvrjorvo_st/config/config.ini");
  // Nothing has been written yet, so the folder has to be there before the first write.
  EXPECT_TRUE(DirectoryExists(root.path() + "/tvrjorvo_st/config"));
}

TEST(ConfigIni, KeysOfTheTableRoundTripAndMissingOnesReadEmpty) {
  testing_support::TempDataRoot root;
  const std::string path = GetConfigIniPath();
  EXPECT_EQ(ReadConfigIniString(path, "Proxy", "host"), "");
  struct Entry {
    const char* section;
    const char* key;
    const char* value;
  };
  const Entry entries[] = {{"System", "beans_guide", "2"},
                           {"System", "zoom_guide", "1"},
                           {"PenRemind", "remind_times", "3"},
                           {"SkipVersion", "version", "3.6.2.16"},
                           {"Proxy", "host", "proxy-1.example.com"}};
  for (const Entry& e : entries) WriteConfigIniString(path, e.section, e.key, e.value);
  // No cache: every read goes to the file.
  for (const Entry& e : entries) EXPECT_EQ(ReadConfigIniString(path, e.section, e.key), e.value) << e.key;
  // A missing key in a known section and a missing section both read as empty.
  EXPECT_EQ(ReadConfigIniString(path, "Proxy", "port"), "");
  EXPECT_EQ(ReadConfigIniString(path, "Nope", "host"), "");
  WriteConfigIniString(path, "SkipVersion", "version", "3.7.0.1");
  EXPECT_EQ(ReadConfigIniString(path, "SkipVersion", "version"), "3.7.0.1");
}

TEST(ConfigIni, ReadsAreCutTo127Characters) {
  testing_support::TempDataRoot root;
  const std::string path = GetConfigIniPath();
  std::string value;
  // The letters repeat with period 26, so a cut at the wrong place shows: the 127th character is
  // 'w'.
  for (int i = 0; i < 200; ++i) value += static_cast<char>('a' + i % 26);
  WriteConfigIniString(path, "System", "long", value);
  EXPECT_EQ(ReadConfigIniString(path, "System", "long"), value.substr(0, 127));
  // The boundary itself: exactly 127 characters come back whole.
  WriteConfigIniString(path, "System", "exact", value.substr(0, 127));
  EXPECT_EQ(ReadConfigIniString(path, "System", "exact"), value.substr(0, 127));
}

TEST(GuideCounters, CountToThreeAndStop) {
  testing_support::TempDataRoot root;
  // A bump returns the count from before it. The first call finds nothing, returns 0 and stores 1;
  // the fourth returns 3 and leaves 3 stored, as does the fifth.
  const int expected[] = {0, 1, 2, 3, 3};
  for (int value : expected) EXPECT_EQ(BumpBeansGuideCount(), value);
  EXPECT_EQ(ReadConfigIniString(GetConfigIniPath(), "System", "beans_guide"), "3");
  // The other counter is untouched and counts on its own.
  EXPECT_EQ(BumpZoomGuideCount(), 0);
  EXPECT_EQ(ReadConfigIniString(GetConfigIniPath(), "System", "zoom_guide"), "1");
  EXPECT_NE(ReadAll(GetConfigIniPath()).find("[System]"), std::string::npos);
}

TEST(GuideCounters, StoredValues) {
  struct Case {
    const char* stored;
    int result;
    const char* after;
  };
  // A stored 7 is reported as 3 but stays 7 in the file. Text without a number and an empty value
  // count as 0, so the bump stores 1.
  const Case cases[] = {{"7", 3, "7"}, {"abc", 0, "1"}, {"2", 2, "3"}, {"3", 3, "3"}, {"", 0, "1"}};
  for (const Case& c : cases) {
    testing_support::TempDataRoot root;
    WriteConfigIniString(GetConfigIniPath(), "System", "zoom_guide", c.stored);
    EXPECT_EQ(BumpZoomGuideCount(), c.result) << c.stored;
    EXPECT_EQ(ReadConfigIniString(GetConfigIniPath(), "System", "zoom_guide"), c.after) << c.stored;
  }
}

}  // namespace
