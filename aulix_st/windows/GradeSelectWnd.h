// The short test's choice of grade, subject and answering time, filled from
// the server's test paper reply. Made with new; deletes itself once its
// window is gone.
#pragma once

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "windows/AulixSkin.h"

class GradeSelectWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kChosen = 0;
  static constexpr UINT kClosed = 1;

  class Delegate {
   public:
    virtual void OnTestPaperChosen(const std::string& subject_id, const std::string& grade_id, int minutes) = 0;
    virtual ~Delegate() = default;
  };

  explicit GradeSelectWnd(Delegate* delegate) : delegate_(delegate) {}

  // The whole reply; members missing or of other types give shorter lists.
  void SetGradeData(const Json::Value& reply);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"grade_selcet_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"grade_selcet_wnd.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void GradeChosen(int index);
  void SubjectChosen(int index);
  void TimeChosen(int index);
  template <class List>
  static void Fill(DuiLib::CComboUI* combo, const List& list);

  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* ok_button_ = nullptr;
  DuiLib::CComboUI* subject_combo_ = nullptr;
  DuiLib::CComboUI* time_combo_ = nullptr;
  DuiLib::CComboUI* grade_combo_ = nullptr;
  Json::Value test_paper_;
  std::vector<std::pair<std::string, std::string>> subjects_;
  std::vector<std::pair<int, std::string>> grades_;
  std::vector<std::pair<int, std::string>> times_;
  std::string subject_id_;
  std::string grade_id_;
  int minutes_ = 0;
  Delegate* delegate_;
};
