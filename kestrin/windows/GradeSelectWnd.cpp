/*
 * Leads the user through linked grade, subject and time lists and reports the choice to a
 * delegate. LoadTestPapers turns a JSON reply into grades_, times_ and test_papers_; choosing a
 * grade picks its subjects from test_papers_, and a subject opens the time list. The rows hold
 * only display text, so a chosen row's index is looked up in the vector behind it, and vector and
 * combo have to keep the same order. Loading works before or after InitWindow, as absent combos
 * are skipped.
 */
#include "windows/GradeSelectWnd.h"

#include <climits>
#include <cstdlib>
#include <map>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/string_util.h"

using namespace DuiLib;

namespace {

// Returns a reference into v, or to a shared null, so lookups chain: a reply without data just
// yields empty lists.
const Json::Value& Member(const Json::Value& v, const char* key) {
  if (!v.isObject()) return Json::Value::nullSingleton();
  const Json::Value* found = v.find(key, key + std::char_traits<char>::length(key));
  return found ? *found : Json::Value::nullSingleton();
}

// A member name read as a decimal number: its leading digits, 0 without.
int LeadingNumber(const std::string& name) {
  long n = std::strtol(name.c_str(), nullptr, 10);
  // Where long is wider than int, large numbers stop at the limits instead of wrapping.
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// The object's members whose values read as text, in the object's order;
// anything that is no object has none.
std::vector<std::pair<std::string, std::string>> TextMembers(const Json::Value& object) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!object.isObject()) return out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    std::string text;
    if (json_read::LenientText(*it, &text)) out.emplace_back(it.name(), text);
  }
  return out;
}

}  // namespace

void GradeSelectWnd::InitWindow() {
  close_button_ = m_PaintManager.FindControl(L"btnClose");
  ok_button_ = m_PaintManager.FindControl(L"ok_button");
  grade_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"grade_combo"));
  subject_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"subject_combo"));
  time_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"time_combo"));
  if (ok_button_) ok_button_->SetEnabled(false);
  if (time_combo_) time_combo_->SetEnabled(false);
  Report("before_test.star.list.click");
  Refill(grade_combo_, grades_);
}

void GradeSelectWnd::LoadTestPapers(const Json::Value& reply) {
  subjects_.clear();
  grades_.clear();
  times_.clear();
  const Json::Value& data = Member(reply, "data");
  // Ordered by id; the first member of an id wins. "0" is no grade.
  std::map<int, std::string> grades;
  // Sorting is by number, not text: members 10 and 2 come out as 2, 10.
  for (const auto& member : TextMembers(Member(data, "grade"))) {
    if (member.first != "0") grades.emplace(LeadingNumber(member.first), member.second);
  }
  grades_.assign(grades.begin(), grades.end());
  test_papers_ = Member(data, "TestPaper");
  // Times keep the object's order and may repeat an id, unlike grades.
  for (const auto& member : TextMembers(Member(data, "TestPaperTimer")))
    times_.emplace_back(LeadingNumber(member.first), member.second);
  Refill(grade_combo_, grades_);
  Refill(time_combo_, times_);
}

template <class List>
void GradeSelectWnd::Refill(CComboUI* combo, const List& list) {
  if (!combo) return;
  // RemoveAll frees the old items and drops the selection; the combo owns those added below.
  combo->RemoveAll();
  for (const auto& entry : list) {
    auto* item = new CListLabelElementUI;
    item->SetText(::Utf8ToWide(entry.second).c_str());
    combo->Add(item);
  }
}

void GradeSelectWnd::GradeChosen(int index) {
  if (index < 0 || index >= static_cast<int>(grades_.size())) return;
  // The id goes back to text to serve as a key: grade 3 reads member 3 of test_papers_.
  chosen_grade_ = std::to_string(grades_[index].first);
  if (ok_button_) ok_button_->SetEnabled(false);
  if (subject_combo_) subject_combo_->SetEnabled(true);
  if (time_combo_) time_combo_->SetEnabled(false);
  subjects_ = TextMembers(Member(test_papers_, chosen_grade_.c_str()));
  Refill(subject_combo_, subjects_);
  // Refilled so that a time picked under the earlier grade no longer shows as selected.
  Refill(time_combo_, times_);
}

void GradeSelectWnd::SubjectChosen(int index) {
  if (index < 0 || index >= static_cast<int>(subjects_.size())) {
    if (ok_button_) ok_button_->SetEnabled(false);
    return;
  }
  // The member name is kept, not the text shown in the row.
  chosen_subject_ = subjects_[index].first;
  if (time_combo_) time_combo_->SetEnabled(true);
  Refill(time_combo_, times_);
}

void GradeSelectWnd::TimeChosen(int index) {
  if (index < 0 || index >= static_cast<int>(times_.size())) {
    if (ok_button_) ok_button_->SetEnabled(false);
    return;
  }
  chosen_time_ = times_[index].first;
  if (ok_button_) ok_button_->SetEnabled(true);
}

void GradeSelectWnd::Report(const char* event) {
  BiReporter::GetInstance().ReportWithArgs(
      event, {{"tid", std::to_string(g_teacher_info.tid)}, {"course_id", g_course_info.course_id}});
}

void GradeSelectWnd::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == close_button_) return Close(kClosed);
    if (msg.pSender == ok_button_) {
      // Comes before Close, since the window's end deletes this object along with the chosen
      // values.
      if (delegate_) delegate_->OnSelected(chosen_subject_, chosen_grade_, chosen_time_);
      Report("before_test.star.list.conform");
      return Close(kConfirmed);
    }
  } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
    // Goes through a signed type so that an index of -1 stays negative and fails the range checks.
    int index = static_cast<int>(static_cast<intptr_t>(msg.wParam));
    if (msg.pSender == grade_combo_) return GradeChosen(index);
    if (msg.pSender == subject_combo_) return SubjectChosen(index);
    if (msg.pSender == time_combo_) return TimeChosen(index);
  }
}

void GradeSelectWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
