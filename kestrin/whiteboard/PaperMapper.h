// Between the paper units of ink commands and a writing area's pixels, with
// the area's zoom level and pan position. A plain record: the writing
// area's hosts read its fields to turn mouse positions into paper units and
// to place a page under the ink.
#pragma once

struct PaperMapper {
  // min(w x 4800 / 6900, h) / 4800 of the last fit, for the pen input.
  double pen_fit = 0;
  // Pixels per paper unit now, at level 0, and added per zoom level.
  double scale = 0;
  double base_scale = 0;
  double zoom_step = 0;
  float paper_left = 0, paper_top = -101.25f, paper_right = 6900, paper_bottom = 4901.25f;
  // The paper point shown at the view's centre.
  float paper_centre_x = 3450, paper_centre_y = 2400;
  float view_centre_x = 0, view_centre_y = 0;
  int view_left = 0, view_top = 0, view_right = 0, view_bottom = 0;
  int zoom_level = 0;

  // Level 4 shows the 800-unit page 1600 pixels wide.
  static constexpr double kMaxScale = 0.23188;

  // Fits the paper into the view at level 0. A view under 10 pixels either
  // way is refused and changes nothing.
  bool SetViewRect(int left, int top, int right, int bottom);
  // Moves the content with the mouse from one view point to another. With
  // `check`, a move that would leave the view uncovered by a paper larger
  // than it, or a smaller paper sticking out, is undone and false.
  bool Pan(bool check, int fromX, int fromY, int toX, int toY);
  // Whether the paper, at the present centre, covers the view on each axis
  // where it is at least as large and lies inside it where it is smaller.
  bool PaperPlacementAcceptable() const;
  // The view-pixel moves that would make each axis acceptable (0 for an
  // axis that is), and how many axes are not.
  int PlacementCorrection(double* dx, double* dy) const;

  double ScaleAtLevel(int level) const { return base_scale + level * zoom_step; }
  void PaperToView(float x, float y, float* vx, float* vy) const;
  void ViewToPaper(float x, float y, float* px, float* py) const;
};

// A client pixel of a w x h area as a point of the 800 x 580 page drawn
// centred and fitted into it. Always true.
bool MapPaperPointToPage(int w, int h, int x, int y, float* pageX, float* pageY);
