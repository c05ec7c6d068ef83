// A plain text box: a rich-edit control from "edit_box.xml" that grows
// with its text. Its record adds the point and the text to the base
// record; its reader takes only those.
#pragma once

#include "ToolBase.h"

namespace vellix {

class MainCanvas;

class CTextToolUI : public PlacedContainerUI, public DuiLib::INotifyUI, public ToolBase {
 public:
  CTextToolUI();
  ~CTextToolUI() override;
  LPCTSTR GetClass() const override { return _T("TextToolUI"); }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override { return UIFLAG_SETCURSOR; }
  void DoInit() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void SetMinWidth(int cx) override;
  void SetMouseEnabled(bool enable = true) override;
  void PaintBorder(HDC hDC) override;

  void ToJson(Json::Value* out) override;
  bool FromJson(const Json::Value& record) override;
  void MoveBy(int dx, int dy) override;
  void SetOffset(int offset) override;
  void SetScale(float scale) override;
  int HitTest(int x, int y) override;
  void SetState(int state) override;
  DuiLib::CControlUI* Control() override { return this; }
  void Place(const RECT& rc) override { PlaceRect(rc); }

  // The window whose bounds the box grows within; without one, the root.
  void SetOwner(MainCanvas* owner) { owner_ = owner; }
  // Grows or shrinks the box to its text, inside the window's bounds.
  void FitToText();

  DuiLib::CRichEditUI* editor() const { return editor_; }
  const DuiLib::CDuiString& snapshot() const { return snapshot_; }
  POINT point() const { return point_; }
  void set_point(POINT pt) { point_ = pt; }
  int min_width() const { return min_width_; }

 private:
  int FontSize() const;
  void ApplyEditorFont();

  DuiLib::CRichEditUI* editor_ = nullptr;
  DuiLib::CControlUI* mask_ = nullptr;
  DuiLib::CDuiString snapshot_;
  POINT point_{0, 0};
  int min_width_ = 0;
  MainCanvas* owner_ = nullptr;
  DuiLib::CPaintManagerUI* notifier_of_ = nullptr;
};

}  // namespace vellix
