// Every request the classroom sends to the business API during a lesson.
// Each operation posts one record to RequestClient and returns at once;
// the reply reaches every HttpClientTvr listener, which keeps the replies
// whose request name (and, for uploads, module name) are its own.
#pragma once

#include <cstdint>
#include <string>

struct HttpHandlerConfig {
  std::string cookie_line;  // "Cookie: tavrin_session=..."
  std::string base_url;     // ends with "/"
  std::string host_line;    // "Host:..."; empty or without a host adds none
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
};

class HttpHandler1V1Impl : public HttpHandler {
 public:
  explicit HttpHandler1V1Impl(const HttpHandlerConfig& config);

  void SetTmpData(int tag, const std::string& key, const std::string& value);
  void GetTmpData(const std::string& key);
  void AddBean(int uid, int point, const std::string& course_id);
  void OverCourse(int course_time, const std::string& course_id);
  void GetBeanOnCourse(const std::string& course_id);
  void GetConfig();
  void GetTestPaperReportUrl(const std::string& course_id);
  void GetTestPaperUrl(const std::string& course_id, const std::string& subject, const std::string& grade,
                       int plan_time, int uid);
  void GetUploadQRCode(int room_id);
  void GetTeacherCoursewareInfo();
  void GetChatUrl(int uid, const std::string& name, const std::string& course_id);
  void GetTotalMsgCountByUid(int uid, int64_t start_time, const std::string& nick_name);
  void GetIncentive(const std::string& course_id);
  void GetClassroomInfo(int room_id);
  void CreateCourseSign(const std::string& course_id, int role, const std::string& content,
                        const std::string& image_url);
  void GetQuickTalk(int uid, int tid);
  void GetAvatarAndName(int uid, int tid);
  void RemindStudent(const std::string& course_id);
  void SetIncentive(int num, int type, const std::string& course_id);
  void QaImage(int room_id, const std::string& image_url);
  void CommonUploadFile(int tag, const std::string& module_name, const std::string& file_path);

 private:
  struct Body;
  void PostJson(const char* path, const Body& body, int tag = 0);

  const HttpHandlerConfig config_;
};

HttpHandler1V1Impl* CreateHttpHandler1V1Impl(HttpHandlerConfig config);
