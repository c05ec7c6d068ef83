// The canvas library's exported interface: a transparent drawing surface
// laid over a caller's window, with shapes on a board of several pages.
// The classroom calls it through the dispatch table, so the order of the
// virtual functions below is fixed.
#pragma once

#include <cstdint>
#include <string>

#include <win32/types.h>

// Handed to Delegate::OnPointer; valid only during the call.
struct PointerSample {
  int32_t reserved0 = 0;
  int32_t reserved1 = -1000;
  int32_t reserved2 = 0;
  // 1 a move with the left button held (also a drag's first sample), 2 a
  // move without a button, 0 the end of a drag.
  int32_t kind = 0;
  int32_t x = 0;  // board units
  int32_t y = 0;  // board units, scroll offset included
  int32_t reserved3 = 0;
  double scale = 1.0;  // client pixels per board unit
};

class TVR_EXPORT Vellix {
 public:
  // Every body is empty, so a caller overrides only what it needs. Texts
  // and records handed over belong to the canvas and live only during the
  // call.
  class TVR_EXPORT Delegate {
   public:
    // kind 0 added, 1 modified, 2 removed; a one-line JSON text.
    virtual void OnGraphicsChanged(int kind, const char* text) {
      (void)kind;
      (void)text;
    }
    virtual void Reserved(int, int) {}
    virtual void OnPointer(const PointerSample* sample) { (void)sample; }
    virtual void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
      (void)message;
      (void)wParam;
      (void)lParam;
    }
    virtual void OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam) {
      (void)message;
      (void)wParam;
      (void)lParam;
    }
    virtual ~Delegate() {}
  };

  Vellix();
  Vellix(const Vellix&);
  Vellix& operator=(const Vellix&);
  virtual ~Vellix();

  virtual void SetPenColor(uint32_t argb) = 0;
  virtual void SetPenWidth(int width) = 0;
  // -1 swallows all input, 11 hands it to the delegate; see the canvas.
  virtual void SetTool(int mode) = 0;
  virtual bool Create(int content_width, int content_height) = 0;
  virtual void SetContentSize(int content_width, int content_height) = 0;
  // Screen pixels; false below 20 by 20 or without a window.
  virtual bool Move(int x, int y, int width, int height) = 0;
  virtual bool Refresh() = 0;
  virtual HWND GetHwnd() = 0;
  virtual void SetPage(int page_id) = 0;
  // Board units; with apply every shape of the page is re-placed.
  virtual void SetScrollOffset(int offset, bool apply) = 0;
  virtual void AddImage(const char* path, int ignored, int keep_default) = 0;
  virtual void Hide() = 0;
  virtual void Show() = 0;
  virtual void LoadAll(std::string document) = 0;
  virtual std::string SaveAll() = 0;
  virtual void ApplyRemote(int kind, std::string change) = 0;
  virtual void SetTextEditable(bool editable) = 0;
};

extern "C" {
// `parent` is the page window the canvas lies over. Null when memory runs
// out. No window exists until Create.
TVR_EXPORT Vellix* CreateVellix(void* parent, Vellix::Delegate* delegate);
// Null does nothing. The caller's delegate hears nothing afterwards.
TVR_EXPORT void DestroyVellix(Vellix* vellix);
}
