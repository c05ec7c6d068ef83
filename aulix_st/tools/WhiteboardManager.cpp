/*
 * Routes handwriting records to whiteboard pages by tab id and skips an eraser rectangle equal to
 * the last one remembered. last_eraser_ is kept between DispatchPenSegments calls, so a repeat
 * that opens the next batch is skipped too.
 */
#include "tools/WhiteboardManager.h"

#include <glog/logging.h>

#include "BiReporter.h"
#include "whiteboard/WhiteBoard.h"

namespace {

// More erasers than this in one batch is reported: the teacher's client
// sends them only in bursts like that when something is wrong.
constexpr unsigned kUsualErasers = 100;

bool SameRectangle(const PenSegment& a, const PenSegment& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.sender() == b.sender() &&
         a.tab_id() == b.tab_id();
}

}  // namespace

WhiteBoard* WhiteboardManager::GetWhiteboard(int tab_id) const {
  auto it = pages_.find(tab_id);
  return it == pages_.end() ? nullptr : it->second;
}

void WhiteboardManager::DispatchPenSegments(const PenSegment* records, unsigned count) {
  unsigned erasers = 0;
  for (unsigned i = 0; records && i < count; ++i) {
    const PenSegment& record = records[i];
    if (record.state() == PenSegment::kEraser) {
      // Counted before the repeat check, so the report and the log cover skipped erasers as well.
      ++erasers;
      if (SameRectangle(record, last_eraser_)) continue;
      last_eraser_ = record;
    }
    if (WhiteBoard* page = GetWhiteboard(record.tab_id())) page->DrawPenSegment(&record);
  }
  if (erasers > kUsualErasers) BiReporter::GetInstance()->Report("v2_eraser_data_unusuale");
  LOG(INFO) << " eraser_count: " << erasers;
}

void WhiteboardManager::CloseAll() {
  std::map<int, WhiteBoard*> pages;
  // The map is emptied before any page closes, so a RemoveWhiteboard call made during Close
  // changes pages_ and not the map being walked.
  pages.swap(pages_);
  for (auto& [tab_id, page] : pages) {
    if (page) page->Close();
  }
}
