/*
 * Places an audio position among the recorded page and pen times by scanning forward, keeping no
 * state of its own: the caller passes in the pen index it has reached and stores the one returned.
 */
#include "replay/ReplayTiming.h"

namespace replay_timing {

int PageIndexAt(const std::vector<OrderRecord>& orders, uint32_t position) {
  const size_t n = orders.size();
  if (n == 0) return -1;
  auto time = [&](size_t i) { return static_cast<uint32_t>(orders[i].time); };
  if (n == 1 || position <= time(0)) return 0;
  if (position >= time(n - 1)) return static_cast<int>(n - 1);
  // Both ends count, so a position equal to a page's time still gives the page before it: with
  // times 0, 5000 and 9000, 5000 gives 0 and 5001 gives 1.
  for (size_t i = 0; i + 1 < n; ++i)
    if (time(i) <= position && position <= time(i + 1)) return static_cast<int>(i);
  return -1;
}

int SeekPenIndex(const std::vector<PenRecord>& pens, uint32_t position) {
  const size_t m = pens.size();
  if (m < 2) return 0;
  if (position >= pens[m - 1].time) return static_cast<int>(m - 1);
  if (position <= pens[0].time) return 0;
  for (size_t f = 0; f + 1 < m; ++f)
    if (pens[f].time <= position && position <= pens[f + 1].time) return static_cast<int>(f);
  return 0;
}

int TakeDuePens(const std::vector<PenRecord>& pens, int next, int32_t position, std::vector<InkCommand>* due) {
  size_t i = next < 0 ? 0 : static_cast<size_t>(next);
  for (; i < pens.size(); ++i) {
    if (static_cast<int32_t>(pens[i].time) > position) break;
    due->push_back(pens[i].command);
  }
  return static_cast<int>(i);
}

}  // namespace replay_timing
