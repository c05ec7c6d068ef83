// The device popups' list: one round option per device name, named
// "device_<index>", and the popup's size for it. One source, compiled into
// each deliverable against its own copy of the kit.
#pragma once

#include <string>
#include <vector>

#include "UIlib.h"

namespace device_list {

constexpr int kPopupWidth = 140;

// The index in an option name "device_<digits>"; -1 for any other name.
int EntryIndex(const std::wstring& name);
// The index of the last name equal to `wanted`; -1 when none is.
int LastEqual(const std::vector<std::wstring>& names, const std::wstring& wanted);
// Empties `list` and fills it with the names, the option at `selected`
// selected; the marks are "<mark_folder>click on_normal.png" and its
// "_focus" (selected) and "_hover" forms.
void Build(DuiLib::CVerticalLayoutUI* list, const std::vector<std::wstring>& names, int selected,
           const std::wstring& mark_folder);
// The popup's height for that many entries.
inline int PopupHeight(size_t count) { return static_cast<int>(count) * 22 + 24; }

}  // namespace device_list
