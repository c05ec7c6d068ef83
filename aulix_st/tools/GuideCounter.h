// How often the three-step classroom guide was counted for a client version,
// kept in the per-user config.ini, section "Guide". UI thread.
#pragma once

#include <string>

// The count before this lesson: 0, 1, 2 for the first three lessons of a
// version (the window shows the guide for 2 or less), then 3 for ever. A
// new version starts over at 0.
int BumpClassroomGuideCount(const std::wstring& version);
