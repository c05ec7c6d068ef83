/*
 * Chooses the page class for a tab and supplies the tool, input and graphics steps that page
 * classes share. A tool change sets the canvas's cursor, the writing area's eraser flag and the
 * canvas mode together. For the pen and the eraser the canvas goes to mode 11 and hands its input
 * back, and RelayCanvasInput sends it on to the writing area, so both calls need the same tool
 * number. The graphics helpers carry the canvas's board as JSON text and keep no state.
 */
#include "whiteboard/WhiteBoard.h"

#include <glog/logging.h>

#include <algorithm>

#include "Vellix.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "whiteboard/WhiteBoardH5Imple.h"
#include "whiteboard/WhiteBoardPicImple.h"
#include "windows/canvas/SuperClassView.h"

namespace {

// Cursor files of the program folder's icons/, loaded once; the arrow when
// a file cannot be read.
HCURSOR ToolCursor(const char* file) {
  const std::string path = GetExeDirectory() + "/icons/" + file;
  HCURSOR cursor = LoadCursorFromFileW(::Utf8ToWide(path).c_str());
  if (!cursor) {
    LOG(WARNING) << "tool cursor not loaded: " << path;
    cursor = LoadCursorW(nullptr, IDC_ARROW);
  }
  return cursor;
}

HCURSOR PenCursor() {
  static HCURSOR cursor = ToolCursor("trans_pen.cur");
  return cursor;
}

HCURSOR EraserCursor() {
  static HCURSOR cursor = ToolCursor("eraser.cur");
  return cursor;
}

// The canvas mode of a shape or select tool; 11 (input handed to the page)
// for every other number.
int CanvasModeOf(int tool) {
  switch (tool) {
    case 4: return 12;  // select
    case 5: return 0;   // rectangle
    case 6: return 5;   // text
    case 7: return 6;   // triangle
    case 8: return 1;   // ellipse
    case 9: return 7;   // diamond
    case 10: return 2;  // line
    default: return 11;
  }
}

void SetCanvasCursor(Vellix* canvas, HCURSOR cursor) {
  HWND hwnd = canvas ? canvas->GetHwnd() : nullptr;
  // The cursor is set on the window class, so other windows of that class in this process get it
  // too.
  if (hwnd) SetClassLongPtrW(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
}

}  // namespace

WhiteBoard* WhiteBoard::Create(TabInfo tab, int tab_id, HWND parent) {
  if (tab.type == 1 || tab.type == 2) return new WhiteBoardPicImple(tab_id, parent, tab);
  return new WhiteBoardH5Imple(tab_id, parent, tab);
}

WhiteBoard::WhiteBoard(int tab_id) : tab_id(tab_id) {}

WhiteBoard::~WhiteBoard() = default;

void WhiteBoard::ApplyTool(int tool, Vellix* canvas, SuperClassView* area) {
  if (tool == 2) {
    SetCanvasCursor(canvas, PenCursor());
    if (canvas) canvas->SetTool(11);
    if (area) area->set_enable_eraser(false);
  } else if (tool == 3) {
    SetCanvasCursor(canvas, EraserCursor());
    if (area) area->set_enable_eraser(true);
    if (canvas) canvas->SetTool(11);
  } else {
    SetCanvasCursor(canvas, LoadCursorW(nullptr, IDC_ARROW));
    if (area) area->set_enable_eraser(false);
    if (canvas) canvas->SetTool(CanvasModeOf(tool));
  }
}

void WhiteBoard::RelayCanvasInput(int tool, UINT message, WPARAM wParam, LPARAM lParam, SuperClassView* area) {
  if (message == WM_KEYDOWN && delegate) delegate->Reserved(WM_KEYDOWN, wParam, lParam);
  // SendMessageW returns only once the writing area has handled the input, so that comes before
  // the delegate's OnCanvasMouse.
  if ((tool == 2 || tool == 3) && area && area->GetHWND()) SendMessageW(area->GetHWND(), message, wParam, lParam);
  if (tool != 2 || !delegate || !area) return;
  // The writing area's board mapping, without its scroll offset.
  const BoardScaler& board = area->scaler();
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  double bx = 0, by = 0;
  // With scale 0.1 and the view centre at (400, 290), a point at (500, 290) becomes 100 / 0.1 +
  // 4000 = 5000 and 0 + 2900 = 2900. A scale of 0 or less skips the division and reports 0, 0.
  // Negative results become 0 below; the upper end is not capped.
  if (board.scale > 0) {
    bx = (x - board.view_centre.x) / board.scale + 4000.0;
    by = (y - board.view_centre.y) / board.scale + 2900.0;
  }
  delegate->OnCanvasMouse(message, static_cast<int>(std::max(0.0, bx)), static_cast<int>(std::max(0.0, by)));
}

Json::Value WhiteBoard::ReadGraphics(Vellix* canvas) {
  if (!canvas) return Json::Value();
  const std::string text = canvas->SaveAll();
  Json::Value graphics;
  if (text.empty() || !json_read::Parse(text, &graphics)) return Json::Value();
  return graphics;
}

void WhiteBoard::WriteGraphics(Vellix* canvas, const Json::Value& graphics) {
  if (canvas) canvas->LoadAll(WriteJsonCompact(graphics));
}

void WhiteBoard::ApplyChange(Vellix* canvas, int kind, const std::string& change) {
  // Text after a NUL is cut off; without one, find gives npos and substr keeps the whole string.
  if (canvas) canvas->ApplyRemote(kind, change.substr(0, change.find('\0')));
}
