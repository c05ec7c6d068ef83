// The reduced writing area of the notes window: a page picture with its
// ink, an eraser and one view-picture button. The same engine as
// SuperClassView, always in picture mode, no zoom; its host sets the page index.
#pragma once

#include <string>

#include "whiteboard/WritingAreaBase.h"

class SuperClassViewNew : public WritingAreaBase {
 public:
  class Delegate {
   public:
    // A finished eraser rectangle (paper units).
    virtual void OnDrawEraser(float left, float top, float right, float bottom) = 0;
    // Every 15th eraser drag step; all -1 when it ends or the eraser goes off.
    virtual void OnEraseArea(float left, float top, float right, float bottom) = 0;
    virtual void OnToolReset() {}
    // Never raised.
    virtual void OnSpare1() {}
    virtual void OnSpare2() {}
    // Left button down and up and every move, in client pixels.
    virtual void OnMouseMessage(int msg, int wParam, int x, int y) { (void)msg, (void)wParam, (void)x, (void)y; }
    virtual void OnViewPicture() {}
    virtual ~Delegate() = default;
  };

  // The argument is not used.
  explicit SuperClassViewNew(int unused);
  ~SuperClassViewNew() override;

  // Not owned; may stay null.
  Delegate* host = nullptr;
  // Pen markers are drawn only while set.
  bool show_pen_markers = true;

  // Rotation as SuperClassView::LoadPicture.
  bool LoadPicture(int rotation, std::string path);
  // The notes window shows one picture per page index; only the current
  // page's ink is drawn and rendered.
  using WritingAreaBase::SetPage;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"SuperClassViewNew"; }
  DuiLib::CDuiString GetSkinFile() override { return L"writing_area_t.xml"; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  LRESULT OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  // The page area in single precision.
  void DrawBackground(HDC dc, int w, int h, Gdiplus::Image* image) override;

  bool KeepsLastPoint() const override { return button_down_; }
  bool HoldsDirtyBounds() const override { return button_down_; }
  bool ShowsPenMarkers() const override { return show_pen_markers; }
  HCURSOR CurrentCursor() const override;
  const char* LogName() const override { return "SuperClassViewNew"; }
  void EraserDrawn(float left, float top, float right, float bottom) override;
  void EraseAreaStep(float left, float top, float right, float bottom) override;
  void ToolResetToHost() override;
  int& EraserSteps() override;

 private:
  DuiLib::CControlUI* view_picture_ = nullptr;
};
