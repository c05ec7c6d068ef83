// The short test's grade, subject and time choice: lists from the class
// configuration reply, the chain of lists and the confirm button, the
// results and the analytics events the stand-in receives.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/window_png.h"
#include "windows/GradeSelectWnd.h"

using namespace DuiLib;
using kit_test::Tracked;

namespace {

// A parse failure is recorded but doesn't stop the test, and the caller gets a null value. The
// malformed replies below must therefore still be valid JSON, only of the wrong shape.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(json_read::Parse(text, &v)) << text;
  return v;
}

// As the member order of a parsed reply goes by name, "10" comes before "5".
const char kReply[] = R"({"code":0,"success":true,"data":{
  "grade":{"0":"全部","7":"七年级","10":"初一","3":"三年级","07":"又是七年级"},
  "subjects":{"1":"语文","2":"数学"},
  "TestPaper":{"3":{"2":"数学","3":"英语"},"7":{"1":"语文","2":"数学"}},
  "TestPaperTimer":{"5":"5分钟","10":"10分钟"}}})";

// Stores each choice as subject/grade/time, so "1/7/10" is subject id 1, grade id 7 and 10
// minutes. An empty list shows that the delegate was not called.
struct Chooser : GradeSelectWnd::Delegate {
  void OnSelected(const std::string& subject, const std::string& grade, int plan_time) override {
    calls.push_back(subject + "/" + grade + "/" + std::to_string(plan_time));
  }
  std::vector<std::string> calls;
};

std::vector<std::wstring> Items(WindowImplBase* wnd, const wchar_t* name) {
  auto* combo = static_cast<CComboUI*>(wnd->m_PaintManager.FindControl(name));
  std::vector<std::wstring> out;
  for (int i = 0; combo && i < combo->GetCount(); ++i) out.push_back(combo->GetItemAt(i)->GetText().str());
  return out;
}

// The cast is unchecked, so the name must belong to a combo in the layout; an unknown name gives
// null.
CComboUI* Combo(WindowImplBase* wnd, const wchar_t* name) {
  return static_cast<CComboUI*>(wnd->m_PaintManager.FindControl(name));
}

bool Enabled(WindowImplBase* wnd, const wchar_t* name) {
  CControlUI* control = wnd->m_PaintManager.FindControl(name);
  return control && control->IsEnabled();
}

// The server and the reporter are shared by the whole suite, so events pile up from test to test.
// That is why tests note the number of events first and then wait for it to grow.
class GradeSelectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=grade_select"));
  }
  static void TearDownTestSuite() {
    // The reporter stops before its server is deleted, so it has no chance to send to an address
    // that is gone.
    BiReporter::GetInstance().Stop();
    delete server_;
  }
  void SetUp() override {
    g_teacher_info.tid = 4321;
    g_course_info.course_id = "C-140";
  }

  // The window must exist before LoadTestPapers, as the lists being filled are controls inside it.
  // Tracked sets deleted_ when the object is destroyed.
  GradeSelectWnd* Make(Chooser* chooser) {
    auto* wnd = new Tracked<GradeSelectWnd>(&deleted_, chooser);
    // As the opener does: made first, then filled, then run.
    EXPECT_NE(wnd->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    wnd->LoadTestPapers(Parse(kReply));
    return wnd;
  }

  // The stand-in's events of that name, as parsed bodies.
  static std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(*server_, name); }
  // Repeats the values SetUp stores. The teacher id is a number there, but the event carries it as
  // the string "4321".
  static Json::Value Args() {
    Json::Value args;
    args["tid"] = "4321";
    args["course_id"] = "C-140";
    return args;
  }

  static testing_support::DevServer* server_;
  bool deleted_ = false;
};

testing_support::DevServer* GradeSelectTest::server_ = nullptr;

TEST_F(GradeSelectTest, ListsComeFromTheReplyInTheirOrders) {
  size_t opened = Events("before_test.star.list.click").size();
  Chooser chooser;
  GradeSelectWnd* wnd = Make(&chooser);
  // Ascending ids, never "0"; "07" reads as 7 and, coming first by name,
  // wins over "7".
  EXPECT_EQ(Items(wnd, L"grade_combo"), (std::vector<std::wstring>{L"三年级", L"又是七年级", L"初一"}));
  // Unlike the grades, the times keep the order of their member names compared as text, so "10"
  // comes before "5".
  EXPECT_EQ(Items(wnd, L"time_combo"), (std::vector<std::wstring>{L"10分钟", L"5分钟"}));
  EXPECT_TRUE(Items(wnd, L"subject_combo").empty());
  EXPECT_TRUE(Enabled(wnd, L"grade_combo"));
  EXPECT_FALSE(Enabled(wnd, L"subject_combo"));
  EXPECT_FALSE(Enabled(wnd, L"time_combo"));
  EXPECT_FALSE(Enabled(wnd, L"ok_button"));
  EXPECT_EQ(Combo(wnd, L"grade_combo")->GetEmptyText(), L"请选择年级");
  // Events reach the server asynchronously, so reading the list straight away could miss this one.
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("before_test.star.list.click").size() > opened; }));
  EXPECT_EQ(Events("before_test.star.list.click").back()["event_args"], Args());

  // A grade missing from the papers offers no subject.
  Combo(wnd, L"grade_combo")->SelectItem(2);
  // Item 2 is grade 10, while the papers list only 3 and 7. The subject box opens, but with
  // nothing in it.
  EXPECT_TRUE(Enabled(wnd, L"subject_combo"));
  EXPECT_TRUE(Items(wnd, L"subject_combo").empty());
  EXPECT_FALSE(Enabled(wnd, L"ok_button"));

  // Bad replies give empty (or shorter) lists, never an exception.
  struct Case {
    const char* reply;
    // Entries whose value is not text are left out: in the last case grades "4" (an object) and
    // "6" (an array) go and "5" stays, and of the times only "15" stays, giving 1 and 1.
    size_t grades, times;
  } cases[] = {
      {R"({})", 0, 0},
      {R"([1,2])", 0, 0},
      {R"("data")", 0, 0},
      {R"({"data":null})", 0, 0},
      {R"({"data":"none"})", 0, 0},
      {R"({"data":{"grade":[1],"TestPaper":"x","TestPaperTimer":7}})", 0, 0},
      {R"({"data":{"grade":{"0":"全部"},"TestPaperTimer":{}}})", 0, 0},
      {R"({"data":{"grade":{"4":{"name":"四"},"5":"五年级","6":[]},"TestPaperTimer":{"9":{},"15":"15分钟"}}})", 1, 1},
  };
  for (const Case& c : cases) {
    // All replies go into the same window, so each load must also remove the earlier entries: the
    // first case has to clear the three grades and two times of kReply.
    wnd->LoadTestPapers(Parse(c.reply));
    EXPECT_EQ(Items(wnd, L"grade_combo").size(), c.grades) << c.reply;
    EXPECT_EQ(Items(wnd, L"time_combo").size(), c.times) << c.reply;
    // For most replies this selects from an empty list, which must do no harm. In the last case it
    // picks grade 5, which has no papers and so no subjects.
    Combo(wnd, L"grade_combo")->SelectItem(0);
    EXPECT_TRUE(Items(wnd, L"subject_combo").empty()) << c.reply;
    EXPECT_FALSE(Enabled(wnd, L"ok_button")) << c.reply;
  }
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted_);
  EXPECT_TRUE(chooser.calls.empty());
}

TEST_F(GradeSelectTest, GradeSubjectTimeChainThenConfirmSendsTheChoice) {
  size_t confirmed = Events("before_test.star.list.conform").size();
  Chooser chooser;
  GradeSelectWnd* wnd = Make(&chooser);
  CComboUI* grade = Combo(wnd, L"grade_combo");
  CComboUI* subject = Combo(wnd, L"subject_combo");
  CComboUI* time = Combo(wnd, L"time_combo");
  // The grades are listed as 3, 7, 10, so item 1 is 7, whose papers hold subjects "1" and "2".
  grade->SelectItem(1);  // 7
  EXPECT_EQ(Items(wnd, L"subject_combo"), (std::vector<std::wstring>{L"语文", L"数学"}));
  EXPECT_TRUE(Enabled(wnd, L"subject_combo"));
  EXPECT_FALSE(Enabled(wnd, L"time_combo"));
  subject->SelectItem(0);  // "1"
  EXPECT_TRUE(Enabled(wnd, L"time_combo"));
  EXPECT_FALSE(Enabled(wnd, L"ok_button"));
  time->SelectItem(0);  // 10 minutes, the first by member name
  EXPECT_TRUE(Enabled(wnd, L"ok_button"));

  // Another subject refills the times and keeps confirming possible.
  subject->SelectItem(1);  // "2"
  // The refilled box shows no selection, yet the button stays enabled: confirming depends on the
  // time picked earlier, not on what the box shows now.
  EXPECT_EQ(time->GetCurSel(), -1);
  EXPECT_EQ(Items(wnd, L"time_combo").size(), 2u);
  EXPECT_TRUE(Enabled(wnd, L"ok_button"));

  // Another grade starts the chain again.
  grade->SelectItem(0);  // 3
  EXPECT_FALSE(Enabled(wnd, L"ok_button"));
  EXPECT_FALSE(Enabled(wnd, L"time_combo"));
  // Grade 3 has papers for subjects "2" and "3", so the list is rebuilt from the new grade rather
  // than kept from grade 7.
  EXPECT_EQ(Items(wnd, L"subject_combo"), (std::vector<std::wstring>{L"数学", L"英语"}));
  grade->SelectItem(1);  // 7 again
  subject->SelectItem(1);  // "2"
  time->SelectItem(0);   // 10
  subject->SelectItem(0);  // "1": the time chosen before stays chosen
  EXPECT_TRUE(Enabled(wnd, L"ok_button"));
  time->SelectItem(1);  // 5 minutes
  // Forces layout and painting so that the picture shows the selections just made.
  wnd->m_PaintManager.UpdateLayout();
  wnd->m_PaintManager.PaintNow();
  ASSERT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(wnd->GetHWND(), kit_test::DataPath("grade_selcet_wnd.png")));
  // The picture needed 5 minutes; going back to 10 also shows that the latest choice is the one
  // sent.
  time->SelectItem(0);  // 10 minutes
  // The click is only posted here. ShowModal then runs the message loop that handles it and
  // returns once the window closes, so the click must be queued beforehand.
  ASSERT_TRUE(kit_test::PostClick(wnd, L"ok_button"));
  EXPECT_EQ(wnd->ShowModal(), GradeSelectWnd::kConfirmed);
  // The object is gone when ShowModal returns, so neither wnd nor the combo pointers may be used
  // after this.
  EXPECT_TRUE(deleted_);
  // The grade arrives as 7 although the entry that won was written "07" in the reply.
  EXPECT_EQ(chooser.calls, (std::vector<std::string>{"1/7/10"}));
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("before_test.star.list.conform").size() > confirmed; }));
  EXPECT_EQ(Events("before_test.star.list.conform").back()["event_args"], Args());
}

TEST_F(GradeSelectTest, ConfirmWithoutADelegateStillReportsAndCloseAnswersOne) {
  size_t confirmed = Events("before_test.star.list.conform").size();
  GradeSelectWnd* wnd = Make(nullptr);
  Combo(wnd, L"grade_combo")->SelectItem(0);
  Combo(wnd, L"subject_combo")->SelectItem(0);
  Combo(wnd, L"time_combo")->SelectItem(1);
  ASSERT_TRUE(kit_test::PostClick(wnd, L"ok_button"));
  EXPECT_EQ(wnd->ShowModal(), GradeSelectWnd::kConfirmed);
  EXPECT_TRUE(deleted_);
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("before_test.star.list.conform").size() > confirmed; }));

  // The first window left this true; without the reset the check at the end would pass before the
  // second window was destroyed.
  deleted_ = false;
  Chooser chooser;
  wnd = Make(&chooser);
  // Both clicks are queued in this order. If the disabled button reacted, ShowModal would answer
  // kConfirmed instead of kClosed.
  ASSERT_TRUE(kit_test::PostClick(wnd, L"ok_button"));  // disabled: nothing
  ASSERT_TRUE(kit_test::PostClick(wnd, L"btnClose"));
  EXPECT_EQ(wnd->ShowModal(), GradeSelectWnd::kClosed);
  EXPECT_TRUE(deleted_);
  EXPECT_TRUE(chooser.calls.empty());
}

}  // namespace
