// The classroom window as MainContent sees it, and the three callbacks
// through which the window reports to MainContent. Slot order is fixed.
#pragma once

#include <windows.h>

#include <string>

class ClassRoom {
 public:
  class Delegate {
   public:
    virtual void OnClassroomClosed() = 0;
    virtual void OnShowMainWindow() = 0;
    virtual int OnReportLog(const std::string& course_id, int code, int tick_count) = 0;
    virtual ~Delegate() = default;
  };

  virtual ~ClassRoom() = default;
  virtual void SetDelegate(Delegate* delegate) = 0;
  virtual void Reserved(void* unused) = 0;
  virtual HWND GetHwnd() = 0;
  // Leaves the zone unless a closing dialog is up.
  virtual void LeaveRoom() = 0;
};

struct RoomInfo;
// Creates, centres and shows the window; it deletes itself when it closes.
ClassRoom* CreateClassRoomWindow(RoomInfo room_info);
