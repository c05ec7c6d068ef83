// The student's handwriting as PenSegment records: digital-pen samples from
// the pen engine and mouse input from the canvas become one record per
// segment, posted to the classroom window as WM_PEN_SEGMENT.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "stylor/Stylor.h"
#include "tools/PenSegment.h"

class PenHandler : public Stylor::Stylor::Delegate {
 public:
  // Called on the UI thread the handler was made on.
  class Delegate {
   public:
    virtual void OnPenConnected(std::string name) { (void)name; }
    virtual void OnPenDisconnected(std::string name) { (void)name; }
    virtual ~Delegate() = default;
  };

  // Made on the UI thread; `delegate` may be null and is not owned.
  explicit PenHandler(Delegate* delegate);
  // After the owner took the handler off the pen engine.
  ~PenHandler() override;
  PenHandler(const PenHandler&) = delete;
  PenHandler& operator=(const PenHandler&) = delete;

  // The owner's settings, written on the UI thread and read on the pen
  // threads.
  void SetTargetWindow(HWND window) { target_ = window; }
  // The 0-based page of the current tab; its low 8 bits are kept.
  void SetPage(int page) { page_ = page; }
  void SetColor(int color_index) { color_ = color_index; }
  int color() const { return color_; }
  void SetTabId(int tab_id) { tab_id_ = tab_id; }
  void SetMouseEnabled(bool enabled) { mouse_enabled_ = enabled; }
  // The page's scroll in board units, added to every y.
  void SetVerticalOffset(int offset) { vertical_offset_ = offset; }
  bool mouse_enabled() const { return mouse_enabled_; }

  // Stylor::Stylor::Delegate, on the pen vendors' threads. Pen coordinates
  // are board units already.
  void OnPenDown() override;
  void OnPenUp() override;
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int x, int y, int pressure) override;
  void OnPenHover(int x, int y) override;
  // Inside AddDelegate's notify-now on the UI thread the delegate hears at
  // once; from a pen thread the notice is posted to the UI thread.
  void OnDeviceConnected(std::string name) override;
  void OnDeviceDisconnected(std::string name) override;

  // The canvas's mouse input while the pen tool is chosen, in board units
  // (UI thread). 0 while mouse input is off or for other messages, else 1.
  int HandleMouseMessage(UINT message, int x, int y);

 private:
  struct Notice;
  static LRESULT CALLBACK NoticeProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void Notify(bool connected, std::string name);
  void Deliver(const Notice& notice);
  // Anchors the stroke or posts one record from the last point.
  void MakeRecord(int state, int x, int y);
  void ClearPoint();

  Delegate* const delegate_;
  const DWORD ui_thread_;
  HWND notice_window_ = nullptr;

  std::atomic<HWND> target_{nullptr};
  std::atomic<int> page_{0};
  std::atomic<int> color_{0};
  std::atomic<int> tab_id_{0};
  std::atomic<bool> mouse_enabled_{true};
  std::atomic<int> vertical_offset_{0};

  std::mutex point_lock_;  // last_x_, last_y_
  int last_x_ = -1, last_y_ = -1;
  // UI thread only.
  int last_mouse_x_ = -1, last_mouse_y_ = -1;
};
