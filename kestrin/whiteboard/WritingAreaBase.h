// What the program's two writing areas share: the ink engine (InkCommand
// records kept per page and role, drawn into a back buffer as they arrive
// and flushed to the screen on the host's 50 ms timer 0, only where they
// changed), the page picture and its cross-fade, rendering to a bitmap, the
// eraser gesture, the erase-area overlays and the tool cursor.
// SuperClassView adds the HTML layer, the arrow, move and zoom tools and
// the answer buttons; SuperClassViewNew a small delegate of its own.
// Everything runs on the UI thread; the host owns the object and keeps it
// past its window.
#pragma once

#include <gdi/gdiplus.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIlib.h"
#include "whiteboard/InkCommand.h"
#include "whiteboard/PaperMapper.h"

class WritingAreaBase : public DuiLib::WindowImplBase, public DuiLib::CPaintManagerUI::CPaintManagerUI_PaintCallBack {
 public:
  // page -> role -> segments in arrival order.
  using InkMap = std::map<int, std::map<int, std::vector<InkSegment>>>;

  ~WritingAreaBase() override;

  // While true, erase rectangles are applied without showing their box.
  bool suppress_erase_box = true;

  bool RecalcLayout();
  // The picture of `path` (turned by rotation 1, 2 or 3) with the current
  // page's ink, fitted to w x h, as 32-bit top-down pixels into `bits`
  // (w x h x 4 bytes). No arrows, markers or overlays.
  void RenderToBitmap(void* bits, int w, int h, const void* unused, const std::wstring& path, int rotation);

  void DrawInkCommand(const InkCommand& cmd);
  void EraseInRect(int page, int role, bool redraw, float x1, float y1, float x2, float y2);
  // The paper ink without erase records, in pixels of a w x h area holding
  // the page centred and fitted (zoom and pan ignored).
  InkMap FitInkToView(int w, int h) const;
  void RebuildBackBuffer(RECT client);
  void FlushDirtyArea(bool full);

  void set_enable_eraser(bool on);

  // --- The kit's paint callback.
  void OnPaintCallBack(HDC* hdc, int cx, int cy) override;
  void OnFlashBkImage(HDC* window_dc, HDC frame_dc, HBITMAP frame_bitmap, int cx, int cy) override;

  // --- Read by hosts and tests.
  const PaperMapper& GetPaperMapper() const { return mapper_; }
  const InkMap& view_ink() const { return view_ink_; }
  const std::map<int, PenPosition>& pen_positions() const { return pen_positions_; }
  int current_page() const { return current_page_; }
  int change_count() const { return change_count_; }
  // Hosts add to it to have the next tick repaint.
  void AddChange() { ++change_count_; }
  SIZE client_size() const { return SIZE{client_width_, client_height_}; }
  // The back buffer's pixels (premultiplied BGRA, top row first); null
  // before the first layout.
  const uint32_t* back_buffer() const { return back_bits_; }
  Gdiplus::Image* picture() const { return picture_.get(); }
  bool eraser_on() const { return eraser_on_; }
  bool eraser_cancelled() const { return eraser_cancelled_; }
  bool button_down() const { return button_down_; }
  // The eraser box being dragged on the current page, in pixels; false
  // when none shows.
  bool EraserBox(RECT* box) const;
  // Where DrawBackground puts a picture in a w x h area. The page area is
  // computed in whole numbers, or with `single` in single precision.
  static RECT PicturePlace(int w, int h, int picture_w, int picture_h, bool single = false);

  // The tool cursor of a file in the program folder's icons/, loaded once;
  // the arrow when the file cannot be read.
  static HCURSOR ToolCursor(const char* file);

 protected:
  struct Area {
    int color = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };

  explicit WritingAreaBase(int html_mode);

  bool HtmlMode() const { return html_mode_ != 0; }
  // Rotation 1, 2, 3: a quarter, half or three quarter turn clockwise of a
  // newly read file; 333 turns the present picture three quarters again.
  // False, with a white page, when the file gives no picture.
  bool LoadPictureFile(const std::wstring& path, int rotation);
  // Markers and bounds only: a web page draws the ink itself.
  void AddInkCommand(const InkCommand& cmd);
  void ClearInk();
  void SetPage(int page);
  // A page turn that brings its own picture: the page's ink and the file's
  // picture in one rebuild of the back buffer, the layout as it is (over
  // a web page, only the page changes).
  bool TurnToPage(int page, const std::wstring& path, int rotation);

  // --- Where the two areas differ.
  // Refit in HTML mode: the host and the zoom bar learn of it.
  virtual void OnHtmlRefit() {}
  // The last point stays where it was while this holds.
  virtual bool KeepsLastPoint() const = 0;
  virtual void BeforeFlush() {}
  virtual float FlushMargin() const { return 1.0f; }
  // The dirty bounds stay whole (not collapsed onto the pen) while this holds.
  virtual bool HoldsDirtyBounds() const = 0;
  virtual bool ShowsPenMarkers() const { return true; }
  virtual HCURSOR CurrentCursor() const = 0;
  // The eraser's wording and its reports to the host.
  virtual const char* LogName() const = 0;
  virtual void EraserDrawn(float left, float top, float right, float bottom) = 0;
  virtual void EraseAreaStep(float left, float top, float right, float bottom) = 0;
  virtual void ToolResetToHost() = 0;
  virtual void EraserEvent(const char* name) { (void)name; }
  virtual void EraserSwitched(bool on) { (void)on; }
  // The drag steps counted towards the next OnEraseArea; each class keeps
  // its own count, shared by its windows.
  virtual int& EraserSteps() = 0;

  virtual void DrawBackground(HDC dc, int w, int h, Gdiplus::Image* image);
  // The picture on white, stretched into its place on the page area.
  void DrawPicture(HDC dc, int w, int h, Gdiplus::Image* image, bool single);
  virtual void DrawInk(HDC dc, int w, int h, const InkMap& ink);
  virtual void DrawPenMarkers(HDC* dc, int w, int h);
  // The eraser box and the erase areas.
  virtual void DrawOverlays(HDC* dc, int w, int h);

  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override;

  // Window DC and memory DC; a layout that came before the window was
  // complete is made now.
  void PrepareWindow();
  // Timers 0 and 1; false for other ids.
  bool HandleTimer(WPARAM id);
  // WM_SETCURSOR over the client area.
  bool HandleSetCursor(LPARAM lParam);
  // The size message: false when the size is too small or unchanged.
  bool TakeClientSize();
  // Inside the client area; a value below 0.1 becomes 0.
  void ClampToClient(int* x, int* y) const;
  // A pixel as a paper point, both coordinates at least 0.
  void PixelToPaper(float x, float y, float* px, float* py) const;
  bool InButtonRect(int x, int y) const;
  // Whether the 400 ms since the last wheel zoom are over; takes the time.
  bool WheelDebounced();
  void ShowAndActivate();

  // --- The eraser gesture.
  void EraserPress(int x, int y);
  void EraserDrag(int x, int y);
  void EraserRelease(int x, int y);
  void EraserCancel();

  void EmptyDirtyBounds();
  void Widen(float x, float y);
  // A gesture's dirty bounds and last point start at the press.
  void StartDirtyAt(int x, int y);

  int html_mode_;
  PaperMapper mapper_;
  std::unique_ptr<Gdiplus::Image> picture_;
  HBRUSH white_brush_ = nullptr;
  HDC memory_dc_ = nullptr;
  int client_width_ = 0, client_height_ = 0;
  RECT client_rect_{0, 0, 0, 0};
  std::unique_ptr<Gdiplus::Image> markers_[ink::kDrawnColours];

  InkMap paper_ink_;
  InkMap view_ink_;
  std::map<int, PenPosition> pen_positions_;
  float min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;  // dirty bounds, paper units
  float last_x_ = 0, last_y_ = 0;
  int change_count_ = 0;
  int current_page_ = 0;
  // Inside a batch: one rebuild at its end instead of one per change.
  bool batching_ = false;
  // Many commands drawn at once (a replay's seek): no erase box shows.
  bool bulk_drawing_ = false;

  // Tool state the ink engine reads.
  bool button_down_ = false;
  bool eraser_on_ = false;
  bool eraser_cancelled_ = false;
  float eraser_press_x_ = 0, eraser_press_y_ = 0;
  uint32_t last_wheel_tick_ = 0;
  bool wheel_seen_ = false;
  std::map<int, Area> teacher_erase_areas_;  // paper units
  std::map<int, Area> eraser_boxes_;         // pixels
  // Clicks on these are not tool strokes.
  std::map<DuiLib::CControlUI*, RECT> button_rects_;

 private:
  using CrossFade = void (*)(HDC window_dc, HBITMAP frame, int cx, int cy);

  static void CrossFadeFrames(HDC window_dc, HBITMAP frame, int cx, int cy);
  void EnsureMemoryDc();
  // Steps 1 to 4 of a record: decoded, last point, bounds, pen position.
  InkSegment Take(const InkCommand& cmd);
  void ShowEraseBox(const InkSegment& s);
  void DrawEraseBox(HDC dc);
  bool PreparePage();
  void ForgetPage();

  HBITMAP back_dib_ = nullptr;
  HGDIOBJ replaced_bitmap_ = nullptr;
  uint32_t* back_bits_ = nullptr;
  // The white page with its picture at the client size (picture mode).
  HDC page_dc_ = nullptr;
  HBITMAP page_dib_ = nullptr;
  HGDIOBJ page_replaced_ = nullptr;
  int page_width_ = 0, page_height_ = 0;
  std::unique_ptr<Gdiplus::Pen> pens_[ink::kDrawnColours];
  CrossFade cross_fade_ = nullptr;
  float pen_width_ = 0.8f;
  InkSegment erase_box_;
};

// A rectangle of the erase overlays: a white pen under a red dashed one.
void DrawDashedBox(Gdiplus::Graphics& g, float x, float y, float w, float h);
