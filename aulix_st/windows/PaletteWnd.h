// The drawing tools' popups, made once by the classroom window as owned
// pop-ups, shown beside the tool that opens them: the pen colours (twice:
// digital pen and mouse), the shape palette, the text palette and the
// board chooser. Each reports to its delegate on the UI thread and hides by
// its own rules. Made with new; each deletes itself when its window goes.
#pragma once

#include <cstdint>

#include "windows/AulixSkin.h"

class PaletteWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnColorSelected(int context, uint8_t colour) { (void)context, (void)colour; }
    virtual ~Delegate() = default;
  };

  explicit PaletteWnd(Delegate* delegate) : delegate_(delegate) {}

  // Passed back with the colour: 0 the digital pen's palette, 1 the mouse's.
  void SetContext(int context) { context_ = context; }
  int context() const { return context_; }
  int colour() const { return colour_; }
  // Hides the window unless the cursor is inside it or up to 10 pixels
  // below it; whether it was.
  bool HideIfCursorOutside();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"palette"; }
  DuiLib::CDuiString GetSkinFile() override { return L"palette_st.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  Delegate* delegate_;
  DuiLib::CControlUI* title_ = nullptr;
  DuiLib::CControlUI* blue_option_ = nullptr;
  DuiLib::CControlUI* blueblack_option_ = nullptr;
  DuiLib::CControlUI* purple_option_ = nullptr;
  int context_ = 0;
  int colour_ = 0;
};

// Shape, line size and colour; stays open while they change.
class ShapeWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnShapeSelected(int shape, int size, int colour) { (void)shape, (void)size, (void)colour; }
    virtual ~Delegate() = default;
  };

  explicit ShapeWnd(Delegate* delegate) : delegate_(delegate) {}
  int shape() const { return shape_; }
  int size() const { return size_; }
  int colour() const { return colour_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"shape_panel"; }
  DuiLib::CDuiString GetSkinFile() override { return L"shape_panel.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hwnd) override;

  // The first selected option of each group wins; none keeps the value.
  void Recompute();

  Delegate* delegate_;
  DuiLib::COptionUI* shapes_[5] = {};
  DuiLib::COptionUI* colours_[4] = {};
  DuiLib::COptionUI* sizes_[3] = {};
  int shape_ = 0;
  int size_ = 0;
  int colour_ = 2;
};

// Text size and colour; hides when the mouse leaves and comes back, without
// taking the focus, when it hovers again.
class TextPaletteWnd : public ShapeWnd {
 public:
  class Delegate {
   public:
    virtual void OnTextStyleSelected(int size, int colour) { (void)size, (void)colour; }
    virtual ~Delegate() = default;
  };

  explicit TextPaletteWnd(Delegate* delegate) : ShapeWnd(nullptr), text_delegate_(delegate) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"text_palette"; }
  DuiLib::CDuiString GetSkinFile() override { return L"text_palette.xml"; }
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  Delegate* text_delegate_;
};

// Add a blank board (1), a picture (2) or a courseware file (3); hides when
// it loses activation.
class WhiteboardSelectWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnBoardTypeSelected(uint8_t choice) { (void)choice; }
    virtual ~Delegate() = default;
  };

  explicit WhiteboardSelectWnd(Delegate* delegate) : delegate_(delegate) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"whiteboard_select_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"whiteboard_select_wnd.xml"; }
  AULIX_SKIN_WINDOW
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  Delegate* delegate_;
};
