/*
 * Draws the board's shapes and converts them between window pixels, board units and JSON records.
 * The control's rectangle is in pixels; the box and the line ends kept beside it are the source
 * from which SetScale and SetOffset place the control again, so a lasting move has to update both.
 * CShapeUI handles events, records and paint order, and the shapes supply their outline, marks and
 * extra record members. CreateShape makes the kinds that have a shape number here.
 */
#include "ShapeTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vellix {

namespace {

// Rounds toward zero, so 2.7 gives 2 and -2.7 gives -2.
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// GDI+ takes a size where RECT has far edges: {10, 20, 30, 50} becomes 10, 20 with size 20 by 30.
Gdiplus::Rect GRect(const RECT& r) {
  return Gdiplus::Rect(static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left),
                       static_cast<INT>(r.bottom - r.top));
}

RECT Shrink(const RECT& r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// A 1-pixel frame lying inside r.
void Frame(Gdiplus::Graphics& g, const RECT& r, DWORD colour, float width = 1.0f) {
  // The frame is drawn one pixel smaller than r because GDI+ puts the far edge at left plus width;
  // for 0 to 10 it lands on 9.
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
  Gdiplus::Pen pen{Gdiplus::Color(colour), width};
  g.DrawRectangle(&pen, static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left - 1),
                  static_cast<INT>(r.bottom - r.top - 1));
}

void Smooth(Gdiplus::Graphics& g, bool pixel_offset) {
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  if (pixel_offset) g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  else g.SetInterpolationMode(Gdiplus::InterpolationModeHighQuality);
}

}  // namespace

LPVOID CShapeUI::GetInterface(LPCTSTR name) {
  // The cast matters because the result is an untyped pointer: the ToolBase part may lie at
  // another address than the container part, and the caller can't correct that.
  if (name && std::wcscmp(name, L"ToolBase") == 0) return static_cast<ToolBase*>(this);
  return CContainerUI::GetInterface(name);
}

RECT CShapeUI::Inner() const {
  const RECT in = m_rcInset;
  return RECT{m_rcItem.left + in.left, m_rcItem.top + in.top, m_rcItem.right - in.right, m_rcItem.bottom - in.bottom};
}

void CShapeUI::ToJson(Json::Value* out) {
  // DragTo places the control without updating the box, so the box is taken from the control
  // before it is written.
  BoxFromRect(m_rcItem);
  WriteBase(out);
  WriteExt(out);
}

bool CShapeUI::FromJson(const Json::Value& record) {
  // A record whose base part fails is refused before the control is placed.
  if (!ReadBase(record)) return false;
  Place(BoxRect());
  const Json::Value ext = record.get("ext", Json::Value());
  RecordReader r(ext);
  ReadExt(r);
  return true;
}

void CShapeUI::MoveBy(int dx, int dy) {
  RECT r = m_rcItem;
  OffsetRect(&r, dx, dy);
  Place(r);
  // Without this the next SetScale or SetOffset would place the old box and undo the move.
  BoxFromRect(r);
}

void CShapeUI::SetOffset(int offset) {
  offset_ = offset;
  Place(BoxRect());
}

void CShapeUI::SetScale(float scale) {
  scale_ = scale;
  Place(BoxRect());
}

int CShapeUI::CursorGrip(POINT pt) {
  const int i = GetInset().left;
  const RECT root = RootArea(this);
  return CursorGripAt(m_rcItem, i, 2 * i, 2 * i, root, pt);
}

void CShapeUI::DragTo(POINT pt) {
  RECT r;
  if (drag_.Drag(m_rcItem, pt, &r)) Place(r);
}

void CShapeUI::DoEvent(DuiLib::TEventUI& event) {
  switch (event.Type) {
    case DuiLib::UIEVENT_SETCURSOR:
      // The grip is looked up only between drags, so the one under the pointer at button down
      // lasts until button up.
      if (!drag_.active()) drag_.grip = CursorGrip(event.ptMouse);
      SetCursor(LoadCursor(nullptr, CursorOf(drag_.grip)));
      return;
    case DuiLib::UIEVENT_BUTTONDOWN:
      drag_.Begin(m_rcItem, event.ptMouse);
      return;
    case DuiLib::UIEVENT_BUTTONUP:
      drag_.End();
      return;
    case DuiLib::UIEVENT_MOUSEMOVE: {
      // Each move is replayed as a set-cursor event, which refreshes the grip and the pointer
      // picture. It works on a copy, so the caller's event keeps its type.
      DuiLib::TEventUI cursor = event;
      cursor.Type = DuiLib::UIEVENT_SETCURSOR;
      DoEvent(cursor);
      if (!drag_.active() || drag_.grip == -1) return;
      DragTo(event.ptMouse);
      return;
    }
    default:
      CContainerUI::DoEvent(event);
  }
}

void CShapeUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT clip;
  // Nothing is painted when the shape lies outside the area being redrawn; otherwise drawing is
  // clipped to the overlap.
  if (!IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
  if (KitBackground()) {
    PaintBkColor(hDC);
    PaintBkImage(hDC);
  }
  Gdiplus::Graphics g(hDC);
  g.SetClip(GRect(clip));
  PaintShape(g);
  // Marks come last so that they lie on top of the shape.
  PaintMarks(g);
}

// State 1 draws a frame, state 2 the grip squares and a frame, and other states nothing.
void CShapeUI::PaintMarks(Gdiplus::Graphics& g) {
  const RECT r = Inner();
  if (state_ == 1) Frame(g, FrameOnControl() ? m_rcItem : r, m_dwBorderColor);
  if (state_ != 2) return;
  const int i = GetInset().left;
  Gdiplus::SolidBrush brush{Gdiplus::Color(m_dwBorderColor)};
  for (int grip = 0; grip <= 8; ++grip) {
    RECT sq;
    if (GripSquare(m_rcItem, i, 2 * i, grip, &sq)) g.FillRectangle(&brush, GRect(sq));
  }
  Frame(g, r, m_dwBorderColor);
}

// --- Rectangle and ellipse ---------------------------------------------------

RECT CRectangleToolUI::OutlineRect() const { return Shrink(Inner(), Trunc((width_ + 1) * scale_ * 0.5)); }

void CRectangleToolUI::PaintShape(Gdiplus::Graphics& g) {
  Smooth(g, false);
  Gdiplus::Pen pen{Gdiplus::Color(colour_), PenWidth()};
  g.DrawRectangle(&pen, GRect(OutlineRect()));
}

void CRectangleToolUI::PaintMarks(Gdiplus::Graphics& g) {
  // The base draws no marks for state 3, so this thick cyan frame is all that state shows.
  if (state_ == 3) Frame(g, Inner(), 0xFF00FFFF, 3.0f);
  CShapeUI::PaintMarks(g);
}

// GDI+ centres the pen on the outline, so about half the scaled width is taken off each side to
// keep the stroke within the inset. Width 4 at scale 2 gives (8 + 1) * 0.5, cut to 4.
RECT CEllipseToolUI::OutlineRect() const { return Shrink(Inner(), Trunc((width_ * scale_ + 1) * 0.5)); }

void CEllipseToolUI::PaintShape(Gdiplus::Graphics& g) {
  Smooth(g, false);
  Gdiplus::Pen pen{Gdiplus::Color(colour_), PenWidth()};
  g.DrawEllipse(&pen, GRect(OutlineRect()));
}

// --- Triangle and diamond ----------------------------------------------------

void CPolygonShapeUI::WriteExt(Json::Value* out) {
  // Worked out afresh because the control may have moved since the last paint.
  vertices_ = Vertices();
  Json::Value points(Json::arrayValue);
  for (const POINT& p : vertices_) {
    Json::Value v;
    // Records hold board units without a fraction: pixel 45 at scale 2 is written as 22.
    v["x"] = Trunc(p.x / scale_);
    v["y"] = Trunc(p.y / scale_);
    points.append(v);
  }
  (*out)["ext"]["points"] = points;
}

void CPolygonShapeUI::PaintShape(Gdiplus::Graphics& g) {
  Smooth(g, false);
  vertices_ = Vertices();
  std::vector<Gdiplus::Point> pts;
  for (const POINT& p : vertices_) pts.emplace_back(static_cast<INT>(p.x), static_cast<INT>(p.y));
  Gdiplus::Pen pen{Gdiplus::Color(colour_), PenWidth()};
  g.DrawPolygon(&pen, pts.data(), static_cast<INT>(pts.size()));
}

// Left base corner, top, right base corner. An item from 0 to 106 both ways with insets of 3,
// width 1 and scale 1 has h = 1 and gives (4, 102), (53, 4) and (102, 102).
std::vector<POINT> CTriangleToolUI::Vertices() const {
  const RECT r = Inner();
  const int h = Trunc((width_ + 1) * scale_ * 0.5);
  const LONG mid = (m_rcItem.left + m_rcItem.right) / 2;
  return {POINT{r.left + h, r.bottom - h}, POINT{mid, r.top + h}, POINT{r.right - h, r.bottom - h}};
}

// Runs clockwise from the top. An item from 0 to 106 both ways with insets of 3, width 1 and scale
// 1 has f = 1 and gives (53, 4), (102, 53), (53, 102) and (4, 53).
std::vector<POINT> CDiamondToolUI::Vertices() const {
  const RECT r = Inner();
  const int f = Trunc((width_ * scale_ + 1) * 0.5);
  const LONG mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  return {POINT{mx, r.top + f}, POINT{r.right - f, my}, POINT{mx, r.bottom - f}, POINT{r.left + f, my}};
}

// --- Line and arrow ------------------------------------------------------------

const char* const* CLineToolUI::EndKeys() const {
  // WriteExt and ReadExt use these by position, so the order must stay start x, start y, end x,
  // end y. The array is static, so the returned pointer stays valid.
  static const char* const keys[] = {"start_x", "start_y", "end_x", "end_y"};
  return keys;
}

// The same four positions under the names arrow records use.
const char* const* CArrowToolUI::EndKeys() const {
  static const char* const keys[] = {"x1", "y1", "x2", "y2"};
  return keys;
}

// Board units to window pixels: a start of (50, 120) with offset 100 and scale 2 lands at (100,
// 40).
void CLineToolUI::PlaceEnds() {
  p1_ = POINT{Trunc(start_x_ * scale_), Trunc((start_y_ - offset_) * scale_)};
  p2_ = POINT{Trunc(end_x_ * scale_), Trunc((end_y_ - offset_) * scale_)};
}

// The reverse of PlaceEnds: pixel (100, 40) at scale 2 with offset 100 gives (50, 120). Fractions
// are cut off, and a scale of zero or less keeps the old ends rather than dividing by it.
void CLineToolUI::KeepEnds() {
  if (scale_ <= 0) return;
  start_x_ = Trunc(p1_.x / scale_);
  start_y_ = Trunc(p1_.y / scale_) + offset_;
  end_x_ = Trunc(p2_.x / scale_);
  end_y_ = Trunc(p2_.y / scale_) + offset_;
}

void CLineToolUI::WriteExt(Json::Value* out) {
  KeepEnds();
  const char* const* k = EndKeys();
  Json::Value& ext = (*out)["ext"];
  ext[k[0]] = Trunc(p1_.x / scale_);
  // The record's y leaves the scroll offset out: pixel 40 at scale 2 is written as 20 whatever the
  // offset, and ReadExt adds its own offset_.
  ext[k[1]] = Trunc(p1_.y / scale_);
  ext[k[2]] = Trunc(p2_.x / scale_);
  ext[k[3]] = Trunc(p2_.y / scale_);
}

void CLineToolUI::ReadExt(RecordReader& r) {
  const char* const* k = EndKeys();
  start_x_ = r.Int(k[0]);
  start_y_ = r.Int(k[1]) + offset_;
  end_x_ = r.Int(k[2]);
  end_y_ = r.Int(k[3]) + offset_;
  // The pixel ends depend on offset_ and scale_, so both must be set before the record's ends are
  // read.
  PlaceEnds();
}

void CLineToolUI::MoveBy(int dx, int dy) {
  CShapeUI::MoveBy(dx, dy);
  p1_.x += dx;
  p1_.y += dy;
  p2_.x += dx;
  p2_.y += dy;
  if (scale_ <= 0) return;
  // The board ends move along with the pixels, 10 pixels at scale 2 being 5 units, so a later
  // PlaceEnds does not undo the move.
  start_x_ += dx / scale_;
  start_y_ += dy / scale_;
  end_x_ += dx / scale_;
  end_y_ += dy / scale_;
}

void CLineToolUI::SetOffset(int offset) {
  CShapeUI::SetOffset(offset);
  // The base moves only the control's rectangle; without this the line would be drawn at its old
  // place.
  PlaceEnds();
}

void CLineToolUI::SetScale(float scale) {
  CShapeUI::SetScale(scale);
  PlaceEnds();
}

// Sets the pixel start only. The rectangle and the board ends follow in SetEnd, so that has to be
// called next.
void CLineToolUI::SetStart(int x, int y) { p1_ = POINT{x, y}; }

void CLineToolUI::SetEnd(int x, int y) {
  p2_ = POINT{x, y};
  // The margin of 3 keeps a level or upright line from having an empty rectangle, which DoPaint
  // would skip: (10, 20) to (50, 20) gives {7, 17, 53, 23}.
  Place(RECT{std::min<LONG>(x, p1_.x) - 3, std::min<LONG>(y, p1_.y) - 3, std::max<LONG>(x, p1_.x) + 3,
             std::max<LONG>(y, p1_.y) + 3});
  KeepEnds();
}

void CArrowToolUI::Wings() {
  // Adding half a turn points back along the shaft, and each wing opens 0.4 radians, about 23
  // degrees, from it. For an arrow from (0, 0) to (100, 0) with a head length of 20 the wings are
  // (81, 7) and (81, -7).
  const double theta = std::atan2(p2_.y - p1_.y, p2_.x - p1_.x) + 3.1415926;
  const int lh = HeadLength();
  w1_ = POINT{Trunc(p2_.x + lh * std::cos(theta - 0.4)), Trunc(p2_.y + lh * std::sin(theta - 0.4))};
  w2_ = POINT{Trunc(p2_.x + lh * std::cos(theta + 0.4)), Trunc(p2_.y + lh * std::sin(theta + 0.4))};
}

void CArrowToolUI::SetEnd(int x, int y) {
  p2_ = POINT{x, y};
  // The wings have to be current before the rectangle is built, since they can reach beyond both
  // ends and painting is clipped to that rectangle.
  Wings();
  RECT r{p1_.x, p1_.y, p1_.x, p1_.y};
  for (const POINT& p : {p2_, w1_, w2_}) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  Place(r);
  KeepEnds();
}

// Returns 0 for the start, 1 for the end, 2 for the rest of the line and -1 for a miss. The ends
// are tested before the line itself, and the start wins where both squares overlap.
int CLineToolUI::CursorGrip(POINT pt) {
  const int half = EndGripHalf();
  const RECT s1{p1_.x - half, p1_.y - half, p1_.x + half, p1_.y + half};
  const RECT s2{p2_.x - half, p2_.y - half, p2_.x + half, p2_.y + half};
  if (PtInRect(&s1, pt)) return 0;
  if (PtInRect(&s2, pt)) return 1;
  return HitTest(pt.x, pt.y) != -1 ? 2 : -1;
}

void CLineToolUI::DragTo(POINT pt) {
  // Steps under 3 pixels both ways are ignored without updating the last point, so slow movement
  // adds up until it counts.
  if (std::abs(pt.x - drag_.last.x) < 3 && std::abs(pt.y - drag_.last.y) < 3) return;
  drag_.last = pt;
  if (drag_.grip == 0) {
    p1_ = pt;
    // The end is unchanged, but SetEnd is what rebuilds the rectangle and the board ends from the
    // new start.
    SetEnd(p2_.x, p2_.y);
  } else if (drag_.grip == 1) {
    SetEnd(pt.x, pt.y);
  }
}

void CLineToolUI::PaintShape(Gdiplus::Graphics& g) {
  Smooth(g, true);
  Gdiplus::Pen pen{Gdiplus::Color(colour_), PenWidth()};
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  g.DrawLine(&pen, Gdiplus::Point(p1_.x, p1_.y), Gdiplus::Point(p2_.x, p2_.y));
}

void CLineToolUI::EndSquare(POINT p, int half, Gdiplus::Graphics& g) {
  Gdiplus::SolidBrush brush{Gdiplus::Color(m_dwBorderColor)};
  g.FillRectangle(&brush, static_cast<INT>(p.x - half), static_cast<INT>(p.y - half), 2 * half, 2 * half);
}

void CLineToolUI::PaintMarks(Gdiplus::Graphics& g) {
  if (state_ == 1) {
    Gdiplus::Pen dash{Gdiplus::Color(m_dwBorderColor), 2.0f};
    // GDI+ measures dashes in pen widths, so 3 with a pen of 2 means 6 pixels on and 6 off.
    const Gdiplus::REAL pattern[] = {3.0f, 3.0f};
    dash.SetDashPattern(pattern, 2);
    g.DrawLine(&dash, Gdiplus::Point(p1_.x, p1_.y), Gdiplus::Point(p2_.x, p2_.y));
  } else if (state_ == 2) {
    EndSquare(p2_, GetInset().left, g);
    EndSquare(p1_, GetInset().left, g);
  }
}

void CArrowToolUI::PaintShape(Gdiplus::Graphics& g) {
  Smooth(g, true);
  // PlaceEnds moves the two ends but not the wings, so the head is worked out again before
  // drawing.
  Wings();
  Gdiplus::Pen pen{Gdiplus::Color(colour_), 3.0f};
  pen.SetEndCap(Gdiplus::LineCapArrowAnchor);
  g.DrawLine(&pen, Gdiplus::Point(p1_.x, p1_.y), Gdiplus::Point(p2_.x, p2_.y));
  const Gdiplus::Point head[] = {Gdiplus::Point(w1_.x, w1_.y), Gdiplus::Point(w2_.x, w2_.y),
                                 Gdiplus::Point(p2_.x, p2_.y)};
  Gdiplus::SolidBrush brush{Gdiplus::Color(colour_)};
  g.FillPolygon(&brush, head, 3);
}

void CArrowToolUI::PaintMarks(Gdiplus::Graphics& g) {
  if (state_ == 1) {
    Gdiplus::Pen dash{Gdiplus::Color(0xFF00FFFF), 2.0f};
    const Gdiplus::REAL pattern[] = {3.0f, 3.0f};
    dash.SetDashPattern(pattern, 2);
    g.DrawLine(&dash, Gdiplus::Point(p1_.x, p1_.y), Gdiplus::Point(p2_.x, p2_.y));
  } else if (state_ == 2) {
    // Twice the inset as half size: an inset of 3 gives squares 12 pixels wide, against 6 on a
    // plain line.
    EndSquare(p2_, 2 * GetInset().left, g);
    EndSquare(p1_, 2 * GetInset().left, g);
  }
}

// --- Picture -------------------------------------------------------------------

void CImageToolUI::SetPicture(const std::wstring& path) {
  path_ = path;
  SetBkImage(path.c_str());
  bitmap_.reset(new Gdiplus::Bitmap(path.c_str()));
  // A picture that can't be loaded raises no exception and shows only in the status. Dropping it
  // lets PaintShape skip it by its null test.
  if (bitmap_->GetLastStatus() != Gdiplus::Ok) bitmap_.reset();
}

void CImageToolUI::SetCorners(int x1, int y1, int x2, int y2) {
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  box_ = RECT{x1, y1, x2, y2};
}

void CImageToolUI::ToJson(Json::Value* out) {
  Json::Value& v = *out;
  v["uuid"] = id_;
  // The corners are written as text, not as numbers.
  v["x1"] = std::to_string(x1_);
  v["y1"] = std::to_string(y1_);
  v["x2"] = std::to_string(x2_);
  v["y2"] = std::to_string(y2_);
}

bool CImageToolUI::FromJson(const Json::Value& record) {
  RecordReader r(record);
  if (!r.Has("x1") || !r.Has("y1") || !r.Has("x2") || !r.Has("y2")) return false;
  const int x1 = r.Int("x1"), y1 = r.Int("y1"), x2 = r.Int("x2"), y2 = r.Int("y2");
  const std::string id = r.Text("uuid");
  // All members are read before anything is assigned, so a refused record leaves the picture as it
  // was.
  if (!r.ok()) return false;
  id_ = id;
  SetCorners(x1, y1, x2, y2);
  // Setting the same scale again is what places the control on the new corners.
  SetScale(scale_);
  return true;
}

void CImageToolUI::MoveBy(int dx, int dy) {
  RECT r = m_rcItem;
  OffsetRect(&r, dx, dy);
  Place(r);
}

void CImageToolUI::SetScale(float scale) {
  scale_ = scale;
  // Worked out from the unscaled corners, so repeated zooming does not pile up rounding: {10, 10,
  // 110, 60} at 1.5 gives {15, 15, 165, 90}.
  Place(RECT{Trunc(box_.left * scale), Trunc(box_.top * scale), Trunc(box_.right * scale),
             Trunc(box_.bottom * scale)});
}

void CImageToolUI::PaintShape(Gdiplus::Graphics& g) {
  if (!bitmap_) return;
  Smooth(g, false);
  g.DrawImage(bitmap_.get(), GRect(Inner()));
}

void CImageToolUI::PaintMarks(Gdiplus::Graphics& g) {
  const RECT r = Inner();
  if (state_ == 1) Frame(g, r, 0xFF00FFFF);
  if (state_ != 2) return;
  const int i = GetInset().left;
  Gdiplus::SolidBrush brush{Gdiplus::Color(m_dwBorderColor)};
  for (int grip : {0, 2, 6, 8}) {
    RECT sq;
    if (GripSquare(m_rcItem, i, 2 * i, grip, &sq)) g.FillRectangle(&brush, GRect(sq));
  }
  Frame(g, r, m_dwBorderColor);
}

// --- Freehand stroke -----------------------------------------------------------

void CPencileUI::AddPoint(POINT board) {
  // The two lists run in parallel: the board points are the lasting ones, the window points what
  // is painted. Board (30, 50) with offset 40 and scale 2 is painted at (60, 20).
  board_.push_back(board);
  window_.push_back(POINT{Trunc(board.x * scale_), Trunc((board.y - offset_) * scale_)});
}

void CPencileUI::SetOffset(int offset) {
  offset_ = offset;
  // Rebuilt from the board points rather than shifted, so no rounding builds up. The control's
  // rectangle is not moved here.
  window_.clear();
  for (const POINT& p : board_) window_.push_back(POINT{Trunc(p.x * scale_), Trunc((p.y - offset) * scale_)});
}

void CPencileUI::PaintShape(Gdiplus::Graphics& g) {
  // A single point makes no line, so nothing is painted until the second arrives.
  if (window_.size() < 2) return;
  Smooth(g, true);
  // Never thinner than one pixel: width 1 at scale 0.5 is cut to 0 and raised to 1.
  Gdiplus::Pen pen{Gdiplus::Color(colour_), static_cast<Gdiplus::REAL>(std::max(1, Trunc(width_ * scale_)))};
  pen.SetLineCap(Gdiplus::LineCapRound, Gdiplus::LineCapRound, Gdiplus::DashCapRound);
  pen.SetLineJoin(Gdiplus::LineJoinRound);
  std::vector<Gdiplus::Point> pts;
  for (const POINT& p : window_) pts.emplace_back(static_cast<INT>(p.x), static_cast<INT>(p.y));
  g.DrawLines(&pen, pts.data(), static_cast<INT>(pts.size()));
}

void CPencileUI::PaintMarks(Gdiplus::Graphics& g) {
  if (state_ == 1) Frame(g, Inner(), 0xFF00FFFF);
}

// --- Factory -------------------------------------------------------------------

CShapeUI* CreateShape(int shape, uint32_t colour, int width, float scale) {
  CShapeUI* s = nullptr;
  DWORD border = 0xFF2A89FF;
  switch (shape) {
    case 0:
      s = new CRectangleToolUI;
      break;
    case 1:
      s = new CEllipseToolUI;
      break;
    case 2:
      s = new CLineToolUI;
      break;
    case 3:
      s = new CArrowToolUI;
      border = 0xFFFF00FF;
      break;
    case 6:
      s = new CTriangleToolUI;
      break;
    case 7:
      s = new CDiamondToolUI;
      break;
    default:
      // 4, 8 (pictures come from AddImage), 9 and others have no shape;
      // text boxes (5) join with the text tool.
      return nullptr;
  }
  s->SetFloat(true);
  s->SetColor(colour);
  s->SetWidth(width);
  // The inset also sets the size of the marks, as the grip code works in multiples of it, and
  // leaves a margin around the outline.
  s->SetInset(RECT{3, 3, 3, 3});
  s->SetBorderColor(border);
  s->SetBorderSize(2);
  // A new shape takes no mouse input until PageStore selects it and turns the mouse on.
  s->SetMouseEnabled(false);
  // Besides storing the scale this places the control, and for lines the ends as well.
  s->SetScale(scale);
  s->set_shape(shape);
  return s;
}

}  // namespace vellix
