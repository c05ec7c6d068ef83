// Where a replay stands at a position of its audio: the page event on
// screen and the pen record a seek starts from. Shared by both replay
// windows; times are compared unsigned, as recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "replay/PlayFileParser.h"

namespace replay_timing {

// The index of the page event shown at `position` ms, or -1 when there are
// no events or the times are out of order around it.
int PageIndexAt(const std::vector<OrderRecord>& orders, uint32_t position);

// The pen record a seek to `position` ms draws up to (0 for fewer than two
// records, and where the times give no place).
int SeekPenIndex(const std::vector<PenRecord>& pens, uint32_t position);

// Appends the commands of the records from `next` on whose time has come
// (signed, as the tick compares) and returns the new next index.
int TakeDuePens(const std::vector<PenRecord>& pens, int next, int32_t position, std::vector<InkCommand>* due);

}  // namespace replay_timing
