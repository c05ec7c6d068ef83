/*
 * Builds the text and picture bubbles from XML layouts and sizes them to what they show. The
 * constructors only store their arguments; DoInit does the real work, since the layout, the child
 * controls and the text measurement all need the paint manager. The text bubble also corrects its
 * own position when the list places it.
 */
#include "classroom/ChatListItem.h"

#include <cwchar>

#include "common/chat/ChatPictureSize.h"

namespace DuiLib {

namespace {

// The layout of a bubble, built on the list's paint manager under the item.
CControlUI* BuildLayout(CContainerUI* item, const wchar_t* layout) {
  CDialogBuilder builder;
  CControlUI* root = builder.Create(layout, nullptr, nullptr, item->GetManager(), nullptr);
  if (root) {
    item->Add(root);
  } else {
    item->RemoveAll();
  }
  return root;
}

}  // namespace

ChatListItem::ChatListItem(int kind, const std::wstring& text, const std::wstring& avatar)
    : text_(text), avatar_(avatar), kind_(kind) {}

LPVOID ChatListItem::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"ChatListItem") == 0) return this;
  return CContainerUI::GetInterface(name);
}

void ChatListItem::SizeForText(int measured, SIZE* item, SIZE* text) {
  const int w = measured - 15;
  if (w <= 344) {
    *item = SIZE{w + 116, 58};
    *text = SIZE{w + 40, 38};
    return;
  }
  const double lines = double(w) / 344 + 1;
  const int h = static_cast<int>(lines * 25 + 10);
  *item = SIZE{460, h + 20};
  *text = SIZE{344, h};
}

void ChatListItem::DoInit() {
  BuildLayout(this, kind_ == 1 ? L"chat_list_item_send.xml" : L"chat_list_item_recv.xml");
  head_pic_ = m_pManager ? m_pManager->FindSubControlByName(this, L"head_pic") : nullptr;
  chat_text_ = m_pManager ? m_pManager->FindSubControlByName(this, L"chat_text") : nullptr;
  if (!chat_text_) return;
  chat_text_->SetText(text_.c_str());
  const int measured = CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, text_.c_str(), 0, 0).cx;
  SIZE item{}, text{};
  SizeForText(measured, &item, &text);
  SetFixedHeight(item.cy);
  SetFixedWidth(item.cx);
  chat_text_->SetFixedWidth(text.cx);
  chat_text_->SetFixedHeight(text.cy);
  if (head_pic_ && !avatar_.empty()) head_pic_->SetBkImage(avatar_.c_str());
  if (kind_ == 0) chat_text_->SetBkColor(0xFFFFE6E6);
}

void ChatListItem::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI* parent = GetParent();
  if (kind_ == 0 && parent && GetFixedWidth() > 0) {
    const RECT room = parent->GetPos();
    auto* box = static_cast<CContainerUI*>(parent->GetInterface(_T("Container")));
    const RECT inset = box ? box->GetInset() : RECT{0, 0, 0, 0};
    const int width = rc.right - rc.left;
    // With a right edge of 500, an inset of 10 and a bubble 200 wide placed at 0, the target left
    // is 290, so the bubble moves to 290..490. One already at or past that place is not moved.
    if (room.right - inset.right - width > rc.left) {
      rc.right = room.right - inset.right;
      rc.left = rc.right - width;
    }
  }
  CContainerUI::SetPos(rc, bNeedInvalidate);
}

ChatPicListItem::ChatPicListItem(int kind, const std::wstring& picture, const std::wstring& avatar, bool show_tip)
    : picture_(picture), kind_(kind), avatar_(avatar), show_tip_(show_tip) {}

LPVOID ChatPicListItem::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"ChatPicListItem") == 0) return this;
  return CContainerUI::GetInterface(name);
}

SIZE ChatPicListItem::FitPicture(int width, int height) {
  const double ratio = double(static_cast<unsigned>(height)) / double(static_cast<unsigned>(width));
  // Only the longer side is limited, and a square counts as wide: 400 x 800 has ratio 2 and
  // becomes 150 x 300, while 800 x 400 becomes 300 x 150. A picture below 300 on that side keeps
  // its size.
  if (ratio - 1 > 0.0001) {
    if (height >= 300) return SIZE{static_cast<int>((1 / ratio) * 300), 300};
  } else if (width >= 300) {
    return SIZE{300, static_cast<int>(ratio * 300)};
  }
  return SIZE{width, height};
}

void ChatPicListItem::Heights(int picture_height, bool show_tip, int* row, int* item) {
  ChatPictureHeights(picture_height, show_tip, row, item);
}

void ChatPicListItem::DoInit() {
  BuildLayout(this, kind_ == 1 ? L"chat_list_pic_item_send.xml" : L"chat_list_pic_item_recv.xml");
  if (!m_pManager) return;
  head_pic_ = m_pManager->FindSubControlByName(this, L"head_pic");
  chat_text_ = m_pManager->FindSubControlByName(this, L"chat_text");
  chat_layout_ = m_pManager->FindSubControlByName(this, L"chat_Layout");
  tip_text_ = m_pManager->FindSubControlByName(this, L"tip_text");
  if (tip_text_) tip_text_->SetVisible(show_tip_);
  if (!SizeChatPictureBubble(picture_, FitPicture, show_tip_, chat_text_, chat_layout_, this)) return;
  if (head_pic_ && !avatar_.empty()) head_pic_->SetBkImage(avatar_.c_str());
}

}  // namespace DuiLib
