// The canvas's model: each page's stored graphics, the shapes of the page
// shown, the selection, the scroll offset and the scale. The drawing
// container owns the shape controls; the store only lists them.
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ToolBase.h"

namespace vellix {

class PageStore {
 public:
  // Ignores a null shape; with new_id the shape gets a fresh 8-digit id.
  // Neither adds it to the container nor notifies.
  void AddShape(ToolBase* shape, bool new_id);
  // The live shapes' records (null when there are none) become the
  // current page's graphics.
  void StoreCurrentPage();
  // Clears the selection and empties the live list; the controls stay.
  void SetCurrentPage(int page_id);
  void SetScrollOffset(int offset, bool apply);
  void SetScale(float scale);

  // The oldest live shape whose own hit test hits; null when none.
  ToolBase* HitTest(int x, int y) const;
  ToolBase* FindByUuid(const std::string& uuid) const;
  // Takes a shape out of the live list (and the selection).
  void RemoveLive(ToolBase* shape);

  void ClearSelection();
  void AddToSelection(ToolBase* shape);
  void RemoveFromSelection(ToolBase* shape);
  bool IsSelected(const ToolBase* shape) const;
  int SelectionCount() const { return static_cast<int>(selection_.size()); }
  // The union of the selected shapes' window rectangles.
  RECT SelectionBounds() const;
  // Live shapes whose window rectangle lies wholly inside, in list order.
  std::vector<ToolBase*> ShapesInRect(int left, int top, int right, int bottom) const;
  void SelectInRect(int left, int top, int right, int bottom);
  // The selection becomes `shapes` as they are: no state is changed.
  void SetSelection(std::vector<ToolBase*> shapes) { selection_ = std::move(shapes); }
  // Clamped at the edge of `bounds` the move goes toward.
  void MoveSelection(int dx, int dy, const RECT& bounds);
  Json::Value SelectionJson() const;
  // The selected shapes' ids, which leave the live list; null when none.
  Json::Value RemovalJson();

  // Merges a board document's pages into the store; takes the pages'
  // graphics out of the document rather than copying them.
  bool LoadAll(Json::Value* document);
  // The board document as compact text with its line feed; the empty text
  // when no page is stored. Written page by page, so the store's graphics
  // are not copied into a document first.
  std::string SaveAll() const;
  Json::Value PageGraphics(int page_id) const;

  const std::vector<ToolBase*>& live() const { return live_; }
  const std::vector<ToolBase*>& selection() const { return selection_; }
  int scroll_offset() const { return offset_; }
  float scale() const { return scale_; }
  int current_page() const { return current_page_; }
  bool empty() const { return pages_.empty(); }

 private:
  void MarkSelection();

  std::vector<ToolBase*> live_;
  int offset_ = 0;
  float scale_ = 1.0f;
  int current_page_ = 0;
  std::vector<ToolBase*> selection_;
  std::map<int, Json::Value> pages_;
};

// The first four and the last four digits of a new random id.
std::string NewShapeId();

// The shape record of a live shape as JSON.
Json::Value ShapeRecord(ToolBase* shape);

}  // namespace vellix
