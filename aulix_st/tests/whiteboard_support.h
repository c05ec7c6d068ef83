// The whiteboard page tests' owner: a kit window in the classroom window's
// place (it hands WM_UI_MESSAGE records on and draws the teacher's ink that
// the zone event sink posts), and a delegate that records what a page
// reports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "UIMessage.h"
#include "UIlib.h"
#include "common/queued_records.h"
#include "common/zone/zone_message.h"
#include "testing/ui_loop.h"
#include "whiteboard/WhiteBoard.h"
#include "window_support.h"

namespace whiteboard_test {

struct Heard {
  std::string name;
  std::vector<double> values;
  std::string text;
};

// Everything but WhiteBoardStatusChanged comes on the UI thread; that one
// may come on the load watch's thread, hence the lock.
class Recorder : public WhiteBoard::Delegate {
 public:
  void OnPageChanged(int tab_id, int page, int page_count, int step) override {
    Add("page", {double(tab_id), double(page), double(page_count), double(step)});
  }
  void Reserved(UINT message, WPARAM wParam, LPARAM lParam) override {
    Add("key", {double(message), double(wParam), double(lParam)});
  }
  void OnCanvasMouse(UINT message, int x, int y) override { Add("mouse", {double(message), double(x), double(y)}); }
  void OnRefreshDone() override { Add("refresh", {}); }
  void OnEraseArea(float x1, float y1, float x2, float y2) override { Add("area", {x1, y1, x2, y2}); }
  void OnDrawEraser(float x1, float y1, float x2, float y2) override { Add("erase", {x1, y1, x2, y2}); }
  void OnToolReset() override { Add("reset", {}); }
  void OnHtmlEvent(std::string event) override { Add("event", {}, event); }
  void OnGraphicsChanged(int tab_id, int kind, const char* change) override {
    Add("graphics", {double(tab_id), double(kind)}, change ? change : "");
  }
  void OnScrollChanged(int canvas_scroll, std::string content) override { Add("scroll", {double(canvas_scroll)}, content); }
  void WhiteBoardStatusChanged(int tab_id, int status) override { Add("status", {double(tab_id), double(status)}); }

  std::vector<Heard> Named(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Heard> found;
    for (const Heard& h : heard)
      if (h.name == name) found.push_back(h);
    return found;
  }
  size_t Count(const std::string& name) const { return Named(name).size(); }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    heard.clear();
  }

  std::vector<Heard> heard;

 private:
  void Add(const std::string& name, std::vector<double> values, std::string text = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    heard.push_back(Heard{name, std::move(values), std::move(text)});
  }

  mutable std::mutex mutex_;
};

// The classroom window's part in the pages' lives.
class OwnerWnd : public DuiLib::WindowImplBase {
 public:
  // The page that receives the teacher's ink.
  WhiteBoard* current = nullptr;
  int ui_messages = 0;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"whiteboard_test_owner"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"1000,725\"><VerticalLayout bkcolor=\"#FF30343A\" /></Window>";
  }
  LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override {
    if (message == WM_UI_MESSAGE) {
      handled = TRUE;
      ++ui_messages;
      DispatchUIMessage(reinterpret_cast<UIMessage*>(wParam));
      return 0;
    }
    if (message == W_ZONE_1138) {
      handled = TRUE;
      auto* segment = reinterpret_cast<PenSegment*>(wParam);
      if (current) current->DrawPenSegment(segment);
      std::free(segment);
      return 0;
    }
    return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
  }
  // Records still queued go with the window, as the classroom window's do.
  void OnFinalMessage(HWND hwnd) override {
    FreeQueuedRecords(hwnd, WM_UI_MESSAGE, WM_UI_MESSAGE,
                      [](const MSG& m) { delete reinterpret_cast<UIMessage*>(m.wParam); });
    WindowImplBase::OnFinalMessage(hwnd);
  }
};

// Dispatches what is queued the way the kit's loop does.
inline void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

inline bool PumpKitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    Drain();
    if (done()) return true;
    testing_support::PumpUntil(done, std::chrono::milliseconds(5));
  }
  Drain();
  return done();
}

// A courseware value: one {"url": ...} per address.
inline Json::Value Courseware(const std::vector<std::string>& urls) {
  Json::Value list(Json::arrayValue);
  for (const std::string& url : urls) {
    Json::Value entry(Json::objectValue);
    entry["url"] = url;
    list.append(entry);
  }
  return list;
}

}  // namespace whiteboard_test
