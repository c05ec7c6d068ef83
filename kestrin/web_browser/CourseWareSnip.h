// The courseware snapshot of a web browser window: the page asks for a
// picture of part of the screen, the capture library lets the user pick
// it, the picture is uploaded as a local picture and its address goes back
// to the page at once (operation 5) or when the page collects them
// (operations 3 and 4). One per web browser window, embedded in it.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "chat/ScreenShotTool.h"
#include "chat/snapshot_answer.h"

struct HttpRequestResult;
class WebView;

class CourseWareSnip : public ScreenShotTool::Delegate {
 public:
  // Posted to the owner window with a Capture record (lParam), which the
  // owner hands to OnCaptured; the receiver frees it.
  static constexpr UINT kCapturedMessage = WM_APP + 0x291;
  struct Capture {
    int operation = 0;
    std::string path;
  };

  CourseWareSnip();
  ~CourseWareSnip() override;
  CourseWareSnip(const CourseWareSnip&) = delete;
  CourseWareSnip& operator=(const CourseWareSnip&) = delete;

  // Starts a capture handing back `operation`; false when none could
  // start. On the kit's thread, which runs the capture's window.
  bool StartScreenshot(int operation);
  // On the kit's thread: uploads the capture of an operation that uploads.
  void OnCaptured(const Capture& capture);
  // A WM_HTTP_RESPONSE of the owner window (which keeps the record): true
  // for a successful picture upload of this tool.
  bool OnUploadResult(const HttpRequestResult* result);
  // Hands the page the results collected so far (null when none) and
  // forgets them. Any thread.
  void ReplyScreenshotResult(WebView* view);

  // ScreenShotTool::Delegate, on the capture library's thread: acts only
  // on the capture this tool started.
  void OnCaptureComplete(bool success, int operation, const char* path, int fourth) override;

  // Set by the owning window; neither is owned.
  std::atomic<HWND> owner_window{nullptr};
  std::atomic<WebView*> web_view{nullptr};

 private:
  std::atomic<bool> awaiting_{false};
  std::mutex lock_;  // results_
  std::vector<SnapshotResult> results_;
  // The files of the uploads since none was under way, and how many of
  // them still wait for their reply; kit's thread.
  std::vector<std::string> uploads_;
  int pending_uploads_ = 0;
};
