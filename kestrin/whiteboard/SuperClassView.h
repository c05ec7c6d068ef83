// The writing area: a courseware picture with the lesson's ink on top, or,
// in HTML mode, a nearly transparent layer over a web page holding only the
// ink and its overlays. Its host switches on the tools (arrow, eraser,
// move), hears of their gestures through view_class_interface, and places
// the teacher's arrows and erase areas on it. In HTML mode 1 a zoom bar
// zooms and pans the layer; the host moves its page to match.
#pragma once

#include "common/windows/picture_zoom_wnd.h"
#include "whiteboard/WritingAreaBase.h"

class custom_nocaption_msgbox;

class SuperClassView : public WritingAreaBase, public picture_zoom_wnd::Delegate {
 public:
  // What the writing area tells its host. Page units are 800 x 580, paper
  // units those of InkCommand.
  class view_class_interface {
   public:
    // A finished arrow, in page units.
    virtual void OnDrawArrow(float x1, float y1, float x2, float y2) = 0;
    // A finished eraser rectangle, or a teacher's erase mirrored from a
    // batch onto the student's ink (paper units).
    virtual void OnDrawEraser(float left, float top, float right, float bottom) = 0;
    // Every 15th eraser drag step; all -1 when the rectangle ends or the
    // eraser goes off.
    virtual void OnEraseArea(float left, float top, float right, float bottom) = 0;
    // A tool gesture ended or was cancelled.
    virtual void OnToolReset() {}
    // The zoom bar's move option was picked (before OnToolReset).
    virtual void OnToolChanged() {}
    // A repaint of the changed area is about to be asked for.
    virtual void OnInkFlushed() {}
    // True after a refit, a pan or a corrected zoom.
    virtual void OnViewChanged(bool moved) { (void)moved; }
    virtual void OnChoice(int option) { (void)option; }
    virtual void OnViewPicture() {}
    virtual void OnViewAnswer() {}
    virtual void OnViewQuestion() {}
    virtual void OnPrevPage() {}
    virtual void OnNextPage() {}
    // Left button down and up and every move (and the right button in HTML
    // mode 1), before the tools, minus the mouse offset.
    virtual void OnMouseMessage(int msg, int wParam, int x, int y) { (void)msg, (void)wParam, (void)x, (void)y; }
    // Every key down, key up and character the layer gets (after its own
    // Shift handling).
    virtual void OnKeyRelay(int message, int wParam, int lParam) { (void)message, (void)wParam, (void)lParam; }

   protected:
    ~view_class_interface() = default;
  };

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

  // --- Picture.
  // Rotation 1, 2, 3: a quarter, half or three quarter turn clockwise of a
  // newly read file; 333 turns the present picture three quarters again.
  // False, with a white page, when the file gives no picture. HTML mode
  // has no picture: true at once.
  bool LoadPicture(const std::wstring& path, int rotation);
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
  using WritingAreaBase::AddInkCommand;
  using WritingAreaBase::SetPage;
  using WritingAreaBase::TurnToPage;
  // A zone batch. Erase records already taken from an earlier batch are
  // skipped; a count of 0 or below does nothing.
  void DrawInkBatch(const InkCommand* records, int count);
  void ClearInk();
  void AddPage(int page);
  // While set, commands are stored and mapped but not stroked one by one,
  // and erases show no box; clearing it redraws the page once.
  void SetBulkDrawing(bool on);
  bool bulk_drawing() const { return bulk_drawing_; }

  // --- Tools.
  void set_enable_draw_arrow(bool on);
  void set_enable_move(bool on);
  // Ends an eraser gesture (the eraser stays on) and clears the erase areas.
  void ResetTool();
  void SetArrow(int page, float x1, float y1, float x2, float y2, int color, bool teacher);
  // All four -1 clear the erase areas of every page.
  void SetEraseArea(int page, float x1, float y1, float x2, float y2, int color);
  // One zoom level up (`larger`) or down within 0..4, the bar's buttons
  // following.
  void Zoom(bool larger);
  // Moves the paper point shown at the view's centre (paper units): a host
  // keeping its page under the zoomed paper. Repaints.
  void ShiftPaperCentre(float dx, float dy);

  // --- The zoom bar's delegate.
  void OnZoomIn() override { Zoom(false); }
  void OnZoomOut() override { Zoom(true); }
  void OnRotate() override {}
  void OnMoveSelected(bool selected) override;
  void OnExtend() override;
  void OnRetract() override;

  // --- Read by hosts and tests.
  picture_zoom_wnd* zoom_bar() const { return zoom_bar_; }
  custom_nocaption_msgbox* zoom_guide() const { return zoom_guide_; }
  bool arrow_tool() const { return arrow_tool_; }
  bool move_tool() const { return move_tool_; }
  bool shift_pan() const { return shift_pan_; }
  struct Arrow {
    int color = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };
  // The page's own or teacher arrow; false when it has none.
  bool ArrowOf(int page, bool teacher, Arrow* arrow) const;
  bool EraseAreaOf(int page, float* x1, float* y1, float* x2, float* y2) const;
  // Where the overlays draw a page point in a w x h area (the page fitted
  // and centred; zoom and pan play no part).
  static void PageToPixel(int w, int h, float px, float py, float* x, float* y);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"SuperClassView"; }
  DuiLib::CDuiString GetSkinFile() override;
  void InitWindow() override;
  void OnFinalMessage(HWND hwnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  LRESULT OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  // Arrows, then the eraser box and the teacher's erase area.
  void DrawOverlays(HDC* dc, int w, int h) override;

  void OnHtmlRefit() override;
  bool KeepsLastPoint() const override { return ArrowGestureHeld(); }
  void BeforeFlush() override;
  float FlushMargin() const override { return ArrowGestureHeld() ? 10.0f : 1.0f; }
  bool HoldsDirtyBounds() const override { return ArrowGestureHeld(); }
  HCURSOR CurrentCursor() const override;
  const char* LogName() const override { return "SuperClassView"; }
  void EraserDrawn(float left, float top, float right, float bottom) override;
  void EraseAreaStep(float left, float top, float right, float bottom) override;
  void ToolResetToHost() override;
  void EraserEvent(const char* name) override;
  void EraserSwitched(bool on) override;
  int& EraserSteps() override;

 private:
  bool HasZoomBar() const { return html_mode_ == 1; }
  bool ArrowGestureHeld() const { return arrow_tool_ && button_down_; }
  void OnSizeMessage();
  void PlaceZoomBar();
  void ShowZoomBar();
  DuiLib::CControlUI* BarControl(const wchar_t* name) const;
  void SetBarEnabled(const wchar_t* name, bool enabled);
  // Deselects the bar's move option; `notify` lets the bar tell us.
  void DeselectMoveOption(bool notify);
  void CloseZoomGuide();
  void SetButtonImage(int option, const wchar_t* state);
  void Report(const std::string& event, std::map<std::string, std::string> args = {});
  // The move tool's cursor and report, for the bar's option and for Shift.
  void EndMoveState();

  void ButtonDown(int x, int y);
  void Drag(int x, int y);
  void ButtonUp(int x, int y);
  void ShiftKey(bool down);
  // After the zoom step: every axis covering the view, or lying inside it.
  bool CorrectPlacement();

  DuiLib::CControlUI* answer_buttons_[4] = {nullptr, nullptr, nullptr, nullptr};
  DuiLib::CButtonUI* view_answer_ = nullptr;
  DuiLib::CButtonUI* view_question_ = nullptr;
  DuiLib::CButtonUI* view_picture_ = nullptr;
  DuiLib::CControlUI* ctrl4_right_ = nullptr;
  DuiLib::CControlUI* tip_no_answer_ = nullptr;
  DuiLib::CControlUI* prev_page_ = nullptr;
  DuiLib::CControlUI* next_page_ = nullptr;
  picture_zoom_wnd* zoom_bar_ = nullptr;
  custom_nocaption_msgbox* zoom_guide_ = nullptr;

  std::vector<InkCommand> student_erases_;
  std::vector<InkCommand> teacher_erases_;

  bool arrow_tool_ = false;
  bool move_tool_ = false;
  bool shift_pan_ = false;
  float arrow_press_x_ = -1000, arrow_press_y_ = -1000;  // page units
  int move_press_x_ = 0, move_press_y_ = 0;
  // The tool cursor the window shows; null for the arrow.
  HCURSOR tool_cursor_ = nullptr;
  std::map<int, Arrow> teacher_arrows_;
  std::map<int, Arrow> own_arrows_;
};
