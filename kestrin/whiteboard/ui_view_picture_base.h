// The picture viewer's surface: a colour-keyed layered popup over the
// viewer's client area that draws one picture, scaled ahead of time to its
// zoom, at a drag offset. Pictures other than BMP files go through a
// temporary BMP first.
#pragma once

#include <string>

#include "UIlib.h"
#include "common/Dib.h"

class ui_view_picture_base : public DuiLib::CWindowWnd {
 public:
  // Everything painted in this colour is see-through.
  static constexpr COLORREF kKeyColor = RGB(0x45, 0x4D, 0x6D);
  static constexpr float kMinZoom = 0.25f, kMaxZoom = 2.0f, kZoomStep = 0.25f;
  // Room left under the picture for the zoom bar.
  static constexpr int kZoomBarRoom = 36;

  class Delegate {
   public:
    virtual void OnZoomChanged(float zoom) { (void)zoom; }
    virtual ~Delegate() = default;
  };

  explicit ui_view_picture_base(const std::wstring& path);
  ~ui_view_picture_base() override;

  void LoadPicture(const std::wstring& path, bool repaint);
  void FitPicture();
  void ZoomUp();
  void ZoomDown();
  void Rotate();

  float zoom() const { return zoom_; }
  POINT draw_offset() const { return POINT{offset_x_, offset_y_}; }
  const Dib& picture() const { return bitmap_; }

  Delegate* delegate = nullptr;  // not owned

  // The temporary BMP a picture of another kind becomes: a unique name in
  // the per-user "imgtmp" folder, removed once loaded. Empty on failure.
  static std::wstring ConvertToBmp(const std::wstring& path);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_view_picture_base"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void Rescale(float previous);
  void Paint();

  HBRUSH background_;
  float zoom_ = 1.0f;
  bool dragging_ = false;
  Dib bitmap_;
  int anchor_x_ = 0, anchor_y_ = 0;
  int current_x_ = 0, current_y_ = 0;
  int offset_x_ = 0, offset_y_ = 0;
};
