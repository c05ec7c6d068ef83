/*
 * Builds the JavaScript calls that carry numbered host messages to a page and runs them in the web
 * view. SendMessage gets its text from BuildScript, which picks the layout by code: the argument
 * alone, a trace record before it, an empty text, or the argument as one encoded text with a 0 or
 * 1 behind it. An empty script means there is nothing to run.
 */
#include "replay/PlayerBridge.h"

#include <json/json.h>

#include "common/json_writer.h"
#include "web_browser/WebView.h"

std::string PlayerBridge::MessageName(int code) {
  switch (code) {
    case 1: return "HANDLE_POINT";
    case 2:
    case 300: return "HANDLE_NEW_SLIDE";
    case 3: return "HANDLE_COPY_SLIDE";
    case 4: return "HANDLE_CHANGE_PAGE";
    case 5: return "HANDLE_GET_CANVAS";
    case 6: return "HANDLE_PLAYER_EVENT";
    case 7: return "HANDLE_CHANGE_TIMER";
    case 8: return "HANDLE_SLIDELIST_UUID";
    case 9: return "HANDLE_GET_REPLAY_ACTION";
    case 10: return "HANDLE_ALL_ACTION";
    case 11: return "HANDLE_POINT_ARRAY";
    case 13: return "HANDLE_NEW_WIDGET";
    default: return "";
  }
}

std::string PlayerBridge::TraceRecord(int trace_index, const std::string& trace_id) {
  Json::Value trace(Json::objectValue);
  trace["trace_id"] = trace_id;
  trace["trace_index"] = trace_index;
  return WriteJsonCompact(trace, false);
}

std::string PlayerBridge::BuildScript(int code, int trace_index, const std::string& argument,
                                      const std::string& trace_id) {
  const std::string call = "window.zbl_bridge.sendMessage(";
  const std::string name = "'" + MessageName(code) + "'";
  switch (code) {
    case 1:
    case 6:
    case 7:
    case 9:
    case 13:
      return call + name + "," + argument + ")";
    case 2:
    case 3:
    case 4:
    case 10:
      // The record holds the caller's trace id: it enters as one encoded
      // text, so no quote or line break in it can end the literal.
      return call + name + "," + JsonStringLiteral(TraceRecord(trace_index, trace_id)) + "," + argument + ")";
    case 5:
    case 8:
      return call + name + ",'')";
    case 11:
    case 12:
      // MessageName has no entry for 12, so the name is written out for both codes. The last value
      // tells them apart on the page: 1 for code 12, 0 for code 11.
      return call + "'HANDLE_POINT_ARRAY'," + JsonStringLiteral(argument) + (code == 12 ? ",1)" : ",0)");
    default:
      return "";
  }
}

void PlayerBridge::SendMessage(int code, int trace_index, const std::string& argument, const std::string& trace_id) {
  if (!web_view_) return;
  std::string script = BuildScript(code, trace_index, argument, trace_id);
  if (!script.empty()) web_view_->ExecuteJavaScript(script);
}
