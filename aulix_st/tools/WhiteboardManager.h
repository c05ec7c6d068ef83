// The classroom's pages by tab id, and the router that hands each of the
// teacher's handwriting records to the page of its tab. UI thread only.
#pragma once

#include <map>

#include "tools/PenSegment.h"

class WhiteBoard;

class WhiteboardManager {
 public:
  // The pages stay the classroom window's; a tab id names one page.
  void AddWhiteboard(int tab_id, WhiteBoard* page) { pages_[tab_id] = page; }
  void RemoveWhiteboard(int tab_id) { pages_.erase(tab_id); }
  // Closes every page (each frees itself) and forgets them all.
  void CloseAll();
  // Null when the tab has no page.
  WhiteBoard* GetWhiteboard(int tab_id) const;

  // Draws each record on its tab's page, in order; records of tabs without
  // a page are dropped, and an eraser rectangle repeated straight after
  // itself is drawn once. The records stay the caller's.
  void DispatchPenSegments(const PenSegment* records, unsigned count);

 private:
  std::map<int, WhiteBoard*> pages_;
  PenSegment last_eraser_{};
};
