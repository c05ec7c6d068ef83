/*
 * Fits a fixed-size paper into a view, converts points both ways through one scale and one centre,
 * and judges whether the paper still sits acceptably after a move. SetViewRect has to succeed
 * before the conversions mean anything, as the scale is 0 until then. Panning and the placement
 * checks work by changing or testing the paper point at the view's centre.
 */
#include "whiteboard/PaperMapper.h"

#include <algorithm>

namespace {

constexpr double kPaperWidth = 6900, kPaperHeight = 5002.5;
// The fit's integer view centre puts a paper that fills an axis up to half
// a pixel off: it still covers.
constexpr double kSlack = 1.0;

// One axis of the cover check: [a, b] the paper in view pixels, [lo, hi]
// the view.
bool AxisAcceptable(double a, double b, double lo, double hi) {
  // A paper at least as large as the view must reach both edges; a smaller one must stay between
  // them.
  if (b - a >= hi - lo - kSlack) return a <= lo + kSlack && b >= hi - kSlack;
  return a >= lo - kSlack && b <= hi + kSlack;
}

// How far [a, b] must move to be acceptable on [lo, hi]: flush with the
// edge it leaves uncovered, or back inside past the edge it sticks out of.
double AxisShift(double a, double b, double lo, double hi) {
  if (AxisAcceptable(a, b, lo, hi)) return 0;
  // For a view of 0..800 and a paper at 100..1000, the paper is the larger and a is past lo, so
  // the shift is -100 and the paper lands on 0..900.
  if (b - a >= hi - lo - kSlack) return a > lo ? lo - a : hi - b;
  return a < lo ? lo - a : hi - b;
}

}  // namespace

bool PaperMapper::SetViewRect(int left, int top, int right, int bottom) {
  if (right - left < 10 || bottom - top < 10) return false;
  paper_left = 0;
  paper_top = -101.25f;
  paper_right = paper_left + static_cast<float>(kPaperWidth);
  paper_bottom = paper_top + static_cast<float>(kPaperHeight);
  paper_centre_x = (paper_left + paper_right) / 2;
  paper_centre_y = (paper_top + paper_bottom) / 2;
  zoom_level = 0;
  const int w = right - left, h = bottom - top;
  double t = kPaperHeight * w / kPaperWidth;
  if (t > h) t = h;
  // An 800 x 580 view gives t = 580, so the scale is 580 / 5002.5, about 0.11594, and each of the
  // four zoom steps adds about 0.02898.
  scale = base_scale = t / kPaperHeight;
  zoom_step = (kMaxScale - scale) * 0.25;
  view_left = left;
  view_top = top;
  view_right = right;
  view_bottom = bottom;
  view_centre_x = static_cast<float>((left + right) / 2);
  view_centre_y = static_cast<float>((top + bottom) / 2);
  pen_fit = std::min(w * 4800.0f / 6900.0f, static_cast<float>(h)) / 4800.0f;
  return true;
}

void PaperMapper::PaperToView(float x, float y, float* vx, float* vy) const {
  *vx = static_cast<float>((x - static_cast<double>(paper_centre_x)) * scale + view_centre_x);
  *vy = static_cast<float>((y - static_cast<double>(paper_centre_y)) * scale + view_centre_y);
}

void PaperMapper::ViewToPaper(float x, float y, float* px, float* py) const {
  if (scale <= 0) {
    *px = paper_centre_x;
    *py = paper_centre_y;
    return;
  }
  *px = static_cast<float>((x - static_cast<double>(view_centre_x)) / scale + paper_centre_x);
  *py = static_cast<float>((y - static_cast<double>(view_centre_y)) / scale + paper_centre_y);
}

bool PaperMapper::PaperPlacementAcceptable() const {
  float left, top, right, bottom;
  PaperToView(paper_left, paper_top, &left, &top);
  PaperToView(paper_right, paper_bottom, &right, &bottom);
  return AxisAcceptable(left, right, view_left, view_right) && AxisAcceptable(top, bottom, view_top, view_bottom);
}

int PaperMapper::PlacementCorrection(double* dx, double* dy) const {
  float left, top, right, bottom;
  PaperToView(paper_left, paper_top, &left, &top);
  PaperToView(paper_right, paper_bottom, &right, &bottom);
  *dx = AxisShift(left, right, view_left, view_right);
  *dy = AxisShift(top, bottom, view_top, view_bottom);
  return (*dx != 0) + (*dy != 0);
}

bool PaperMapper::Pan(bool check, int fromX, int fromY, int toX, int toY) {
  float fx, fy, tx, ty;
  ViewToPaper(static_cast<float>(fromX), static_cast<float>(fromY), &fx, &fy);
  ViewToPaper(static_cast<float>(toX), static_cast<float>(toY), &tx, &ty);
  // Points left of or above paper 0 count as 0, so a drag lying wholly in the strip above it moves
  // nothing vertically.
  fx = std::max(fx, 0.0f);
  fy = std::max(fy, 0.0f);
  tx = std::max(tx, 0.0f);
  ty = std::max(ty, 0.0f);
  const float old_x = paper_centre_x, old_y = paper_centre_y;
  // The centre goes against the drag: at scale 0.1, dragging 10 pixels to the right lowers the
  // centre by 100 units.
  paper_centre_x += fx - tx;
  paper_centre_y += fy - ty;
  if (!check || PaperPlacementAcceptable()) return true;
  paper_centre_x = old_x;
  paper_centre_y = old_y;
  return false;
}

bool MapPaperPointToPage(int w, int h, int x, int y, float* pageX, float* pageY) {
  // A 1000 x 580 area is too wide, as 725 > 580, so the page is fitted by height to 800 pixels: k
  // is 1 and x = 100 maps to page x 0.
  const double fitted = w * 580.0 / 800.0 > h ? h * 800.0 / 580.0 : w;
  const double k = fitted > 0 ? 800.0 / fitted : 0;
  *pageX = static_cast<float>((x - w / 2) * k + 400);
  *pageY = static_cast<float>((y - h / 2) * k + 290);
  return true;
}
