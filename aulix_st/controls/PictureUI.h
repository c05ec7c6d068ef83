// One picture of the picture editor's list: a 220 x 160 selectable tile
// that paints the picture stretched over it, with a small delete button.
// It keeps the picture's placement in the preview, so that selecting the
// tile again restores the preview as the student left it.
#pragma once

#include <string>

#include "UIlib.h"

// The placement of one picture in the editor's preview.
struct ZoomInfo {
  // -1: not placed yet, the preview fits the picture.
  float zoom = 0.25f;
  // Quarter turns counter-clockwise, 0 to 3.
  int rotation = 0;
  std::string edited_path;  // the rendered 1600 x 1160 file
  std::string source_path;  // the picture as chosen
  int press_x = 0, press_y = 0;
  int drag_x = 0, drag_y = 0;
  int drag_copy_x = 0, drag_copy_y = 0;
  int offset_x = 0, offset_y = 0;  // the picture's top-left corner in the preview
  int mode = 2;
};

class CPictureUI : public DuiLib::CHorizontalLayoutUI, public DuiLib::INotifyUI {
 public:
  static constexpr int kWidth = 220, kHeight = 160;
  static constexpr DWORD kBorderColor = 0xFFD1D3D5;

  // `group` must outlive the control.
  CPictureUI(const std::wstring& group, int id);
  ~CPictureUI() override;

  LPCTSTR GetClass() const override { return _T("CPictureUI"); }
  LPVOID GetInterface(LPCTSTR name) override;
  void DoInit() override;
  // The delete button's click becomes "pic_option_delete", the tile's
  // selection "pic_option_click", both sent by this control.
  void Notify(DuiLib::TNotifyUI& msg) override;

  void SetOptBorderColor(DWORD colour);
  // The picture painted over the tile.
  void SetBkImage(const std::wstring& path);
  LPCTSTR GetBkImage() const;
  bool IsSelected() const;
  void Selected(bool selected);
  void SetZoomInfo(const ZoomInfo& info) { zoom_info_ = info; }
  ZoomInfo GetZoomInfo() const { return zoom_info_; }
  int GetPicId() const { return id_; }
  const std::wstring& picture_path() const { return path_; }
  DuiLib::CButtonUI* delete_button() const { return delete_; }
  DuiLib::COptionUI* option() const { return option_; }

  void PaintBkImage(HDC hdc) override;

 private:
  DuiLib::COptionUI* option_ = nullptr;
  DuiLib::CButtonUI* delete_ = nullptr;
  const std::wstring& group_;
  ZoomInfo zoom_info_;
  int id_;
  std::wstring path_;
  DuiLib::CPaintManagerUI* notifier_of_ = nullptr;
};
