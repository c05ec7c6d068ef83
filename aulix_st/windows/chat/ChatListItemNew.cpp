/*
 * Builds the two kinds of chat bubble from their XML layouts and fixes their sizes. In DoInit each
 * item creates its layout as a child, looks up the named controls inside it, fills them from the
 * values its constructor stored, and then sizes itself. Text bubbles are measured in pixels first,
 * and SizeForText turns that width into bubble sizes; picture bubbles hand FitPicture to a shared
 * sizing helper. Sent text bubbles are also moved to the right whenever the list positions them.
 */
#include "windows/chat/ChatListItemNew.h"

#include <cwchar>

#include "common/chat/ChatPictureSize.h"
#include "common/string_util.h"

namespace DuiLib {

namespace {

// The chat window's font of message texts.
constexpr int kTextFont = 4;

// The layout of a bubble, built on the list's paint manager under the item;
// a layout that does not build leaves the item empty.
void BuildLayout(CContainerUI* item, const wchar_t* layout) {
  CDialogBuilder builder;
  if (CControlUI* root = builder.Create(layout, nullptr, nullptr, item->GetManager(), nullptr)) item->Add(root);
}

// Own bubbles stand at the right edge of the list's room, left of its
// scroll bar while it shows.
RECT AtRightEdge(CControlUI* item, RECT rc, int width) {
  // With the parent's right edge at 300, no inset, a visible scroll bar 10 wide and a bubble 224
  // wide, the bubble spans 66 to 290. Top and bottom stay as given, and if the bubble would not
  // start right of rc.left, the rectangle is returned unchanged.
  CControlUI* parent = item->GetParent();
  if (!parent || width <= 0) return rc;
  auto* box = static_cast<CContainerUI*>(parent->GetInterface(_T("Container")));
  const RECT inset = box ? box->GetInset() : RECT{0, 0, 0, 0};
  int right = parent->GetPos().right - inset.right;
  if (CScrollBarUI* bar = box ? box->GetVerticalScrollBar() : nullptr; bar && bar->IsVisible())
    right -= bar->GetFixedWidth();
  if (right - width > rc.left) {
    rc.right = right;
    rc.left = right - width;
  }
  return rc;
}

}  // namespace

ChatListItemNew::ChatListItemNew(bool sent, const std::wstring& text, const std::string& name)
    : text_(text), name_(::Utf8ToWide(name)), sent_(sent) {}

LPVOID ChatListItemNew::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"ChatListItemNew") == 0) return this;
  return CContainerUI::GetInterface(name);
}

// Up to 156 pixels the text stays on one line and its control hugs it with 24 pixels to spare.
// Beyond that the width is fixed at 180 and the height grows by 26 a line: 157 gives 157 / 156 + 1
// = 2 lines, so the text is 180 x 68 and the item 224 x 98. An exact multiple gets a spare line:
// 312 counts as 3.
void ChatListItemNew::SizeForText(int measured, SIZE* item, SIZE* text) {
  if (measured <= kOneLineWidth) {
    *item = SIZE{224, 70};
    *text = SIZE{measured + 24, 36};
    return;
  }
  const int lines = measured / kOneLineWidth + 1;
  const int height = lines * 26 + 16;
  *text = SIZE{180, height};
  *item = SIZE{224, height + 30};
}

void ChatListItemNew::DoInit() {
  BuildLayout(this, sent_ ? L"chat_list_item_send_new.xml" : L"chat_list_item_recv_new.xml");
  if (!m_pManager) return;
  name_control_ = m_pManager->FindSubControlByName(this, L"name_label");
  text_control_ = m_pManager->FindSubControlByName(this, L"chat_text");
  if (name_control_) {
    name_control_->SetAttribute(L"font", L"0");
    name_control_->SetText(sent_ ? L"我" : name_.c_str());
  }
  if (!text_control_) return;
  // This must name the same font as kTextFont, or the width measured below would not match the
  // text drawn.
  text_control_->SetAttribute(L"font", L"4");
  text_control_->SetText(text_.c_str());
  const int measured =
      CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, text_.c_str(), kTextFont, DT_SINGLELINE).cx;
  SIZE item{}, text{};
  SizeForText(measured, &item, &text);
  SetFixedWidth(item.cx);
  SetFixedHeight(item.cy);
  text_control_->SetFixedWidth(text.cx);
  text_control_->SetFixedHeight(text.cy);
}

void ChatListItemNew::SetPos(RECT rc, bool bNeedInvalidate) {
  CContainerUI::SetPos(sent_ ? AtRightEdge(this, rc, rc.right - rc.left) : rc, bNeedInvalidate);
}

ChatPicListItem::ChatPicListItem(bool received, const std::wstring& picture, const std::wstring& name, bool show_tip)
    : picture_(picture), received_(received), name_(name), show_tip_(show_tip) {}

LPVOID ChatPicListItem::GetInterface(LPCTSTR name) {
  if (name && std::wcscmp(name, L"ChatPicListItem") == 0) return this;
  return CContainerUI::GetInterface(name);
}

// Only the longer side is tested, and a square takes the width branch: 600 x 300 becomes 300 x
// 150, and 300 x 600 becomes 150 x 300. Smaller pictures keep their size, never enlarged. The
// width must not be 0, since it divides.
SIZE ChatPicListItem::FitPicture(int width, int height) {
  const float ratio = float(height) / float(width);
  if (ratio - 1 > 0.0001f) {
    if (height >= 300) return SIZE{int((1 / ratio) * 300), 300};
  } else if (width >= 300) {
    return SIZE{300, int(ratio * 300)};
  }
  return SIZE{width, height};
}

void ChatPicListItem::DoInit() {
  BuildLayout(this, received_ ? L"chat_list_pic_item_recv.xml" : L"chat_list_pic_item_send.xml");
  if (!m_pManager) return;
  head_pic_ = m_pManager->FindSubControlByName(this, L"head_pic");
  chat_text_ = m_pManager->FindSubControlByName(this, L"chat_text");
  chat_layout_ = m_pManager->FindSubControlByName(this, L"chat_Layout");
  tip_text_ = m_pManager->FindSubControlByName(this, L"tip_text");
  name_label_ = m_pManager->FindSubControlByName(this, L"name_label");
  if (tip_text_) tip_text_->SetVisible(show_tip_);
  if (name_label_) name_label_->SetText(name_.c_str());
  SizeChatPictureBubble(picture_, FitPicture, show_tip_, chat_text_, chat_layout_, this);
}

}  // namespace DuiLib
