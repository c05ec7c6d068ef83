#include "LogHelper.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/path_util.h"
#include "common/version_util.h"
#include "testing/temp_data_root.h"

extern char** environ;

namespace {

// A file that cannot be opened gives an empty string, not an error, so a missing log shows up as a
// failed search in the caller.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names come in whatever order the directory yields them, and a folder that cannot be opened
// gives an empty list. Callers that expect several names therefore compare sets or tell entries
// apart by content.
std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(dir);
  }
  return names;
}

// A final newline does not add an empty last line, so the number of lines equals the number of
// arguments the uploader recorded.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the version of the test program itself; the expectations hold because the child is to
// report the same four numbers.
std::string VersionText() {
  int v[4] = {};
  GetOwnFileVersion(&v[0], &v[1], &v[2], &v[3]);
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// The defaults describe a child that did not start: an empty run id, and a status that does not
// read as a normal exit. Tests check for the id's 38 characters before they use the rest.
struct ChildRun {
  pid_t pid = 0;
  int status = -1;
  std::string run_id;
};

// Runs the set-up in a fresh process whose data root is `root`; the
// stand-in uploader records into `records`.
ChildRun RunChild(const std::string& root, const std::string& records, std::vector<std::string> args) {
  // The two settings go before the inherited entries, so that a front-to-back search such as
  // getenv's meets them first if the parent already has variables of the same names.
  std::vector<std::string> env_text = {"KESTRIN_DATA_ROOT=" + root, "FAKE_DOVREL_DIR=" + records};
  for (char** e = environ; *e; ++e) env_text.push_back(*e);
  std::vector<char*> envp;
  // The pointers lead into the strings of env_text, so that vector must be complete before this
  // loop; growing it afterwards could move the strings. The same holds for args, which is why the
  // program path is inserted before argv is built.
  for (auto& s : env_text) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  args.insert(args.begin(), LOGHELPER_CHILD_PATH);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  int out[2];
  ChildRun run;
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the read end, which belongs to
  // the parent, is closed in the child.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  int rc = posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end, or the read loop below would never see end of file.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return run;
  }
  std::string printed;
  char block[256];
  ssize_t n;
  while ((n = read(out[0], block, sizeof block)) > 0) printed.append(block, n);
  close(out[0]);
  // Waiting comes after the pipe is drained; the other way round, a child that filled the pipe
  // would block on writing while the parent blocked here.
  waitpid(run.pid, &run.status, 0);
  std::vector<std::string> lines = Lines(printed);
  // The run id is taken from the first printed line; anything the child prints later is ignored.
  if (!lines.empty()) run.run_id = lines.front();
  return run;
}

// The stand-in uploader runs on its own: wait, bounded, for its records.
std::vector<std::vector<std::string>> WaitForRecords(const std::string& records, size_t count) {
  // A steady clock keeps the 20 second limit independent of changes to the system time. When the
  // limit passes, whatever was found is returned, so callers must check the size before indexing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> done;
  while (std::chrono::steady_clock::now() < deadline) {
    // Every pass lists the folder afresh; without clearing, a name seen twice would count as two
    // records.
    done.clear();
    for (const std::string& name : ListNames(records))
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) done.push_back(name);
    if (done.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::vector<std::string>> result;
  for (const std::string& name : done) result.push_back(Lines(ReadAll(records + "/" + name)));
  return result;
}

// Joins the run's log files in directory order, which need not be the order of writing. Search the
// result for single lines, not for one line following another.
std::string LogText(const std::string& run_folder) {
  std::string text;
  for (const std::string& name : ListNames(run_folder))
    if (name.rfind("tvrjorvo.", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
      text += ReadAll(run_folder + "/" + name);
  return text;
}

// Gives each test its own data root, with the uploader's records beside the data folder and not in
// it, so they do not disturb the check of modes there.
class LogSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = root_.path() + "/records";
    // The records folder has to exist before a child starts, since its path is handed to the
    // uploader through the environment.
    ASSERT_TRUE(CreateDirectories(records_));
  }
  std::string Data() const { return root_.path() + "/tvrjorvo_st/"; }
  testing_support::TempDataRoot root_;
  std::string records_;
};

TEST(RunId, IsAnUpperCaseGuidInBraces) {
  // 38 characters are 32 hexadecimal digits, four hyphens and two braces.
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string id = LogHelper::MakeRunId();
    EXPECT_EQ(id.size(), 38u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST_F(LogSetUp, StartUpMakesTheRunFolderLogsThereAndStartsTheUploader) {
  // Started by a parent that would let others read what it makes.
  const mode_t parent_mask = umask(022);
  // The mask is inherited by the child. Under 022 new files would normally be 0644 and folders
  // 0755, so the 0600 and 0700 found below must be the child's own doing.
  ChildRun run = RunChild(root_.path(), records_, {"init"});
  // Put back before the first assertion, which could leave the test early and keep the changed
  // mask for the whole test process.
  umask(parent_mask);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  ASSERT_EQ(run.run_id.size(), 38u);

  const std::string run_folder = Data() + "logs/" + run.run_id;
  std::string log = LogText(run_folder);
  EXPECT_NE(log.find("Start process litener"), std::string::npos) << "no glog file with .txt in " << run_folder;
  EXPECT_TRUE(FileExists(Data() + "logsbak"));

  // The exact line, as logged before the start.
  const std::string line = "log_dir=\"" + Data() + "logs/\" log_dir_bak=\"" + Data() + "logsbak/\" uuid=" +
                           run.run_id + " pid=" + std::to_string(run.pid) + " env=pd ver=" + VersionText() +
                           " key=student_pc";
  // The command line goes on with the uploader's path, which lies in the same folder as the child
  // program.
  EXPECT_NE(log.find(line + " " + GetParentPath(LOGHELPER_CHILD_PATH) + "/dovrel"), std::string::npos) << log;

  auto records = WaitForRecords(records_, 1);
  ASSERT_EQ(records.size(), 1u);
  const std::vector<std::string> expected = {"log_dir=" + Data() + "logs/",
                                             "log_dir_bak=" + Data() + "logsbak/",
                                             "uuid=" + run.run_id,
                                             "pid=" + std::to_string(run.pid),
                                             "env=pd",
                                             "ver=" + VersionText(),
                                             "key=student_pc"};
  // Comparing the whole list also fixes the order and number of arguments. The quotes seen around
  // the folders in the log line are gone here, because they only delimit the values.
  EXPECT_EQ(records[0], expected);

  // upload.json was missing: copied from beside the program.
  EXPECT_EQ(ReadAll(Data() + "config/upload.json"), ReadAll(UPLOAD_JSON_FIXTURE));

  // The data folder and what the start made in it are the user's alone; no
  // logger's "latest file" link is left in the run folder.
  size_t checked = 0;
  // The iteration does not visit the top folder itself, hence the separate check after the loop.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Data())) {
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and hide the very thing tested
    // for.
    ASSERT_EQ(lstat(entry.path().c_str(), &st), 0) << entry.path();
    EXPECT_FALSE(S_ISLNK(st.st_mode)) << entry.path();
    EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << entry.path();
    ++checked;
  }
  struct stat top {};
  ASSERT_EQ(stat(Data().c_str(), &top), 0);
  EXPECT_EQ(top.st_mode & 0777, 0700u);
  // Guards against a walk that found next to nothing and so passed without testing the modes.
  EXPECT_GT(checked, 4u);
}

TEST_F(LogSetUp, EveryStartHasItsOwnRunFolder) {
  ChildRun first = RunChild(root_.path(), records_, {"init"});
  ChildRun second = RunChild(root_.path(), records_, {"init"});
  ASSERT_EQ(first.run_id.size(), 38u);
  ASSERT_EQ(second.run_id.size(), 38u);
  EXPECT_NE(first.run_id, second.run_id);
  std::vector<std::string> folders = ListNames(Data() + "logs");
  EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()),
            (std::set<std::string>{first.run_id, second.run_id}));
  auto records = WaitForRecords(records_, 2);
  ASSERT_EQ(records.size(), 2u);
  // Element 2 is the uuid argument. The two records may be listed in either order, so sets are
  // compared.
  std::set<std::string> ids = {records[0].at(2), records[1].at(2)};
  EXPECT_EQ(ids, (std::set<std::string>{"uuid=" + first.run_id, "uuid=" + second.run_id}));
}

TEST_F(LogSetUp, AfterLessonLineHasNoPidAndEnvironmentIsPdOnlyForProduction) {
  struct Case {
    int environment;
    const char* env;
  };
  const Case cases[] = {{0, "env=qa"}, {1, "env=qa"}, {2, "env=pd"}, {3, "env=qa"}};
  for (const Case& c : cases) {
    // A root for each case keeps the records of earlier cases out of the count awaited below.
    testing_support::TempDataRoot root;
    const std::string records = root.path() + "/records";
    ASSERT_TRUE(CreateDirectories(records));
    ChildRun run = RunChild(root.path(), records, {"upload", std::to_string(c.environment)});
    ASSERT_EQ(run.run_id.size(), 38u);
    // The upload mode leads to two uploader starts, one at start-up and one after the lesson.
    auto found = WaitForRecords(records, 2);
    ASSERT_EQ(found.size(), 2u) << c.environment;
    const std::string data = root.path() + "/tvrjorvo_st/";
    const std::vector<std::string> after_lesson = {"log_dir=" + data + "logs/", "log_dir_bak=" + data + "logsbak/",
                                                   "uuid=" + run.run_id,      c.env,
                                                   "ver=" + VersionText(),     "key=student_pc"};
    const std::vector<std::string>& a = found[0];
    const std::vector<std::string>& b = found[1];
    // The after-lesson record lacks the pid and so has six lines against seven, which is how the
    // two are told apart whatever their order. Without the pid, env moves from index 4 to index 3.
    const std::vector<std::string>& lesson = a.size() == 6 ? a : b;
    const std::vector<std::string>& startup = a.size() == 6 ? b : a;
    EXPECT_EQ(lesson, after_lesson) << c.environment;
    ASSERT_EQ(startup.size(), 7u);
    EXPECT_EQ(startup[3], "pid=" + std::to_string(run.pid));
    EXPECT_EQ(startup[4], c.env);
  }
}

TEST_F(LogSetUp, PresentUploadConfigurationIsLeftAsItIs) {
  // Opening the output file does not create folders, so config must be there first.
  ASSERT_TRUE(CreateDirectories(Data() + "config"));
  { std::ofstream(Data() + "config/upload.json") << "{\"mine\":true}"; }
  ChildRun run = RunChild(root_.path(), records_, {"init"});
  ASSERT_EQ(run.run_id.size(), 38u);
  EXPECT_EQ(ReadAll(Data() + "config/upload.json"), "{\"mine\":true}");
}

TEST(LogSetUpPaths, BlanksAndQuotesInTheDataFolderStayInsideTheirValue) {
  testing_support::TempDataRoot base;
  // The folder name holds blanks and quotes, the characters that could split or end an argument
  // when a command line is taken apart.
  const std::string root = base.path() + "/my \"data\" folder";
  const std::string records = base.path() + "/records";
  ASSERT_TRUE(CreateDirectories(root));
  ASSERT_TRUE(CreateDirectories(records));
  ChildRun run = RunChild(root, records, {"init"});
  ASSERT_EQ(run.run_id.size(), 38u);
  auto found = WaitForRecords(records, 1);
  ASSERT_EQ(found.size(), 1u);
  // A path broken at a blank would add lines to the record, so the count is checked before the
  // values.
  ASSERT_EQ(found[0].size(), 7u);
  EXPECT_EQ(found[0][0], "log_dir=" + root + "/tvrjorvo_st/logs/");
  EXPECT_EQ(found[0][1], "log_dir_bak=" + root + "/tvrjorvo_st/logsbak/");
  EXPECT_EQ(found[0][2], "uuid=" + run.run_id);
}

TEST_F(LogSetUp, CrashAfterSetUpLeavesTheDumpInTheRunFolder) {
  ChildRun run = RunChild(root_.path(), records_, {"crash"});
  ASSERT_EQ(run.run_id.size(), 38u);
  // Either a signal or a non-zero exit code will do; just a normal exit with 0 is ruled out.
  EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  const std::string run_folder = Data() + "logs/" + run.run_id;
  std::vector<std::string> dumps;
  for (const std::string& name : ListNames(run_folder))
    if (name.find(".dmp") != std::string::npos) dumps.push_back(name);
  // Two names contain ".dmp": the dump and its packed copy, which is the dump's name with ".zip"
  // added. The shorter one is therefore the dump.
  ASSERT_EQ(dumps.size(), 2u) << run_folder;
  const std::string dump = dumps[0].size() < dumps[1].size() ? dumps[0] : dumps[1];
  EXPECT_TRUE(FileExists(run_folder + "/" + dump + ".zip"));
  EXPECT_TRUE(ListNames(Data() + "dump").empty());
  // The packing child logged into the run's log.
  std::string log = LogText(run_folder);
  EXPECT_NE(log.find("hello world  " + run_folder + "/" + dump), std::string::npos);
  EXPECT_NE(log.find("CMiniDump: ZIP"), std::string::npos);
}

}  // namespace
