/*
 * Converts between board boxes and window rectangles, resolves grips and handles the common part
 * of a shape's JSON record. Both point lookups, for the cursor and for hit tests, search the
 * squares GripSquare computes, while GripDrag turns a grip and pointer positions into a new
 * rectangle for the caller to place. A drag needs its grip set before Begin, which chooses the
 * anchor from it; End clears the flag that Drag checks.
 */
#include "ToolBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BoardJson.h"

namespace vellix {

namespace {

// Cuts toward zero, so a trip through window pixels can lose a unit: 101 at scale 1.5 becomes 151,
// and 151 / 1.5 comes back as 100.
int Trunc(float v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

bool GripSquare(const RECT& rc, int inset, int side, int grip, RECT* out) {
  if (grip < 0 || grip > 8 || grip == 4) return false;
  // Grips number a 3 by 3 grid row by row, so grip 5 is column 2, row 1. For a box 0,0,100,60 with
  // inset 4 and side 8 its square is 92,26,100,34.
  const int col = grip % 3, row = grip / 3;
  const int mx = (rc.left + rc.right) / 2, my = (rc.top + rc.bottom) / 2;
  const int x = col == 0 ? rc.left : col == 1 ? mx - inset : rc.right - side;
  const int y = row == 0 ? rc.top : row == 1 ? my - inset : rc.bottom - side;
  *out = RECT{x, y, x + side, y + side};
  return true;
}

int CursorGripAt(const RECT& rc, int inset, int side, int strip, const RECT& root, POINT pt) {
  // Counting down lets the bottom-right grip win where the squares of a small box overlap;
  // BoxHitTest counts up and favours the top-left.
  for (int grip = 8; grip >= 0; --grip) {
    RECT sq;
    if (GripSquare(rc, inset, side, grip, &sq) && PtInRect(&sq, pt)) return grip;
  }
  // Each strip test checks one axis only, so the point is expected to lie inside rc already. A box
  // reaching beyond the root's edge also passes the 20 pixel test, as the difference is negative.
  if (root.bottom - rc.bottom <= 20 && pt.y >= rc.bottom - strip && pt.y < rc.bottom) return 7;
  if (root.right - rc.right <= 20 && pt.x >= rc.right - strip && pt.x < rc.right) return 5;
  if (rc.left - root.left <= 20 && pt.x >= rc.left && pt.x < rc.left + strip) return 3;
  if (rc.top - root.top <= 20 && pt.y >= rc.top && pt.y < rc.top + strip) return 1;
  return 4;
}

RECT RootArea(DuiLib::CControlUI* control) {
  DuiLib::CPaintManagerUI* pm = control->GetManager();
  return pm && pm->GetRoot() ? pm->GetRoot()->GetPos() : control->GetPos();
}

LPCWSTR GripCursor(int grip) {
  switch (grip) {
    case 0:
    case 8:
      return IDC_SIZENWSE;
    case 1:
    case 7:
      return IDC_SIZENS;
    case 2:
    case 6:
      return IDC_SIZENESW;
    case 3:
    case 5:
      return IDC_SIZEWE;
    case 4:
      return IDC_SIZEALL;
    default:
      return IDC_ARROW;
  }
}

void GripDrag::Begin(const RECT& rc, POINT pt) {
  flags |= kGripDragFlag;
  last = pt;
  // The anchor is the corner opposite the grip. Edge grips use one coordinate of it: grip 1 needs
  // only the bottom, grip 3 only the right.
  switch (grip) {
    case 0:
    case 3:
      anchor = POINT{rc.right, rc.bottom};
      break;
    case 1:
    case 2:
      anchor = POINT{rc.left, rc.bottom};
      break;
    case 6:
    case 7:
      anchor = POINT{rc.right, rc.top};
      break;
    default:
      anchor = POINT{rc.left, rc.top};
      break;
  }
}

bool GripDrag::Drag(const RECT& rc, POINT pt, RECT* out) {
  if (!active() || grip == -1) return false;
  // Distance counts from the last accepted position, so slow movement adds up: a 2 pixel step is
  // ignored, and one more pixel the same way passes.
  if (std::abs(pt.x - last.x) < 3 && std::abs(pt.y - last.y) < 3) return false;
  last = pt;
  RECT r = rc;
  // Ordering pointer and anchor keeps the rectangle upright when the drag crosses the anchor:
  // anchor 100 and pointer 80 give 80 to 100. Negative coordinates become 0.
  const auto lo = [](LONG a, LONG b) { return std::max<LONG>(0, std::min(a, b)); };
  const auto hi = [](LONG a, LONG b) { return std::max<LONG>(0, std::max(a, b)); };
  switch (grip) {
    case 1:
    case 7:
      r.top = lo(pt.y, anchor.y);
      r.bottom = hi(pt.y, anchor.y);
      break;
    case 3:
    case 5:
      r.left = lo(pt.x, anchor.x);
      r.right = hi(pt.x, anchor.x);
      break;
    case 0:
    case 2:
    case 6:
    case 8:
      r = RECT{lo(pt.x, anchor.x), lo(pt.y, anchor.y), hi(pt.x, anchor.x), hi(pt.y, anchor.y)};
      break;
    default:
      return false;
  }
  *out = r;
  return true;
}

RECT ToolBase::BoxRect() const {
  // The offset is in board units and comes off before scaling: top 100, offset 40, scale 2 gives
  // 120. BoxFromRect undoes it as 120 / 2 + 40.
  return RECT{Trunc(box_.left * scale_), Trunc((box_.top - offset_) * scale_), Trunc(box_.right * scale_),
              Trunc((box_.bottom - offset_) * scale_)};
}

void ToolBase::BoxFromRect(const RECT& rc) {
  if (scale_ <= 0) return;
  box_ = RECT{Trunc(rc.left / scale_), Trunc(rc.top / scale_ + offset_), Trunc(rc.right / scale_),
              Trunc(rc.bottom / scale_ + offset_)};
}

void PlacedContainerUI::PlaceRect(const RECT& rc) {
  RECT origin{0, 0, 0, 0};
  if (m_pParent) origin = m_pParent->GetPos();
  // Position relative to the parent and fixed size are stored as well, so a later layout by the
  // parent puts the float in the same place.
  m_cXY = SIZE{rc.left - origin.left, rc.top - origin.top};
  m_cxyFixed = SIZE{std::max<LONG>(0, rc.right - rc.left), std::max<LONG>(0, rc.bottom - rc.top)};
  SetPos(rc);
}

void ToolBase::WriteBase(Json::Value* out) const {
  Json::Value& v = *out;
  v["shape"] = shape_;
  v["uuid"] = id_;
  // Unsigned keeps an opaque colour positive in the record: 0xFFFFFF00 is written as 4294967040.
  v["color"] = Json::UInt(colour_);
  v["width"] = width_;
  v["left"] = static_cast<int>(box_.left);
  v["top"] = static_cast<int>(box_.top);
  v["right"] = static_cast<int>(box_.right);
  v["bottom"] = static_cast<int>(box_.bottom);
}

bool ToolBase::ReadBase(const Json::Value& record) {
  RecordReader r(record);
  if (!r.Has("left") || !r.Has("top") || !r.Has("right") || !r.Has("bottom")) return false;
  const std::string id = r.Text("uuid");
  const int shape = r.Int("shape");
  const uint32_t colour = r.Color("color");
  const int width = r.Int("width");
  const RECT box{r.Int("left"), r.Int("top"), r.Int("right"), r.Int("bottom")};
  // Values wait in locals until every read has succeeded, so a bad record leaves the shape
  // unchanged.
  if (!r.ok()) return false;
  id_ = id;
  shape_ = shape;
  colour_ = colour;
  width_ = width;
  box_ = box;
  return true;
}

int ToolBase::BoxHitTest(const RECT& rc, int inset, int x, int y) {
  const POINT pt{x, y};
  if (!PtInRect(&rc, pt)) return -1;
  for (int grip = 0; grip <= 8; ++grip) {
    RECT sq;
    // A side of twice the inset centres the middle squares on the edge midpoints. With inset 0 the
    // squares are empty and a point inside gives 4.
    if (GripSquare(rc, inset, 2 * inset, grip, &sq) && PtInRect(&sq, pt)) return grip;
  }
  return 4;
}

}  // namespace vellix
