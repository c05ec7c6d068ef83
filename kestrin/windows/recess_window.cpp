#include "windows/recess_window.h"

#include <glog/logging.h>

#include <string>

using namespace DuiLib;

RecessWnd::RecessWnd(HWND, void*) {}

RecessWnd::~RecessWnd() { KillCountTimer(); }

void RecessWnd::InitWindow() {
  minute_label_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"minute_label"));
  second_label_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"second_label"));
}

void RecessWnd::ShowRemaining() {
  if (minute_label_) minute_label_->SetText(std::to_wstring(remine_time_ / 60).c_str());
  if (second_label_) second_label_->SetText(std::to_wstring(remine_time_ % 60).c_str());
}

void RecessWnd::Show() {
  if (second_label_) {
    KillCountTimer();
    ShowRemaining();
    timer_id_ = timeSetEvent(1000, 1, &RecessWnd::OnTimer, reinterpret_cast<DWORD_PTR>(m_hWnd), TIME_PERIODIC);
    if (!timer_id_) LOG(ERROR) << "timeSetEvent ERROR!";
  }
  ShowWindow(true, true);
}

void RecessWnd::Hide() {
  KillCountTimer();
  ShowWindow(false);
  LOG(INFO) << "RecessWnd::Hide";
}

void RecessWnd::KillCountTimer() {
  if (!timer_id_) return;
  // Waits for a callback that is running, so nothing is posted after this.
  timeKillEvent(timer_id_);
  timer_id_ = 0;
}

// On the system's timer thread: only the post, to the window's handle.
void CALLBACK RecessWnd::OnTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  PostMessageW(reinterpret_cast<HWND>(user), WM_RECESS_COUNT_DOWN, 0, 0);
}

void RecessWnd::Tick() {
  // A tick queued just before the count was stopped.
  if (!timer_id_) return;
  --remine_time_;
  if (remine_time_ <= 0) {
    KillCountTimer();
    ShowWindow(false);
    LOG(INFO) << "remine_time_ < 0";
    return;
  }
  ShowRemaining();
}

LRESULT RecessWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = uMsg == WM_RECESS_COUNT_DOWN;
  if (bHandled) Tick();
  return 0;
}

void RecessWnd::OnFinalMessage(HWND hWnd) {
  KillCountTimer();
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
