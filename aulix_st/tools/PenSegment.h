// One segment of handwriting on the logical board (8000 x 5800 units). Its
// 16 bytes are also the wire form of handwriting exchanged with the teacher
// through the zone, so the layout is fixed: little-endian, reserved bytes 0.
#pragma once

#include <windows.h>

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record is read and written as little-endian memory");

// wParam: a PenSegment allocated with malloc; lParam 0. The receiver frees
// the record with free.
constexpr UINT WM_PEN_SEGMENT = WM_USER + 5100;

#pragma pack(push, 1)
struct PenSegment {
  enum State { kMarker = 0, kInk = 1, kHover = 2, kEraser = 3 };
  enum Sender { kTeacher = 0, kStudent = 1 };

  uint8_t reserved0;
  uint8_t page;          // low 8 bits of the 0-based page within the tab
  uint8_t state_tab;     // bits 7-6 state, bits 5-0 tab id
  uint8_t sender_color;  // bits 7-5 sender, bits 4-0 colour index
  uint8_t reserved1[4];
  uint16_t x0;
  uint16_t y0;  // y values include the page's scroll offset
  uint16_t x1;
  uint16_t y1;

  // Keeps the low bits each field has room for. For kEraser the points are
  // the corners of the rectangle to erase.
  static PenSegment Make(int page, int tab_id, int state, int sender, int color, int x0, int y0, int x1, int y1);

  int state() const { return state_tab >> 6; }
  int tab_id() const { return state_tab & 0x3F; }
  int sender() const { return sender_color >> 5; }
  int color() const { return sender_color & 0x1F; }
};
#pragma pack(pop)

static_assert(sizeof(PenSegment) == 16, "the wire form is 16 bytes");
