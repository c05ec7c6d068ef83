// The classroom chat's bubbles, one list item each: a text message sized
// by its text's width, and a picture sized by the picture (at most 300 on
// its longer side). Each builds its content from its layout when the list
// adds it; the student's own bubbles stand at the list's right edge.
#pragma once

#include <string>

#include "UIlib.h"

namespace DuiLib {

class ChatListItemNew : public CContainerUI, public INotifyUI {
 public:
  static constexpr int kOneLineWidth = 156;

  // `name` is UTF-8.
  ChatListItemNew(bool sent, const std::wstring& text, const std::string& name);
  LPCTSTR GetClass() const override { return _T("ChatListItemNew"); }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override { return 0; }
  void DoInit() override;
  void Notify(TNotifyUI&) override {}
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

  // The item's and the text control's sizes for a text `measured` pixels wide.
  static void SizeForText(int measured, SIZE* item, SIZE* text);

 private:
  std::wstring text_;
  std::wstring name_;
  bool sent_;
  CControlUI* text_control_ = nullptr;
  CControlUI* name_control_ = nullptr;
};

class ChatPicListItem : public CContainerUI, public INotifyUI {
 public:
  ChatPicListItem(bool received, const std::wstring& picture, const std::wstring& name, bool show_tip);
  LPCTSTR GetClass() const override { return _T("ChatPicListItem"); }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override { return 0; }
  void DoInit() override;
  void Notify(TNotifyUI&) override {}

  // The picture's shown size: at most 300 x 300, its shape kept.
  static SIZE FitPicture(int width, int height);
  CControlUI* picture_button() const { return chat_text_; }

 private:
  std::wstring picture_;
  bool received_;
  std::wstring name_;
  bool show_tip_;
  CControlUI* head_pic_ = nullptr;
  CControlUI* chat_text_ = nullptr;
  CControlUI* chat_layout_ = nullptr;
  CControlUI* tip_text_ = nullptr;
  CControlUI* name_label_ = nullptr;
};

}  // namespace DuiLib
