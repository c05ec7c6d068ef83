// X key symbols as virtual keys and as text.
#include "x11_backend.h"

#include <X11/keysym.h>

namespace win32_detail {
namespace x11 {

namespace {

// One row of the symbol-to-virtual-key table. The mapping runs one way: several symbols may share
// a virtual key, as XK_Return and XK_KP_Enter share VK_RETURN, so a symbol can't be recovered from
// its key.
struct KeyEntry {
  KeySym sym;
  UINT vk;
};

// Holds just the symbols that KeysymToVk's ranges don't cover. Modifiers keep their left or right
// code here because key state is recorded per side; HandleKeyLocked folds them with GenericVk for
// the message. Punctuation is listed by one symbol per key, so XK_colon has no row and
// Shift+semicolon resolves through the unshifted symbol.
const KeyEntry kKeys[] = {
    {XK_BackSpace, VK_BACK},     {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
    {XK_Clear, VK_CLEAR},        {XK_Return, VK_RETURN},     {XK_KP_Enter, VK_RETURN},
    {XK_Pause, VK_PAUSE},        {XK_Caps_Lock, VK_CAPITAL}, {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},        {XK_Prior, VK_PRIOR},       {XK_Next, VK_NEXT},
    {XK_End, VK_END},            {XK_Home, VK_HOME},         {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},              {XK_Right, VK_RIGHT},       {XK_Down, VK_DOWN},
    {XK_Select, VK_SELECT},      {XK_Print, VK_SNAPSHOT},    {XK_Execute, VK_EXECUTE},
    {XK_Insert, VK_INSERT},      {XK_Delete, VK_DELETE},     {XK_Help, VK_HELP},
    {XK_Super_L, VK_LWIN},       {XK_Super_R, VK_RWIN},      {XK_Menu, VK_APPS},
    {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Add, VK_ADD},      {XK_KP_Separator, VK_SEPARATOR},
    {XK_KP_Subtract, VK_SUBTRACT}, {XK_KP_Decimal, VK_DECIMAL}, {XK_KP_Divide, VK_DIVIDE},
    {XK_KP_Home, VK_HOME},       {XK_KP_End, VK_END},        {XK_KP_Left, VK_LEFT},
    {XK_KP_Right, VK_RIGHT},     {XK_KP_Up, VK_UP},          {XK_KP_Down, VK_DOWN},
    {XK_KP_Prior, VK_PRIOR},     {XK_KP_Next, VK_NEXT},      {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},   {XK_Num_Lock, VK_NUMLOCK},  {XK_Scroll_Lock, VK_SCROLL},
    {XK_Shift_L, VK_LSHIFT},     {XK_Shift_R, VK_RSHIFT},    {XK_Control_L, VK_LCONTROL},
    {XK_Control_R, VK_RCONTROL}, {XK_Alt_L, VK_LMENU},       {XK_Alt_R, VK_RMENU},
    {XK_Meta_L, VK_LMENU},       {XK_ISO_Level3_Shift, VK_RMENU},
    {XK_semicolon, VK_OEM_1},    {XK_equal, VK_OEM_PLUS},    {XK_comma, VK_OEM_COMMA},
    {XK_minus, VK_OEM_MINUS},    {XK_period, VK_OEM_PERIOD}, {XK_slash, VK_OEM_2},
    {XK_grave, VK_OEM_3},        {XK_bracketleft, 0xDB},     {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},     {XK_apostrophe, 0xDE},
};

}  // namespace

// Both letter cases give the same key: XK_c and XK_C become 'A' + 2, which is 'C'. Case matters
// only for text, which KeysymToUtf32 handles.
UINT KeysymToVk(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<UINT>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<UINT>('0' + (sym - XK_0));
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (sym - XK_KP_0));
  if (sym >= XK_F1 && sym <= XK_F12) return static_cast<UINT>(VK_F1 + (sym - XK_F1));
  for (const KeyEntry& k : kKeys)
    if (k.sym == sym) return k.vk;
  // Zero means no virtual key. HandleKeyLocked then tries the shifted symbol, and drops the event
  // if that gives zero too.
  return 0;
}

// Unlike KeysymToVk this keeps case, so callers pass the symbol with modifiers applied. Zero means
// the key types nothing, and no character message follows its key message.
uint32_t KeysymToUtf32(KeySym sym) {
  // Latin-1 key symbols are their own code points; 0x01xxxxxx carries any
  // other code point directly.
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<uint32_t>(sym);
  // For example 0x010020AC gives 0x20AC. The low 24 bits aren't range-checked here; PostChars
  // skips surrogates and values above 0x10FFFF.
  if ((sym & 0xFF000000UL) == 0x01000000UL) return static_cast<uint32_t>(sym & 0x00FFFFFF);
  switch (sym) {
    case XK_BackSpace: return 0x08;
    case XK_Tab:
    case XK_ISO_Left_Tab: return 0x09;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Escape: return 0x1B;
    case XK_KP_Space: return 0x20;
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    // The symbol's value already equals its code point, but it lies outside both ranges above and
    // needs its own case.
    case XK_EuroSign: return 0x20AC;
    default: break;
  }
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<uint32_t>('0' + (sym - XK_KP_0));
  return 0;
}

// Sets bit 24 of the key message's lparam, which separates keys sharing a virtual key: XK_KP_Enter
// from XK_Return, XK_Home from XK_KP_Home, and right Control from left once GenericVk has merged
// them.
bool IsExtendedKey(KeySym sym) {
  switch (sym) {
    case XK_Insert: case XK_Delete: case XK_Home: case XK_End: case XK_Prior: case XK_Next:
    case XK_Left: case XK_Right: case XK_Up: case XK_Down: case XK_Control_R: case XK_Alt_R:
    case XK_KP_Enter: case XK_KP_Divide: case XK_Num_Lock: case XK_Print: case XK_Super_L:
    case XK_Super_R: case XK_Menu:
      return true;
    default:
      return false;
  }
}

}  // namespace x11
}  // namespace win32_detail
