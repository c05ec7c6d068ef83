#include "PageStore.h"

#include "CanvasUtil.h"

namespace vellix {

std::string NewShapeId() {
  const std::string uuid = NewUuidText();
  return uuid.substr(0, 4) + uuid.substr(uuid.size() - 4);
}

void PageStore::AddShape(ToolBase* shape, bool new_id) {
  if (!shape) return;
  if (new_id) shape->set_id(NewShapeId());
  live_.push_back(shape);
}

void PageStore::SetScrollOffset(int offset, bool apply) {
  offset_ = offset;
  if (!apply) return;
  for (ToolBase* shape : live_) shape->SetOffset(offset);
}

void PageStore::SetScale(float scale) {
  scale_ = scale;
  for (ToolBase* shape : live_) shape->SetScale(scale);
}

}  // namespace vellix
