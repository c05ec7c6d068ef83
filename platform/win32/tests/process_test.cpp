/*
 * Exercises launching, waiting on and ending child processes, command-line splitting, and the
 * lookup of special folders. Tests that need a child run the program named by WIN32_TEST_HELPER,
 * whose first argument picks its behaviour, such as exiting with a code, sleeping or writing out
 * its arguments. Results come back through process handles, or through a file that the test polls
 * when it holds no handle. The folder tests create a TempDataRoot before they read
 * KESTRIN_DATA_ROOT, and one of them changes process-wide environment variables that it must put
 * back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_data_root.h"

namespace {

// A file that cannot be opened gives an empty vector, so callers can poll on the number of lines.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls every 10 ms for up to 20 seconds. An empty file does not count, because the writer may
// have created it without writing yet; true therefore promises only the first bytes, not the
// complete file.
bool wait_for_file(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  struct stat st;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// In the fourth case the two backslashes in a\\b stay, as no quote follows them; \" gives a plain
// quote; and the pair before the closing quote of "x\\" gives one backslash while the quote still
// closes. In the fifth, "" is an empty argument and the doubled quote inside "a""b" yields a"b.
TEST(Processes, CommandLineSplitsWithWindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  } cases[] = {
      {L"prog a b", {L"prog", L"a", L"b"}},
      {L"\"C:\\Program Files\\x.exe\" \"two words\" plain", {L"C:\\Program Files\\x.exe", L"two words", L"plain"}},
      {L"p file_path=\"/tmp/a b/c\" pid=42", {L"p", L"file_path=/tmp/a b/c", L"pid=42"}},
      {L"p a\\\\b \\\"q\\\" \"x\\\\\" y", {L"p", L"a\\\\b", L"\"q\"", L"x\\", L"y"}},
      {L"p \"\" \"a\"\"b\"", {L"p", L"", L"a\"b"}},
      {L"p   \t spaced", {L"p", L"spaced"}},
  };
  for (const auto& c : cases) {
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(c.line, &n);
    ASSERT_NE(argv, nullptr);
    // Copies the strings out, since they live in the block that LocalFree releases below.
    std::vector<std::wstring> got(argv, argv + n);
    EXPECT_EQ(got, c.args) << std::wstring(c.line).size();
    // The array ends in a null pointer after the last argument, like the argv of main.
    EXPECT_EQ(argv[n], nullptr);
    LocalFree(argv);
  }
  int n = 0;
  LPWSTR* own = CommandLineToArgvW(GetCommandLineW(), &n);
  ASSERT_GE(n, 1);
  LocalFree(own);
}

TEST(Processes, CreateProcessExitCodeAndWait) {
  // CreateProcessA takes a writable command line, hence the std::string and &cmd[0]. The quotes
  // keep a helper path with spaces in one piece.
  std::string cmd = std::string("\"") + WIN32_TEST_HELPER + "\" exit 7";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 7u);
  // The main thread's handle is signalled once the process has ended, so a zero timeout is enough
  // here.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // With a null application name, the first word of the command line is the program to look for.
  std::string missing = "/no/such/program arg";
  EXPECT_FALSE(CreateProcessA(nullptr, &missing[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Processes, OpenProcessWaitsForAnotherProcess) {
  std::string cmd = std::string("\"") + WIN32_TEST_HELPER + "\" sleep";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // A second handle, obtained from the pid alone, as a process that did not start the child would
  // get it. It is closed separately from pi.hProcess.
  HANDLE watched = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pi.dwProcessId);
  ASSERT_NE(watched, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(watched, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The timeout backs up STILL_ACTIVE, which is an ordinary number that a finished process could
  // also have as its exit code.
  EXPECT_EQ(WaitForSingleObject(watched, 0), WAIT_TIMEOUT);
  // Ends the child through one handle and watches for it through the other; the 3 becomes the exit
  // code read below.
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 3));
  EXPECT_EQ(WaitForSingleObject(watched, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(watched);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // That pid is no longer running (it was reaped).
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
  // An ended child keeps its /proc entry until its parent collects it, so a failed open shows that
  // this has happened.
  std::ifstream status("/proc/" + std::to_string(pi.dwProcessId) + "/status");
  EXPECT_FALSE(status.good());  // no zombie left
}

TEST(Processes, ShellExecuteRunsProgramWithQuotedParameters) {
  // The pid in the name keeps test processes running at the same time from sharing a file.
  std::string out = ::testing::TempDir() + "/argv_" + std::to_string(getpid()) + ".txt";
  // The output path goes in unquoted, so it must contain no spaces. The last parameter would be a
  // command of its own if a shell read the line; it has to arrive as plain text.
  std::wstring params = L"argv " + std::wstring(out.begin(), out.end()) +
                        L" file_path=\"/tmp/with space/x\" pid=12 \"two words\" \"; rm -rf x\"";
  std::string helper = WIN32_TEST_HELPER;
  HINSTANCE r = ShellExecuteW(nullptr, L"open", std::wstring(helper.begin(), helper.end()).c_str(), params.c_str(),
                              nullptr, SW_HIDE);
  // The result is not a real handle: values above 32 mean success. It cannot be waited on, so the
  // test watches the output file instead.
  EXPECT_GT(reinterpret_cast<INT_PTR>(r), 32);
  ASSERT_TRUE(wait_for_file(out));
  // The helper writes the file then exits; wait until all four lines are there.
  std::vector<std::string> lines;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((lines = read_lines(out)).size() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Quotes are gone and inner spaces kept, so file_path="/tmp/with space/x" arrives as one
  // argument.
  EXPECT_EQ(lines, (std::vector<std::string>{"file_path=/tmp/with space/x", "pid=12", "two words", "; rm -rf x"}));
  unlink(out.c_str());
}

TEST(Processes, ShellExecuteFailures) {
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "/no/such/file", nullptr, nullptr, SW_SHOW)),
            SE_ERR_FNF);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "msiexec.exe", "/i x.msi", nullptr, SW_HIDE)),
            SE_ERR_FNF);
  // The helper exists, so this failure is about the verb: nothing is registered to print it.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "print", WIN32_TEST_HELPER, nullptr, nullptr, SW_SHOW)),
            SE_ERR_NOASSOC);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // This flag makes the call hand back hProcess, which the caller then has to close.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  std::string helper = WIN32_TEST_HELPER;
  // Must outlive the call, because lpFile only points into it.
  std::wstring file(helper.begin(), helper.end());
  info.lpFile = file.c_str();
  info.lpParameters = L"exit 5";
  ASSERT_TRUE(ShellExecuteExW(&info));
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 5u);
  CloseHandle(info.hProcess);
}

TEST(ShellFolders, AppDataFollowsDataRootAndTempEndsWithSlash) {
  testing_support::TempDataRoot root;
  wchar_t wide[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, wide), S_OK);
  const char* env = std::getenv("KESTRIN_DATA_ROOT");
  ASSERT_NE(env, nullptr);
  // Trailing slashes are dropped before comparing, so "/tmp/a//" becomes "/tmp/a", while a lone
  // "/" stays.
  std::string expected = env;
  while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
  EXPECT_EQ(std::wstring(wide), std::wstring(expected.begin(), expected.end()));
  char narrow[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, narrow), S_OK);
  EXPECT_EQ(std::string(narrow), expected);

  char tmp[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, tmp);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(tmp[n - 1], '/');
  // A successful call returns the length without the terminator, a short buffer the size with it:
  // for "/tmp/" that is 5 and 6.
  EXPECT_EQ(GetTempPathA(1, tmp), n + 1);  // too small: the size needed
}

TEST(ShellFolders, DesktopFromUserDirsOrFailsWhenMissing) {
  testing_support::TempDataRoot root;
  // Copied into a string, since later setenv calls may invalidate the pointer from getenv.
  std::string base = std::getenv("KESTRIN_DATA_ROOT");
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string old_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  // Points both lookups into the temporary folder, so the desktop of the user running the test has
  // no influence.
  setenv("HOME", base.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/cfg").c_str(), 1);
  mkdir((base + "/cfg").c_str(), 0700);
  wchar_t path[MAX_PATH];
  // No desktop folder: the caller falls back to its own folder.
  EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, 0, path)));
  mkdir((base + "/Schreibtisch").c_str(), 0700);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next lookup.
  std::ofstream(base + "/cfg/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, 0, path), S_OK);
  std::string want = base + "/Schreibtisch";
  EXPECT_EQ(std::wstring(path), std::wstring(want.begin(), want.end()));
  // The file names no documents folder, so the answer is Documents under HOME. With the create
  // flag the call succeeds although the test never made that folder.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  want = base + "/Documents";
  EXPECT_EQ(std::wstring(path), std::wstring(want.begin(), want.end()));
  setenv("HOME", old_home.c_str(), 1);
  // An empty saved value means the variable was unset or empty; both are restored as unset.
  if (old_config.empty()) {
    unsetenv("XDG_CONFIG_HOME");
  } else {
    setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
  }
}

}  // namespace
