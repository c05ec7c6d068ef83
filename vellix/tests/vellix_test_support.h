// Shared by the canvas tests: pictures on disk, a page window to lay the
// canvas over, a delegate that records what it hears, and a pump that also
// lets the kit translate accelerators.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "UIlib.h"
#include "Vellix.h"
#include "testing/ui_loop.h"

namespace vellix_test {

// A w x h 24-bit BMP file of one colour.
inline std::string WriteBmp(const std::string& name, int w, int h) {
  const std::string path = ::testing::TempDir() + name;
  const int row = (w * 3 + 3) & ~3;
  const unsigned size = 54u + static_cast<unsigned>(row * h);
  std::vector<unsigned char> b(size, 0);
  auto put32 = [&](size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<unsigned>(w));
  put32(22, static_cast<unsigned>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &b[54 + static_cast<size_t>(y * row + x * 3)];
      p[0] = 0x40;
      p[1] = 0x80;
      p[2] = 0xC0;
    }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
  return path;
}

struct Heard {
  std::string what;  // "message", "wheel", "kit", "graphics", "pointer"
  UINT message;
  int kind;
  std::string text;
};

class RecordingDelegate : public Vellix::Delegate {
 public:
  std::vector<Heard>* log;
  explicit RecordingDelegate(std::vector<Heard>* l) : log(l) {}
  void OnGraphicsChanged(int kind, const char* text) override {
    log->push_back(Heard{"graphics", 0, kind, text ? text : ""});
    if (on_graphics) on_graphics();
  }
  void OnPointer(const PointerSample* s) override { log->push_back(Heard{"pointer", 0, s->kind, ""}); }
  void OnMessage(UINT message, WPARAM, LPARAM) override { log->push_back(Heard{"message", message, 0, ""}); }
  void OnMouseWheel(UINT message, WPARAM, LPARAM) override { log->push_back(Heard{"wheel", message, 0, ""}); }
  std::function<void()> on_graphics;
};

// Sees every message the canvas's kit gets.
class KitRecorder : public DuiLib::IMessageFilterUI {
 public:
  std::vector<Heard>* log;
  explicit KitRecorder(std::vector<Heard>* l) : log(l) {}
  LRESULT MessageHandler(UINT message, WPARAM, LPARAM, bool& handled) override {
    handled = false;
    if (message != WM_PAINT && message != WM_TIMER) log->push_back(Heard{"kit", message, 0, ""});
    return 0;
  }
};

// A page with something drawn on it, for the canvas to lie over.
class PageWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"vellix_test_page"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"1000,725\"><VerticalLayout bkcolor=\"#FFF4F1E8\">"
           L"<HorizontalLayout height=\"240\"><Control width=\"300\" bkcolor=\"#FF3A7BD5\" />"
           L"<Label text=\"Page 1: 3 + 4 = ?\" textcolor=\"#FF202020\" align=\"center\" /></HorizontalLayout>"
           L"<Control bkcolor=\"#FFE8A33D\" /></VerticalLayout></Window>";
  }
};

// Dispatches what is queued the way the kit's loop does, so accelerators
// work.
inline void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

inline bool PumpKitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    Drain();
    if (done()) return true;
    testing_support::PumpUntil(done, std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace vellix_test
