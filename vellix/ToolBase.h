// The shape record every shape control carries: id, kind, colour, width
// and box in board units, and the operations that write and read its JSON
// record, follow the view's scale and scroll offset, answer hit tests and
// show the display state. Also the grip geometry the shapes, the drawing
// container and the select frame share.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "UIlib.h"

namespace vellix {

// Flag bit of a grip drag in progress.
constexpr int kGripDragFlag = 0x40;

// Grips: 0 top-left, 1 top-middle, 2 top-right, 3 middle-left, 4 the body,
// 5 middle-right, 6 bottom-left, 7 bottom-middle, 8 bottom-right. The
// squares have side `side` inside `rc`; the middle ones start `inset`
// before the edge's midpoint. False for grip 4.
bool GripSquare(const RECT& rc, int inset, int side, int grip, RECT* out);
// The grip under `pt` for a cursor request: squares 8 down to 0, then, for
// a control within 20 pixels of an edge of `root`, a strip of width
// `strip` along that edge (bottom, right, left, top), else 4.
int CursorGripAt(const RECT& rc, int inset, int side, int strip, const RECT& root, POINT pt);
// The window's root area a control lies in (its own rectangle without one).
RECT RootArea(DuiLib::CControlUI* control);
// IDC_SIZE... by grip, IDC_SIZEALL for the body; IDC_ARROW for -1.
LPCWSTR GripCursor(int grip);

// A grip drag of a box: the anchor is the corner or edge that stays.
struct GripDrag {
  int grip = -1;
  int flags = 0;
  POINT anchor{0, 0};
  POINT last{0, 0};
  bool active() const { return (flags & kGripDragFlag) != 0; }
  void Begin(const RECT& rc, POINT pt);
  void End() { flags &= ~kGripDragFlag; }
  // The box after the pointer moved to `pt`; false when nothing changes
  // (no drag, the body, or less than 3 pixels on both axes).
  bool Drag(const RECT& rc, POINT pt, RECT* out);
};

// A floating container placed by window rectangles. Placing one never asks
// the whole window for a new layout: with hundreds of shapes each placement
// would otherwise lay out every shape again.
class PlacedContainerUI : public DuiLib::CContainerUI {
 protected:
  void PlaceRect(const RECT& rc);
};

class ToolBase {
 public:
  ToolBase(int shape, uint32_t colour, int width) : shape_(shape), colour_(colour), width_(width) {}
  virtual ~ToolBase() = default;
  ToolBase(const ToolBase&) = delete;
  ToolBase& operator=(const ToolBase&) = delete;

  // Takes the box from the control's rectangle, then writes the record.
  virtual void ToJson(Json::Value* out) = 0;
  // False when the base members are incomplete (the shape keeps its
  // defaults) or of the wrong type.
  virtual bool FromJson(const Json::Value& record) = 0;
  virtual void MoveBy(int dx, int dy) { (void)dx, (void)dy; }
  virtual void SetOffset(int offset) = 0;
  virtual void SetScale(float scale) = 0;
  // -1 outside the control, 0-8 a grip, 4 the body.
  virtual int HitTest(int x, int y) = 0;
  virtual void SetState(int state) = 0;
  virtual int GetState() const { return state_; }
  virtual void SetColor(uint32_t argb) { colour_ = argb; }
  virtual void SetWidth(int width) { width_ = width; }
  virtual void Reserved(int, int, int, int) {}

  // The control carrying this record.
  virtual DuiLib::CControlUI* Control() = 0;

  const std::string& id() const { return id_; }
  void set_id(const std::string& id) { id_ = id; }
  int shape() const { return shape_; }
  void set_shape(int shape) { shape_ = shape; }
  uint32_t colour() const { return colour_; }
  int width() const { return width_; }
  float scale() const { return scale_; }
  int offset() const { return offset_; }
  const RECT& box() const { return box_; }
  void set_box(const RECT& box) { box_ = box; }

  // Board box -> window rectangle with the current scale and offset.
  RECT BoxRect() const;
  // Window rectangle -> board box.
  void BoxFromRect(const RECT& rc);
  // Places the floating control at a window rectangle.
  virtual void Place(const RECT& rc) = 0;

 protected:
  // shape, uuid, color (unsigned), width and the box.
  void WriteBase(Json::Value* out) const;
  // All four box members must be present; then id, shape, colour, width
  // and box are taken. False (nothing taken) otherwise.
  bool ReadBase(const Json::Value& record);
  // -1 outside `rc`, else the first grip square (side 2 x inset) holding
  // the point, else 4.
  static int BoxHitTest(const RECT& rc, int inset, int x, int y);

  std::string id_;
  float scale_ = 1.0f;
  int offset_ = 0;
  RECT box_{0, 0, 0, 0};
  int shape_;
  uint32_t colour_;
  int width_;
  int state_ = 0;
  GripDrag drag_;
};

}  // namespace vellix
