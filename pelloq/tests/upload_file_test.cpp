/*
 * Runs whole uploads through CFileUploader against a development server and checks every trace
 * they leave. A test writes a file with its record, calls Upload, then compares the bytes the
 * server stored, the chunk requests it saw, the offset saved in the record, the log text and the
 * tracked codes. A stop request that counts accepted chunks cuts an upload off at a known point,
 * so that resuming from the saved offset can be tested. Server faults are scripted through control
 * paths under /_test. The last test calls the parsing and address helpers directly, without a
 * server.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "CFileUploader.h"
#include "test_util.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

// POSIX leaves it to the program to declare environ; StartQuiet hands it to the programs it
// starts.
extern char** environ;

namespace {

using Kavmo::CFileUploader;
using Kavmo::MediaUploadRecord;
using pelloq_test::ParseJson;
using pelloq_test::RandomBytes;
using pelloq_test::ReadAll;
using pelloq_test::WaitFor;
using pelloq_test::WriteAll;

// Each test gets its own data folder, server, log, tracker and uploader. The course is c1
// throughout, which is why the tracked order id reads pdc1.
class UploadFileTest : public ::testing::Test {
 protected:
  // The tracker gets its settings before it starts, and the log is open before an uploader is
  // built on it.
  void SetUp() override {
    settings_.tracking_url = server_.base_url() + "/tracking";
    settings_.ping_host = "127.0.0.1";
    track_.SetSettings(settings_);
    track_.SetEnvironment(3);
    track_.SetOrderId("c1");
    ASSERT_TRUE(track_.Start());
    ASSERT_TRUE(log_.Init(folder()));
    uploader_ = MakeUploader();
  }

  std::unique_ptr<CFileUploader> MakeUploader() {
    auto uploader = std::make_unique<CFileUploader>(log_, track_);
    uploader->SetSettings(settings_);
    // Each call counts one accepted chunk. With a limit of 2 the first call answers false and the
    // second true, which stops the upload. A negative limit turns stopping off, and the short
    // circuit then leaves accepted_ untouched.
    uploader->SetStopRequest([this] { return stop_after_chunks_ >= 0 && ++accepted_ >= stop_after_chunks_; });
    // EXPECT is used because ASSERT can only stand in a function that returns void.
    EXPECT_TRUE(uploader->OpenStore(folder()));
    return uploader;
  }

  std::string folder() const { return root_.path() + "/"; }
  std::string url() const { return server_.base_url() + "/upload"; }

  // Writes the file and its record; returns the content.
  std::string AddFile(const std::string& name, size_t size, const std::string& type = "4",
                      const std::string& address = "") {
    // The seed follows from the size, so files of different sizes differ in content while a rerun
    // repeats the same bytes.
    std::string content = RandomBytes(size, static_cast<unsigned>(size) + 7);
    WriteAll(folder() + name, content);
    MediaUploadRecord r;
    r.file_name = name;
    r.course_id = "c1";
    r.uid = "42";
    r.role = "0";
    r.type = type;
    r.server_addr = address.empty() ? url() : address;
    EXPECT_TRUE(uploader_->RecordStore().Insert(r));
    return content;
  }

  // Reads the record from the store on every call, so a test sees the offset and address that were
  // really saved. A missing record adds a failure and returns an empty one, letting the test run
  // on.
  MediaUploadRecord Stored(const std::string& name) {
    std::vector<MediaUploadRecord> all;
    uploader_->RecordStore().FetchAll(&all);
    for (const auto& r : all) {
      if (r.file_name == name) return r;
    }
    ADD_FAILURE() << "no record " << name;
    return MediaUploadRecord();
  }

  // Passes on the freshly read record, so the upload starts from the saved offset and address.
  bool Upload(const std::string& name) { return uploader_->UploadFile(Stored(name)); }

  std::string Received(const std::string& name, const std::string& type = "4") {
    // The server's folder is the course id followed directly by the type, so c1 and 4 give c14,
    // the same text as the Session-ID header.
    return ReadAll(server_.store() + "/upload/c1" + type + "/" + name);
  }

  Json::Value Chunks() {
    std::string body;
    EXPECT_EQ(server_.Get("/_test/upload/chunks", &body), 200);
    return ParseJson(body);
  }

  std::vector<std::string> Ranges() {
    std::vector<std::string> ranges;
    for (const auto& c : Chunks()) ranges.push_back(c["headers"]["X-Content-Range"].asString());
    return ranges;
  }

  void Control(const std::string& path, const std::string& body = "") {
    ASSERT_EQ(server_.Post(path, body), 200) << path;
  }

  Json::Value Events() {
    std::string body;
    EXPECT_EQ(server_.Get("/_test/tracking/events", &body), 200);
    return ParseJson(body)["events"];
  }

  // Waits for the tracker to deliver, then the result codes in order.
  std::vector<int> TrackedCodes(size_t count) {
    // Waits for at least count events but returns all that have arrived, so an extra one makes the
    // caller's comparison fail.
    EXPECT_TRUE(WaitFor([&] { return Events().size() >= count; })) << Events();
    std::vector<int> codes;
    for (const auto& e : Events()) codes.push_back(e["body"]["code"].asInt());
    return codes;
  }

  // Returns the whole log so far, including lines from earlier uploads in the same test.
  std::string LogText() { return ReadAll(log_.log_folder() + log_.current_file_name()); }

  testing_support::TempDataRoot root_;
  testing_support::DevServer server_;
  Kavmo::UploaderSettings settings_ = pelloq_test::ShippedSettings();
  Kavmo::UploaderLog log_;
  Kavmo::CTrackImpl track_;
  // Declared after the log, tracker, server and folder, so it is destroyed before them.
  std::unique_ptr<CFileUploader> uploader_;
  int stop_after_chunks_ = -1;
  int accepted_ = 0;
};

TEST_F(UploadFileTest, FilesOfEverySizeArriveByteForByte) {
  // Chunks hold 262144 bytes. The last file has 5243003 bytes, which makes 20 full chunks and one
  // of 123 bytes. An empty file still takes one request.
  struct Case {
    const char* name;
    size_t size;
    size_t chunks;
  } cases[] = {
      {"empty.c1.0.mp3", 0, 1},
      {"one.c1.0.mp3", 1, 1},
      {"chunk.c1.0.mp3", 262144, 1},
      {"two.c1.0.mp3", 524288, 2},
      {"several.c1.0.mp3", 5 * 1048576 + 123, 21},
  };
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::string partly = "INFO: Upload partly suc.";
  for (const auto& c : cases) {
    // Clears the server's list, so that Chunks() below holds this file's requests alone.
    Control("/_test/upload/reset");
    std::string content = AddFile(c.name, c.size);
    const size_t lines_before = count(LogText(), partly);
    ASSERT_TRUE(Upload(c.name)) << c.name << "\n" << LogText();
    // A plain comparison inside EXPECT_TRUE keeps megabytes of binary data out of a failure
    // message.
    EXPECT_TRUE(Received(c.name) == content) << c.name;
    // Every accepted chunk has its line, all before the one of success.
    const std::string log = LogText();
    // The final chunk ends the upload and gets the success line instead of this one, so 21 chunks
    // leave 20 such lines. Lines of earlier files are subtracted.
    EXPECT_EQ(count(log, partly) - lines_before, c.chunks - 1) << c.name;
    const size_t succeeded = log.find(std::string("upload file succeed for ") + c.name);
    ASSERT_NE(succeeded, std::string::npos) << c.name;
    EXPECT_EQ(log.find(partly, succeeded), std::string::npos) << c.name;
    Json::Value chunks = Chunks();
    EXPECT_EQ(chunks.size(), c.chunks) << c.name;
    for (const auto& chunk : chunks) {
      EXPECT_TRUE(chunk["auth_ok"].asBool());
      EXPECT_TRUE(chunk["verify_ok"].asBool());
      EXPECT_EQ(chunk["course_id"].asString(), "c1");
      EXPECT_EQ(chunk["uid"].asString(), "42");
      const Json::Value& h = chunk["headers"];
      EXPECT_EQ(h["Session-ID"].asString(), "c14");
      EXPECT_EQ(h["Content-Type"].asString(), "application/octet-stream");
      EXPECT_EQ(h["Content-Disposition"].asString(), std::string("attachment; filename=\"") + c.name + "\"");
      EXPECT_EQ(h["X-Tavrin-File-Type"].asString(), "4");
      EXPECT_EQ(h["X-Tavrin-Type"].asString(), "2");
      // An MD5 sum written in hexadecimal has 32 digits.
      EXPECT_EQ(h["X-File-Md5"].asString().size(), 32u);
    }
  }
}

TEST_F(UploadFileTest, TwoChunkRangesSavedOffsetAndTracking) {
  std::string content = AddFile("a.c1.0.mp3", 524288);
  stop_after_chunks_ = 1;  // stop after the first accepted chunk
  EXPECT_FALSE(Upload("a.c1.0.mp3"));
  EXPECT_NE(LogText().find("Warning: Upload stopped!!"), std::string::npos);
  // The accepted chunk's line is written before the stop's.
  const std::string log = LogText();
  const size_t accepted = log.find("INFO: Upload partly suc. uploaded_offset:0, return_next_offset:262144");
  ASSERT_NE(accepted, std::string::npos) << log;
  EXPECT_LT(accepted, log.find("Warning: Upload stopped!!"));
  MediaUploadRecord saved = Stored("a.c1.0.mp3");
  EXPECT_EQ(saved.offset, 262144u);
  EXPECT_EQ(saved.server_addr, "http://127.0.0.1:" + std::to_string(server_.port()) + "/upload");

  // A restart: a new uploader over the same store resumes at the saved byte.
  stop_after_chunks_ = -1;
  // The new uploader opens the store before the assignment destroys the old one, so for a moment
  // both have it open.
  uploader_ = MakeUploader();
  ASSERT_TRUE(Upload("a.c1.0.mp3"));
  // Range ends are inclusive: the first 262144 bytes are 0-262143. The second range shows that the
  // accepted chunk was not sent again.
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes 0-262143/524288", "bytes 262144-524287/524288"}));
  EXPECT_TRUE(Received("a.c1.0.mp3") == content);

  std::vector<int> codes = TrackedCodes(2);
  // An accepted chunk that leaves more to send is tracked as 201, the completed file as 0.
  ASSERT_EQ(codes, (std::vector<int>{201, 0}));
  Json::Value events = Events();
  EXPECT_EQ(events[0]["body"]["step"].asInt(), 602);
  EXPECT_EQ(events[0]["body"]["mark"]["ratio"].asInt(), 0);
  EXPECT_EQ(events[0]["body"]["mark"]["file_size"].asInt(), 524288);
  EXPECT_EQ(events[1]["body"]["mark"]["ratio"].asInt(), 100);
  EXPECT_EQ(events[0]["order_id"].asString(), "pdc1");
  // The credential never reaches the log.
  const std::string& credential = settings_.upload_credential;
  // The colon must be there for the next check to mean anything: without one, npos + 1 wraps to 0
  // and the whole credential would be searched for instead of the part after the colon.
  ASSERT_NE(credential.find(':'), std::string::npos);
  EXPECT_EQ(LogText().find(credential.substr(credential.find(':') + 1)), std::string::npos);
}

TEST_F(UploadFileTest, InterruptedByAServerRestartStartsOverAndCompletes) {
  // The size makes four chunks, three full ones and one of 10 bytes, of which two are accepted
  // before the stop.
  std::string content = AddFile("b.c1.1.mp3", 3 * 262144 + 10, "5");
  stop_after_chunks_ = 2;
  EXPECT_FALSE(Upload("b.c1.1.mp3"));
  EXPECT_EQ(Stored("b.c1.1.mp3").offset, 524288u);

  Control("/_test/upload/restart");
  stop_after_chunks_ = -1;
  uploader_ = MakeUploader();
  // The server no longer knows the file: 400, the offset goes back to 0.
  EXPECT_FALSE(Upload("b.c1.1.mp3"));
  EXPECT_EQ(Stored("b.c1.1.mp3").offset, 0u);
  EXPECT_NE(LogText().find("Error: upload failed, response: 4002, msg: no partial upload to continue"), std::string::npos);
  ASSERT_TRUE(Upload("b.c1.1.mp3"));
  EXPECT_TRUE(Received("b.c1.1.mp3", "5") == content);
  // The first two 201s come from the stopped upload and 210 from the refused continuation. The
  // remaining 201, 201, 201, 0 are the four chunks of the full upload.
  EXPECT_EQ(TrackedCodes(7), (std::vector<int>{201, 201, 210, 201, 201, 201, 0}));
  EXPECT_EQ(Events()[0]["body"]["step"].asInt(), 612);
}

TEST_F(UploadFileTest, AnOffsetBehindTheServerIsPutRightByItsAnswer) {
  // As after a lost commit: the store says 0, the server holds two chunks.
  std::string content = AddFile("d.c1.0.mp3", 3 * 262144 + 5);
  stop_after_chunks_ = 2;
  EXPECT_FALSE(Upload("d.c1.0.mp3"));
  ASSERT_EQ(Stored("d.c1.0.mp3").offset, 524288u);
  // Puts the saved offset back to 0 by hand while the server keeps its 524288 bytes.
  ASSERT_TRUE(uploader_->RecordStore().UpdateOffset(Stored("d.c1.0.mp3"), 0, url()));
  stop_after_chunks_ = -1;
  ASSERT_TRUE(Upload("d.c1.0.mp3"));
  // The first two ranges belong to the stopped upload. The third repeats the start, the server
  // answers with how far it really is, and the upload jumps to 524288. The file has 786437 bytes,
  // so the last range carries 5.
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes 0-262143/786437", "bytes 262144-524287/786437",
                                                "bytes 0-262143/786437", "bytes 524288-786431/786437",
                                                "bytes 786432-786436/786437"}));
  EXPECT_TRUE(Received("d.c1.0.mp3") == content);
}

TEST_F(UploadFileTest, ADroppedConnectionResetsTheOffsetAndTellsThePingApart) {
  AddFile("c.c1.0.mp3", 524288);
  stop_after_chunks_ = 1;
  EXPECT_FALSE(Upload("c.c1.0.mp3"));
  ASSERT_EQ(Stored("c.c1.0.mp3").offset, 262144u);
  stop_after_chunks_ = -1;

  // LastRtt is 0 until a ping has finished, so the count is awaited first; otherwise the check
  // below would pass without any ping having succeeded.
  ASSERT_TRUE(WaitFor([&] { return track_.Ping().PingCount() >= 1; }));
  ASSERT_NE(track_.Ping().LastRtt(), -1) << "loopback ping expected to work";
  Control("/_test/upload/drop?count=5");
  EXPECT_FALSE(Upload("c.c1.0.mp3"));
  EXPECT_EQ(Stored("c.c1.0.mp3").offset, 0u);
  EXPECT_NE(Stored("c.c1.0.mp3").server_addr.find("/upload"), std::string::npos);
  EXPECT_NE(LogText().find("curl_easy_perform() failed: "), std::string::npos);
  std::vector<int> codes = TrackedCodes(2);
  // With the ping working, a failed transfer is tracked as 211; without it, as 209, which the next
  // test covers.
  EXPECT_EQ(codes.back(), 211);
  // 52 is curl's CURLE_GOT_NOTHING: the server closed the connection without answering.
  EXPECT_EQ(Events()[1]["body"]["mark"]["code"].asInt(), 52);
}

TEST_F(UploadFileTest, ATransferErrorWithoutNetworkIsTracked209) {
  // The tracker already runs from SetUp, and a second Start would be refused, so it is stopped to
  // take the new ping host. Only the ping fails this way: uploads and tracking still go to
  // loopback.
  track_.Stop();
  settings_.ping_host = "255.255.255.255";
  track_.SetSettings(settings_);
  ASSERT_TRUE(track_.Start());
  ASSERT_TRUE(WaitFor([&] { return track_.Ping().LastRtt() == -1; }));
  AddFile("d.c1.0.mp3", 1000);
  Control("/_test/upload/drop?count=5");
  EXPECT_FALSE(Upload("d.c1.0.mp3"));
  EXPECT_EQ(TrackedCodes(1), (std::vector<int>{209}));
}

// Each scripted answer meets the second chunk of a half-sent file. Where the HTTP status itself is
// the error, it becomes the detail code. A 201 whose body is unusable gives -1 when the range does
// not parse, -2 when its total differs from the file size (999 against 524288) and -3 when it ends
// past the file. Of these answers only the 400 sets the saved offset back to 0.
TEST_F(UploadFileTest, ServerAnswersThatEndTheUpload) {
  struct Case {
    const char* control;
    const char* body;
    uint32_t offset_after;  // stored offset after the failed call; it starts at 262144
    int detail_code;
    const char* logged;
  } cases[] = {
      {"/_test/upload/fail?status=500", "oops", 262144, 500, "ERROR: http return code:500"},
      {"/_test/upload/fail?status=401", "", 262144, 401, "ERROR: http return code:401"},
      {"/_test/upload/fail?status=201", "0-262143/999", 262144, -2, "filesize not consistent"},
      {"/_test/upload/fail?status=201", "0-262143", 262144, -1, "get_range_from_content failed"},
      {"/_test/upload/fail?status=201", "0-262143/", 262144, -1, "get_range_from_content failed"},
      {"/_test/upload/fail?status=201", "0-9999999/524288", 262144, -3, "unusable range"},
      {"/_test/upload/fail?status=400", "{\"status\":7,\"msg\":\"no\"}", 0, 400, "Error: upload failed, response: 7, msg: no"},
  };
  std::string content = AddFile("e.c1.0.mp3", 524288);
  int tracked = 0;
  for (const auto& c : cases) {
    stop_after_chunks_ = 1;
    accepted_ = 0;
    // The previous case may have left the offset at 262144, so each round starts again from byte
    // 0.
    uploader_->RecordStore().UpdateOffset(Stored("e.c1.0.mp3"), 0, url());
    ASSERT_FALSE(Upload("e.c1.0.mp3"));  // first chunk accepted, then stopped
    stop_after_chunks_ = -1;
    Control(c.control, c.body);
    EXPECT_FALSE(Upload("e.c1.0.mp3")) << c.body;
    EXPECT_EQ(Stored("e.c1.0.mp3").offset, c.offset_after) << c.body;
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.body;
    // Each round tracks two events, 201 for the accepted chunk and 210 for the answer that ended
    // the upload, so the newest is at index tracked - 1.
    tracked += 2;
    ASSERT_EQ(TrackedCodes(tracked).back(), 210) << c.body;
    EXPECT_EQ(Events()[tracked - 1]["body"]["mark"]["code"].asInt(), c.detail_code) << c.body;
  }
  // After all that the file still goes up whole.
  ASSERT_TRUE(Upload("e.c1.0.mp3"));
  EXPECT_TRUE(Received("e.c1.0.mp3") == content);
}

TEST_F(UploadFileTest, AWrongCredentialIsRefused) {
  settings_.upload_credential = "someone:else";
  uploader_->SetSettings(settings_);
  AddFile("f.c1.0.mp3", 10);
  EXPECT_FALSE(Upload("f.c1.0.mp3"));
  EXPECT_FALSE(Chunks()[0]["auth_ok"].asBool());
  EXPECT_EQ(TrackedCodes(1), (std::vector<int>{210}));
}

TEST_F(UploadFileTest, WithoutACredentialNoneIsSent) {
  settings_.upload_credential.clear();
  uploader_->SetSettings(settings_);
  AddFile("g.c1.0.mp3", 10);
  EXPECT_FALSE(Upload("g.c1.0.mp3"));
  Json::Value chunk = Chunks()[0];
  EXPECT_FALSE(chunk["auth_ok"].asBool());
  // A wrong credential also gives auth_ok false, so has_auth is what shows that nothing was sent
  // at all.
  EXPECT_FALSE(chunk["has_auth"].asBool()) << chunk;
}

// Starts a program with its output thrown away; -1 when it cannot start.
pid_t StartQuiet(std::vector<std::string> args) {
  // The arguments are taken by value, which gives writable strings that live until the spawn call
  // returns. The list must end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Looks the program up in PATH and returns an error number instead of setting errno, so rc
  // decides whether pid can be used.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// A program's exit status, run to its end.
int RunProgram(std::vector<std::string> args) {
  pid_t pid = StartQuiet(std::move(args));
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal has no exit status and gives -1, as does one that could not be
  // started or waited for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 makes the system pick an unused port, which getsockname then reads back. The
// socket is closed so that the server started next can bind the port itself.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Tries one connection and closes it at once. WaitFor polls this until the started server is
// listening.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A real TLS server whose certificate nobody vouches for: an https upload
// address is spoken to as https, and the certificate is checked.
TEST_F(UploadFileTest, AnHttpsAddressIsUsedAsHttpsWithItsCertificateChecked) {
  std::string key = root_.path() + "/tls.key", cert = root_.path() + "/tls.pem";
  // The certificate is signed with its own key, so no authority stands behind it. With -nodes the
  // key is stored unencrypted and the server can start without asking for a passphrase.
  ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-subj", "/CN=127.0.0.1", "-days", "1"}),
            0);
  int port = FreePort();
  pid_t tls = StartQuiet({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                          cert, "-key", key, "-www"});
  ASSERT_GT(tls, 0);
  ASSERT_TRUE(WaitFor([&] { return Accepts(port); }));

  AddFile("h.c1.0.mp3", 10, "4", "https://127.0.0.1:" + std::to_string(port) + "/upload");
  EXPECT_FALSE(Upload("h.c1.0.mp3"));
  // The checks above use EXPECT, so a failed one still reaches this point and the server is ended
  // and reaped.
  kill(tls, SIGTERM);
  waitpid(tls, nullptr, 0);
  EXPECT_NE(LogText().find("curl_easy_perform() failed: SSL peer certificate"), std::string::npos) << LogText();
  // The fixture's plain server saw no request, so the failed handshake was not followed by an
  // attempt there.
  EXPECT_TRUE(Chunks().empty());
}

TEST_F(UploadFileTest, AKnownHostThatDoesNotResolveGoesToItsFallback) {
  // A label over 63 characters cannot even be put into a DNS query.
  std::string known = "http://" + std::string(64, 'h') + ".test:" + std::to_string(server_.port()) + "/upload";
  settings_.upload_fallbacks = {{known, url()}};
  uploader_->SetSettings(settings_);
  std::string content = AddFile("g.c1.0.mp3", 524288);
  // AddFile stored the reachable address; this replaces it with the one that cannot be resolved.
  uploader_->RecordStore().UpdateOffset(Stored("g.c1.0.mp3"), 0, known);
  stop_after_chunks_ = 1;
  EXPECT_FALSE(Upload("g.c1.0.mp3"));
  // The accepted chunk saves the fallback address in the record, so the second upload starts from
  // there.
  EXPECT_EQ(Stored("g.c1.0.mp3").server_addr, url());
  stop_after_chunks_ = -1;
  ASSERT_TRUE(Upload("g.c1.0.mp3"));
  EXPECT_TRUE(Received("g.c1.0.mp3") == content);
}

TEST_F(UploadFileTest, AMissingFileFailsWithoutTracking) {
  AddFile("h.c1.0.mp3", 10);
  std::filesystem::remove(folder() + "h.c1.0.mp3");
  EXPECT_FALSE(Upload("h.c1.0.mp3"));
  EXPECT_NE(LogText().find("ERROR: open file h.c1.0.mp3 for calculate md5 failed"), std::string::npos);
  // The queue and the server's list are both checked, so an event neither waits to be sent nor has
  // been delivered.
  EXPECT_EQ(track_.QueueSize(), 0u);
  EXPECT_EQ(Events().size(), 0u);
}

TEST(UploadHelpers, RangeParsingAndSavedAddress) {
  // A range needs first-last/total in that order with a total above zero, so a missing total, a
  // total of 0 and swapped separators are all refused.
  struct RangeCase {
    const char* body;
    bool ok;
    uint64_t a, b, c;
  } ranges[] = {
      {"0-262143/524288", true, 0, 262143, 524288}, {"0-262143", false, 0, 0, 0},
      {"0-262143/0", false, 0, 0, 0},              {"0-262143/", false, 0, 0, 0},
      {"x-1/2", false, 0, 0, 0},                    {"0/1-2", false, 0, 0, 0},
  };
  for (const auto& r : ranges) {
    uint64_t a = 0, b = 0, c = 0;
    EXPECT_EQ(Kavmo::ParseUploadRange(r.body, &a, &b, &c), r.ok) << r.body;
    if (r.ok) {
      EXPECT_EQ((std::vector<uint64_t>{a, b, c}), (std::vector<uint64_t>{r.a, r.b, r.c}));
    }
  }
  EXPECT_EQ(Kavmo::SavedUploadAddress("https://up.example:23620/upload", 23620), "https://up.example:23620/upload");
  // The port is written into an address that has none, here 443, while an address that already
  // names its port stays as it is.
  EXPECT_EQ(Kavmo::SavedUploadAddress("https://up.example/upload", 443), "https://up.example:443/upload");
  EXPECT_EQ(Kavmo::SavedUploadAddress("http://192.0.2.20:23620/upload", 23620), "http://192.0.2.20:23620/upload");
  EXPECT_EQ(CFileUploader::TrackStepOf("2"), 601);
  EXPECT_EQ(CFileUploader::TrackStepOf("23"), 632);
  // An empty type has no step and gives -1.
  EXPECT_EQ(CFileUploader::TrackStepOf(""), -1);
}

}  // namespace
