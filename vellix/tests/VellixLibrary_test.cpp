// The built library: only its interface is exported, and the classroom's
// calling order works through the factory and the dispatch table.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Vellix.h"
#include "vellix_test_support.h"

namespace {

// Asks nm for the symbols the library defines in its dynamic table, with C++ names demangled. If
// the command cannot be started the list is empty, which the caller treats as a failure.
std::vector<std::string> ExportedSymbols() {
  std::vector<std::string> names;
  FILE* p = popen((std::string("nm -D --defined-only -C ") + VELLIX_LIBRARY).c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // "<address> <type> <name>"
    const size_t first = s.find(' '), second = s.find(' ', first + 1);
    // Keeps everything after the second space, because a demangled name can contain spaces itself,
    // as in a parameter list.
    if (second != std::string::npos) names.push_back(s.substr(second + 1));
  }
  pclose(p);
  return names;
}

TEST(VellixLibrary, ExportsTheInterfaceAndNothingElse) {
  const std::vector<std::string> names = ExportedSymbols();
  ASSERT_FALSE(names.empty());
  bool create = false, destroy = false;
  for (const std::string& n : names) {
    // An exact match also proves C linkage, since a demangled C++ function would carry its
    // parameter list.
    create |= n == "CreateVellix";
    destroy |= n == "DestroyVellix";
    const bool linker = n == "_edata" || n == "_end" || n == "__bss_start" || n == "_init" || n == "_fini";
    EXPECT_TRUE(linker || n.find("Vellix") != std::string::npos) << n;
    // Needed beside the check above: a name such as vellix::VellixImpl contains "Vellix" and would
    // pass it.
    EXPECT_EQ(n.find("vellix::"), std::string::npos) << n;
  }
  EXPECT_TRUE(create);
  EXPECT_TRUE(destroy);
}

TEST(VellixLibrary, TheClassroomsCallingOrderThroughTheTable) {
  // RTLD_NOW makes an unresolved function fail here and not at its first call.
  void* library = dlopen(VELLIX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(library) << dlerror();
  // dlsym returns an untyped address, so these signatures must be kept in step with the library by
  // hand.
  auto create = reinterpret_cast<Vellix* (*)(void*, Vellix::Delegate*)>(dlsym(library, "CreateVellix"));
  auto destroy = reinterpret_cast<void (*)(Vellix*)>(dlsym(library, "DestroyVellix"));
  ASSERT_TRUE(create && destroy);
  {
    vellix_test::PageWnd page;
    ASSERT_NE(page.Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725), nullptr);
    std::vector<vellix_test::Heard> log;
    vellix_test::RecordingDelegate delegate(&log);
    destroy(nullptr);
    Vellix* v = create(page.GetHWND(), &delegate);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetHwnd(), nullptr);
    ASSERT_TRUE(v->Create(8000, 5800));
    HWND hwnd = v->GetHwnd();
    ASSERT_NE(hwnd, nullptr);
    wchar_t cls[64] = {0};
    GetClassNameW(hwnd, cls, 64);
    EXPECT_STREQ(cls, L"MainVellix");
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.right - rc.left, 640);
    EXPECT_EQ(rc.bottom - rc.top, 464);
    v->SetTool(11);
    v->SetTextEditable(false);
    EXPECT_TRUE(v->Move(0, 0, 1000, 725));
    v->SetPage(1);
    v->Hide();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    v->Show();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
    // Mode 11 reports the click to the delegate, and no kit recorder is installed here, so there
    // is one entry.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    destroy(v);
    EXPECT_TRUE(vellix_test::PumpKitUntil([&] { return !IsWindow(hwnd); }));
    // Still one entry, so destroying and closing reported nothing more. The delegate and log must
    // outlive the pump for this to be checked.
    EXPECT_EQ(log.size(), 1u);
    DestroyWindow(page.GetHWND());
  }
  // Kept loaded: the kit's per-module state lives as long as the process.
  (void)library;
}

}  // namespace
