// The homework marking window on real kit windows against the stand-in,
// opened as the main window opens it (the detail first, then the window,
// registered): loading, the downloads and their retries, navigation and
// ratings, marked-picture uploads, the wrong-question book, closing, the
// progress file and the question page; the tools with their popup, the
// virtual pen and the pen repair window, the ink, the question picture,
// the answer states and the two viewers.
#include "windows/ui_mark_homework.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/pen_engine_support.h"
#include "testing/picture_file.h"
#include "testing/program_process.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "controls/ui_pen_repair.h"
#include "whiteboard/ui_view_picture.h"
#include "windows/ui_msgbox.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;
using testing_support::PumpUntil;
using testing_support::ReadFileText;

namespace {

namespace fs = std::filesystem;

void WriteAll(const std::string& path, const std::string& text) {
  // An ofstream does not create folders, so the parents are made first. Binary mode keeps the \r\n
  // of the progress files as written, and the temporary stream is closed at the end of its
  // statement, so a reader sees the whole text.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Dispatches what is queued now and returns without waiting. Something a worker thread posts later
// is not covered; tests use PumpUntil for that.
void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

SIZE PictureSize(const std::string& path) {
  const testing_support::PictureFile picture = testing_support::ReadPictureFile(path);
  return SIZE{picture.width, picture.height};
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign: "%3C" becomes "<" and i skips both
    // digits. A "%" too close to the end is copied as it stands, and stoi throws when it finds no
    // hex digit.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// The owner: keeps what the window posts to it.
struct Owner {
  struct Posted {
    UINT message;
    std::string text;
  };
  // Static, because the window procedure has no Owner instance to write to. SetUp empties the
  // list, so a test sees only its own messages.
  static std::vector<Posted>& posted() {
    static std::vector<Posted> all;
    return all;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_HOMEWORK_TOAST) {
      // The toast text comes as a new char[] in lParam and belongs to the receiver; the unique_ptr
      // frees it once it is copied. A null pointer is kept as empty text.
      std::unique_ptr<char[]> text(reinterpret_cast<char*>(l));
      posted().push_back({m, text ? text.get() : ""});
      return 0;
    }
    if (m == WM_HOMEWORK_FINISHED) {
      posted().push_back({m, ""});
      return 0;
    }
    return DefWindowProcW(h, m, w, l);
  }
  static HWND Make() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"mark_homework_owner";
    RegisterClassW(&wc);
    // Created without WS_VISIBLE: the owner only has to receive messages, it is never shown.
    return CreateWindowExW(0, L"mark_homework_owner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  }
};

class Host : public ui_mark_homework::Delegate {
 public:
  void OnWindowClosed(const std::string& name, const std::string& url) override {
    // Joins both arguments, so a close with an empty url is recorded as "cb_mark|".
    calls.push_back(name + "|" + url);
  }
  std::vector<std::string> calls;
};

// Answers the quit question as told and keeps where it was asked.
class Answering : public ui_mark_homework {
 public:
  Answering(HWND owner, bool* deleted) : ui_mark_homework(owner), deleted_(deleted) {}
  ~Answering() override {
    // Tells the test that the window object itself is gone, not just its handle. The flag must
    // outlive the window, since a window left open is destroyed only in TearDown.
    if (deleted_) *deleted_ = true;
  }
  UINT answer = ui_msgbox::kConfirm;
  std::vector<RECT> asked;
  // What RunPenRepair returns when no button is named or the click could not be posted; no modal
  // loop runs then.
  UINT repair_answer = ui_pen_repair::kClosed;
  const wchar_t* repair_button = nullptr;
  int repairs = 0;
  bool repair_owned = false;

 protected:
  UINT AskQuit(const RECT& box) override {
    // Returns the prepared answer at once, so no message box blocks the test, and keeps the
    // rectangle so that its place can be checked.
    asked.push_back(box);
    return answer;
  }
  // With a button named, the real modal loop runs and that button is pressed in it.
  UINT RunPenRepair(ui_pen_repair* repair) override {
    ++repairs;
    // Read while the repair window is up, since it may be gone when the test looks: it must be
    // visible and owned by the marking window.
    repair_owned = GetWindow(repair->GetHWND(), GW_OWNER) == GetHWND() && IsWindowVisible(repair->GetHWND());
    // The click is posted before the loop starts and waits in the queue; the base class's modal
    // loop then dispatches it and returns the real result.
    if (repair_button && kit_test::PostClick(repair, repair_button)) return ui_mark_homework::RunPenRepair(repair);
    return repair_answer;
  }

 private:
  bool* deleted_;
};

// Builds one entry of the detail reply. In these tests result "0" is an unrated question, type 1
// is an HTML question and type 2 a picture question; answers is a comma-separated list of
// addresses, in which an empty entry keeps its place as a page without a picture.
Json::Value Question(const std::string& id, int type, const std::string& result, const std::string& answers) {
  Json::Value q;
  q["id"] = id;
  q["hw_type"] = type;
  q["result"] = result;
  q["stu_answer"] = answers;
  q["stem_html"] = "<p>" + id + "</p>";
  q["point_name"] = "知识点" + id;
  return q;
}

std::string Detail(const std::vector<Json::Value>& list, int subject = 1) {
  Json::Value reply;
  reply["success"] = true;
  reply["data"]["subject"] = subject;
  // Set explicitly, so a homework without questions is written as an empty array and not left out
  // of the reply.
  reply["data"]["list"] = Json::Value(Json::arrayValue);
  for (const auto& q : list) reply["data"]["list"].append(q);
  return Json::FastWriter().write(reply);
}

class MarkHomework : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite shares one server, one reporter, one owner window and one pen engine. The server
    // comes first because the base address and the reporter's address are taken from it.
    server_ = new testing_support::DevServer();
    SetHttpBaseUrl(server_->base_url());
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=ui_mark_homework"));
    owner_ = Owner::Make();
    engine_ = pen_test::StartEngine(true);
  }
  static void TearDownTestSuite() {
    // Taken down before the server is deleted, since the reporter still sends to it; Stop has to
    // come before the delete.
    pen_test::StopEngine(engine_);
    DestroyWindow(owner_);
    BiReporter::GetInstance().Stop();
    delete server_;
  }
  void SetUp() override {
    // Globals that the window reads. The upload address is relative and shows up on the server as
    // /uploadPicture; the empty template selects the fixed page head; the tid is looked for again
    // in the hw.time event.
    g_course_info.upload_url = "uploadPicture";
    g_course_info.question_templates[0].text.clear();
    g_course_info.tid = 5001;
    // Forgets prepared replies and recorded requests, so that counts such as one /homework/correct
    // start from zero in each test.
    server_->Post("/_test/business/clear", "");
    Owner::posted().clear();
    pen_test::PlugPen(engine_, false);
  }
  void TearDown() override {
    // Closes what a test left open, also after an assertion ended it early. Many tests destroy
    // their windows themselves, hence the IsWindow check.
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    // The condition never holds, so this only pumps for 20 ms and lets late messages reach their
    // windows before the next test.
    PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    server_->Post("/_test/business/clear", "");
  }

  std::string Url(const std::string& path) const { return server_->base_url() + path; }
  // Makes the server answer this path with the body until it is replaced or cleared; several tests
  // open two windows on one prepared reply. It returns void because ASSERT_EQ cannot be used in a
  // function that returns a value.
  void Answer(const std::string& path, const std::string& body) {
    ASSERT_EQ(server_->Post("/_test/business/fail?path=" + path + "&mode=reply", body), 200);
  }
  void Fail(const std::string& path, const std::string& mode) {
    ASSERT_EQ(server_->Post("/_test/business/fail?path=" + path + "&mode=" + mode, ""), 200);
  }

  // As the main window does it: the detail, then the window, registered.
  Answering* Open(const std::string& course, const std::string& homework, bool* loaded = nullptr,
                  bool* deleted = nullptr) {
    auto* w = new Answering(owner_, deleted);
    w->SetDelegate(&host_, "cb_mark");
    const bool ok = w->OnHomeworkDetail(course, homework);
    if (loaded) *loaded = ok;
    // Without a created window there is no handle whose destruction would delete the object, so it
    // is deleted here. After Create the object goes with its window, and a test must not delete
    // it.
    if (!ok) {
      delete w;
      return nullptr;
    }
    HWND h = w->Create(nullptr, L"批改作业", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 1280, 760);
    EXPECT_NE(h, nullptr);
    WindowRegistry::GetInstance()->RegisterWindow(h, "ui_mark_homework");
    windows_.push_back(h);
    // Paints at once, so the controls have been laid out before a test measures or clicks them.
    w->m_PaintManager.PaintNow();
    return w;
  }
  static bool AllDone(ui_mark_homework* w) {
    // An empty task list counts as done, as for a homework whose questions have no addresses.
    for (const auto& [id, state] : w->TaskStates())
      if (state != HomeworkDownload::kDone) return false;
    return true;
  }
  Answering* OpenDownloaded(const std::string& course, const std::string& homework) {
    Answering* w = Open(course, homework);
    // Waits for the downloads and then drains the queue, so the messages they left behind do not
    // disturb the test's first step. The result is null when the detail did not load, so callers
    // check it.
    EXPECT_TRUE(w && PumpUntil([&] { return AllDone(w); }, std::chrono::seconds(20)));
    Drain();
    return w;
  }
  static Json::Value Requests(const std::string& path) {
    Json::Value found(Json::arrayValue);
    // Fetches the server's whole record on each call and filters it by path, so a result is a
    // snapshot; tests take a count before a step and compare it afterwards.
    const Json::Value all = http_test::ReceivedRequests(*server_);
    for (const Json::Value& r : all)
      if (r["path"].asString() == path) found.append(r);
    return found;
  }
  static Json::Value Body(const Json::Value& request) {
    Json::Value body;
    EXPECT_TRUE(json_read::Parse(request["body"].asString(), &body)) << request["body"].asString();
    return body;
  }
  static bool WaitRequests(const std::string& path, Json::ArrayIndex n) {
    return PumpUntil([&] { return Requests(path).size() >= n; }, std::chrono::seconds(20));
  }
  static bool Enabled(ui_mark_homework* w, const wchar_t* name) {
    CControlUI* c = w->m_PaintManager.FindControl(name);
    // A control that does not exist reads as disabled, so EXPECT_FALSE on a misspelt name would
    // pass.
    return c && c->IsEnabled();
  }
  static std::string Folder() { return ui_mark_homework::HomeworkFolder(); }
  static std::string HtmlFolder() { return ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/html/")); }

  testing_support::TempDataRoot root_;
  Host host_;
  std::vector<HWND> windows_;
  static testing_support::DevServer* server_;
  static HWND owner_;
  static Stylor::Stylor* engine_;
};

testing_support::DevServer* MarkHomework::server_ = nullptr;
HWND MarkHomework::owner_ = nullptr;
Stylor::Stylor* MarkHomework::engine_ = nullptr;

TEST_F(MarkHomework, TheStandInsHomeworkLoadsWithItsTasksAndPictures) {
  // Left over from an earlier homework: opening a new one removes the files in the folder itself
  // but does not go into subfolders.
  WriteAll(Folder() + "old.png", "x");
  WriteAll(Folder() + "sub/keep.png", "y");
  Answering* w = OpenDownloaded("C1", "7001");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(fs::exists(Folder() + "old.png"));
  EXPECT_TRUE(fs::exists(Folder() + "sub/keep.png"));
  EXPECT_TRUE(WindowRegistry::GetInstance()->IsWindowOpen("ui_mark_homework"));

  // The detail request.
  const Json::Value detail = Requests("/homework/getContent");
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(Body(detail[0])["hw_id"].asString(), "7001");

  ASSERT_EQ(w->questions().size(), 3u);
  EXPECT_EQ(w->subject(), 1);
  EXPECT_EQ(w->questions()[0].id, "101");
  EXPECT_EQ(w->questions()[0].type, 1);
  EXPECT_EQ(w->questions()[0].result, "0");
  EXPECT_EQ(w->questions()[1].type, 2);
  EXPECT_EQ(w->questions()[1].result, "1");
  // The third question's list is a4, a5, empty, a1. The empty entry keeps its index, so the page
  // numbers still match the student's pages.
  ASSERT_EQ(w->questions()[2].answer_urls.size(), 4u);
  EXPECT_EQ(w->questions()[2].answer_urls[2], "");
  // The answer pictures of all questions in one list: 1 + 1 + 4 = 6. The third question starts at
  // index 2, so its empty third page is index 4 and its last page index 5.
  ASSERT_EQ(w->pictures().size(), 6u);
  EXPECT_EQ(w->pictures()[4].url, "");
  EXPECT_EQ(w->pictures()[4].local_path, "");
  EXPECT_EQ(w->pictures()[5].question_id, 103);

  // Question pictures -1 - ordinal, names cut before "?"; no task for the empty address.
  const std::map<int, std::string> expected = {
      {-2, Folder() + "q1.png"}, {-3, Folder() + "q2.png"}, {0, Folder() + "a2.png"}, {1, Folder() + "a3.png"},
      {2, Folder() + "a4.png"},  {3, Folder() + "a5.png"},  {5, Folder() + "a1.png"}};
  // Answers use their index in the picture list, so 4 is absent. Question pictures use -1 -
  // ordinal: ordinals 1 and 2 give -2 and -3. The negative range keeps the two kinds apart, and
  // the first question, an HTML one, has no task of its own.
  EXPECT_EQ(w->TaskPaths(), expected);
  for (const auto& [id, path] : expected) {
    std::string served;
    // Compares the stored file with what the server hands out, byte for byte, so a cut-off
    // download would show.
    EXPECT_EQ(server_->Get("/www/homework/" + fs::path(path).filename().string(), &served), 200);
    EXPECT_EQ(ReadFileText(path), served) << path;
  }
  EXPECT_EQ(w->questions()[1].pic_path, Folder() + "q1.png");

  // The window.
  wchar_t text[64] = {};
  GetClassNameW(w->GetHWND(), text, 64);
  EXPECT_EQ(std::wstring(text), L"ui_mark_homework");
  GetWindowTextW(w->GetHWND(), text, 64);
  EXPECT_EQ(std::wstring(text), L"批改作业");
  EXPECT_EQ(w->step(), ui_mark_homework::kMarking);
  EXPECT_TRUE(kit_test::Visible(w, L"btnPre"));
  // On the first question the button stays visible but disabled; with a single question it is
  // hidden altogether, as a later test checks.
  EXPECT_FALSE(Enabled(w, L"btnPre"));
  EXPECT_TRUE(kit_test::Visible(w, L"btnNext"));
  EXPECT_FALSE(kit_test::Visible(w, L"btnSendReport"));
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"1/1");
  EXPECT_EQ(w->last_tip(), L"支持手写设备批改");

  // The HTML question's page: the fixed head padded to 8886 bytes.
  const std::string page = ReadFileText(ui_mark_homework::QuestionPagePath());
  // The padding gives the question's HTML a fixed offset, so everything from byte 8886 on is the
  // stem and the closing tags.
  ASSERT_GT(page.size(), 8886u);
  EXPECT_EQ(page.substr(8886), "<p>比较 3/4 和 2/3 的大小。</p></body></html>");
  EXPECT_EQ(page.substr(0, 6), "<html>");
  w->m_PaintManager.PaintNow();
  // The window first, then its child over it, as the screen shows them.
  w->writing_area()->FlushDirtyArea(true);
  w->writing_area()->m_PaintManager.PaintNow();  // the new picture's fade
  w->writing_area()->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(w->GetHWND(), kit_test::ScreenshotPath("ui_mark_homework")));
  // As a screen shows it: the round corners are see-through, the rest is the window.
  RECT at{};
  GetWindowRect(w->GetHWND(), &at);
  testing_support::WindowPixels screen;
  // Read from the screen and not from the window, because the alpha of the corners is part of how
  // the window is shown. The four extreme pixels must have alpha 0, while 3 pixels along an edge
  // it is already 0xFF.
  ASSERT_TRUE(testing_support::ReadScreenPixels(at, &screen));
  const int right = screen.width - 1, bottom = screen.height - 1;
  for (const POINT p : {POINT{0, 0}, POINT{right, 0}, POINT{0, bottom}, POINT{right, bottom}})
    EXPECT_EQ(screen.At(p.x, p.y) >> 24, 0u) << p.x << "," << p.y;
  for (const POINT p : {POINT{3, 0}, POINT{0, 3}, POINT{right / 2, bottom / 2}, POINT{right - 3, bottom}})
    EXPECT_EQ(screen.At(p.x, p.y) >> 24, 0xFFu) << p.x << "," << p.y;
}

TEST_F(MarkHomework, DetailsThatDoNotLoad) {
  struct Case {
    const char* name;
    // Both ids end up in the name of the progress file, such as C11_7001.xml, so a slash, a parent
    // step or an empty id is turned down before a request is made.
    std::string course, homework;
    std::string reply;  // empty: the stand-in's own
    bool loaded, asked;
  } cases[] = {
      {"a course id with a slash", "C/1", "7001", "", false, false},
      {"a homework id with a parent step", "C1", "..", "", false, false},
      {"an empty homework id", "C1", "", "", false, false},
      {"refused", "C1", "7001", R"({"success":false,"msg":"no","data":{}})", false, true},
      {"not JSON", "C1", "7001", "<html>", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Post("/_test/business/clear", "");
    if (!c.reply.empty()) Answer("/homework/getContent", c.reply);
    const size_t before = Requests("/homework/getContent").size();
    bool loaded = true;
    // The returned pointer is null when the detail does not load, and Open has then deleted the
    // object; only the loaded flag matters here.
    Open(c.course, c.homework, &loaded);
    EXPECT_EQ(loaded, c.loaded);
    // The difference tells the two kinds of failure apart: ids refused locally send nothing, while
    // a bad reply has cost exactly one request.
    EXPECT_EQ(Requests("/homework/getContent").size() - before, c.asked ? 1u : 0u);
  }
}

TEST_F(MarkHomework, BadMembersCountAsAbsentAndAnEmptyListEndsMarking) {
  // Wrong types on purpose: subject "3" and hw_type "2" are strings where numbers belong, and
  // result 2 is a number where a string belongs. Each falls back to its default, giving subject 1,
  // type 1 and an empty result, and the question is kept.
  Answer("/homework/getContent",
         R"({"success":true,"data":{"subject":"3","list":[{"id":"9","result":2,"stu_answer":"","hw_type":"2"}]}})");
  Answering* w = Open("C2", "7001");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->questions().size(), 1u);
  EXPECT_EQ(w->subject(), 1);
  EXPECT_EQ(w->questions()[0].type, 1) << "a wrongly typed hw_type: an HTML question";
  EXPECT_EQ(w->questions()[0].result, "");
  // An empty answer list still gives the question one picture entry, but without an address there
  // is nothing to download, so no task exists.
  ASSERT_EQ(w->pictures().size(), 1u);
  EXPECT_TRUE(w->TaskStates().empty());
  // One question: no moves, the send button.
  EXPECT_FALSE(kit_test::Visible(w, L"btnPre"));
  EXPECT_FALSE(kit_test::Visible(w, L"btnNext"));
  EXPECT_TRUE(kit_test::Visible(w, L"btnSendReport"));
  DestroyWindow(w->GetHWND());

  Answer("/homework/getContent", R"({"success":true,"data":{"subject":2,"list":[]}})");
  w = Open("C2", "7002");
  ASSERT_NE(w, nullptr);
  // With no question to mark, the window goes straight to the analysis step; the subject is still
  // taken from the reply.
  EXPECT_FALSE(w->marking_open());
  EXPECT_EQ(w->step(), ui_mark_homework::kAnalysis);
  EXPECT_EQ(w->subject(), 2);
}

TEST_F(MarkHomework, AFailedDownloadIsRetriedByTheTimer) {
  // The first address always answers 404 and the second one is served, so one task fails for good
  // while the other is done.
  Answer("/homework/getContent",
         Detail({Question("1", 1, "0", Url("/files/status/404") + "," + Url("/www/homework/a2.png"))}));
  Answering* w = Open("C3", "7001");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    auto s = w->TaskStates();
    return s[0] == HomeworkDownload::kFailed && s[1] == HomeworkDownload::kDone;
  }));
  // Posts the timer message by hand, so the test does not depend on the real interval.
  PostMessageW(w->GetHWND(), WM_TIMER, ui_mark_homework::kRetryTimer, 0);
  Drain();
  // After the tick the task may be running again or have failed once more, so only "not done" can
  // be expected here; the wait below catches the new failure.
  EXPECT_NE(w->TaskStates()[0], HomeworkDownload::kDone);
  ASSERT_TRUE(PumpUntil([&] { return w->TaskStates()[0] == HomeworkDownload::kFailed; }));
  EXPECT_EQ(w->TaskStates()[1], HomeworkDownload::kDone) << "a done picture is not fetched again";
  // The analysis page ends the retries, a picture still missing.
  w->Rate("1");
  w->Submit();
  ASSERT_TRUE(PumpUntil([&] { return w->step() == ui_mark_homework::kAnalysis; }));
  // KillTimer returns false when the window has no such timer, which makes it a probe for whether
  // the timer is running.
  EXPECT_FALSE(KillTimer(w->GetHWND(), ui_mark_homework::kRetryTimer));
  DestroyWindow(w->GetHWND());

  // Without it the timer runs while one is missing.
  w = Open("C3", "7003");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return w->TaskStates()[0] == HomeworkDownload::kFailed; }));
  // Here the probe must find the timer. It also stops it, which does no harm because the window is
  // destroyed next.
  EXPECT_TRUE(KillTimer(w->GetHWND(), ui_mark_homework::kRetryTimer));
  DestroyWindow(w->GetHWND());

  // All done: the next tick ends the timer.
  Answer("/homework/getContent", Detail({Question("1", 1, "0", Url("/www/homework/a2.png"))}));
  w = OpenDownloaded("C3", "7002");
  ASSERT_NE(w, nullptr);
  // Called directly: the tick finds all the tasks done and has to remove its own timer.
  w->RetryTick();
  EXPECT_FALSE(KillTimer(w->GetHWND(), ui_mark_homework::kRetryTimer));
}

TEST_F(MarkHomework, ClosingDoesNotWaitForADownload) {
  bool deleted = false;
  // 200000 bytes in chunks of 1000 with 50 ms between them take about 10 seconds, so closing
  // within 3 seconds means the download was given up and not waited for.
  Answer("/homework/getContent",
         Detail({Question("1", 1, "0", Url("/files/slow/200000?chunk=1000&delay_ms=50"))}));
  Answering* w = Open("C4", "7001", nullptr, &deleted);
  ASSERT_NE(w, nullptr);
  const std::string partial = w->TaskPaths()[0];
  // The file appears at its final path while the transfer is still running, so its existence shows
  // that the download is under way. Closing has to remove it, or half a picture would stay behind.
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(partial); }));
  const auto start = std::chrono::steady_clock::now();
  DestroyWindow(w->GetHWND());
  // Checked directly after DestroyWindow, without pumping: the object is deleted within that call.
  EXPECT_TRUE(deleted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(fs::exists(partial));
  // The delegate is told once, under the name given to SetDelegate and with an empty url.
  EXPECT_EQ(host_.calls, std::vector<std::string>{"cb_mark|"});
  EXPECT_FALSE(WindowRegistry::GetInstance()->IsWindowOpen("ui_mark_homework"));
}

TEST_F(MarkHomework, NextOnAnUnratedQuestionTipsAndStays) {
  Answering* w = OpenDownloaded("C5", "7001");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(kit_test::Click(w, L"btnNext"));
  EXPECT_EQ(w->current_question(), 0);
  EXPECT_EQ(w->last_tip(), L"请批改当前题目");
  // Again, measured at once (the window manager may still move the window).
  w->NextQuestion();
  HWND tip = w->tip_toast()->GetHWND();
  EXPECT_TRUE(IsWindowVisible(tip));
  RECT r{};
  GetWindowRect(tip, &r);
  const RECT next = w->m_PaintManager.FindControl(L"btnNext")->GetPos();
  POINT at{next.left, next.top};
  ClientToScreen(w->GetHWND(), &at);
  // The tip hangs from the button's corner: its right edge lies 60 pixels right of the button's
  // left edge and its top 28 pixels above the button, so the 26 pixel tall tip ends 2 pixels above
  // it.
  EXPECT_EQ(r.right, at.x + 60);
  EXPECT_EQ(r.top, at.y - 28);
  EXPECT_EQ(r.bottom - r.top, 26);
  // The text has seven characters, so the width is 7 * 14 + 20 = 118.
  EXPECT_EQ(r.right - r.left, 14 * 7 + 20) << "14 a character and the toast's margins";
  EXPECT_EQ(Requests("/homework/correct").size(), 0u);
}

TEST_F(MarkHomework, ARatingIsSentOnceOnTheMove) {
  Answering* w = OpenDownloaded("C6", "7001");
  ASSERT_NE(w, nullptr);
  // Four choices in a row, of which the last one counts: btnAll gives "1". The ones between leave
  // no trace, because a rating is kept locally until the teacher moves on.
  for (const wchar_t* b : {L"btnAll", L"btnError", L"btnHalf", L"btnAll"}) ASSERT_TRUE(kit_test::Click(w, b)) << b;
  EXPECT_EQ(w->questions()[0].result, "1");
  EXPECT_EQ(Requests("/homework/correct").size(), 0u) << "nothing before the move";
  ASSERT_TRUE(kit_test::Click(w, L"btnNext"));
  // Without new ink nothing has to be uploaded, so the move is finished when the click returns and
  // no pumping is needed.
  EXPECT_EQ(w->current_question(), 1);
  EXPECT_EQ(w->current_picture(), 1);
  Json::Value sent = Requests("/homework/correct");
  ASSERT_EQ(sent.size(), 1u);
  Json::Value expected;
  expected["hw_id"] = "7001";
  expected["question_id"] = "101";
  expected["result"] = "1";
  // Without new ink the picture's present address is sent as the image.
  expected["new_image"] = Url("/www/homework/a2.png");
  expected["has_finished"] = "";
  EXPECT_EQ(Body(sent[0]), expected);
  EXPECT_TRUE(Enabled(w, L"btnPre"));

  // Unchanged and without ink: nothing is sent.
  ASSERT_TRUE(kit_test::Click(w, L"btnNext"));
  // This question came already rated "1", so the move is allowed, and since nothing changed no
  // request is made.
  EXPECT_EQ(w->current_question(), 2);
  // The first page of the third question is picture 2, after one picture for each of the two
  // questions before it; its second page is picture 3.
  EXPECT_EQ(w->current_picture(), 2);
  EXPECT_EQ(Requests("/homework/correct").size(), 1u);
  EXPECT_FALSE(kit_test::Visible(w, L"btnNext"));
  EXPECT_TRUE(kit_test::Visible(w, L"btnSendReport"));
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"1/4");

  // Pages within the question.
  ASSERT_TRUE(kit_test::Click(w, L"btnPicNext"));
  EXPECT_EQ(w->current_page(), 1);
  EXPECT_EQ(w->current_picture(), 3);
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"2/4");
  EXPECT_TRUE(Enabled(w, L"btnPicPre"));
  // Going back from page 2 of the third question lands on the first page of the one before, and
  // sends nothing.
  w->PreviousQuestion();
  EXPECT_EQ(w->current_question(), 1);
  EXPECT_EQ(w->current_page(), 0);
  EXPECT_EQ(Requests("/homework/correct").size(), 1u);
}

TEST_F(MarkHomework, NewInkIsRenderedUploadedAndItsAddressSent) {
  Answering* w = OpenDownloaded("C7", "7001");
  ASSERT_NE(w, nullptr);
  w->Rate("2");
  // Sets the flag a stroke would set, so the test can follow the upload without drawing.
  w->MarkNewInk();
  w->NextQuestion();
  // With new ink the move waits for the upload. Both buttons stay off until then, so a second
  // click cannot start another save.
  EXPECT_FALSE(Enabled(w, L"btnNext")) << "disabled during the save";
  EXPECT_FALSE(Enabled(w, L"btnPre"));
  ASSERT_TRUE(PumpUntil([&] { return w->current_question() == 1; }, std::chrono::seconds(20)));
  const std::string marked = Folder() + "/marked_0.jpg";
  ASSERT_TRUE(fs::exists(marked));
  const SIZE size = PictureSize(marked);
  // The marked picture is rendered at a fixed 800 x 580, whatever the size of the student's
  // picture.
  EXPECT_EQ(size.cx, 800);
  EXPECT_EQ(size.cy, 580);
  const Json::Value uploads = Requests("/uploadPicture");
  ASSERT_EQ(uploads.size(), 1u);
  // The uploaded address replaces the student's in the picture and in the question's list, and the
  // rating carries it as new_image; the three must agree, or the service would show the unmarked
  // page.
  const std::string url = w->pictures()[0].url;
  EXPECT_NE(url, Url("/www/homework/a2.png"));
  EXPECT_EQ(w->questions()[0].answer_urls[0], url);
  // Cleared after the upload, so leaving the question again would not upload the same ink twice.
  EXPECT_FALSE(w->pictures()[0].new_ink);
  const Json::Value sent = Requests("/homework/correct");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Body(sent[0])["new_image"].asString(), url);
  EXPECT_EQ(Body(sent[0])["result"].asString(), "2");
  EXPECT_TRUE(Enabled(w, L"btnNext"));

  // An unchanged question with ink on a page move uploads but sends no rating.
  ASSERT_TRUE(kit_test::Click(w, L"btnNext"));
  ASSERT_EQ(w->current_question(), 2);
  // The file name uses the index in the picture list, hence marked_2.jpg for the first page of the
  // third question.
  w->MarkNewInk();
  w->OnNextPage();
  ASSERT_TRUE(PumpUntil([&] { return w->current_page() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(Requests("/uploadPicture").size(), 2u);
  EXPECT_EQ(Requests("/homework/correct").size(), 1u);
  EXPECT_TRUE(fs::exists(Folder() + "marked_2.jpg"));
}

TEST_F(MarkHomework, FailedSavesTipAndKeepTheState) {
  struct Case {
    const char* name;
    const char* path;
    const char* mode;
    std::string reply;
    // The first three cases fail at the upload, before a rating is sent; in the last two the
    // upload goes through and the rating fails. Both kinds must leave the teacher on the same
    // question.
    const wchar_t* tip;
  } cases[] = {
      {"the upload not JSON", "/uploadPicture", "not_json", "", L"上传接口异常"},
      {"the upload refused", "/uploadPicture", "reply", R"({"success":false,"msg":"x"})", L"上传接口异常"},
      {"the upload without address", "/uploadPicture", "reply", R"({"success":true,"data":{}})",
       L"上传ppt图片返回的url错误"},
      {"the rating refused", "/homework/correct", "reply", R"({"success":false,"msg":"x"})", L"批改作业接口异常"},
      {"the rating not JSON", "/homework/correct", "not_json", "", L"批改作业接口异常"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the failure the previous case set up, so this window loads undisturbed.
    server_->Post("/_test/business/clear", "");
    Answering* w = OpenDownloaded("C8", "7001");
    ASSERT_NE(w, nullptr);
    if (std::string(c.mode) == "reply") {
      Answer(c.path, c.reply);
    } else {
      Fail(c.path, c.mode);
    }
    w->Rate("3");
    w->MarkNewInk();
    const size_t uploads = Requests("/uploadPicture").size();
    w->NextQuestion();
    // The buttons come back when the save has ended, whichever way it ended, so this marks the
    // point where the tip and the question can be checked.
    ASSERT_TRUE(PumpUntil([&] { return Enabled(w, L"btnNext"); }, std::chrono::seconds(20)));
    EXPECT_EQ(w->last_tip(), c.tip);
    EXPECT_EQ(w->current_question(), 0);
    // One attempt only: a failed save is not repeated on its own but waits for the next move.
    EXPECT_EQ(Requests("/uploadPicture").size(), uploads + 1);
    // The retry goes through once the service answers.
    server_->Post("/_test/business/clear", "");
    w->NextQuestion();
    ASSERT_TRUE(PumpUntil([&] { return w->current_question() == 1; }, std::chrono::seconds(20)));
    DestroyWindow(w->GetHWND());
  }
}

TEST_F(MarkHomework, SubmitOpensTheAnalysisAndSendsTheWrongBook) {
  // An HTML question rated "2", a right one rated "1" and a picture question rated "3". The
  // wrong-question book must take the first and the last.
  Json::Value html = Question("201", 1, "2", Url("/www/homework/a2.png"));
  html["answer"] = "x>1";
  html["hint"] = "看图";
  Json::Value right = Question("202", 2, "1", Url("/www/homework/a3.png"));
  Json::Value picture = Question("203", 2, "3", "http://a/u1.png,http://a/u2.png");
  Answer("/homework/getContent", Detail({html, right, picture}, 2));
  Answering* w = Open("C9", "7001");
  // Waits for the first picture only, since the addresses of question 203 are not on the test
  // server and AllDone could not be relied on.
  ASSERT_TRUE(w && PumpUntil([&] { return w->TaskStates()[0] == HomeworkDownload::kDone; }));
  Drain();
  server_->Post("/_test/business/clear", "");
  // The first call only opens the analysis. The rating came with the detail and has not changed,
  // so no /homework/correct follows.
  w->Submit();
  EXPECT_EQ(w->step(), ui_mark_homework::kAnalysis);
  EXPECT_EQ(std::wstring(w->m_PaintManager.FindControl(L"operatorstep")->GetBkImage()),
            L"images\\picture_viwer\\step-02.png");
  EXPECT_FALSE(KillTimer(w->GetHWND(), ui_mark_homework::kRetryTimer)) << "the retry timer is gone";
  EXPECT_TRUE(kit_test::Visible(w, L"btnSendReport"));
  EXPECT_FALSE(kit_test::Visible(w, L"btnNext"));
  EXPECT_FALSE(kit_test::Visible(w, L"btnAll"));
  EXPECT_FALSE(Enabled(w, L"btnSendReport")) << "until the page has loaded";
  // Reports the end of page loading by hand, with loading false as the first argument, so the
  // button wakes without waiting for a real page.
  w->OnLoadingStateChange(false, false, false);
  Drain();
  EXPECT_TRUE(Enabled(w, L"btnSendReport"));
  EXPECT_EQ(Requests("/homework/correct").size(), 0u);
  // On the analysis step the same call sends the wrong-question book.
  w->Submit();
  const Json::Value sent = Requests("/vexloAdd");
  ASSERT_EQ(sent.size(), 1u);
  const Json::Value body = Body(sent[0]);
  // A number here, while the detail and rating requests send hw_id as a string.
  EXPECT_EQ(body["hw_id"], Json::Value(7001));
  // The list is JSON, URL-encoded inside the body. Question 202 was right and is left out. The
  // HTML question keeps its own answer and id; the picture question gets question_id 0, keeps its
  // id in cp_id, and its answer is one img tag per address. The subject 2 comes from the detail.
  EXPECT_EQ(UrlDecode(body["vexlo_param"].asString()),
            R"([{"answer":"x>1","answer_type":0,"cp_id":201,"hint":"看图","point":"知识点201",)"
            R"("question_id":201,"stem_html":"<p>201</p>","subject":2},)"
            R"({"answer":"<img src=\"http://a/u1.png\" style=\"width:100%\"/>)"
            R"(<img src=\"http://a/u2.png\" style=\"width:100%\"/>","answer_type":0,"cp_id":203,"hint":"",)"
            R"("point":"知识点203","question_id":0,"stem_html":"<p>203</p>","subject":2}])");
  // Off again until the page answers, so the report cannot be sent twice.
  EXPECT_FALSE(Enabled(w, L"btnSendReport"));
  // The page answers: a tip wakes the button; done hides it.
  auto* tip = new char[32];
  std::snprintf(tip, 32, "%s", "报告发送失败");
  PostMessageW(w->GetHWND(), WM_HOMEWORK_PAGE_TIP, 0, reinterpret_cast<LPARAM>(tip));
  Drain();
  EXPECT_EQ(w->last_tip(), L"报告发送失败");
  EXPECT_TRUE(Enabled(w, L"btnSendReport"));
  PostMessageW(w->GetHWND(), WM_HOMEWORK_PAGE_DONE, 0, 0);
  Drain();
  EXPECT_EQ(w->step(), ui_mark_homework::kReported);
  EXPECT_FALSE(kit_test::Visible(w, L"btnSendReport"));

  // A refused book keeps the step.
  Answer("/homework/getContent", Detail({html}));
  Answering* again = OpenDownloaded("C9", "7002");
  ASSERT_NE(again, nullptr);
  again->Submit();
  // Prepared only after the first Submit, so the refusal meets the book itself. The step stays at
  // the analysis, and the teacher can send again.
  Answer("/vexloAdd", R"({"success":false})");
  again->Submit();
  EXPECT_EQ(again->last_tip(), L"加入错题本失败，请重试");
  EXPECT_EQ(again->step(), ui_mark_homework::kAnalysis);
}

TEST_F(MarkHomework, SubmitOnAnUnratedQuestionTips) {
  Answer("/homework/getContent", Detail({Question("1", 1, "0", Url("/www/homework/a2.png"))}));
  Answering* w = OpenDownloaded("C10", "7001");
  ASSERT_NE(w, nullptr);
  // A homework with one question shows the send button from the start, so the click reaches Submit
  // while the question is still unrated.
  ASSERT_TRUE(kit_test::Click(w, L"btnSendReport"));
  EXPECT_EQ(w->last_tip(), L"请批改当前题目");
  EXPECT_EQ(w->step(), ui_mark_homework::kMarking);
}

TEST_F(MarkHomework, ClosingAsksSavesAndTellsTheOwner) {
  // Earlier tests report closing times as well, so the count is taken first and the test waits for
  // it to grow.
  const size_t times = report_test::UsageEvents(*server_, "hw.time").size();
  bool deleted = false;
  Answering* w = Open("C11", "7001", nullptr, &deleted);
  ASSERT_TRUE(w && PumpUntil([&] { return AllDone(w); }));
  Drain();

  // No: the window stays.
  w->answer = ui_msgbox::kCancel;
  ASSERT_TRUE(kit_test::Click(w, L"btnClose"));
  ASSERT_EQ(w->asked.size(), 1u);
  const RECT close = w->m_PaintManager.FindControl(L"btnClose")->GetPos();
  // The question is placed from the close button: 190 pixels left of its left edge and 10 below
  // its bottom, in screen coordinates, 270 x 112 in size.
  POINT at{close.left - 190, close.bottom + 10};
  ClientToScreen(w->GetHWND(), &at);
  EXPECT_EQ(w->asked[0].left, at.x);
  EXPECT_EQ(w->asked[0].top, at.y);
  EXPECT_EQ(w->asked[0].right - w->asked[0].left, 270);
  EXPECT_EQ(w->asked[0].bottom - w->asked[0].top, 112);
  EXPECT_FALSE(deleted);

  // Yes with new ink whose upload fails: it closes all the same, saved.
  Fail("/uploadPicture", "not_json");
  w->Rate("1");
  w->MarkNewInk();
  w->answer = ui_msgbox::kConfirm;
  ASSERT_TRUE(kit_test::Click(w, L"btnClose"));
  // Closing takes a trip through the upload, so the deletion comes only after some pumping.
  ASSERT_TRUE(PumpUntil([&] { return deleted; }, std::chrono::seconds(20)));
  ASSERT_EQ(Owner::posted().size(), 1u);
  EXPECT_EQ(Owner::posted()[0].message, WM_HOMEWORK_TOAST);
  EXPECT_EQ(Owner::posted()[0].text, "已为你保存记录，下次进入可继续操作");
  const std::string progress = HtmlFolder() + "C11_7001.xml";
  // The exact bytes, line ends included: step 0 is marking, the three positions are the first
  // question, page and picture, and 1 is the starting pen colour.
  EXPECT_EQ(ReadFileText(progress),
            "<root>\r\n<step value=\"0\"/>\r\n<curanswer value=\"0\"/>\r\n<curpage value=\"0\"/>\r\n"
            "<curppt value=\"0\"/>\r\n<pencolor value=\"1\"/>\r\n</root>\r\n");
  EXPECT_EQ(host_.calls, std::vector<std::string>{"cb_mark|"});
  EXPECT_FALSE(WindowRegistry::GetInstance()->IsWindowOpen("ui_mark_homework"));
  ASSERT_TRUE(report_test::WaitFor([&] { return report_test::UsageEvents(*server_, "hw.time").size() > times; }));
  const Json::Value args = report_test::UsageEvents(*server_, "hw.time").back()["event_args"];
  EXPECT_EQ(args["tid"].asString(), "5001");
  EXPECT_TRUE(args.isMember("time"));

  // Reported: a click closes at once, the file goes, the owner hears it.
  Owner::posted().clear();
  deleted = false;
  // Already rated, so Submit opens the analysis without a click on a rating. The ids are the same
  // as above, so the file saved there is the one that has to disappear.
  Answer("/homework/getContent", Detail({Question("1", 1, "1", Url("/www/homework/a2.png"))}));
  w = OpenDownloaded("C11", "7001");
  ASSERT_NE(w, nullptr);
  w->Submit();
  ASSERT_EQ(w->step(), ui_mark_homework::kAnalysis);
  PostMessageW(w->GetHWND(), WM_HOMEWORK_PAGE_DONE, 0, 0);
  Drain();
  ASSERT_EQ(w->step(), ui_mark_homework::kReported);
  // Taken beforehand, because the object is deleted with the window and w must not be used after
  // the click.
  HWND h = w->GetHWND();
  ASSERT_TRUE(kit_test::Click(w, L"btnClose"));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
  ASSERT_EQ(Owner::posted().size(), 1u);
  // A finished homework posts this message in place of the toast, and its progress file is
  // removed, since there is nothing left to resume.
  EXPECT_EQ(Owner::posted()[0].message, WM_HOMEWORK_FINISHED);
  EXPECT_FALSE(fs::exists(progress));
}

TEST_F(MarkHomework, TheProgressFileResumesTheMarking) {
  const std::string progress = HtmlFolder() + "C12_7001.xml";
  struct Case {
    const char* name;
    std::string file;  // empty: none
    // Whether the detail is requested, and whether marking is open. A homework saved on the
    // analysis step needs neither: the window goes to the analysis without asking the server for
    // the questions.
    bool asked, open;
    int question, page, picture, colour;
  } cases[] = {
      {"no file", "", true, true, 0, 0, 0, 1},
      {"half way",
       "<root>\r\n<step value=\"0\"/>\r\n<curanswer value=\"2\"/>\r\n<curpage value=\"1\"/>\r\n"
       "<curppt value=\"3\"/>\r\n<pencolor value=\"3\"/>\r\n</root>\r\n",
       true, true, 2, 1, 3, 3},
      {"on the analysis", "<root>\r\n<step value=\"1\"/>\r\n</root>\r\n", false, false, 0, 0, 0, 1},
      {"damaged", "<root><step value=", true, true, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same ids and so the same file; what the last one left is removed first.
    fs::remove(progress);
    if (!c.file.empty()) WriteAll(progress, c.file);
    const size_t before = Requests("/homework/getContent").size();
    Answering* w = Open("C12", "7001");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Requests("/homework/getContent").size() - before, c.asked ? 1u : 0u);
    EXPECT_EQ(w->marking_open(), c.open);
    EXPECT_EQ(w->step(), c.open ? ui_mark_homework::kMarking : ui_mark_homework::kAnalysis);
    EXPECT_EQ(w->current_question(), c.question);
    EXPECT_EQ(w->current_page(), c.page);
    // The file's picture index has to agree with question and page: two questions with one picture
    // each come first, so page 1 of question 2 is picture 2 + 1 = 3.
    EXPECT_EQ(w->current_picture(), c.picture);
    EXPECT_EQ(w->pen_colour(), c.colour);
    if (std::string(c.name) == "damaged") {
      // A file that cannot be parsed is treated as none, and it is written anew with the starting
      // values while the window is still open.
      EXPECT_EQ(ReadFileText(progress), "<root>\r\n<step value=\"0\"/>\r\n<curanswer value=\"0\"/>\r\n"
                                   "<curpage value=\"0\"/>\r\n<curppt value=\"0\"/>\r\n<pencolor value=\"1\"/>\r\n"
                                   "</root>\r\n");
    }
    // Closing on the analysis page keeps its step.
    if (!c.open) {
      HWND h = w->GetHWND();
      ASSERT_TRUE(kit_test::Click(w, L"btnClose"));
      ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
      // Unchanged: the short form with only the step is kept, so the next opening lands on the
      // analysis again.
      EXPECT_EQ(ReadFileText(progress), "<root>\r\n<step value=\"1\"/>\r\n</root>\r\n");
    } else {
      DestroyWindow(w->GetHWND());
    }
  }
}

TEST_F(MarkHomework, TheQuestionPageFromTheTemplate) {
  HomeworkQuestion q;
  q.stem_html = "<p>题</p>";
  q.answer = "答";
  q.remark = "评";
  struct Case {
    const char* name;
    // Each placeholder is replaced once, so a second ${question} stays as text. The question has
    // no hint, and an empty value leaves its placeholder standing.
    std::string templ, page;
  } cases[] = {
      {"first occurrences; an empty hint stays", "${pageTitle}|${question}|${answer}|${hint}|${remark}|${question}",
       "查看原题|<p>题</p>|答|${hint}|评|${question}"},
      {"no placeholders", "plain", "plain"},
  };
  // Never created: writing the page needs no window handle, so a plain local object will do.
  ui_mark_homework w(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_course_info.question_templates[0].text = c.templ;
    w.WriteQuestionPage(q);
    EXPECT_EQ(ReadFileText(ui_mark_homework::QuestionPagePath()), c.page);
  }
  g_course_info.question_templates[0].text.clear();
  w.WriteQuestionPage(q);
  const std::string page = ReadFileText(ui_mark_homework::QuestionPagePath());
  // The stem has 10 bytes, the character taking 3 of them, and the closing tags have 14, so the
  // page is 8886 + 10 + 14 = 8910 bytes long.
  ASSERT_EQ(page.size(), 8886u + q.stem_html.size() + 14);
  EXPECT_EQ(page.substr(8886), "<p>题</p></body></html>");
  // The doubled slash is part of the expected path as it is put together; the comparison is on the
  // text and not on the resolved file.
  EXPECT_NE(ui_mark_homework::QuestionPagePath().find("html//view_question_st.html"), std::string::npos);
}

TEST_F(MarkHomework, PenAndMouseStrokesMarkThePictureAsWrittenOn) {
  Answering* w = OpenDownloaded("C13", "7001");
  ASSERT_NE(w, nullptr);
  // A hover and a first move only start a stroke.
  PostPenPoint(w->GetHWND(), PenPointRecord::kDown);
  PostPenPoint(w->GetHWND(), PenPointRecord::kHover, 900, 1900);
  PostPenPoint(w->GetHWND(), PenPointRecord::kUp);
  PostPenPoint(w->GetHWND(), PenPointRecord::kDown);
  PostPenPoint(w->GetHWND(), PenPointRecord::kMove, 1000, 2000);
  Drain();
  EXPECT_FALSE(w->pictures()[0].new_ink);
  // The second move after Down completes a segment, which marks the picture as written on.
  PostPenPoint(w->GetHWND(), PenPointRecord::kMove, 1100, 2050);
  Drain();
  EXPECT_TRUE(w->pictures()[0].new_ink);

  // The mouse on the next question's picture: a move with the button down writes.
  w->Rate("1");
  w->NextQuestion();
  ASSERT_TRUE(PumpUntil([&] { return w->current_question() == 1; }, std::chrono::seconds(20)));
  HWND area = w->writing_area()->GetHWND();
  SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 200));
  // The button is taken from the message's key flags: without MK_LBUTTON the move points but does
  // not write, although a button-down came before it.
  SendMessageW(area, WM_MOUSEMOVE, 0, MAKELPARAM(220, 200));
  EXPECT_FALSE(w->pictures()[1].new_ink) << "no button: nothing written";
  SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(240, 200));
  SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(260, 200));
  EXPECT_TRUE(w->pictures()[1].new_ink);
}

// The nth usage event of that name (0 the first) has arrived.
bool EventArrived(testing_support::DevServer& server, const std::string& name, size_t count) {
  // True once at least count events have arrived. Callers read the total first and pass it plus
  // one, as events reported earlier stay in the total.
  return report_test::WaitFor([&] { return report_test::UsageEvents(server, name).size() >= count; });
}

TEST_F(MarkHomework, ToolsThePopupAndThePen) {
  Answering* w = OpenDownloaded("C14", "7001");
  ASSERT_NE(w, nullptr);
  auto* pen = static_cast<COptionUI*>(w->m_PaintManager.FindControl(L"optPenSelect"));
  auto* mouse = static_cast<COptionUI*>(w->m_PaintManager.FindControl(L"optMouseSelect"));
  auto* eraser = static_cast<COptionUI*>(w->m_PaintManager.FindControl(L"btnEraser"));
  EXPECT_FALSE(pen->IsEnabled()) << "no pen";
  EXPECT_EQ(std::wstring(pen->GetNormalImage()), L"images/classroom/icon_pen_disc.png");
  EXPECT_EQ(std::wstring(mouse->GetSelectedImage()), L"images/tools_bar/icon_mousewriting_black.png");

  // The eraser: on, used, and off again when the writing area leaves it.
  eraser->Selected(true);
  EXPECT_EQ(w->tool(), ui_mark_homework::kToolEraser);
  EXPECT_TRUE(w->eraser_used());
  EXPECT_TRUE(w->writing_area()->eraser_on());
  // The writing area's own call when it leaves the eraser; the option must follow, or the bar
  // would show a tool that is no longer active.
  w->OnToolReset();
  EXPECT_FALSE(eraser->IsSelected());
  const size_t texts = report_test::UsageEvents(*server_, "correct_homework_text_click").size();
  mouse->Selected(true);
  EXPECT_EQ(w->tool(), ui_mark_homework::kToolMouse);
  EXPECT_FALSE(w->writing_area()->eraser_on());
  EXPECT_TRUE(EventArrived(*server_, "correct_homework_text_click", texts + 1));

  // The mouse popup: at the option's corner, 136 x 60, the colour checked.
  w->m_PaintManager.SendNotify(pen, DUI_MSGTYPE_MOUSEENTER);
  EXPECT_EQ(w->colour_popup(), nullptr) << "no pen: no pen popup";
  w->m_PaintManager.SendNotify(mouse, DUI_MSGTYPE_MOUSEENTER);
  ASSERT_NE(w->colour_popup(), nullptr);
  // The offset of -60 equals the popup's height, so it sits right on top of the option, shifted 52
  // pixels to the left.
  EXPECT_EQ(kit_test::ScreenBox(w->colour_popup()->GetHWND()), kit_test::BoxAtControl(w, mouse, -52, -60, 136, 60));
  // 2 stands for the mouse and 1 for the pen, the same number OnColorSelected takes first.
  EXPECT_EQ(w->colour_popup()->mode(), 2);
  // Leaving a control: kept while the pointer is over the popup, hidden elsewhere.
  RECT popup_box{};
  GetWindowRect(w->colour_popup()->GetHWND(), &popup_box);
  // Moves the real pointer, because the leave handler decides by where the pointer is. Without
  // this the popup would vanish on the way from the option to its swatches.
  SetCursorPos(popup_box.left + 10, popup_box.top + 10);
  w->m_PaintManager.SendNotify(mouse, DUI_MSGTYPE_MOUSELEAVE);
  EXPECT_TRUE(IsWindowVisible(w->colour_popup()->GetHWND()));
  SetCursorPos(popup_box.right + 200, popup_box.bottom + 200);
  w->m_PaintManager.SendNotify(mouse, DUI_MSGTYPE_MOUSELEAVE);
  EXPECT_FALSE(IsWindowVisible(w->colour_popup()->GetHWND()));
  w->m_PaintManager.SendNotify(mouse, DUI_MSGTYPE_MOUSEENTER);
  EXPECT_TRUE(IsWindowVisible(w->colour_popup()->GetHWND())) << "the same popup again";
  // Another tool first, so that the choice of a colour has to switch back to the mouse to pass.
  eraser->Selected(true);
  w->OnColorSelected(2, 4);
  EXPECT_TRUE(mouse->IsSelected()) << "a choice selects its tool";
  EXPECT_EQ(w->tool(), ui_mark_homework::kToolMouse);
  EXPECT_EQ(w->mouse_colour(), 4);
  EXPECT_EQ(std::wstring(mouse->GetSelectedImage()), L"images/tools_bar/icon_mousewriting_org.png");
  // Colour 9 has no icon. The option keeps the one before and is not left blank.
  w->OnColorSelected(2, 9);
  EXPECT_EQ(std::wstring(mouse->GetSelectedImage()), L"images/tools_bar/icon_mousewriting_org.png")
      << "no icon for 9: unchanged";

  // The virtual pen: the option wakes with the pen colour's icon.
  ASSERT_TRUE(pen_test::PlugPen(engine_, true));
  // The plug-in is reported by the engine and reaches the window through messages, so the option
  // wakes only while pumping.
  ASSERT_TRUE(PumpUntil([&] { return pen->IsEnabled(); }));
  EXPECT_EQ(std::wstring(pen->GetNormalImage()), L"images/tools_bar/icon_line_red.png");
  EXPECT_EQ(std::wstring(pen->GetHotImage()), L"images/tools_bar/icon_line_red_hover.png");
  w->m_PaintManager.SendNotify(pen, DUI_MSGTYPE_MOUSEENTER);
  EXPECT_EQ(w->colour_popup()->mode(), 1);
  EXPECT_EQ(w->colour_popup()->title()->GetText().str(), L"数码板书写");
  engine_->SetEnabled(false);  // the pen choice switches forwarding on: the strokes below arrive
  w->OnColorSelected(1, 3);
  EXPECT_TRUE(pen->IsSelected());
  EXPECT_EQ(w->tool(), ui_mark_homework::kToolPen);
  EXPECT_EQ(w->pen_colour(), 3);
  EXPECT_EQ(std::wstring(pen->GetSelectedImage()), L"images/tools_bar/icon_line_green.png");

  // The pen repair window: modal, owned, reported on 1, 2 and 8.
  struct Case {
    UINT result;
    const wchar_t* button;  // pressed in the real modal loop
    // Three results are reported; a result of 0 is not. Two rows press a real button, the others
    // take the prepared answer.
    bool reported;
  } cases[] = {{ui_pen_repair::kRetried, nullptr, true},
               {ui_pen_repair::kCancelled, L"btnCancel", true},
               {ui_pen_repair::kClosed, L"btnClose", true},
               {0, nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const size_t before = report_test::UsageEvents(*server_, "hw.dig.mistake.close.click").size();
    const size_t pens = report_test::UsageEvents(*server_, "correct_homework_smartpen_click").size();
    // With a button named the prepared answer is 0, which is not reported; an event can then come
    // only from the real loop's result.
    w->repair_answer = c.button ? 0 : c.result;  // with a button, only the real loop answers
    w->repair_button = c.button;
    // Leaves the pen first, so that the click on the pen option is a change of tool in each round.
    mouse->Selected(true);
    const int runs = w->repairs;
    ASSERT_TRUE(kit_test::Click(w, L"optPenSelect"));
    EXPECT_EQ(w->repairs, runs + 1);
    EXPECT_TRUE(w->repair_owned);
    EXPECT_TRUE(pen->IsSelected());
    EXPECT_TRUE(EventArrived(*server_, "correct_homework_smartpen_click", pens + 1));
    if (c.reported) EXPECT_TRUE(EventArrived(*server_, "hw.dig.mistake.close.click", before + 1));
    else EXPECT_EQ(report_test::UsageEvents(*server_, "hw.dig.mistake.close.click").size(), before);
  }

  // Pen strokes from the virtual pen carry the pen bit and mark the picture.
  const int drawn = w->strokes_drawn();
  // A full stroke through the engine, not through posted points. WaitIdle lets the engine finish
  // before the window's messages are pumped.
  RobotVirtualPen_Down(4000, 4000);
  RobotVirtualPen_Move(4400, 4200);
  RobotVirtualPen_Move(4800, 4400);
  RobotVirtualPen_Up(4800, 4400);
  RobotVirtualPen_WaitIdle(10000);
  ASSERT_TRUE(PumpUntil([&] { return w->strokes_drawn() > drawn; }));
  // The pen bit 0x20 together with colour 3, chosen above, gives 0x23.
  EXPECT_EQ(w->last_stroke().role_color, 0x23);
  EXPECT_TRUE(w->pictures()[0].new_ink);
  EXPECT_TRUE(w->pen_used());

  // Unplugged: the disconnected icon, the option off, the popup hidden.
  ASSERT_TRUE(pen_test::PlugPen(engine_, false));
  ASSERT_TRUE(PumpUntil([&] { return !pen->IsEnabled(); }));
  // All three states get the same icon, so neither hover nor selection shows a colour while no pen
  // is there.
  for (const LPCTSTR image : {pen->GetNormalImage(), pen->GetHotImage(), pen->GetSelectedImage()})
    EXPECT_EQ(std::wstring(image), L"images/classroom/icon_pen_disc.png");
  EXPECT_FALSE(IsWindowVisible(w->colour_popup()->GetHWND()));
}

// The popup's swatches are the palette's colour codes (0 sky blue, 5 dark
// blue, 6 purple), which the writing area draws; the window's own numbers 1
// to 4 are its starting colours and the icons'.
TEST_F(MarkHomework, EachSwatchGivesTheInkItsColourByte) {
  Answering* w = OpenDownloaded("C18", "7001");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->picture_shown());
  auto* mouse = static_cast<COptionUI*>(w->m_PaintManager.FindControl(L"optMouseSelect"));
  auto* pen = static_cast<COptionUI*>(w->m_PaintManager.FindControl(L"optPenSelect"));
  EXPECT_EQ(w->mouse_colour(), 2);
  EXPECT_EQ(w->pen_colour(), 1);
  // A new popup reports its first swatch as it is made; that one is checked.
  w->m_PaintManager.SendNotify(mouse, DUI_MSGTYPE_MOUSEENTER);
  SetSizecolorWnd* popup = w->colour_popup();
  ASSERT_NE(popup, nullptr);
  auto swatch = [&](const wchar_t* name) { return static_cast<COptionUI*>(popup->m_PaintManager.FindControl(name)); };
  // Making the popup moves the mouse colour from 2 to 0, because it reports its first swatch. The
  // pen colour is left alone: the popup was opened for the mouse.
  EXPECT_EQ(w->mouse_colour(), 0);
  EXPECT_TRUE(swatch(L"opt_skyblue")->IsSelected());
  ASSERT_TRUE(pen_test::PlugPen(engine_, true));
  ASSERT_TRUE(PumpUntil([&] { return pen->IsEnabled(); }));

  HWND area = w->writing_area()->GetHWND();
  RECT client{};
  GetClientRect(area, &client);
  // The middle of the area, so that the strokes land on the picture.
  const int cx = client.right / 2, cy = client.bottom / 2;
  struct Case {
    COptionUI* option;
    const wchar_t* swatch;
    int colour;
    // The colour code, plus 0x20 for the pen: dark blue is 0x05 from the mouse and 0x25 from the
    // pen.
    uint8_t byte3;
  } cases[] = {
      {mouse, L"opt_blackblue", 5, 0x05}, {mouse, L"opt_purple", 6, 0x06}, {mouse, L"opt_skyblue", 0, 0x00},
      {pen, L"opt_skyblue", 0, 0x20},     {pen, L"opt_blackblue", 5, 0x25}, {pen, L"opt_purple", 6, 0x26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.option == pen ? "pen " : "mouse ") << c.colour);
    // One popup serves both tools. The hover switches its mode, and the swatch clicked next goes
    // to that tool.
    w->m_PaintManager.SendNotify(c.option, DUI_MSGTYPE_MOUSEENTER);
    EXPECT_EQ(popup->mode(), c.option == pen ? 1 : 2);
    ASSERT_TRUE(kit_test::Click(popup, c.swatch));
    EXPECT_TRUE(c.option->IsSelected());
    EXPECT_EQ(w->tool(), c.option == pen ? ui_mark_homework::kToolPen : ui_mark_homework::kToolMouse);
    EXPECT_EQ(c.option == pen ? w->pen_colour() : w->mouse_colour(), c.colour);
    const int drawn = w->strokes_drawn();
    if (c.option == pen) {
      // No Up at the end: the next Down starts a new stroke, so consecutive pen cases do not join.
      PostPenPoint(w->GetHWND(), PenPointRecord::kDown);
      PostPenPoint(w->GetHWND(), PenPointRecord::kMove, 1000, 2000);
      PostPenPoint(w->GetHWND(), PenPointRecord::kMove, 1200, 2100);
      Drain();
    } else {
      SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx, cy));
      // The first move only sets the starting point, the second draws, so each case adds exactly
      // one stroke.
      SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(cx, cy));
      SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(cx + 30, cy + 5));
      SendMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(cx + 30, cy + 5));
    }
    ASSERT_EQ(w->strokes_drawn(), drawn + 1);
    EXPECT_EQ(w->last_stroke().role_color, c.byte3);
    // Another swatch checked meanwhile: shown again, the popup checks the colour in use.
    swatch(c.colour == 0 ? L"opt_purple" : L"opt_skyblue")->Selected(true, false);
    w->m_PaintManager.SendNotify(c.option, DUI_MSGTYPE_MOUSEENTER);
    EXPECT_TRUE(swatch(c.swatch)->IsSelected());
  }
  // The popup's codes have no icons: the pen keeps the icon of its colour before.
  EXPECT_EQ(std::wstring(pen->GetNormalImage()), L"images/tools_bar/icon_line_red.png");
}

TEST_F(MarkHomework, InkIsExactCommandsOnTheShownPictureOnly) {
  Answering* w = OpenDownloaded("C15", "7001");
  ASSERT_NE(w, nullptr);
  w->Rate("1");
  // From the first question to the third: one picture each in the first two, so its first page is
  // picture 2.
  ASSERT_TRUE(kit_test::Click(w, L"btnNext"));
  ASSERT_TRUE(kit_test::Click(w, L"btnNext"));
  ASSERT_EQ(w->current_picture(), 2) << "question 3, a4.png: byte 1 is 2";
  ASSERT_TRUE(w->picture_shown());
  HWND area = w->writing_area()->GetHWND();
  RECT client{};
  GetClientRect(area, &client);
  const int cx = client.right / 2, cy = client.bottom / 2;
  float px, py;
  // The same conversion the window uses. Cutting the result to 16 bits gives the numbers the
  // command must hold, whatever the size of the area on this screen.
  w->writing_area()->GetPaperMapper().ViewToPaper(float(cx), float(cy), &px, &py);
  const uint16_t m0x = uint16_t(px), m0y = uint16_t(py);
  w->writing_area()->GetPaperMapper().ViewToPaper(float(cx + 40), float(cy + 10), &px, &py);
  const uint16_t m1x = uint16_t(px), m1y = uint16_t(py);

  auto pen = [&](int kind, int x = 0, int y = 0) { PostPenPoint(w->GetHWND(), kind, x, y); };
  auto mouse = [&](UINT msg, WPARAM keys, int x, int y) { SendMessageW(area, msg, keys, MAKELPARAM(x, y)); };
  const auto command = kit_test::InkBytes;
  struct Case {
    const char* name;
    std::function<void()> input;
    // How many commands the input draws; the bytes below are those of the last one. They run:
    // picture index, 0x40 for writing or 0x80 for pointing, the colour byte, then start and end
    // point.
    int drawn;
    std::vector<uint8_t> bytes;  // the last command; empty: not checked
    bool new_ink;
  };
  const std::vector<Case> cases = {
      {"a tap draws nothing",
       [&] {
         // One move sets a starting point and nothing more, so touching the board leaves no dot.
         pen(PenPointRecord::kDown);
         pen(PenPointRecord::kMove, 1000, 2000);
         pen(PenPointRecord::kUp);
       },
       0, {}, false},
      {"a pen stroke writes in the pen colour with 0x20",
       [&] {
         pen(PenPointRecord::kDown);
         pen(PenPointRecord::kMove, 1000, 2000);
         // 70000 does not fit into 16 bits and is stored as 70000 - 65536 = 4464. The colour byte
         // 0x21 is the pen bit and colour 1.
         pen(PenPointRecord::kMove, 1100, 70000);
       },
       1, command(2, 0x40, 0x21, 1000, 2000, 1100, uint16_t(70000)), true},
      {"a pen hover points from the last point, which stays",
       [&] {
         // There was no Up before, so the last written point (1100, 4464) is still the start. Both
         // hovers draw from it, the second to (1400, 2200), and neither counts as ink.
         pen(PenPointRecord::kHover, 1300, 2100);
         pen(PenPointRecord::kHover, 1400, 2200);
       },
       2, command(2, 0x80, 0x21, 1100, uint16_t(70000), 1400, 2200), false},
      {"the mouse writes through the view without the sender bit",
       [&] {
         // The first move sets the start m0 and the second writes to m1. Colour 2 goes out as
         // 0x02, without the pen's 0x20.
         mouse(WM_LBUTTONDOWN, MK_LBUTTON, cx, cy);
         mouse(WM_MOUSEMOVE, MK_LBUTTON, cx, cy);
         mouse(WM_MOUSEMOVE, MK_LBUTTON, cx + 40, cy + 10);
       },
       1, command(2, 0x40, 0x02, m0x, m0y, m1x, m1y), true},
      {"after the button went up the mouse points from its first point",
       [&] {
         mouse(WM_LBUTTONUP, 0, cx + 40, cy + 10);
         // The first move after the release sets a new start at m1. The next two each point from
         // there to m0, which makes two commands; pointing leaves the picture unmarked.
         mouse(WM_MOUSEMOVE, 0, cx + 40, cy + 10);
         mouse(WM_MOUSEMOVE, 0, cx, cy);
         mouse(WM_MOUSEMOVE, 0, cx, cy);
       },
       2, command(2, 0x80, 0x02, m1x, m1y, m0x, m0y), false},
      {"left of and above the paper is 0",
       [&] {
         // Negative positions arrive as signed 16-bit numbers in lParam and are held at 0, so they
         // do not wrap round to the far side of the paper.
         mouse(WM_LBUTTONDOWN, MK_LBUTTON, -50, -50);
         mouse(WM_MOUSEMOVE, MK_LBUTTON, -50, -50);
         mouse(WM_MOUSEMOVE, MK_LBUTTON, -60, -60);
       },
       1, command(2, 0x40, 0x02, 0, 0, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag stays set until an upload, so it is cleared here to show what this input alone
    // does.
    const_cast<HomeworkPicture&>(w->pictures()[2]).new_ink = false;
    const int before = w->strokes_drawn();
    c.input();
    Drain();
    EXPECT_EQ(w->strokes_drawn() - before, c.drawn);
    if (!c.bytes.empty()) EXPECT_EQ(kit_test::BytesOf(w->last_stroke()), c.bytes);
    EXPECT_EQ(w->pictures()[2].new_ink, c.new_ink);
  }

  // Four turns: a quarter to the left each, back to 0, each reported.
  const size_t spins = report_test::UsageEvents(*server_, "hw.spin.click").size();
  const int expected[] = {3, 2, 1, 0};
  for (int turn : expected) {
    ASSERT_TRUE(kit_test::Click(w, L"btnPicTurn"));
    // Counted in quarters clockwise: one turn to the left takes 0 to 3, the next to 2, and the
    // fourth is back at 0.
    EXPECT_EQ(w->pictures()[2].rotation, turn);
  }
  EXPECT_TRUE(EventArrived(*server_, "hw.spin.click", spins + 4));

  // The empty third page shows no picture: nothing is drawn, nothing turns.
  const_cast<HomeworkPicture&>(w->pictures()[2]).new_ink = false;  // no upload on the way
  // From page 0 over page 1 to page 2, which is picture 4, the empty entry of the list.
  w->OnNextPage();
  w->OnNextPage();
  ASSERT_EQ(w->current_picture(), 4);
  EXPECT_FALSE(w->picture_shown());
  EXPECT_FALSE(Enabled(w, L"btnPicTurn"));
  const int before = w->strokes_drawn();
  pen(PenPointRecord::kDown);
  pen(PenPointRecord::kMove, 10, 10);
  pen(PenPointRecord::kMove, 20, 20);
  Drain();
  mouse(WM_LBUTTONDOWN, MK_LBUTTON, cx, cy);
  mouse(WM_MOUSEMOVE, MK_LBUTTON, cx, cy);
  mouse(WM_MOUSEMOVE, MK_LBUTTON, cx + 30, cy);
  EXPECT_EQ(w->strokes_drawn(), before);
  EXPECT_FALSE(w->pictures()[4].new_ink);
}

TEST_F(MarkHomework, TheQuestionPictureAndTheAnswerStates) {
  Json::Value bmp = Question("301", 2, "1", Url("/www/homework/a3.png"));
  bmp["pic_url"] = Url("/www/homework/q3.bmp");
  // The same undecodable file as question picture and as answer: the download succeeds and only
  // the decoding fails, so both messages can be checked on one question.
  Json::Value bad = Question("302", 2, "1", Url("/www/homework/q_bad.png"));
  bad["pic_url"] = Url("/www/homework/q_bad.png");
  Json::Value none = Question("303", 2, "1", "");
  Json::Value png = Question("304", 2, "1", Url("/www/homework/a4.png") + ",," + Url("/www/homework/a5.png") + "," +
                                               Url("/www/homework/a1.png"));
  png["pic_url"] = Url("/www/homework/q1.png");
  Answer("/homework/getContent", Detail({png, bmp, bad, none}));
  Answering* w = OpenDownloaded("C16", "7001");
  ASSERT_NE(w, nullptr);
  w->m_PaintManager.PaintNow();

  // A PNG question picture is shown as it is, laid out in its box.
  EXPECT_EQ(kit_test::Text(w, L"questiondNameIndex"), L"1/4  知识点304");
  CControlUI* shown = w->m_PaintManager.FindControl(L"qustionpicshowArea");
  CControlUI* area = w->m_PaintManager.FindControl(L"questionpicArea");
  EXPECT_EQ(std::wstring(shown->GetBkImage()), ::Utf8ToWide(Folder() + "q1.png"));
  EXPECT_TRUE(shown->IsVisible());
  EXPECT_TRUE(kit_test::Visible(w, L"questionpicArea"));
  EXPECT_TRUE(kit_test::Visible(w, L"ViewPictrue"));
  EXPECT_FALSE(kit_test::Visible(w, L"difficulty"));
  const RECT bar = w->m_PaintManager.FindControl(L"resize_bar")->GetPos();
  // The box for a 280 x 190 area inside the column, 70 pixels below its top and with 20 kept free
  // at the side, placed at the start and not centred.
  const RECT box = ui_mark_homework::FitRect(bar, SIZE{280, 190}, 70, 20, false);
  EXPECT_EQ(area->GetPos().left, bar.left);
  EXPECT_EQ(area->GetPos().top, bar.top + 70);
  EXPECT_EQ(area->GetPos().right, box.right);
  const RECT pic = shown->GetPos();
  // The picture is 160 x 90. The tolerance allows for rounding to whole pixels.
  EXPECT_NEAR(double(pic.right - pic.left) / (pic.bottom - pic.top), 160.0 / 90, 0.05) << "the picture's aspect";
  EXPECT_TRUE(pic.left >= box.left && pic.right <= box.right && pic.top >= box.top && pic.bottom <= box.bottom);
  const RECT view = w->m_PaintManager.FindControl(L"ViewPictrue")->GetPos();
  EXPECT_EQ(view.left, box.right - 82);
  EXPECT_EQ(view.top, box.top + 20);
  // Dragging the column's edge lays both areas out again, within 300 to 521 pixels.
  CControlUI* column = w->m_PaintManager.FindControl(L"resize_bar");
  CControlUI* answer = w->m_PaintManager.FindControl(L"screenArea");
  RECT client{};
  GetClientRect(w->GetHWND(), &client);
  // Each drag goes on from the width the last one left. It starts at 330: +100 gives 430; +200
  // would be 630 and stops at 521; -400 would be 121 and stops at 300; +30 is 330 again.
  struct Drag {
    int dx;
    int width;
  } drags[] = {{100, 430}, {200, 521}, {-400, 300}, {30, 330}};
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.dx);
    const RECT now = column->GetPos();
    // Three pixels inside the right edge, where the column can be taken hold of.
    const int x = now.right - 3, y = (now.top + now.bottom) / 2;
    SendMessageW(w->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageW(w->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(w->GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + d.dx, y));
    SendMessageW(w->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(x + d.dx, y));
    EXPECT_EQ(column->GetWidth(), d.width);
    const RECT fitted = ui_mark_homework::FitRect(column->GetPos(), SIZE{280, 190}, 70, 20, false);
    EXPECT_EQ(area->GetPos().right, fitted.right);
    const RECT a = answer->GetPos();
    EXPECT_GE(a.left, column->GetPos().right + 20);
    EXPECT_LE(a.right, client.right - 41);
    RECT at{};
    GetWindowRect(w->writing_area()->GetHWND(), &at);
    POINT origin{at.left, at.top};
    ScreenToClient(w->GetHWND(), &origin);
    // The writing area is a window of its own and has to be moved along; it lies one pixel inside
    // its box on each side, hence + 1 and a width smaller by 2.
    EXPECT_EQ(origin.x, a.left + 1) << "the writing area moves with its box";
    EXPECT_EQ(at.right - at.left, a.right - a.left - 2);
  }
  // The last drag is back at the first width, so the layout must be the first one again, without
  // drift from the steps between.
  EXPECT_EQ(area->GetPos().right, box.right);
  // Its pages: 1/4, then the empty one says so.
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"1/4");
  // The second entry of this answer list is empty: the page counts and can be reached, but it
  // shows the tip in place of a picture.
  w->OnNextPage();
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"2/4");
  CControlUI* tip = w->writing_area()->m_PaintManager.FindControl(L"tip_no_answer");
  EXPECT_EQ(tip->GetText().str(), L"学生未作答");
  EXPECT_TRUE(tip->IsVisible());
  // Back on a page with a picture the tip has to go.
  w->OnPrevPage();
  EXPECT_FALSE(tip->IsVisible());
  w->m_PaintManager.PaintNow();
  w->writing_area()->FlushDirtyArea(true);
  w->writing_area()->m_PaintManager.PaintNow();
  w->writing_area()->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(w->GetHWND(), kit_test::ScreenshotPath("ui_mark_homework_picture")));

  // Enlarged: a BMP copy of the same name in imgtmp, in the question viewer.
  const std::string imgtmp = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  const size_t enlarged = report_test::UsageEvents(*server_, "hw.upload.enlarge.click").size();
  ASSERT_TRUE(kit_test::Click(w, L"ViewPictrue"));
  ASSERT_NE(w->question_viewer(), nullptr);
  EXPECT_TRUE(IsWindowVisible(w->question_viewer()->GetHWND()));
  EXPECT_EQ(GetWindow(w->question_viewer()->GetHWND(), GW_OWNER), nullptr);
  const testing_support::PictureFile copy = testing_support::ReadPictureFile(imgtmp + "q1.png");
  EXPECT_EQ(copy.width, 160);
  // The copy keeps the name q1.png, but its content is a BMP, as the first two bytes show.
  EXPECT_EQ(ReadFileText(imgtmp + "q1.png").substr(0, 2), "BM");
  EXPECT_TRUE(EventArrived(*server_, "hw.upload.enlarge.click", enlarged + 1));

  // A BMP question picture (no "g" in its name) is shown from its copy.
  w->Rate("1");
  w->NextQuestion();
  ASSERT_EQ(w->current_question(), 1);
  // The copy's name is the original with .jpg added, yet its bytes are a BMP; the original file
  // keeps its own name.
  EXPECT_EQ(std::wstring(shown->GetBkImage()), ::Utf8ToWide(Folder() + "q3.bmp.jpg"));
  EXPECT_EQ(ReadFileText(Folder() + "q3.bmp.jpg").substr(0, 2), "BM");
  EXPECT_EQ(PictureSize(Folder() + "q3.bmp.jpg").cx, 48);
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"1/1");

  // A picture that does not decode: a tip, and the answer of the same file failed.
  w->NextQuestion();
  ASSERT_EQ(w->current_question(), 2);
  EXPECT_EQ(w->last_tip(), L"老师上传的题目图片格式有误!");
  // The background is emptied, so the picture of the question before does not stay on show.
  EXPECT_EQ(std::wstring(shown->GetBkImage()), L"");
  EXPECT_EQ(tip->GetText().str(), L"学生上传答案图片下载失败,退出批改作业窗口重试");
  EXPECT_TRUE(tip->IsVisible());
  EXPECT_FALSE(w->picture_shown());

  // No picture address and no answer.
  w->NextQuestion();
  ASSERT_EQ(w->current_question(), 3);
  EXPECT_EQ(w->last_tip(), L"老师上传题目图片地址为空!");
  // Nothing to page through: 0/0, and not 1/1 as for a single picture.
  EXPECT_EQ(kit_test::Text(w, L"picnum"), L"0/0");
  EXPECT_EQ(tip->GetText().str(), L"学生未作答");
}

TEST_F(MarkHomework, AnEnlargedAnswerIsTurnedOnWhite) {
  Answering* w = OpenDownloaded("C17", "7001");
  ASSERT_NE(w, nullptr);
  // Three turns to the left, 3, 2, 1, leave one quarter clockwise.
  ASSERT_TRUE(kit_test::Click(w, L"btnPicTurn"));
  ASSERT_TRUE(kit_test::Click(w, L"btnPicTurn"));
  ASSERT_TRUE(kit_test::Click(w, L"btnPicTurn"));
  ASSERT_EQ(w->pictures()[0].rotation, 1);
  // Replaces the downloaded file by a picture with known corners before it is enlarged; the
  // viewer's copy is made from the local file.
  ASSERT_TRUE(testing_support::WriteTestPicture(w->pictures()[0].local_path, 80, 60));
  const std::string imgtmp = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  const size_t enlarged = report_test::UsageEvents(*server_, "hw.enlarge.click").size();
  w->OnViewPicture();
  ASSERT_NE(w->answer_viewer(), nullptr);
  EXPECT_TRUE(IsWindowVisible(w->answer_viewer()->GetHWND()));
  std::vector<std::string> copies;
  for (const auto& e : fs::directory_iterator(imgtmp)) copies.push_back(e.path().filename().string());
  ASSERT_EQ(copies.size(), 1u);
  // The name starts with the question's id, and the last part must be .bmp.
  EXPECT_EQ(copies[0].rfind("view_101_", 0), 0u) << copies[0];
  EXPECT_EQ(copies[0].substr(copies[0].size() - 4), ".bmp");
  // Turned 90 degrees clockwise: the top-left corner (red) is now at the top
  // right, the bottom-left one (blue) at the top left, the right half
  // (orange) below.
  const testing_support::PictureFile turned = testing_support::ReadPictureFile(imgtmp + copies[0]);
  const testing_support::PictureFile source = testing_support::ReadPictureFile(w->pictures()[0].local_path);
  // A quarter turn swaps the sides: 80 x 60 becomes 60 x 80.
  ASSERT_EQ(turned.width, 60);
  ASSERT_EQ(turned.height, 80);
  // Taken from the file as it decodes and not from fixed values, so the comparison holds for how
  // the picture was really stored.
  const uint32_t red = source.At(0, 0), blue = source.At(0, 59), orange = source.At(79, 59);
  // If two corners had nearly the same colour, the checks below would pass for a wrong turn as
  // well.
  ASSERT_FALSE(testing_support::NearColour(red, blue, 40));
  ASSERT_FALSE(testing_support::NearColour(blue, orange, 40));
  // A source pixel (x, y) lands at (59 - y, x): (0, 0) goes to (59, 0), (0, 59) to (0, 0) and (79,
  // 59) to (0, 79).
  EXPECT_TRUE(testing_support::NearColour(turned.At(59, 0), red, 10)) << std::hex << turned.At(59, 0);
  EXPECT_TRUE(testing_support::NearColour(turned.At(0, 0), blue, 10)) << std::hex << turned.At(0, 0);
  EXPECT_TRUE(testing_support::NearColour(turned.At(0, 79), orange, 10)) << std::hex << turned.At(0, 79);
  EXPECT_TRUE(EventArrived(*server_, "hw.enlarge.click", enlarged + 1));
  // As the screen shows it: the viewer with its picture surface over it.
  w->answer_viewer()->m_PaintManager.PaintNow();
  UpdateWindow(w->answer_viewer()->GetHWND());
  if (w->answer_viewer()->surface) UpdateWindow(w->answer_viewer()->surface->GetHWND());
  RECT at{};
  GetWindowRect(w->answer_viewer()->GetHWND(), &at);
  testing_support::WindowPixels screen;
  ASSERT_TRUE(testing_support::ReadScreenPixels(at, &screen));
  EXPECT_TRUE(testing_support::WritePng(screen, kit_test::ScreenshotPath("ui_mark_homework_enlarged")));
  // The viewer and its copy go with the window.
  HWND viewer = w->answer_viewer()->GetHWND();
  DestroyWindow(w->GetHWND());
  EXPECT_FALSE(IsWindow(viewer));
  EXPECT_TRUE(fs::is_empty(imgtmp));
}

TEST(MarkHomeworkPages, TheAnalysisAddressAndTheFittedBox) {
  // The path is added before a query or fragment, the two parameters go behind an existing query,
  // and the fragment stays last. An empty query, as in "?#top", gets no stray "&".
  struct Case {
    const char* course_page;
    const char* url;
  } cases[] = {
      {"http://h/www/course", "http://h/www/course/history/correctHomework?hw_id=7&course_id=C1"},
      {"http://h/www/course?from=st&x=1",
       "http://h/www/course/history/correctHomework?from=st&x=1&hw_id=7&course_id=C1"},
      {"http://h/c?#top", "http://h/c/history/correctHomework?hw_id=7&course_id=C1#top"},
      {"", "/history/correctHomework?hw_id=7&course_id=C1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_mark_homework::AnalysisUrl(c.course_page, "7", "C1"), c.url) << c.course_page;

  // The first row has 300 - 20 by 260 - 70 left, exactly 280 x 190. The second grows 200 x 100 by
  // the smaller factor 2 to 400 x 200 and is centred at 20 + (300 - 200) / 2 = 70. The third stays
  // 100 x 100 and sits at (400 - 100) / 2 = 150.
  struct Fit {
    RECT rect;
    SIZE size;
    int top, left;
    bool centre;
    RECT box;
  } fits[] = {
      {{0, 0, 300, 260}, {280, 190}, 70, 20, false, {0, 70, 280, 260}},
      {{10, 20, 410, 320}, {200, 100}, 0, 0, true, {10, 70, 410, 270}},
      {{0, 0, 100, 400}, {100, 100}, 0, 0, true, {0, 150, 100, 250}},
  };
  for (const Fit& f : fits) {
    const RECT r = ui_mark_homework::FitRect(f.rect, f.size, f.top, f.left, f.centre);
    // Compared as vectors, because a RECT has no comparison operator and a failure then prints the
    // four numbers.
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
              std::vector<LONG>({f.box.left, f.box.top, f.box.right, f.box.bottom}));
  }
}

}  // namespace
