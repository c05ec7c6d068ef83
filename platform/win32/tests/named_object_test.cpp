/*
 * Checks named mutexes, events and file mappings within one process and between several, with a
 * helper program or a forked child as the other side. The tests work out for themselves where an
 * object's file lives, so they can see it appear with the first handle and vanish with the last.
 * Where timing matters, the helper signals a "ready" event before the test goes on. Object names
 * carry the process id, and the environment variable XDG_RUNTIME_DIR decides which folder or
 * prefix is used.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The process id keeps runs going on at the same time apart. Within one run the same base gives
// the same name, so tests need bases of their own.
std::string unique(const std::string& base) { return base + "_" + std::to_string(getpid()); }

// The folder that holds the files of named mutexes and events. An unset, empty or relative runtime
// folder falls back to one in /tmp with the user id in its name. The variable is read on each
// call, so a setenv takes effect at once.
std::string object_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/kestrin-win32";
  return "/tmp/kestrin-win32-" + std::to_string(getuid());
}

// Where a named mapping of this user lives: a runtime folder of its own
// adds its name's FNV-1a hash.
std::string shm_path(const std::string& name) {
  std::string path = "/dev/shm/kestrin-" + std::to_string(geteuid()) + "-";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    uint64_t h = 14695981039346656037ull;
    // The cast keeps bytes from 0x80 up from being sign-extended, which would change the hash; the
    // product wraps at 64 bits by design.
    for (const char* c = runtime; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    char hex[20];
    // Sixteen digits, a dash and the terminator take 18 of the 20 bytes. The zero padding keeps
    // the prefix the same length for every folder.
    std::snprintf(hex, sizeof hex, "%016llx-", static_cast<unsigned long long>(h));
    path += hex;
  }
  return path + name;
}

// Any failure of stat counts as absent, not just a missing file.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Starts the helper program with its arguments; returns the process handle.
HANDLE start_helper(const std::string& args, DWORD* pid = nullptr) {
  // Only the program path is quoted here; callers quote their own arguments when these contain
  // spaces.
  std::string cmd = std::string("\"") + WIN32_TEST_HELPER + "\" " + args;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The call takes a writable command line, hence &cmd[0]. Handles are not inherited, so the
  // helper can reach the test's objects only by name.
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  if (pid) *pid = pi.dwProcessId;
  // The caller owns this handle and normally gives it to wait_exit, which closes it.
  return pi.hProcess;
}

// Waits up to 20 seconds for the process, returns its exit code and closes the handle, which must
// not be used afterwards.
DWORD wait_exit(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
  // A value no test expects, so a failed query of the exit code doesn't look like success.
  DWORD code = 12345;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

TEST(NamedObjects, SecondCreateInThisProcessSeesExistingObject) {
  std::string name = unique("kestrin_test_mutex_local");
  HANDLE a = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(a, nullptr);
  // A create returns a handle whether the object is new or not; only the last error tells the two
  // apart, so it is read before any other call.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Both handles are the same mutex.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  DWORD other = 0;
  // Another thread has to try, because a mutex can be taken again by the thread that owns it. The
  // wait through b times out, as this thread took the mutex through a.
  std::thread([&] { other = WaitForSingleObject(b, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  // Ownership belongs to the mutex and not to the handle, so b can release what was taken through
  // a.
  EXPECT_TRUE(ReleaseMutex(b));
  // Another kind may not take the name.
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(a);
  // One handle is closed but b is still open, so the file has to stay.
  EXPECT_TRUE(exists(object_dir() + "/" + name));
  CloseHandle(b);
  // The last handle removes it.
  EXPECT_FALSE(exists(object_dir() + "/" + name));
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(NamedObjects, OpenOfMissingNameFails) {
  std::string name = unique("kestrin_test_missing");
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"kestrin_test_missing_w"), nullptr);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
}

TEST(NamedObjects, SeparatorsAndLongNamesAreMappedNeverUsedAsPaths) {
  std::string base = unique("kestrin_test");
  // Slashes and backslashes become underscores. The dots of "../../" are harmless once the slashes
  // are gone and stay, but a bare ".." would name the parent folder, so its dots are replaced too.
  // The 300 character name is over the 255 byte limit for a file name.
  struct Case {
    std::string name;
    std::string file;  // expected file in the object folder, empty: hashed
  } cases[] = {
      {"Local\\" + base, "Local_" + base},
      {"../../" + base, ".._.._" + base},
      {"..", "__"},
      {std::string(300, 'x') + base, ""},
  };
  for (const auto& c : cases) {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, c.name.c_str());
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    if (!c.file.empty()) {
      EXPECT_TRUE(exists(object_dir() + "/" + c.file)) << c.file;
    }
    // This is where the second name would land if it were used as a path unchanged.
    EXPECT_FALSE(exists(object_dir() + "/../../" + base));
    HANDLE again = OpenEventA(EVENT_ALL_ACCESS, FALSE, c.name.c_str());
    ASSERT_NE(again, nullptr);
    SetEvent(again);
    // The event was set through the second handle, so create and open must have turned the name
    // into the same object.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    CloseHandle(again);
    CloseHandle(e);
  }
  // A long name of the mapping kind stays a single /dev/shm entry as well.
  std::string long_name = std::string(400, 'm') + base;
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, long_name.c_str());
  ASSERT_NE(m, nullptr);
  CloseHandle(m);
}

TEST(NamedObjects, MutexSeenFromSecondProcessAndGoneAfterKill) {
  std::string name = unique("kestrin_test_single");
  std::string ready_name = unique("kestrin_test_ready");
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, ready_name.c_str());
  ASSERT_NE(ready, nullptr);
  DWORD pid = 0;
  HANDLE helper = start_helper("mutex " + name + " " + ready_name, &pid);
  ASSERT_NE(helper, nullptr);
  // Without this wait the test could create the mutex before the helper and be its first owner.
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  HANDLE second = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);  // the helper owns it
  // Closed before the kill, so that the helper holds the last handle. With this one still open the
  // name would live on and the open below would succeed.
  CloseHandle(second);

  // SIGKILL gives the helper no chance to clean up after itself.
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
  // Death by a signal is reported as 128 plus its number, here 137. Waiting also makes sure the
  // process is gone before the name is looked up.
  EXPECT_EQ(wait_exit(helper), static_cast<DWORD>(128 + SIGKILL));

  // Nothing stale is left: open fails and a new creator is the first.
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  HANDLE fresh = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(ReleaseMutex(fresh));
  CloseHandle(fresh);
  CloseHandle(ready);
}

TEST(NamedObjects, MutexOwnedByKilledProcessIsAbandonedToWaiter) {
  std::string name = unique("kestrin_test_abandon");
  std::string ready_name = unique("kestrin_test_ready2");
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, ready_name.c_str());
  DWORD pid = 0;
  HANDLE helper = start_helper("mutex " + name + " " + ready_name, &pid);
  ASSERT_NE(helper, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  // Opened before the kill, unlike in the test above: this handle keeps the mutex alive, so its
  // owner's death shows as abandonment and not as a missing name.
  HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  kill(static_cast<pid_t>(pid), SIGKILL);
  // An abandoned wait still hands over the mutex, which is why the release after it must succeed.
  EXPECT_EQ(WaitForSingleObject(m, 20000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  wait_exit(helper);
  CloseHandle(m);
  CloseHandle(ready);
}

TEST(NamedObjects, EventSetInOneProcessWakesWaiterInAnother) {
  std::string name = unique("kestrin_test_wake");
  std::string ready_name = unique("kestrin_test_ready3");
  // The helper sets our event.
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  // The event must exist before the helper starts, since the helper looks it up by name.
  ASSERT_NE(e, nullptr);
  HANDLE setter = start_helper("event-set " + name);
  EXPECT_EQ(WaitForSingleObject(e, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(wait_exit(setter), 0u);

  // We set an event the helper waits on.
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, ready_name.c_str());
  HANDLE waiter = start_helper("event-wait " + name + " " + ready_name);
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  // The wait above used up the helper's earlier signal, as the event resets itself. A signal set
  // now stays until a wait takes it, so it isn't lost if the waiter is not waiting yet.
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(wait_exit(waiter), 0u);
  CloseHandle(ready);
  CloseHandle(e);
}

// Two runtime folders (two sessions) each have their own mapping of a
// name; processes of one folder share theirs.
TEST(NamedObjects, FileMappingsOfARuntimeFolderAreItsOwn) {
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer; afterwards the pointer only tells whether
  // the variable was set at all.
  const std::string before = was ? was : "";
  const std::string name = unique("kestrin_test_session_block");
  const std::wstring wname(name.begin(), name.end());
  const std::string a = ::testing::TempDir() + "/" + unique("session_a"), b = ::testing::TempDir() + "/" + unique("session_b");
  mkdir(a.c_str(), 0700);
  mkdir(b.c_str(), 0700);
  // Changes this process's environment, which also passes to helpers started from here on.
  setenv("XDG_RUNTIME_DIR", a.c_str(), 1);
  HANDLE in_a = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, wname.c_str());
  ASSERT_NE(in_a, nullptr);
  EXPECT_TRUE(exists(shm_path(name)));
  char* view = static_cast<char*>(MapViewOfFile(in_a, FILE_MAP_ALL_ACCESS, 0, 0, 64));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "a");
  // The helper, started with folder a, writes into a's mapping.
  EXPECT_EQ(wait_exit(start_helper("map-write " + name + " \"from a\"")), 0u);
  EXPECT_STREQ(view, "from a");
  setenv("XDG_RUNTIME_DIR", b.c_str(), 1);
  // The mapping of folder a is still open at this point, so the open fails because of the folder
  // and not because the object is gone.
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, wname.c_str()), nullptr);
  HANDLE in_b = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, wname.c_str());
  ASSERT_NE(in_b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "b saw a's mapping";
  CloseHandle(in_b);
  UnmapViewOfFile(view);
  CloseHandle(in_a);
  if (was)
    setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedObjects, FileMappingSharedBetweenProcesses) {
  std::string name = unique("kestrin_test_block");
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2192,
                                std::wstring(name.begin(), name.end()).c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(exists(shm_path(name)));
  char* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 2192));
  ASSERT_NE(view, nullptr);
  // The last of the 2192 bytes is mapped, and new memory starts as zeros.
  EXPECT_EQ(view[2191], 0);

  EXPECT_EQ(wait_exit(start_helper("map-write " + name + " \"from the helper\"")), 0u);
  EXPECT_STREQ(view, "from the helper");

  std::strcpy(view, "from the test");
  std::string out = ::testing::TempDir() + "/" + name + ".txt";
  // The helper writes what it read to a text file, as an exit code couldn't carry the string.
  EXPECT_EQ(wait_exit(start_helper("map-read " + name + " " + out)), 0u);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "from the test");

  HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2192, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  // A view keeps the mapping alive after its handle is closed.
  CloseHandle(m);
  EXPECT_TRUE(exists(shm_path(name)));
  // The view is the last thing holding the mapping, so unmapping it removes the file; a second
  // unmap finds no view at that address.
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(exists(shm_path(name)));
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

// Another local user plants the mapping's name first (a child that drops to
// "nobody" makes it, readable and writable by all): it is refused, never
// used or removed. A file of ours that others may open is refused too.
TEST(NamedObjects, MappingMadeByAnotherUserIsRefused) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to play another user";
  std::string name = unique("tavrin_share_memory_test");
  // shm_open wants the name with its leading slash but without the folder, so
  // "/dev/shm/kestrin-0-x" becomes "/kestrin-0-x".
  std::string shm = shm_path(name).substr(std::strlen("/dev/shm"));
  pid_t child = fork();
  if (child == 0) {
    // The group goes first, because once the user id is dropped the process may no longer change
    // it. The child leaves by _exit, so it doesn't run the test program's exit handlers; codes 2
    // and 3 tell which step failed.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
    int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    // The umask may have taken bits from the mode given to shm_open, so it is set again
    // explicitly.
    if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, 2192) != 0) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Each case breaks one rule: the first has the wrong owner, the second the right owner but read
  // permission for others.
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
  } cases[] = {{"another user's", nobody->pw_uid, 0666}, {"ours, open to others", geteuid(), 0644}};
  for (const Case& c : cases) {
    ASSERT_EQ(chown(shm_path(name).c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(shm_path(name).c_str(), c.mode), 0);
    // Cleared so that the error checked next comes from this call and not from the one before.
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2192, name.c_str()), nullptr)
        << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
    SetLastError(0);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
    EXPECT_TRUE(exists(shm_path(name))) << c.what;
  }
  // The refused calls leave the file in place, so the test removes it itself before using the name
  // again.
  shm_unlink(shm.c_str());

  // Without the planted file the name is ours as usual.
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2192, name.c_str());
  ASSERT_NE(m, nullptr);
  struct stat st;
  ASSERT_EQ(stat(shm_path(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  // A mapping made here is readable and writable by its owner only, which is what the refusals
  // above insist on.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CloseHandle(m);
}

TEST(NamedObjects, MappingCreatedWithoutHostIsNotLeftBehind) {
  std::string name = unique("kestrin_test_nohost");
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2192, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(m);
  EXPECT_FALSE(exists(shm_path(name)));
  // The handle is neither a file nor INVALID_HANDLE_VALUE, the value that asks for memory without
  // a file.
  EXPECT_EQ(CreateFileMappingA(reinterpret_cast<HANDLE>(0x10), nullptr, PAGE_READWRITE, 0, 16, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(MapViewOfFile(reinterpret_cast<HANDLE>(0x10), FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(NamedObjects, StaleFileFromCrashedProcessDoesNotCount) {
  // A file nobody holds, as a crash leaves it, is not an object.
  std::string name = unique("kestrin_test_stale");
  std::string path = object_dir() + "/" + name;
  // Creating any event makes the object folder, which the ofstream below can't do by itself.
  HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, "kestrin_test_make_dir");
  CloseHandle(probe);
  std::ofstream(path) << std::string(32, '\x01');
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  // The failed open also cleared the leftover away, so it is planted again to test create.
  EXPECT_FALSE(exists(path));
  std::ofstream(path) << std::string(32, '\x01');
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The new event starts unset, as asked, whatever bytes the old file held.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

}  // namespace
