// The HTML5 page's side of its courseware player: script calls of the
// player's window.zbl_bridge.sendMessage, run in the page's main frame.
// Without a web view nothing is sent. UI thread.
#pragma once

#include <string>

class WebView;

class PlayerBridge {
 public:
  explicit PlayerBridge(WebView* web_view = nullptr) : web_view_(web_view) {}
  void set_web_view(WebView* web_view) { web_view_ = web_view; }

  // `page` counts from 0; the player counts from 1.
  void GotoPage(int page, int step);
  void NextStep();
  void PrevStep();
  // A teacher's event text, handed to the player as one string.
  void SendPlayerEvent(const std::string& text);

  // {"trace_id":<first and last four digits of a new UUID>,"trace_index":0},
  // new for every page or step request.
  static std::string NewTrace();
  static std::string GotoPageScript(const std::string& trace, int page, int step);
  // `action` "nextstep" or "prestep".
  static std::string StepScript(const std::string& trace, const std::string& action);
  static std::string PlayerEventScript(const std::string& text);

 private:
  void Run(const std::string& script);

  WebView* web_view_;
};
