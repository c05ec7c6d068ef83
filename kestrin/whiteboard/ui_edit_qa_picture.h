// The picture editor: a modal window showing a question picture, turned a
// quarter left or right, then added to the courseware (result 1) or
// dropped (result 2). Every turn adds its degrees to the caller's counter.
#pragma once

#include <memory>
#include <string>

#include "UIlib.h"
#include "gdi/gdiplus.h"
#include "windows/skin_window.h"

// The editor's picture area: the picture fitted into it on white.
class ui_edit_pic_base : public DuiLib::CWindowWnd {
 public:
  ui_edit_pic_base() = default;

  void LoadPicture(const std::wstring& path);
  void RotateRight();
  void RotateLeft();
  // Where the picture lands in a cw x ch area; empty without a picture.
  RECT PictureRect(int cw, int ch) const;

  int angle() const { return angle_; }
  bool has_picture() const { return Loaded(); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_edit_pic_base"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  bool Loaded() const;
  void DrawPicture(HDC hdc, int cw, int ch);
  void Paint();

  std::unique_ptr<Gdiplus::Image> picture_;
  int angle_ = 0;
};

class ui_edit_qa_picture : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kAdd = 1, kDrop = 2;
  static constexpr int kPictureTop = 36, kPictureBottomRoom = 83;

  // `rotation` is the caller's counter; not owned.
  ui_edit_qa_picture(const std::wstring& path, int* rotation);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  ui_edit_pic_base* picture() const { return picture_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"picture_editor"; }
  DuiLib::CDuiString GetSkinFile() override { return L"picture_editor.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  std::wstring path_;
  int* rotation_;
  ui_edit_pic_base* picture_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* btn_left_ = nullptr;
  DuiLib::CControlUI* btn_right_ = nullptr;
  DuiLib::CControlUI* btn_delete_ = nullptr;
  DuiLib::CControlUI* btn_add_ = nullptr;
};
