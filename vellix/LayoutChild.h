// Builds a skin layout as the only child of a control: the pen indicator
// and the plain text box are made of one.
#pragma once

#include "UIlib.h"

namespace vellix {

// Built without the window's paint manager, so the layout's own window
// size and fonts leave the window alone. When the layout cannot be built
// the control is left without children; false then.
bool AddLayoutChild(DuiLib::CContainerUI* parent, LPCTSTR layout);

}  // namespace vellix
