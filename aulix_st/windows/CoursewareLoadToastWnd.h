// The courseware load notice near the top-right corner of the classroom:
// loading, loaded (fades out) or failed with a refresh button. Created
// once, moved and faded for each state. Made with new; deletes itself with
// its window.
#pragma once

#include "windows/AulixSkin.h"

class CoursewareLoadToastWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnRefreshCourseware() = 0;
    virtual ~Delegate() = default;
  };

  static constexpr int kFailedWidth = 280;
  static constexpr int kWidth = 195;
  static constexpr int kHeight = 48;
  static constexpr int kInset = 30;  // from the owner's top-right corner
  static constexpr DWORD kFadeMs = 2000;

  // State 0 loaded, 1 failed, anything else loading.
  enum State { kLoaded = 0, kFailed = 1, kLoading = 2 };

  CoursewareLoadToastWnd(Delegate* delegate, HWND owner) : delegate_(delegate), owner_(owner) {}

  void SetLoadState(int state);
  int state() const { return state_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"white_board_load_toast"; }
  DuiLib::CDuiString GetSkinFile() override { return L"white_board_load_toast.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CLabelUI* tip_ = nullptr;
  DuiLib::CControlUI* icon_ = nullptr;
  DuiLib::CControlUI* refresh_layout_ = nullptr;
  DuiLib::CControlUI* refresh_button_ = nullptr;
  Delegate* delegate_;
  HWND owner_;
  int state_ = kLoading;
};

// The speech-bubble tip shown beside a courseware that failed to load.
class CoursewareFailedTipWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"courseware_failed_tip"; }
  DuiLib::CDuiString GetSkinFile() override { return L"courseware_failed_tip.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CLabelUI* tip_ = nullptr;
};

// The empty-page picture an HTML5 courseware page shows over its view
// while its courseware has failed to load.
class LoadFailedPageWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"load_failed_page"; }
  DuiLib::CDuiString GetSkinFile() override { return L"load_failed_page.xml"; }
  AULIX_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;
};
