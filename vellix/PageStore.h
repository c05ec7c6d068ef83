// The canvas's model: each page's stored graphics, the shapes of the page
// shown, the selection, the scroll offset and the scale. The drawing
// container owns the shape controls; the store only lists them.
#pragma once

#include <json/json.h>

#include <map>
#include <vector>

#include "ToolBase.h"

namespace vellix {

class PageStore {
 public:
  // Ignores a null shape; with new_id the shape gets a fresh 8-digit id.
  void AddShape(ToolBase* shape, bool new_id);
  void SetScrollOffset(int offset, bool apply);
  void SetScale(float scale);

  const std::vector<ToolBase*>& live() const { return live_; }
  int scroll_offset() const { return offset_; }
  float scale() const { return scale_; }
  int current_page() const { return current_page_; }

 private:
  std::vector<ToolBase*> live_;
  int offset_ = 0;
  float scale_ = 1.0f;
  int current_page_ = 0;
  std::vector<ToolBase*> selection_;
  std::map<int, Json::Value> pages_;
};

// The first four and the last four digits of a new random id.
std::string NewShapeId();

}  // namespace vellix
