/*
 * Runs the upload SDK against a local DevServer and compares its return codes, and in several
 * tests what the server recorded, with what was sent. One server serves the whole suite, so its
 * list of received uploads grows from test to test; tests that look at it take its size first and
 * compare against that. The upload address reaches the SDK through DRELV_UPLOAD_URL, set before
 * each test and cleared after it, or through upload.json in the config folder. A test that needs
 * another address changes one of these first and calls init_upload_sdk afterwards.
 */
#include "drelv.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "testing/devserver_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DevServer;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// An address where nothing listens: a port the system just handed out and
// took back.
std::string DeadUrl() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed sin_port asks the system for a free port. Only getsockname can tell which one it
  // was, and it has to be asked before the close.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/sdkLogUpload";
}

Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  // The result and the error text are not looked at, so a body that is not JSON shows up only in
  // the checks made on the returned value.
  Json::parseFromStream(builder, in, &root, &errors);
  return root;
}

class DrelvTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<DevServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // The process id keeps test runs side by side apart. Tests of one process reuse the same name,
    // which works because TearDown removes the folder.
    folder_ = fs::temp_directory_path() / ("drelv-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "config");
    setenv("DRELV_UPLOAD_URL", UploadUrl().c_str(), 1);
  }
  void TearDown() override {
    // The SDK is process-wide, so it has to be shut down here: RefusesWhatItCannotSend expects
    // DRELV_ERR_NOT_READY before its own init.
    destroy_upload_sdk();
    unsetenv("DRELV_UPLOAD_URL");
    fs::remove_all(folder_);
  }

  static std::string UploadUrl() { return server_->base_url() + "/sdkLogUpload"; }
  std::string Config() const { return (folder_ / "config").string(); }
  std::string MakeFile(const std::string& name, const std::string& content) const {
    const std::string path = (folder_ / name).string();
    WriteAll(path, content);
    return path;
  }
  // The uploads recorded so far, oldest first: with `before` entries ahead of an upload, the new
  // one is at index `before`.
  static Json::Value Received() {
    std::string body;
    server_->Get("/_test/drelv/received", &body);
    return ParseJson(body);
  }
  static void QueueReply(int status, const std::string& body) {
    server_->Post("/_test/drelv/reply?status=" + std::to_string(status), body);
  }

  static std::unique_ptr<DevServer> server_;
  fs::path folder_;
};

std::unique_ptr<DevServer> DrelvTest::server_;

TEST_F(DrelvTest, UploadsTheFileWithItsHeaders) {
  ASSERT_TRUE(init_upload_sdk(folder_.string() + "/", Config(), nullptr, "qa"));
  // 9 + 300000 + 4 = 300013 bytes, so the comparison covers a long body as well as its line
  // breaks.
  const std::string content = std::string("line one\n") + std::string(300000, 'x') + "\nend";
  const std::string path = MakeFile("a.log.1_5_v2.txt", content);
  const size_t before = Received().size();

  // X-Empty only has to leave the upload working; what arrives for it is not checked.
  const std::map<std::string, std::string> headers = {
      {"X-Key-Uid", "42"}, {"X-Tavrin-User-Name", "张三"}, {"Forward-Service-Name", "default"}, {"X-Empty", ""}};
  EXPECT_EQ(0, upload_file(path, headers));

  Json::Value received = Received();
  ASSERT_EQ(before + 1, received.size());
  const Json::Value& entry = received[static_cast<Json::ArrayIndex>(before)];
  EXPECT_EQ("a.log.1_5_v2.txt", entry["file_name"].asString());
  EXPECT_EQ(content, ReadAll(server_->store() + "/drelv/" + entry["stored"].asString()));
  EXPECT_EQ("42", entry["headers"]["X-Key-Uid"].asString());
  EXPECT_EQ("张三", entry["headers"]["X-Tavrin-User-Name"].asString());
  EXPECT_EQ("default", entry["headers"]["Forward-Service-Name"].asString());
}

TEST_F(DrelvTest, LineBreaksInAValueCannotAddAHeader) {
  ASSERT_TRUE(init_upload_sdk(folder_.string(), Config(), nullptr, "qa"));
  const size_t before = Received().size();
  EXPECT_EQ(0, upload_file(MakeFile("b.txt", "b"), {{"X-Key-Uid", "7\r\nX-Injected: yes"}}));
  Json::Value received = Received();
  ASSERT_EQ(before + 1, received.size());
  const Json::Value& headers = received[static_cast<Json::ArrayIndex>(before)]["headers"];
  // The CR and LF are dropped and the rest stays, so the would-be header ends up as plain text
  // inside the first value.
  EXPECT_EQ("7X-Injected: yes", headers["X-Key-Uid"].asString());
  EXPECT_FALSE(headers.isMember("X-Injected"));
}

TEST_F(DrelvTest, RefusesWhatItCannotSend) {
  EXPECT_EQ(DRELV_ERR_NOT_READY, upload_file(MakeFile("c.txt", "c"), {}));
  ASSERT_TRUE(init_upload_sdk(folder_.string(), Config(), nullptr, nullptr));
  const size_t before = Received().size();
  EXPECT_EQ(DRELV_ERR_FILE, upload_file((folder_ / "missing.txt").string(), {}));
  // A folder exists but is not a file to send, so it gets the same code as a missing path.
  EXPECT_EQ(DRELV_ERR_FILE, upload_file(folder_.string(), {}));
  EXPECT_EQ(DRELV_ERR_FILE, upload_file("", {}));
  // Names are treated more strictly than values: a line break in a value is removed, one in a name
  // refuses the upload.
  for (const char* name : {"", "Bad Name", "X:Y", "X-\r\nY"})
    EXPECT_EQ(DRELV_ERR_ARGUMENT, upload_file(MakeFile("c.txt", "c"), {{name, "v"}})) << name;
  EXPECT_EQ(before, Received().size());

  destroy_upload_sdk();
  EXPECT_EQ(DRELV_ERR_NOT_READY, upload_file(MakeFile("c.txt", "c"), {}));
}

TEST_F(DrelvTest, ServerRefusalsComeBackAsCodes) {
  ASSERT_TRUE(init_upload_sdk(folder_.string(), Config(), nullptr, "pd"));
  const std::string path = MakeFile("d.txt", "d");
  struct Case {
    int status;
    std::string body;
    int expected;
  };
  // A status other than 200 is itself the result. With 200 the body's "code" decides, so quota
  // gives 7, and a body without a readable code gives DRELV_ERR_REPLY.
  const Case cases[] = {
      {500, "{\"code\":500}", 500},
      {404, "", 404},
      {200, "{\"code\":7,\"msg\":\"quota\"}", 7},
      {200, "not json", DRELV_ERR_REPLY},
      {200, "{\"msg\":\"no code\"}", DRELV_ERR_REPLY},
      {200, "{\"code\":0}", 0},
  };
  for (const Case& c : cases) {
    QueueReply(c.status, c.body);
    EXPECT_EQ(c.expected, upload_file(path, {})) << c.status << " " << c.body;
  }
}

TEST_F(DrelvTest, NoServerIsATransferError) {
  setenv("DRELV_UPLOAD_URL", DeadUrl().c_str(), 1);
  ASSERT_TRUE(init_upload_sdk(folder_.string(), Config(), nullptr, "qa"));
  // The curl error is subtracted from the base code. CURLE_COULDNT_CONNECT is 7, so the result is
  // DRELV_ERR_TRANSFER - 7 and the cause can be worked back from it.
  EXPECT_EQ(DRELV_ERR_TRANSFER - CURLE_COULDNT_CONNECT, upload_file(MakeFile("e.txt", "e"), {}));
}

TEST_F(DrelvTest, AddressComesFromTheSettingsFileUnlessTheEnvironmentSetsIt) {
  unsetenv("DRELV_UPLOAD_URL");
  WriteAll(Config() + "/upload.json", "{\"log_upload_url\":\"" + UploadUrl() + "\",\"connect_timeout_s\":5}");
  // The config folder is given with a trailing slash here and without one below; both have to find
  // upload.json.
  ASSERT_TRUE(init_upload_sdk(folder_.string(), Config() + "/", nullptr, "qa"));
  const size_t before = Received().size();
  EXPECT_EQ(0, upload_file(MakeFile("f.txt", "f"), {}));
  EXPECT_EQ(before + 1, Received().size());

  // The environment wins over the file.
  setenv("DRELV_UPLOAD_URL", DeadUrl().c_str(), 1);
  // A second init without a destroy in between has to take up the new address.
  ASSERT_TRUE(init_upload_sdk(folder_.string(), Config(), nullptr, "qa"));
  EXPECT_EQ(DRELV_ERR_TRANSFER - CURLE_COULDNT_CONNECT, upload_file(MakeFile("f.txt", "f"), {}));

  // An address the file empties out leaves the SDK without a server.
  unsetenv("DRELV_UPLOAD_URL");
  WriteAll(Config() + "/upload.json", "{\"log_upload_url\":\"\"}");
  // The failed init also ends the earlier working setup, as the upload after it shows.
  EXPECT_FALSE(init_upload_sdk(folder_.string(), Config(), nullptr, "qa"));
  EXPECT_EQ(DRELV_ERR_NOT_READY, upload_file(MakeFile("f.txt", "f"), {}));
}

}  // namespace
