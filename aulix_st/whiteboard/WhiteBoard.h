// A classroom tab's page: its courseware with the lesson's handwriting
// (the writing area) and shapes (a canvas) on top. The classroom window
// reaches pages only through this interface, in this slot order, and hears
// from them through Delegate. Everything runs on the UI thread.
#pragma once

#include <json/json.h>
#include <windows.h>

#include <string>

#include "tools/PenSegment.h"
#include "whiteboard/TabInfo.h"

class SuperClassView;
class Vellix;

class WhiteBoard {
 public:
  class Delegate {
   public:
    virtual void OnPageChanged(int tab_id, int page, int page_count, int step) {
      (void)tab_id, (void)page, (void)page_count, (void)step;
    }
    // A key went down while the canvas had the focus (always WM_KEYDOWN).
    virtual void Reserved(UINT message, WPARAM wParam, LPARAM lParam) { (void)message, (void)wParam, (void)lParam; }
    // Input on the canvas while the pen tool (2) is chosen; board units.
    virtual void OnCanvasMouse(UINT message, int x, int y) { (void)message, (void)x, (void)y; }
    virtual void OnRefreshDone() {}
    virtual void OnEraseArea(float x1, float y1, float x2, float y2) { (void)x1, (void)y1, (void)x2, (void)y2; }
    virtual void OnDrawEraser(float x1, float y1, float x2, float y2) { (void)x1, (void)y1, (void)x2, (void)y2; }
    virtual void OnToolReset() {}
    virtual void OnHtmlEvent(std::string event) { (void)event; }
    // `change` is valid during the call only.
    virtual void OnGraphicsChanged(int tab_id, int kind, const char* change) { (void)tab_id, (void)kind, (void)change; }
    virtual void OnScrollChanged(int canvas_scroll, std::string content) { (void)canvas_scroll, (void)content; }
    // 0 loaded, 1 failed; may come on any thread.
    virtual void WhiteBoardStatusChanged(int tab_id, int status) { (void)tab_id, (void)status; }
    virtual ~Delegate() = default;
  };

  // Types 1 and 2 make a picture page, every other type an HTML5 page.
  // Every message a page posts goes to `parent`.
  static WhiteBoard* Create(TabInfo tab, int tab_id, HWND parent);

  // The owner never deletes a page: Close does.
  virtual ~WhiteBoard();
  virtual void Close() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Client coordinates of the parent window.
  virtual void Move(int x, int y, int width, int height) = 0;
  virtual void Reserved() {}
  virtual void NextStep() = 0;
  virtual void PrevStep() = 0;
  virtual void GotoPage(int page, int step) = 0;
  virtual int GetPageCount() = 0;
  virtual int GetCurrentPage() = 0;
  virtual void Refresh() = 0;
  // The record stays the caller's.
  virtual void DrawPenSegment(const PenSegment* segment) = 0;
  virtual void SetCourseId(std::string id) { course_id = id; }
  virtual TabInfo GetTabInfo() = 0;
  virtual void SetTool(int tool) = 0;
  virtual int GetTool() = 0;
  virtual void SetPenWidth(int width) = 0;
  virtual void SetPenColor(uint32_t argb) = 0;
  virtual void EnableScrollSync(bool on) = 0;
  virtual void NotifyPageChanged() = 0;
  // Board units.
  virtual void DrawEraser(int page, float x1, float y1, float x2, float y2) = 0;
  virtual HWND GetCanvasHwnd() = 0;
  virtual void SetCanvasVisible(bool visible) = 0;
  virtual Json::Value GetCoursewareInfo() = 0;
  // An array of objects with "url".
  virtual void SetCoursewareInfo(Json::Value courseware) = 0;
  // The canvas's board document; null when it is empty or unreadable.
  virtual Json::Value GetGraphics() = 0;
  virtual void SetGraphics(Json::Value graphics) = 0;
  // kind 0 add, 1 modify, 2 remove; `change` a JSON text.
  virtual void ApplyGraphicsChange(int kind, std::string change) = 0;
  // 0 loaded, 1 failed, 2 loading.
  virtual void SetDisplayMode(int state) = 0;

  const int tab_id;
  std::string course_id;
  // Set by the owner right after Create; not owned.
  Delegate* delegate = nullptr;

 protected:
  explicit WhiteBoard(int tab_id);

  // What both pages share. Each skips a missing canvas or writing area.
  // The tool switch: cursor, writing-area eraser and canvas mode.
  static void ApplyTool(int tool, Vellix* canvas, SuperClassView* area);
  // The canvas's input while the canvas hands it on (mode 11).
  void RelayCanvasInput(int tool, UINT message, WPARAM wParam, LPARAM lParam, SuperClassView* area);
  static Json::Value ReadGraphics(Vellix* canvas);
  static void WriteGraphics(Vellix* canvas, const Json::Value& graphics);
  static void ApplyChange(Vellix* canvas, int kind, const std::string& change);
};
