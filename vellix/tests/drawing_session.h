// One drawing session with the mouse and the keyboard, driven through
// whatever delivers the input (messages injected headless, or XTest on a
// real X server): every kind drawn, two selected, moved, one resized, one
// deleted, a text box typed. Points are the canvas's client pixels.
#pragma once

#include <functional>
#include <regex>
#include <string>

namespace vellix_test {

struct SessionInput {
  std::function<void(int)> set_tool;
  std::function<void(int, int)> down, drag, hover, up;
  std::function<void(bool)> left_ctrl;
  std::function<void()> delete_key;
  std::function<void(const std::string&)> type;  // ASCII
  std::function<void(const std::string&)> step;  // a step is done: its name
};

inline void DragOut(const SessionInput& in, int x0, int y0, int x1, int y1) {
  in.down(x0, y0);
  in.drag((x0 + x1) / 2, (y0 + y1) / 2);
  in.drag(x1, y1);
  in.up(x1, y1);
}

inline void Click(const SessionInput& in, int x, int y) {
  in.hover(x, y);
  in.down(x, y);
  in.up(x, y);
}

inline void RunDrawingSession(const SessionInput& in) {
  in.set_tool(0);
  DragOut(in, 80, 80, 240, 180);  // rectangle
  in.set_tool(1);
  DragOut(in, 300, 80, 460, 180);  // ellipse
  in.set_tool(6);
  DragOut(in, 520, 80, 680, 200);  // triangle
  in.set_tool(7);
  DragOut(in, 740, 80, 900, 200);  // diamond
  in.set_tool(2);
  DragOut(in, 80, 300, 300, 420);  // line
  in.set_tool(3);
  DragOut(in, 380, 300, 600, 400);  // arrow
  in.step("drawn");

  // Select the rectangle and the ellipse, move them down together.
  in.set_tool(12);
  Click(in, 160, 130);
  in.left_ctrl(true);
  Click(in, 380, 130);
  in.left_ctrl(false);
  in.hover(160, 130);
  in.down(160, 130);
  in.drag(200, 200);
  in.drag(240, 260);
  in.up(240, 260);
  // Resize the ellipse alone by its bottom-right grip.
  Click(in, 950, 600);  // empty canvas: nothing selected
  Click(in, 460, 260);
  in.hover(540, 310);
  in.down(540, 310);
  in.drag(580, 330);
  in.drag(620, 360);
  in.up(620, 360);
  in.step("moved");

  // Delete the diamond.
  Click(in, 820, 140);
  in.delete_key();
  // A text box.
  in.set_tool(5);
  Click(in, 700, 500);
  in.type("Board notes 1+2");
  Click(in, 900, 680);  // ends the box
  in.step("final");
}

// The document with its random ids made alike.
inline std::string WithoutIds(const std::string& doc) {
  return std::regex_replace(doc, std::regex("\"uuid\":\"[0-9a-f]*\""), "\"uuid\":\"id\"");
}

}  // namespace vellix_test
