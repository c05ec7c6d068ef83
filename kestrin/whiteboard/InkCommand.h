// One pen event on one courseware page, the 16-byte record in which
// handwriting travels through the lesson: the whiteboards build it, the
// zone carries it, lesson pen files store it, and every writing area and
// replay reads it. Little-endian. Bytes 0 and 4..7 and the low six bits of
// byte 2 are written as 0 and never read.
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ink commands are read in place as little-endian");

struct InkCommand {
  enum PenStatus { kPosition = 0, kLine = 1, kHover = 2, kErase = 3 };
  enum Role { kTeacher = 0, kStudent = 1 };

  uint8_t reserved = 0;
  uint8_t pageNum = 0;
  uint8_t status_bits = 0;  // penStatus in bits 7..6
  uint8_t role_color = 0;   // role in bits 7..5, color (0..31) in bits 4..0
  uint8_t reserved2[4] = {0, 0, 0, 0};
  // Paper units: x 0..6900, y from the page's top (-101.25, which the
  // record cannot carry) to 4901.25. An erase rectangle's corners are
  // (x1, y1) top-left and (x2, y2) bottom-right.
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  int penStatus() const { return status_bits >> 6; }
  int role() const { return role_color >> 5; }
  int color() const { return role_color & 0x1F; }
  void set_role(int role) { role_color = static_cast<uint8_t>(color() | (role << 5)); }

  // Every sender builds its records here. Values out of their fields' range
  // keep their low bits.
  static InkCommand Make(int pageNum, int penStatus, int role, int color, uint16_t x1, uint16_t y1, uint16_t x2,
                         uint16_t y2) {
    InkCommand c;
    c.pageNum = static_cast<uint8_t>(pageNum);
    c.status_bits = static_cast<uint8_t>(penStatus << 6);
    c.role_color = static_cast<uint8_t>((color & 0x1F) | (role << 5));
    c.x1 = x1;
    c.y1 = y1;
    c.x2 = x2;
    c.y2 = y2;
    return c;
  }
};
static_assert(sizeof(InkCommand) == 16, "InkCommand is 16 bytes on the wire");

// The decoded record as the writing areas keep it, in paper units (in a
// view copy, in view pixels).
struct InkSegment {
  int role = 0;
  int color = 0;
  int penStatus = 0;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool hidden = false;
  int pageNum = 0;

  static InkSegment From(const InkCommand& c) {
    InkSegment s;
    s.role = c.role();
    s.color = c.color();
    s.penStatus = c.penStatus();
    s.x1 = c.x1;
    s.y1 = c.y1;
    s.x2 = c.x2;
    s.y2 = c.y2;
    s.pageNum = c.pageNum;
    return s;
  }
};

// Where a role's pen was last seen (paper units) and when (GetTickCount).
struct PenPosition {
  int role = 0;
  uint32_t tick = 0;
  float x = 0, y = 0;
  int color = 0;
};

namespace ink {

// Colours 0..6 are drawn; 7..31 are carried but draw nothing.
constexpr int kDrawnColours = 7;
constexpr uint32_t kColourArgb[kDrawnColours] = {0xFF0000FF, 0xFFFF0000, 0xFF000000, 0xFF009911,
                                                 0xFFF37719, 0xFF0750C0, 0xFFB94DE0};
// The pen marker of each drawn colour, in the program's skin.
constexpr const wchar_t* kMarkerPictures[kDrawnColours] = {
    L"classView/Pen_Blue.png",   L"classView/Pen_Red.png",       L"classView/Pen_Black.png",
    L"classView/pen_green.png",  L"classView/pen_orange.png",    L"classView/Pen_BlackBlue.png",
    L"classView/Pen_purple.png"};
constexpr int kBlack = 2;
inline bool IsDrawnColour(int color) { return color >= 0 && color < kDrawnColours; }

// The paper is the 800 x 580 page scaled by 8.625 and shifted 101.25 up.
constexpr float kPaperLeft = 0, kPaperTop = -101.25f, kPaperRight = 6900, kPaperBottom = 4901.25f;
constexpr double kPagePerPaper = 0.11594203;  // 800 / 6900
constexpr double kPageTopOffset = 11.73913;   // 101.25 x 800 / 6900
inline float PaperToPageX(float x) { return static_cast<float>(x * kPagePerPaper); }
inline float PaperToPageY(float y) { return static_cast<float>(y * kPagePerPaper + kPageTopOffset); }

}  // namespace ink
