// The borderless popup beside a writing-tool button in which the student
// picks the ink colour for the digital pen (mode 1) or the mouse (any other
// mode). Every swatch click goes to the owner; the popup hides itself when
// the cursor leaves it, its owner's button and the gaps between them.
// Made with new by its owner; deletes itself once its window is gone.
#pragma once

#include <string>
#include <vector>

#include "windows/skin_window.h"

class SetSizecolorWnd : public DuiLib::WindowImplBase {
 public:
  // Colour indexes of the first-generation classroom's palette.
  static constexpr unsigned kSkyBlue = 0;
  static constexpr unsigned kBlackBlue = 5;
  static constexpr unsigned kPurple = 6;
  static constexpr int kColourCount = 7;
  static constexpr int kModeDigitalPen = 1;

  class Delegate {
   public:
    virtual void OnColorSelected(int /*mode*/, int /*colour*/) {}
    // Slots of the owners' interface this popup never calls.
    virtual void OnSizeSelected(int /*size*/) {}
    virtual void OnAlphaSelected(int /*alpha*/) {}
    virtual ~Delegate() = default;
  };

  SetSizecolorWnd(int mode, Delegate* delegate) : mode_(mode), delegate_(delegate) {}

  // Checks the swatch of that colour without telling the owner; an index
  // without a swatch changes nothing.
  void SelectColor(unsigned colour);
  // Hides the popup unless the cursor is over one of the hot rectangles or,
  // with `check_own_window`, over the popup itself.
  void HideUnlessCursorInside(bool check_own_window);

  // The owner switches an existing popup to the other way of writing by
  // writing both itself.
  int mode() const { return mode_; }
  void set_mode(int mode) { mode_ = mode; }
  DuiLib::CLabelUI* title() const { return title_; }
  // Areas that keep the popup open, relative to its top-left corner; the
  // owner appends to it after creating the window.
  std::vector<RECT>& hot_rects() { return hot_rects_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"set_sizecolor_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_size_color_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CLabelUI* title_ = nullptr;
  DuiLib::COptionUI* colours_[kColourCount] = {};
  int mode_;
  Delegate* delegate_;
  std::vector<RECT> hot_rects_;
};
