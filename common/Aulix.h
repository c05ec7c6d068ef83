// The classroom library's interface. The main program makes one object per
// second-generation lesson with CreateAulix, enters it with the record and
// hears back through the Delegate. Both deliverables are built from this
// one declaration; the main program exports the base's constructors,
// destructor and assignment.
#pragma once

#include <win32/types.h>

#include <string>

#include "ClassroomEnterParams.h"

class TVR_EXPORT Aulix {
 public:
  class TVR_EXPORT Delegate {
   public:
    // The classroom window is closing (every way of leaving ends here).
    virtual void OnClassroomClosed() = 0;
    virtual void OnShowMainWindow() = 0;
    // A class log: course id, event code (1 started, 2 closing), lesson ticks.
    virtual int OnReportLog(const std::string& course_id, int code, int tick_count) = 0;
    virtual ~Delegate() = default;
  };

  Aulix();
  Aulix(const Aulix& other);
  Aulix& operator=(const Aulix& other);

  virtual void EnterClassroom(ClassroomEnterParams params) = 0;
  virtual void ShowClassroom() = 0;
  virtual ~Aulix();
};

extern "C" {
// Null when the object cannot be made.
TVR_EXPORT Aulix* CreateAulix(Aulix::Delegate* delegate);
// Null is ignored.
TVR_EXPORT void DestroyAulix(Aulix* aulix);
}
