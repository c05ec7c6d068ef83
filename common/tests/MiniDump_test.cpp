/*
 * Crashes a child process on purpose and inspects the dump and zip archive it leaves behind. The
 * parent starts this same executable with only the CrashChild case selected and passes the crash
 * mode, data root and optional paths through environment variables. The child faults or aborts,
 * and the parent then reads its wait status and the files in the dump folder. Name formatting and
 * calendar arithmetic are also tested directly, without a crash.
 */
#include "common/MiniDump.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "testing/temp_data_root.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder that cannot be opened gives an empty list, the same as a folder with no entries.
std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(dir);
  }
  return names;
}

// Fields run from year down to second with leading zeros, so comparing two stamps as text also
// orders them by time. The crash test relies on this.
std::string LocalStamp(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

// The child runs the same executable, so the version read here is also the one expected in its
// dump name.
std::string VersionText() {
  int v[4] = {};
  GetOwnFileVersion(&v[0], &v[1], &v[2], &v[3]);
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// Starts this test program again with only the crash case selected.
int RunCrashChild(const std::vector<std::string>& extra_env) {
  // The extra variables go in front of the inherited ones, so a lookup from the front finds them
  // first when a name occurs twice.
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) env_text.push_back(*e);
  // These are raw pointers into env_text, so they may be taken only after its last push_back; a
  // later reallocation would leave them dangling. The list has to end with a null pointer.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=CrashChild.Crash";
  char* argv[] = {&self[0], &filter[0], nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A death by signal and a non-zero exit both count. Callers compare the signal number only when
// the status says there was one.
bool EndedAbnormally(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

// Not a test of its own: the crashing process the tests below start.
TEST(CrashChild, Crash) {
  const char* mode = std::getenv("TVR_CRASH_CHILD");
  if (!mode) GTEST_SKIP() << "runs only as a child of the crash tests";
  // Without this variable the child keeps the default dump folder, which the parent expects below
  // the data root.
  if (const char* folder = std::getenv("TVR_CRASH_FOLDER")) g_mini_dump.SetDumpFolder(folder);
  if (std::strcmp(mode, "abort") == 0) std::abort();
  // PROT_NONE maps the page but forbids access, so the write at the end faults at an address known
  // beforehand.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (const char* note = std::getenv("TVR_CRASH_ADDRESS_FILE")) {
    // The stream has to close at the end of this block, because the crash runs no destructors and
    // buffered text would be lost.
    std::ofstream out(note);
    out << page;
  }
  *static_cast<volatile int*>(page) = 1;
}

TEST(DumpName, FormatsTimeAndVersion) {
  const int version[4] = {2, 5, 12, 7};
  char name[64];
  ASSERT_TRUE(CMiniDump::FormatDumpName(name, sizeof name, {2024, 3, 4, 9, 5, 3}, version));
  EXPECT_STREQ(name, "2024-03-04_09-05-03_2.5.12.7.dmp");
  const int zero[4] = {0, 0, 0, 0};
  ASSERT_TRUE(CMiniDump::FormatDumpName(name, sizeof name, {1999, 12, 31, 23, 59, 59}, zero));
  EXPECT_STREQ(name, "1999-12-31_23-59-59_0.0.0.0.dmp");
  // The name takes 32 characters and a terminator, so a buffer of 10 must be reported as a
  // failure.
  EXPECT_FALSE(CMiniDump::FormatDumpName(name, 10, {2024, 3, 4, 9, 5, 3}, version));
}

TEST(DumpName, CivilTimeAgreesWithTheCLibrary) {
  // Days across leap years and the turn of the century.
  for (long long t = 0; t < 4102444800LL; t += 86400LL * 97 + 3671) {
    // Each step is 97 days and 3671 seconds, or 1:01:11, so the time of day shifts along with the
    // date. The loop ends at the start of 2100.
    time_t value = static_cast<time_t>(t);
    struct tm utc;
    gmtime_r(&value, &utc);
    CMiniDump::CrashTime c = CMiniDump::CivilTime(t);
    // The C library counts years from 1900 and months from 0, while CrashTime holds the calendar
    // numbers.
    ASSERT_EQ(c.year, utc.tm_year + 1900) << t;
    ASSERT_EQ(c.month, utc.tm_mon + 1) << t;
    ASSERT_EQ(c.day, utc.tm_mday) << t;
    ASSERT_EQ(c.hour, utc.tm_hour) << t;
    ASSERT_EQ(c.minute, utc.tm_min) << t;
    ASSERT_EQ(c.second, utc.tm_sec) << t;
  }
  // 2000 is a leap year although it ends a century, because 400 divides it.
  CMiniDump::CrashTime leap = CMiniDump::CivilTime(951782400LL);  // 2000-02-29
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
}

TEST(DumpFiles, MissingFileHasNoWriteTimeAndIsNotZipped) {
  SYSTEMTIME t = GetFileLocalWriteTime(L"/nonexistent/file.dmp");
  EXPECT_EQ(t.wYear, 0);
  EXPECT_EQ(t.wSecond, 0);
  EXPECT_FALSE(g_mini_dump.AddFileToZip(L"/nonexistent/file.dmp"));
}

// The mode is passed to the child, the signal is checked against its wait status, and the line
// must appear in the dump text.
struct CrashCase {
  const char* mode;
  int signal;
  const char* signal_line;
};

class CrashDump : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashDump, LeavesTheDumpAndItsArchiveInTheDumpFolder) {
  const CrashCase& c = GetParam();
  testing_support::TempDataRoot root;
  const std::string address_file = root.path() + "/address.txt";
  // The times taken before and after the child enclose the moment of the crash and serve as bounds
  // for the stamp in the file name.
  time_t before = time(nullptr);
  int status = RunCrashChild({"KESTRIN_DATA_ROOT=" + root.path(), std::string("TVR_CRASH_CHILD=") + c.mode,
                              "TVR_CRASH_ADDRESS_FILE=" + address_file});
  time_t after = time(nullptr);
  ASSERT_TRUE(EndedAbnormally(status));
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), c.signal);
  }

  const std::string folder = root.path() + "/tvrjorvo_st/dump";
  std::vector<std::string> names = ListNames(folder);
  ASSERT_EQ(names.size(), 2u) << "dump and archive expected in " << folder;
  // readdir promises no order, so the two files are told apart by length: the archive's name is
  // the dump's name plus ".zip".
  std::string dump_name = names[0].size() < names[1].size() ? names[0] : names[1];
  std::string zip_name = names[0].size() < names[1].size() ? names[1] : names[0];
  EXPECT_EQ(zip_name, dump_name + ".zip");

  // <local time of the crash>_<version>.dmp
  const std::string suffix = "_" + VersionText() + ".dmp";
  ASSERT_GT(dump_name.size(), suffix.size());
  EXPECT_EQ(dump_name.substr(dump_name.size() - suffix.size()), suffix);
  std::string stamp = dump_name.substr(0, dump_name.size() - suffix.size());
  EXPECT_GE(stamp, LocalStamp(before));
  EXPECT_LE(stamp, LocalStamp(after));

  const std::string dump_path = folder + "/" + dump_name;
  std::string dump = ReadAll(dump_path);
  EXPECT_NE(dump.find(c.signal_line), std::string::npos) << dump.substr(0, 400);
  for (const char* section : {"registers:\n", "backtrace:\n", "stack:\n", "maps:\n"})
    EXPECT_NE(dump.find(section), std::string::npos) << section;
  if (std::string(c.mode) == "segv") {
    std::string page = ReadAll(address_file);
    // Streaming a pointer prints it in hexadecimal, and base 16 accepts the 0x prefix. The dump is
    // expected to show the address padded to 16 digits.
    unsigned long long expected = std::strtoull(page.c_str(), nullptr, 16);
    char line[64];
    std::snprintf(line, sizeof line, "address: 0x%016llx\n", expected);
    EXPECT_NE(dump.find(line), std::string::npos) << line;
  }

  // One deflated entry named like the dump, dated with its write time.
  unzFile zip = unzOpen64((folder + "/" + zip_name).c_str());
  ASSERT_NE(zip, nullptr);
  unz_global_info64 global;
  ASSERT_EQ(unzGetGlobalInfo64(zip, &global), UNZ_OK);
  EXPECT_EQ(global.number_entry, 1u);
  ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
  unz_file_info64 info;
  char entry[256] = {};
  ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, entry, sizeof entry, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_EQ(std::string(entry), dump_name);
  EXPECT_EQ(info.compression_method, static_cast<uLong>(Z_DEFLATED));
  SYSTEMTIME written = GetFileLocalWriteTime(AnsiToWide(dump_path));
  EXPECT_EQ(info.tmu_date.tm_year, written.wYear);
  // minizip counts months from 0, SYSTEMTIME from 1.
  EXPECT_EQ(info.tmu_date.tm_mon + 1u, written.wMonth);
  EXPECT_EQ(info.tmu_date.tm_mday, written.wDay);
  EXPECT_EQ(info.tmu_date.tm_hour, written.wHour);
  EXPECT_EQ(info.tmu_date.tm_min, written.wMinute);
  // Zip timestamps hold seconds in steps of two, so a file written at second 37 is listed with 36.
  EXPECT_EQ(info.tmu_date.tm_sec, written.wSecond / 2u * 2u);
  ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
  std::string unpacked;
  char block[4096];
  int n;
  while ((n = unzReadCurrentFile(zip, block, sizeof block)) > 0) unpacked.append(block, n);
  // Zero means the end of the entry was reached; a negative count would be a read error.
  EXPECT_EQ(n, 0);
  unzCloseCurrentFile(zip);
  unzClose(zip);
  EXPECT_EQ(unpacked, dump);
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashDump,
                         ::testing::Values(CrashCase{"segv", SIGSEGV, "signal: 11 SIGSEGV\n"},
                                           CrashCase{"abort", SIGABRT, "signal: 6 SIGABRT\n"}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.mode); });

TEST(CrashDump, UnwritableFolderLeavesNoFileAndTheCrashGoesOn) {
  testing_support::TempDataRoot root;
  // The parent of this folder does not exist either, and the check below requires that the crash
  // handler creates neither.
  const std::string missing = root.path() + "/missing/deeper";
  int status = RunCrashChild(
      {"KESTRIN_DATA_ROOT=" + root.path(), "TVR_CRASH_CHILD=segv", "TVR_CRASH_FOLDER=" + missing});
  EXPECT_TRUE(EndedAbnormally(status));
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  }
  EXPECT_FALSE(FileExists(root.path() + "/missing"));
  // The dump must not fall back to the default folder. The list is also empty if that folder was
  // never created.
  EXPECT_TRUE(ListNames(root.path() + "/tvrjorvo_st/dump").empty());
}

}  // namespace
