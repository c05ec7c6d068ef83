/*
 * Builds a vertical list of single-choice options, one per name, and turns an option's control
 * name back into its index. Build writes the index behind a fixed prefix and EntryIndex reads it
 * out, so both depend on the same prefix. LastEqual finds an index by text, in the form Build
 * takes as its selection.
 */
#include "common/ui/DeviceList.h"

#include <cwctype>

using namespace DuiLib;

namespace device_list {

namespace {

constexpr wchar_t kPrefix[] = L"device_";
// Characters in kPrefix without the terminator; the two must change together.
constexpr size_t kPrefixLength = 7;

CControlUI* Spacer() {
  auto* c = new CControlUI;
  c->SetFixedHeight(3);
  return c;
}

std::wstring MarkImage(const std::wstring& folder, const wchar_t* state) {
  return L"file='" + folder + L"click on_" + state + L".png' dest='0,0,14,14'";
}

}  // namespace

int EntryIndex(const std::wstring& name) {
  // One to nine digits may follow the prefix: 999999999 still fits an int, so the sum below cannot
  // overflow.
  if (name.size() <= kPrefixLength || name.size() > kPrefixLength + 9 || name.compare(0, kPrefixLength, kPrefix) != 0)
    return -1;
  int n = 0;
  for (size_t i = kPrefixLength; i < name.size(); ++i) {
    if (!std::iswdigit(name[i])) return -1;
    // For "device_12", n goes 0, 1, 12.
    n = n * 10 + (name[i] - L'0');
  }
  return n;
}

int LastEqual(const std::vector<std::wstring>& names, const std::wstring& wanted) {
  int found = -1;
  // Runs to the end so that the last duplicate wins: "a" in {a, b, a} gives 2.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted) found = static_cast<int>(i);
  return found;
}

void Build(CVerticalLayoutUI* list, const std::vector<std::wstring>& names, int selected,
           const std::wstring& mark_folder) {
  if (!list) return;
  list->RemoveAll();
  const std::wstring normal = MarkImage(mark_folder, L"normal"), focus = MarkImage(mark_folder, L"focus"),
                     hover = MarkImage(mark_folder, L"hover");
  for (size_t i = 0; i < names.size(); ++i) {
    auto* row = new CVerticalLayoutUI;
    row->SetFixedHeight(20);
    row->SetBorderRound(SIZE{20, 20});
    row->Add(Spacer());
    auto* option = new COptionUI;
    const std::wstring& name = names[i];
    option->SetToolTip(name.c_str());
    option->SetText(name.c_str());
    option->SetName((kPrefix + std::to_wstring(i)).c_str());
    option->SetGroup(L"0");
    option->SetFixedHeight(16);
    option->SetFixedWidth(120);
    option->SetAttribute(L"endellipsis", L"true");
    option->SetAttribute(L"font", L"5");
    option->SetAttribute(L"textcolor", L"#FF66686E");
    option->SetAttribute(L"align", L"left");
    // The mark ends at x = 14, so text starting at 20 stays clear of it.
    option->SetAttribute(L"textpadding", L"20,0,4,0");
    option->SetNormalImage(normal.c_str());
    option->SetSelectedImage(focus.c_str());
    option->SetHotImage(hover.c_str());
    row->Add(option);
    row->Add(Spacer());
    list->Add(row);
    list->Add(Spacer());
    // A selected value of -1 matches no row and leaves the list without a selection.
    if (static_cast<int>(i) == selected) option->Selected(true, false);
  }
}

}  // namespace device_list
