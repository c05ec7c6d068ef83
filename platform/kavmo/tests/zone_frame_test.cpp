// The zone frame against the stand-in's zone server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "testing/temp_data_root.h"
#include "zone_test_support.h"

namespace {

using kavmo_test::Event;
using kavmo_test::RecordingSink;

// Drives a zone frame end to end: scripted JSON lines posted to a test server make the room act,
// and the frame's callbacks land in a recording sink where the tests wait for them. In the other
// direction, whatever the frame sends is looked up in the server's log of received entries. The
// fixture points the SDK at the server before it creates the frame, and stops and destroys the
// frame before the sink and server go away. A test posts its scenario first and joins afterwards,
// then uses single actions to provoke further callbacks.
constexpr int kStudent = 5001;
constexpr int kTeacher = 9001;

class ZoneFrameTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so tests may use frame_ without
  // checking it. The settings go in before the frame exists, and the sink is registered by Init
  // before a join can produce callbacks.
  void SetUp() override {
    kavmo_test::UseServer(server_, record_dir_.string());
    frame_ = Kavmo::create_zone_frame();
    ASSERT_NE(frame_, nullptr);
    ASSERT_EQ(frame_->Init(&sink_, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
  }
  // Runs while sink_ and server_ are still alive, since members are destroyed only after TearDown.
  // A test that replaces the frame must leave the new one in frame_, because this stops and
  // destroys whatever the pointer holds.
  void TearDown() override {
    frame_->Stop();
    Kavmo::destroy_zone_frame();
  }

  // The ASSERT leaves only this helper: a refused script marks the test as failed, but its body
  // goes on.
  void Scenario(const std::string& lines) { ASSERT_EQ(server_.Post("/_test/zone/scenario", lines), 200); }
  // The uid in the query is that of the joined student, so Join has to come first. The posted line
  // is added to the failure text to show which action was refused.
  void Act(const std::string& line) {
    ASSERT_EQ(server_.Post("/_test/zone/act?uid=" + std::to_string(kStudent), line), 200) << line;
  }
  // Returns once the connected callback has come, so that later sends and actions find a live
  // connection. The uid check also catches a timeout, since an empty event has a equal to 0 and
  // not 5001. The 7 is the length of "Student" without its terminator.
  void Join() {
    const char nick[] = "Student";
    ASSERT_EQ(frame_->JoinZone(kStudent, "room-1", "course-7", "{}", nick, 7, 1), 0);
    ASSERT_EQ(sink_.WaitFor("connected").a, kStudent);
  }

  testing_support::TempDataRoot root_;
  // The process id keeps test processes running at the same time out of each other's recordings.
  // Tests within one process share the folder.
  std::filesystem::path record_dir_ = std::filesystem::temp_directory_path() /
                                      ("kavmo-record-" + std::to_string(getpid()));
  testing_support::DevServer server_;
  RecordingSink sink_;
  Kavmo::IZoneFrame* frame_ = nullptr;
};

TEST_F(ZoneFrameTest, InitRefusesAnUnknownEnvironment) {
  EXPECT_NE(frame_->Init(&sink_, nullptr, nullptr, static_cast<Kavmo::ZoneFrameEnv>(4)), 0);
  // A join with uid 0 must be refused.
  EXPECT_NE(frame_->JoinZone(0, "room", "c", "", "", 0, 1), 0);
}

TEST_F(ZoneFrameTest, JoinMeetsTheScriptedTeacherAndReceivesItsMessages) {
  // The object messages arrive as compact JSON with a newline added, while the string message
  // arrives exactly as written. The quoted ${ELAPSED} is replaced by a bare number: the last line
  // goes out a little over 1100 ms after the teacher came, which counts as 1 whole second.
  Scenario(
      "{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"Ms T\"}\n"
      "{\"delay\":10,\"message\":{\"MsgType\":108}}\n"
      "{\"delay\":10,\"message\":\"exact text\",\"to\":5001}\n"
      "{\"delay\":1100,\"message\":{\"MsgType\":109,\"time\":\"${ELAPSED}\"}}\n");
  Join();
  Event teacher = sink_.WaitFor("user_add");
  EXPECT_EQ(teacher.a, kTeacher);
  EXPECT_EQ(teacher.data, "Ms T");
  // For messages, c holds the directed flag and b the receiver. Filtering on c separates the
  // message to the whole room from the one addressed to 5001, whichever the list holds first.
  Event all = sink_.WaitFor([](const Event& e) { return e.name == "message" && e.c == 0; });
  EXPECT_EQ(all.a, kTeacher);
  EXPECT_EQ(all.data, "{\"MsgType\":108}\n");
  Event one = sink_.WaitFor([](const Event& e) { return e.name == "message" && e.c == 1; });
  EXPECT_EQ(one.b, kStudent);
  EXPECT_EQ(one.data, "exact text");
  // The teacher's lesson clock: seconds since it came.
  Event clock = sink_.WaitFor([](const Event& e) { return e.name == "message" && e.data.find("109") != std::string::npos; });
  EXPECT_EQ(clock.data, "{\"MsgType\":109,\"time\":1}\n");

  // The log shows what the server understood of the JoinZone arguments. The rejoin mark is false
  // here, and the reconnect test relies on that to tell a second join from the first.
  Json::Value join = kavmo_test::WaitReceived(server_, [](const Json::Value& e) { return e["type"] == "join"; });
  EXPECT_EQ(join["uid"].asInt(), kStudent);
  EXPECT_EQ(join["room"].asString(), "room-1");
  EXPECT_EQ(join["course"].asString(), "course-7");
  EXPECT_EQ(join["nick"].asString(), "Student");
  EXPECT_FALSE(join["rejoin"].asBool());
}

TEST_F(ZoneFrameTest, SentMessagesReachTheServerByteForByte) {
  Scenario("");
  Join();
  const std::string echo = "{\"MsgType\":817,\"echo\":1}\n";
  ASSERT_EQ(frame_->SendZoneMessage(0, 0, echo.data(), static_cast<int>(echo.size())), 0);
  const std::string directed = "{\"MsgType\":803,\"fromid\":5,\"toid\":9}\n";
  ASSERT_EQ(frame_->SendZoneMessage(9, 1, directed.data(), static_cast<int>(directed.size())), 0);
  // A receiver without the directed flag, or the flag without a receiver, is refused.
  EXPECT_NE(frame_->SendZoneMessage(9, 0, echo.data(), 3), 0);
  // Both refused calls pass a valid text and length, so only the mismatch between receiver and
  // flag can be the reason.
  EXPECT_NE(frame_->SendZoneMessage(0, 1, echo.data(), 3), 0);

  Json::Value got = kavmo_test::WaitReceived(server_, [&](const Json::Value& e) { return e["data"] == echo; });
  // The 25 bytes are the 24 characters of the JSON object plus its newline, so a stripped or
  // doubled line end would show.
  EXPECT_EQ(got["length"].asInt(), 25);
  EXPECT_EQ(got["receiver"].asInt(), 0);
  EXPECT_EQ(got["flag"].asInt(), 0);
  got = kavmo_test::WaitReceived(server_, [&](const Json::Value& e) { return e["data"] == directed; });
  EXPECT_EQ(got["receiver"].asInt(), 9);
  EXPECT_EQ(got["flag"].asInt(), 1);
}

TEST_F(ZoneFrameTest, LostConnectionReportsOutageThenReconnects) {
  Scenario("");
  Join();
  ASSERT_EQ(server_.Post("/_test/zone/drop?uid=5001", ""), 200);
  // Finds the oldest reconnect event, which must carry state 0 for the outage. The next wait has
  // to ask for state 1 explicitly, because a wait by name would return this same event again.
  Event lost = sink_.WaitFor("reconnect");
  EXPECT_EQ(lost.a, 0);
  Event back = sink_.WaitFor([](const Event& e) { return e.name == "reconnect" && e.a == 1; });
  EXPECT_GE(back.b, 1);
  // The log still holds the first join, so the rejoin mark is needed to prove that the frame
  // entered the room again by itself.
  EXPECT_FALSE(kavmo_test::WaitReceived(server_, [](const Json::Value& e) {
                 return e["type"] == "join" && e["rejoin"].asBool();
               }).isNull());
  // Messages after the reconnect flow again.
  const std::string text = "{\"MsgType\":805}\n";
  frame_->SendZoneMessage(0, 0, text.data(), static_cast<int>(text.size()));
  EXPECT_FALSE(kavmo_test::WaitReceived(server_, [&](const Json::Value& e) { return e["data"] == text; }).isNull());
}

TEST_F(ZoneFrameTest, AnUnreachableServerIsReportedAndFinallyGivenUp) {
  Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
  // The port is read while the server still runs. Once it has stopped, the join goes to a port
  // where it no longer listens.
  int port = server_.zone_port();
  server_.Stop();
  settings.zone_port = port;
  // Shortens the 8000 ms from UseServer, so giving up comes well within the 10 seconds that
  // WaitFor allows.
  settings.reconnect_give_up_ms = 600;
  Kavmo::SetSdkSettings(settings);
  ASSERT_EQ(frame_->JoinZone(kStudent, "room-1", "c", "", "", 0, 1), 0);
  EXPECT_EQ(sink_.WaitFor("error").a, Kavmo::kZoneErrorConnect);
  // A timed-out wait returns an event with an empty name, so comparing the name is what proves
  // that the callback came.
  EXPECT_EQ(sink_.WaitFor("disconnected").name, "disconnected");
}

TEST_F(ZoneFrameTest, ServerActionsBecomeCallbacks) {
  Scenario("");
  Join();
  struct Case {
    const char* line;
    const char* event;
    int a;
  } cases[] = {
      {"{\"action\":\"mic\",\"on\":true,\"target\":\"student\"}", "open_local_mic", 0},
      {"{\"action\":\"mic\",\"on\":false,\"target\":\"student\"}", "close_local_mic", 0},
      {"{\"action\":\"mic\",\"on\":true}", "open_remote_mic", kTeacher},
      {"{\"action\":\"mic\",\"on\":false}", "close_remote_mic", kTeacher},
      {"{\"action\":\"video\",\"on\":true}", "vch_start_play", kTeacher},
      {"{\"action\":\"video\",\"on\":false}", "vch_stop_play", kTeacher},
      {"{\"action\":\"warn\",\"level\":3}", "warn", 3},
      {"{\"action\":\"error\",\"code\":77}", "error", 77},
  };
  // Each row has its own event name, because WaitFor returns the oldest match and a repeated name
  // would find the earlier row's event. The name check matters for the local microphone rows: a
  // timed-out event also has a equal to 0, which is what they expect.
  for (const Case& c : cases) {
    Act(c.line);
    Event e = sink_.WaitFor(c.event);
    EXPECT_EQ(e.name, c.event) << c.line;
    EXPECT_EQ(e.a, c.a) << c.line;
  }
  Json::Value report = kavmo_test::ParseJson(sink_.WaitFor("network").data);
  EXPECT_TRUE(report["rtt"].isInt());
  EXPECT_EQ(report["loss"].asInt(), 0);
  // Without a uid the kick hits the joined student, and sending is refused from then on. It
  // therefore has to be the last action of this test.
  Act("{\"action\":\"kick\"}");
  EXPECT_EQ(sink_.WaitFor("kicked").a, kStudent);
  EXPECT_NE(frame_->SendZoneMessage(0, 0, "x", 1), 0);
}

TEST_F(ZoneFrameTest, TheTeacherComesBackAndASecondUserComesSpeaksAndGoes) {
  Scenario("{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"Ms T\"}\n");
  Join();
  ASSERT_EQ(sink_.WaitFor("user_add").a, kTeacher);
  Act("{\"action\":\"leave\"}");
  EXPECT_EQ(sink_.WaitFor("user_del").a, kTeacher);
  Act("{\"action\":\"join\"}");
  // The second add, not the first one still in the list.
  auto teacher_adds = [&] {
    std::vector<Event> adds;
    for (const Event& e : sink_.Events())
      if (e.name == "user_add" && e.a == kTeacher) adds.push_back(e);
    return adds;
  };
  // WaitFor cannot ask for a second occurrence, so this polls snapshots of the list until two adds
  // are there or ten seconds have passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (teacher_adds().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(teacher_adds().size(), 2u);
  const Event back = teacher_adds()[1];
  EXPECT_EQ(back.data, "Ms T");
  EXPECT_EQ(back.b, 0);

  Act("{\"action\":\"join\",\"uid\":6006,\"nick\":\"Guest\",\"role\":2}");
  Event guest = sink_.WaitFor([](const Event& e) { return e.name == "user_add" && e.a == 6006; });
  EXPECT_EQ(guest.b, 2);
  EXPECT_EQ(guest.data, "Guest");
  Act("{\"message\":{\"MsgType\":201},\"from\":6006}");
  // Matching on the name alone is enough because neither the scenario nor an earlier action in
  // this test sends a message.
  Event said = sink_.WaitFor([](const Event& e) { return e.name == "message"; });
  EXPECT_EQ(said.a, 6006);
  EXPECT_EQ(said.data, "{\"MsgType\":201}\n");
  Act("{\"action\":\"leave\",\"uid\":6006}");
  EXPECT_EQ(sink_.WaitFor([](const Event& e) { return e.name == "user_del" && e.a == 6006; }).a, 6006);
  // The teacher stayed.
  int teacher_gone = 0;
  // Adds 1 for each user_del of the teacher. The total must stay at the one from the earlier
  // leave, so the guest's going must not be reported as the teacher's.
  for (const Event& e : sink_.Events()) teacher_gone += e.name == "user_del" && e.a == kTeacher;
  EXPECT_EQ(teacher_gone, 1);
  EXPECT_EQ(server_.Post("/_test/zone/act?uid=" + std::to_string(kStudent), "{\"action\":\"join\",\"uid\":\"x\"}"),
            400);
}

TEST_F(ZoneFrameTest, LateAndLostHeartbeatsShowInTheQualityReports) {
  Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
  // Changes a copy of the current settings, which keeps the server's port and the other limits
  // from SetUp. At 40 ms per heartbeat, 40 dropped answers last about 1600 ms, below the silence
  // limit of 3000 ms.
  settings.heartbeat_ms = 40;
  Kavmo::SetSdkSettings(settings);
  Scenario("");
  Join();
  // Most heartbeats unanswered, then one answered: the report counts them.
  Act("{\"action\":\"pong\",\"drop\":40}");
  Json::Value lossy;
  // The match function also keeps each report it parses, so after a timeout lossy holds the last
  // one seen and the check below fails with its value.
  sink_.WaitFor([&](const Event& e) {
    if (e.name != "network") return false;
    lossy = kavmo_test::ParseJson(e.data);
    return lossy["loss"].asInt() >= 80;
  });
  EXPECT_GE(lossy["loss"].asInt(), 80);
  frame_->Stop();
  Kavmo::destroy_zone_frame();

  // One heartbeat per second leaves room for an answer that is 350 ms late to arrive before the
  // next heartbeat is due. The new frame is created after the change.
  settings.heartbeat_ms = 1000;
  Kavmo::SetSdkSettings(settings);
  frame_ = Kavmo::create_zone_frame();
  // A fresh sink, since sink_ still holds the first connection's events and a wait on it would
  // match those.
  RecordingSink late_sink;
  ASSERT_EQ(frame_->Init(&late_sink, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
  ASSERT_EQ(frame_->JoinZone(kStudent, "room-1", "course-7", "{}", "S", 1, 1), 0);
  ASSERT_EQ(late_sink.WaitFor("connected").a, kStudent);
  Act("{\"action\":\"pong\",\"delay\":350}");
  Json::Value late;
  late_sink.WaitFor([&](const Event& e) {
    if (e.name != "network") return false;
    late = kavmo_test::ParseJson(e.data);
    return late["rtt"].asInt() >= 300;
  });
  EXPECT_GE(late["rtt"].asInt(), 300);
  EXPECT_LT(late["rtt"].asInt(), 1000);
  // late_sink dies at the end of this body, before TearDown, so the frame has to stop calling it
  // here.
  frame_->Stop();
}

TEST_F(ZoneFrameTest, AKickNamingAnotherMemberEndsNothing) {
  Scenario("");
  Join();
  Act("{\"action\":\"kick\",\"uid\":7001}");
  // The callback names 7001, not the joined student. The send below must still succeed, unlike
  // after a kick of the student.
  EXPECT_EQ(sink_.WaitFor("kicked").a, 7001);
  const std::string text = "{\"MsgType\":805}\n";
  EXPECT_EQ(frame_->SendZoneMessage(0, 0, text.data(), static_cast<int>(text.size())), 0);
  EXPECT_FALSE(kavmo_test::WaitReceived(server_, [&](const Json::Value& e) { return e["data"] == text; }).isNull());
}

TEST_F(ZoneFrameTest, InkSinglyAndInBatches) {
  Scenario("");
  Join();
  // Each string is 32 hex digits, or 16 bytes. The distinct values 0f at the end of the first and
  // f0 at the start of the second show where one segment stops and the other begins.
  const std::string seg1 = "000102030405060708090a0b0c0d0e0f", seg2 = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
  Act("{\"action\":\"ink\",\"segments\":[\"" + seg1 + "\"]}");
  Event one = sink_.WaitFor("ink");
  ASSERT_EQ(one.data.size(), 16u);
  EXPECT_EQ(static_cast<unsigned char>(one.data[15]), 0x0F);
  Act("{\"action\":\"ink\",\"segments\":[\"" + seg1 + "\",\"" + seg2 + "\"]}");
  sink_.WaitFor("ink_queued");
  const void* block = nullptr;
  // Starts at -1, so a FetchData that left the count untouched would not pass for an empty queue.
  int count = -1;
  ASSERT_EQ(frame_->FetchData(&block, &count), 0);
  ASSERT_EQ(count, 2);
  // Segments lie back to back in the block: offset 16 is the first byte of the second one. The
  // second fetch then returns success with a count of 0, since the first has emptied the queue.
  EXPECT_EQ(static_cast<const unsigned char*>(block)[16], 0xF0);
  ASSERT_EQ(frame_->FetchData(&block, &count), 0);
  EXPECT_EQ(count, 0);

  unsigned char mine[16];
  for (int i = 0; i < 16; ++i) mine[i] = static_cast<unsigned char>(0xA0 + i);
  ASSERT_EQ(frame_->SendData(mine), 0);
  EXPECT_FALSE(kavmo_test::WaitReceived(server_, [](const Json::Value& e) {
                 return e["type"] == "ink" && e["data"] == "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
               }).isNull());
}

// The scripted teacher waiting for the student's writing: nothing before
// the first ink, then its next line once no ink has come for the quiet time.
TEST_F(ZoneFrameTest, AnInkAwaitGoesOnOnceTheStudentsInkHasStopped) {
  Scenario(
      "{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"Ms T\"}\n"
      "{\"await\":\"ink\",\"quiet\":600}\n"
      "{\"message\":{\"MsgType\":821,\"beans\":2}}\n");
  Join();
  sink_.WaitFor("user_add");
  auto beans = [](const Event& e) { return e.name == "message" && e.data.find("821") != std::string::npos; };
  // Waiting 800 ms outlasts the quiet time of 600 ms, so a teacher that started counting at the
  // join and not at the first ink would be caught.
  EXPECT_TRUE(sink_.WaitFor(beans, 800).name.empty()) << "the teacher went on before any ink";
  unsigned char segment[16] = {};
  // The gaps of 300 ms are shorter than the quiet time, so each segment must start it anew. With
  // sends at about 0, 300 and 600 ms, the message is due at about 1200 ms.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(frame_->SendData(segment), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Steps back over the final sleep of the loop to the moment of the third send. The check allows
  // 50 ms of tolerance below the 600.
  const auto last = std::chrono::steady_clock::now() - std::chrono::milliseconds(300);
  ASSERT_FALSE(sink_.WaitFor(beans).name.empty());
  EXPECT_GE(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(550)) << "too soon after the last ink";
}

TEST_F(ZoneFrameTest, RecordedMessagesAreOrderFileLines) {
  Kavmo::ITvrMediaRecord* record = Kavmo::get_media_record();
  ASSERT_NE(record, nullptr);
  record->SetVersion("v3");
  Scenario("");
  Join();
  const std::string echo = "{\"MsgType\":817,\"echo\":1}\n";
  ASSERT_EQ(record->RecordMessage(echo.data(), static_cast<int>(echo.size())), 0);
  // Has a line break in the middle and a newline at the end. In the file the inner \r and \n each
  // become a space, which gives the two spaces before "url", and the line ends in a single \r\n.
  const std::string broken = "{\"MsgType\":1,\r\n\"url\":\"u\"}\n";
  ASSERT_EQ(record->RecordMessage(broken.data(), static_cast<int>(broken.size())), 0);
  EXPECT_NE(record->RecordMessage("", 0), 0);
  char path[512] = {};
  record->GetRecordPath(path, sizeof path);
  EXPECT_EQ(std::string(path), kavmo_test::RecordedFile(record_dir_.string(), "course-7", "order"));
  // The file is read while the recording is still open, so buffered lines have to be written out
  // first.
  record->Flush();

  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t first = content.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  std::string line = content.substr(0, first);
  // A line is a first field, the uid and the message, separated by single spaces. The message may
  // contain spaces itself, so only the first two are searched for. If there is none at all, s1 + 1
  // wraps to 0 and the second search fails too, which the assertion catches.
  size_t s1 = line.find(' '), s2 = line.find(' ', s1 + 1);
  ASSERT_NE(s2, std::string::npos);
  EXPECT_EQ(line.substr(s1 + 1, s2 - s1 - 1), "5001");
  EXPECT_EQ(line.substr(s2 + 1), "{\"MsgType\":817,\"echo\":1}");
  // A line break inside a message must not split its line.
  std::string second = content.substr(first + 2);
  // Skips the 6 characters of " 5001 " and compares everything up to the end of the file, which
  // also proves that the refused empty message left no line.
  EXPECT_EQ(second.substr(second.find(" 5001 ") + 6), "{\"MsgType\":1,  \"url\":\"u\"}\r\n");
  frame_->LeaveZone();
  std::filesystem::remove_all(record_dir_);
}

}  // namespace
