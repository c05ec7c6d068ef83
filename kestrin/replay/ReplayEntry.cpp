#include "replay/ReplayEntry.h"

#include <glog/logging.h>
#include <json/json.h>

#include "common/JsonRead.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "replay/ui_player.h"
#include "replay/ui_player_html.h"
#include "windows/ui_msgbox.h"

namespace {

constexpr int kHtmlCourseware = 4;

// Made with new; each window deletes itself once its window is gone.
template <class Window>
bool Show(Window* window) {
  if (!window->Create(nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0)) {
    delete window;
    return false;
  }
  window->CenterWindow();
  window->ShowWindow(true, true);
  return true;
}

}  // namespace

bool OpenReplayWindow(const std::string& course_id, std::string& message) {
  std::string reply_text;
  Json::Value reply;
  // A reply that does not parse fails as the request does.
  if (!g_http_business.req_get_course_file(course_id, reply_text) || !json_read::Parse(reply_text, &reply)) {
    message = "请求失败";
    return false;
  }
  std::string msg;
  json_read::Text(reply, "msg", &msg);
  bool success = false;
  json_read::Bool(reply, "success", &success);
  if (!success) {
    message = Utf8ToAnsi(msg);
    return false;
  }
  const Json::Value& data = reply["data"];
  std::string note, audio, cover;
  json_read::Text(data, "note", &note);
  json_read::Text(data, "audio", &audio);
  const Json::Value& courseware = data.isObject() ? data["courseware"] : Json::Value::null;
  json_read::Text(courseware, "cover", &cover);
  if (note.empty() || audio.empty()) {
    message = "音频文件或课件资源不存在";
    return false;
  }
  // Members of another type count as absent: the audio replay then.
  int cw_id = 0, source_type = 0;
  std::string play_url;
  const bool html_page = json_read::Has(courseware, "dy_cw_id") && json_read::Has(courseware, "source_type") &&
                         json_read::Has(courseware, "play_url") && json_read::Int(courseware, "dy_cw_id", &cw_id) &&
                         json_read::Int(courseware, "source_type", &source_type) &&
                         json_read::Text(courseware, "play_url", &play_url);
  bool opened;
  if (html_page && source_type == kHtmlCourseware) {
    opened = Show(new ui_player_html(course_id, audio, note, std::to_string(cw_id), play_url));
  } else {
    opened = Show(new ui_player(course_id, audio, note, cover));
  }
  if (!opened) {
    LOG(ERROR) << "replay window not made for " << course_id;
    message = "请求失败";
    return false;
  }
  message = "获取成功";
  return true;
}

void ShowReplayFailure(HWND owner, const std::string& message) {
  LOG(INFO) << message;
  auto* box = new ui_msgbox(ui_msgbox::kTypeNotice);
  box->SetTexts(L"提示", AnsiToWide(message));
  if (!box->Create(owner, L"", UI_WNDSTYLE_DIALOG, 0)) {
    delete box;
    return;
  }
  // Shown, not run modally: the command that failed runs inside the owner's
  // own message handler, and a modal loop there would let the owner go (a
  // page closing its window) while that handler is still running.
  box->CenterWindow();
  box->ShowWindow(true);
}
