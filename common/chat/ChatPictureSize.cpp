/*
 * Finds a picture's pixel size and lays out its chat bubble from it. SizeChatPictureBubble reads
 * the size, passes it through the caller's fit function and derives the row and item heights from
 * the fitted height. ReadChatPictureSize tries the quick lookup first and opens the image when
 * that gives no plausible size.
 */
#include "common/chat/ChatPictureSize.h"

#include <memory>

#include "common/PictureInfo.h"
#include "common/string_util.h"
#include "gdi/gdiplus.h"

namespace {

// Takes long long so that GDI+'s unsigned sizes are compared without wrapping to negative.
bool Plausible(long long w, long long h) { return w >= 1 && h >= 1 && w <= 16384 && h <= 16384; }

}  // namespace

bool SizeChatPictureBubble(const std::wstring& picture, SIZE (*fit)(int, int), bool show_tip,
                           DuiLib::CControlUI* picture_control, DuiLib::CControlUI* row, DuiLib::CControlUI* item) {
  int width = 0, height = 0;
  if (!ReadChatPictureSize(picture, &width, &height)) return false;
  const SIZE fitted = fit(width, height);
  if (picture_control) {
    picture_control->SetFixedWidth(fitted.cx);
    picture_control->SetFixedHeight(fitted.cy);
    picture_control->SetBkImage(picture.c_str());
  }
  int row_height = 0, item_height = 0;
  ChatPictureHeights(fitted.cy, show_tip, &row_height, &item_height);
  if (row) row->SetFixedHeight(row_height);
  if (item) item->SetFixedHeight(item_height);
  return true;
}

bool ReadChatPictureSize(const std::wstring& path, int* width, int* height) {
  *width = *height = 0;
  int w = 0, h = 0;
  GetPicWidthHeight(WideToAnsi(path), w, h);
  if (!Plausible(w, h)) {
    // A picture received under another name has its size in its content only.
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromFile(path.c_str()));
    if (!image || image->GetLastStatus() != Gdiplus::Ok) return false;
    w = int(image->GetWidth());
    h = int(image->GetHeight());
    if (!Plausible(image->GetWidth(), image->GetHeight())) return false;
  }
  *width = w;
  *height = h;
  return true;
}

void ChatPictureHeights(int picture_height, bool show_tip, int* row, int* item) {
  const int least = show_tip ? 80 : 60;
  // With the tip, a fitted height of 70 gives row 70 and item 116, while 69 gives row 80 and item
  // 126.
  if (picture_height + 10 >= least) {
    *row = picture_height;
    *item = picture_height + 46;
  } else {
    *row = least;
    *item = show_tip ? 126 : 86;
  }
}
