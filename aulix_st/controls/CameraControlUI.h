// The classroom's video tile (layout tag "CameraControl"): the newest
// picture of one party, pushed in by a video source on its own thread and
// painted by a 50 ms timer once one has come; the camera-unusual picture
// after ten paints without one; a network dot in the top-left corner,
// green or red from the classroom's network records every 500 ms. The
// main program has a different control of the same name.
#pragma once

#include <atomic>

#include "UIlib.h"
#include "common/camera_frames.h"
#include "kavmo/kavmo.h"

class NetworkInfoStore;

class CameraBase {
 public:
  virtual int Reserved() = 0;
  virtual ~CameraBase() = default;
};

class CCameraControlUI : public DuiLib::CContainerUI,
                         public Kavmo::IVideoFilter,
                         public DuiLib::INotifyUI,
                         public CameraBase {
 public:
  static constexpr UINT kTimer = 100;
  static constexpr UINT kTimerMs = 50;
  // Ticks between two network checks, and empty paints before the picture.
  static constexpr int kNetworkTicks = 10;
  static constexpr int kEmptyPaints = 10;
  static constexpr DWORD kGood = 0xFF52D765, kBad = 0xFFFF5D4A;

  CCameraControlUI();
  ~CCameraControlUI() override;

  LPCTSTR GetClass() const override { return _T("CameraControl"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  int Reserved() override { return 0; }

  // The source's thread: a copy of the picture joins the queue, unless
  // three wait already. The format is not read: both sources send RGB24.
  void OnFrame(const void* buffer, int width, int height, int format) override;

  // 0 the student's own tile, 1 the teacher's; written by the right panel.
  int party = 0;
  // The classroom window's network records; null until it sets them.
  NetworkInfoStore* network = nullptr;

  int pending_frames() const { return pending_.load(); }
  size_t queued_frames() const { return queue_.Size(); }
  int empty_paints() const { return empty_paints_; }
  SIZE bitmap_size() const { return SIZE{bitmap_.width(), bitmap_.height()}; }
  DuiLib::CControlUI* net_stats_button() const { return net_stats_; }
  DuiLib::CControlUI* camera_layout() const { return camera_layout_; }

 private:
  void OnTimer();
  void DrawFrame(HDC hDC);
  void SetLayoutPicture(const wchar_t* name);

  CameraFrameQueue queue_;
  // Counted by the source, cleared by the timer when it repaints.
  std::atomic<int> pending_{0};
  CameraBitmap bitmap_;
  int menu_index_ = -1;
  DuiLib::CControlUI* net_stats_ = nullptr;
  DuiLib::CControlUI* camera_layout_ = nullptr;
  int ticks_ = 0;
  int empty_paints_ = 0;
};
