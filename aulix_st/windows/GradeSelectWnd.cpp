/*
 * Leads the user through grade, subject and answering time, each choice opening the next list and
 * a valid time enabling the OK button. SetGradeData splits the server's reply into lists, and the
 * handlers use a combo's item index directly as an index into the matching list, so the two must
 * be kept in step. OK hands the ids and minutes to the delegate and closes the window.
 */
#include "windows/GradeSelectWnd.h"

#include <algorithm>
#include <cstdlib>

#include "common/string_util.h"

using namespace DuiLib;

namespace {

// The member `key` of an object; null when `v` is no object or lacks it.
const Json::Value* Member(const Json::Value& v, const char* key) {
  if (!v.isObject()) return nullptr;
  return v.find(key, key + std::char_traits<char>::length(key));
}

// An id key of decimal digits alone; false for anything else.
bool DecimalKey(const std::string& key, int* out) {
  // At most nine digits, so the value fits an int: 999999999 does, while a ten-digit number may
  // not.
  if (key.empty() || key.size() > 9 || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *out = std::atoi(key.c_str());
  return true;
}

// The object's members whose keys are decimal and whose values are strings,
// in the object's order, but for the member named `skipped`.
std::vector<std::pair<int, std::string>> NumberedTexts(const Json::Value* object, const char* skipped = nullptr) {
  std::vector<std::pair<int, std::string>> out;
  if (!object || !object->isObject()) return out;
  for (auto it = object->begin(); it != object->end(); ++it) {
    int id = 0;
    if (skipped && it.name() == skipped) continue;
    if (DecimalKey(it.name(), &id) && it->isString()) out.emplace_back(id, it->asString());
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> NamedTexts(const Json::Value* object) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!object || !object->isObject()) return out;
  for (auto it = object->begin(); it != object->end(); ++it)
    if (it->isString()) out.emplace_back(it.name(), it->asString());
  return out;
}

}  // namespace

void GradeSelectWnd::InitWindow() {
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  ok_button_ = m_PaintManager.FindControl(L"ok_button");
  subject_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"subject_combo"));
  time_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"time_combo"));
  grade_combo_ = static_cast<CComboUI*>(m_PaintManager.FindControl(L"grade_combo"));
  if (time_combo_) {
    time_combo_->SetHotItemTextColor(0xFF2A89FF);
    time_combo_->SetItemTextColor(0xFF333333);
    time_combo_->SetSelectedItemTextColor(0xFF333333);
    time_combo_->SetDisabledItemTextColor(0xFF333333);
    time_combo_->SetEnabled(false);
  }
  if (ok_button_) ok_button_->SetEnabled(false);
  // SetGradeData may have been called before the window existed, when Fill had no combo to work
  // on; the grades it kept are put in here.
  Fill(grade_combo_, grades_);
}

void GradeSelectWnd::SetGradeData(const Json::Value& reply) {
  grades_.clear();
  subjects_.clear();
  times_.clear();
  const Json::Value* data = Member(reply, "data");
  // With a null value in place of missing data, the lookups below find nothing and the lists stay
  // empty.
  if (!data) data = &Json::Value::nullSingleton();
  // The member "0" stands for no grade.
  grades_ = NumberedTexts(Member(*data, "grade"), "0");
  // JsonCpp walks members in the order of their names as text, which puts "10" before "2"; sorting
  // by number puts 2 first.
  std::stable_sort(grades_.begin(), grades_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  subjects_ = NamedTexts(Member(*data, "subjects"));
  const Json::Value* paper = Member(*data, "TestPaper");
  // Copied because GradeChosen looks into it later, when the reply may be gone.
  test_paper_ = paper && paper->isObject() ? *paper : Json::Value(Json::objectValue);
  times_ = NumberedTexts(Member(*data, "TestPaperTimer"));
  Fill(grade_combo_, grades_);
  Fill(time_combo_, times_);
}

template <class List>
void GradeSelectWnd::Fill(CComboUI* combo, const List& list) {
  // Adds one item for each entry in list order, after clearing the old ones, so an item's index is
  // also its entry's index. Only the text is used, which lets the template take lists with int or
  // string ids.
  if (!combo) return;
  combo->RemoveAll();
  for (const auto& entry : list) {
    auto* item = new CListLabelElementUI;
    item->SetText(::Utf8ToWide(entry.second).c_str());
    combo->Add(item);
  }
}

void GradeSelectWnd::GradeChosen(int index) {
  if (index < 0 || index >= static_cast<int>(grades_.size())) return;
  grade_id_ = std::to_string(grades_[index].first);
  if (ok_button_) ok_button_->SetEnabled(false);
  if (subject_combo_) subject_combo_->SetEnabled(true);
  if (time_combo_) time_combo_->SetEnabled(false);
  // The papers are keyed by grade id: grade 3 takes its subjects from the member "3" of
  // test_paper_. A grade without a paper gives an empty subject list.
  subjects_ = NamedTexts(Member(test_paper_, grade_id_.c_str()));
  Fill(subject_combo_, subjects_);
  Fill(time_combo_, times_);
}

void GradeSelectWnd::SubjectChosen(int index) {
  // An index out of range keeps the earlier subject_id_ but turns OK off.
  if (index < 0 || index >= static_cast<int>(subjects_.size())) {
    if (ok_button_) ok_button_->SetEnabled(false);
    return;
  }
  subject_id_ = subjects_[index].first;
  if (time_combo_) {
    time_combo_->SetEnabled(true);
    Fill(time_combo_, times_);
  }
}

void GradeSelectWnd::TimeChosen(int index) {
  bool valid = index >= 0 && index < static_cast<int>(times_.size());
  // The id of a time entry is itself the number of minutes: the member "15" sends 15, whatever its
  // text says.
  if (valid) minutes_ = times_[index].first;
  if (ok_button_) ok_button_->SetEnabled(valid);
}

void GradeSelectWnd::Notify(TNotifyUI& msg) {
  // A null sender would otherwise equal a control that the skin lacks.
  if (!msg.pSender) return WindowImplBase::Notify(msg);
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == btn_close_) return Close(kClosed);
    if (msg.pSender == ok_button_) {
      if (delegate_) delegate_->OnTestPaperChosen(subject_id_, grade_id_, minutes_);
      return Close(kChosen);
    }
  } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
    // The index comes in an unsigned parameter; the casts bring a -1 back as -1, which the three
    // handlers reject.
    int index = static_cast<int>(static_cast<int64_t>(msg.wParam));
    if (msg.pSender == grade_combo_) return GradeChosen(index);
    if (msg.pSender == subject_combo_) return SubjectChosen(index);
    if (msg.pSender == time_combo_) return TimeChosen(index);
  }
  WindowImplBase::Notify(msg);
}

void GradeSelectWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
