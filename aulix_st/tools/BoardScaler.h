// Fits the logical board (8000 x 5800 units) into a view rectangle with one
// scale for both axes, centred. Board to view: (x - 4000) * scale + view
// centre x, and the same for y around 2900.
#pragma once

#include <windows.h>

struct BoardRectF {
  float left, top, right, bottom;
};
struct BoardPointF {
  float x, y;
};

class BoardScaler {
 public:
  static constexpr float kBoardWidth = 8000.0f;
  static constexpr float kBoardHeight = 5800.0f;

  // False, every field unchanged, for a rectangle narrower or lower than 10
  // pixels.
  bool SetViewRect(int left, int top, int right, int bottom);

  double scale = 0.0;  // view pixels per board unit
  BoardRectF board_rect{0.0f, 0.0f, kBoardWidth, kBoardHeight};
  BoardPointF board_centre{kBoardWidth * 0.5f, kBoardHeight * 0.5f};
  POINT view_centre{0, 0};
  RECT view_rect{0, 0, 0, 0};
};
