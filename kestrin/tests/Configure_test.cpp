/*
 * Checks how the address settings, the saved login and the list of pending uploads are read from
 * and written to XML files, byte for byte. The tests point the user data folder at a temporary
 * root, plant a file or leave it out, construct the object, then compare its getters and the file.
 * Constructing reads the file and may already write it, so the file or environment variable has to
 * be in place first. The expected texts come from small builders, which must match the written
 * attribute order and line ends exactly.
 */
#include "Configure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/temp_data_root.h"

namespace {

// The process-wide Configure reads its file during static initialisation:
// this root is in place before it.
testing_support::TempDataRoot g_start_root __attribute__((init_priority(101)));

// A file that can't be opened reads as an empty string, the same as an empty file. Binary mode
// keeps the CR LF pairs that the tests compare.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The folder follows the data root in force at the call, so ask for it after the test's
// TempDataRoot exists. It ends in a slash, and callers append a file name directly.
std::string ConfigFolder() { return WideToUtf8(GetUserDataPath(L"tvrjorvo_st/config/")); }

std::string DefaultFile() {
  std::string text = "<root>\r\n";
  for (EnvironmentType e : {PD, RD, QA, PRE}) {
    // The loop gives the order in the file, PD first, whereas this array is indexed by the
    // enumerator's value. A new or renumbered enumerator therefore needs its name at the matching
    // place here.
    static const char* const kNames[] = {"RD", "QA", "PD", "PRE"};
    text += std::string("<") + kNames[e] + " baseUrl-tc=\"" + Configure::DefaultTeacherBaseUrl(e) + "\" biUrl-tc=\"" + Configure::DefaultBiUrl(e) +
            "\" baseUrl-st=\"" + Configure::DefaultBaseUrl(e) + "\" biUrl-st=\"" + Configure::DefaultBiUrl(e) +
            "\" mediaUrl-st=\"" + Configure::DefaultMediaUrl(e) + "\"/>\r\n";
  }
  return text + "<in-use>PD</in-use>\r\n</root>\r\n";
}

TEST(Configure, ProcessWideObjectWritesTheDefaultsOnFirstStart) {
  // This object was built during static initialisation, under g_start_root, so the test looks in
  // that root and makes none of its own.
  const Configure& c = Configure::Instance();
  EXPECT_EQ(&c, &Configure::Instance());
  EXPECT_EQ(c.GetEnvironment(), PD);
  EXPECT_EQ(c.GetBaseUrl(), Configure::DefaultBaseUrl(PD));
  EXPECT_EQ(c.GetBiUrl(), Configure::DefaultBiUrl(PD));
  const std::string path = g_start_root.path() + "/tvrjorvo_st/config/cfg-v2.xml";
  EXPECT_EQ(WideToUtf8(c.GetFilePath()), g_start_root.path() + "/tvrjorvo_st/config//cfg-v2.xml");
  EXPECT_EQ(ReadBytes(path), DefaultFile());
}

TEST(Configure, BuiltInAddressesHaveTheirFixedSchemesPortsAndPaths) {
  // rfind with position 0 can only match at the start, which makes it a prefix test.
  EXPECT_EQ(Configure::DefaultBaseUrl(PD).rfind("https://", 0), 0u);
  EXPECT_EQ(Configure::PreviousProductionBaseUrl().rfind("https://", 0), 0u);
  EXPECT_NE(Configure::PreviousProductionBaseUrl(), Configure::DefaultBaseUrl(PD));
  for (EnvironmentType e : {RD, QA, PRE}) EXPECT_EQ(Configure::DefaultBaseUrl(e).rfind("http://", 0), 0u);
  for (EnvironmentType e : {PD, RD, QA, PRE}) {
    const std::string base = Configure::DefaultBaseUrl(e);
    // /studentPc and /teacherPc are ten characters each, hence the 10. The first five characters
    // are enough to tell https from http: in the scheme check below.
    EXPECT_EQ(base.substr(base.size() - 10), "/studentPc");
    const std::string teacher = Configure::DefaultTeacherBaseUrl(e);
    EXPECT_EQ(teacher.substr(teacher.size() - 10), "/teacherPc");
    EXPECT_EQ(teacher.substr(0, 5), base.substr(0, 5));  // same scheme
  }
  EXPECT_NE(Configure::DefaultBiUrl(PD).find(":8080/event"), std::string::npos);
  EXPECT_EQ(Configure::DefaultBiUrl(PRE), Configure::DefaultBiUrl(PD));
  EXPECT_NE(Configure::DefaultBiUrl(QA).find(":8088/event"), std::string::npos);
  EXPECT_EQ(Configure::DefaultBiUrl(RD), Configure::DefaultBiUrl(QA));
}

std::string Env(const std::string& name, const std::string& base, const std::string& bi) {
  return "<" + name + " baseUrl-tc=\"t\" biUrl-tc=\"t\" baseUrl-st=\"" + base + "\" biUrl-st=\"" + bi + "\"/>\r\n";
}

// A file is kept as it is when it parses and its in-use names an existing element, or is empty or
// absent. One that can't be used gives the PD defaults and is overwritten with them. The previous
// production address is the one case here where a usable file is rewritten too.
TEST(Configure, LoadsTheEnvironmentInUseAndResetsUnusableFiles) {
  const std::string envs = Env("PD", "https://pd/studentPc", "http://pd:8080/event") +
                           Env("RD", "http://rd/studentPc", "http://rd:8088/event") +
                           Env("QA", "http://qa/studentPc", "http://qa:8088/event") +
                           Env("PRE", "http://pre/studentPc", "http://pre:8080/event") +
                           Env("QA2", "http://qa2/studentPc", "http://qa2:8088/event");
  const auto file = [&](const std::string& in_use) { return "<root>\r\n" + envs + in_use + "</root>\r\n"; };
  const std::string old_pd = "<root>\r\n" + Env("PD", Configure::PreviousProductionBaseUrl(), "http://old:8080/event") +
                             "<in-use>PD</in-use>\r\n</root>\r\n";
  const struct {
    std::string name;
    std::string content;  // "" for no file
    // An element named QA2 is reported as QA but gives its own addresses. With in-use absent or
    // empty the answer is QA together with PD's addresses. Names are case sensitive, so qa matches
    // nothing and resets the file.
    EnvironmentType environment;
    std::string base, bi;
    bool reset;  // the file is rewritten with the defaults
  } cases[] = {
      {"missing", "", PD, Configure::DefaultBaseUrl(PD), Configure::DefaultBiUrl(PD), true},
      {"PD", file("<in-use>PD</in-use>\r\n"), PD, "https://pd/studentPc", "http://pd:8080/event", false},
      {"QA", file("<in-use>QA</in-use>\r\n"), QA, "http://qa/studentPc", "http://qa:8088/event", false},
      {"RD", file("<in-use>RD</in-use>\r\n"), RD, "http://rd/studentPc", "http://rd:8088/event", false},
      {"PRE", file("<in-use>PRE</in-use>\r\n"), PRE, "http://pre/studentPc", "http://pre:8080/event", false},
      {"extra element", file("<in-use>QA2</in-use>\r\n"), QA, "http://qa2/studentPc", "http://qa2:8088/event",
       false},
      {"no in-use", file(""), QA, "https://pd/studentPc", "http://pd:8080/event", false},
      {"empty in-use", file("<in-use></in-use>\r\n"), QA, "https://pd/studentPc", "http://pd:8080/event", false},
      {"lower case", file("<in-use>qa</in-use>\r\n"), PD, Configure::DefaultBaseUrl(PD), Configure::DefaultBiUrl(PD),
       true},
      {"unknown", file("<in-use>XX</in-use>\r\n"), PD, Configure::DefaultBaseUrl(PD), Configure::DefaultBiUrl(PD),
       true},
      {"ill-formed", "<root>\r\n" + envs, PD, Configure::DefaultBaseUrl(PD), Configure::DefaultBiUrl(PD), true},
      {"no root", "<cfg/>", PD, Configure::DefaultBaseUrl(PD), Configure::DefaultBiUrl(PD), true},
      {"empty file", "\r\n", PD, Configure::DefaultBaseUrl(PD), Configure::DefaultBiUrl(PD), true},
      {"attributes missing", "<root><QA/><in-use>QA</in-use></root>", QA, "", "", false},
      // The old production address moves to the current one; the event
      // address is still the file's.
      {"previous production", old_pd, PD, Configure::DefaultBaseUrl(PD), "http://old:8080/event", true},
  };
  testing_support::TempDataRoot root;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root.path() + "/cfg-v2.xml";
    unlink(path.c_str());
    if (!c.content.empty() || c.name != "missing") WriteBytes(path, c.content);
    Configure configure(Utf8ToWide(path));
    EXPECT_EQ(configure.GetEnvironment(), c.environment);
    EXPECT_EQ(configure.GetBaseUrl(), c.base);
    EXPECT_EQ(configure.GetBiUrl(), c.bi);
    // In the previous production row the object keeps the event address it has read, while the
    // file already holds the built-in one, so getter and file differ until the next load.
    EXPECT_EQ(ReadBytes(path), c.reset ? DefaultFile() : c.content);
  }
}

// A missing mediaUrl-st falls back to the built-in page and the file isn't rewritten, whereas a
// missing base address reads as empty.
TEST(Configure, MediaStartPageIsTheEnvironmentsSetting) {
  testing_support::TempDataRoot root;
  const std::string path = root.path() + "/cfg-v2.xml";
  const struct {
    std::string file;
    std::string media;
  } cases[] = {
      {"<root><QA baseUrl-st=\"b\" mediaUrl-st=\"http://m/q.html\"/><in-use>QA</in-use></root>", "http://m/q.html"},
      // A file from before the setting: the environment's built-in page.
      {"<root><QA baseUrl-st=\"b\"/><in-use>QA</in-use></root>", Configure::DefaultMediaUrl(QA)},
      {"<root><PD baseUrl-st=\"b\"/><in-use>PD</in-use></root>", Configure::DefaultMediaUrl(PD)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(path, c.file);
    EXPECT_EQ(Configure(Utf8ToWide(path)).GetMediaUrl(), c.media);
    EXPECT_EQ(ReadBytes(path), c.file);
  }
  EXPECT_EQ(Configure::DefaultMediaUrl(PD).rfind("https://", 0), 0u);
  EXPECT_NE(Configure::DefaultMediaUrl(PD), Configure::DefaultMediaUrl(QA));
}

TEST(Configure, ServiceVariablePointsBothAddressesAtTheService) {
  testing_support::TempDataRoot root;
  // The variable is read while Configure is constructed: it is unset before the getters are
  // called, and they still answer with the service. Unsetting it at once also keeps it out of the
  // other tests.
  setenv(kServiceUrlEnv, "http://127.0.0.1:5555/", 1);
  Configure configure;
  unsetenv(kServiceUrlEnv);
  // The stand-in answers the business paths at its root.
  EXPECT_EQ(configure.GetBaseUrl(), "http://127.0.0.1:5555");
  // The slash at the end of the variable's value is dropped, so adding /event gives no double
  // slash.
  EXPECT_EQ(configure.GetBiUrl(), "http://127.0.0.1:5555/event");
  EXPECT_EQ(configure.GetMediaUrl(), "http://127.0.0.1:5555/media/index.html");
  EXPECT_EQ(configure.GetEnvironment(), PD);
  EXPECT_EQ(ReadBytes(ConfigFolder() + "cfg-v2.xml"), DefaultFile());  // the file keeps its own

  Configure plain;
  EXPECT_EQ(plain.GetBaseUrl(), Configure::DefaultBaseUrl(PD));
}

// ---------------------------------------------------------------------------

std::string LoginFile(const std::string& account, const std::string& pwd, const std::string& autologin,
                      const std::string& remember) {
  return "<login>\r\n<cfg account=\"" + account + "\" pwd=\"" + pwd + "\" auto=\"" + autologin + "\" remember=\"" +
         remember + "\"/>\r\n</login>\r\n";
}

std::string PwdAttribute(const std::string& file) {
  const size_t at = file.find("pwd=\"") + 5;
  return file.substr(at, file.find('"', at) - at);
}

// googletest builds a new fixture for each test, so root_ gives each one its own data folder, and
// Path() points inside it.
class LoginCfgerTest : public ::testing::Test {
 protected:
  std::string Path() const { return ConfigFolder() + "login-st.xml"; }
  testing_support::TempDataRoot root_;
};

TEST_F(LoginCfgerTest, FirstStartWritesTheDefaults) {
  LoginCfger cfg;
  EXPECT_EQ(cfg.GetPath(), ConfigFolder() + "/login-st.xml");
  EXPECT_EQ(ReadBytes(Path()), LoginFile("", "", "0", "1"));
  EXPECT_EQ(cfg.GetAccount(), L"");
  EXPECT_EQ(cfg.GetPassword(), L"");
  EXPECT_TRUE(cfg.remember);
  EXPECT_FALSE(cfg.auto_login);
}

TEST_F(LoginCfgerTest, RememberedLoginRoundTripsWithTheProtectedPassword) {
  const std::wstring password = L"s3cret 密码";
  {
    LoginCfger cfg;
    cfg.remember = true;
    cfg.auto_login = true;
    // The flags are plain fields, so setting one writes nothing by itself. SetPassword does write,
    // as the check after the empty password below shows.
    cfg.WriteXml();
    cfg.SetAccount(L"13800000000");
    cfg.SetPassword(password);
  }
  const std::string file = ReadBytes(Path());
  const std::string pwd = PwdAttribute(file);
  ASSERT_FALSE(pwd.empty());
  EXPECT_NE(pwd, "czNjcmV0IOWvhueggQ==");  // not the plain Base64 text
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_EQ(file, LoginFile("13800000000", pwd, "1", "1"));

  LoginCfger again;
  EXPECT_EQ(again.GetAccount(), L"13800000000");
  EXPECT_EQ(again.GetPassword(), password);
  EXPECT_TRUE(again.remember);
  EXPECT_TRUE(again.auto_login);
  EXPECT_EQ(again.GetStoredPassword(), Utf8ToWide(pwd));

  again.SetPassword(L"");
  EXPECT_EQ(PwdAttribute(ReadBytes(Path())), "");
}

TEST_F(LoginCfgerTest, OlderPlainFormIsReadAndProtectedAtTheNextWrite) {
  const std::string old_pwd = "b2xkIHBhc3M=";  // Base64 of "old pass"
  WriteBytes(Path(), LoginFile("139", old_pwd, "0", "1"));
  {
    LoginCfger cfg;
    EXPECT_EQ(cfg.GetPassword(), L"old pass");
    EXPECT_EQ(ReadBytes(Path()), LoginFile("139", old_pwd, "0", "1"));  // reading writes nothing
    // The account is the one already stored, so the call only brings about a write, and that write
    // turns the plain pwd into the longer protected form.
    cfg.SetAccount(L"139");
  }
  const std::string pwd = PwdAttribute(ReadBytes(Path()));
  EXPECT_NE(pwd, old_pwd);
  EXPECT_GT(pwd.size(), old_pwd.size());
  LoginCfger again;
  EXPECT_EQ(again.GetPassword(), L"old pass");
}

// SetPassword is called, yet pwd stays empty in the file, while the account is still kept. The
// flag is cleared before the setters, so no write sees it on.
TEST_F(LoginCfgerTest, WithRememberOffNoPasswordReachesTheFile) {
  LoginCfger cfg;
  cfg.remember = false;
  cfg.SetAccount(L"139");
  cfg.SetPassword(L"typed");
  EXPECT_EQ(ReadBytes(Path()), LoginFile("139", "", "0", "0"));
  LoginCfger again;
  EXPECT_EQ(again.GetPassword(), L"");
  EXPECT_FALSE(again.remember);
}

// The value is read the way atoi does it: leading blanks are skipped and what follows the digits
// is ignored, so " 3x" is 3 and true, while -1 and text without digits are false. Writing turns 2
// into 1.
TEST_F(LoginCfgerTest, FlagValuesReadAsPositiveNumbersAndWriteBackAsZeroOrOne) {
  const struct {
    std::string stored;
    bool value;
  } cases[] = {{"1", true}, {"2", true}, {"0", false}, {"-1", false}, {"abc", false}, {"", false}, {" 3x", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteBytes(Path(), LoginFile("a", "", c.stored, c.stored));
    LoginCfger cfg;
    EXPECT_EQ(cfg.auto_login, c.value);
    EXPECT_EQ(cfg.remember, c.value);
    cfg.WriteXml();
    const std::string flag = c.value ? "1" : "0";
    EXPECT_EQ(ReadBytes(Path()), LoginFile("a", "", flag, flag));
  }
}

// The right root element makes the file usable even without cfg: the defaults apply in memory but
// aren't written, unlike for the files in the next test.
TEST_F(LoginCfgerTest, LoginWithoutCfgIsReadAndLeftAlone) {
  const std::string text = "<login>\r\n</login>\r\n";
  WriteBytes(Path(), text);
  LoginCfger cfg;
  EXPECT_EQ(ReadBytes(Path()), text);
  EXPECT_TRUE(cfg.remember);
  EXPECT_EQ(cfg.GetAccount(), L"");
}

TEST_F(LoginCfgerTest, UnusableFilesAreReplacedWithTheDefaults) {
  for (const std::string text : {"<login><cfg account=\"x\"/>", "<other/>", "", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    WriteBytes(Path(), text);
    LoginCfger cfg;
    EXPECT_EQ(ReadBytes(Path()), LoginFile("", "", "0", "1"));
  }
}

TEST_F(LoginCfgerTest, PasswordsThatDoNotOpenReadAsEmpty) {
  // Not Base64; a blob of the protected form that does not authenticate.
  const std::string forged = "AQ" + std::string(54, 'A');
  for (const std::string pwd : {"!!!", forged.c_str()}) {
    SCOPED_TRACE(pwd);
    WriteBytes(Path(), LoginFile("a", pwd, "0", "1"));
    LoginCfger cfg;
    EXPECT_EQ(cfg.GetPassword(), L"");
  }
  // Sealed under a key that has since gone.
  {
    LoginCfger cfg;
    cfg.SetPassword(L"secret");
    ASSERT_EQ(cfg.GetPassword(), L"secret");
  }
  // The unlink has to succeed, which also proves that sealing put the key at this path. The next
  // object can't open the stored password and answers with an empty one instead of failing.
  ASSERT_EQ(unlink((root_.path() + "/tvrjorvo_st/protect.key").c_str()), 0);
  LoginCfger later;
  EXPECT_EQ(later.GetPassword(), L"");
}

// ---------------------------------------------------------------------------

class PdfCacheListTest : public ::testing::Test {
 protected:
  testing_support::TempDataRoot root_;
};

// An entry is identified by id and file together. Marking one as done keeps it in memory at its
// place but drops it from the file, so a restart loads only the uploads that are still open.
TEST_F(PdfCacheListTest, FileKeepsTheUploadsThatHaveNotSucceeded) {
  const std::string path = NormalizePath(ConfigFolder()) + "/13800000000.xml";
  {
    PdfCacheList list("13800000000");
    EXPECT_EQ(list.GetPath(), path);
    EXPECT_EQ(ReadBytes(path), "<root/>\r\n");
    list.SetEntry(0, "c1", "/tmp/a.pdf");
    EXPECT_EQ(ReadBytes(path), "<root>\r\n<pdf id=\"c1\" file=\"/tmp/a.pdf\" success=\"0\"/>\r\n</root>\r\n");
    list.SetEntry(0, "c1", "/tmp/b.pdf");  // same id, another file: its own entry
    list.SetEntry(1, "c1", "/tmp/a.pdf");
    EXPECT_EQ(ReadBytes(path), "<root>\r\n<pdf id=\"c1\" file=\"/tmp/b.pdf\" success=\"0\"/>\r\n</root>\r\n");
    ASSERT_EQ(list.GetEntries().size(), 2u);
    EXPECT_EQ(list.GetEntries()[0].success, 1);
    EXPECT_EQ(list.GetEntries()[1].success, 0);
  }
  PdfCacheList after_restart("13800000000");
  ASSERT_EQ(after_restart.GetEntries().size(), 1u);
  EXPECT_EQ(after_restart.GetEntries()[0].file, "/tmp/b.pdf");
  EXPECT_EQ(after_restart.GetEntries()[0].id, "c1");
}

TEST_F(PdfCacheListTest, UnusableFileIsReplacedByAnEmptyList) {
  const std::string path = NormalizePath(ConfigFolder()) + "/u.xml";
  WriteBytes(path, "<root><pdf id=\"x\"");
  PdfCacheList list("u");
  EXPECT_TRUE(list.GetEntries().empty());
  EXPECT_EQ(ReadBytes(path), "<root/>\r\n");
}

// Slashes, backslashes and colons become underscores, so ../../evil turns into .._.._evil. A name
// that is empty or just two dots gets an underscore in front: _ and .. and .xml make _...xml. The
// result has no separator left that could lead out of the folder.
TEST_F(PdfCacheListTest, NamesStayOneFileInsideTheConfigFolder) {
  const std::string folder = NormalizePath(ConfigFolder());
  const struct {
    std::string name, file;
  } cases[] = {{"../../evil", "/.._.._evil.xml"}, {"..", "/_...xml"}, {"", "/_.xml"}, {"a\\b:c", "/a_b_c.xml"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfCacheList list(c.name);
    EXPECT_EQ(list.GetPath(), folder + c.file);
    EXPECT_EQ(ReadBytes(list.GetPath()), "<root/>\r\n");
  }
}

}  // namespace
