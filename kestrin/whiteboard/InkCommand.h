// The writing area's 16-byte line-segment command, as pens, the zone and
// lesson recordings carry it (little-endian).
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ink commands are read in place as little-endian");

struct InkCommand {
  uint8_t reserved = 0;     // 0 in commands the program makes
  uint8_t page = 0;         // the page the segment belongs to
  uint8_t kind_bits = 0;    // top two bits: 1 written, 2 pointer, 3 starts the pointer timer
  uint8_t sender_colour = 0;  // top three bits sender (0 teacher, 1 student), low five colour
  uint8_t unread[4] = {0, 0, 0, 0};
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  int kind() const { return kind_bits >> 6; }
  int sender() const { return sender_colour >> 5; }
  int colour() const { return sender_colour & 0x1F; }
};
static_assert(sizeof(InkCommand) == 16, "InkCommand is 16 bytes on the wire");
