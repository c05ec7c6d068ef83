// The shape controls: floating kit containers that paint themselves with
// GDI+ and carry their shape record. The box kinds (rectangle, ellipse,
// triangle, diamond) share one body; lines and arrows keep two end points;
// the picture and the freehand stroke differ as noted.
#pragma once

#include <gdi/gdiplus.h>

#include <memory>
#include <vector>

#include "BoardJson.h"
#include "ToolBase.h"

namespace vellix {

class CShapeUI : public PlacedContainerUI, public ToolBase {
 public:
  CShapeUI(int shape, uint32_t colour, int width) : ToolBase(shape, colour, width) {}
  UINT GetControlFlags() const override { return UIFLAG_SETCURSOR; }
  LPVOID GetInterface(LPCTSTR name) override;
  DuiLib::CControlUI* Control() override { return this; }
  void Place(const RECT& rc) override { PlaceRect(rc); }

  void ToJson(Json::Value* out) override;
  bool FromJson(const Json::Value& record) override;
  void MoveBy(int dx, int dy) override;
  void SetOffset(int offset) override;
  void SetScale(float scale) override;
  int HitTest(int x, int y) override { return BoxHitTest(m_rcItem, GetInset().left, x, y); }
  void SetState(int state) override {
    state_ = state;
    Invalidate();
  }

  void DoEvent(DuiLib::TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

  int grip() const { return drag_.grip; }

 protected:
  // The control rectangle shrunk by the inset.
  RECT Inner() const;
  // Kind-specific members of ext; the base record is written already.
  virtual void WriteExt(Json::Value*) {}
  // After the base reader placed the control.
  virtual void ReadExt(RecordReader&) {}
  // The grip a cursor request finds, and its cursor.
  virtual int CursorGrip(POINT pt);
  virtual LPCWSTR CursorOf(int grip) const { return GripCursor(grip); }
  virtual void DragTo(POINT pt);
  virtual void PaintShape(Gdiplus::Graphics& g) = 0;
  virtual void PaintMarks(Gdiplus::Graphics& g);
  // Where the state-1 frame goes: r, or the whole control.
  virtual bool FrameOnControl() const { return false; }
  // Everything but the rectangle lets the kit paint its background first.
  virtual bool KitBackground() const { return true; }
  float PenWidth() const { return static_cast<float>(std::max(1, 2 * width_)); }
};

class CRectangleToolUI : public CShapeUI {
 public:
  CRectangleToolUI() : CShapeUI(0, 0xFFFF0000, 1) {}
  LPCTSTR GetClass() const override { return _T("RectangleToolUI"); }
  // Where the outline runs: r pulled in by half the scaled width.
  RECT OutlineRect() const;

 protected:
  void PaintShape(Gdiplus::Graphics& g) override;
  void PaintMarks(Gdiplus::Graphics& g) override;
  bool KitBackground() const override { return false; }
};

class CEllipseToolUI : public CShapeUI {
 public:
  CEllipseToolUI() : CShapeUI(1, 0xFFFF0000, 1) {}
  LPCTSTR GetClass() const override { return _T("EllipseToolUI"); }
  RECT OutlineRect() const;

 protected:
  void PaintShape(Gdiplus::Graphics& g) override;
  bool FrameOnControl() const override { return true; }
};

// Triangle and diamond: vertices from the last painting, written as points.
class CPolygonShapeUI : public CShapeUI {
 public:
  using CShapeUI::CShapeUI;
  // As the next painting draws them.
  virtual std::vector<POINT> Vertices() const = 0;

 protected:
  void WriteExt(Json::Value* out) override;
  void PaintShape(Gdiplus::Graphics& g) override;
  std::vector<POINT> vertices_;
};

class CTriangleToolUI : public CPolygonShapeUI {
 public:
  CTriangleToolUI() : CPolygonShapeUI(6, 0xFFFF0000, 1) {}
  LPCTSTR GetClass() const override { return _T("TriangleToolUI"); }
  std::vector<POINT> Vertices() const override;
};

class CDiamondToolUI : public CPolygonShapeUI {
 public:
  CDiamondToolUI() : CPolygonShapeUI(7, 0xFFFF0000, 1) {}
  LPCTSTR GetClass() const override { return _T("DaimondToolUI"); }
  std::vector<POINT> Vertices() const override;

 protected:
  bool FrameOnControl() const override { return true; }
};

// A line from P1 (where the drag began) to P2. The end points are kept in
// board units with the scroll offset, so they follow scrolling like the
// box; ext holds them as the view shows them (window pixels / scale).
class CLineToolUI : public CShapeUI {
 public:
  CLineToolUI() : CShapeUI(2, 0xFFFF0000, 1) {}
  LPCTSTR GetClass() const override { return _T("LineToolUI"); }
  void MoveBy(int dx, int dy) override;
  void SetOffset(int offset) override;
  void SetScale(float scale) override;
  // P1 := (x, y) without rebuilding the box.
  void SetStart(int x, int y);
  // P2 := (x, y); the box becomes the points' bounds.
  virtual void SetEnd(int x, int y);
  POINT p1() const { return p1_; }
  POINT p2() const { return p2_; }

 protected:
  virtual const char* const* EndKeys() const;
  // Half the side of an end point's grip square.
  virtual int EndGripHalf() const { return GetInset().left; }
  void WriteExt(Json::Value* out) override;
  void ReadExt(RecordReader& r) override;
  int CursorGrip(POINT pt) override;
  LPCWSTR CursorOf(int grip) const override { return grip == -1 ? IDC_ARROW : IDC_SIZEALL; }
  void DragTo(POINT pt) override;
  void PaintShape(Gdiplus::Graphics& g) override;
  void PaintMarks(Gdiplus::Graphics& g) override;
  // Window points from the kept board end points.
  void PlaceEnds();
  // Board end points from the window points.
  void KeepEnds();
  void EndSquare(POINT p, int half, Gdiplus::Graphics& g);

  POINT p1_{0, 0}, p2_{0, 0};
  double start_x_ = 0, start_y_ = 0, end_x_ = 0, end_y_ = 0;
};

class CArrowToolUI : public CLineToolUI {
 public:
  CArrowToolUI() { shape_ = 3; }
  LPCTSTR GetClass() const override { return _T("ArrowToolUI"); }
  void SetEnd(int x, int y) override;
  // The head's length in pixels.
  int HeadLength() const { return width_ * 10 < 9 ? 10 : width_ * 10; }
  POINT wing1() const { return w1_; }
  POINT wing2() const { return w2_; }

 protected:
  const char* const* EndKeys() const override;
  int EndGripHalf() const override { return 2 * GetInset().left; }
  void PaintShape(Gdiplus::Graphics& g) override;
  void PaintMarks(Gdiplus::Graphics& g) override;

 private:
  void Wings();
  POINT w1_{0, 0}, w2_{0, 0};
};

// A picture from a file; its record is only the id and the corners.
class CImageToolUI : public CShapeUI {
 public:
  CImageToolUI() : CShapeUI(8, 0xFFFF0000, 1) {}
  LPCTSTR GetClass() const override { return _T("ImageToolUI"); }
  void ToJson(Json::Value* out) override;
  bool FromJson(const Json::Value& record) override;
  void MoveBy(int dx, int dy) override;
  void SetOffset(int) override {}
  void SetScale(float scale) override;
  void SetPicture(const std::wstring& path);
  void SetCorners(int x1, int y1, int x2, int y2);
  const std::wstring& picture() const { return path_; }
  RECT corners() const { return RECT{x1_, y1_, x2_, y2_}; }
  std::string text;

 protected:
  void PaintShape(Gdiplus::Graphics& g) override;
  void PaintMarks(Gdiplus::Graphics& g) override;

 private:
  std::wstring path_;
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
  int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
};

// A freehand stroke through board points.
class CPencileUI : public CShapeUI {
 public:
  CPencileUI() : CShapeUI(9, 0xFFFF0000, 2) { SetInset(RECT{0, 0, 0, 0}); }
  LPCTSTR GetClass() const override { return _T("PencileUI"); }
  void MoveBy(int, int) override {}
  void SetOffset(int offset) override;
  void SetScale(float scale) override { scale_ = scale; }
  void AddPoint(POINT board);

 protected:
  void PaintShape(Gdiplus::Graphics& g) override;
  void PaintMarks(Gdiplus::Graphics& g) override;

 private:
  std::vector<POINT> board_, window_;
};

// The shape factory: a new control for a shape number with the pen's
// colour and width at the view's scale; null for numbers without one.
CShapeUI* CreateShape(int shape, uint32_t colour, int width, float scale);

}  // namespace vellix
