#include "tools/BoardScaler.h"

#include <algorithm>

namespace {
constexpr int kMinViewSide = 10;
}  // namespace

bool BoardScaler::SetViewRect(int left, int top, int right, int bottom) {
  int w = right - left;
  int h = bottom - top;
  if (w < kMinViewSide || h < kMinViewSide) return false;
  board_rect = BoardRectF{0.0f, 0.0f, kBoardWidth, kBoardHeight};
  board_centre = BoardPointF{(board_rect.left + board_rect.right) * 0.5f, (board_rect.top + board_rect.bottom) * 0.5f};
  // The height the whole width would need; the smaller of it and the view's
  // height decides, so the whole board fits.
  double width_height = static_cast<double>(kBoardHeight) * w / kBoardWidth;
  scale = std::min(width_height, static_cast<double>(h)) / kBoardHeight;
  view_rect = RECT{left, top, right, bottom};
  view_centre = POINT{(left + right) / 2, (top + bottom) / 2};
  return true;
}
