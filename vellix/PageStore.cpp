/*
 * Lists the shapes on show and keeps the other pages as JSON. Live shapes become records only when
 * StoreCurrentPage runs, and SetCurrentPage empties the list without storing, so a caller that
 * wants the edits kept must store first. The live list and the selection hold plain pointers to
 * the same shapes, and nothing here frees them.
 */
#include "PageStore.h"

#include <win32/debug.h>

#include <algorithm>

#include "BoardJson.h"
#include "CanvasUtil.h"
#include "common/json_writer.h"

namespace vellix {

std::string NewShapeId() {
  const std::string uuid = NewUuidText();
  // The id text needs at least four characters, or the second substr throws.
  return uuid.substr(0, 4) + uuid.substr(uuid.size() - 4);
}

Json::Value ShapeRecord(ToolBase* shape) {
  Json::Value record(Json::objectValue);
  shape->ToJson(&record);
  return record;
}

void PageStore::AddShape(ToolBase* shape, bool new_id) {
  if (!shape) return;
  if (new_id) shape->set_id(NewShapeId());
  live_.push_back(shape);
}

void PageStore::StoreCurrentPage() {
  // Starts as null and turns into an array at the first append, so an empty page is stored as
  // null, which LoadAll accepts too.
  Json::Value graphics;
  for (ToolBase* shape : live_) graphics.append(ShapeRecord(shape));
  OutputDebugStringA((WriteJsonCompact(graphics, false) + "\r\n").c_str());
  pages_[current_page_] = graphics;
}

void PageStore::SetCurrentPage(int page_id) {
  current_page_ = page_id;
  // Must come before the live list is emptied: ClearSelection resets only shapes it still finds
  // there.
  ClearSelection();
  live_.clear();
}

void PageStore::SetScrollOffset(int offset, bool apply) {
  offset_ = offset;
  // Without apply the offset is only remembered, and the shapes stay where they are.
  if (!apply) return;
  for (ToolBase* shape : live_) shape->SetOffset(offset);
}

void PageStore::SetScale(float scale) {
  scale_ = scale;
  for (ToolBase* shape : live_) shape->SetScale(scale);
}

ToolBase* PageStore::HitTest(int x, int y) const {
  for (ToolBase* shape : live_)
    if (shape->HitTest(x, y) != -1) return shape;
  return nullptr;
}

ToolBase* PageStore::FindByUuid(const std::string& uuid) const {
  for (ToolBase* shape : live_)
    if (shape->id() == uuid) return shape;
  return nullptr;
}

void PageStore::RemoveLive(ToolBase* shape) {
  live_.erase(std::remove(live_.begin(), live_.end(), shape), live_.end());
  selection_.erase(std::remove(selection_.begin(), selection_.end(), shape), selection_.end());
}

void PageStore::ClearSelection() {
  // Looks the pointer up before using it, so a selected shape that has already left the live list
  // is not touched.
  for (ToolBase* shape : selection_)
    if (std::find(live_.begin(), live_.end(), shape) != live_.end()) shape->SetState(0);
  selection_.clear();
}

void PageStore::MarkSelection() {
  for (ToolBase* shape : selection_) {
    shape->SetState(2);
    shape->Control()->SetMouseEnabled(true);
    shape->Control()->Invalidate();
  }
}

// A null or already selected shape adds nothing, but the whole selection is still marked again.
void PageStore::AddToSelection(ToolBase* shape) {
  if (shape && !IsSelected(shape)) selection_.push_back(shape);
  MarkSelection();
}

void PageStore::RemoveFromSelection(ToolBase* shape) {
  auto it = std::find(selection_.begin(), selection_.end(), shape);
  if (it != selection_.end()) {
    shape->SetState(0);
    shape->Control()->SetMouseEnabled(false);
    shape->Control()->Invalidate();
    selection_.erase(it);
  }
  MarkSelection();
}

bool PageStore::IsSelected(const ToolBase* shape) const {
  return std::find(selection_.begin(), selection_.end(), shape) != selection_.end();
}

RECT PageStore::SelectionBounds() const {
  RECT u{0, 0, 0, 0};
  // UnionRect ignores empty rectangles, so the first one is copied as it is: a lone shape without
  // width still reports its position. An empty selection gives all zeros.
  bool first = true;
  for (ToolBase* shape : selection_) {
    const RECT r = shape->Control()->GetPos();
    if (first) u = r;
    else UnionRect(&u, &u, &r);
    first = false;
  }
  return u;
}

std::vector<ToolBase*> PageStore::ShapesInRect(int left, int top, int right, int bottom) const {
  std::vector<ToolBase*> inside;
  for (ToolBase* shape : live_) {
    const RECT r = shape->Control()->GetPos();
    if (r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom) inside.push_back(shape);
  }
  return inside;
}

void PageStore::SelectInRect(int left, int top, int right, int bottom) {
  selection_ = ShapesInRect(left, top, right, bottom);
  MarkSelection();
}

// The whole selection moves by one clamped step, so the shapes keep their distances. With
// bounds.left 0, a selection starting at 4 and dx -10, dx becomes -4. With bounds.right 100 and a
// selection ending at 95, dx 10 becomes 5.
void PageStore::MoveSelection(int dx, int dy, const RECT& bounds) {
  const RECT u = SelectionBounds();
  if (dx < 0 && u.left - bounds.left < -dx) dx = bounds.left - u.left;
  else if (dx >= 0) dx = std::min<int>(dx, bounds.right - u.right);
  if (dy >= 0) dy = std::min<int>(dy, bounds.bottom - u.bottom);
  else if (u.top - bounds.top < -dy) dy = bounds.top - u.top;
  for (ToolBase* shape : selection_) shape->MoveBy(dx, dy);
}

Json::Value PageStore::SelectionJson() const {
  Json::Value records;
  for (ToolBase* shape : selection_) records.append(ShapeRecord(shape));
  return records;
}

// The pointers leave both lists here while the controls live on, so a caller that needs the shapes
// afterwards must copy the selection first.
Json::Value PageStore::RemovalJson() {
  Json::Value ids;
  const std::vector<ToolBase*> removed = selection_;
  for (ToolBase* shape : removed) {
    ids.append(shape->id());
    live_.erase(std::remove(live_.begin(), live_.end(), shape), live_.end());
  }
  selection_.clear();
  return ids;
}

// Unusable pages are skipped one by one and the result is still true. Pages the document does not
// name stay, and of two pages with the same id the later wins.
bool PageStore::LoadAll(Json::Value* document) {
  if (!document->isArray()) return true;
  for (Json::Value& page : *document) {
    if (!page.isObject()) continue;
    int id = 0;
    if (!json_read::LenientInt(page.get("page_id", Json::Value()), &id)) continue;
    // A missing member is created as null here, so such a page loads as empty.
    Json::Value& graphics = page["graphics"];
    if (!graphics.isNull() && !graphics.isArray()) continue;
    // The swap leaves the page's former graphics in the document.
    pages_[id].swap(graphics);
  }
  return true;
}

std::string PageStore::SaveAll() const {
  if (pages_.empty()) return std::string();
  // The members in byte order, as the writer puts them.
  std::string text = "[";
  for (const auto& page : pages_) {
    // Text longer than the opening bracket means a page has been written, so a comma is due.
    if (text.size() > 1) text += ',';
    text += "{\"graphics\":";
    text += WriteJsonCompact(page.second, false);
    text += ",\"page_id\":" + std::to_string(page.first) + "}";
  }
  return text + "]\n";
}

Json::Value PageStore::PageGraphics(int page_id) const {
  auto it = pages_.find(page_id);
  return it == pages_.end() ? Json::Value() : it->second;
}

}  // namespace vellix
