// The feature-support table: the shipped resource of this program and
// Parse over it and over tables of other shapes.
#include "classroom/version_control.h"

#include <gtest/gtest.h>

#include "kestrin/tests/report_test_support.h"

namespace {

// Returns a table with its text loaded but not yet parsed, so its feature list is still empty. The
// text is loaded straight into the table through the reference from table_text().
VersionControl Shipped() {
  VersionControl table;
  EXPECT_TRUE(LoadVersionControlJson(table.table_text()));
  return table;
}

TEST(VersionControl, TheShippedTableIsResource2000OfThisProgram) {
  EXPECT_EQ(FindResourceIdByName("version_control.json"), 2000);
  // The lookup needs the full name with its extension; 0 means that no resource matched.
  EXPECT_EQ(FindResourceIdByName("version_control"), 0);
  DWORD size = 0;
  const void* data = nullptr;
  ASSERT_TRUE(LoadRawResource(2000, size, data));
  std::string text(static_cast<const char*>(data), size);
  EXPECT_NE(text.find("\"funcType\": 0"), std::string::npos) << text;
  EXPECT_NE(text.find("Zorbel豆"), std::string::npos);

  // The old content shows that loading replaces the string instead of appending to it.
  std::string loaded = "untouched";
  ASSERT_TRUE(LoadVersionControlJson(loaded));
  EXPECT_EQ(loaded, text);

  // A resource the program does not carry.
  size = 7;
  data = nullptr;
  // A failed load leaves the caller's size as it was.
  EXPECT_FALSE(LoadRawResource(2001, size, data));
  EXPECT_EQ(size, 7u);
}

TEST(VersionControl, PeerClientsAgainstTheShippedTable) {
  struct Case {
    int app_id;
    int app_version;
    bool beans;
  };
  // The pairs sit on both sides of a minimum version: app 110 has the feature from 3018000 on and
  // lacks it at 3017999. App 7 does not get it even with a high version.
  const Case cases[] = {
      {110, 3018000, true},  {110, 3017999, false}, {1, 3020000, true},    {1, 3019999, false},
      {101, 1023000, true},  {5, 2147483647, true}, {105, 1022999, false}, {7, 9999999, false},
      {110, -1, false},
  };
  // One table serves all cases, so a feature left over from a matching case would show in the next
  // one that expects none.
  VersionControl table = Shipped();
  for (const Case& c : cases) {
    table.Parse(c.app_id, c.app_version);
    EXPECT_EQ(table.IsFeatureEnabled(0), c.beans) << c.app_id << " " << c.app_version;
    EXPECT_EQ(table.enabled_features().size(), c.beans ? 1u : 0u);
  }
}

TEST(VersionControl, EveryParseRebuildsTheList) {
  VersionControl table = Shipped();
  EXPECT_TRUE(table.enabled_features().empty()) << "nothing before the first Parse";
  // Capturing starts after the table is loaded, so the exact comparison below covers only what
  // Parse logs.
  report_test::LogLines log("version_control.cpp");
  table.Parse(110, 3019000);
  EXPECT_TRUE(table.IsFeatureEnabled(0));
  EXPECT_EQ(log.All(), "PC 客户端support: Zorbel豆\n");
  table.Parse(110, 3000000);
  EXPECT_FALSE(table.IsFeatureEnabled(0));
  EXPECT_TRUE(table.enabled_features().empty());
}

TEST(VersionControl, TablesOfOtherShapes) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<int> features;  // for Parse(3, 100)
  };
  // An entry counts when its appId is 3 and its appVersion is at most 100. 4294967396 is 2^32 +
  // 100, which would pass as 100 if it were cut to 32 bits. In the case of wrong shapes only the
  // last support entry has numbers in both fields, so 6 is added once.
  const Case cases[] = {
      {"two matching entries add the feature twice",
       R"([{"funcType":4,"desc":"f","support":[{"appId":3,"appVersion":90,"desc":"a"},{"appId":3,"appVersion":100,"desc":"b"}]}])",
       {4, 4}},
      {"array order is kept",
       R"([{"funcType":9,"support":[{"appId":3,"appVersion":1}]},{"funcType":2,"support":[{"appId":3,"appVersion":2}]}])",
       {9, 2}},
      {"entries of the wrong shape are skipped",
       R"([7,{"funcType":"1","support":[{"appId":3,"appVersion":1}]},{"funcType":5,"support":{"appId":3}},)"
       R"({"funcType":6,"support":[{"appId":"3","appVersion":1},{"appId":3,"appVersion":"1"},5,{"appId":3,"appVersion":1}]}])",
       {6}},
      {"versions compare as 64-bit numbers", R"([{"funcType":1,"support":[{"appId":3,"appVersion":4294967396}]}])", {}},
      {"not JSON", R"([{"funcType":1,)", {}},
      {"not an array", R"({"funcType":1,"support":[{"appId":3,"appVersion":1}]})", {}},
      {"empty (no resource)", "", {}},
  };
  for (const Case& c : cases) {
    VersionControl table;
    // The text is set directly, so these cases do not depend on the resource.
    table.table_text() = c.text;
    table.Parse(3, 100);
    EXPECT_EQ(table.enabled_features(), c.features) << c.name;
  }
}

}  // namespace
