// The canvas's input modes: each turns the window's key and mouse messages
// into drawing actions before the kit sees them. Non-zero answers stop a
// message there.
#pragma once

#include "MainCanvas.h"

namespace DuiLib3 {
class CTextTool3UI;
}

namespace vellix {

class CShapeUI;
class CSelectRectToolUI;

class Task : public InputMode {
 public:
  explicit Task(MainCanvas* canvas) : canvas_(canvas) {}
  virtual int OnKeyDown(WPARAM, LPARAM) { return 0; }
  virtual int OnKeyUp(WPARAM, LPARAM) { return 0; }
  virtual int OnLButtonDown(WPARAM, LPARAM) { return 0; }
  virtual int OnLButtonUp(WPARAM, LPARAM) { return 0; }
  virtual int OnMouseMove(WPARAM, LPARAM) { return 0; }
  virtual int OnRButtonDown(WPARAM, LPARAM) { return 0; }
  virtual int OnRButtonUp(WPARAM, LPARAM) { return 0; }
  virtual int OnMouseWheel(WPARAM, LPARAM) { return 0; }
  virtual int OnLButtonDClick(WPARAM, LPARAM) { return 0; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // Client pixels, both halves signed.
  static POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  }
  void SetClassCursor(LPCWSTR cursor);
  void Capture();
  void Release();
  MainCanvas* canvas_;
};

// Modes 0-3, 6, 7: drag out a shape of the number SetShape gave.
class RectTaskImpl : public Task {
 public:
  using Task::Task;
  ~RectTaskImpl() override;
  // Also drops a shape still being dragged.
  void SetShape(int shape);
  // Drops a shape still being dragged: the container frees it.
  void Cancel() { DropDragged(); }
  void Activate() override;
  int OnLButtonDown(WPARAM, LPARAM) override;
  int OnLButtonUp(WPARAM, LPARAM) override;
  int OnMouseMove(WPARAM, LPARAM) override;

 private:
  void DropDragged();
  int shape_number_ = 0;
  CShapeUI* shape_ = nullptr;  // in the container while dragged
  POINT start_{-10, -10};
  bool pressed_ = false;  // the press of the drag came to this mode
};

// Mode 5: place and edit text boxes.
class TextTaskImpl : public Task {
 public:
  using Task::Task;
  void Activate() override;
  int OnLButtonDown(WPARAM, LPARAM) override;
  int OnLButtonUp(WPARAM, LPARAM) override;
  int OnLButtonDClick(WPARAM, LPARAM) override;
  DuiLib3::CTextTool3UI* current() const { return current_; }

 private:
  DuiLib3::CTextTool3UI* new_ = nullptr;
  DuiLib3::CTextTool3UI* current_ = nullptr;
};

// Mode 12: select, move, resize and delete.
class SelectTaskImpl : public Task {
 public:
  explicit SelectTaskImpl(MainCanvas* canvas);
  ~SelectTaskImpl() override;
  void Activate() override;
  int OnKeyDown(WPARAM, LPARAM) override;
  int OnLButtonDown(WPARAM, LPARAM) override;
  int OnLButtonUp(WPARAM, LPARAM) override;
  int OnMouseMove(WPARAM, LPARAM) override;
  CSelectRectToolUI* frame() const { return frame_; }

 private:
  CSelectRectToolUI* frame_ = nullptr;  // owned by the container
  POINT start_{-10, -10}, last_{-10, -10};
  int kind_ = 0;  // 0 sweep, 1 move, 2 resize
};

// Mode 10: sweep or hover to select; nothing is ever removed.
class EraseTaskImpl : public Task {
 public:
  explicit EraseTaskImpl(MainCanvas* canvas);
  ~EraseTaskImpl() override;
  void Activate() override {}
  int OnLButtonDown(WPARAM, LPARAM) override;
  int OnLButtonUp(WPARAM, LPARAM) override;
  int OnMouseMove(WPARAM, LPARAM) override;
  CSelectRectToolUI* frame() const { return frame_; }

 private:
  CSelectRectToolUI* frame_ = nullptr;
  POINT start_{-10, -10}, last_{-10, -10};
};

// Modes 9 and 13: pointer moves as samples for the delegate.
class PolylineTaskImpl : public Task {
 public:
  using Task::Task;
  void Activate() override {}
  int OnLButtonDown(WPARAM, LPARAM) override;
  int OnLButtonUp(WPARAM, LPARAM) override;
  int OnMouseMove(WPARAM, LPARAM) override;

 private:
  POINT last_{-10, -10};
  bool dragging_ = false;
};

class CanvasTaskImpl : public PolylineTaskImpl {
 public:
  using PolylineTaskImpl::PolylineTaskImpl;
};

}  // namespace vellix
