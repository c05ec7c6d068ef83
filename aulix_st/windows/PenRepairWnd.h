// The help shown when the digital pen cannot be connected, with a button
// that installs the pen driver. Made with new; deletes itself once its
// window is gone.
#pragma once

#include <string>

#include "windows/AulixSkin.h"

class PenRepairWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kRetry = 1;
  static constexpr UINT kSkipped = 2;
  static constexpr UINT kClosed = 8;
  // The kind whose cancel button reads "取消" and whose retry works.
  static constexpr int kRetryKind = 2;

  explicit PenRepairWnd(int) {}
  // Set before the window is created.
  void SetKind(int kind) { kind_ = kind; }

  // The installer program, "msiexec.exe" unless set; a setting of the
  // process.
  static void SetDriverInstaller(const std::wstring& program);
  static std::wstring DriverInstaller();
  // The installer's parameters for the driver package in `folder`.
  static std::wstring DriverParameters(const std::wstring& folder);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"pen_repair_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"pen_repair_wnd_st.xml"; }
  AULIX_SKIN_WINDOW
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void InstallDriver();

  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* btn_tstudy_ = nullptr;
  DuiLib::CControlUI* btn_robot_ = nullptr;
  DuiLib::CControlUI* btn_retry_ = nullptr;
  DuiLib::CControlUI* btn_cancel_ = nullptr;
  int kind_ = 0;
};
