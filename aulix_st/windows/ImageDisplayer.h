// A borderless window that shows one picture: zoom in steps of 25 %
// (buttons or the wheel), pan by dragging, quarter turns. In viewer mode it
// fits the picture into its window; in editor mode it is the picture
// editor's preview, where every change renders the placed picture into a
// 1600 x 1160 file and reports the placement.
#pragma once

#include <string>

#include "UIlib.h"
#include "common/Dib.h"
#include "controls/PictureUI.h"

class ImageDisplayer : public DuiLib::CWindowWnd {
 public:
  // Painted in this colour means see-through (the window's colour key).
  static constexpr COLORREF kKeyColor = RGB(69, 77, 109);
  static constexpr float kMinZoom = 0.25f, kMaxZoom = 2.0f, kZoomStep = 0.25f;
  // Kept free under the picture for the viewer's zoom bar.
  static constexpr int kZoomBarBand = 36;
  static constexpr int kBoardWidth = 1600, kBoardHeight = 1160;

  class Delegate {
   public:
    virtual void OnZoomChanged(float zoom) { (void)zoom; }
    virtual void OnPictureEdited(const ZoomInfo& info) { (void)info; }
    virtual ~Delegate() = default;
  };

  ImageDisplayer(bool editor, const std::wstring& path);
  ~ImageDisplayer() override;

  void Load(bool redraw, const std::wstring& path);
  void FitToWindow();
  // (-1, -1): about the window's centre.
  void ZoomIn(int x, int y);
  void ZoomOut(int x, int y);
  // kind 0, 1, 2: one, two, three quarter turns counter-clockwise; `count`
  // adds one to the rotation.
  void Rotate(int kind, bool count);
  void ApplyZoomInfo(const ZoomInfo& info);

  float zoom() const { return zoom_; }
  int rotation() const { return rotation_; }
  POINT offset() const { return POINT{offset_x_, offset_y_}; }
  void SetOffset(int x, int y) { offset_x_ = x, offset_y_ = y; }
  const Dib& picture() const { return picture_; }
  const std::wstring& path() const { return path_; }

  Delegate* delegate = nullptr;  // not owned

 protected:
  LPCTSTR GetWindowClassName() const override { return L"image_displayer"; }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  void Zoom(float zoom, int x, int y);
  // The working bitmap at `zoom`, made again only when the zoom changed
  // since the last scale of this picture: a resize of the viewer fits a
  // photo to the zoom it already has.
  bool ScaleTo(float zoom);
  void KeepPointFixed(int old_width, int old_height, int x, int y);
  void RenderEdit();
  void Redraw();
  void Paint();

  int mode_ = 2;
  float zoom_ = 0.25f;
  float scaled_zoom_ = -1.0f;  // what the working bitmap shows; -1: none
  bool dragging_ = false;
  bool editor_;
  int rotation_ = 0;
  Dib picture_;
  int press_x_ = 0, press_y_ = 0;
  int drag_x_ = 0, drag_y_ = 0;
  int drag_copy_x_ = 0, drag_copy_y_ = 0;
  int offset_x_ = 0, offset_y_ = 0;
  std::wstring path_;
  // Where the edit is rendered: the placement's edited file once one is
  // applied, else "imgtmp" plus the picture's name.
  std::string edited_path_;
  HBRUSH background_;
};
