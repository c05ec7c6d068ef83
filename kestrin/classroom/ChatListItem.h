// The chat's conversation bubbles: a text message and a picture, each
// built from its layout when the list adds it, sized to its text or
// picture, with the sender's avatar.
#pragma once

#include <UIlib.h>

#include <string>

namespace DuiLib {

class ChatListItem : public CContainerUI, public INotifyUI {
 public:
  // kind 1: the teacher's ("chat_list_item_send.xml", avatar left); 0: the
  // student's own ("chat_list_item_recv.xml", avatar right).
  ChatListItem(int kind, const std::wstring& text, const std::wstring& avatar);
  LPCTSTR GetClass() const override { return _T("ChatListItem"); }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override { return 0; }
  void DoInit() override;
  void Notify(TNotifyUI&) override {}
  // The student's own bubbles stand at the list's right edge.
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

  // The bubble's sizes for a text measured `measured` pixels wide.
  static void SizeForText(int measured, SIZE* item, SIZE* text);

 private:
  CControlUI* head_pic_ = nullptr;
  CControlUI* chat_text_ = nullptr;
  std::wstring text_;
  std::wstring avatar_;
  int kind_;
};

class ChatPicListItem : public CContainerUI, public INotifyUI {
 public:
  ChatPicListItem(int kind, const std::wstring& picture, const std::wstring& avatar, bool show_tip);
  LPCTSTR GetClass() const override { return _T("ChatPicListItem"); }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override { return 0; }
  void DoInit() override;
  void Notify(TNotifyUI&) override {}

  // A picture's size in its bubble: at most 300 on its longer side.
  static SIZE FitPicture(int width, int height);
  // The row's and the item's heights for a fitted picture height.
  static void Heights(int picture_height, bool show_tip, int* row, int* item);

 private:
  std::wstring picture_;
  int kind_;
  std::wstring avatar_;
  CControlUI* head_pic_ = nullptr;
  CControlUI* chat_text_ = nullptr;
  CControlUI* chat_layout_ = nullptr;
  CControlUI* tip_text_ = nullptr;
  bool show_tip_;
};

}  // namespace DuiLib
