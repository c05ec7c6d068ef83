// The writing area: a courseware picture with the lesson's ink on top, or,
// in HTML mode, a nearly transparent layer over a web page holding only the
// ink and its overlays. Ink arrives as InkCommand records, is kept per page
// and role, goes into a back buffer as it arrives and reaches the screen on
// the host's 50 ms timer 0, only where it changed. Everything runs on the
// UI thread; the host owns the object and keeps it past its window.
#pragma once

#include <gdi/gdiplus.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIlib.h"
#include "common/windows/picture_zoom_wnd.h"
#include "whiteboard/InkCommand.h"
#include "whiteboard/PaperMapper.h"

class custom_nocaption_msgbox;

class SuperClassView : public DuiLib::WindowImplBase,
                       public picture_zoom_wnd::Delegate,
                       public DuiLib::CPaintManagerUI::CPaintManagerUI_PaintCallBack {
 public:
  // What the writing area tells its host. Page units are 800 x 580, paper
  // units those of InkCommand.
  class view_class_interface {
   public:
    virtual void OnDrawArrow(float x1, float y1, float x2, float y2) = 0;
    // A finished eraser rectangle, or a teacher's erase mirrored from a
    // batch onto the student's ink (paper units).
    virtual void OnDrawEraser(float left, float top, float right, float bottom) = 0;
    virtual void OnEraseArea(float left, float top, float right, float bottom) = 0;
    virtual void OnToolReset() {}
    virtual void OnToolChanged() {}
    // A repaint of the changed area is about to be asked for.
    virtual void OnInkFlushed() {}
    virtual void OnViewChanged(bool moved) { (void)moved; }
    virtual void OnChoice(int option) { (void)option; }
    virtual void OnViewPicture() {}
    virtual void OnViewAnswer() {}
    virtual void OnViewQuestion() {}
    virtual void OnPrevPage() {}
    virtual void OnNextPage() {}
    virtual void OnMouseMessage(int msg, int wParam, int x, int y) { (void)msg, (void)wParam, (void)x, (void)y; }
    // Never raised here: the hosts' own relays.
    virtual void OnKeyRelay(int message, int wParam, int lParam) { (void)message, (void)wParam, (void)lParam; }

   protected:
    ~view_class_interface() = default;
  };

  // page -> role -> segments in arrival order.
  using InkMap = std::map<int, std::map<int, std::vector<InkSegment>>>;

  // 0 picture mode; 1 HTML mode with the zoom bar; any other value HTML
  // mode without bar and guide.
  explicit SuperClassView(int htmlMode);
  ~SuperClassView() override;

  // Not owned; may stay null.
  view_class_interface* host = nullptr;
  // Set before the window is made; the media plug-in clears it.
  bool zoom_bar_enabled = true;
  // Subtracted from mouse positions relayed to the host.
  int mouse_offset_x = 0;
  int mouse_offset_y = 0;
  // While true, erase rectangles are applied without showing their box.
  bool suppress_erase_box = true;

  // --- Picture, layout and pictures of the area.
  bool RecalcLayout();
  // Rotation 1, 2, 3: a quarter, half or three quarter turn clockwise of a
  // newly read file; 333 turns the present picture three quarters again.
  // False, with a white page, when the file gives no picture. HTML mode
  // has no picture: true at once.
  bool LoadPicture(const std::wstring& path, int rotation);
  // The picture of `path` (turned by rotation 1, 2 or 3) with the current
  // page's ink, fitted to w x h, as 32-bit top-down pixels into `bits`
  // (w x h x 4 bytes). No arrows, markers or overlays.
  void RenderToBitmap(void* bits, int w, int h, const void* unused, const std::wstring& path, int rotation);
  InkMap GetPaperInk() const { return paper_ink_; }

  // --- Answer buttons (picture mode).
  void ResetAnswerButtons();
  void MarkAnswerCorrect(int option);
  void MarkAnswerWrong(int option);
  void EnableAnswerButtons(bool enable);
  void ShowAnswerButtons(bool show);
  void ShowPictureButton(bool show);
  void SetNoAnswerTip(std::wstring text);
  // 'A'..'D' for 0..3, ' ' otherwise.
  static char OptionLetter(int index);

  // --- Ink.
  void DrawInkCommand(const InkCommand& cmd);
  // Markers and bounds only: a web page draws the ink itself.
  void AddInkCommand(const InkCommand& cmd);
  // A zone batch. Erase records already taken from an earlier batch are
  // skipped; a count of 0 or below does nothing.
  void DrawInkBatch(const InkCommand* records, int count);
  void EraseInRect(int page, int role, bool redraw, float x1, float y1, float x2, float y2);
  void ClearInk();
  void SetPage(int page);
  void AddPage(int page);
  // The paper ink without erase records, in pixels of a w x h area holding
  // the page centred and fitted (zoom and pan ignored).
  InkMap FitInkToView(int w, int h) const;
  void RebuildBackBuffer(RECT client);
  void FlushDirtyArea(bool full);

  // --- The kit's paint callback.
  void OnPaintCallBack(HDC* hdc, int cx, int cy) override;
  void OnFlashBkImage(HDC* window_dc, HDC frame_dc, HBITMAP frame_bitmap, int cx, int cy) override;

  // --- The zoom bar's delegate.
  void OnZoomIn() override {}
  void OnZoomOut() override {}
  void OnRotate() override {}

  // --- Read by hosts and tests.
  const PaperMapper& GetPaperMapper() const { return mapper_; }
  const InkMap& view_ink() const { return view_ink_; }
  const std::map<int, PenPosition>& pen_positions() const { return pen_positions_; }
  int current_page() const { return current_page_; }
  int change_count() const { return change_count_; }
  SIZE client_size() const { return SIZE{client_width_, client_height_}; }
  // The back buffer's pixels (premultiplied BGRA, top row first); null
  // before the first layout.
  const uint32_t* back_buffer() const { return back_bits_; }
  Gdiplus::Image* picture() const { return picture_.get(); }
  picture_zoom_wnd* zoom_bar() const { return zoom_bar_; }
  custom_nocaption_msgbox* zoom_guide() const { return zoom_guide_; }
  // Where DrawBackground puts a picture in a w x h area.
  static RECT PicturePlace(int w, int h, int picture_w, int picture_h);

 protected:
  virtual void DrawBackground(HDC dc, int w, int h, Gdiplus::Image* image);
  virtual void DrawInk(HDC dc, int w, int h, const InkMap& ink);
  virtual void DrawPenMarkers(HDC* dc, int w, int h);
  // The tools' arrows and eraser areas.
  virtual void DrawOverlays(HDC* dc, int w, int h);

  LPCTSTR GetWindowClassName() const override { return L"SuperClassView"; }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override;
  void InitWindow() override;
  void OnFinalMessage(HWND hwnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

 private:
  using CrossFade = void (*)(HDC window_dc, HBITMAP frame, int cx, int cy);
  struct Area {
    int color = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };

  static void CrossFadeFrames(HDC window_dc, HBITMAP frame, int cx, int cy);
  bool HtmlMode() const { return html_mode_ != 0; }
  bool HasZoomBar() const { return html_mode_ == 1; }
  void OnSizeMessage();
  void PlaceZoomBar();
  void ShowZoomBar();
  DuiLib::CControlUI* BarControl(const wchar_t* name) const;
  void EnsureMemoryDc();
  void EmptyDirtyBounds();
  void Widen(float x, float y);
  // Steps 1 to 4 of a record: decoded, last point, bounds, pen position.
  InkSegment Take(const InkCommand& cmd);
  void ShowEraseBox(const InkSegment& s);
  bool ArrowGestureHeld() const { return arrow_tool_ && button_down_; }
  void DrawEraseBox(HDC dc);
  bool PreparePage();
  void ForgetPage();
  void SetButtonImage(int option, const wchar_t* state);

  int html_mode_;
  PaperMapper mapper_;
  std::unique_ptr<Gdiplus::Image> picture_;
  HBRUSH white_brush_ = nullptr;
  HDC memory_dc_ = nullptr;
  HBITMAP back_dib_ = nullptr;
  HGDIOBJ replaced_bitmap_ = nullptr;
  uint32_t* back_bits_ = nullptr;
  int client_width_ = 0, client_height_ = 0;
  RECT client_rect_{0, 0, 0, 0};
  // The white page with its picture at the client size (picture mode).
  HDC page_dc_ = nullptr;
  HBITMAP page_dib_ = nullptr;
  HGDIOBJ page_replaced_ = nullptr;
  int page_width_ = 0, page_height_ = 0;
  std::unique_ptr<Gdiplus::Image> markers_[ink::kDrawnColours];
  std::unique_ptr<Gdiplus::Pen> pens_[ink::kDrawnColours];
  CrossFade cross_fade_ = nullptr;

  DuiLib::CControlUI* answer_buttons_[4] = {nullptr, nullptr, nullptr, nullptr};
  DuiLib::CButtonUI* view_answer_ = nullptr;
  DuiLib::CButtonUI* view_question_ = nullptr;
  DuiLib::CButtonUI* view_picture_ = nullptr;
  DuiLib::CControlUI* ctrl4_right_ = nullptr;
  DuiLib::CControlUI* tip_no_answer_ = nullptr;
  DuiLib::CControlUI* prev_page_ = nullptr;
  DuiLib::CControlUI* next_page_ = nullptr;
  // Clicks on these are not tool strokes.
  std::map<DuiLib::CControlUI*, RECT> button_rects_;
  picture_zoom_wnd* zoom_bar_ = nullptr;
  custom_nocaption_msgbox* zoom_guide_ = nullptr;

  InkMap paper_ink_;
  InkMap view_ink_;
  std::map<int, PenPosition> pen_positions_;
  float min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;  // dirty bounds, paper units
  float last_x_ = 0, last_y_ = 0;
  int change_count_ = 0;
  int current_page_ = 0;
  float pen_width_ = 0.8f;
  InkSegment erase_box_;
  std::vector<InkCommand> student_erases_;
  std::vector<InkCommand> teacher_erases_;
  // Inside a batch: one rebuild at its end instead of one per change.
  bool batching_ = false;

  // Tool state the ink engine reads; the tools set it.
  bool arrow_tool_ = false;
  bool move_tool_ = false;
  bool button_down_ = false;
  bool eraser_cancelled_ = false;
  std::map<int, Area> teacher_erase_areas_;  // paper units
  std::map<int, Area> eraser_boxes_;         // pixels
};
