// The voice summary recorder bar: a record icon and a minutes:seconds clock
// with the microphone's wave beside it, while the lesson recorder writes
// the course's summary into record/<course>.mp3. Stopping uploads the file;
// the bar closes itself once the service has taken it (and deletes itself
// with its window).
#pragma once

#include <memory>
#include <string>

#include "controls/ui_wave_preview.h"
#include "kavmo/kavmo.h"
#include "windows/skin_window.h"

struct HttpRequestResult;

class ui_recorder_bar : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT_PTR kClockTimer = 0;
  // The clock shows 60:00 last, then starts again at 00:00.
  static constexpr int kClockWrap = 3600;

  // The recorder is the zone layer's; without one nothing is recorded.
  ui_recorder_bar();
  ~ui_recorder_bar() override;

  // Set before StartRecord to resume a summary.
  void SetElapsedSeconds(int seconds) { elapsed_ = seconds; }
  int ElapsedSeconds() const { return elapsed_; }
  const std::wstring& FilePath() const { return file_path_; }
  ui_wave_preview* Wave() const { return wave_.get(); }

  int StartRecord();
  void StopRecord();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"recorder_bar"; }
  DuiLib::CDuiString GetSkinFile() override { return L"recorder_bar.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void PlaceWave();
  void OnClockTick();
  void StopAndUpload();
  void OnUploadResult(HttpRequestResult* result);

  DuiLib::CControlUI* clock_ = nullptr;
  std::string course_id_;
  std::wstring file_path_;  // empty when the course id cannot name a file
  int elapsed_ = 0;
  std::unique_ptr<ui_wave_preview> wave_;
  Kavmo::ITvrMediaRecord* recorder_;
  bool started_ = false;
};
