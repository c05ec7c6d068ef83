// The help window shown when no digital pen is connected: retry, skip or
// cancel, and the tstudy pen's picture that installs its driver package.
#pragma once

#include <string>

#include "windows/skin_window.h"

class ui_toast_wnd;

// The program that installs the pen driver package (a setting: the Windows
// installer's name by default). Started with "/i <package> /qf", never
// through a shell. UI thread.
const std::wstring& PenDriverInstaller();
void SetPenDriverInstaller(const std::wstring& program);
// The package's path: the program folder + "/SPCD1.8.msi".
std::wstring PenDriverPackage();

// Reports "pen_restart_click" and starts the installer shown; a start that
// fails is not reported (the user may click again).
void InstallPenDriver();

class ui_pen_repair : public DuiLib::WindowImplBase {
 public:
  // Who opened it.
  enum Mode : unsigned { kModeSettings = 0, kModeHomework = 1, kModeDeviceCheck = 2, kModeClassroom = 3 };
  static constexpr UINT kRetried = 1;
  static constexpr UINT kCancelled = 2;
  static constexpr UINT kClosed = 8;
  // The toast's gap above the window's bottom edge.
  static constexpr int kToastGap = 67;

  explicit ui_pen_repair(unsigned mode);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_pen_repair"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_pen_repair_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  ui_toast_wnd* toast() const { return toast_; }

 private:
  void Retry();
  void StartInstallerHidden();
  void PlaceToast();

  DuiLib::CShadowUI shadow_;
  DuiLib::CButtonUI* btn_robot_ = nullptr;
  DuiLib::CButtonUI* btn_tstudy_ = nullptr;
  DuiLib::CButtonUI* btn_close_ = nullptr;
  DuiLib::CButtonUI* btn_retry_ = nullptr;
  DuiLib::CButtonUI* btn_cancel_ = nullptr;
  ui_toast_wnd* toast_ = nullptr;  // deletes itself with its window
  unsigned mode_;
};
