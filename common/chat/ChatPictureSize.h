// The size of a chat picture and of its bubble, shared by both chats'
// picture bubbles.
#pragma once

#include <string>

#include "UIlib.h"

// The picture's pixel size: from its header when its name ends in "jpg" or
// "png", otherwise (or when that finds none) from its decoded content.
// False, both 0, when neither gives a size within 1..16384.
bool ReadChatPictureSize(const std::wstring& path, int* width, int* height);

// The picture row's and the bubble's heights for a fitted picture height:
// the row never under 80 pixels with the tip line shown, 60 without.
void ChatPictureHeights(int picture_height, bool show_tip, int* row, int* item);

// A picture bubble built from its layout, sized for its picture: the
// picture control at the size `fit` gives, showing the picture, the row and
// the item at ChatPictureHeights. False, nothing sized, when the picture
// has no size.
bool SizeChatPictureBubble(const std::wstring& picture, SIZE (*fit)(int width, int height), bool show_tip,
                           DuiLib::CControlUI* picture_control, DuiLib::CControlUI* row, DuiLib::CControlUI* item);
