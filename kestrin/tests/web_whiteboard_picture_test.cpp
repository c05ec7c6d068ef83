// The picture whiteboard's answer page under Xvfb: the page written from
// the course's question template (or the fixed page without one) into the
// program's html folder, and the framed web window showing it, 600 x 500,
// on top of the others and reused while open.
#include "whiteboard/WhiteBoardPictureImpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "classroom/class_tmp_data.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/ui_loop.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_png.h"
#include "web_window_support.h"
#include "windows/ui_webViewWrapper.h"

using namespace DuiLib;
using testing_support::PumpUntil;
using web_test::Runtime;
using web_window_test::PngPath;

namespace {

// Drives the picture board from a test thread while the board, its classroom window and the answer
// window live on a separate UI thread, reached through ui_.Run. A test fills a question page with
// ShowQuestion, calls OnViewAnswer, and then reads two results: the HTML file on disk and the
// window's pixels. The page paints some time after the window opens, so pixels and closing are
// polled, leaving the UI loop free between polls. The question templates are global, so the
// fixture empties their texts before and after a test.
constexpr int kQuestionPage = 3;

// Reads in binary so the bytes are compared as written. A file that cannot be opened gives an
// empty string, which then fails the find checks and not the read.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string AnswerFile() {
  return NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/html/"))) + "/view_answer_st.html";
}

// The classroom window the board sits in.
class Classroom : public WindowImplBase {
 public:
  CLabelUI* Label(const wchar_t* name) { return static_cast<CLabelUI*>(m_PaintManager.FindControl(name)); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"web_whiteboard_picture_classroom"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"1104,805\"><VerticalLayout bkcolor=\"#FF2B3A4E\"><HorizontalLayout height=\"40\">"
           L"<Label name=\"label_current_page\" width=\"60\" /><Label name=\"lbAll\" width=\"60\" />"
           L"</HorizontalLayout><Control /></VerticalLayout></Window>";
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_HTTP_RESPONSE) {
      // The board's requests have no address here; their replies are freed.
      delete reinterpret_cast<HttpRequestResult*>(lParam);
      return 0;
    }
    return WindowImplBase::HandleMessage(message, wParam, lParam);
  }
};

class WebWhiteboardPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(GetExeDirectory() + "/../screenshots");
    // An earlier run's page must not satisfy the checks, so it is removed first; a file that does
    // not exist is no error here.
    std::filesystem::remove(AnswerFile());
    for (auto& t : g_course_info.question_templates) t.text.clear();
    ui_.Run([&] {
      room_ = new Classroom();
      room_->Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 1104, 805);
      board_ = new WhiteBoardPictureImpl("C74Answer");
      board_->SetLayout(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        room_->Label(L"label_current_page"), room_->Label(L"lbAll"), nullptr, nullptr, nullptr,
                        nullptr);
      board_->SetTmpData(&tmp_data_);
      board_->SetParentWnd(room_->GetHWND());
      // The board starts at the bottom edge of the 40 high label row and ends at (1052, 765),
      // inside the 1104 x 805 window, with 52 free on the left and on the right.
      board_->Move(52, 40, 52 + 1000, 40 + 725);
    });
  }
  void TearDown() override {
    ui_.Run([&] {
      // Downloads are stopped before the board is deleted, and the board goes before the window it
      // was given as its parent.
      board_->StopDownloads();
      delete board_;
      DestroyWindow(room_->GetHWND());
      delete room_;
    });
    for (auto& t : g_course_info.question_templates) t.text.clear();
  }

  // A question page on show with its answer texts.
  void ShowQuestion(int kind, const std::string& answer, const std::string& pure_answer, const std::string& hint) {
    ui_.Run([&] {
      board_->NewBlankPage();
      // The new page is taken to be the last one, so its id is the count less one: with two pages,
      // id 1. PptIndexOf turns that id into the index Page() expects.
      const int id = board_->pages().size() - 1;
      CoursewarePoint* p = board_->mutable_pages().Page(board_->pages().PptIndexOf(id));
      p->kind = kind;
      p->stem_html = "<p>2 + 3 = ?</p>";
      p->answer = answer;
      p->pure_answer = pure_answer;
      p->hint = hint;
      board_->ShowPage(id);
    });
  }
  // The page's background painted at (x, y) of the window.
  bool WaitPainted(HWND hwnd, int x, int y, uint32_t colour) {
    uint32_t seen = 0;
    const bool ok = PumpUntil(
        [&] {
          bool painted = false;
          ui_.Run([&] {
            UpdateWindow(hwnd);
            // The page draws in a child window of its own, which may not exist yet; it is updated
            // separately from the frame.
            if (HWND view = FindWindowExW(hwnd, nullptr, L"web_view", nullptr)) UpdateWindow(view);
            testing_support::WindowPixels px;
            // seen is assigned only after the pixels were read, so the failure message gives the
            // last colour found, or 0 if no read succeeded.
            painted = testing_support::ReadWindowPixels(hwnd, &px) && (seen = px.At(x, y)) == colour;
          });
          return painted;
        },
        std::chrono::seconds(30));
    if (!ok) ADD_FAILURE() << std::hex << "pixel " << seen;
    return ok;
  }

  // Closes the answer window as its close button does and waits for it
  // to free itself.
  bool CloseAnswer(HWND window) {
    ui_.Run([&] { PostMessageW(window, WM_CLOSE, 0, 0); });
    return PumpUntil(
        [&] {
          bool gone = false;
          // The board's pointer going null is the sign of the close; it is read on the UI thread,
          // where the board lives.
          ui_.Run([&] { gone = board_->answer_view() == nullptr; });
          return gone;
        },
        std::chrono::seconds(20));
  }

  testing_support::UiThread ui_;
  Classroom* room_ = nullptr;
  WhiteBoardPictureImpl* board_ = nullptr;
  class_tmp_data tmp_data_{"C74Answer"};
};

TEST_F(WebWhiteboardPicture, TheAnswerPageFollowsTheTemplateInATopmostWindow) {
  // Each placeholder once; the second ${answer} and a placeholder without
  // a value stay as they are.
  g_course_info.question_templates[0].text =
      "<html><head><meta charset=\"utf-8\"><title>${pageTitle}</title></head>"
      "<body style=\"margin:0;background:#F4EAD2\"><div id=\"q\">${question}</div>"
      "<div id=\"a\">${answer}</div><div id=\"b\">${answer}</div><div id=\"h\">${hint}</div>"
      "<div id=\"r\">${remark}</div></body></html>";
  ShowQuestion(kQuestionPage, "<b>5</b>", "5", "数一数");
  ui_.Run([&] { board_->OnViewAnswer(); });
  // OnViewAnswer has written the file by the time it returns, so it is read without waiting.
  const std::string html = ReadAll(AnswerFile());
  EXPECT_NE(html.find("<title>查看答案</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<div id=\"q\"><p>2 + 3 = ?</p></div>"), std::string::npos) << html;
  EXPECT_NE(html.find("<div id=\"a\"><b>5</b></div><div id=\"b\">${answer}</div>"), std::string::npos) << html;
  EXPECT_NE(html.find("<div id=\"h\">数一数</div>"), std::string::npos) << html;
  EXPECT_NE(html.find("<div id=\"r\">${remark}</div>"), std::string::npos) << html;

  HWND window = nullptr;
  ui_.Run([&] {
    ASSERT_NE(board_->answer_view(), nullptr);
    window = board_->answer_view()->GetHWND();
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 500);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(kit_test::Text(board_->answer_view(), L"lbTitle"), L"查看答案");
  });
  // (300, 400) lies in the middle column, below the few short lines, so it shows the template's
  // bare background: #F4EAD2 with full alpha is 0xFFF4EAD2. Waiting for it also keeps an unpainted
  // page out of the screenshot.
  ASSERT_TRUE(WaitPainted(window, 300, 400, 0xFFF4EAD2));
  ui_.Run([&] { EXPECT_TRUE(testing_support::SaveWindowPng(window, PngPath("whiteboard_picture_answer"))); });

  // A second look while it is open rewrites the page and keeps the window;
  // the kinds whose answer is the bare one show it.
  ShowQuestion(7, "<b>7</b>", "seven", "");
  ui_.Run([&] {
    board_->OnViewAnswer();
    EXPECT_EQ(board_->answer_view()->GetHWND(), window);
  });
  const std::string again = ReadAll(AnswerFile());
  EXPECT_NE(again.find("<div id=\"a\">seven</div>"), std::string::npos) << again;
  // The empty hint counts as a placeholder without a value, so ${hint} stays in the page.
  EXPECT_NE(again.find("<div id=\"h\">${hint}</div>"), std::string::npos) << again;
  EXPECT_TRUE(CloseAnswer(window));
}

TEST_F(WebWhiteboardPicture, WithoutATemplateTheAnswerIsShownOnTheFixedPage) {
  ShowQuestion(kQuestionPage, "<p>答案是 5</p>", "5", "");
  ui_.Run([&] { board_->OnViewAnswer(); });
  const std::string html = ReadAll(AnswerFile());
  // rfind with position 0 can match only at the start, so the result 0 means the page begins with
  // this text.
  EXPECT_EQ(html.rfind("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
                       0),
            0u)
      << html;
  EXPECT_NE(html.find("<style>img{max-width:100%;}body{margin:1em 2em;}</style>"), std::string::npos);
  EXPECT_NE(html.find("background:#FFFFFF;color:#66686E;font-size:16px;font-family:'黑体';\"><p>答案是 5</p></body></html>"),
            std::string::npos)
      << html;
  HWND window = nullptr;
  ui_.Run([&] {
    ASSERT_NE(board_->answer_view(), nullptr);
    window = board_->answer_view()->GetHWND();
  });
  // Near the bottom right corner of the 600 x 500 window, away from the answer text, the fixed
  // page shows its plain white background.
  ASSERT_TRUE(WaitPainted(window, 590, 490, 0xFFFFFFFF));
  ui_.Run([&] { EXPECT_TRUE(testing_support::SaveWindowPng(window, PngPath("whiteboard_picture_answer_fixed"))); });
  EXPECT_TRUE(CloseAnswer(window));
}

}  // namespace

// GoogleTest takes ownership of the Runtime environment, sets it up before the first test and
// tears it down after the last, so it is not deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
