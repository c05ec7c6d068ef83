// The settings centre's pen page: what the student writes with the digital
// pen is drawn as a thin black line on a white area, with the pen picture
// at the tip, and the parent hears when a pen connects or disconnects.
// A pen engine listener: its callbacks only post to the window.
#pragma once

#include <gdi/gdiplus.h>

#include <atomic>
#include <memory>

#include "stylor/Stylor.h"
#include "windows/skin_window.h"

// wParam 1 connected, 0 not; posted to the preview's parent.
constexpr UINT WM_PEN_CONNECTION = 11110;

class ui_pen_ink_preview : public DuiLib::WindowImplBase, public Stylor::Stylor::Delegate {
 public:
  static constexpr UINT_PTR kRepaintTimer = 0;
  static constexpr UINT kRepaintMs = 60;
  // The pen board the points are fitted from.
  static constexpr int kBoardWidth = 8000;
  static constexpr int kBoardHeight = 5800;

  // Where the board lies in a client area of that size.
  struct Fit {
    float scale = 0;
    int offset_x = 0;
    int offset_y = 0;
  };
  static Fit FitBoard(int width, int height);

  ui_pen_ink_preview();
  // Unregisters when registered.
  ~ui_pen_ink_preview() override;

  // UI thread. On: registers with immediate notice unless registered, then
  // clears the ink. Off: unregisters.
  void StartListening();
  void StopListening();
  bool listening() const { return registered_; }
  bool pen_connected() const { return pen_connected_; }
  // Lines in the ink since the last clear.
  int SegmentCount() const { return segments_; }

  // Pen vendors' threads: post only.
  void OnPenDown() override;
  void OnPenUp() override;
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int x, int y, int pressure) override;
  void OnPenHover(int x, int y) override;
  void OnDeviceConnected(std::string name) override;
  void OnDeviceDisconnected(std::string name) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_pen_ink_preview"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_pen_ink_preview.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnPenPoint(int kind, int x, int y);
  void AddSegment(int x, int y);
  void Paint();
  void ReportConnection(bool connected, const std::string& name);

  int last_x_ = -1;
  int last_y_ = -1;
  float scale_ = 0;
  HBRUSH background_ = nullptr;
  Gdiplus::Pen black_pen_{Gdiplus::Color(255, 0, 0, 0), 1.0f};
  DuiLib::TImageInfo* pen_picture_ = nullptr;
  std::unique_ptr<Gdiplus::GraphicsPath> ink_;
  int tip_x_ = 0;
  int tip_y_ = 0;
  int dirty_ = 0;
  int segments_ = 0;
  // Written on the pen threads, read on the UI thread.
  std::atomic<bool> pen_connected_{false};
  // The handles the pen threads post to; the window's is cleared before
  // it goes.
  std::atomic<HWND> target_{nullptr};
  std::atomic<HWND> parent_{nullptr};
  bool registered_ = false;
};
