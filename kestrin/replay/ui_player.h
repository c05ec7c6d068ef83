// The replay of a finished lesson whose courseware is pictures: the lesson
// audio through the audio player library, the page that was on screen at
// each moment in a writing area, and the recorded ink drawn onto it in step
// with the audio. It downloads the note package, the audio, the cover and
// the page pictures into the course's replay folder first. Deletes itself
// when its window is destroyed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdn_helper.h"
#include "common/DownloadRecord.h"
#include "http-helper/HttpDownLoad.h"
#include "replay/PlayFileParser.h"
#include "replay/PlyerSliderBar.h"
#include "sonvar.h"
#include "windows/TopRightCornerWnd.h"
#include "windows/skin_window.h"

class SuperClassView;
class ui_toast_wnd;
struct HttpRequestResult;

class ui_player : public DuiLib::WindowImplBase,
                  public IAudioPlayerNotify,
                  public PlayFileParser,
                  public HttpDownloadNotify,
                  public PlyerSliderBar::Delegate,
                  public TopRightCornerWnd::Delegate {
 public:
  static constexpr UINT kAudioMessage = WM_USER + 1000;     // 2024
  static constexpr UINT kRenderMessage = WM_USER + 1001;    // 2025
  static constexpr UINT kDownloadMessage = WM_USER + 5001;  // 6025
  static constexpr int kNoteTask = 10000;
  static constexpr int kAudioTask = 10001;
  static constexpr int kCoverTask = 10002;
  static constexpr int kTickMs = 33;
  static constexpr int kIdleMs = 30;

  // 6025 wParam 1; freed by the window.
  struct DownloadFailure {
    int task_id = 0;
    std::string url;
    std::string local_path;
  };
  // 6025 wParam 2; freed by the window.
  struct DownloadProgress {
    int total = 0;
    int received = 0;
    int task_id = 0;
  };

  ui_player(std::string course_id, std::string audio_url, std::string note_url, std::string cover_url);
  ~ui_player() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // --- IAudioPlayerNotify, on the player's thread.
  void OnDuration(int seconds) override;
  void OnPosition(int milliseconds) override;
  void OnPause(int value) override;
  void OnError() override;

  // --- PlayFileParser, on the parse thread.
  void OnParseFinished(bool success, std::vector<OrderRecord>& orders, std::vector<PenRecord>& pens,
                       std::vector<TipRecord>& tips) override;

  // --- HttpDownloadNotify, on the download workers.
  void OnDownloadProgress(int total, int now, int task_id, std::string url, std::string local_path) override;
  void OnDownloadFailed(int code, const char* message, int task_id, std::string url, std::string local_path) override;
  void OnDownloadFinished(int task_id, std::string url, std::string local_path) override;

  // --- PlyerSliderBar::Delegate: playback, on the UI thread.
  void Play() override;
  void Pause() override;
  void Seek(int second) override;
  void SetSpeed1() override { SetSpeed(L"1.0x    ", 1.0f); }
  void SetSpeed1_5() override { SetSpeed(L"1.5x    ", 1.5f); }
  void SetSpeed2() override { SetSpeed(L"2.0x    ", 2.0f); }
  void SetSpeed1_25() override { SetSpeed(L"1.25x    ", 1.25f); }
  void SetSpeed(const std::wstring& label, float factor);

  // --- TopRightCornerWnd::Delegate.
  void OnMinimizeClick() override;
  void OnMaximizeClick() override;
  void OnRestoreClick() override;
  void OnCloseClick() override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_player"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_player_st.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 protected:
  friend class ui_playerTestAccess;

  // --- Where the HTML replay differs.
  // The audio file opened (or there is no player): the replay shows.
  virtual void OnAudioOpened();
  virtual void OnParsed(bool success);
  virtual void Layout();
  // A tip marker's left and top, right and bottom in the control row.
  virtual int MarkerX(int client_width, int32_t time) const;
  virtual int MarkerTop() const { return -5; }
  virtual int MarkerBottom() const { return 0; }
  // One turn of the render thread, and the UI thread's share of it.
  virtual void Tick();
  virtual void DrawPending();

  // --- Shared by both replay windows.
  // The render thread's take of the records due at `position` into the
  // pending list, then the UI thread is told to draw them.
  void TakeDuePens(int position);
  // The title, icon, controls and audio player; the toast, the corner
  // strip and the slider bar; the replay folder and its record.
  void InitFrame();
  void CreateToast();
  void CreateCorner();
  void CreateSliderBar();
  bool OpenReplayFolder();
  // The note package, from the record or the service.
  void StartNoteDownload();
  void OnDownloadDone(int task_id);
  void OnDownloadError(DownloadFailure* failure);
  void OnProgress(DownloadProgress* progress);
  void OnAudioDuration(int seconds);
  void OnAudioPosition(int milliseconds);
  void OnCreatePlaybackReply(HttpRequestResult* result);
  void OnClosing();
  void Toast(const std::wstring& text);
  // The downloads' end, good or bad: the text without the spinner.
  void ToastOutcome(const std::wstring& text);
  void HideToastLater();
  // A finished download (kind 0, the task id in `record`).
  void PostDownload(WPARAM kind, LPARAM record);
  // A download of ours into `path`, unless the record has it and it is there.
  bool Fetched(const std::string& name, const std::string& path) const;
  void AddDownload(int task_id, const std::string& url, const std::string& path);
  void RebuildTipMarkers();
  void PlaceSliderBar();
  // The progress toast centred 57 above the client bottom, the corner
  // strip at the top right.
  void PlaceToastAndCorner(int client_width, int client_height);
  void SliderBarMouseRule();
  void ShowSpeedToast(const std::wstring& label);

  // --- Timing.
  bool StartRenderThread();
  void StopRenderThread();
  void RenderLoop();
  void ShowCurrentPage();
  int ReadPosition();

  DuiLib::CSliderUI* m_pSliderPlay = nullptr;
  DuiLib::CLabelUI* m_pTipText = nullptr;
  DuiLib::CContainerUI* m_pSliderBarRow = nullptr;
  std::vector<DuiLib::CControlUI*> m_tipMarkers;
  std::vector<TipRecord> m_tips;  // under m_dataLock

  std::string m_notePath, m_audioPath, m_coverPath;
  std::string m_noteUrl, m_audioUrl, m_coverUrl;
  std::string m_replayFolder;
  bool m_bWindowReady = false;
  bool m_bCourseIdPlain = false;
  AudioPlayer::IAudioPlayer* m_pPlayer = nullptr;
  int m_playState = 0;  // 0 not started, 1 playing, 2 paused or stopped
  std::string m_courseId;
  int m_duration = 0;
  int m_currentSecond = 0;
  PlyerSliderBar* m_pSliderBar = nullptr;
  SuperClassView* m_pView = nullptr;
  TopRightCornerWnd* m_pCorner = nullptr;
  HttpDownLoad m_downloader;
  DownloadRecord m_downloadRecord;

  // Lock order: data, then pending, then index; the position lock alone.
  std::mutex m_dataLock;
  std::vector<OrderRecord> m_orders;
  std::vector<PenRecord> m_pens;
  std::mutex m_indexLock;
  int m_nextPenIndex = 0;
  bool m_bAudioReady = false;
  std::thread m_renderThread;
  std::atomic<int> m_paused{0};
  std::atomic<int> m_stop{0};
  std::mutex m_positionLock;
  int m_position = 0;
  // The page on screen; under m_dataLock.
  int m_pageRotation = 0;
  std::wstring m_pagePath;
  int m_pageNumber = -1;
  int m_lastPageIndex = -1;
  std::mutex m_pendingLock;
  std::vector<InkCommand> m_pending;

  ui_toast_wnd* m_pToast = nullptr;
  cdn_helper m_cdn;
};
