/*
 * Turns a lesson's entry parameters into a classroom window and keeps a plain pointer to it. The
 * window's callbacks come back here and go on to the main program's delegate.
 */
#include "classroom/MainContent.h"

#include <glog/logging.h>

#include "tools/RoomInfo.h"

MainContent* MainContent::GetInstance() {
  static MainContent instance;
  return &instance;
}

void MainContent::Enter(ClassroomEnterParams params) {
  RoomInfo info = ParseRoomInfo(std::move(params));
  room_ = CreateClassRoomWindow(std::move(info));
  if (room_) room_->SetDelegate(this);
}

void MainContent::OnClassroomClosed() {
  // Forgotten first, so that the main program's callback finds no room.
  room_ = nullptr;
  if (delegate_) delegate_->OnClassroomClosed();
}

void MainContent::OnShowMainWindow() {
  if (delegate_) delegate_->OnShowMainWindow();
}

int MainContent::OnReportLog(const std::string& course_id, int code, int tick_count) {
  const std::string text = course_id;
  // Without a delegate the window gets 0 as its answer.
  return delegate_ ? delegate_->OnReportLog(text, code, tick_count) : 0;
}
