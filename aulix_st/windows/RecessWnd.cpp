#include "windows/RecessWnd.h"

#include <glog/logging.h>

#include <string>

using namespace DuiLib;

RecessWnd::~RecessWnd() { KillCountTimer(); }

void RecessWnd::InitWindow() {
  minute_label_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"minute_label"));
  second_label_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"second_label"));
}

void RecessWnd::ShowRemaining() {
  if (!minute_label_ || !second_label_) return;
  minute_label_->SetText(std::to_wstring(remine_time_ / 60).c_str());
  second_label_->SetText(std::to_wstring(remine_time_ % 60).c_str());
}

void RecessWnd::Show() {
  ShowRemaining();
  // At most one timer ticks.
  KillCountTimer();
  timer_id_ = timeSetEvent(1000, 1, &RecessWnd::OnTimer, reinterpret_cast<DWORD_PTR>(m_hWnd), TIME_PERIODIC);
  if (!timer_id_) LOG(ERROR) << "timeSetEvent ERROR!";
  ShowWindow(true, true);
}

void RecessWnd::Hide() {
  KillCountTimer();
  ShowWindow(false);
  LOG(INFO) << "RecessWnd::Hide";
}

void RecessWnd::KillCountTimer() {
  if (!timer_id_) return;
  // Waits for a running callback, so no tick is posted after this.
  timeKillEvent(timer_id_);
  timer_id_ = 0;
}

// The system's timer thread: only the post, to the window's handle.
void CALLBACK RecessWnd::OnTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  HWND hwnd = reinterpret_cast<HWND>(user);
  if (hwnd) PostMessageW(hwnd, WM_RECESS_TICK, 0, 0);
}

void RecessWnd::Tick() {
  // A tick posted just before the count stopped.
  if (!timer_id_) return;
  --remine_time_;
  if (remine_time_ <= 0) {
    ShowWindow(false);
    KillCountTimer();
    LOG(INFO) << "remine_time_ < 0";
    return;
  }
  ShowRemaining();
}

LRESULT RecessWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = uMsg == WM_RECESS_TICK;
  if (bHandled) Tick();
  return 0;
}

void RecessWnd::OnFinalMessage(HWND hWnd) {
  KillCountTimer();
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
