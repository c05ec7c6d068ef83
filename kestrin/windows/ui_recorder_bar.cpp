/*
 * Records a spoken summary to an mp3 named after the course, shows a running clock and a wave
 * window, and uploads the file when recording stops. The constructor fixes the file path that
 * recording and upload share. StopRecord finishes the file and sends it; the reply comes back as
 * WM_HTTP_RESPONSE, and success clears the saved progress and closes the bar. Each clock tick
 * saves the course id and the elapsed time, which is what a resumed summary needs.
 */
#include "windows/ui_recorder_bar.h"

#include <glog/logging.h>

#include <cstdio>

#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/file_name.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "utils/config_ini.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;

namespace {

constexpr int kWaveLeft = 110;
constexpr int kWaveWidth = 141;
constexpr int kWaveHeight = 50;

// Relies on user_value being the path string that StopAndUpload attached, so a request with
// another kind of user_value must not reply to this window.
void FreeUploadRecord(HttpRequestResult* result) {
  if (!result) return;
  delete reinterpret_cast<std::string*>(result->user_value);
  delete result;
}

}  // namespace

// The course id is copied here, so a later change of course does not affect an open bar. If it
// cannot name a file, file_path_ stays empty: the clock and wave still run, but nothing is
// recorded or uploaded.
ui_recorder_bar::ui_recorder_bar()
    : course_id_(g_course_info.course_id),
      wave_(std::make_unique<ui_wave_preview>()),
      recorder_(g_zone_wrapper.media_record) {
  // The id comes from the service: it may only ever be one file name.
  if (!course_id_.empty() && PlainFileName(course_id_) == course_id_)
    file_path_ = GetUserDataPath(L"tvrjorvo_st/record/") + AnsiToWide(course_id_) + L".mp3";
  else
    LOG(WARNING) << "record: the course id names no file: " << course_id_;
}

ui_recorder_bar::~ui_recorder_bar() {
  if (wave_ && IsWindow(wave_->GetHWND())) DestroyWindow(wave_->GetHWND());
}

void ui_recorder_bar::InitWindow() {
  clock_ = m_PaintManager.FindControl(L"clock");
  // A popup owned by the bar, not a child, so it does not move along by itself and PlaceWave has
  // to follow in screen coordinates. It is created hidden and, with WS_EX_NOACTIVATE, does not
  // take the focus when clicked.
  wave_->Create(m_hWnd, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, 0, 0,
                kWaveWidth, kWaveHeight);
}

void ui_recorder_bar::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) PlaceWave();
}

void ui_recorder_bar::PlaceWave() {
  if (!wave_ || !IsWindow(wave_->GetHWND())) return;
  POINT origin{0, 0};
  ClientToScreen(m_hWnd, &origin);
  // With the bar's client area starting at 500,300 on screen, the wave window goes to 610,300.
  MoveWindow(wave_->GetHWND(), origin.x + kWaveLeft, origin.y, kWaveWidth, kWaveHeight, TRUE);
}

int ui_recorder_bar::StartRecord() {
  if (wave_ && IsWindow(wave_->GetHWND())) {
    wave_->ShowWindow(true, false);
    SetTimer(wave_->GetHWND(), WavePreviewBase::kRepaintTimer, 50, nullptr);
    SetTimer(wave_->GetHWND(), WavePreviewBase::kSampleTimer, 30, nullptr);
    wave_->ClearSamples();
  }
  SetTimer(m_hWnd, kClockTimer, 1000, nullptr);
  LOG(INFO) << "start record : " << ::WideToUtf8(file_path_);
  int result = 0;
  // A result of 0 is also what the caller gets when there is no recorder or no path.
  if (recorder_ && !file_path_.empty()) result = recorder_->StartRecord(file_path_.c_str());
  started_ = true;
  return result;
}

void ui_recorder_bar::StopRecord() {
  if (wave_ && IsWindow(wave_->GetHWND())) {
    KillTimer(wave_->GetHWND(), WavePreviewBase::kRepaintTimer);
    KillTimer(wave_->GetHWND(), WavePreviewBase::kSampleTimer);
    wave_->ShowWindow(false, false);
  }
  StopAndUpload();
  started_ = true;
}

void ui_recorder_bar::StopAndUpload() {
  if (!recorder_ || file_path_.empty()) return;
  LOG(INFO) << "stop record " << ::WideToUtf8(file_path_);
  // The recorder has to finish the file before the upload request is given its path.
  recorder_->StopRecord(file_path_.c_str());
  // The string travels with the request as its user value and is freed with the reply by
  // FreeUploadRecord. A request that fails to start brings no reply, so it is deleted here
  // instead.
  auto* path = new std::string(WideToAnsi(file_path_));
  if (!g_http_business.req_upload_record_audio(course_id_, *path, m_hWnd, reinterpret_cast<intptr_t>(path))) {
    LOG(INFO) << "上传请求失败";
    delete path;
  }
}

// Shows and saves the same value, then counts on: 125 appears as 02:05. At 3600 the clock shows
// 60:00, the increment gives 3601, and the next tick starts from 0.
void ui_recorder_bar::OnClockTick() {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", elapsed_ / 60, elapsed_ % 60);
  if (clock_) clock_->SetText(AnsiToWide(text).c_str());
  const std::string ini = GetConfigIniPath();
  WriteConfigIniString(ini, "Record", "id", course_id_);
  WriteConfigIniString(ini, "Record", "time", std::to_string(elapsed_));
  if (++elapsed_ > kClockWrap) elapsed_ = 0;
}

void ui_recorder_bar::OnUploadResult(HttpRequestResult* result) {
  LOG(INFO) << "upload mp3 callback";
  Json::Value reply;
  std::string msg, url;
  bool success = false;
  // A body that does not parse leaves success false, so it counts as a failed upload and the bar
  // stays open.
  if (json_read::Parse(result->body, &reply)) {
    json_read::Text(reply, "msg", &msg);
    json_read::Bool(reply, "success", &success);
    // Looking up a key in a JSON array or string is an error in jsoncpp, hence the check.
    if (reply.isObject()) json_read::Text(reply["data"], "url", &url);
  }
  LOG(INFO) << "upload local mp3:" << msg;
  if (success) {
    LOG(INFO) << "upload local mp3 success";
    // A later lesson of the course must not resume a summary already sent.
    WritePrivateProfileStringA("Record", nullptr, nullptr, GetConfigIniPath().c_str());
    Close();
  } else {
    LOG(ERROR) << "upload local mp3 failed";
  }
}

LRESULT ui_recorder_bar::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_MOVE || uMsg == WM_SIZE) {
    PlaceWave();
  } else if (uMsg == WM_TIMER) {
    if (wParam == kClockTimer) OnClockTick();
    bHandled = TRUE;
  } else if (uMsg == WM_HTTP_RESPONSE) {
    auto* result = reinterpret_cast<HttpRequestResult*>(lParam);
    if (wParam == RSP_FLAG_UPLOAD_RECORD_AUDIO && result) OnUploadResult(result);
    // Runs for every response, whatever its flag, since the receiver owns the record. It is still
    // fine after OnUploadResult has called Close, which just posts the close message.
    FreeUploadRecord(result);
    bHandled = TRUE;
  }
  return 0;
}

LRESULT ui_recorder_bar::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  KillTimer(m_hWnd, kClockTimer);
  // The wave window goes first, while the bar still exists; the IsWindow test in the destructor
  // then finds nothing left to destroy.
  if (wave_ && IsWindow(wave_->GetHWND())) DestroyWindow(wave_->GetHWND());
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void ui_recorder_bar::OnFinalMessage(HWND hWnd) {
  // Replies that came after the window's loop stopped reading.
  FreeQueuedRecords(hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                    [](const MSG& m) { FreeUploadRecord(reinterpret_cast<HttpRequestResult*>(m.lParam)); });
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
