// The second-generation lesson: the classroom library's object made for
// the lesson and entered with its record.
#include <glog/logging.h>

#include "Configure.h"
#include "HttpDns.h"
#include "windows/ui_main.h"

using namespace main_window;

bool ui_main::EnterSecondGenClassroom(const std::string& reply_body, const std::string& course_id,
                                      const ChosenDevices& devices) {
  const ClassroomEnterParams params =
      BuildEnterParams(reply_body, course_id, devices, HttpDns::Instance(), Configure::Instance().GetEnvironment());
  // The classroom library has no entry to call yet: the lesson cannot be
  // entered and the start fails visibly.
  LOG(ERROR) << "classroom library entry missing: lesson " << params.course_id << " not entered";
  return false;
}

bool ui_main::ShowSecondGenClassroom() { return m_pAulix != nullptr; }

void ui_main::DestroyFinishedClassroom() { m_pFinishedAulix = nullptr; }
