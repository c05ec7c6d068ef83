// Fits a pen's device range onto the board, keeping the board's aspect
// ratio, and maps device points to board points.
#pragma once

namespace Stylor {

class PenAreaMapper {
 public:
  struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
  };

  bool SetTarget(int left, int top, int right, int bottom);
  bool SetBounds(int left, int top, int right, int bottom);
  bool SetArea(int left, int top, int right, int bottom);
  bool FitToTarget();
  void Compute();
  void GetScales(float* x, float* y) const;
  bool Contains(int x, int y) const;
  void Map(int x, int y, int* out_x, int* out_y) const;

  const Rect& area() const { return area_; }

 private:
  Rect target_;
  Rect bounds_;
  Rect area_;
  double scale_x_ = 0;
  double scale_y_ = 0;
  int target_centre_x_ = 0;
  int target_centre_y_ = 0;
  int area_centre_x_ = 0;
  int area_centre_y_ = 0;
};

}  // namespace Stylor
