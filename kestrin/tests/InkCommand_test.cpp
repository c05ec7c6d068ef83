// The ink record's bytes as built and as read, and the paper to page
// conversion.
#include "whiteboard/InkCommand.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The bytes are copied into the object's own storage, so the accessors run on a record laid out
// exactly as given. The reference-to-array parameter makes any length but 16 a compile error.
InkCommand FromBytes(const uint8_t (&bytes)[16]) {
  InkCommand c;
  std::memcpy(&c, bytes, 16);
  return c;
}

TEST(InkCommand, FieldsDecodeFromTheirBitsWhateverTheReservedBytesHold) {
  // The pen status is the top two bits of byte 2; byte 3 holds the role in its top three bits and
  // the colour in the low five. So 0xE9, binary 111 01001, reads as role 7 and colour 9.
  struct Case {
    uint8_t byte2, byte3;
    int penStatus, role, color;
  } cases[] = {
      {0x40, 0x00, 1, 0, 0}, {0x80, 0x00, 2, 0, 0}, {0xC0, 0x00, 3, 0, 0}, {0x00, 0x00, 0, 0, 0},
      {0x22, 0x22, 0, 1, 2},  // byte 2's low bits are reserved
      {0x7F, 0x3F, 1, 1, 31}, {0xFF, 0xE9, 3, 7, 9},
  };
  for (const Case& c : cases) {
    for (uint8_t noise : {uint8_t{0}, uint8_t{0xA5}}) {
      // Coordinates are unsigned 16-bit values, low byte first: 0x34 0x12 is 0x1234, and 0x00 0x80
      // must come out as 32768, not as a negative number.
      const uint8_t bytes[16] = {noise, 9, c.byte2, c.byte3, noise, noise, noise, noise,
                                 0x34, 0x12, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80};
      const InkCommand ink = FromBytes(bytes);
      EXPECT_EQ(ink.penStatus(), c.penStatus) << std::hex << int(c.byte2);
      EXPECT_EQ(ink.role(), c.role) << std::hex << int(c.byte3);
      EXPECT_EQ(ink.color(), c.color) << std::hex << int(c.byte3);
      const InkSegment s = InkSegment::From(ink);
      EXPECT_EQ(s.pageNum, 9);
      EXPECT_EQ(s.penStatus, c.penStatus);
      EXPECT_EQ(s.role, c.role);
      EXPECT_EQ(s.color, c.color);
      EXPECT_FLOAT_EQ(s.x1, 0x1234);
      EXPECT_FLOAT_EQ(s.y1, 1);
      EXPECT_FLOAT_EQ(s.x2, 65535);
      EXPECT_FLOAT_EQ(s.y2, 32768);
      EXPECT_FALSE(s.hidden);
    }
  }
}

TEST(InkCommand, BuiltRecordsHaveZeroReservedBytesAndTheirFieldsInPlace) {
  struct Case {
    int page, penStatus, role, color;
    uint8_t byte1, byte2, byte3;
  } cases[] = {
      {0, 1, 0, 0, 0x00, 0x40, 0x00},
      {5, 3, 1, 6, 0x05, 0xC0, 0x26},
      {255, 2, 1, 2, 0xFF, 0x80, 0x22},
      {258, 0, 0, 33, 0x02, 0x00, 0x01},  // out of range: the low bits
  };
  for (const Case& c : cases) {
    // 6900 is 0x1AF4 and is stored as F4 1A. In the last case page 258 keeps its low eight bits,
    // 2, and colour 33 its low five, 1, without spilling into the role.
    const InkCommand ink = InkCommand::Make(c.page, c.penStatus, c.role, c.color, 6900, 4901, 1, 0xBEEF);
    uint8_t bytes[16];
    std::memcpy(bytes, &ink, 16);
    const uint8_t want[16] = {0, c.byte1, c.byte2, c.byte3, 0, 0, 0, 0, 0xF4, 0x1A, 0x25, 0x13, 0x01, 0x00, 0xEF, 0xBE};
    EXPECT_EQ(std::memcmp(bytes, want, 16), 0) << c.page << " " << c.penStatus;
  }
  InkCommand teacher = InkCommand::Make(1, 3, 0, 4, 1, 2, 3, 4);
  // Changing the role must leave the colour bits alone: role 1 gives 0x20, and with colour 4 the
  // byte is 0x24.
  teacher.set_role(1);
  EXPECT_EQ(teacher.role_color, 0x24);
  EXPECT_EQ(teacher.color(), 4);
}

TEST(InkCommand, PaperUnitsMapOntoThePage) {
  // Both axes share the scale of 8.625 paper units to a page unit, but y starts at -101.25: (2400
  // + 101.25) / 8.625 = 290.
  struct Case {
    float paper, page;
    bool x;
  } cases[] = {{0, 0, true}, {6900, 800, true}, {3450, 400, true}, {-101.25f, 0, false},
               {4901.25f, 580, false}, {2400, 290, false}};
  for (const Case& c : cases) {
    const float got = c.x ? ink::PaperToPageX(c.paper) : ink::PaperToPageY(c.paper);
    EXPECT_NEAR(got, c.page, 1e-3) << c.paper;
  }
}

}  // namespace
