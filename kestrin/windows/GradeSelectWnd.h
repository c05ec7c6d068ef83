// Before a short test the student picks a grade, a subject and an answering
// time from the class configuration reply; each list opens once the one
// before it has a choice, and the confirm button once all three have.
// Shown modally; made with new and deletes itself once its window is gone.
#pragma once

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "windows/skin_window.h"

class GradeSelectWnd : public DuiLib::WindowImplBase {
 public:
  // Results of the modal loop.
  static constexpr UINT kConfirmed = 0;
  static constexpr UINT kClosed = 1;

  class Delegate {
   public:
    virtual void OnSelected(const std::string& subject, const std::string& grade, int plan_time) = 0;
    virtual ~Delegate() = default;
  };

  // The delegate may be null.
  explicit GradeSelectWnd(Delegate* delegate) : delegate_(delegate) {}

  // The class configuration reply; a reply without "data", or members of
  // other types, give empty lists.
  void LoadTestPapers(const Json::Value& reply);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"grade_selcet_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"grade_selcet_wnd.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void GradeChosen(int index);
  void SubjectChosen(int index);
  void TimeChosen(int index);
  void Report(const char* event);
  template <class List>
  static void Refill(DuiLib::CComboUI* combo, const List& list);

  Delegate* delegate_;
  DuiLib::CControlUI* close_button_ = nullptr;
  DuiLib::CControlUI* ok_button_ = nullptr;
  DuiLib::CComboUI* grade_combo_ = nullptr;
  DuiLib::CComboUI* subject_combo_ = nullptr;
  DuiLib::CComboUI* time_combo_ = nullptr;
  std::vector<std::pair<int, std::string>> grades_;
  std::vector<std::pair<std::string, std::string>> subjects_;
  std::vector<std::pair<int, std::string>> times_;
  Json::Value test_papers_;
  std::string chosen_grade_;
  std::string chosen_subject_;
  int chosen_time_ = 0;
};
