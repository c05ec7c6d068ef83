/*
 * Decides from the server's reply whether a course-log report is finished, sent again or stored
 * for later. Only a parsed reply whose "success" member is true finishes it; an unreadable reply
 * counts as a failure. The report travels with the request as its user value and carries an
 * attempt counter that grows by one on each resend. Start belongs first, since it gives the store
 * its window before the kept reports go out.
 */
#include "CourseLogAnswerCycle.h"

#include <glog/logging.h>

#include <memory>

#include "common/JsonRead.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"

// The last sending of an event before it is kept in the store.
constexpr int kLastAttempt = 3;

CourseLogAnswerCycle::CourseLogAnswerCycle(ClassInfoStore& store) : store_(store) {}

void CourseLogAnswerCycle::Start(HWND window) {
  store_.window = window;
  store_.ReportPendingCourseLogs();
}

void CourseLogAnswerCycle::OnAnswer(const HttpRequestResult& result) {
  // Owned from here on, so the early return frees it too.
  std::unique_ptr<CourseLogReport> report(reinterpret_cast<CourseLogReport*>(result.user_value));
  if (!report) return;

  Json::Value reply;
  bool accepted = false;
  if (json_read::Parse(result.body, &reply)) {
    json_read::Bool(reply, "success", &accepted);
    if (accepted) {
      LOG(INFO) << " reportLog success!";
      LOG(INFO) << "reportLog success ! type : " << report->type << " course time: " << report->course_time;
      store_.RemoveCourseLog(report->type, report->course_time, report->class_id);
      return;
    }
    std::string msg;
    json_read::Text(reply, "msg", &msg);
    LOG(INFO) << " reportLog accept fail:" << Utf8ToAnsi(msg);
  } else {
    LOG(ERROR) << " reportLog parse error:" << kBadReplyText;
  }

  LOG(INFO) << "reportLog failed ! type : " << report->type << " course time: " << report->course_time
            << " retry times: " << report->attempts;
  // A report that fails with attempts 2 goes out again with 3; if that fails as well, it is
  // stored.
  if (report->attempts >= kLastAttempt) {
    LOG(INFO) << "reportLog failed save to db";
    store_.AddCourseLog(report->type, report->course_time, report->class_id);
  } else {
    LOG(INFO) << "reportLog failed retry!";
    store_.ReportCourseLog(report->type, report->course_time, report->attempts + 1, report->class_id);
  }
}
