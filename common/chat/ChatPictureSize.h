// The size of a chat picture and of its bubble, shared by both chats'
// picture bubbles.
#pragma once

#include <string>

// The picture's pixel size: from its header when its name ends in "jpg" or
// "png", otherwise (or when that finds none) from its decoded content.
// False, both 0, when neither gives a size within 1..16384.
bool ReadChatPictureSize(const std::wstring& path, int* width, int* height);

// The picture row's and the bubble's heights for a fitted picture height:
// the row never under 80 pixels with the tip line shown, 60 without.
void ChatPictureHeights(int picture_height, bool show_tip, int* row, int* item);
