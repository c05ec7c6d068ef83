// The main window's handling of course-log answers: an accepted report is
// removed from the store, a failed one is sent again up to its fourth
// sending and then kept for the next start.
#pragma once

#include <windows.h>

#include "HttpRequestWrapper.h"
#include "record_db.h"

class CourseLogAnswerCycle {
 public:
  explicit CourseLogAnswerCycle(ClassInfoStore& store = ClassInfoStore::GetInstance());
  CourseLogAnswerCycle(const CourseLogAnswerCycle&) = delete;
  CourseLogAnswerCycle& operator=(const CourseLogAnswerCycle&) = delete;

  // At the window's initialisation: answers go to `window`, and the events
  // kept by earlier runs are sent again.
  void Start(HWND window);

  // One RSP_FLAG_REPORT_LOG answer. Frees the CourseLogReport of its user
  // value; the result record itself stays the caller's.
  void OnAnswer(const HttpRequestResult& result);

 private:
  ClassInfoStore& store_;
};
