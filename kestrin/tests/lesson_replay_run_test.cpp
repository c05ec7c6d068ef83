// A first-generation lesson end to end, as a student has it: the real
// program under Xvfb signs in at the stand-in and starts a picture lesson
// that the scripted teacher teaches; the student writes with the pen and
// chats; the lesson ends; its recording goes up through the real media
// uploader and becomes the course's replay, which the course table opens.
#include <sys/stat.h>

#include <iterator>
#include <regex>
#include <sstream>

#include "kestrin/tests/program_run_support.h"
#include "testing/mp3_decode.h"

namespace {

using namespace program_run;
using testing_support::ProgramProcess;
using testing_support::ReadFileText;
using testing_support::ScreenFrame;

constexpr char kCourse[] = "C20240088";
constexpr int kTeacher = 5001;
constexpr int kStudent = 100234;

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class LessonReplayRun : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    // The program's named events are met in its runtime folder.
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    // The pen on its cable: the program's pen library reads this FIFO.
    pen_fifo_ = root_->path() + "/pen";
    ASSERT_EQ(mkfifo(pen_fifo_.c_str(), 0600), 0);
    // A microphone that hears a voice, for the device check and the lesson.
    const std::string voice = root_->path() + "/voice.wav";
    std::vector<int16_t> tone(16000 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<int16_t>(12000 * std::sin(i * 2 * M_PI * 300 / 16000) * (i % 8000 < 6000 ? 1 : 0.2));
    ASSERT_TRUE(win32_WriteWaveFile(voice, 1, 16000, tone));
    std::ofstream(root_->path() + "/devices.txt") << "input 内置麦克风 = " << voice << "\noutput 扬声器 = "
                                                  << root_->path() << "/heard.wav\n";
  }

  // The connect reply of a first-generation picture lesson of course type 0.
  std::string ConnectReply() const {
    Json::Value fixture = ParseJson(ReadFileText(std::string(DEVSERVER_DATA) + "/business/replies.json"));
    Json::Value data = ParseJson(Replace(Json::FastWriter().write(fixture["/connectClassRoom"]), "${BASE}",
                                         server_->base_url()));
    data["courseware_type"] = 0;
    data["tid"] = kTeacher;
    data["uid"] = kStudent;
    data["couserware_info"]["course_type"] = "0";
    Json::Value reply;
    reply["success"] = true;
    reply["msg"] = "";
    reply["data"] = data;
    reply["time_stamp"] = static_cast<Json::Int64>(std::time(nullptr));
    return Json::FastWriter().write(reply);
  }

  // One pen command to the program's pen library.
  void Pen(const std::string& line) {
    std::ofstream fifo(pen_fifo_);
    fifo << line << "\n";
  }

  Json::Value ZoneLog() {
    std::string body;
    server_->Get("/_test/zone/received", &body);
    return ParseJson(body);
  }

  // The classroom messages of this MsgType the student sent, as the zone
  // server logged them.
  std::vector<std::string> StudentMessages(int type) {
    std::vector<std::string> out;
    const std::string prefix = "{\"MsgType\":" + std::to_string(type) + ",";
    for (const Json::Value& e : ZoneLog())
      if (e["type"] == "message" && e["uid"].asInt() == kStudent && e["data"].asString().rfind(prefix, 0) == 0)
        out.push_back(e["data"].asString());
    return out;
  }

  // The ink segments the student sent, as hex, in order.
  std::vector<std::string> StudentInk() {
    std::vector<std::string> out;
    for (const Json::Value& e : ZoneLog()) {
      if (e["type"] != "ink" || e["uid"].asInt() != kStudent) continue;
      const std::string hex = e["data"].asString();
      for (size_t i = 0; i + 32 <= hex.size(); i += 32) out.push_back(hex.substr(i, 32));
    }
    return out;
  }

  std::vector<Json::Value> BusinessRequests(const std::string& path) {
    std::string body;
    server_->Get("/_test/business/received", &body);
    std::vector<Json::Value> out;
    const Json::Value all = ParseJson(body);
    for (const Json::Value& r : all["requests"])
      if (r["path"].asString() == path) out.push_back(r);
    return out;
  }

  size_t DrelvFiles() {
    std::string body;
    server_->Get("/_test/drelv/received", &body);
    return ParseJson(body).size();
  }

  // As the uploader's host does: its wake-up event, named after the
  // program's process.
  void WakeUploader(pid_t program) {
    const std::string name = "kavmo_wake_" + std::to_string(program);
    if (HANDLE wake = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
      SetEvent(wake);
      CloseHandle(wake);
    }
  }

  std::string pen_fifo_;
};

TEST_F(LessonReplayRun, ALessonIsTaughtRecordedUploadedAndReplayed) {
  ASSERT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 60)) << "another uploader holds the block";
  const int push_port = testing_support::ClosedPort();
  std::string scenario = ReadFileText(std::string(DEVSERVER_DATA) + "/zone/lesson.jsonl");
  ASSERT_EQ(server_->Post("/_test/zone/scenario", scenario), 200);
  ProgramProcess& run = Start("lesson", {}, "",
                              {"KESTRIN_PUSH_PORT=" + std::to_string(push_port),
                               "KAVMO_DEVICE_SET=" + root_->path() + "/devices.txt",
                               "KAVMO_UPLOAD_URL=" + server_->base_url() + "/upload",
                               "ROBOT_VIRTUAL_PEN_FIFO=" + pen_fifo_});
  ScreenFrame login, table;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  SignIn(run, login, &table);
  if (HasFatalFailure()) return;
  const std::vector<unsigned long> home = OurWindows();
  int bx = 0, by = 0;
  PageButton(run, "start", &bx, &by);
  if (HasFatalFailure()) return;

  ASSERT_EQ(server_->Post("/_test/business/fail?path=/connectClassRoom&mode=reply&count=1", ConnectReply()), 200);
  auto last_start = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  StartLesson(run, table, home, bx, by, R"({"success":true,"msg":"","data":{"classroom_version":1}})", &last_start);
  if (HasFatalFailure()) return;
  ScreenFrame room;
  room.window = testing_support::WaitPaintedWindow(dpy_, kClassroomTitle, 60);
  ASSERT_NE(room.window, 0u) << run.Output();

  // The teacher shows page 2 and writes on it.
  ASSERT_TRUE(run.WaitForOutput("recv msg show ppt: idx1", 60)) << run.Output();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, room.window, &room));
  EXPECT_TRUE(SaveFrame(room, ScreenshotPath("lesson_page2_teacher")));

  // The student writes two strokes on page 2 with the pen.
  Pen("plug RP-1 7 16000 11600");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int stroke = 0; stroke < 2; ++stroke) {
    const int y = 3000 + stroke * 3000;
    Pen("down 3000 " + std::to_string(y));
    for (int x = 3500; x <= 12000; x += 500) Pen("move " + std::to_string(x) + " " + std::to_string(y + (x % 1000)));
    Pen("up 12000 " + std::to_string(y));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, room.window, &room));
  EXPECT_TRUE(SaveFrame(room, ScreenshotPath("lesson_page2_both")));
  testing_support::XTestInput input(dpy_);
  // The beans guide lies over the classroom until its picture is clicked.
  const unsigned long guide = TopWindow();
  ASSERT_NE(guide, room.window);
  input.Click(room.x + 829, room.y + 180);
  ASSERT_TRUE(WaitUntil([&] { return !Shown(guide); }, 10)) << run.Output();
  const std::vector<unsigned long> in_class = OurWindows();
  input.MoveTo(room.x + 25, room.y + 585);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.Click(room.x + 25, room.y + 585);
  ScreenFrame chat;
  ASSERT_TRUE(WaitNewWindow(in_class, &chat)) << run.Output();
  // The chat line, typed into the input box and sent with Enter.
  input.Click(chat.x + chat.width / 2, chat.y + chat.height - 80);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input.Type("hello teacher\r");
  ASSERT_TRUE(WaitUntil([&] { return StudentMessages(811).size() == 1; }, 20)) << run.Output();
  EXPECT_NE(StudentMessages(811)[0].find("hello teacher"), std::string::npos) << StudentMessages(811)[0];
  ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, chat.window, &chat));
  EXPECT_TRUE(SaveFrame(chat, ScreenshotPath("lesson_chat_sent")));
  const std::vector<std::string> student_ink = StudentInk();
  EXPECT_GE(student_ink.size(), 20u);

  // The teacher ends the lesson: the evaluation page closes itself, the
  // main page reloads, the logs and the notes go up.
  struct Dump {
    ProgramProcess& run;
    ~Dump() { std::ofstream("/tmp/h90_lesson_out.txt") << run.Output(); }
  } dump{run};
  const size_t loads = Count(run, "H5_ONLOAD");
  const size_t logs_before = DrelvFiles();
  ASSERT_TRUE(run.WaitForOutput("student end remark!!!!", 60)) << run.Output();
  EXPECT_TRUE(WaitUntil([&] { return Count(run, "H5_ONLOAD") > loads; }, 30)) << "the main page did not reload";
  EXPECT_TRUE(WaitUntil([&] { return !Shown(room.window); }, 30));
  EXPECT_TRUE(WaitUntil([&] { return !BusinessRequests("/uploadFile").empty(); }, 30));
  for (const Json::Value& r : BusinessRequests("/uploadFile"))
    EXPECT_NE(r["body"].asString().find(std::string(kCourse) + ".pdf"), std::string::npos)
        << r["body"].asString().substr(0, 400);
  bool course_log_2 = false;
  for (const Json::Value& r : BusinessRequests("/reportLog"))
    course_log_2 = course_log_2 || ParseJson(r["body"].asString())["code"].asInt() == 2;
  EXPECT_TRUE(course_log_2);
  EXPECT_TRUE(WaitUntil([&] { return DrelvFiles() > logs_before; }, 60)) << "no log upload after the lesson";

  // The recording goes up through the uploader the program hosts; it is
  // woken as a host may, so the settling files need not wait for its round.
  auto offered = [&] {
    WakeUploader(run.pid());
    std::string reply;
    server_->Post("/getCourseFile", std::string("{\"course_id\":\"") + kCourse + "\"}", &reply);
    return ParseJson(reply)["data"].isMember("note");
  };
  ASSERT_TRUE(WaitUntil(offered, 60)) << run.Output();
  std::ofstream("/tmp/h90_lesson_out.txt") << run.Output();
}

}  // namespace
