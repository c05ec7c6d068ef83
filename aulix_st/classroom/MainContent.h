// The process's one owner of the current classroom window, relaying the
// window's callbacks to the main program.
#pragma once

#include "common/Aulix.h"
#include "classroom/ClassRoom.h"

class MainContent : public ClassRoom::Delegate {
 public:
  static MainContent* GetInstance();

  // Builds a window for the lesson; an open one is left as it is.
  void Enter(ClassroomEnterParams params);
  ClassRoom* room() const { return room_; }
  void set_delegate(Aulix::Delegate* delegate) { delegate_ = delegate; }
  Aulix::Delegate* delegate() const { return delegate_; }

  void OnClassroomClosed() override;
  void OnShowMainWindow() override;
  int OnReportLog(const std::string& course_id, int code, int tick_count) override;

 private:
  ClassRoom* room_ = nullptr;  // not owned: the window deletes itself
  Aulix::Delegate* delegate_ = nullptr;
};
