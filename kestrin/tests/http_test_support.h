// A window on a UI thread that takes WM_HTTP_RESPONSE results as the
// program's windows do (it owns and deletes each record), and reads of the
// stand-in's business controls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "HttpRequestWrapper.h"
#include "common/JsonRead.h"
#include "testing/closed_port.h"
#include "testing/devserver_fixture.h"
#include "testing/ui_loop.h"

namespace http_test {

struct Received {
  WPARAM wparam = 0;
  HttpRequestResult result;
};

class ResponseWindow {
 public:
  ResponseWindow() {
    ui_.Run([this] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &ResponseWindow::Proc;
      wc.lpszClassName = L"http_test_response";
      RegisterClassExW(&wc);
      hwnd_ = CreateWindowExW(0, L"http_test_response", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    });
  }
  ~ResponseWindow() { Destroy(); }

  HWND hwnd() const { return hwnd_; }
  void Destroy() {
    ui_.Run([this] {
      if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    });
  }

  // Waits (bounded) until `count` results have arrived; returns them all.
  std::vector<Received> WaitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_HTTP_RESPONSE) return DefWindowProcW(hwnd, message, wparam, lparam);
    auto* self = reinterpret_cast<ResponseWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    auto* result = reinterpret_cast<HttpRequestResult*>(lparam);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->received_.push_back({wparam, *result});
    }
    delete result;
    self->cv_.notify_all();
    return 0;
  }

  testing_support::UiThread ui_;
  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> received_;
};

// The requests the stand-in's business module has received so far.
inline Json::Value ReceivedRequests(const testing_support::DevServer& server) {
  std::string body;
  EXPECT_EQ(server.Get("/_test/business/received", &body), 200);
  Json::Value value;
  EXPECT_TRUE(json_read::Parse(body, &value)) << body;
  return value["requests"];
}

// Every value of header `name` (case-insensitive) of a received request.
inline std::vector<std::string> HeaderValues(const Json::Value& request, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& pair : request["headers"]) {
    std::string key = pair[0].asString();
    if (key.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size(); ++i) same &= std::tolower(key[i]) == std::tolower(name[i]);
    if (same) values.push_back(pair[1].asString());
  }
  return values;
}

using testing_support::ClosedPort;

}  // namespace http_test
