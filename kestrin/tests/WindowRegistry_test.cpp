// The window registry with headless windows on a UI thread, the pen reminder
// count in config.ini and the teardown at exit.
#include "WindowRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/string_util.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "utils/config_ini.h"

namespace {

// Hands the creation to the UI thread, because a window belongs to the thread that creates it and
// gets its messages there. The handle comes back through a captured local, so this relies on Run
// returning only after the lambda has finished. The window stays hidden unless the caller passes
// WS_VISIBLE.
HWND MakeWindow(testing_support::UiThread& ui, DWORD style = 0) {
  HWND hwnd = nullptr;
  ui.Run([&] {
    static bool registered = false;
    // A window class can be registered only once per process under one name, while this helper
    // runs many times. A failed registration leaves the flag false, so the next call tries again.
    if (!registered) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = L"window_registry_test";
      registered = RegisterClassExW(&wc) != 0;
    }
    hwnd = CreateWindowExW(0, L"window_registry_test", L"", WS_POPUP | style, 0, 0, 50, 50, nullptr, nullptr,
                           nullptr, nullptr);
  });
  return hwnd;
}

// DestroyWindow fails when called from a thread other than the window's own, so tests must come
// through here rather than call it directly.
void Destroy(testing_support::UiThread& ui, HWND hwnd) {
  ui.Run([&] { DestroyWindow(hwnd); });
}

class WindowRegistryTest : public ::testing::Test {
 protected:
  // The registry is a process-wide singleton, so without this the names and the loaded count would
  // carry over into the next test. It runs while root_ and ui_ still exist, since fixture members
  // are destroyed only after TearDown.
  void TearDown() override { RunWindowRegistryTeardown(); }

  testing_support::TempDataRoot root_;
  testing_support::UiThread ui_;
};

TEST_F(WindowRegistryTest, RegisterRefusesBadArgumentsAndReplacesByName) {
  WindowRegistry* registry = WindowRegistry::GetInstance();
  EXPECT_EQ(registry, WindowRegistry::GetInstance());
  HWND first = MakeWindow(ui_), second = MakeWindow(ui_);
  EXPECT_FALSE(registry->RegisterWindow(first, ""));
  EXPECT_FALSE(registry->RegisterWindow(nullptr, "ui_notes"));
  // A handle that is not null but names no window must be refused too, so a null check alone would
  // not pass.
  EXPECT_FALSE(registry->RegisterWindow(reinterpret_cast<HWND>(0x7777), "ui_notes"));
  EXPECT_FALSE(registry->IsWindowOpen("ui_notes"));

  ASSERT_TRUE(registry->RegisterWindow(first, "ui_notes"));
  ASSERT_TRUE(registry->RegisterWindow(second, "ui_notes"));
  // The name now means the second window: destroying the first changes nothing.
  Destroy(ui_, first);
  EXPECT_TRUE(registry->IsWindowOpen("ui_notes"));
  EXPECT_TRUE(registry->UnregisterWindow("ui_notes"));
  // The second window still exists here, so the answer comes from the removed entry and not from a
  // dead handle.
  EXPECT_FALSE(registry->IsWindowOpen("ui_notes"));
  // Removing an unknown name also returns true, so the result does not tell whether an entry was
  // there.
  EXPECT_TRUE(registry->UnregisterWindow("never_registered"));
  Destroy(ui_, second);
}

TEST_F(WindowRegistryTest, ADestroyedWindowIsClosedAndNeverActivated) {
  WindowRegistry* registry = WindowRegistry::GetInstance();
  HWND other = MakeWindow(ui_, WS_VISIBLE), gone = MakeWindow(ui_);
  ASSERT_TRUE(registry->RegisterWindow(gone, "ui_homework"));
  // Puts a known window in front first, so the check after the two ActivateWindow calls would
  // notice if either had moved the foreground.
  SetForegroundWindow(other);
  // Destroyed without being unregistered: the entry's handle goes stale, and the registry has to
  // notice that by itself.
  Destroy(ui_, gone);
  EXPECT_FALSE(registry->IsWindowOpen("ui_homework"));
  registry->ActivateWindow("ui_homework");
  registry->ActivateWindow("not_there");
  EXPECT_EQ(GetForegroundWindow(), other);
  // A new window under the name replaces the stale entry.
  HWND fresh = MakeWindow(ui_);
  ASSERT_TRUE(registry->RegisterWindow(fresh, "ui_homework"));
  EXPECT_TRUE(registry->IsWindowOpen("ui_homework"));
  Destroy(ui_, fresh);
  Destroy(ui_, other);
}

TEST_F(WindowRegistryTest, ActivateShowsHiddenRestoresMinimisedAndBringsForward) {
  WindowRegistry* registry = WindowRegistry::GetInstance();
  HWND other = MakeWindow(ui_, WS_VISIBLE), hidden = MakeWindow(ui_), minimised = MakeWindow(ui_, WS_VISIBLE);
  ui_.Run([&] { ShowWindow(minimised, SW_MINIMIZE); });
  ASSERT_TRUE(IsIconic(minimised));
  ASSERT_TRUE(registry->RegisterWindow(hidden, "hidden"));
  ASSERT_TRUE(registry->RegisterWindow(minimised, "minimised"));

  struct Case {
    const char* name;
    HWND window;
  } cases[] = {{"hidden", hidden}, {"minimised", minimised}};
  for (const Case& c : cases) {
    // Each case starts with another window in front; otherwise the foreground check could pass
    // without ActivateWindow doing anything.
    SetForegroundWindow(other);
    // From this thread: the windows belong to the UI thread.
    registry->ActivateWindow(c.name);
    EXPECT_TRUE(IsWindowVisible(c.window)) << c.name;
    EXPECT_FALSE(IsIconic(c.window)) << c.name;
    EXPECT_EQ(GetForegroundWindow(), c.window) << c.name;
  }
  for (HWND hwnd : {other, hidden, minimised}) Destroy(ui_, hwnd);
}

TEST_F(WindowRegistryTest, MapServesAnotherThreadWhileTheUiThreadChangesIt) {
  WindowRegistry* registry = WindowRegistry::GetInstance();
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::thread reader([&] {
    while (!stop) {
      registry->IsWindowOpen("popup");
      registry->ActivateWindow("popup");
      registry->UnregisterWindow("other");
      // Counts finished rounds, so the test can wait for at least ten before it stops the thread,
      // even if the main loop ends before the reader gets going.
      ++calls;
    }
  });
  for (int i = 0; i < 200; ++i) {
    ui_.Run([&] {
      HWND hwnd = CreateWindowExW(0, L"window_registry_test", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
      registry->RegisterWindow(hwnd, "popup");
      registry->RegisterWindow(hwnd, "other");
      DestroyWindow(hwnd);
    });
  }
  while (calls < 10) std::this_thread::yield();
  // Must come before the join, as the reader's loop ends only on this flag.
  stop = true;
  reader.join();
  EXPECT_FALSE(registry->IsWindowOpen("popup"));
}

TEST_F(WindowRegistryTest, PenRemindTimesLoadFromConfigIni) {
  WindowRegistry* registry = WindowRegistry::GetInstance();
  // Until the first sync the count holds a marker, which keeps "not loaded" apart from a loaded 0.
  EXPECT_EQ(registry->pen_remind_times(), WindowRegistry::kPenRemindNotLoaded);
  registry->SyncPenRemindTimes(true);
  EXPECT_EQ(registry->pen_remind_times(), 0);  // no file yet
  struct Case {
    const char* stored;
    // The leading integer counts and the rest is dropped: "007" gives 7, "1x" gives 1, "abc" has
    // no digits and gives 0. A minus sign is kept.
    int count;
  } cases[] = {{"2", 2}, {"3", 3}, {"007", 7}, {"1x", 1}, {"abc", 0}, {"", 0}, {"-1", -1}};
  for (const Case& c : cases) {
    WriteConfigIniString(GetConfigIniPath(), "PenRemind", "remind_times", c.stored);
    // Syncing again on the same registry must replace the count from the previous case with the
    // one just written.
    registry->SyncPenRemindTimes(true);
    EXPECT_EQ(registry->pen_remind_times(), c.count) << c.stored;
  }
}

TEST_F(WindowRegistryTest, ExitSavesOnlyALoadedCount) {
  const std::string path = GetConfigIniPath();
  WriteConfigIniString(path, "PenRemind", "remind_times", "007");
  WindowRegistry::GetInstance();
  RunWindowRegistryTeardown();
  // The odd spelling is the evidence: a saved count would have come back without its leading
  // zeros.
  EXPECT_EQ(ReadConfigIniString(path, "PenRemind", "remind_times"), "007");

  // Fetched anew because the teardown ended the previous registry; a pointer kept from before it
  // must not be used.
  WindowRegistry* registry = WindowRegistry::GetInstance();
  registry->SyncPenRemindTimes(true);
  RunWindowRegistryTeardown();
  // "007" was loaded as the number 7 and written back as plain text, which shows that this exit
  // did save.
  EXPECT_EQ(ReadConfigIniString(path, "PenRemind", "remind_times"), "7");

  // A fresh profile that loaded a count writes it back as 0.
  WritePrivateProfileStringW(L"PenRemind", nullptr, nullptr, AnsiToWide(path).c_str());
  // The null key in the call above deletes the whole section, so this load finds no entry and
  // takes 0.
  WindowRegistry::GetInstance()->SyncPenRemindTimes(true);
  RunWindowRegistryTeardown();
  EXPECT_EQ(ReadConfigIniString(path, "PenRemind", "remind_times"), "0");
}

TEST_F(WindowRegistryTest, ExitEmptiesTheMapAndReleasesTheFocusModeLibrary) {
  HWND hwnd = MakeWindow(ui_);
  ASSERT_TRUE(WindowRegistry::GetInstance()->RegisterWindow(hwnd, "ui_chat"));
  // Clears any earlier value, so that finding the variable set later proves the teardown called
  // into the stub.
  unsetenv("QUIETOR_STUB_REMOVE");
  // This takes a reference on the library that the test never frees itself; the teardown has to
  // release it.
  HMODULE module = LoadLibraryW(AnsiToWide(QUIETOR_STUB_PATH).c_str());
  ASSERT_NE(module, nullptr);
  ParentModeLibrary& library = g_parent_mode_library;
  // Fills the global binding by hand, as the teardown reads the module and its entry points from
  // there.
  library.module = module;
  library.InstallParentMode = reinterpret_cast<ParentModeLibrary::InstallParentModeFn>(
      GetProcAddress(module, "InstallParentMode"));
  library.RemoveParentMode =
      reinterpret_cast<ParentModeLibrary::RemoveParentModeFn>(GetProcAddress(module, "RemoveParentMode"));
  library.SetEnable = reinterpret_cast<ParentModeLibrary::SetEnableFn>(GetProcAddress(module, "SetEnable"));
  library.SetHookAllMsg =
      reinterpret_cast<ParentModeLibrary::SetHookAllMsgFn>(GetProcAddress(module, "SetHookAllMsg"));
  ASSERT_NE(library.RemoveParentMode, nullptr);

  RunWindowRegistryTeardown();
  ASSERT_NE(std::getenv("QUIETOR_STUB_REMOVE"), nullptr);
  EXPECT_STREQ(std::getenv("QUIETOR_STUB_REMOVE"), "1");
  // A null handle means the last reference is gone and the library is really unloaded.
  EXPECT_EQ(GetModuleHandleW(AnsiToWide(QUIETOR_STUB_PATH).c_str()), nullptr);
  EXPECT_EQ(library.module, nullptr);
  // Once the module is unloaded its function pointers would dangle, so the teardown has to clear
  // them along with the handle.
  EXPECT_EQ(library.InstallParentMode, nullptr);
  EXPECT_EQ(library.RemoveParentMode, nullptr);
  EXPECT_EQ(library.SetEnable, nullptr);
  EXPECT_EQ(library.SetHookAllMsg, nullptr);
  // The next registry starts empty; the window itself lives on.
  EXPECT_FALSE(WindowRegistry::GetInstance()->IsWindowOpen("ui_chat"));
  // The registry only refers to windows and does not own them, so the test still has to destroy
  // this one at its end.
  EXPECT_TRUE(IsWindow(hwnd));

  // Without a binding the teardown calls nothing.
  RunWindowRegistryTeardown();
  EXPECT_STREQ(std::getenv("QUIETOR_STUB_REMOVE"), "1");
  Destroy(ui_, hwnd);
}

}  // namespace
