// The settings window: one long scrolling page with section tabs on the
// left. System settings (what closing the main window does), the cache
// size and its clearing, the device section (self test entry, camera
// preview, microphone and speaker tests with their waves, volume, the
// digital pen's state and ink preview), firmware, a hidden novice guide,
// and "更多" (version, user agreement, account deregistration). Its choices
// live in config.ini. The main window makes it once, hides and shows it,
// and destroys it on exit; made with new, it deletes itself once its window
// is gone.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "controls/DeviceHelper.h"
#include "windows/skin_window.h"

class ui_camera_preview;
class ui_pen_ink_preview;
class ui_toast_wnd;
class ui_wave_preview2;

// Posted by the cache threads: wParam the cache size in MB; none.
constexpr UINT WM_CACHE_SIZE = 11224;
constexpr UINT WM_CACHE_CLEARED = 11225;
// Posted by the deregistration window once the service took the request.
constexpr UINT WM_DEREGISTER_SUBMITTED = 6030;

class ui_setting_center : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnSelfDeviceTest() = 0;
    virtual ~Delegate() = default;
  };

  // Window timers copying the SDK's levels into the waves.
  static constexpr UINT_PTR kMicrophoneLevelTimer = 0;
  static constexpr UINT_PTR kSpeakerLevelTimer = 1;
  static constexpr UINT kLevelMs = 100;
  // A test area whose top is above this is under the caption band.
  static constexpr int kCaptionHeight = 36;
  // Scrolls smaller than this do not move the child windows.
  static constexpr int kScrollStep = 10;
  enum PenState { kPenDisconnected = 1, kPenConnected = 2 };
  // What the pen-writing reminder reports as its source.
  static constexpr int kReminderSource = 1;
  // The record file is one element; anything larger is not a record.
  static constexpr long long kMaxRecordBytes = 64 * 1024;

  // The owner may be none; it must outlive the window.
  explicit ui_setting_center(Delegate* owner);
  ~ui_setting_center() override;

  // "产品版本 a.b.c.d, 文件版本 3.26.0.9" of the build's version.
  static std::wstring VersionText();
  // The cache folders' size in MB (bytes >> 20); `stop` ends it early.
  static int MeasureCache(const std::string& data_folder, const std::atomic<bool>& stop);
  // Deletes the cache folders under `data_folder` in their order, the
  // replay folder only when `keep_replay` is false, keeping the folders in
  // use; nothing outside a "tvrjorvo" folder goes.
  static void ClearCache(const std::string& data_folder, bool keep_replay, const std::atomic<bool>& stop);
  // The phone number of a readable deregistration record, "" otherwise
  // (missing, empty, too large, not UTF-8, not XML, no root/LogOut).
  static std::wstring RecordedPhone();
  // The user agreement's address: KESTRIN_USER_AGREEMENT_URL, empty by
  // default (the button then does nothing).
  static std::string UserAgreementUrl();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_setting_center"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_setting_center_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

  // For the tests' look inside.
  int pen_state() const { return pen_state_; }
  int volume() const { return volume_; }
  int last_offset() const { return last_offset_; }
  int camera_index() const { return camera_index_; }
  int microphone_index() const { return microphone_index_; }
  int speaker_index() const { return speaker_index_; }
  const std::wstring& camera_name() const { return camera_name_; }
  const std::wstring& microphone_name() const { return microphone_name_; }
  const std::wstring& speaker_name() const { return speaker_name_; }
  int guide_page() const { return guide_page_; }
  ui_camera_preview* camera_preview() const { return camera_preview_; }
  ui_pen_ink_preview* ink_preview() const { return ink_preview_; }
  ui_wave_preview2* microphone_wave() const { return microphone_wave_; }
  ui_wave_preview2* speaker_wave() const { return speaker_wave_; }
  ui_toast_wnd* toast() const { return toast_; }

 private:
  void CreateChildWindows();
  void LoadSettings();
  void SaveSettings();
  void FillList(DeviceKind kind);
  // The scroll offset of the page.
  int PageOffset();
  void PlaceChildWindows(int y, bool forced);
  void SelectTab(int y);
  void ScrollTo(int y);
  void CloseWindowSequence();

  // What differs between the microphone and the speaker test.
  struct AudioTest {
    DeviceKind kind;
    DuiLib::COptionUI* button;
    DuiLib::CComboUI* combo;
    ui_wave_preview2* wave;
    DuiLib::CControlUI* area;
    UINT_PTR level_timer;
    const wchar_t* idle_text;
    int* index;
    std::wstring* name;
    const char* none;
    const char* selected;
    const char* error;
    const char* under_caption;
    const char* started;  // null: not logged
  };
  AudioTest Audio(DeviceKind kind);

  void OnCameraTest(bool running);
  void OnAudioTest(DeviceKind kind, bool running);
  void StopAudioDevice(DeviceKind kind);
  // Stops the camera and takes the preview's sink off it.
  void StopCamera();
  // True when the camera of that list entry started into the preview.
  bool StartCamera(int index);
  void StopMicrophone();
  void StopSpeaker();
  void ResetCameraButton();
  void StartWaveTimers(ui_wave_preview2* wave);
  void StopWaveTimers(ui_wave_preview2* wave);
  void OnCameraChanged();
  void OnMicrophoneChanged();
  void OnVolumeChanged();
  void OnPenConnection(bool connected);
  void OnSelfDeviceTestClick();
  void OnRepairPen();
  void ShowGuidePage(int page, bool open);

  void StartCacheSizeThread();
  void OnClearClick();
  void OnCacheCleared();
  void PlaceToast();
  void OnDeregisterClick();
  void ShowBox(const std::wstring& tip, int width, int height);
  void OnUserAgreement();

  DuiLib::CComboUI* camera_combo_ = nullptr;
  DuiLib::CComboUI* microphone_combo_ = nullptr;
  DuiLib::CComboUI* speaker_combo_ = nullptr;
  DuiLib::COptionUI* camera_button_ = nullptr;
  DuiLib::COptionUI* microphone_button_ = nullptr;
  DuiLib::COptionUI* speaker_button_ = nullptr;
  DuiLib::COptionUI* sys_tab_ = nullptr;
  DuiLib::COptionUI* device_tab_ = nullptr;
  DuiLib::COptionUI* file_tab_ = nullptr;
  DuiLib::COptionUI* firmware_tab_ = nullptr;
  DuiLib::COptionUI* guide_tab_ = nullptr;
  DuiLib::COptionUI* more_tab_ = nullptr;
  DuiLib::COptionUI* minimize_tray_option_ = nullptr;
  DuiLib::COptionUI* exit_option_ = nullptr;
  DuiLib::CContainerUI* page_ = nullptr;
  DuiLib::CControlUI* camera_plant_ = nullptr;
  DuiLib::CControlUI* microphone_wave_area_ = nullptr;
  DuiLib::CControlUI* speaker_wave_area_ = nullptr;
  DuiLib::CControlUI* pen_ink_plant_ = nullptr;
  DuiLib::CControlUI* start_logout_ = nullptr;
  DuiLib::COptionUI* guide_options_[4] = {};
  DuiLib::CControlUI* pre_btn_ = nullptr;
  DuiLib::CControlUI* next_btn_ = nullptr;
  DuiLib::CControlUI* guide_picture_ = nullptr;
  DuiLib::CControlUI* pen_disconnect_note_ = nullptr;
  DuiLib::CControlUI* pen_connected_note_ = nullptr;
  DuiLib::CSliderUI* volume_slider_ = nullptr;
  DuiLib::CControlUI* remain_label_ = nullptr;
  DuiLib::CControlUI* clear_button_ = nullptr;
  DuiLib::CControlUI* user_agreement_button_ = nullptr;
  DuiLib::CControlUI* client_version_ = nullptr;

  std::vector<std::wstring> guide_pictures_;
  DeviceHelper devices_;
  int camera_index_ = -1;
  int microphone_index_ = -1;
  int speaker_index_ = 0;
  int volume_ = 125;
  int last_offset_ = -100;
  // The camera preview deletes itself with its window; the others are
  // destroyed with this window and deleted by it.
  ui_camera_preview* camera_preview_ = nullptr;
  ui_pen_ink_preview* ink_preview_ = nullptr;
  ui_wave_preview2* microphone_wave_ = nullptr;
  ui_wave_preview2* speaker_wave_ = nullptr;
  ui_toast_wnd* toast_ = nullptr;  // deletes itself with its window
  std::vector<std::wstring> microphone_names_;
  std::vector<std::wstring> speaker_names_;
  std::vector<std::wstring> camera_names_;
  DuiLib::CShadowUI shadow_;
  std::wstring camera_name_;
  std::wstring microphone_name_;
  std::wstring speaker_name_;
  int guide_page_ = 0;
  int pen_state_ = kPenDisconnected;
  // Set at the first layout: the controls have their places from then on.
  bool laid_out_ = false;
  Delegate* owner_;

  // Both threads hold only the window's handle; stopped and joined when
  // the window goes.
  std::atomic<bool> stop_threads_{false};
  std::thread size_thread_;
  std::thread clean_thread_;
};
