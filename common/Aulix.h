// The classroom library's whole outside interface: the main program makes
// one Aulix per second-generation lesson with CreateAulix, enters the lesson
// with it, hears back through the Delegate and frees it with DestroyAulix.
// The slot order of both classes is fixed. Both deliverables are built from
// this one declaration; the main program exports the base's constructors,
// destructor and assignment.
#pragma once

#include <win32/types.h>

#include <string>

#include "ClassroomEnterParams.h"

class TVR_EXPORT Aulix {
 public:
  // Implemented by the main program; called on its UI thread.
  class TVR_EXPORT Delegate {
   public:
    // The classroom window is closing; the library holds no room any more.
    virtual void OnClassroomClosed() = 0;
    virtual void OnShowMainWindow() = 0;
    // code 1 the classroom started, 2 its window is closing; tick_count is
    // the lesson clock's seconds (low 32 bits).
    virtual int OnReportLog(const std::string& course_id, int code, int tick_count) = 0;
    virtual ~Delegate() = default;
  };

  Aulix();
  Aulix(const Aulix&);
  Aulix& operator=(const Aulix&);

  // Builds, centres and shows the classroom window of the lesson.
  virtual void EnterClassroom(ClassroomEnterParams params) = 0;
  // Shows the current classroom window; nothing without one.
  virtual void ShowClassroom() = 0;
  virtual ~Aulix();
};

// Null when the object cannot be made. `delegate` must outlive the object.
extern "C" TVR_EXPORT Aulix* CreateAulix(Aulix::Delegate* delegate);
// Joins the object's two HTTP clients; null is ignored.
extern "C" TVR_EXPORT void DestroyAulix(Aulix* aulix);
