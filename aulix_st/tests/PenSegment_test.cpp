// The 16 bytes of a handwriting record, as the teacher's client reads them.
#include "tools/PenSegment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the record out as raw memory, so the test sees the layout itself and not what the
// accessors make of it.
std::vector<uint8_t> Bytes(const PenSegment& s) {
  std::vector<uint8_t> b(16);
  std::memcpy(b.data(), &s, 16);
  return b;
}

TEST(PenSegmentTest, WireBytes) {
  struct Case {
    const char* name;
    PenSegment segment;
    std::vector<uint8_t> bytes;
  };
  // Byte 2 holds the state in its top two bits and the tab in the low six: ink on tab 5 is 0x40 |
  // 5 = 0x45. Byte 3 is the colour, plus 0x20 for the student. Coordinates start at byte 8, low
  // byte first, so 7999 (0x1F3F) is stored as 0x3F, 0x1F and -1 as 0xFF, 0xFF.
  const Case cases[] = {
      {"student ink, page 3, tab 5, colour 1", PenSegment::Make(3, 5, PenSegment::kInk, PenSegment::kStudent, 1, 1, 2, 3, 4),
       {0, 3, 0x45, 0x21, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0}},
      {"teacher eraser on tab 2", PenSegment::Make(0, 2, PenSegment::kEraser, PenSegment::kTeacher, 4, 100, 200, 7999, 5799),
       {0, 0, 0xC2, 0x04, 0, 0, 0, 0, 100, 0, 200, 0, 0x3F, 0x1F, 0xA7, 0x16}},
      {"tab 64 and page 256 keep their low bits", PenSegment::Make(256, 64, PenSegment::kHover, PenSegment::kStudent, 6, 0, 0, 0, 0),
       {0, 0, 0x80, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"coordinates keep their low 16 bits", PenSegment::Make(1, 1, PenSegment::kMarker, PenSegment::kTeacher, 0, 0x12345, -1, 65536, 8000),
       {0, 1, 0x01, 0x00, 0, 0, 0, 0, 0x45, 0x23, 0xFF, 0xFF, 0, 0, 0x40, 0x1F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(c.segment), c.bytes) << c.name;
  }
}

TEST(PenSegmentTest, ReadingTheFieldsBack) {
  PenSegment s = PenSegment::Make(3, 5, PenSegment::kInk, PenSegment::kStudent, 1, 10, 20, 30, 40);
  EXPECT_EQ(s.page, 3);
  EXPECT_EQ(s.state(), PenSegment::kInk);
  EXPECT_EQ(s.tab_id(), 5);
  EXPECT_EQ(s.sender(), PenSegment::kStudent);
  EXPECT_EQ(s.color(), 1);
  EXPECT_EQ(s.x0, 10);
  EXPECT_EQ(s.y1, 40);

  PenSegment eraser = PenSegment::Make(0, 2, PenSegment::kEraser, PenSegment::kTeacher, 3, 0, 0, 0, 0);
  EXPECT_EQ(eraser.state(), PenSegment::kEraser);
  EXPECT_EQ(eraser.sender(), PenSegment::kTeacher);
  // The teacher is the sender with the 0x20 bit clear, so only the colour is left in this byte.
  EXPECT_LT(eraser.sender_color, 0x20);
  EXPECT_EQ(WM_PEN_SEGMENT, 6124u);
}

}  // namespace
