// The lesson's data: the tab list, tab states, drawings and running time
// kept in the service's temp data and the local cache and restored at
// entry; the replies of the lesson's other requests turned into values and
// callbacks; and the server time of the latest reply that carried one.
//
// The operations run on the UI thread; the reply and download handlers
// run on the HTTP workers and only ever call the delegate, which posts.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "HttpHandler1V1Impl.h"
#include "tools/Classroom1v1DataDb.h"
#include "whiteboard/ImageFileInfo.h"

// The decoded temp data texts, copied into RecoveryTablist. The classroom
// window wrote them and parses them; this class never does.
struct TabRecoveryInfo {
  std::string tab_list;
  std::string tab_status;
  std::string all_graphics;
};

class Classroom1v1Data : public HttpClientTvr::Delegate, public HttpDownLoader::Delegate {
 public:
  // Called on the HTTP workers (and RecoveryTablist / RecoveryGraphics also
  // on the UI thread when the cache answers a recovery).
  class Delegate {
   public:
    virtual void RecoveryTablist(TabRecoveryInfo info) { (void)info; }
    virtual void RecoveryTabGrapics(int tab_id, const std::string& graphics) { (void)tab_id, (void)graphics; }
    virtual void OverCourse(bool success) { (void)success; }
    virtual void GetBeans(int beans, int maximum) { (void)beans, (void)maximum; }
    virtual void GetCoursewareList(const Json::Value& courseware_list) { (void)courseware_list; }
    virtual void GetTotalMsgCount(int count) { (void)count; }
    virtual void GetIncentive(int trophies, int praises) { (void)trophies, (void)praises; }
    virtual void RecoveryGraphics() {}
    virtual void GetStudentImages(const std::vector<std::string>& paths) { (void)paths; }
    virtual void OnQaImageUploaded(const std::string& url) { (void)url; }
    virtual void MarkInClass(const std::string& url, int role) { (void)url, (void)role; }
    virtual void GetClassroomInfo(int user_count, const std::string& user_list) { (void)user_count, (void)user_list; }
    virtual void WirteTempDataError(int tag) { (void)tag; }
    virtual void GetConfigAsyn(const Json::Value& reply) { (void)reply; }
    virtual void GetTestPaperUrl(const std::string& response) { (void)response; }
    virtual void GetTestPaperReportUrl(const std::string& response) { (void)response; }
    virtual void RecvCreateCourseSign(int role, const std::string& content, const std::string& image_url,
                                      bool success) {
      (void)role, (void)content, (void)image_url, (void)success;
    }
    virtual ~Delegate() = default;
  };

  explicit Classroom1v1Data(const std::string& course_id);
  ~Classroom1v1Data() override;
  Classroom1v1Data(const Classroom1v1Data&) = delete;
  Classroom1v1Data& operator=(const Classroom1v1Data&) = delete;

  void RecoverTabList();
  void RecoverTabStatus();
  void RecoverAllGraphics();
  void RecoverCourseTime();
  void SaveTabList(const std::string& text);
  void SaveTabStatus(const std::string& text);
  void SaveAllGraphics(const std::string& text);
  void SaveTabInfo(int tab_id, const std::string& content);

  std::string GetAllGraphicsText();
  std::string GetQrCodePath();
  std::string GetTechHelpUrl();
  // Temp-data writes of `tag` (0, 1, 4) that failed since its last success.
  int TempWriteFailures(int tag);

  void EndCourse();
  void SetIncentive(int number, int type);
  void UploadFile(const std::string& path, const std::string& module_name);
  void RequestTechHelpUrl(int uid, const std::string& name, const std::string& course_id);
  void RequestTechHelpMsgCount(int uid, int64_t start_time, const std::string& nick_name);
  void RemindStudent();
  void RequestTestPaperUrl(const std::string& subject, const std::string& grade, int plan_time, int uid);
  void RequestTestPaperReportUrl();

  void OnHttpResponse(httpclientDll::Response response) override;
  void OnDownloadProgress(const httpclientDll::Request& request, int64_t total, int64_t now) override;
  void OnDownloadComplete(const httpclientDll::Response& response) override;

  // Set by the owner right after construction, before any other call.
  Delegate* delegate = nullptr;
  HttpHandler1V1Impl* api = nullptr;

  const std::string course_id;
  // The lesson clock: the owner reads and writes both on the UI thread.
  std::atomic<int64_t> course_time{0};
  std::atomic<int64_t> time_stamp{0};
  // Read by the owner after the callback that announces them.
  std::atomic<int> praise_num{0};
  std::atomic<int> trophies_num{0};
  std::atomic<int> bean_on_course{0};
  std::atomic<int> bean_on_course_max{0};
  // The note of the next mark, sent with its picture; UI thread only.
  std::string pending_mark_note;

 private:
  void Recover(const char* type);
  void Save(const char* type, int tag, const std::string& text);
  void Arrive(const std::string& type, const std::string& value);
  void DispatchReply(const httpclientDll::Response& response);
  void CountTempWrite(int tag, bool failed);
  void OnTmpData(const std::string& body);
  void OnOverCourse(const std::string& body);
  void OnAddBean(const std::string& body);
  void OnGetBeanOnCourse(const std::string& body);
  void OnGetUploadQRCode(const std::string& body);
  void OnGetCoursewareInfo(const std::string& body);
  void OnGetChatUrl(const std::string& body);
  void OnGetTechHelpMsgCount(const std::string& body);
  void OnCommonUploadFile(const std::string& body, const std::string& module_name, int tag);
  void OnGetIncentive(const std::string& body);
  void OnGetClassroomInfo(const std::string& body);
  void OnGetConfig(const std::string& body);
  void OnCreateCourseSign(const std::string& body);
  void KeepServerTime(const std::string& body);
  void DownloadFile(int tag, const std::string& name, const std::string& url, const std::string& path);

  // Guards the two flags, the recovery texts and the pairing test, and the
  // texts and download records the workers write.
  std::mutex mutex_;
  bool tab_list_received_ = false;
  bool tab_status_received_ = false;
  TabRecoveryInfo recovery_;
  std::string qr_code_path_;
  Classroom1v1DataDb cache_;  // UI thread only
  std::string tech_help_url_;
  ImageFileInfo qr_code_;
  std::list<ImageFileInfo> student_images_;
  std::map<int, int> temp_write_failures_;
};
