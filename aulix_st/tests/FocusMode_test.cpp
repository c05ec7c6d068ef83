// Binding the focus-mode library: loaded from the program folder, bound to
// the classroom window once per load, silent after unloading.
#include "tools/FocusMode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/temp_data_root.h"

namespace {

// The tests observe the library through a trace file: QUIETOR_CALL_LOG names it, and its lines are
// compared with the exact calls expected.
class FocusModeTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUIETOR_CALL_LOG", trace_.c_str(), 1); }
  // Unloading comes before the variable is cleared, so a RemoveParentMode made here still lands in
  // this test's own file. It also keeps a loaded library from carrying over when an assertion
  // ended the test early.
  void TearDown() override {
    UnloadFocusModeLibrary();
    unsetenv("QUIETOR_CALL_LOG");
  }
  // The calls traced since the last look.
  std::string Calls() {
    std::ifstream in(trace_);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // Removing the file makes the next look start empty. If nothing was traced there is no file,
    // and the result is an empty string.
    std::remove(trace_.c_str());
    return text.str();
  }

  testing_support::TempDataRoot root_;
  // Uses root_, so it must stay declared after it: members are initialised in declaration order.
  std::string trace_ = root_.path() + "/quietor_calls.txt";
  // A made-up handle, recognisable in the trace as 0x5150.
  HWND window_ = reinterpret_cast<HWND>(0x5150);
};

TEST_F(FocusModeTest, LoadBindsOnceUnloadRemovesAndSilences) {
  const std::string install = "InstallParentMode 0x5150 " + std::to_string(GetCurrentProcessId()) + "\n";
  ASSERT_EQ(LoadFocusModeLibrary(window_), 1);
  EXPECT_TRUE(IsFocusModeLibraryLoaded());
  EXPECT_EQ(LoadFocusModeLibrary(window_), 1) << "loaded already";
  EXPECT_EQ(Calls(), install);

  FocusModeSetHookAllMsg(1);
  FocusModeSetEnable(1);
  FocusModeSetEnable(0);
  EXPECT_EQ(Calls(), "SetHookAllMsg 1\nSetEnable 1\nSetEnable 0\n");

  UnloadFocusModeLibrary();
  EXPECT_FALSE(IsFocusModeLibraryLoaded());
  EXPECT_EQ(Calls(), "RemoveParentMode\n");
  FocusModeSetHookAllMsg(1);
  FocusModeSetEnable(1);
  UnloadFocusModeLibrary();
  EXPECT_EQ(Calls(), "") << "nothing is called after unloading";

  ASSERT_EQ(LoadFocusModeLibrary(window_), 1);
  EXPECT_EQ(Calls(), install) << "a new load binds again";
}

TEST_F(FocusModeTest, AMissingLibraryLeavesFocusModeWithoutEffect) {
  EXPECT_EQ(focus_mode_detail::LoadFrom(window_, root_.path() + "/quietor.dll"), 0);
  EXPECT_FALSE(IsFocusModeLibraryLoaded());
  FocusModeSetEnable(1);
  UnloadFocusModeLibrary();
  EXPECT_EQ(Calls(), "");
}

}  // namespace
