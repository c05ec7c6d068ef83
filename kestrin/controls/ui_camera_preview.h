// A child window with the live picture of one camera, a network signal icon
// in its top-left corner and, on request, a coloured risk frame over it for
// ten seconds. It is the camera's frame sink and paints the pictures itself;
// without pictures it shows the failure picture. It watches one network
// metric (0 own, 1 the other party's) and repaints when its state changes.
// Made with new; deletes itself once its window is gone.
#pragma once

#include <atomic>

#include "NetworkSpace.h"
#include "common/camera_frames.h"
#include "kavmo/kavmo.h"
#include "windows/RiskManagementWnd.h"
#include "windows/skin_window.h"

class RiskBkWnd;

class ui_camera_preview : public DuiLib::WindowImplBase,
                          public Kavmo::IVideoFilter,
                          public NetworkSpace::Delegate,
                          public RiskManagementWnd::Delegate {
 public:
  static constexpr UINT_PTR kRepaintTimer = 0;
  static constexpr UINT kRepaintMs = 90;
  static constexpr UINT_PTR kRiskTimer = 10077;
  static constexpr UINT kRiskMs = 10000;
  // Pictures dropped at the start, while the camera settles.
  static constexpr int kSkippedPictures = 10;
  // Paints without a new picture after which the failure picture shows.
  static constexpr int kEmptyPaintLimit = 50;

  explicit ui_camera_preview(int watched_metric);
  ~ui_camera_preview() override;

  // The capture side's thread.
  void OnFrame(const void* buffer, int width, int height, int format) override;
  // Whichever thread NetworkSpace notifies from.
  void OnStateChanged(int id) override;
  // 0 and 1 show the red frame, 6 the plain one, while no frame shows.
  void OnRiskChanged(int level) override;

  RiskBkWnd* risk_frame() const { return risk_frame_; }
  // 1 when the last paint drew a camera picture, 0 for the failure picture.
  int picture_shown() const { return picture_shown_; }
  int empty_paints() const { return empty_paints_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"previewWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_camera_preview2.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  // The section's size until the first picture.
  static constexpr int kFirstWidth = 320, kFirstHeight = 240;

  void Paint();
  void DrawSignal(HDC hdc);
  void MoveRiskFrame();

  CameraFrameQueue queue_;
  // Written by the capture side and the network notices, read by the timer.
  std::atomic<int> repaint_{1};
  const int watched_metric_;
  std::atomic<int> watched_state_{1};
  CameraBitmap bitmap_;
  // The capture side alone counts these.
  int pictures_skipped_ = 0;
  HBRUSH background_ = nullptr;
  DuiLib::TImageInfo* failure_image_ = nullptr;
  DuiLib::TImageInfo* good_signal_ = nullptr;
  DuiLib::TImageInfo* bad_signal_ = nullptr;
  int empty_paints_ = 0;
  int picture_shown_ = 0;
  RiskBkWnd* risk_frame_ = nullptr;
};
