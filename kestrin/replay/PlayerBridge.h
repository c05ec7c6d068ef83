// Sends the named host messages to a courseware player or replay page,
// which listens on window.zbl_bridge.sendMessage. The bridge lives beside
// the web view its window owns; without a view it sends nothing.
#pragma once

#include <string>

class WebView;

class PlayerBridge {
 public:
  explicit PlayerBridge(WebView* web_view = nullptr) : web_view_(web_view) {}
  void set_web_view(WebView* web_view) { web_view_ = web_view; }

  // "HANDLE_..." by code; empty for codes without a name (12 among them).
  static std::string MessageName(int code);

  // `argument` is a script expression of the caller's (numbers, JSON, or
  // texts made with JsonStringLiteral), put in as it is; codes 11 and 12
  // pass it to the page as one text. Codes 0, 14 and up, and 300 send
  // nothing.
  void SendMessage(int code, int trace_index, const std::string& argument, const std::string& trace_id);

  // The script SendMessage runs; empty when nothing is sent.
  static std::string BuildScript(int code, int trace_index, const std::string& argument,
                                 const std::string& trace_id);
  // {"trace_id":..., "trace_index":...} in compact JSON, no line feed.
  static std::string TraceRecord(int trace_index, const std::string& trace_id);

 private:
  WebView* web_view_;
};
