// The library shows other modules its entry only.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// False when nm could not read the library.
bool DefinedDynamicSymbols(const std::string& library, std::set<std::string>* names) {
  FILE* pipe = popen(("nm -D --defined-only '" + library + "' 2>&1").c_str(), "r");
  if (!pipe) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string address, kind, name;
    if (in >> address >> kind >> name) names->insert(name);
  }
  return pclose(pipe) == 0;
}

TEST(ExportsTest, OnlyTheEntryIsExported) {
  std::set<std::string> names;
  ASSERT_TRUE(DefinedDynamicSymbols(AULIX_ST_LIBRARY, &names)) << AULIX_ST_LIBRARY;
  const std::set<std::string> linker_marks = {"__bss_start", "_edata", "_end", "_init", "_fini"};
  for (const std::string& name : names) {
    if (linker_marks.count(name)) continue;
    bool entry = name.find("CreateAulix") != std::string::npos || name.find("DestroyAulix") != std::string::npos ||
                 name.find("5Aulix") != std::string::npos;
    EXPECT_TRUE(entry) << name;
  }
  // The main program finds the entry by these two plain names.
  EXPECT_EQ(names.count("CreateAulix"), 1u);
  EXPECT_EQ(names.count("DestroyAulix"), 1u);
}

}  // namespace
