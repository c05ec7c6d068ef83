// The classroom's one way to make its courseware board.
#pragma once

#include <string>

#include "whiteboard/WhiteBoard.h"

// The picture board for courseware type 0, the HTML5 board for any other.
WhiteBoard* CreateWhiteBoard(int courseware_type, const std::string& course_id);
