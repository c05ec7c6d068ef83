// The replay of a lesson whose courseware is an HTML5 player: the lesson
// audio as in the audio replay, the courseware's own replay page in a web
// view driven with the play time, the recorded page actions and the pen
// points, and a nearly transparent writing area over it for what the page
// does not draw. The same frame as ui_player; deletes itself when its
// window is destroyed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "replay/PlayerBridge.h"
#include "replay/ui_player.h"
#include "web_browser/WebView.h"

class ui_loading_toast;

class ui_player_html : public ui_player, public WebView::Delegate {
 public:
  static constexpr UINT kPageMessage = WM_USER + 2600;  // 3624
  // 3624 wParam: what the page said.
  static constexpr int kPlayerInit = 0;
  static constexpr int kPlayerPage = 1;
  static constexpr int kReplayBegin = 5;
  // Texts of the page this long or longer are dropped.
  static constexpr size_t kMaxPageText = 1024;
  static constexpr int kMaxTotalPage = 10000;

  ui_player_html(std::string course_id, std::string audio_url, std::string note_url, std::string courseware_id,
                 std::string page_url);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // --- WebView::Delegate, on the browser runtime's thread: copy and post.
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;

  void Seek(int second) override;

  // The page's text for one pen command.
  static std::string PointText(const InkCommand& command);

 protected:
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  void OnAudioOpened() override;
  void OnParsed(bool success) override;
  void Layout() override;
  int MarkerX(int client_width, int32_t time) const override;
  int MarkerTop() const override { return 17; }
  int MarkerBottom() const override { return 23; }
  void Tick() override;
  void DrawPending() override;

 private:
  friend class ui_player_htmlTestAccess;
  static constexpr WPARAM kTimerTick = 3;  // 2025/3: the tick's play time, for the page

  void StartDownloads();
  void CheckReady();
  void OnPlayerInit(const char* text);
  void OnPlayerPage(const char* text);
  void OnReplayBegin();
  void BuildPageList();
  void SendReplayActions();
  // The caller holds m_dataLock.
  void RebuildToTime(int position);
  void SendPenPoints(const std::vector<InkCommand>& commands);
  void SendPenPointsFiltered(const std::vector<InkCommand>& commands);
  void SendTimer(int position, int kind);
  void PostPageMessage(int kind, const std::string* text);
  bool WebViewAlive() const;

  std::string m_coursewareId;
  std::string m_pageUrl;
  PlayerBridge m_bridge;
  WebView* m_pWebView = nullptr;
  HWND m_hWebView = nullptr;
  ui_loading_toast* m_pLoading = nullptr;
  HWND m_hLoading = nullptr;
  int m_activePage = 0;
  bool m_bParsed = false;
  bool m_bPlayerReady = false;  // the audio opened, or there is no player
  bool m_bPageBegan = false;
  bool m_bAllReady = false;
  bool m_bFilteredPens = true;
  // Under m_dataLock: the pens of every page by its page number, and the
  // display position -> page id list the page actions name.
  std::map<int, std::vector<PenRecord>> m_pagePens;
  std::map<int, int> m_pageList;
};
