/*
 * Builds a selectable picture tile from an option and a floating delete button. The tile listens
 * to the paint manager, picks out messages from its own two children and sends them on under its
 * own name, so a listener deals with tiles and not with their parts. The picture is drawn from its
 * file as the tile's background, beneath both children.
 */
#include "controls/PictureUI.h"

#include <memory>

#include "gdi/gdiplus.h"

using namespace DuiLib;

CPictureUI::CPictureUI(const std::wstring& group, int id) : group_(group), id_(id) {}

CPictureUI::~CPictureUI() {
  // Uses the manager that was registered with, which must still be alive when the tile is
  // destroyed.
  if (notifier_of_) notifier_of_->RemoveNotifier(this);
}

LPVOID CPictureUI::GetInterface(LPCTSTR name) {
  if (name && CDuiString(name).CompareNoCase(L"CPictureUI") == 0) return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

void CPictureUI::DoInit() {
  if (m_pManager && !notifier_of_) {
    m_pManager->AddNotifier(this);
    notifier_of_ = m_pManager;
  }
  option_ = new COptionUI;
  option_->SetFixedWidth(kWidth);
  option_->SetFixedHeight(kHeight);
  option_->SetGroup(group_.c_str());
  option_->SetBorderSize(2);
  option_->SetBorderColor(kBorderColor);
  // Alpha 0 in both states, so the option does not cover the picture painted beneath it.
  option_->SetBkColor(0x00FFFFFF);
  option_->SetSelectedBkColor(0x00FFFFFF);

  delete_ = new CButtonUI;
  delete_->SetFixedWidth(24);
  delete_->SetFixedHeight(24);
  delete_->SetAttribute(L"normalimage", L"images/picture_viwer/delete_normal.png");
  delete_->SetAttribute(L"hotimage", L"images/picture_viwer/delete_hover.png");
  delete_->SetFloat(true);

  SetFixedWidth(kWidth);
  SetFixedHeight(kHeight);
  Add(option_);
  Add(delete_);
  SetPadding(RECT{20, 20, 0, 0});
  // The button takes x 186 to 210 and y 126 to 150: 24 by 24 pixels, 10 away from the right and
  // bottom edges of the 220 x 160 tile.
  delete_->SetAttribute(L"pos", L"186,126,210,150");
}

void CPictureUI::Notify(TNotifyUI& msg) {
  if (!m_pManager || !msg.pSender) return;
  if (msg.pSender == delete_ && msg.sType == DUI_MSGTYPE_CLICK) {
    m_pManager->SendNotify(this, L"pic_option_delete");
  } else if (msg.pSender == option_ && msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
    m_pManager->SendNotify(this, L"pic_option_click");
  }
}

void CPictureUI::SetOptBorderColor(DWORD colour) {
  if (option_) option_->SetBorderColor(colour);
}

void CPictureUI::SetBkImage(const std::wstring& path) {
  path_ = path;
  Invalidate();
}

// Returns the option's own image, not the path given to SetBkImage; picture_path has that one.
LPCTSTR CPictureUI::GetBkImage() const { return option_ ? option_->GetBkImage() : L""; }

bool CPictureUI::IsSelected() const { return option_ && option_->IsSelected(); }

void CPictureUI::Selected(bool selected) {
  if (option_) option_->Selected(selected);
}

void CPictureUI::PaintBkImage(HDC hdc) {
  // Read on every paint: the editor rewrites the file as the student works.
  if (path_.empty()) return;
  // GDI+ keeps the file locked while the Image lives. Freeing it at the end of each paint lets the
  // file be written again in between.
  std::unique_ptr<Gdiplus::Image> picture(Gdiplus::Image::FromFile(path_.c_str()));
  if (!picture || picture->GetLastStatus() != Gdiplus::Ok) return;
  Gdiplus::Graphics graphics(hdc);
  graphics.DrawImage(picture.get(), m_rcItem.left, m_rcItem.top, m_rcItem.right - m_rcItem.left,
                     m_rcItem.bottom - m_rcItem.top);
}
