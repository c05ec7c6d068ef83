/*
 * Packs one handwriting segment into its fixed 16-byte record, masking each value so that an
 * oversized one cannot spill into its neighbour's bits.
 */
#include "tools/PenSegment.h"

PenSegment PenSegment::Make(int page, int tab_id, int state, int sender, int color, int x0, int y0, int x1,
                            int y1) {
  PenSegment s{};
  s.page = static_cast<uint8_t>(page & 0xFF);
  // State 1 with tab 5 gives (1 << 6) | 5 = 0x45; tab 64 would wrap to 0.
  s.state_tab = static_cast<uint8_t>(((state & 0x3) << 6) | (tab_id & 0x3F));
  s.sender_color = static_cast<uint8_t>(((sender & 0x7) << 5) | (color & 0x1F));
  s.x0 = static_cast<uint16_t>(x0 & 0xFFFF);
  s.y0 = static_cast<uint16_t>(y0 & 0xFFFF);
  s.x1 = static_cast<uint16_t>(x1 & 0xFFFF);
  s.y1 = static_cast<uint16_t>(y1 & 0xFFFF);
  return s;
}
