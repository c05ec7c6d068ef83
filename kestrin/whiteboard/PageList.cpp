/*
 * Keeps the page records in the order they were made and, apart from them, the order they are
 * shown in, so an insertion moves no record: it appends one and renumbers the page ids. The copy,
 * blank and picture forms only build a record and hand it to Insert.
 */
#include "whiteboard/PageList.h"

#include <glog/logging.h>

namespace {

constexpr int kBlankPage = 0;
constexpr int kPicturePage = 7;

}  // namespace

void PageList::Reset(int count) {
  pages_.clear();
  order_.clear();
  for (int i = 0; i < count; ++i) {
    CoursewarePoint record;
    record.index = i;
    pages_.push_back(record);
    order_[i] = i;
  }
}

CoursewarePoint* PageList::Page(int ppt_index) {
  if (ppt_index < 0 || ppt_index >= size()) return nullptr;
  return &pages_[static_cast<size_t>(ppt_index)];
}

int PageList::PptIndexOf(int page_id) const {
  auto it = order_.find(page_id);
  return it == order_.end() ? -1 : it->second;
}

int PageList::PageIdOf(int ppt_index) const {
  for (const auto& entry : order_)
    if (entry.second == ppt_index) return entry.first;
  return -1;
}

int PageList::Insert(CoursewarePoint record, int behind) {
  if (behind >= 0 && !order_.count(behind)) {
    LOG(WARNING) << "no page at page id " << behind << ": nothing inserted";
    return -1;
  }
  const int ppt = size();
  record.index = ppt;
  pages_.push_back(std::move(record));
  // With the order {0:0, 1:1, 2:2} and behind 0, the new record gets ppt index 3 and next becomes
  // {0:0, 1:3, 2:1, 3:2}.
  std::map<int, int> next;
  int id = 0;
  if (behind < 0) next[id++] = ppt;
  for (const auto& entry : order_) {
    next[id++] = entry.second;
    if (entry.first == behind) next[id++] = ppt;
  }
  order_.swap(next);
  return ppt;
}

int PageList::InsertCopy(int page_id) {
  const CoursewarePoint* source = Page(PptIndexOf(page_id));
  if (!source) return -1;
  // Copied out first: source points into pages_, and the append in Insert may move that storage.
  CoursewarePoint copy = *source;
  copy.copied = 1;
  return Insert(std::move(copy), page_id);
}

int PageList::InsertBlank(int behind) {
  CoursewarePoint record;
  record.kind = kBlankPage;
  return Insert(std::move(record), behind);
}

int PageList::InsertPicture(const std::string& url, int behind) {
  CoursewarePoint record;
  record.url = url;
  record.kind = kPicturePage;
  return Insert(std::move(record), behind);
}
