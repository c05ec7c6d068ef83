// A kit control that shows live camera pictures: it is the camera's frame
// sink, keeps at most three pictures from the capture side under a lock and
// draws one of them per repaint; a 100 ms timer repaints it once pictures
// have started to come. Until then, and whenever none is waiting, it shows
// the unusable-camera icon. Made by a window's CreateControl for
// "CameraControl".
#pragma once

#include <atomic>
#include <cstdint>

#include "UIlib.h"
#include "common/camera_frames.h"
#include "kavmo/kavmo.h"

class CCameraControlUI : public DuiLib::CContainerUI, public Kavmo::IVideoFilter, public DuiLib::INotifyUI {
 public:
  static constexpr UINT kRepaintTimer = 100;
  static constexpr UINT kRepaintMs = 100;
  static constexpr int kQueueLimit = static_cast<int>(CameraFrameQueue::kLimit);
  static constexpr int kMaxSide = CameraFrameQueue::kMaxSide;

  using Frame = CameraFrame;

  CCameraControlUI() = default;
  ~CCameraControlUI() override;

  LPCTSTR GetClass() const override { return _T("CameraControl"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void Notify(DuiLib::TNotifyUI&) override {}

  // The capture side's thread: copies the picture into the queue, or drops
  // it when three wait already or it is no picture at all.
  void OnFrame(const void* buffer, int width, int height, int format) override;

  int frames_received() const { return frames_received_.load(); }
  SIZE bitmap_size() const { return SIZE{bitmap_.width(), bitmap_.height()}; }

 private:
  CameraFrameQueue queue_;
  // Read by the timer without the lock: it only tests it for 0.
  std::atomic<int> frames_received_{0};
  CameraBitmap bitmap_;
  DuiLib::CControlUI* audio_button_ = nullptr;
  DuiLib::CControlUI* camera_layout_ = nullptr;
};
