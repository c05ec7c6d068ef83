/*
 * Drives the development server as a separate process and checks it from outside: its HTTP
 * answers, its log file, its exit status and the kernel's view of its socket. The fixture starts
 * the server for ordinary cases, while RunDevServer spawns the program directly where its command
 * line, standard error or way of ending matters. Requests go through libcurl when an ordinary
 * client will do, and through RawExchange or a plain socket when exact bytes or timing count.
 * Tests that read the log stop the server first, so the file is complete by then.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

// POSIX leaves this declaration to the program; RunDevServer copies the variables from it into the
// child's environment.
extern char** environ;

namespace {

// Write callback for libcurl. A return value other than size * count would make libcurl abort the
// transfer. It appends, since a body may come in several pieces, so callers that reuse a string
// clear it between requests.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A real GET over libcurl; path_as_is keeps ".." from being folded away.
long CurlGet(const std::string& url, std::string* body, bool path_as_is = false) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  // curl_easy_setopt is variadic and reads this option as a long, hence the L on both values.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, path_as_is ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Stays 0 when the transfer itself fails, for example on a refused connection or a timeout. No
  // HTTP status is 0, so a comparison with an expected status then fails.
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// Returns an empty string when the file can't be opened, as well as for an empty file. Binary mode
// matters because pictures are compared byte for byte.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DevServer, AnswersHealthAndServesStaticFiles) {
  testing_support::DevServer server;
  ASSERT_GT(server.port(), 0);

  std::string body;
  EXPECT_EQ(CurlGet(server.base_url() + "/health", &body), 200);
  EXPECT_EQ(body, "{\"status\":\"ok\"}");

  body.clear();
  EXPECT_EQ(CurlGet(server.base_url() + "/index.html", &body), 200);
  EXPECT_NE(body.find("Stand-in service"), std::string::npos);

  body.clear();
  EXPECT_EQ(CurlGet(server.base_url() + "/no-such-file.html", &body), 404);

  // The fixture's own client reaches the same server.
  EXPECT_EQ(server.Get("/health", &body), 200);
  EXPECT_EQ(body, "{\"status\":\"ok\"}");
}

TEST(DevServer, RefusesPathsThatClimbOutOfTheStaticFolder) {
  // A root whose www/ has a secret beside it.
  testing_support::DevServer probe;  // only for a temporary folder of its own
  // The folder lives in the probe's store. The probe is declared before the server that uses the
  // folder, so it is destroyed after it.
  std::string root = probe.store() + "/root";
  std::filesystem::create_directories(root + "/www");
  // Both streams are temporaries, closed at the end of their statement, so the contents are on
  // file before the server starts.
  std::ofstream(root + "/secret.txt") << "do not serve";
  std::ofstream(root + "/www/page.txt") << "served";

  testing_support::DevServer::Options options;
  options.root = root;
  testing_support::DevServer server(options);

  std::string body;
  EXPECT_EQ(CurlGet(server.base_url() + "/page.txt", &body), 200);
  EXPECT_EQ(body, "served");
  // Four spellings of the same climb: plain, with the dots escaped, through a folder (one level
  // down, two up), and with the slash escaped, where ".." becomes a segment of its own once "%2f"
  // is decoded.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/a/../../secret.txt", "/..%2fsecret.txt"}) {
    body.clear();
    // Without path_as_is, libcurl would turn "/../secret.txt" into "/secret.txt" before sending,
    // and the server would not see a climb at all.
    long status = CurlGet(server.base_url() + path, &body, true);
    // The kind of refusal is left open. The body is checked as well, so the file's text can't slip
    // out under an error status.
    EXPECT_NE(status, 200) << path;
    EXPECT_EQ(body.find("do not serve"), std::string::npos) << path;
  }
}

// A flaky file fails its first N requests with the chosen status, then
// serves the static file; each path counts on its own.
TEST(DevServer, FlakyFileFailsItsFirstRequestsThenServes) {
  testing_support::DevServer server;
  const std::string png = ReadAll(std::string(DEVSERVER_DATA) + "/www/qrcode.png");
  // A missing picture would read as an empty string, and the comparisons below would then be made
  // against nothing.
  ASSERT_FALSE(png.empty());
  struct Case {
    std::string path;
    std::vector<long> statuses;
  };
  // One request is made per listed status, in order. With /2/ the first two requests get 500 and
  // the third and fourth get the file; with /0/ the first already succeeds. For a missing file the
  // chosen failure comes first and the ordinary 404 follows. A climbing name or the status 99 is
  // answered with 400 straight away.
  const Case cases[] = {
      {"/files/flaky/2/qrcode.png", {500, 500, 200, 200}},
      {"/files/flaky/1/qrcode.png?status=404", {404, 200}},
      {"/files/flaky/0/qrcode.png", {200}},
      {"/files/flaky/1/no-such.png", {500, 404}},
      {"/files/flaky/1/../secret.txt", {400}},
      {"/files/flaky/1/qrcode.png?status=99", {400}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      std::string body;
      EXPECT_EQ(CurlGet(server.base_url() + c.path, &body, true), c.statuses[i]) << c.path << " #" << i;
      if (c.statuses[i] == 200) {
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print two binary pictures.
        EXPECT_TRUE(body == png) << c.path;
      }
    }
  }
  std::string hits;
  EXPECT_EQ(server.Get("/_test/files/hits?path=/files/flaky/2/qrcode.png", &hits), 200);
  // Failed requests count too: two answers of 500 plus two of 200 make 4.
  EXPECT_EQ(hits, "4");
}

// Board pictures: two different files of one name, counted per path.
TEST(DevServer, BoardPicturesAreServedAndCounted) {
  testing_support::DevServer server;
  const std::string data = std::string(DEVSERVER_DATA) + "/www/board/";
  std::string a, b, missing;
  EXPECT_EQ(CurlGet(server.base_url() + "/files/picture/a/1.png", &a), 200);
  EXPECT_EQ(CurlGet(server.base_url() + "/files/picture/b/1.png", &b), 200);
  EXPECT_TRUE(a == ReadAll(data + "a/1.png"));
  EXPECT_TRUE(b == ReadAll(data + "b/1.png"));
  // If both files had the same bytes, the two comparisons above could not show a mix-up between
  // the folders.
  EXPECT_NE(a, b);
  EXPECT_EQ(CurlGet(server.base_url() + "/files/picture/a/1.png", &a), 200);
  EXPECT_EQ(CurlGet(server.base_url() + "/files/picture/none.png", &missing), 404);
  std::string hits;
  EXPECT_EQ(server.Get("/_test/files/hits?path=/files/picture/a/1.png", &hits), 200);
  // The picture a/1.png was fetched twice and b/1.png once; a counter kept by file name alone
  // would say 3.
  EXPECT_EQ(hits, "2");
}

TEST(DevServer, LogsEachRequestWithoutQueryOrBody) {
  testing_support::DevServer server;
  std::string body;
  ASSERT_EQ(CurlGet(server.base_url() + "/health?password=hunter2", &body), 200);
  // There is no such POST route, so this also shows that a request answered with 404 gets its log
  // line.
  ASSERT_EQ(server.Post("/health", "password=hunter2"), 404);
  server.Stop();
  std::string log = ReadAll(server.log_path());
  // The status directly follows the path, so a logged query string would break this match as well
  // as the search for the password.
  EXPECT_NE(log.find("GET /health 200"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /health 404"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
}

// The kernel's own view of the listening socket: ss shows a listener's
// backlog in its Send-Q column.
TEST(DevServer, ListensWithRoomForABurstOfConnections) {
  testing_support::DevServer server;
  // The options select listening TCP sockets, with numeric ports and no header line, so the first
  // line read is the socket itself.
  std::string command = "ss -ltnH 'sport = :" + std::to_string(server.port()) + "'";
  FILE* ss = popen(command.c_str(), "r");
  ASSERT_NE(ss, nullptr);
  char line[512] = "";
  bool read = std::fgets(line, sizeof line, ss) != nullptr;
  pclose(ss);
  ASSERT_TRUE(read) << command;
  std::istringstream fields(line);
  std::string state;
  long queued = -1, backlog = -1;
  // The columns are state, Recv-Q and Send-Q, in that order.
  fields >> state >> queued >> backlog;
  EXPECT_EQ(state, "LISTEN") << line;
  // Matches Server::kListenBacklog. The kernel caps a backlog at net.core.somaxconn, so a host
  // with a lower limit shows that limit here instead.
  EXPECT_EQ(backlog, 1024) << line;
}

TEST(DevServer, StopsCleanlyOnSigterm) {
  testing_support::DevServer server;
  int status = server.Stop();
  // Stop() hands back a wait status. WEXITSTATUS means something only after a normal exit, so
  // death by a signal has to be ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A second stop has no process left to wait for and reports -1.
  EXPECT_EQ(server.Stop(), -1);
}

// The program started by hand, as a user would: its standard error, and
// its exit status once it ends (after `stop` when given, else on its own).
struct Outcome {
  // A wait status, not an exit code. The -1 stays when no child was started, and WIFEXITED is
  // false for it on Linux, so callers fail at their first check.
  int status = -1;
  std::string err;
  std::string out_line;  // the first line on standard output
};

// Runs the program with TMPDIR set to tmpdir and collects its standard error until it ends. With
// stop at 0 the program must end on its own, or this call does not return.
Outcome RunDevServer(const std::vector<std::string>& args, const std::string& tmpdir, int stop = 0) {
  std::vector<std::string> all = {DEVSERVER_PATH};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers refer to the strings in `all`, so that vector must not change until the spawn
  // is done. The same holds for env and env_text.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The inherited TMPDIR is skipped in the loop, so the child sees a single value for it.
  std::vector<std::string> env_text = {"TMPDIR=" + tmpdir};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env_text.push_back(*e);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  int err[2], out[2];
  Outcome run;
  // Close-on-exec keeps the pipes' original descriptors out of the child. The copies made by dup2
  // onto standard output and standard error lack the flag and stay open.
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write ends, or the reads below would not see end of file after
  // the child exits.
  close(err[1]);
  close(out[1]);
  if (rc == 0 && stop) {
    // Once it listens, the signal.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') run.out_line.push_back(c);
    // The loop also ends if the output closes before a newline. The child hasn't been waited for
    // yet, so its pid can't have passed to another process.
    kill(pid, stop);
  }
  char buffer[4096];
  // Standard error is drained before waitpid: a child blocked on a full pipe would not exit, and
  // waiting for it first would hang.
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  close(out[0]);
  if (rc == 0) waitpid(pid, &run.status, 0);
  return run;
}

// The folder test comes first because is_empty throws on a path that doesn't exist.
bool EmptyFolder(const std::string& path) {
  return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

TEST(DevServer, RefusesAPortInUseAndNeverSharesIt) {
  testing_support::DevServer first;
  testing_support::TempDataRoot tmp;
  std::string port = std::to_string(first.port());
  Outcome second = RunDevServer({"--port", port, "--root", DEVSERVER_DATA}, tmp.path());
  ASSERT_TRUE(WIFEXITED(second.status));
  EXPECT_EQ(WEXITSTATUS(second.status), 1);
  // The whole of standard error is compared, so an extra line fails the test too.
  EXPECT_EQ(second.err, "devserver: port " + port + " in use\n");
  EXPECT_TRUE(EmptyFolder(tmp.path()));

  // Every request still reaches the first server.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(first.Get("/health?n=" + std::to_string(i)), 200);
  first.Stop();
  std::string log = ReadAll(first.log_path());
  size_t count = 0;
  // The query is not logged, so the twenty requests leave the same text. Had a second listener
  // shared the port, some connections would have gone to it and the count would fall short of 20.
  for (size_t at = log.find("GET /health 200"); at != std::string::npos; at = log.find("GET /health 200", at + 1))
    ++count;
  EXPECT_EQ(count, 20u);
}

TEST(DevServer, LeavesNoTemporaryStoreOnAnyWayOut) {
  // Stays up for the whole test to keep a main port and a zone port occupied for two of the cases.
  testing_support::DevServer busy;
  // The expected exit codes are 1 when start-up fails, 2 for a bad command line and 0 after a
  // signal. A signal of 0 means the program must end by itself.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int signal;
    int exit_code;
    const char* message;  // the start of standard error
  } cases[] = {
      {"bad --log", {"--port", "0", "--log", "/nonexistent/dir/requests.log"}, 0, 1,
       "devserver: cannot open log /nonexistent/dir/requests.log: "},
      {"port in use", {"--port", std::to_string(busy.port())}, 0, 1, "devserver: port "},
      {"zone port in use", {"--port", "0", "--zone-port", std::to_string(busy.zone_port())}, 0, 1,
       "devserver: port "},
      {"bad option", {"--colour", "red"}, 0, 2, "devserver: unknown option \"--colour\" (usage: "},
      {"bad port", {"--port", "seventy"}, 0, 2, "devserver: bad port \"seventy\" for --port (usage: "},
      {"SIGTERM", {"--port", "0"}, SIGTERM, 0, ""},
      {"SIGINT", {"--port", "0"}, SIGINT, 0, ""},
      {"SIGHUP", {"--port", "0"}, SIGHUP, 0, ""},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so anything left behind belongs to the case being reported.
    testing_support::TempDataRoot tmp;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--root", DEVSERVER_DATA});
    Outcome run = RunDevServer(args, tmp.path(), c.signal);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(run.status), c.exit_code) << c.what;
    // Only the start is compared, as the rest may hold system error text or usage. An empty
    // message matches whatever was written, so the newline count below settles that case: 0 lines
    // for a quiet exit, 1 for a failure.
    EXPECT_EQ(run.err.compare(0, std::strlen(c.message), c.message), 0) << c.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), *c.message ? 1 : 0) << c.what << ": " << run.err;
    EXPECT_TRUE(EmptyFolder(tmp.path())) << c.what;
  }
}

// One connection, several requests; the answers as the server sent them.
std::string RawExchange(int port, const std::string& requests) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Far below the server's 30 s read timeout: an answer that waits for it fails.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // The requests go out in one send, so several may reach the server before it has answered the
  // first. If connecting or sending fails, the reply is empty.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(requests.size())) {
    char buffer[16384];
    // Reads until the server closes the connection or the receive timeout passes. The last request
    // should therefore carry "Connection: close", or the call lingers on an idle connection.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

TEST(DevServer, AnswersPostsWithoutABodyAtOnce) {
  // FramedStream::Repair adds "Content-Length: 0" to a head that gives no framing. For the middle
  // request it sets body_left_ to 5, so Feed passes on "hello" and then looks for a new head,
  // which keeps the third request line out of that body.
  testing_support::DevServer server;
  // Bodiless posts, one with a body between them, on one kept-alive connection.
  std::string reply = RawExchange(server.port(),
                                  "POST /files/echo HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "POST /files/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                                  "POST /getInitData HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::vector<std::string> statuses;
  std::regex status_line("HTTP/1\\.1 (\\d+) ");
  for (std::sregex_iterator it(reply.begin(), reply.end(), status_line), end; it != end; ++it)
    statuses.push_back((*it)[1]);
  // Three statuses show that the requests were split where they should be: a body taken for a
  // head, or the reverse, would change the list.
  EXPECT_EQ(statuses, (std::vector<std::string>{"200", "200", "200"})) << reply;
  EXPECT_NE(reply.find("\"body\":\"\""), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"body\":\"hello\""), std::string::npos) << reply;
}

// Answer heads go out with their bodies; one without a body, or one whose
// body is slow to come, must still go out at once.
TEST(DevServer, SendsEveryAnswerHeadWithoutWaitingForMore) {
  testing_support::DevServer server;
  // The answer to HEAD has no body to carry its held head out. FramedStream::WaitRequest flushes
  // it before looking for the next request.
  std::string reply = RawExchange(server.port(),
                                  "HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.find("HTTP/1.1 200"), 0u) << reply;
  // Searching from position 1 skips the first status line, so this finds the second answer.
  EXPECT_NE(reply.find("HTTP/1.1 200", 1), std::string::npos) << reply;

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The body stalls for 4 s; the head must come well before.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The stall is longer than the 2 s receive timeout: a head held back until the body came would
  // arrive after recv had given up.
  const std::string request = "GET /files/stall?seconds=4&size=10 HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string head;
  char buffer[4096];
  // Stops at the blank line that ends the head, without waiting for the stalled body.
  for (ssize_t n; head.find("\r\n\r\n") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    head.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_EQ(head.find("HTTP/1.1 200"), 0u) << head;
  EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos) << head;
}

TEST(DevServer, MasksSecretsAtAnyDepthInTheRequestLog) {
  testing_support::DevServer server;
  // Secrets sit at the top level, inside arrays and objects, and below a masked key. In the form
  // body "pass%77d" is "passwd" once unescaped, so names have to be decoded before they are
  // matched. The kept value proves that the body was logged at all.
  struct Case {
    const char* content_type;
    const char* body;
    const char* kept;  // what must reach the log
  } cases[] = {
      {"application/json", R"({"passwd":"s1","phone_no":"s2","name":"kept1"})", "kept1"},
      {"application/json", R"({"a":{"b":[{"iphone":"s3","password":"s4"}],"token":"s5"},"c":"kept2"})", "kept2"},
      {"application/json", R"([{"user":{"token":{"deep":"s6"}}},"kept3"])", "kept3"},
      {"application/x-www-form-urlencoded", "phone_no=s7&password=s8&pass%77d=s9&name=kept4&token=", "kept4"},
  };
  for (const Case& c : cases) {
    std::string request = std::string("POST /reportLog HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: ") +
                          c.content_type + "\r\nContent-Length: " + std::to_string(std::strlen(c.body)) +
                          "\r\n\r\n" + c.body;
    ASSERT_NE(RawExchange(server.port(), request).find("HTTP/1.1 200"), std::string::npos) << c.body;
  }
  server.Stop();
  std::string log = ReadAll(server.log_path());
  for (const Case& c : cases) EXPECT_NE(log.find(c.kept), std::string::npos) << log;
  // Searched with their quotes, because two bare characters such as s1 could turn up elsewhere in
  // the log.
  for (const char* secret : {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"})
    EXPECT_EQ(log.find(std::string("\"") + secret + "\""), std::string::npos) << secret << "\n" << log;
  // Covers the form body, where values have no quotes: s7, s8 and s9 would each follow an equals
  // sign.
  EXPECT_EQ(log.find("=s"), std::string::npos) << log;
}

// Every "${BASE}/www/..." a fixture names (a list joined by "," names
// each), as the fixture's client gets it.
std::set<std::string> NamedAddresses(const std::string& text) {
  std::set<std::string> found;
  // Captures from /www/ up to a quote or comma and leaves ${BASE} out. The text
  // "${BASE}/www/a.png,${BASE}/www/b.png" gives /www/a.png and /www/b.png; the set folds repeats.
  std::regex address("\\$\\{BASE\\}(/www/[^\",]*)");
  for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it) found.insert((*it)[1]);
  return found;
}

TEST(DevServer, ServesEveryAddressItsFixturesNameUnderItsOwnBase) {
  testing_support::DevServer server;
  std::string root = DEVSERVER_DATA;
  std::set<std::string> named;
  for (const char* file : {"init_data.json", "replies.json"}) {
    std::set<std::string> more = NamedAddresses(ReadAll(root + "/business/" + file));
    named.insert(more.begin(), more.end());
  }
  named.erase("/www/mathjax");  // a library's base folder, not a file
  // Guards the loop below, which would pass without checking anything if no addresses were found.
  ASSERT_GT(named.size(), 20u);
  for (const std::string& path : named) {
    std::string body;
    EXPECT_EQ(CurlGet(server.base_url() + path, &body), 200) << path;
    EXPECT_FALSE(body.empty()) << path;
  }

  // ${BASE} is the server's own address, whatever Host the client sent.
  std::string reply;
  ASSERT_EQ(server.Post("/getUploadQRCode", "{}", &reply), 200);  // Host: 127.0.0.1, no port
  EXPECT_NE(reply.find("\"url\":\"" + server.base_url() + "/www/qrcode.png\""), std::string::npos) << reply;

  // An upload's reply names where its file is now served.
  std::string boundary = "----kestrin";
  std::string content = "picture bytes";
  // A delimiter in the body is the declared boundary with "--" in front, and the closing one has
  // "--" behind it as well. This boundary begins with four dashes itself, so the delimiter lines
  // begin with six.
  std::string form = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n" +
                     "Content-Type: image/png\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
  std::string answer = RawExchange(server.port(), "POST /uploadFile HTTP/1.1\r\nHost: localhost\r\n"
                                                  "Connection: close\r\nContent-Type: multipart/form-data; boundary=" +
                                                      boundary + "\r\nContent-Length: " +
                                                      std::to_string(form.size()) + "\r\n\r\n" + form);
  std::smatch url;
  // Must be an ASSERT, since the captured address is used below.
  ASSERT_TRUE(std::regex_search(answer, url, std::regex("\"url\":\"([^\"]+)\""))) << answer;
  // 13 is the length of "/www/uploads/". The file name after it is the server's choice and is not
  // checked.
  EXPECT_EQ(url[1].str().compare(0, server.base_url().size() + 13, server.base_url() + "/www/uploads/"), 0) << url[1];
  std::string served;
  EXPECT_EQ(CurlGet(url[1], &served), 200);
  EXPECT_EQ(served, content);
}

TEST(DevServer, KeepsThePlayersCallsPerPlayerInOrder) {
  testing_support::DevServer server;
  std::string body;
  EXPECT_EQ(server.Get("/classroom/player.html", &body), 200);
  EXPECT_NE(body.find("window.zbl_bridge"), std::string::npos);
  // The calls for player a are posted around one for b, so a single shared list would show up as a
  // wrong answer for both.
  ASSERT_EQ(server.Post("/_test/player/scripts?id=a", "[\"HANDLE_CHANGE_PAGE\",\"t\",\"goto\",5,2]"), 200);
  ASSERT_EQ(server.Post("/_test/player/scripts?id=b", "[\"other\"]"), 200);
  ASSERT_EQ(server.Post("/_test/player/scripts?id=a", "[\"HANDLE_PLAYER_EVENT\",\"e\"]"), 200);
  // Each call comes back as a string holding the JSON text that was posted, hence the escaped
  // quotes. Player c has posted nothing and gets an empty list, not an error.
  struct Case {
    const char* id;
    const char* expected;
  } cases[] = {
      {"a", R"({"scripts":["[\"HANDLE_CHANGE_PAGE\",\"t\",\"goto\",5,2]","[\"HANDLE_PLAYER_EVENT\",\"e\"]"]})"},
      {"b", R"({"scripts":["[\"other\"]"]})"},
      {"c", R"({"scripts":[]})"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(server.Get(std::string("/_test/player/scripts?id=") + c.id, &body), 200);
    // Both sides are parsed before comparing, so spacing and key order in the reply don't matter,
    // while the order of the scripts does.
    Json::Value got, want;
    std::istringstream a(body), b(c.expected);
    Json::CharReaderBuilder builder;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, a, &got, &errors)) << body;
    ASSERT_TRUE(Json::parseFromStream(builder, b, &want, &errors)) << c.expected;
    EXPECT_EQ(got, want) << c.id;
  }
}

}  // namespace
