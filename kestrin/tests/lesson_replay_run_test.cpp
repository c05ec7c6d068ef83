// A first-generation lesson end to end, as a student has it: the real
// program under Xvfb signs in at the stand-in and starts a picture lesson
// that the scripted teacher teaches; the student writes with the pen and
// chats; the lesson ends; its recording goes up through the real media
// uploader and becomes the course's replay, which the course table opens.
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

// The writing area before the X headers, whose macros its drawing types
// would meet.
#include "whiteboard/SuperClassView.h"

#include "common/string_util.h"
#include "kestrin/tests/lesson_run_support.h"
#include "replay/PlayFileParser.h"
#include "testing/mp3_decode.h"
#include "testing/zip_entries.h"
#include "whiteboard/InkCommand.h"

namespace {

using namespace program_run;
using testing_support::ProgramProcess;
using testing_support::ReadFileText;
using testing_support::ScreenFrame;

constexpr char kCourse[] = "C20240088";
constexpr int kTeacher = 5001;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class LessonReplayRun : public LessonRunTest {
 protected:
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

  // The uploaded recording: the order file's lines, the page events and
  // pen records the replay parser makes of it, the audio's length.
  void CheckRecording(const std::string& note_path, const std::string& audio_path,
                      const std::vector<std::string>& student_ink);

  // From the recording: when page 2 was shown and how long the lesson was.
  // The ink the lesson's writing area was given (the teacher's, then the
  // student's) and the ink the replay draws, in recorded order.
  std::vector<InkCommand> lesson_ink_, replay_ink_;
  long long page1_ink_ms_ = 0, page2_ms_ = 0, lesson_ms_ = 0;
};

using testing_support::ZipEntries;

// The replay's own parser over a package, waited for.
class Parsed : public PlayFileParser {
 public:
  ~Parsed() override { StopParse(); }
  void OnParseFinished(bool success, std::vector<OrderRecord>& orders, std::vector<PenRecord>& pens,
                       std::vector<TipRecord>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ok = success;
    this->orders = orders;
    this->pens = pens;
    done = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
  }
  bool ok = false, done = false;
  std::vector<OrderRecord> orders;
  std::vector<PenRecord> pens;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

InkCommand FromHex(const std::string& hex) {
  InkCommand c;
  auto* bytes = reinterpret_cast<unsigned char*>(&c);
  for (size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return c;
}

// A page as the program's writing area draws it, in a writing area of this
// process: the picture and the ink in order, rendered at 800 x 580.
std::vector<uint32_t> RenderPage(const std::string& picture, int page, const std::vector<InkCommand>& ink) {
  auto* view = new SuperClassView(0);
  HWND hwnd = view->Create(nullptr, L"writing area", WS_POPUP | WS_VISIBLE, 0);
  std::vector<uint32_t> bits(800 * 580, 0);
  if (hwnd) {
    SetWindowPos(hwnd, nullptr, 0, 0, 1000, 725, SWP_NOZORDER | SWP_NOACTIVATE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    view->SetPage(page);
    for (const InkCommand& c : ink) view->DrawInkCommand(c);
    view->RenderToBitmap(bits.data(), 800, 580, nullptr, ::Utf8ToWide(picture), 0);
    DestroyWindow(hwnd);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  delete view;
  return bits;
}

void SaveBits(const std::vector<uint32_t>& bits, const std::string& name) {
  testing_support::WindowPixels p;
  p.width = 800;
  p.height = 580;
  for (uint32_t c : bits) p.bgra.insert(p.bgra.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0xFF});
  testing_support::WritePng(p, ScreenshotPath(name));
}

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<const unsigned char*>(data)[i];
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void LessonReplayRun::CheckRecording(const std::string& note_path, const std::string& audio_path,
                                     const std::vector<std::string>& student_ink) {
  // One pen and one order file of the student's recording of this course.
  std::map<std::string, std::string> entries = ZipEntries(note_path);
  ASSERT_EQ(entries.size(), 2u);
  const std::regex name("[0-9]{13}\\." + std::string(kCourse) + "\\.1\\.(pen|order)");
  std::string order;
  for (const auto& [entry, content] : entries) {
    EXPECT_TRUE(std::regex_match(entry, name)) << entry;
    if (entry.size() > 6 && entry.compare(entry.size() - 6, 6, ".order") == 0) order = content;
  }
  // Every line "time field JSON" with its CR LF.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.substr(order.size() - 2), "\r\n");
  long long last_time = 0;
  for (size_t at = 0, end; (end = order.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = order.substr(at, end - at);
    static const std::regex form("([0-9]+) (-?[0-9]+) (\\{.*\\})");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    EXPECT_TRUE(ParseJson(m[3].str()).isObject()) << line;
    EXPECT_GE(std::stoll(m[1].str()), last_time) << line;
    last_time = std::stoll(m[1].str());
  }
  EXPECT_NE(order.find(" " + std::to_string(kTeacher) + " {\"MsgType\":108"), std::string::npos) << order;

  // The replay reads the lesson's two page turns, in order, and the ink.
  Parsed parsed;
  parsed.ParsePackage(note_path);
  ASSERT_TRUE(parsed.Wait());
  ASSERT_TRUE(parsed.ok);
  ASSERT_EQ(parsed.orders.size(), 2u);
  EXPECT_EQ(parsed.orders[0].idx, 0);
  EXPECT_EQ(parsed.orders[1].idx, 1);
  EXPECT_EQ(parsed.orders[0].url, server_->base_url() + "/files/picture/p1.png");
  EXPECT_EQ(parsed.orders[1].url, server_->base_url() + "/files/picture/p2.png");
  EXPECT_LT(parsed.orders[0].time, parsed.orders[1].time);
  page2_ms_ = parsed.orders[1].time;
  for (const PenRecord& p : parsed.pens)
    if (p.command.pageNum == 0) page1_ink_ms_ = std::max<long long>(page1_ink_ms_, p.time);
  lesson_ms_ = last_time;
  // The teacher's segments as the scenario has them, the student's as the
  // zone server heard them.
  std::vector<std::string> teacher, student;
  for (const PenRecord& p : parsed.pens)
    (p.command.role() == InkCommand::kTeacher ? teacher : student).push_back(Hex(&p.command, 16));
  std::vector<std::string> scripted;
  std::istringstream lines(ReadFileText(std::string(DEVSERVER_DATA) + "/zone/lesson.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    const Json::Value step = ParseJson(line);
    for (const Json::Value& segment : step["segments"]) scripted.push_back(segment.asString());
  }
  EXPECT_EQ(teacher, scripted);
  EXPECT_EQ(student, student_ink);
  for (const PenRecord& p : parsed.pens) replay_ink_.push_back(p.command);
  for (const std::string& hex : scripted) lesson_ink_.push_back(FromHex(hex));
  for (const std::string& hex : student_ink) lesson_ink_.push_back(FromHex(hex));
  // Pen records come after the page they were written on.
  for (const PenRecord& p : parsed.pens) {
    if (p.command.pageNum == 1) {
      EXPECT_GE(static_cast<int32_t>(p.time), parsed.orders[1].time);
    }
  }

  // The microphone for the lesson, from its start to the room's end.
  testing_support::DecodedMp3 decoded = testing_support::DecodeMp3(audio_path);
  ASSERT_TRUE(decoded.ok);
  EXPECT_GT(decoded.peak, 2000);
  EXPECT_NEAR(decoded.Seconds(), last_time / 1000.0, 1.0);
}

TEST_F(LessonReplayRun, ALessonIsTaughtRecordedUploadedAndReplayed) {
  ASSERT_TRUE(WaitUntil([] { return UploadStatus() == -1; }, 60)) << "another uploader holds the block";
  const int push_port = testing_support::ClosedPort();
  std::string scenario = ReadFileText(std::string(DEVSERVER_DATA) + "/zone/lesson.jsonl");
  ASSERT_EQ(server_->Post("/_test/zone/scenario", scenario), 200);
  ProgramProcess& run = Start("lesson", {}, "", LessonEnv(push_port));
  ScreenFrame login, table;
  ASSERT_TRUE(WaitWindow(kLoginTitle, &login));
  SignIn(run, login, &table);
  // The uploader the program started, the program's child.
  pid_t uploader = -1;
  WaitUntil([&] { return (uploader = ChildNamed(run.pid(), "pelloq")) > 0; }, 10);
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
  std::this_thread::sleep_for(std::chrono::seconds(2));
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
  std::this_thread::sleep_for(std::chrono::seconds(1));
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
  // The teacher ends the lesson soon after the chat line: the logs counted
  // before it, as they go up at once with the end.
  const size_t logs_before = DrelvFiles();
  // The chat line, typed into the input box and sent with Enter; once more
  // when the box had not taken the keyboard yet.
  for (int i = 0; i < 2 && StudentMessages(811).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    input.Click(chat.x + chat.width / 2, chat.y + chat.height - 80);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input.Type("hello teacher\r");
    WaitUntil([&] { return !StudentMessages(811).empty(); }, 8);
  }
  ASSERT_EQ(StudentMessages(811).size(), 1u) << run.Output();
  EXPECT_NE(StudentMessages(811)[0].find("hello teacher"), std::string::npos) << StudentMessages(811)[0];
  ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, chat.window, &chat));
  EXPECT_TRUE(SaveFrame(chat, ScreenshotPath("lesson_chat_sent")));
  // The pen's strokes went to the teacher as segments of page 2.
  const std::vector<std::string> student_ink = StudentInk();
  EXPECT_GE(student_ink.size(), 20u);
  for (const std::string& segment : student_ink) EXPECT_EQ(segment.substr(2, 2), "01") << segment;

  // The teacher ends the lesson: the evaluation page closes itself, the
  // main page reloads, the logs and the notes go up.
  const size_t loads = Count(run, "H5_ONLOAD");
  ASSERT_TRUE(run.WaitForOutput("student end remark!!!!", 60)) << run.Output();
  EXPECT_TRUE(WaitUntil([&] { return Count(run, "H5_ONLOAD") > loads; }, 30)) << "the main page did not reload";
  EXPECT_TRUE(WaitUntil([&] { return !Shown(room.window); }, 30));
  EXPECT_TRUE(WaitUntil([&] { return !BusinessRequests("/uploadFile").empty(); }, 30));
  // The notes PDF, made at the end: a multipart body with the file.
  EXPECT_TRUE(run.WaitForOutput("upload pdf:", 1));
  for (const Json::Value& r : BusinessRequests("/uploadFile")) {
    std::map<std::string, Json::Value> parts;
    for (const Json::Value& part : r["files"]) parts[part["name"].asString()] = part;
    EXPECT_EQ(parts["course_id"]["content"].asString(), kCourse);
    EXPECT_EQ(parts["file"]["filename"].asString(), std::string(kCourse) + ".pdf");
    std::string pdf;
    EXPECT_EQ(server_->Get("/www/uploads/" + parts["file"]["md5"].asString(), &pdf), 200);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  }
  const std::vector<int> codes = ClassLogCodes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), 2), codes.end());
  EXPECT_TRUE(WaitUntil([&] { return DrelvFiles() > logs_before; }, 60)) << "no log upload after the lesson";

  // The recording goes up through the uploader the program hosts; it is
  // woken as a host may, so the settling files need not wait for its round.
  ASSERT_TRUE(ReplayOffered(run.pid(), kCourse, 60)) << run.Output();
  std::string note, audio;
  ASSERT_EQ(server_->Get(std::string("/replay_packages/") + kCourse + "/note.zip", &note), 200);
  ASSERT_EQ(server_->Get(std::string("/replay_packages/") + kCourse + "/audio.mp3", &audio), 200);
  const std::string note_path = root_->path() + "/note.zip", audio_path = root_->path() + "/audio.mp3";
  std::ofstream(note_path, std::ios::binary) << note;
  std::ofstream(audio_path, std::ios::binary) << audio;
  CheckRecording(note_path, audio_path, student_ink);

  // The course table's replay button opens the replay of that lesson.
  ASSERT_TRUE(WaitWindow(kMainTitle, &table));
  int rx = 0, ry = 0;
  PageButton(run, "replay", &rx, &ry);
  if (HasFatalFailure()) return;
  const std::vector<unsigned long> shown = OurWindows();
  input.Click(table.x - 1 + rx, table.y + ry);
  ASSERT_TRUE(run.WaitForOutput("RSP_FLAG_CREATE_PLAYBACK", 60)) << run.Output();
  // The replay window, the biggest new one once it is up.
  ScreenFrame player;
  ASSERT_TRUE(WaitUntil([&] {
    player.window = LargestNewWindow(shown);
    return player.window && testing_support::ReadFrameNow(dpy_, player.window, &player) && player.width > 900;
  }, 20));
  // The control bar shows while the pointer is over the lower part.
  ScreenFrame bar;
  ASSERT_TRUE(WaitUntil([&] {
    input.MoveTo(player.x + player.width / 2, player.y + player.height - 100);
    input.MoveTo(player.x + player.width / 2, player.y + player.height - 30);
    for (unsigned long w : OurWindows())
      if (testing_support::ReadFrameNow(dpy_, w, &bar) && bar.width == player.width - 20 && bar.height == 40)
        return true;
    return false;
  }, 10)) << [&] {
    std::string sizes;
    for (unsigned long w : OurWindows()) {
      ScreenFrame f;
      testing_support::ReadFrameNow(dpy_, w, &f);
      sizes += std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + "; ";
    }
    return sizes;
  }();
  EXPECT_TRUE(SaveFrame(bar, ScreenshotPath("replay_bar")));
  const size_t pages_before = Count(run, "bk image-sn=");
  input.Click(bar.x + 23, bar.y + 20);
  const auto played = std::chrono::steady_clock::now();
  // Page 1, then page 2 at its recorded time, each with its ink.
  ASSERT_TRUE(WaitUntil([&] { return Count(run, "bk image-sn=0") > 0; }, 20)) << run.Output();
  std::this_thread::sleep_until(played + std::chrono::milliseconds(page1_ink_ms_ + 700));
  EXPECT_EQ(Count(run, "bk image-sn=1"), 0u) << "page 2 before its time";
  ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, player.window, &player));
  EXPECT_GT(Colour(player, kRed), 50) << "the teacher's ink on page 1";
  EXPECT_TRUE(SaveFrame(player, ScreenshotPath("replay_page1")));
  ASSERT_TRUE(WaitUntil([&] { return Count(run, "bk image-sn=1") > 0; }, 30)) << run.Output();
  const double page2_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count();
  EXPECT_NEAR(page2_s, page2_ms_ / 1000.0, 1.5);
  EXPECT_EQ(Count(run, "bk image-sn="), pages_before + 2);
  // To the end of the audio.
  std::this_thread::sleep_for(std::chrono::milliseconds(
      std::max<long long>(0, lesson_ms_ + 1000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - played)
                                                     .count())));
  ASSERT_TRUE(testing_support::ReadFrameNow(dpy_, player.window, &player));
  EXPECT_TRUE(SaveFrame(player, ScreenshotPath("replay_end")));
  EXPECT_GT(Colour(player, kRed), 50) << "the teacher's ink on page 2";
  EXPECT_GT(Colour(player, kBlue), 50) << "the student's ink on page 2";

  // Page 2 drawn from the replay's picture and ink matches the lesson's
  // writing area drawn the same way.
  const std::string replayed_picture = Data(std::string("replay/") + kCourse + "/images/p2.png");
  ASSERT_TRUE(std::filesystem::exists(replayed_picture));
  const std::vector<uint32_t> lesson = RenderPage(std::string(DEVSERVER_DATA) + "/www/board/p2.png", 1, lesson_ink_);
  const std::vector<uint32_t> replayed = RenderPage(replayed_picture, 1, replay_ink_);
  SaveBits(lesson, "lesson_page2_rendered");
  SaveBits(replayed, "replay_page2_rendered");
  int differing = 0, inked = 0;
  for (size_t i = 0; i < lesson.size(); ++i) {
    int d = 0;
    for (int shift : {0, 8, 16})
      d = std::max(d, std::abs(static_cast<int>((lesson[i] >> shift) & 0xFF) - static_cast<int>((replayed[i] >> shift) & 0xFF)));
    if (d > 40) ++differing;
    if ((lesson[i] & 0xFFFFFF) != 0xFFFFFF) ++inked;
  }
  EXPECT_GT(inked, 2000) << "an empty page matches anything";
  EXPECT_LT(differing, 800 * 580 / 200) << differing << " pixels differ";

  // The program ends, and its uploader with nothing left after it.
  AskToClose(player.window);
  // Gone first: it may lie over the main window's close button.
  ASSERT_TRUE(WaitUntil([&] { return !Shown(player.window); }, 30));
  ClickMainClose();
  EXPECT_EQ(run.Wait(60), 0) << run.Output();
  // Another run's uploader may hold the machine's block by now: this
  // program's own is looked at.
  EXPECT_GT(uploader, 0) << run.Output();
  EXPECT_TRUE(WaitUntil([&] { return uploader <= 0 || kill(uploader, 0) != 0; }, 60)) << "the uploader did not end";
}

}  // namespace
