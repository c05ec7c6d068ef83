// The pages of a whiteboard: the records in the order they were made (a
// record's place there is its ppt index, kept in its `index` field) and
// the order they are shown and turned in (page id -> ppt index). Page ids
// are always 0..n-1 and show distinct ppt indexes 0..n-1. Both whiteboards
// keep their pages here, so inserting works alike in both.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "SessionRecords.h"

class PageList {
 public:
  // `count` fresh records, shown in the order they were made; none for a
  // count of 0 or less.
  void Reset(int count);

  int size() const { return static_cast<int>(pages_.size()); }
  const std::vector<CoursewarePoint>& pages() const { return pages_; }
  const std::map<int, int>& order() const { return order_; }
  // Null for an index outside the list.
  CoursewarePoint* Page(int ppt_index);

  // The ppt index shown at `page_id`, or -1; looking never adds an entry.
  int PptIndexOf(int page_id) const;
  // The first page id showing `ppt_index`, or -1.
  int PageIdOf(int ppt_index) const;

  // Appends `record` as the next ppt index and shows it directly behind
  // page id `behind`, the pages behind it moving one page id up; a negative
  // `behind` puts it in front of every page. A page id of 0 or more without
  // a page is refused (-1, nothing changes): a record that no page id shows
  // would break the order. Returns the new ppt index.
  int Insert(CoursewarePoint record, int behind);
  // A copy of the page at `page_id` (copied set to 1) behind it; -1 when
  // that page id shows nothing.
  int InsertCopy(int page_id);
  // A fresh record of kind 0.
  int InsertBlank(int behind);
  // A fresh record of kind 7 with the picture's address.
  int InsertPicture(const std::string& url, int behind);

 private:
  std::vector<CoursewarePoint> pages_;
  std::map<int, int> order_;
};
