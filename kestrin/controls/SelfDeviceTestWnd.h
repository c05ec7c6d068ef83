// The student's own device test: speaker, camera and microphone pages, each
// answered yes or no (a no takes and uploads a picture of the window), a
// page of course pictures, and a result panel whose "结束测试" reports the
// results and, when all passed, marks the device check done in config.ini.
// A download speed measurement runs on its own thread while the window is
// open. Made with new; deletes itself once its window is gone.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "controls/DeviceHelper.h"
#include "windows/skin_window.h"

class CAudioWaveControlUI;
class CCameraControlUI;
struct HttpRequestResult;

class SelfDeviceTestWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnSelfDeviceTestClosed() = 0;
    virtual ~Delegate() = default;
  };

  static constexpr UINT_PTR kVolumeTimer = 0;
  static constexpr UINT kVolumeMs = 200;
  static constexpr UINT_PTR kMicrophoneTimer = 1;
  static constexpr UINT kMicrophoneMs = 100;
  static constexpr UINT_PTR kTipsTimer = 3;
  static constexpr UINT kTipsMs = 7000;
  static constexpr int kPictureCount = 9;
  // The speed until the measurement has ended.
  static constexpr int kInitialSpeed = 200;
  // The speed test file's size in bytes.
  static constexpr unsigned kSpeedFileBytes = 336516;

  // The delegate may be none; it must outlive the window.
  explicit SelfDeviceTestWnd(Delegate* delegate);
  // Cuts the speed measurement short and waits for its thread.
  ~SelfDeviceTestWnd() override;

  // The speakers' volume of mixer 0 as a percentage of its range; 0 when
  // it cannot be read or the range is empty.
  static int SpeakerVolume();
  // The speed from a measured time: the file's bytes per millisecond.
  static int SpeedFromElapsed(unsigned elapsed_ms);
  // The result panel's word for a speed.
  static std::wstring NetworkWord(int speed);
  // The speed test file's address: KESTRIN_SPEED_TEST_URL, else the
  // service's download host.
  static std::string SpeedTestUrl();

  int step() const { return step_; }
  int picture() const { return picture_; }
  int network_speed() const { return network_speed_; }
  bool speed_measured() const { return speed_measured_; }
  const std::string& camera_picture_url() const { return camera_url_; }
  const std::string& microphone_picture_url() const { return microphone_url_; }
  size_t pending_uploads() const { return uploads_.size(); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"self_help_test"; }
  DuiLib::CDuiString GetSkinFile() override { return L"self_help_test.xml"; }
  KESTRIN_SKIN_WINDOW
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  // A failure picture on its way up. Kept by the window under the id its
  // request carries, so a reply that finds the window gone frees nothing.
  struct UploadRecord {
    int step = 0;
    std::string path;
  };

  void OnClick(DuiLib::CControlUI* sender);
  void OnTimer(UINT_PTR id);
  void EnterPage(int page);
  void NextStep();
  void ShowPicture(int number);
  void FillList(DeviceKind kind);
  void OpenCamera();
  void StartMicrophone();
  void SpeakerTest();
  void ShowResult();
  void Restart();
  void StopAll();
  void StopCamera();
  void ShowVolumeWarning();
  void PlayPageSound(int page);
  void SetImage(const wchar_t* control, const std::wstring& image);
  void SetVisible(DuiLib::CControlUI* control, bool visible);

  void MeasureSpeed();
  void TakeFailurePicture();
  void OnHttpResponse(WPARAM id, HttpRequestResult* result);
  void MarkDeviceCheck();
  void SendReport();

  int step_ = 0;
  int picture_ = 1;

  DuiLib::CTabLayoutUI* pages_ = nullptr;
  DuiLib::COptionUI* speaker_button_ = nullptr;
  DuiLib::CControlUI* red_point_ = nullptr;
  DuiLib::CControlUI* volume_low_ = nullptr;
  DuiLib::CComboUI* speaker_combo_ = nullptr;
  DuiLib::CComboUI* camera_combo_ = nullptr;
  DuiLib::CComboUI* mic_combo_ = nullptr;
  CCameraControlUI* camera_control_ = nullptr;
  CAudioWaveControlUI* wave_control_ = nullptr;
  DuiLib::CControlUI* photo_frame_ = nullptr;
  DuiLib::CControlUI* course_tips_ = nullptr;
  DuiLib::CControlUI* hand_gif_ = nullptr;
  DuiLib::CControlUI* exit_test_layout_ = nullptr;
  DuiLib::CControlUI* remind_layout_ = nullptr;
  DuiLib::CControlUI* exit_remind_layout_ = nullptr;
  DuiLib::CControlUI* remind_msg_ = nullptr;

  Delegate* delegate_;
  DeviceHelper devices_;
  std::vector<std::wstring> microphone_names_;
  std::vector<std::wstring> speaker_names_;
  std::vector<std::wstring> camera_names_;
  std::wstring camera_name_;
  std::wstring microphone_name_;
  std::wstring speaker_name_;
  int camera_index_ = 0;
  int microphone_index_ = 0;
  int speaker_index_ = 0;
  bool speaker_passed_ = false;
  bool camera_passed_ = false;
  bool microphone_passed_ = false;
  bool all_passed_ = false;
  std::string microphone_url_;
  std::string camera_url_;
  bool stopped_ = false;

  std::map<int, UploadRecord> uploads_;
  int next_upload_id_ = 1;

  // Written by the speed thread, read on the UI thread.
  std::atomic<int> network_speed_{kInitialSpeed};
  std::atomic<bool> speed_measured_{false};
  std::atomic<bool> abort_speed_{false};
  std::thread speed_thread_;
};
