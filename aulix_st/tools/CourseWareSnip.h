// A page of a classroom web window takes a picture of part of the screen:
// the capture library lets the user pick it, the picture is uploaded with
// the classroom's common upload, and its address goes back to the page at
// once (operation 5) or when the page collects them (operations 3 and 4).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "chat/ScreenShotTool.h"
#include "chat/snapshot_answer.h"

class HttpHandler1V1Impl;
class WebView;

class CourseWareSnip : public ScreenShotTool::Delegate, public HttpClientTvr::Delegate {
 public:
  // Routes the uploads' replies back to this class.
  static const char* const kModuleName;

  // Listens to the capture tool and the classroom's request client.
  CourseWareSnip();
  ~CourseWareSnip() override;
  CourseWareSnip(const CourseWareSnip&) = delete;
  CourseWareSnip& operator=(const CourseWareSnip&) = delete;

  // Starts a capture whose operation is `mode`; the capture library's
  // answer (false while a capture runs). On the thread whose loop runs the
  // capture's window.
  bool StartScreenshot(int mode);
  // Hands the page the results collected so far (null when none) and
  // forgets them.
  void ReplyScreenshotResult(WebView* view);

  // ScreenShotTool::Delegate, on the capture library's thread: acts only
  // on the capture this tool started.
  void OnCaptureComplete(bool success, int operation, const char* path, int fourth) override;
  // HttpClientTvr::Delegate, on a request worker: acts only on this
  // tool's uploads, logs every failed reply.
  void OnHttpResponse(httpclientDll::Response response) override;

  // The owner's view is about to go: once this returns no answer reaches it.
  void ForgetView(WebView* view);

  // Set by the owning window; neither is owned. The view receives the
  // answers of operation 5.
  std::atomic<WebView*> web_view{nullptr};
  std::atomic<HttpHandler1V1Impl*> http_api{nullptr};

 private:
  static void SendToPage(WebView* view, const std::string& json);

  std::atomic<bool> awaiting_{false};
  std::mutex lock_;  // results_, uploads_; held while an answer goes to web_view
  std::vector<SnapshotResult> results_;
  // The capture file of each upload under way, by its request id: the
  // operation in the low byte, a serial unique in the process above it.
  std::map<int, std::string> uploads_;
};
