// The second-generation lesson: the classroom library's object made for
// the lesson and entered with its record.
#include <glog/logging.h>

#include "Configure.h"
#include "HttpDns.h"
#include "windows/ui_main.h"

// A library built without its entry leaves these null: the start then
// fails visibly instead of the program refusing to load.
extern "C" Aulix* CreateAulix(Aulix::Delegate* delegate) __attribute__((weak));
extern "C" void DestroyAulix(Aulix* aulix) __attribute__((weak));

using namespace main_window;

bool ui_main::EnterSecondGenClassroom(const std::string& reply_body, const std::string& course_id,
                                      const ChosenDevices& devices) {
  ClassroomEnterParams params =
      BuildEnterParams(reply_body, course_id, devices, HttpDns::Instance(), Configure::Instance().GetEnvironment());
  if (!CreateAulix) {
    LOG(ERROR) << "classroom library entry missing: lesson " << params.course_id << " not entered";
    return false;
  }
  // The last lesson's object shares the library's clients with a new one.
  DestroyFinishedClassroom();
  m_pAulix = CreateAulix(this);
  if (!m_pAulix) {
    LOG(ERROR) << "classroom object not made: lesson " << params.course_id << " not entered";
    return false;
  }
  m_pAulix->EnterClassroom(params);
  return true;
}

bool ui_main::ShowSecondGenClassroom() {
  if (!m_pAulix) return false;
  m_pAulix->ShowClassroom();
  return true;
}

void ui_main::DestroyFinishedClassroom() {
  if (m_pFinishedAulix && DestroyAulix) DestroyAulix(m_pFinishedAulix);
  m_pFinishedAulix = nullptr;
}
