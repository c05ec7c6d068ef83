// The homework marking window's pages in the real runtime under Xvfb, with
// the stand-in's pages: an HTML question's page in the question area, the
// wrong-answer analysis page with its report and answers, and the page's
// calls for the system browser, its two popup windows and closing.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "SessionRecords.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/recording_opener.h"
#include "testing/ui_loop.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_png.h"
#include "web_window_support.h"
#include "whiteboard/SuperClassView.h"
#include "windows/ui_mark_homework.h"

using namespace DuiLib;
using testing_support::PumpUntil;
using web_test::Runtime;

namespace {

namespace fs = std::filesystem;

// Joins the two as they stand, so callers pass a path that begins with a slash.
std::string Url(const std::string& path) { return Runtime::server()->base_url() + path; }

// What the page logs, and the close box never asked.
struct Heard {
  cef_testing::Signal signal;
  std::vector<std::string> lines;
  // Atomic because the window raises it while the test thread polls it through PumpUntil.
  std::atomic<int> asked{0};
  // Looks at the start of each logged line only, and lines are kept once heard, so one that
  // arrived before the call also counts. It gives up with false after 30 seconds.
  bool WaitLine(const std::string& prefix) {
    return signal.WaitFor(
        [&] {
          for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
          return false;
        },
        std::chrono::seconds(30));
  }
};

// The real marking window with two hooks: what the page logs goes to Heard, and the question
// before closing is answered at once, so no modal box can hold up the test.
class HeardMarking : public ui_mark_homework {
 public:
  explicit HeardMarking(Heard* heard) : ui_mark_homework(nullptr), heard_(heard) {}
  // Takes only log calls with at least two arguments whose first is "page". Other calls, including
  // logs from elsewhere, go on to the real handler, which keeps the behaviour under test intact.
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    if (name == "log" && args && args->GetSize() >= 2 && args->GetString(0).ToString() == "page") {
      const std::string line = args->GetString(1).ToString();
      heard_->signal.Update([&] { heard_->lines.push_back(line); });
      return;
    }
    ui_mark_homework::OnJsCall(name, args);
  }

 protected:
  // Counts the question and answers 2 without showing anything. The last test relies on this
  // answer leaving the window open.
  UINT AskQuit(const RECT&) override {
    ++heard_->asked;
    return 2;
  }

 private:
  // Not owned: the fixture holds it, and it must stay alive while the window can still receive
  // calls.
  Heard* heard_;
};

// One entry for the getContent list. The stem is markup rather than a picture, which leads to the
// page view, while the student's answer is a picture from the local server, so both halves of the
// window have something to load.
Json::Value HtmlQuestion(const std::string& id) {
  Json::Value q;
  q["id"] = id;
  q["hw_type"] = 1;
  q["result"] = "1";
  q["stu_answer"] = Url("/www/homework/a2.png");
  q["stem_html"] = "<p style='font-size:28px;color:#222'>比较 3/4 和 2/3 的大小。</p>";
  q["point_name"] = "分数";
  q["difficulty"] = "2";
  return q;
}

class MarkHomeworkPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetHttpBaseUrl(Runtime::server()->base_url()); }
  // The server is shared by the whole run, so replies set by one test are dropped before the next
  // one starts.
  void SetUp() override {
    Runtime::server()->Post("/_test/business/clear", "");
    Runtime::server()->Post("/_test/homework/report_answer", "");
  }
  // Windows are destroyed on the UI thread that created them, and this body runs before the member
  // ui goes away. IsWindow is asked first because a test may have closed its window already, and a
  // popup may have gone with its owner.
  ~MarkHomeworkPages() override {
    ui.Run([&] {
      if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    });
    for (HWND h : popups)
      ui.Run([&] {
        if (IsWindow(h)) DestroyWindow(h);
      });
  }

  // As the main window opens it: the detail, then the window.
  void Open(const std::string& course, const std::string& homework) {
    // A failed ASSERT inside the lambda leaves only the lambda. The window is then never created,
    // hwnd stays null and the check after the block reports it.
    ui.Run([&] {
      w = new HeardMarking(&heard);
      ASSERT_TRUE(w->OnHomeworkDetail(course, homework));
      hwnd = w->Create(nullptr, L"mark", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 1200, 760);
      w->CenterWindow();
    });
    ASSERT_NE(hwnd, nullptr);
  }
  // Polls with the check itself run on the UI thread, for conditions that touch the window's
  // objects. Helpers that call ui.Run themselves, such as OwnedWindow, are polled with PumpUntil
  // instead.
  bool OnUi(const std::function<bool()>& check, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    return testing_support::PumpUntilOn(ui, check, timeout);
  }
  // The script runs in the page's own time, not before this returns, so callers wait for its
  // effect. The page view must already exist.
  void Js(const std::string& code) {
    ui.Run([&] { w->web_view()->ExecuteJavaScript(code); });
  }
  // The name must exist in the window's layout, as the control found is used without a null check.
  bool Enabled(const wchar_t* name) {
    bool on = false;
    ui.Run([&] { on = w->m_PaintManager.FindControl(name)->IsEnabled(); });
    return on;
  }
  bool Visible(const wchar_t* name) {
    bool on = false;
    ui.Run([&] { on = kit_test::Visible(w, name); });
    return on;
  }
  // The view shows its page: something besides white inside it.
  bool WaitPageDrawn() {
    return OnUi([&] {
      HWND view = w->web_view() ? w->web_view()->GetHWND() : nullptr;
      if (!view || !IsWindowVisible(view)) return false;
      UpdateWindow(hwnd);
      UpdateWindow(view);
      // Read afresh on each poll. Every third pixel in both directions is sampled and the top byte
      // masked off, so only colour decides: a single sample other than 0xFFFFFF is enough.
      testing_support::WindowPixels px;
      if (!testing_support::ReadWindowPixels(view, &px)) return false;
      for (int y = 0; y < px.height; y += 3)
        for (int x = 0; x < px.width; x += 3)
          if ((px.At(x, y) & 0xFFFFFF) != 0xFFFFFF) return true;
      return false;
    });
  }
  // A top-level window of that class owned by the marking window.
  HWND OwnedWindow(const wchar_t* cls) {
    HWND found = nullptr;
    ui.Run([&] {
      for (HWND h = FindWindowExW(nullptr, nullptr, cls, nullptr); h; h = FindWindowExW(nullptr, h, cls, nullptr))
        if (GetWindow(h, GW_OWNER) == hwnd) found = h;
    });
    return found;
  }

  testing_support::UiThread ui;
  Heard heard;
  HeardMarking* w = nullptr;
  HWND hwnd = nullptr;
  std::vector<HWND> popups;
};

TEST_F(MarkHomeworkPages, TheQuestionPageTheAnalysisPageAndItsReport) {
  Json::Value reply;
  reply["success"] = true;
  reply["data"]["subject"] = 1;
  reply["data"]["list"].append(HtmlQuestion("501"));
  // Set before Open, because the question list has to be in place when the window asks for it.
  ASSERT_EQ(Runtime::server()->Post("/_test/business/fail?path=/homework/getContent&mode=reply",
                                    Json::FastWriter().write(reply)),
            200);
  // The query here matters later: the analysis address must put its path before "?from=st" and add
  // its own parameters after it.
  g_course_info.course_page = Url("/www/course_table.html?from=st");
  Open("W1", "7001");

  // The HTML question: the written page in the view, shown once loaded.
  ASSERT_TRUE(OnUi([&] { return w->web_view() && IsWindowVisible(w->web_view()->GetHWND()); }));
  std::string url;
  ui.Run([&] { url = w->web_view()->GetUrl(); });
  EXPECT_EQ(url, "file://" + ui_mark_homework::QuestionPagePath());
  EXPECT_TRUE(Visible(L"difficulty"));
  EXPECT_FALSE(Visible(L"questionpicArea"));
  ASSERT_TRUE(WaitPageDrawn());
  ASSERT_TRUE(OnUi([&] { return w->picture_shown(); })) << "the answer beside the question";
  ui.Run([&] {
    RECT bar = w->m_PaintManager.FindControl(L"resize_bar")->GetPos();
    // The view starts 50 below the top of the column and stops 4 short of its right edge, leaving
    // a strip that the page does not cover.
    RECT view = web_window_test::RectInParent(w->web_view()->GetHWND());
    EXPECT_EQ(view.left, bar.left);
    EXPECT_EQ(view.top, bar.top + 50);
    EXPECT_EQ(view.right - view.left, bar.right - bar.left - 4);
    // The column dragged wider: the page follows its edge.
    const int x = bar.right - 3, y = (bar.top + bar.bottom) / 2;
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 120, y));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x + 120, y));
    // Read again, since the drag has moved it. At a width of 450 the page must be 446 wide.
    bar = w->m_PaintManager.FindControl(L"resize_bar")->GetPos();
    EXPECT_EQ(bar.right - bar.left, 450);
    view = web_window_test::RectInParent(w->web_view()->GetHWND());
    EXPECT_EQ(view.right - view.left, bar.right - bar.left - 4);
    UpdateWindow(hwnd);
    w->writing_area()->FlushDirtyArea(true);
    w->writing_area()->m_PaintManager.PaintNow();  // the new picture's fade
    w->writing_area()->m_PaintManager.PaintNow();
    EXPECT_TRUE(testing_support::SaveWindowPng(hwnd, web_window_test::PngPath("ui_mark_homework_html_question")));
  });

  // Submitted: the analysis page in the whole area, the button waiting for it.
  ui.Run([&] { w->Submit(); });
  // Read without polling: the step and its picture must have changed by the time Submit's turn on
  // the UI thread is over. From here on writing_area() is null.
  ui.Run([&] {
    EXPECT_EQ(w->step(), ui_mark_homework::kAnalysis);
    EXPECT_EQ(w->writing_area(), nullptr) << "the writing area is closed";
    EXPECT_EQ(std::wstring(w->m_PaintManager.FindControl(L"operatorstep")->GetBkImage()),
              L"images\\picture_viwer\\step-02.png");
  });
  EXPECT_FALSE(Visible(L"btnAll"));
  EXPECT_FALSE(Visible(L"btnError"));
  EXPECT_TRUE(Visible(L"btnSendReport"));
  // Any "ready" line first, then the exact address, which tells a page that never loaded from one
  // loaded with the wrong address.
  ASSERT_TRUE(heard.WaitLine("ready "));
  EXPECT_TRUE(heard.WaitLine("ready /www/course_table.html/history/correctHomework?from=st&hw_id=7001&course_id=W1"));
  // Polled, because the page's log line may be heard before the button is enabled.
  EXPECT_TRUE(OnUi([&] { return w->m_PaintManager.FindControl(L"btnSendReport")->IsEnabled(); }));
  ui.Run([&] {
    RECT client{};
    GetClientRect(hwnd, &client);
    RECT view = web_window_test::RectInParent(w->web_view()->GetHWND());
    EXPECT_EQ(view.left, 24);
    EXPECT_EQ(view.top, 36);
    // Margins of 24 on both sides, 36 above and 64 below: a client area of 1000 by 700 would give
    // a page of 952 by 600.
    EXPECT_EQ(view.right - view.left, client.right - 48);
    EXPECT_EQ(view.bottom - view.top, client.bottom - 100);
  });
  ASSERT_TRUE(WaitPageDrawn());
  ui.Run([&] {
    UpdateWindow(hwnd);
    EXPECT_TRUE(testing_support::SaveWindowPng(hwnd, web_window_test::PngPath("ui_mark_homework_analysis")));
  });

  // The page answers with a text: its first 199 bytes, whole characters, as a tip.
  std::string text = "ab";
  // Each of these characters takes three bytes in UTF-8, so the text is 2 + 166 * 3 = 500 bytes
  // and a cut at 199 lands inside a character.
  for (int i = 0; i < 166; ++i) text += "错";
  ASSERT_EQ(text.size(), 500u);
  Json::Value answer;
  answer["type"] = 0;
  answer["code"] = 3;
  answer["message"] = text;
  ASSERT_EQ(Runtime::server()->Post("/_test/homework/report_answer", Json::FastWriter().write(answer)), 200);
  ui.Run([&] { w->Submit(); });
  EXPECT_TRUE(OnUi([&] { return ::WideToUtf8(w->last_tip()).rfind("ab", 0) == 0; }));
  ui.Run([&] {
    // After "ab" 197 bytes remain, room for 65 characters (195 bytes). The 66th would end at byte
    // 200, so it is dropped whole and the tip is 197 bytes long.
    EXPECT_EQ(::WideToUtf8(w->last_tip()), text.substr(0, 2 + 65 * 3));
    EXPECT_EQ(w->step(), ui_mark_homework::kAnalysis);
  });
  // A refused report leaves the button usable, and the next Submit tries again from the same step.
  EXPECT_TRUE(Enabled(L"btnSendReport"));

  // Sent: step 2, the button gone.
  Runtime::server()->Post("/_test/homework/report_answer", "");
  ui.Run([&] { w->Submit(); });
  ASSERT_TRUE(OnUi([&] { return w->step() == ui_mark_homework::kReported; }));
  EXPECT_FALSE(Visible(L"btnSendReport"));
  ui.Run([&] {
    EXPECT_EQ(std::wstring(w->m_PaintManager.FindControl(L"operatorstep")->GetBkImage()),
              L"images\\picture_viwer\\step-03.png");
  });

  // The page's close in step 2: no box.
  Js("jvs.closeDialog()");
  // Only the handle is examined, since w may no longer be valid once the window has closed.
  EXPECT_TRUE(OnUi([&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(heard.asked, 0);
}

TEST_F(MarkHomeworkPages, ThePagesCallsBrowserPopupsAndBadArguments) {
  // A marking already on its analysis page.
  const std::string progress = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/html/")) + "W2_7002.xml";
  fs::create_directories(fs::path(progress).parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before Open.
  // Step 1 in it takes the window straight to the analysis page, with no question list set up.
  std::ofstream(progress) << "<root>\r\n<step value=\"1\"/>\r\n</root>\r\n";
  g_course_info.course_page = Url("/www/course_table.html");
  Open("W2", "7002");
  ASSERT_TRUE(heard.WaitLine("ready /www/course_table.html/history/correctHomework?hw_id=7002&course_id=W2"));

  // The system browser: web addresses only.
  testing_support::RecordingOpener opener;
  ASSERT_TRUE(opener.ready());
  // The refused address goes first: had it been let through, it would show in the exact comparison
  // below. The capital scheme must be accepted and passed on unchanged.
  Js("jvs.openUrlBrowser('file:///etc/passwd'); jvs.openUrlBrowser('HTTPS://example.com/a?b=1');");
  EXPECT_TRUE(PumpUntil([&] { return !opener.Opened().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(opener.Opened(), "[HTTPS://example.com/a?b=1]\n");

  // The two popups, of the sizes asked for; a file address opens neither.
  Js("jvs.newDialog2('file:///etc/hosts', 300, 300); jvs.newDialog('file:///etc/hosts', 300, 300);"
     "jvs.newDialog2('" + Url("/www/wrapper/page.html") + "', 520, 400);");
  HWND browser = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (browser = OwnedWindow(L"web_browser")) != nullptr; }, std::chrono::seconds(20)));
  // Kept so that the fixture destroys it even if a later check ends the test early.
  popups.push_back(browser);
  Js("jvs.newDialog('" + Url("/www/wrapper/page.html") + "', 420, 300);");
  HWND wrapper = nullptr;
  ASSERT_TRUE(
      PumpUntil([&] { return (wrapper = OwnedWindow(L"ui_web_wrapper")) != nullptr; }, std::chrono::seconds(20)));
  popups.push_back(wrapper);
  ui.Run([&] {
    EXPECT_EQ(kit_test::WindowSize(browser).cx, 520);
    EXPECT_EQ(kit_test::WindowSize(browser).cy, 400);
    EXPECT_EQ(kit_test::WindowSize(wrapper).cx, 420);
    EXPECT_EQ(kit_test::WindowSize(wrapper).cy, 300);
    EXPECT_TRUE(IsWindowVisible(wrapper));
    // Exactly one of each class: the refused file addresses were called before the good ones, so a
    // window opened for them would raise these counts.
    int browsers = 0, wrappers = 0;
    for (HWND h = FindWindowExW(nullptr, nullptr, L"web_browser", nullptr); h;
         h = FindWindowExW(nullptr, h, L"web_browser", nullptr))
      browsers += GetWindow(h, GW_OWNER) == hwnd;
    for (HWND h = FindWindowExW(nullptr, nullptr, L"ui_web_wrapper", nullptr); h;
         h = FindWindowExW(nullptr, h, L"ui_web_wrapper", nullptr))
      wrappers += GetWindow(h, GW_OWNER) == hwnd;
    EXPECT_EQ(browsers, 1);
    EXPECT_EQ(wrappers, 1);
  });

  // "notify" of the wrong types or count, and codes that are not success, change nothing.
  Js("jvs.notify('1', 0, 'x'); jvs.notify(1); jvs.notify(0, 0, 5); jvs.notify(1, 4, ''); jvs.notify(7, 0, 'x');"
     "jvs.newDialog2(5, 'a', 1); jvs.notify(0, 0, '好');");
  // The last call is the only one that should show a tip, so seeing its text means the bad calls
  // before it have been dealt with, and the step can then be checked.
  EXPECT_TRUE(OnUi([&] { return w->last_tip() == L"好"; }));
  ui.Run([&] {
    EXPECT_EQ(w->last_tip(), L"好");
    EXPECT_EQ(w->step(), ui_mark_homework::kAnalysis);
  });

  // The page's close in step 1 asks first.
  Js("jvs.closeDialog()");
  // Waiting for the count first gives the next check its meaning: the window is still there after
  // the question was answered, not merely before the call arrived.
  EXPECT_TRUE(PumpUntil([&] { return heard.asked == 1; }, std::chrono::seconds(20)));
  EXPECT_TRUE(OnUi([&] { return IsWindow(hwnd) != FALSE; }));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new Runtime());
  // Googletest owns the Runtime registered above and sets it up before the first suite, so the
  // fixture can use its server from SetUpTestSuite on.
  return RUN_ALL_TESTS();
}
