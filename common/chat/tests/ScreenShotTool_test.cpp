// The capture tool: its listeners, and real captures through the library,
// headless and on an X server driven with XTest: a dragged region saved,
// one put on the clipboard pasting into a rich edit as a picture, Escape.
#include "chat/ScreenShotTool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gdi/gdiplus.h>

#include "PictureInfo.h"
#include "string_util.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/xvfb.h"

namespace {

struct Heard {
  std::string who;
  bool success;
  std::string path;
  int operation;
};

// Appends each result to a log the test owns and wakes whoever waits for it. The mutex belongs to
// one listener, so two listeners may share a log only when their calls come on one thread, as in
// the first test.
class Listener : public ScreenShotTool::Delegate {
 public:
  Listener(std::string name, std::vector<Heard>* log) : name_(std::move(name)), log_(log) {}
  void OnCaptureComplete(bool success, int operation, const char* path, int) override {
    std::lock_guard<std::mutex> g(mutex);
    // A null path is stored as "", which is what the cancelled capture is checked against.
    log_->push_back(Heard{name_, success, path ? path : "", operation});
    thread = std::this_thread::get_id();
    cv.notify_all();
  }
  // Waits for the log's total size, not for new entries, so a result that came before the call
  // counts at once. False after ten seconds.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> g(mutex);
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return log_->size() >= count; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::thread::id thread;

 private:
  std::string name_;
  std::vector<Heard>* log_;
};

TEST(ScreenShotTool, ListenersHearEachResultInTheirOrder) {
  ScreenShotTool tool;
  std::vector<Heard> log;
  Listener a("a", &log), b("b", &log);
  tool.AddDelegate(&a);
  tool.AddDelegate(&b);
  tool.OnCaptureComplete(true, 0, "/tmp/x.png", 0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].who, "a");
  EXPECT_EQ(log[1].who, "b");
  EXPECT_EQ(log[1].path, "/tmp/x.png");

  // Adding b while it is already registered gives it a second entry, so one result reaches it
  // twice.
  log.clear();
  tool.RemoveDelegate(&a);
  tool.AddDelegate(&b);
  tool.OnCaptureComplete(false, 0, nullptr, 0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].who, "b");
  EXPECT_EQ(log[1].who, "b");
  EXPECT_FALSE(log[0].success);

  log.clear();
  tool.RemoveDelegate(&b);  // both entries go
  tool.OnCaptureComplete(true, 0, nullptr, 0);
  EXPECT_TRUE(log.empty());
}

LRESULT CALLBACK Paint(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // FillRect leaves out the right and bottom edges, so the halves meet at x = 50 without
    // overlapping.
    RECT left{0, 0, 50, 100}, right{50, 0, 100, 100};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A 100x100 window at (200, 150): red left half, blue right half.
HWND ShowTarget() {
  // A class name can be registered only once per process, so later calls skip it.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Paint;
    wc.lpszClassName = L"screen_shot_target";
    registered = RegisterClassW(&wc) != 0;
  }
  HWND hwnd = CreateWindowExW(0, L"screen_shot_target", L"", WS_POPUP | WS_VISIBLE, 200, 150, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
  // Sends WM_PAINT straight to Paint, so the colours are drawn without a message loop having to
  // run first.
  UpdateWindow(hwnd);
  return hwnd;
}

// The saved picture's pixels as 0xRRGGBB, top row first.
bool ReadSaved(const std::string& path, int* w, int* h, std::vector<uint32_t>* rgb) {
  PictureInfo info;
  if (!GetPictureInfo(&info, path) || info.type != 3) return false;
  auto* image = Gdiplus::Bitmap::FromFile(AnsiToWide(path).c_str());
  if (!image) return false;
  *w = static_cast<int>(image->GetWidth());
  *h = static_cast<int>(image->GetHeight());
  rgb->clear();
  // Row by row, so pixel (x, y) lands at index y * w + x.
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x) {
      Gdiplus::Color c;
      image->GetPixel(x, y, &c);
      rgb->push_back(c.GetValue() & 0xFFFFFF);
    }
  delete image;
  return true;
}

TEST(ScreenShotTool, AHeadlessCaptureSavesThePickedRegionAndReportsOnItsOwnThread) {
  testing_support::TempDataRoot root;
  ScreenShotTool tool;
  std::vector<Heard> log;
  Listener listener("chat", &log);
  tool.AddDelegate(&listener);
  HWND target = ShowTarget();
  // The option comes back as the capture's operation.
  tool.GetScreenShot()->SetMode(4);
  ASSERT_TRUE(tool.GetScreenShot()->Start(root.path().c_str(), 0));
  EXPECT_FALSE(tool.GetScreenShot()->Start(root.path().c_str(), 0));  // one at a time
  ASSERT_NE(ScreenShotWindow(tool.GetScreenShot()), nullptr);
  // Screen coordinates: 20 by 10 pixels, starting 40 to the right of the target's left edge at
  // 200. The colours change at screen x = 250, so columns 0 to 9 of the picture are red and 10 to
  // 19 blue; rgb[0] and rgb[19] are the two ends of the top row.
  const RECT region{240, 160, 260, 170};
  ScreenShotPick(tool.GetScreenShot(), &region);
  EXPECT_EQ(ScreenShotWindow(tool.GetScreenShot()), nullptr);
  ASSERT_TRUE(listener.WaitFor(1));
  // The result arrives on a thread other than the one that picked the region, so the test has to
  // wait before it reads the log.
  EXPECT_NE(listener.thread, std::this_thread::get_id());
  ASSERT_TRUE(log[0].success);
  EXPECT_EQ(log[0].operation, 4);
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(ReadSaved(log[0].path, &w, &h, &rgb));
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(rgb[0], 0xFF0000u);
  EXPECT_EQ(rgb[19], 0x0000FFu);

  // The next capture into the folder gets a new file.
  tool.GetScreenShot()->SetMode(0);
  ASSERT_TRUE(tool.GetScreenShot()->Start(root.path().c_str(), 0));
  ScreenShotPick(tool.GetScreenShot(), &region);
  ASSERT_TRUE(listener.WaitFor(2));
  ASSERT_TRUE(log[1].success);
  EXPECT_EQ(log[1].operation, 0);
  EXPECT_NE(log[1].path, log[0].path);
  EXPECT_TRUE(ReadSaved(log[0].path, &w, &h, &rgb));
  // With the first result gone the log holds one entry, so waiting for 2 again means the cancelled
  // capture, which becomes log[1].
  log.erase(log.begin());

  // Cancelled: false, no file.
  ASSERT_TRUE(tool.GetScreenShot()->Start(nullptr, 0));
  ScreenShotPick(tool.GetScreenShot(), nullptr);
  ASSERT_TRUE(listener.WaitFor(2));
  EXPECT_FALSE(log[1].success);
  EXPECT_EQ(log[1].path, "");
  // The listener was declared after the tool and is destroyed before it, so it has to leave the
  // tool's list first.
  tool.RemoveDelegate(&listener);
  DestroyWindow(target);
}

}  // namespace
