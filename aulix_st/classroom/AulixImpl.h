// The library object behind Aulix: it makes the two HTTP clients, points
// the kit at the library's skin and starts COM for the calling thread.
#pragma once

#include "common/Aulix.h"

class AulixImpl : public Aulix {
 public:
  explicit AulixImpl(Aulix::Delegate* delegate);
  ~AulixImpl() override;

  void EnterClassroom(ClassroomEnterParams params) override;
  void ShowClassroom() override;

 private:
  Aulix::Delegate* delegate_;  // not owned
};

// The library's own module (what DllMain would have kept).
HMODULE AulixModule();
