// The program icon: icon resource 107 of the program and of the classroom
// library, shown by a kit window on a real X server (read back with xprop),
// and what a window gets from a missing or malformed icon resource.
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "UIlib.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/ui_loop.h"
#include "testing/xvfb.h"

namespace {

// Icon 108 of this test is a malformed icon file, 109 does not exist.
constexpr UINT kProgramIcon = 107, kMalformedIcon = 108, kMissingIcon = 109;

// A minimal kit window that takes its icon from the given resource. The skin is markup held in the
// code, so there is no skin folder to name.
class IconWnd : public DuiLib::WindowImplBase {
 public:
  explicit IconWnd(UINT icon) : icon_(icon) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"program_icon_test"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"240,120\"><VerticalLayout bkcolor=\"#FFFFFFFF\"/></Window>";
  }
  // Runs while Create is under way, so the icon, or the warning about it, is there when Create
  // returns.
  void InitWindow() override { SetIcon(icon_); }

 private:
  UINT icon_;
};

// Collects the log lines of warning level and above for as long as the object lives. It has to be
// made before the code whose warnings are wanted.
class WarningLines : public google::LogSink {
 public:
  WarningLines() { google::AddLogSink(this); }
  ~WarningLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    // glog calls send on the thread that logs, so the list is locked here and handed out as a copy
    // in lines().
    std::lock_guard<std::mutex> g(mutex_);
    // The message need not end in a null character; its length has to be passed along.
    if (severity >= google::GLOG_WARNING) lines_.emplace_back(message, length);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Null when the window has no icon of that kind.
HICON WindowIcon(HWND hwnd, WPARAM kind) {
  return reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
}

TEST(ProgramIcon, TheProgramAndTheClassroomLibraryCarryIcon107) {
  HMODULE aulix = LoadLibraryW(L"aulix_st");
  ASSERT_NE(aulix, nullptr);
  // A null name gives the module of the running executable, the test itself.
  for (HMODULE module : {GetModuleHandleW(nullptr), aulix}) {
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(kProgramIcon), RT_GROUP_ICON), nullptr);
    HICON big = LoadIconW(module, MAKEINTRESOURCEW(kProgramIcon));
    // LoadIconW yields the system's icon size; the small one has to be asked for by its size.
    HICON small = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
    SIZE b = kit_test::IconSize(big), s = kit_test::IconSize(small);
    EXPECT_EQ(b.cx, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(b.cy, GetSystemMetrics(SM_CYICON));
    EXPECT_EQ(s.cx, 16);
    EXPECT_EQ(s.cy, 16);
    DestroyIcon(big);
    DestroyIcon(small);
  }
  // Comes last, after the icons loaded from the library are destroyed.
  FreeLibrary(aulix);
}

TEST(ProgramIcon, AKitWindowShowsTheIconOnTheScreen) {
  // The server has to run before the x11 backend is selected, and the backend is shut down before
  // the server ends with the scope.
  testing_support::XvfbDisplay xvfb;
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  IconWnd wnd(kProgramIcon);
  ASSERT_NE(wnd.Create(nullptr, L"icon", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  HWND hwnd = wnd.GetHWND();
  EXPECT_EQ(kit_test::IconSize(WindowIcon(hwnd, ICON_BIG)).cx, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(kit_test::IconSize(WindowIcon(hwnd, ICON_SMALL)).cx, GetSystemMetrics(SM_CXSMICON));

  std::string shown;
  // The property reaches the server some time after Create. Until the window has an X id there is
  // nothing to ask xprop for, so the poll goes on.
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    unsigned long id = win32_GetX11Window(hwnd);
    if (!id) return false;
    shown = kit_test::CommandOutput("xprop -display " + xvfb.name() + " -id " + std::to_string(id) +
                                    " _NET_WM_ICON");
    return shown.find("Icon (") != std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find("Icon (32 x 32)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Icon (16 x 16)"), std::string::npos) << shown;
  DestroyWindow(hwnd);
  win32_ShutdownDisplayBackend();
}

TEST(ProgramIcon, AMissingOrMalformedIconLeavesTheWindowWithoutOneAndSaysSo) {
  for (UINT id : {kMalformedIcon, kMissingIcon}) {
    SCOPED_TRACE(id);
    // A new sink for each icon, made before the window, so the count below covers this one
    // creation.
    WarningLines log;
    IconWnd wnd(id);
    ASSERT_NE(wnd.Create(nullptr, L"icon", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(WindowIcon(wnd.GetHWND(), ICON_BIG), nullptr);
    EXPECT_EQ(WindowIcon(wnd.GetHWND(), ICON_SMALL), nullptr);
    std::vector<std::string> lines = log.lines();
    // One warning for the window, though both the big and the small icon are absent. ASSERT, as
    // the next line reads lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("window icon " + std::to_string(id)), std::string::npos) << lines[0];
    DestroyWindow(wnd.GetHWND());
  }
}

}  // namespace
