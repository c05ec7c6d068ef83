// The writing area laid over a whiteboard page: the lesson's handwriting
// (teacher's and student's PenSegment records in board units), a pen-tip
// marker per writer, the teacher's eraser rectangle, on picture pages the
// page picture beneath, and a rectangle eraser driven by the mouse.
//
// Live ink goes into a back buffer as it arrives; timer 0 (50 ms, started
// by the owner) shows the changed region. Everything runs on the UI thread.
// The object deletes itself when its window is gone.
#pragma once

#include <gdi/gdiplus.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIlib.h"
#include "tools/BoardScaler.h"
#include "tools/PenSegment.h"

struct StrokeSegment {
  int sender = 0;
  int colour = 0;
  int state = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int page = 0;
};

class SuperClassView : public DuiLib::WindowImplBase, public DuiLib::CPaintManagerUI::CPaintManagerUI_PaintCallBack {
 public:
  class Delegate {
   public:
    // The rectangle a mouse erase removed (board units).
    virtual void OnDrawEraser(float x1, float y1, float x2, float y2) = 0;
    // Every 15th drag move: the current rectangle; (-1, -1, -1, -1) when an
    // erase or the eraser ends.
    virtual void OnEraseArea(float x1, float y1, float x2, float y2) = 0;
    virtual void OnToolReset() {}
    virtual ~Delegate() = default;
  };

  explicit SuperClassView(bool transparent);
  ~SuperClassView() override;

  // The record stays the caller's.
  void DrawPenSegment(const PenSegment& segment);
  // All four -1 removes the teacher's rectangles of every page.
  void DrawEraser(int page, float x1, float y1, float x2, float y2);
  void set_enable_eraser(bool on);
  void ResetTool();
  void SetCurrentPage(int page);
  void RecalcLayout();
  void SetScrollOffset(int pixels);
  void EnsurePage(int page);
  // Rotation 1, 2, 3: 90, 180, 270 degrees; 333 turns the present picture
  // by 270 degrees instead of loading. `path` is in the system code page.
  bool LoadPicture(int rotation, const std::string& path);
  void SetDelegate(Delegate* delegate) { delegate_ = delegate; }

  // Back-buffer rebuilds asked for while one lives are made once, when the
  // last one ends: a page change loads its picture and changes the page,
  // and each would draw the whole buffer again.
  class DeferredRebuild {
   public:
    explicit DeferredRebuild(SuperClassView* view);
    ~DeferredRebuild();
    DeferredRebuild(const DeferredRebuild&) = delete;
    DeferredRebuild& operator=(const DeferredRebuild&) = delete;

   private:
    SuperClassView* view_;
  };
  // Full rebuilds of the back buffer so far (read by tests).
  int rebuild_count() const { return rebuild_count_; }

  void OnPaintCallBack(HDC* hdc, int cx, int cy) override;
  void OnFlashBkImage(HDC*, HDC, HBITMAP, int, int) override {}

  using Store = std::map<int, std::map<int, std::vector<StrokeSegment>>>;
  // Read by tests and the owner's diagnostics.
  const Store& logical_store() const { return logical_; }
  const Store& display_store() const { return display_; }
  const BoardScaler& scaler() const { return scaler_; }
  SIZE laid_out_size() const { return SIZE{width_, height_}; }
  // Back buffer pixels (premultiplied BGRA, top-down); null before layout.
  const uint32_t* back_buffer() const { return bits_; }
  bool eraser_on() const { return eraser_on_; }
  int current_page() const { return current_page_; }
  int scroll_offset() const { return scroll_; }
  int dirty_count() const { return dirty_count_; }
  Gdiplus::Image* picture() const { return picture_.get(); }
  // The board area and the picture's place inside it for a target size.
  static RECT BoardArea(int width, int height);
  static RECT PicturePlace(int width, int height, int picture_width, int picture_height);
  // The process-wide drag-move counter.
  static int& erase_move_counter();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"SuperClassView"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return transparent_ ? L"writing_area_t.xml" : L"writing_area.xml";
  }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override;
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  void Notify(DuiLib::TNotifyUI&) override {}
  void OnFinalMessage(HWND hwnd) override;

 private:
  struct Marker {
    ULONGLONG time = 0;
    float x = 0, y = 0;
    int colour = 0;
  };
  struct EraserRect {
    uint32_t colour;
    float x1, y1, x2, y2;
  };
  struct LiveRect {
    float left, top, right, bottom;
  };

  void ResetDirty();
  void Widen(float x, float y);
  Gdiplus::PointF ToView(float x, float y) const;
  Gdiplus::PointF ToLogical(float x, float y) const;
  POINT Clamp(LPARAM lParam) const;
  // Keeps every segment not inside the rectangle (start against left and
  // top, end against right and bottom, the test the teacher's client uses).
  void EraseIn(int page, int sender, bool redraw, float left, float top, float right, float bottom);
  void EnsureMemoryDc();
  void RebuildBackBuffer();
  void DrawPicture(HDC dc, int width, int height);
  bool EnsureFlat(HDC dc, int width, int height);
  void FreeFlat();
  void DrawBackBuffer();
  void DrawSegments(Gdiplus::Graphics& g, int page);
  void DrawLine(Gdiplus::Graphics& g, const StrokeSegment& s);
  void DrawEraserRects(HDC dc);
  void DrawMarkers(HDC dc);
  void RefreshDirty();
  void SetArrow();
  void OnLeftDown(LPARAM lParam);
  void OnMove(LPARAM lParam);
  void OnLeftUp(LPARAM lParam);
  void OnRightDown();

  bool transparent_;
  Delegate* delegate_ = nullptr;
  std::unique_ptr<Gdiplus::Image> markers_[7];
  std::unique_ptr<Gdiplus::Image> picture_;
  // The picture at its own size on white, kept for the next rebuild; made
  // again when the picture changes.
  HDC flat_dc_ = nullptr;
  HBITMAP flat_ = nullptr;
  HGDIOBJ flat_old_ = nullptr;
  int flat_width_ = 0, flat_height_ = 0;
  bool flat_drawn_ = false;
  std::unique_ptr<Gdiplus::Pen> pens_[7];
  HBRUSH white_ = nullptr;
  HDC window_dc_ = nullptr;
  HDC memory_dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  int dib_width_ = 0, dib_height_ = 0;
  HGDIOBJ old_bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  RECT client_{0, 0, 0, 0};
  BoardScaler scaler_;
  Store logical_;
  Store display_;
  std::map<int, Marker> markers_state_;
  std::map<int, EraserRect> teacher_rects_;
  std::map<int, LiveRect> live_rects_;  // client pixels
  float min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
  float last_x_ = 0, last_y_ = 0;
  int dirty_count_ = 0;
  int rebuild_count_ = 0;
  int deferring_ = 0;
  bool rebuild_pending_ = false;
  int current_page_ = 0;
  int scroll_ = 0;
  bool eraser_on_ = false;
  bool pressed_ = false;
  bool cancelled_ = false;
  float start_x_ = 0, start_y_ = 0;
  HCURSOR eraser_cursor_ = nullptr;
};
