// The device check the start-class flow runs before every lesson: network,
// speaker, camera, microphone and digital pen one after the other, each
// adding lines to a running report. Every step starts from a posted message
// or a timer, so one step ends before the next begins. The chosen devices
// go to config.ini and to the creator's three strings.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "NetCapture.h"
#include "controls/DeviceHelper.h"
#include "windows/skin_window.h"

// Posted by the wizard to itself.
constexpr UINT WM_CHECK_STEP_PASSED = 11124;
constexpr UINT WM_CHECK_NEXT_STEP = 11125;  // wParam: CheckStep
constexpr UINT WM_CHECK_MIC_SILENT = 11126;
constexpr UINT WM_AUDIO_INPUTS_CHANGED = 11111;

enum CheckStep : int {
  kCheckNetwork = 0,
  kCheckCamera = 1,
  kCheckMicrophone = 2,
  kCheckPen = 3,
  kCheckSpeaker = 4,
  kCheckChooseMicrophone = 5,
  kCheckNetworkResult = 6,
};

class ui_device_check2 : public DuiLib::WindowImplBase, public NetCapture::Delegate {
 public:
  static constexpr UINT kFinished = 1;
  static constexpr UINT kClosed = 2;

  static constexpr UINT_PTR kMicrophoneTimer = 10;
  static constexpr UINT_PTR kSpeakerBarsTimer = 12;
  static constexpr UINT_PTR kNetworkTimer = 13;
  static constexpr UINT_PTR kNotHearTimer = 14;
  static constexpr UINT_PTR kFinishTimer = 15;

  // Past this many quiet ticks the microphone is silent; past this many
  // loud ones it heard the student.
  static constexpr int kQuietTicks = 300;
  static constexpr int kLoudTicks = 10;
  // The report area's items before the oldest line goes (the spacer stays).
  static constexpr int kMaxReportItems = 18;

  // The three results belong to the creator and are written while the
  // wizard runs; the course kind "2" or "4" leaves the pen check out.
  ui_device_check2(std::string* microphone_result, std::string* speaker_result, std::wstring* camera_result,
                   const std::string& course_kind);
  // Waits for the network probe's threads.
  ~ui_device_check2() override;

  // On the probe threads: keeps the best host and posts the network result.
  void OnCaptureResult(ProbeResult result, int finished, int total) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_device_check"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_device_check2_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // The report, for the tests: the text of every line, oldest first.
  std::vector<std::wstring> ReportLines();

 private:
  DuiLib::CLabelUI* AddInfoLine(const std::string& text);
  static void SetLineResult(DuiLib::CLabelUI* status, bool passed);

  void CoverOwner();
  void MoveOwner();
  void OnTimer(UINT_PTR id);
  void RunStep(int step);

  void LoadChoice();
  void SaveChoice();
  int RefreshList(DeviceKind kind);
  void StopCameraCapture();
  void StopDevices();
  void Finish();

  void CheckNetwork();
  void ShowNetworkResult();
  void CheckSpeaker();
  void ShowSpeakerLevel();
  void AnswerHeard();
  void AnswerNotHeard();
  void CheckCamera();
  void AskCameraFailed();
  void CheckMicrophone();
  void SampleMicrophone();
  void StopSampling();
  void AskMicrophoneSilent();
  void ChooseMicrophone();
  void CheckPen();

  // A retry-or-skip question owned by the wizard: 1, 2 or 8.
  UINT Ask(const std::wstring& header, const std::wstring& tip);
  // The device selection window: 1, 5 or 8.
  UINT ChooseDevice(const std::vector<std::wstring>& names, int kind, const std::wstring& title);

  DuiLib::CButtonUI* btn_close_ = nullptr;
  DuiLib::CButtonUI* btn_min_ = nullptr;
  DuiLib::CControlUI* soundbar_layout_ = nullptr;
  DuiLib::CControlUI* button_layout_ = nullptr;
  DuiLib::CButtonUI* btn_heard_ = nullptr;
  DuiLib::CButtonUI* btn_not_heard_ = nullptr;
  DeviceHelper devices_;
  int camera_index_ = -1;
  int microphone_index_ = -1;
  int speaker_index_ = -1;
  std::wstring camera_name_;
  std::wstring microphone_name_;
  std::wstring speaker_name_;
  std::vector<DuiLib::COptionUI*> level_bars_;
  DuiLib::CContainerUI* info_layout_ = nullptr;
  std::string* microphone_result_;
  std::string* speaker_result_;
  std::wstring* camera_result_;
  int volume_ = 125;
  DuiLib::CLabelUI* pending_status_ = nullptr;
  bool tips_pending_ = true;
  std::string course_kind_;
  int quiet_ticks_ = 0;
  int loud_ticks_ = 0;
  bool sampling_ = false;
  bool devices_stopped_ = false;
  bool covering_owner_ = false;
  std::vector<std::wstring> camera_names_;
  std::vector<std::wstring> microphone_names_;
  std::vector<std::wstring> speaker_names_;

  // Written by the probe thread that saw the last host, read on the UI
  // thread once step 6 arrives.
  ProbeResult best_host_;
  bool network_good_ = false;
  std::atomic<HWND> window_{nullptr};
  // Last, so that it goes first: its threads call back into this object.
  std::unique_ptr<NetCapture> net_capture_;
};
