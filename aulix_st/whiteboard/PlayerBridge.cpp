#include "whiteboard/PlayerBridge.h"

#include <json/json.h>

#include "common/json_writer.h"
#include "common/string_util.h"
#include "web/WebView.h"

namespace {

const char kCall[] = "window.zbl_bridge.sendMessage(";

}  // namespace

std::string PlayerBridge::NewTrace() {
  const std::string uuid = CreateUuidString();
  Json::Value trace(Json::objectValue);
  trace["trace_id"] = uuid.substr(0, 4) + uuid.substr(uuid.size() - 4);
  trace["trace_index"] = 0;
  return WriteJsonCompact(trace, false);
}

// The trace is made here of hexadecimal digits only, so it may stand
// between single quotes as it is.
std::string PlayerBridge::GotoPageScript(const std::string& trace, int page, int step) {
  return std::string(kCall) + "'HANDLE_CHANGE_PAGE','" + trace + "','goto'," +
         std::to_string(static_cast<long long>(page) + 1) + "," + std::to_string(step) + ")";
}

std::string PlayerBridge::StepScript(const std::string& trace, const std::string& action) {
  return std::string(kCall) + "'HANDLE_CHANGE_PAGE','" + trace + "','" + action + "')";
}

// The text is the teacher's: it enters the script only as an encoded
// string literal.
std::string PlayerBridge::PlayerEventScript(const std::string& text) {
  return std::string(kCall) + "'HANDLE_PLAYER_EVENT'," + JsonStringLiteral(text) + ")";
}

void PlayerBridge::GotoPage(int page, int step) { Run(GotoPageScript(NewTrace(), page, step)); }

void PlayerBridge::NextStep() { Run(StepScript(NewTrace(), "nextstep")); }

void PlayerBridge::PrevStep() { Run(StepScript(NewTrace(), "prestep")); }

void PlayerBridge::SendPlayerEvent(const std::string& text) { Run(PlayerEventScript(text)); }

void PlayerBridge::Run(const std::string& script) {
  if (web_view_) web_view_->ExecuteJavaScript(script);
}
