#include "windows/review_ink_tools.h"

#include <algorithm>

#include "common/string_util.h"
#include "whiteboard/ui_view_picture.h"

using namespace DuiLib;

namespace review_tools {
namespace {

struct ColourImages {
  const wchar_t* mouse_selected;
  const wchar_t* mouse_selected_hot;
  const wchar_t* pen;
  const wchar_t* pen_hot;
};
constexpr ColourImages kColourImages[] = {
    {L"images/tools_bar/icon_mousewriting_red.png", L"images/tools_bar/icon_mousewriting_red_hover.png",
     L"images/tools_bar/icon_line_red.png", L"images/tools_bar/icon_line_red_hover.png"},
    {L"images/tools_bar/icon_mousewriting_black.png", L"images/tools_bar/icon_mousewriting_black_hover.png",
     L"images/tools_bar/icon_line_black.png", L"images/tools_bar/icon_line_black_hover.png"},
    {L"images/tools_bar/icon_mousewriting_green.png", L"images/tools_bar/icon_mousewriting_green_hover.png",
     L"images/tools_bar/icon_line_green.png", L"images/tools_bar/icon_line_green_hover.png"},
    {L"images/tools_bar/icon_mousewriting_org.png", L"images/tools_bar/icon_mousewriting_org_hover.png",
     L"images/tools_bar/icon_line_org.png", L"images/tools_bar/icon_line_org_hover.png"},
};

bool KnownColour(int colour) { return colour >= 1 && colour <= 4; }

}  // namespace

void SetMouseIcon(COptionUI* option, int colour) {
  if (!option || !KnownColour(colour)) return;
  const ColourImages& images = kColourImages[colour - 1];
  option->SetNormalImage(L"images/tools_bar/icon_mousewriting_unselect.png");
  option->SetHotImage(L"images/tools_bar/icon_mousewriting_unselect_hover.png");
  option->SetSelectedImage(images.mouse_selected);
  option->SetAttribute(L"selectedhotimage", images.mouse_selected_hot);
}

void SetPenIcon(COptionUI* option, int colour, bool connected, SetSizecolorWnd* popup) {
  if (!option) return;
  if (!connected) {
    option->SetNormalImage(kPenDisconnectedIcon);
    option->SetHotImage(kPenDisconnectedIcon);
    option->SetSelectedImage(kPenDisconnectedIcon);
    if (popup && IsWindowVisible(popup->GetHWND())) popup->ShowWindow(false, false);
    return;
  }
  if (!KnownColour(colour)) return;
  const ColourImages& images = kColourImages[colour - 1];
  option->SetNormalImage(images.pen);
  option->SetSelectedImage(images.pen);
  option->SetHotImage(images.pen_hot);
}

SetSizecolorWnd* ShowColourPopup(SetSizecolorWnd* popup, HWND owner, SetSizecolorWnd::Delegate* delegate,
                                 COptionUI* option, int mode, const int* colour) {
  if (!option) return popup;
  if (!popup) {
    popup = new SetSizecolorWnd(mode, delegate);
    popup->Create(owner, L"", WS_POPUP, WS_EX_TOOLWINDOW);
    popup->hot_rects().push_back(RECT{-12, 6, 2, 29});
  } else {
    popup->set_mode(mode);
    if (popup->title()) popup->title()->SetText(mode == 1 ? L"数码板书写" : L"鼠标书写");
  }
  const RECT pos = option->GetPos();
  POINT corner{pos.left, pos.top};
  ClientToScreen(owner, &corner);
  SetWindowPos(popup->GetHWND(), nullptr, corner.x - 52, corner.y - 60, 136, 60, SWP_NOZORDER | SWP_NOACTIVATE);
  popup->ShowWindow(true, false);
  if (mode == 1) InvalidateRect(popup->GetHWND(), nullptr, TRUE);
  popup->SelectColor(static_cast<unsigned>(*colour));
  return popup;
}

void FillSegment(InkCommand* command, int page, bool writing, bool pen, int colour, const PenStrokePoint& from, int x,
                 int y) {
  command->pageNum = static_cast<uint8_t>(page);
  command->status_bits = static_cast<uint8_t>((writing ? InkCommand::kLine : InkCommand::kHover) << 6);
  command->role_color = static_cast<uint8_t>((colour & 0x1F) | (pen ? 0x20 : 0));
  command->x1 = static_cast<uint16_t>(from.x);
  command->y1 = static_cast<uint16_t>(from.y);
  command->x2 = static_cast<uint16_t>(x);
  command->y2 = static_cast<uint16_t>(y);
}

PenPointRecord MousePoint(const PaperMapper& mapper, bool button_down, int x, int y) {
  float px = 0, py = 0;
  mapper.ViewToPaper(static_cast<float>(x), static_cast<float>(y), &px, &py);
  return PenPointRecord{static_cast<int32_t>(std::max(px, 0.0f)), static_cast<int32_t>(std::max(py, 0.0f)),
                        button_down ? PenPointRecord::kMove : PenPointRecord::kHover};
}

ui_view_picture* ShowInViewer(ui_view_picture* viewer, const std::string& path, int zoom_bar_mode) {
  if (viewer && IsWindow(viewer->GetHWND())) {
    viewer->LoadPicture(::Utf8ToWide(path));
    viewer->ShowWithChildren(true);
    if (viewer->surface) viewer->surface->FitPicture();
    return viewer;
  }
  viewer = new ui_view_picture(::Utf8ToWide(path), zoom_bar_mode);
  viewer->hide_on_close = 1;
  if (!viewer->Create(nullptr, L"", ui_view_picture::kPopupStyle, 0)) return nullptr;
  viewer->CenterWindow();
  viewer->ShowWindow(true, true);
  return viewer;
}

}  // namespace review_tools
