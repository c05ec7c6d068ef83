// The test paper choice and the question prompt: lists from the reply, the
// grade, subject and time chain, the results and callbacks.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "aulix_st/tests/window_support.h"
#include "testing/window_png.h"
#include "windows/GradeSelectWnd.h"
#include "windows/QAPictureWnd.h"

using namespace DuiLib;
using aulix_test::Enabled;
using aulix_test::PostClick;

namespace {

// A parse error is recorded by a non-fatal EXPECT with the text from the reader, and the caller
// still gets a value back, so the checks after it run on whatever was parsed.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
  return v;
}

// TestPaper maps a grade id to its subjects by id. Grade 10 has a name but no entry there, and
// grade 2 offers subject 3, which is missing from the top-level subjects; the tests below rely on
// both gaps.
const char kReply[] = R"({"statusCode":200,"data":{
  "grade":{"0":"全部","10":"初一","2":"二年级","7":"七年级"},
  "subjects":{"1":"语文","2":"数学"},
  "TestPaper":{"2":{"2":"数学","3":"英语"},"7":{"1":"语文"}},
  "TestPaperTimer":{"5":"5分钟","10":"10分钟","20":"20分钟"}}})";

// Joins each result into one string, so a single comparison checks the argument order, the values
// and the number of calls.
struct Chosen : GradeSelectWnd::Delegate {
  void OnTestPaperChosen(const std::string& subject, const std::string& grade, int minutes) override {
    calls.push_back(subject + "/" + grade + "/" + std::to_string(minutes));
  }
  std::vector<std::string> calls;
};

// A combo that is not found gives an empty list, the same as one without items.
std::vector<std::wstring> Items(WindowImplBase* wnd, const wchar_t* name) {
  auto* combo = static_cast<CComboUI*>(wnd->m_PaintManager.FindControl(name));
  std::vector<std::wstring> out;
  for (int i = 0; combo && i < combo->GetCount(); ++i) out.push_back(combo->GetItemAt(i)->GetText().str());
  return out;
}

// The result is null when the name is unknown and the cast is unchecked, so pass only names of
// combos in the skin; callers dereference it directly.
CComboUI* Combo(WindowImplBase* wnd, const wchar_t* name) {
  return static_cast<CComboUI*>(wnd->m_PaintManager.FindControl(name));
}

class GradeSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    wnd = new aulix_test::Tracked<GradeSelectWnd>(&deleted, &chosen);
    ASSERT_NE(wnd->Create(nullptr, L"grade", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  }
  // A test that runs ShowModal to its end has already lost the window, and wnd then dangles. The
  // flag must be read before wnd is touched.
  void TearDown() override {
    if (!deleted) DestroyWindow(wnd->GetHWND());
  }
  Chosen chosen;
  GradeSelectWnd* wnd = nullptr;
  bool deleted = false;
};

TEST_F(GradeSelectTest, ListsFollowTheReply) {
  EXPECT_FALSE(Enabled(wnd, L"ok_button"));
  EXPECT_FALSE(Enabled(wnd, L"time_combo"));
  EXPECT_TRUE(Items(wnd, L"grade_combo").empty());
  wnd->SetGradeData(Parse(kReply));
  // Grades are ordered by numeric id: 2, 7, 10. Sorted as text, "10" would come first.
  EXPECT_EQ(Items(wnd, L"grade_combo"), (std::vector<std::wstring>{L"二年级", L"七年级", L"初一"}));
  // Times keep the text order of their keys, "10", "20", "5", so index 2 is 5 minutes.
  EXPECT_EQ(Items(wnd, L"time_combo"), (std::vector<std::wstring>{L"10分钟", L"20分钟", L"5分钟"}));
  EXPECT_TRUE(Items(wnd, L"subject_combo").empty());
  EXPECT_EQ(Combo(wnd, L"time_combo")->GetListInfo()->dwHotTextColor, 0xFF2A89FFu);

  // Bad replies give shorter or empty lists.
  struct Case {
    const char* reply;
    size_t grades, times;
  } cases[] = {
      {R"({})", 0, 0},
      {R"([1,2])", 0, 0},
      {R"({"data":"none"})", 0, 0},
      {R"({"data":{"grade":[1],"TestPaperTimer":7}})", 0, 0},
      {R"({"data":{"grade":{"x1":"甲","3":5,"4":"四年级","-1":"负"},"TestPaperTimer":{"ten":"十","15":"15分钟"}}})", 1, 1},
  };
  for (const Case& c : cases) {
    // The same window takes every reply, so this also checks that old entries go: the three grades
    // of kReply must drop to none on the first case. In the last case only "4" and "15" survive,
    // as the other entries have a non-numeric key, a negative id or a name that is not a string.
    wnd->SetGradeData(Parse(c.reply));
    EXPECT_EQ(Items(wnd, L"grade_combo").size(), c.grades) << c.reply;
    EXPECT_EQ(Items(wnd, L"time_combo").size(), c.times) << c.reply;
  }
}

TEST_F(GradeSelectTest, GradeSubjectTimeChainThenConfirm) {
  wnd->SetGradeData(Parse(kReply));
  Combo(wnd, L"grade_combo")->SelectItem(0);  // grade 2
  // The names come from the TestPaper entry of grade 2, since the top-level subjects have no
  // English.
  EXPECT_EQ(Items(wnd, L"subject_combo"), (std::vector<std::wstring>{L"数学", L"英语"}));
  EXPECT_TRUE(Enabled(wnd, L"subject_combo"));
  EXPECT_FALSE(Enabled(wnd, L"time_combo"));
  Combo(wnd, L"subject_combo")->SelectItem(1);  // subject 3
  EXPECT_TRUE(Enabled(wnd, L"time_combo"));
  EXPECT_FALSE(Enabled(wnd, L"ok_button"));
  Combo(wnd, L"time_combo")->SelectItem(1);  // 20 minutes
  EXPECT_TRUE(Enabled(wnd, L"ok_button"));

  // Another grade disables confirming again; a grade without papers has no subjects.
  Combo(wnd, L"grade_combo")->SelectItem(2);  // grade 10
  // The 20 minutes picked earlier no longer count; subject and time must be chosen anew.
  EXPECT_FALSE(Enabled(wnd, L"ok_button"));
  EXPECT_FALSE(Enabled(wnd, L"time_combo"));
  EXPECT_TRUE(Items(wnd, L"subject_combo").empty());

  Combo(wnd, L"grade_combo")->SelectItem(1);  // grade 7
  Combo(wnd, L"subject_combo")->SelectItem(0);  // subject 1
  Combo(wnd, L"time_combo")->SelectItem(2);  // 5 minutes
  wnd->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(wnd->GetHWND(), aulix_test::ShotPath("grade_selcet_wnd.png")));
  // The click is queued first because ShowModal blocks until the window ends. Without a queued
  // click the test would hang, hence the ASSERT.
  ASSERT_TRUE(PostClick(wnd, L"ok_button"));
  EXPECT_EQ(wnd->ShowModal(), GradeSelectWnd::kChosen);
  EXPECT_TRUE(deleted);
  // The ids are reported, not the shown names: subject 1, grade 7, 5 minutes.
  EXPECT_EQ(chosen.calls, (std::vector<std::string>{"1/7/5"}));
}

TEST_F(GradeSelectTest, CloseButtonEndsWithOneAndNoChoice) {
  wnd->SetGradeData(Parse(kReply));
  ASSERT_TRUE(PostClick(wnd, L"btnClose"));
  EXPECT_EQ(wnd->ShowModal(), GradeSelectWnd::kClosed);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(chosen.calls.empty());
}

// Both callbacks write to one list, so their order is checked too.
struct Question : QAPictureWnd::Delegate {
  void OnUploadLocalPicture() override { calls.push_back("upload"); }
  void OnQuestionWindowClosed() override { calls.push_back("closed"); }
  std::vector<std::string> calls;
};

TEST(QAPictureWndTest, ShowsTheCodeAndReportsItsButtons) {
  aulix_test::UseLibrarySkin();
  Question question;
  bool deleted = false;
  auto* wnd = new aulix_test::Tracked<QAPictureWnd>(&deleted, &question);
  ASSERT_NE(wnd->Create(nullptr, L"qa", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  CControlUI* label = wnd->m_PaintManager.FindControl(L"QR_code_label");
  ASSERT_NE(label, nullptr);

  // A picture that does not decode shows nothing over the label's back.
  std::string bad = testing::TempDir() + "not_a_code.png";
  FILE* f = fopen(bad.c_str(), "wb");
  fputs("no picture", f);
  fclose(f);
  wnd->SetQRCodeImage(bad);
  wnd->m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(wnd->GetHWND(), &p));
  RECT r = label->GetPos();
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  EXPECT_EQ(p.At(cx, cy), 0xFFF5F6F8u);

  // A real picture shows: a black square.
  std::string code = testing::TempDir() + "qr_code.png";
  testing_support::WindowPixels black;
  black.width = black.height = 8;
  black.bgra.assign(8 * 8 * 4, 0);
  // Zeroed pixels are black but fully transparent. Every fourth byte, starting at index 3, is
  // alpha and must be 0xFF for the square to show.
  for (size_t i = 3; i < black.bgra.size(); i += 4) black.bgra[i] = 0xFF;
  ASSERT_TRUE(testing_support::WritePng(black, code));
  wnd->SetQRCodeImage(code);
  EXPECT_EQ(std::wstring(label->GetBkImage()), std::wstring(code.begin(), code.end()));
  wnd->m_PaintManager.PaintNow();
  ASSERT_TRUE(testing_support::ReadWindowPixels(wnd->GetHWND(), &p));
  // This is the same centre point that showed the label's back before, so the change comes from
  // the new picture.
  EXPECT_EQ(p.At(cx, cy), 0xFF000000u);
  EXPECT_TRUE(testing_support::SaveWindowPng(wnd->GetHWND(), aulix_test::ShotPath("qa_picture_wnd_st.png")));

  aulix_test::Click(wnd, L"up_load_picture_button");
  EXPECT_EQ(question.calls, (std::vector<std::string>{"upload"}));
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
  aulix_test::Click(wnd, L"btnClose");
  EXPECT_EQ(question.calls, (std::vector<std::string>{"upload", "closed"}));
  EXPECT_FALSE(IsWindowVisible(wnd->GetHWND()));
  // Closing only hides this window, unlike the grade window, so the test has to destroy it itself.
  EXPECT_FALSE(deleted);  // shown again next time
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted);
}

}  // namespace
