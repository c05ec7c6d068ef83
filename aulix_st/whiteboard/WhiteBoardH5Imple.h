// The page of an HTML5 courseware tab: the courseware player runs in a web
// view over the board rectangle, with a see-through writing area and a
// canvas over it. The player reports its start, page turns, steps and
// events through the bridge; the page drives it through PlayerBridge and
// keeps the ink and the shapes scrolled with the player's content.
//
// Threads: the operations and OnUIMessage run on the UI thread. The web
// view's callbacks come on the browser runtime's thread and are posted to
// the parent window as UIMessage records (bridge calls, loading states,
// the browser's end); the load watch runs on the layer's timer thread and
// reports from there. The load state is therefore atomic.
//
// Life: from WhiteBoard::Create until Close and the end of its browser;
// the page then deletes itself on the UI thread.
#pragma once

#include <win32/timer_queue.h>

#include <atomic>
#include <string>

#include "UIMessage.h"
#include "Vellix.h"
#include "web/WebView.h"
#include "whiteboard/PlayerBridge.h"
#include "whiteboard/WhiteBoard.h"
#include "windows/canvas/SuperClassView.h"

class LoadFailedPageWnd;

class WhiteBoardH5Imple : public WhiteBoard,
                          public WebView::Delegate,
                          public Vellix::Delegate,
                          public SuperClassView::Delegate,
                          public UIMessageReciver {
 public:
  static constexpr DWORD kLoadWatchMs = 30000;
  // The player's content is this many units across; the board 8000.
  static constexpr int kPlayerWidth = 1600;

  // Makes no window yet: SetCoursewareInfo does.
  WhiteBoardH5Imple(int tab_id, HWND parent, TabInfo tab);

  // Deletes the page once its browser has closed (at once without one).
  void Close() override;
  void Show() override;
  void Hide() override;
  void Move(int x, int y, int width, int height) override;
  void NextStep() override;
  void PrevStep() override;
  // Also before the player has started: it is asked again then.
  void GotoPage(int page, int step) override;
  int GetPageCount() override { return page_count_; }
  int GetCurrentPage() override { return current_page_; }
  // OnRefreshDone once the reloaded page has finished loading.
  void Refresh() override;
  void DrawPenSegment(const PenSegment* segment) override;
  TabInfo GetTabInfo() override { return tab_; }
  void SetTool(int tool) override;
  int GetTool() override { return tool_; }
  void SetPenWidth(int width) override;
  void SetPenColor(uint32_t argb) override;
  void EnableScrollSync(bool on) override { scroll_sync_ = on; }
  void NotifyPageChanged() override;
  void DrawEraser(int page, float x1, float y1, float x2, float y2) override;
  HWND GetCanvasHwnd() override;
  void SetCanvasVisible(bool visible) override;
  // [{"url": the player address as loaded}].
  Json::Value GetCoursewareInfo() override;
  // Loads the player from the first element's "url" (a single {"url"}
  // object counts as its own first element) with the student's role.
  // Once per page.
  void SetCoursewareInfo(Json::Value courseware) override;
  Json::Value GetGraphics() override;
  void SetGraphics(Json::Value graphics) override;
  void ApplyGraphicsChange(int kind, std::string change) override;
  // 0 loaded, 1 failed (the failure picture shows), 2 loading.
  void SetDisplayMode(int state) override;

  // A teacher's player event, passed on to the player.
  void SendPlayerEvent(const std::string& text) { bridge_.SendPlayerEvent(text); }

  // The teacher's scroll in thousandths of the page's width: the writing
  // area moves to that many pixels (truncated toward zero).
  void ApplyTeacherScroll(int scroll);
  int teacher_scroll_pixels() const { return teacher_scroll_pixels_; }

  // Before SetCoursewareInfo: how long the load watch waits.
  void set_load_watch_ms(DWORD ms) { load_watch_ms_ = ms; }

  // WebView::Delegate, on the browser runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnBrowserClosed() override;
  void OnLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward) override;
  void OnLoadError(CefRefPtr<CefFrame> frame, int error_code, const std::string& error_text,
                   const std::string& failed_url) override;

  // Vellix::Delegate.
  void OnGraphicsChanged(int kind, const char* text) override;
  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // SuperClassView::Delegate.
  void OnDrawEraser(float x1, float y1, float x2, float y2) override;
  void OnEraseArea(float x1, float y1, float x2, float y2) override;
  void OnToolReset() override;

  void OnUIMessage(UIMessage* message) override;

  // For the owner's diagnostics and the tests.
  int load_state() const { return load_state_; }
  int current_step() const { return current_step_; }
  int scroll_pixels() const { return scroll_pixels_; }
  int canvas_scroll() const { return canvas_scroll_; }
  const std::string& player_address() const { return player_address_; }
  WebView* web_view() const;
  SuperClassView* writing_area() const { return View(); }
  Vellix* canvas() const { return canvas_; }
  HWND load_failed_window() const;

 protected:
  // Frees the load watch, waiting for a report in progress.
  ~WhiteBoardH5Imple() override;

 private:
  class PlayerView;
  friend class PlayerView;

  static void CALLBACK OnLoadWatch(PVOID page, BOOLEAN);
  SuperClassView* View() const;
  void StartLoadWatch();
  void StopLoadWatch();
  // Posts a record named `name` to the parent window.
  void Post(const char* name, Json::Value params);
  void HandlePlayerMessage(const std::string& cmd, const std::string& param);
  void OnPlayerInit(const std::string& param);
  void OnPlayerPage(const std::string& param);
  void OnPlayerStep(const std::string& param);
  void OnPlayerEvent(const std::string& text);
  void ApplyScroll(int value);
  void OnBrowserClosedOnUi();
  void OnViewGone();
  // Closing and no report of the browser's end is to come: the last step.
  void FinishClose();

  std::atomic<int> load_state_{2};
  bool closing_ = false;
  bool browser_closed_ = false;
  int current_page_ = -1;
  int page_count_ = -1;
  int current_step_ = 0;
  TabInfo tab_;
  int scroll_value_ = 0;
  int scroll_pixels_ = 0;
  int teacher_scroll_pixels_ = 0;
  int canvas_scroll_ = -1;
  int page_width_ = 0;
  std::string scroll_content_;
  HWND parent_;
  std::string player_address_;
  bool refresh_pending_ = false;
  // A refresh ends with the first end of loading after a start of it, not
  // with an end of the load before it that was still on its way.
  bool refresh_saw_loading_ = false;
  SuperClassView* view_ = nullptr;
  HWND view_hwnd_ = nullptr;
  Vellix* canvas_ = nullptr;
  LoadFailedPageWnd* failed_ = nullptr;
  HWND failed_hwnd_ = nullptr;
  PlayerBridge bridge_;
  int tool_ = 0;
  bool scroll_sync_ = true;
  PlayerView* web_view_ = nullptr;
  HANDLE load_queue_ = nullptr;
  HANDLE load_timer_ = nullptr;
  DWORD load_watch_ms_ = kLoadWatchMs;
  bool courseware_set_ = false;
};
