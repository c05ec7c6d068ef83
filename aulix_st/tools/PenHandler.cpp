/*
 * Turns pen and mouse samples into PenSegment records for the target window, and carries device
 * notices to the delegate on the UI thread. Pen callbacks and HandleMouseMessage meet in
 * MakeRecord, which joins each sample to the shared last point under point_lock_; a pen down or up
 * resets that point to (-1, -1). Notices take a separate path: Notify calls Deliver at once on the
 * UI thread, and otherwise posts a heap Notice to a message-only window whose NoticeProc delivers
 * and deletes it.
 */
#include "tools/PenHandler.h"

#include <glog/logging.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t kNoticeClass[] = L"pen_handler_notice";
constexpr UINT kNoticeMessage = WM_APP + 0x220;

}  // namespace

// Posted to the notice window; its handler (or the destructor) frees it.
struct PenHandler::Notice {
  bool connected;
  std::string name;
};

PenHandler::PenHandler(Delegate* delegate) : delegate_(delegate), ui_thread_(GetCurrentThreadId()) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(nullptr, kNoticeClass, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = NoticeProc;
    wc.lpszClassName = kNoticeClass;
    RegisterClassExW(&wc);
  }
  notice_window_ = CreateWindowExW(0, kNoticeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // NoticeProc finds its handler through this slot, so it is filled right after creation; a notice
  // that meets a zero slot is freed undelivered.
  if (notice_window_) SetWindowLongPtrW(notice_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PenHandler::~PenHandler() {
  if (!notice_window_) return;
  MSG msg;
  // Each queued notice owns a heap record, and messages of a destroyed window are not dispatched,
  // so they are taken out first. PeekMessageW sees only the calling thread's queue, which ties
  // destruction to the thread that made the window.
  while (PeekMessageW(&msg, notice_window_, kNoticeMessage, kNoticeMessage, PM_REMOVE))
    delete reinterpret_cast<Notice*>(msg.wParam);
  SetWindowLongPtrW(notice_window_, GWLP_USERDATA, 0);
  DestroyWindow(notice_window_);
}

LRESULT CALLBACK PenHandler::NoticeProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kNoticeMessage) return DefWindowProcW(hwnd, message, wparam, lparam);
  auto* notice = reinterpret_cast<Notice*>(wparam);
  auto* self = reinterpret_cast<PenHandler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) self->Deliver(*notice);
  delete notice;
  return 0;
}

void PenHandler::Deliver(const Notice& notice) {
  if (!delegate_) return;
  if (notice.connected)
    delegate_->OnPenConnected(notice.name);
  else
    delegate_->OnPenDisconnected(notice.name);
}

void PenHandler::Notify(bool connected, std::string name) {
  Notice notice{connected, std::move(name)};
  if (GetCurrentThreadId() == ui_thread_) {
    Deliver(notice);
    return;
  }
  auto* posted = new Notice(std::move(notice));
  // A successful post hands the record to NoticeProc. With no window or a failed post it stays
  // ours, so it is freed here and the notice is dropped.
  if (!notice_window_ || !PostMessageW(notice_window_, kNoticeMessage, reinterpret_cast<WPARAM>(posted), 0))
    delete posted;
}

void PenHandler::OnDeviceConnected(std::string name) { Notify(true, std::move(name)); }
void PenHandler::OnDeviceDisconnected(std::string name) { Notify(false, std::move(name)); }

void PenHandler::ClearPoint() {
  std::lock_guard<std::mutex> lock(point_lock_);
  last_x_ = last_y_ = -1;
}

void PenHandler::OnPenDown() { ClearPoint(); }
void PenHandler::OnPenUp() { ClearPoint(); }
void PenHandler::OnPenMove(int x, int y, int) { MakeRecord(PenSegment::kInk, x, y); }
void PenHandler::OnPenHover(int x, int y) { MakeRecord(PenSegment::kHover, x, y); }

void PenHandler::MakeRecord(int state, int x, int y) {
  std::lock_guard<std::mutex> lock(point_lock_);
  // After a reset the first sample only sets the anchor: (100, 200) then (110, 205) post one
  // record, not two.
  if (last_x_ == -1 && last_y_ == -1) {
    last_x_ = x;
    last_y_ = y;
    return;
  }
  // Read once so that both ends shift alike even if the UI thread changes the offset meanwhile:
  // with 300, y 200 to 205 is recorded as 500 to 505. The stored last point stays without the
  // offset.
  const int offset = vertical_offset_;
  const PenSegment segment = PenSegment::Make(page_, tab_id_, state, PenSegment::kStudent, color_, last_x_,
                                              last_y_ + offset, x, y + offset);
  auto* record = static_cast<PenSegment*>(std::malloc(sizeof(PenSegment)));
  if (record) {
    std::memcpy(record, &segment, sizeof segment);
    // Posted under the lock, so the pen's and the mouse's records keep
    // the order of their points. Without a window a post would go to this
    // thread's queue, where nobody frees it.
    HWND target = target_;
    if (!target || !PostMessageW(target, WM_PEN_SEGMENT, reinterpret_cast<WPARAM>(record), 0)) std::free(record);
  }
  // Hover records all start where the pen last wrote.
  if (state == PenSegment::kInk) {
    last_x_ = x;
    last_y_ = y;
  }
}

int PenHandler::HandleMouseMessage(UINT message, int x, int y) {
  if (!mouse_enabled_) return 0;
  switch (message) {
    case WM_LBUTTONDOWN:
      LOG(WARNING) << "WM_LBUTTONDOWN : " << x << " -- " << y;
      OnPenDown();
      return 1;
    case WM_LBUTTONUP:
      LOG(WARNING) << "WM_LBUTTONUP : " << x << " -- " << y;
      OnPenUp();
      return 1;
    case WM_MOUSEMOVE: {
      // Windows can send WM_MOUSEMOVE without any movement; a repeated position is consumed here.
      if (x == last_mouse_x_ && y == last_mouse_y_) return 1;
      last_mouse_x_ = x;
      last_mouse_y_ = y;
      {
        // Small moves are measured from the last pen point.
        std::lock_guard<std::mutex> lock(point_lock_);
        // Both axes must be within 10 units to drop the move: from (100, 100), (110, 110) is
        // dropped and (111, 100) passes. The lock must end with this block, since the calls below
        // lock the same non-recursive mutex again.
        if (!(last_x_ == -1 && last_y_ == -1) && std::abs(x - last_x_) <= 10 && std::abs(y - last_y_) <= 10)
          return 1;
      }
      // A negative state means the button is held, so the move is ink. Without it the move is a
      // hover, except that (0, 0) clears the anchor.
      if (GetKeyState(VK_LBUTTON) < 0)
        OnPenMove(x, y, 0);
      else if (x != 0 || y != 0)
        OnPenHover(x, y);
      else
        OnPenUp();
      return 1;
    }
    default:
      return 0;
  }
}
