// The way into a lesson replay: asks the service for the course's replay
// resources and opens the replay window that fits its courseware, the HTML
// replay for an HTML5 player courseware (source type 4 with its page),
// the audio replay otherwise. UI thread; the request is synchronous.
#pragma once

#include <windows.h>

#include <string>

// True when a replay window was opened ("获取成功" in `message`); false
// with the text to show the user.
bool OpenReplayWindow(const std::string& course_id, std::string& message);

// What the page commands make of a course id.
struct ReplayOpener {
  explicit ReplayOpener(std::string id) : course_id(std::move(id)) {}
  bool OpenReplayWindow(std::string& message) const { return ::OpenReplayWindow(course_id, message); }
  std::string course_id;
};

// The page commands' answer to a replay that did not open: the text logged
// and shown in a notice box owned by `owner`, which goes with it.
void ShowReplayFailure(HWND owner, const std::string& message);
