// The tool row and ink of the review windows that write on pictures (the
// notes window and the homework marking window): the pen and mouse option
// icons by colour, the colour popup at an option, one stroke segment as an
// InkCommand, the mouse's point on the paper, and the picture viewer that
// enlarges a picture copy. Colour codes: 1 red, 2 black, 3 green, 4 orange.
// UI thread.
#pragma once

#include <windows.h>

#include <string>

#include "UIlib.h"
#include "whiteboard/InkCommand.h"
#include "whiteboard/PaperMapper.h"
#include "whiteboard/PenPointRecord.h"
#include "windows/SetSizecolorWnd.h"

class ui_view_picture;

namespace review_tools {

constexpr const wchar_t* kPenDisconnectedIcon = L"images/classroom/icon_pen_disc.png";

// The mouse option's images for the colour; another value changes nothing.
void SetMouseIcon(DuiLib::COptionUI* option, int colour);
// The pen option's images: the disconnected icon (and a visible popup
// hidden) without a pen, else by the colour.
void SetPenIcon(DuiLib::COptionUI* option, int colour, bool connected, SetSizecolorWnd* popup);

// Shows the colour popup of `mode` (1 pen "数码板书写", 2 mouse "鼠标书写")
// at the option's corner + (-52, -60), 136 x 60, with `*colour` checked;
// creates it (owned by `owner`) when `popup` is null. A new popup reports
// its first swatch to the delegate as it is made, so `*colour` is read
// after that. The popup shown.
SetSizecolorWnd* ShowColourPopup(SetSizecolorWnd* popup, HWND owner, SetSizecolorWnd::Delegate* delegate,
                                 DuiLib::COptionUI* option, int mode, const int* colour);

// One segment from `from` to (x, y): byte 1 the page (low 8 bits), byte 2
// 0x40 written or 0x80 pointer, byte 3 the colour with 0x20 for the pen.
void FillSegment(InkCommand* command, int page, bool writing, bool pen, int colour, const PenStrokePoint& from, int x,
                 int y);

// A mouse position of the writing area as a pen point on its paper (each
// coordinate 0 when negative): a move with the left button down writes,
// one without hovers.
PenPointRecord MousePoint(const PaperMapper& mapper, bool button_down, int x, int y);

// Shows the picture file in `viewer`, or in a new one made with
// `zoom_bar_mode`, centred and kept for reuse (hidden on close). The viewer,
// null when none could be made.
ui_view_picture* ShowInViewer(ui_view_picture* viewer, const std::string& path, int zoom_bar_mode);

}  // namespace review_tools
