// Each deliverable carries its own skin and its own copy of the UI kit: the
// program's archive is its resource 129, the libraries' are their resource
// 134, and no library exports a kit symbol another module could bind to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "kestrin/tests/kit_window_support.h"
#include "testing/program_process.h"
#include "windows/ui_msgbox.h"

namespace {

std::string BesideMe(const std::string& name) {
  char exe[PATH_MAX] = {0};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir(exe, n > 0 ? static_cast<size_t>(n) : 0);
  return dir.substr(0, dir.rfind('/') + 1) + name;
}

TEST(SkinResource, EveryModuleFindsOnlyItsOwnArchive) {
  HMODULE program = GetModuleHandleW(nullptr);
  HMODULE aulix = LoadLibraryW(L"aulix_st");
  HMODULE vellix = LoadLibraryW(L"vellix");
  ASSERT_NE(aulix, nullptr);
  ASSERT_NE(vellix, nullptr);
  EXPECT_NE(FindResourceW(program, MAKEINTRESOURCE(129), L"ZIP"), nullptr);
  EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCE(134), L"ZIP"), nullptr);
  for (HMODULE library : {aulix, vellix}) {
    HRSRC res = FindResourceW(library, MAKEINTRESOURCE(134), L"zip");
    ASSERT_NE(res, nullptr);
    EXPECT_GT(SizeofResource(library, res), 0u);
    EXPECT_EQ(FindResourceW(library, MAKEINTRESOURCE(129), L"ZIP"), nullptr);
  }
  FreeLibrary(vellix);
  FreeLibrary(aulix);
}

TEST(SkinResource, ProgramWindowsBuildFromTheEmbeddedArchive) {
  auto* box = new ui_msgbox(ui_msgbox::kTypeNotice);
  ASSERT_NE(box->Create(nullptr, L"box", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(DuiLib::CPaintManagerUI::GetResourceZip().str(), L"membuffer");
  EXPECT_NE(box->m_PaintManager.GetImageEx(L"images/msgbox/btn_blue_normal.png"), nullptr);
  DestroyWindow(box->GetHWND());
}

TEST(SkinResource, LibrariesExportNoKitSymbol) {
  for (const char* library : {"libaulix_st.so", "libvellix.so"}) {
    std::string out;
    ASSERT_TRUE(testing_support::DefinedDynamicSymbols(BesideMe(library), &out)) << out;
    EXPECT_EQ(out.find("DuiLib"), std::string::npos) << library << ":\n" << out;
  }
}

}  // namespace
