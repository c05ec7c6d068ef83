// The classroom library's feature-support table, read from the kit's
// resource instance, against peer clients.
#include "tools/VersionControl.h"

#include <gtest/gtest.h>

#include <vector>

#include "UIlib.h"
#include "kavmo/kavmo.h"

namespace {

HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  // Leaves the result null if no loaded module contains the address.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address), &module);
  return module;
}

HMODULE OwnModule() {
  static const int anchor = 0;
  return ModuleOf(&anchor);
}

class VersionControlTest : public ::testing::Test {
 protected:
  void SetUp() override { DuiLib::CPaintManagerUI::SetInstance(OwnModule()); }
  // The instance is shared by the whole process, and one test points it at another module, so it
  // is reset after each.
  void TearDown() override { DuiLib::CPaintManagerUI::SetInstance(nullptr); }
};

TEST_F(VersionControlTest, PeersAgainstTheBuiltInTable) {
  VersionControl table;
  ASSERT_TRUE(LoadVersionControlJson(table.table_text()));
  struct Case {
    int app_id;
    int version;
    std::vector<int> features;
  };
  // Minimum versions are inclusive and set per app: 110 gains feature 1 at exactly 3022000 and
  // lacks it at 3021999, while feature 2 comes at 3023000 for app 110 but is still absent there
  // for app 1. Apps 7 and 0 get nothing, however high the version.
  const Case cases[] = {
      {110, 3022000, {0, 1}},       {110, 3023000, {0, 1, 2}}, {110, 3021999, {0}},
      {110, 3017999, {}},           {1, 3023000, {0, 1}},      {1, 3025000, {0, 1, 2}},
      {101, 2001000, {0, 1, 2}},    {105, 1025999, {0}},       {5, 3020000, {0}},
      {7, 9999999, {}},             {0, 2147483647, {}},
  };
  for (const Case& c : cases) {
    // One table serves all cases, so every Parse has to replace the previous result: 3021999 must
    // leave just feature 0 after a case that had three.
    table.Parse(c.app_id, c.version);
    EXPECT_EQ(table.enabled_features(), c.features) << c.app_id << " " << c.version;
  }
  table.Parse(110, 3023000);
  EXPECT_TRUE(table.IsFeatureEnabled(kFeatureClassroomV2));
  EXPECT_TRUE(table.IsFeatureEnabled(kFeatureDrawingTools));
  table.Parse(110, 3022000);
  EXPECT_FALSE(table.IsFeatureEnabled(kFeatureDrawingTools));
}

TEST_F(VersionControlTest, AMissingOrBrokenTableSupportsNothing) {
  EXPECT_EQ(FindVersionResourceId("version_control.json"), 2001);
  // The lookup wants the full name with its extension; 0 means not found.
  EXPECT_EQ(FindVersionResourceId("version_control"), 0);

  // A resource instance without the table.
  DuiLib::CPaintManagerUI::SetInstance(ModuleOf(reinterpret_cast<const void*>(&Kavmo::create_zone_frame)));
  VersionControl table;
  table.table_text() = "untouched";
  EXPECT_FALSE(LoadVersionControlJson(table.table_text()));
  // A failed load leaves the caller's text alone, and the Parse below then meets text that is no
  // JSON.
  EXPECT_EQ(table.table_text(), "untouched");
  table.Parse(110, 3023000);
  EXPECT_TRUE(table.enabled_features().empty());

  // In order: no text, an array cut short, an object in place of the array, elements that are not
  // objects, and a support value that names an app but no version.
  const char* broken[] = {"", "[{\"funcType\":1,", "{\"funcType\":1}", "[1,\"a\",null]",
                          "[{\"funcType\":1,\"desc\":\"x\",\"support\":{\"appId\":110}}]"};
  for (const char* text : broken) {
    table.table_text() = text;
    table.Parse(110, 3023000);
    EXPECT_TRUE(table.enabled_features().empty()) << text;
  }
}

TEST_F(VersionControlTest, ClientVersionNumberFromTheBuild) { EXPECT_EQ(ClientVersionNumberText(), "3006002"); }

}  // namespace
