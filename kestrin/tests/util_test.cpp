/*
 * Checks utility functions against fixed tables where the answer is known, and against the running
 * machine where it is not. The tables cover bit counting, Windows version names and the combined
 * version number. The machine tests compare answers with a second source, such as /etc/os-release,
 * sysconf or the log, or check that values keep within each other's limits. For the log, a
 * LogCapture is built before the call under test and its lines are compared with the expected text
 * afterwards.
 */
#include "utils/util.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// Collects what is logged while it lives.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
            size_t length) override {
    // glog hands over the bare text as pointer and length, without its prefix or a final newline,
    // so tests can compare whole lines.
    lines.emplace_back(message, length);
  }
  std::vector<std::string> lines;
};

TEST(CountSetBits, Table) {
  struct Case {
    uint32_t mask;
    int bits;
  };
  // The edges matter here: bit 31 has to count, alone and together with bit 0, and zero has to
  // give 0. 0x55555555 has two bits in each of its eight hex digits, so 16.
  const Case cases[] = {{0xFFFFFFFFu, 32}, {0, 0}, {0x80000001u, 2}, {0xF0u, 4}, {0x55555555u, 16}, {1u << 31, 1}};
  for (const Case& c : cases) EXPECT_EQ(CountSetBits(c.mask), c.bits) << c.mask;
}

TEST(WindowsVersion, TableOfCodesAndNames) {
  using version_util_detail::WindowsVersionCodeFor;
  struct Case {
    unsigned major, minor;
    bool workstation, r2;
    const char* name;
  };
  // The workstation flag picks between desktop and server names of one number: 6.1 is Windows 7
  // with it and Server 2008 R2 without. In this table r2 is set only to tell the two 5.2 servers
  // apart. Pairs outside the known set, such as 6.4, share one fallback text.
  const Case cases[] = {
      {5, 1, true, false, "Windows XP"},           {5, 2, false, false, "Windows Server 2003"},
      {5, 2, false, true, "Windows Server 2003 R2"}, {6, 0, true, false, "Windows Vista"},
      {6, 0, false, false, "Windows Server 2008"}, {6, 1, false, false, "Windows Server 2008 R2"},
      {6, 1, true, false, "Windows 7"},            {6, 2, false, false, "Windows Server 2012"},
      {6, 2, true, false, "Windows 8"},            {6, 3, false, false, "Windows Server 2012 R2"},
      {6, 3, true, false, "Windows 8.1"},          {10, 0, false, false, "Windows Server 2016 Preview"},
      {10, 0, true, false, "Windows 10"},          {5, 0, true, false, "Unsupport Windows Version"},
      {6, 4, true, false, "Unsupport Windows Version"}, {11, 0, true, false, "Unsupport Windows Version"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetWindowsVersionText(WindowsVersionCodeFor(c.major, c.minor, c.workstation, c.r2)), c.name)
        << c.major << "." << c.minor;
  EXPECT_EQ(GetWindowsVersionText(kWindowsVersionUnknown), "Unknown Windows Version");
  // A number that stands for no code gives an empty string, not one of the two fallback texts.
  EXPECT_EQ(GetWindowsVersionText(13), "");
  EXPECT_EQ(GetWindowsVersionText(-1), "");
}

TEST(WindowsVersion, NameIsTheDistributionWhenItSaysOne) {
  std::string name = GetWindowsVersionName();
  EXPECT_FALSE(name.empty());
  std::ifstream release("/etc/os-release");
  std::string line, distribution;
  // Matching at position 0 keeps PRETTY_NAME= out. If NAME= occurs twice, the last one wins;
  // without the file or the entry, distribution stays empty and only the non-empty name is
  // checked.
  while (std::getline(release, line))
    if (line.rfind("NAME=", 0) == 0) distribution = line.substr(5);
  if (distribution.size() >= 2 && distribution.front() == '"') distribution = distribution.substr(1, distribution.size() - 2);
  if (!distribution.empty()) {
    EXPECT_NE(name.find(distribution), std::string::npos) << name;
  }
}

TEST(OwnVersion, BuildVersionAndCombinedNumber) {
  // Starting from -1 shows up any output that the call leaves unwritten.
  int major = -1, minor = -1, build = -1, revision = -1;
  int number = GetOwnFileVersion(&major, &minor, &build, &revision);
  EXPECT_EQ(major, TVR_VERSION_MAJOR);
  EXPECT_EQ(minor, TVR_VERSION_MINOR);
  EXPECT_EQ(build, TVR_VERSION_BUILD);
  EXPECT_EQ(revision, TVR_VERSION_REVISION);
  // The revision is not part of the combined number. With the parts below, 2 * 1000000 + 5 * 1000
  // + 12 gives 2005012, and the 7 comes out only through its own pointer.
  EXPECT_EQ(number, major * 1000000 + minor * 1000 + build);
  EXPECT_EQ(GetOwnFileVersion(nullptr, nullptr, nullptr, nullptr), number);

  using version_util_detail::FillVersion;
  const version_util_detail::VersionParts v = {2, 5, 12, 7};
  int parts[4] = {9, 9, 9, 9};
  EXPECT_EQ(FillVersion(&v, &parts[0], &parts[1], &parts[2], &parts[3]), 2005012);
  EXPECT_EQ(parts[3], 7);
  int kept[4] = {9, 9, 9, 9};
  // Without version data the result is 0 and the outputs keep their old values, here the 9s.
  EXPECT_EQ(FillVersion(nullptr, &kept[0], &kept[1], &kept[2], &kept[3]), 0);
  EXPECT_EQ(kept[0], 9);
  EXPECT_EQ(kept[3], 9);
}

TEST(MachineFacts, MachineGuidIsLoggedWithItsLabel) {
  LogCapture capture;
  std::string guid = GetMachineGuid();
  if (guid.empty()) {
    ASSERT_FALSE(capture.lines.empty());
    EXPECT_EQ(capture.lines.back(), "Could not open system information registry key");
    return;
  }
  // The pattern is anchored only at the start, so text may follow the 32 or more hex digits and
  // hyphens.
  EXPECT_TRUE(std::regex_search(guid, std::regex("^[0-9a-fA-F-]{32,}")));
  ASSERT_FALSE(capture.lines.empty());
  EXPECT_EQ(capture.lines.back(), "MachineGuid: " + guid);
}

TEST(MachineFacts, OemValuesAreLoggedOrReportedMissing) {
  LogCapture capture;
  std::string model = GetOemModel();
  std::string maker = GetOemManufacturer();
  // An empty entry marks a value the machine did not give; the loop passes over it.
  std::vector<std::string> expected;
  expected.push_back(model.empty() ? std::string() : "Model: " + model);
  expected.push_back(maker.empty() ? std::string() : "Manufacturer: " + maker);
  for (const std::string& line : expected) {
    if (!line.empty()) {
      EXPECT_NE(std::find(capture.lines.begin(), capture.lines.end(), line), capture.lines.end()) << line;
    }
  }
}

TEST(DiskSpace, AnswersForTheDataFolderFileSystem) {
  common::CHardDiskManager disk;
  ASSERT_TRUE(disk.GetFreeSpace());
  EXPECT_GT(disk.total_bytes, 0u);
  EXPECT_LE(disk.total_free_bytes, disk.total_bytes);
  // A file system may hold blocks back from ordinary users, so the space available can be smaller
  // than the space free.
  EXPECT_LE(disk.free_bytes_available, disk.total_free_bytes);
}

TEST(SystemInformation, ExactLines) {
  LogCapture capture;
  LogSystemInformation();
  const std::vector<std::string>& lines = capture.lines;
  ASSERT_GE(lines.size(), 5u);
  const std::string rule(31, '-');
  EXPECT_EQ(lines.front(), rule);
  EXPECT_EQ(lines.back(), rule);
  size_t i = 1;
  if (lines[i] == "Could not open system information registry key") {
    ++i;
  } else {
    EXPECT_EQ(lines[i++].rfind("CPU Name: ", 0), 0u);
    EXPECT_TRUE(std::regex_match(lines[i++], std::regex("CPU Speed: [0-9]+MHz"))) << lines[i - 1];
  }
  // Four lines remain from i on: cores, memory, disk and the closing rule. The total is 6 when the
  // registry message replaces the CPU lines and 7 when both CPU lines are there.
  ASSERT_EQ(lines.size(), i + 4);
  std::smatch m;
  // m holds iterators into lines[i], so that string has to stay in place until the captures are
  // read.
  ASSERT_TRUE(std::regex_match(lines[i], m, std::regex("Logical cores ([0-9]+), Total cores ([0-9]+)"))) << lines[i];
  unsigned logical = std::stoul(m[1]), cores = std::stoul(m[2]);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_GE(cores, 1u);
  EXPECT_LE(cores, logical);
  if (online < 64) {
    EXPECT_EQ(logical, static_cast<unsigned>(online));
  }
  ASSERT_TRUE(std::regex_match(lines[i + 1], m, std::regex("Physical Memory:  ([0-9]+)MB Total, ([0-9]+)MB Free")))
      << lines[i + 1];
  EXPECT_GE(std::stoull(m[1]), std::stoull(m[2]));
  EXPECT_GT(std::stoull(m[1]), 0u);
  // The four backslashes become two in the pattern, which match a single one in the line.
  EXPECT_TRUE(std::regex_match(lines[i + 2],
                               std::regex("Disk C:\\\\ Space: [0-9]+MB Available, [0-9]+MB Total, [0-9]+MB Free")))
      << lines[i + 2];
}

}  // namespace
