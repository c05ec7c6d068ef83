// The uploader of lesson trajectory data from the canvas record store: asks
// the service for the status of courses, uploads the released rows in a
// pass on a thread of its own, deletes each row once the server accepts it,
// sends a failed item again up to four times and tells the server when a
// course's data has all arrived. It talks through an httpclientDll client
// whose delegate it is. Until a client is attached it stays idle: it sends
// nothing, starts no thread and never opens the store.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/httpclient/httpclientDll.h"
#include "record_db.h"

struct CourseCheck {
  int id = 0;
  std::string courseid;
  int state = 0;  // 0 not asked, 1 asked, 2 answered, 3 given up
};

class CanvasMaster : public httpclientDll::HttpClientDll::Delegate {
 public:
  // The business API base URL of the environment in use.
  CanvasMaster();
  explicit CanvasMaster(std::string base_url);
  // Joins the last pass. Detach the client (SetHttpClient(nullptr)) and
  // destroy it before this runs, so that no reply arrives afterwards.
  ~CanvasMaster() override;
  CanvasMaster(const CanvasMaster&) = delete;
  CanvasMaster& operator=(const CanvasMaster&) = delete;

  // On the client's worker threads.
  void OnResponse(httpclientDll::Response response) override;

  // Not owned. Null detaches: once this returns no request goes out any more.
  void SetHttpClient(httpclientDll::HttpClientDll* client);
  // Puts a course on the status list and returns its check's id.
  int AddCourseCheck(const std::string& courseid);
  // Asks for the status of one course (sets its check to asked).
  bool RequestCourseStatus(int id);
  // False without a client or while another start waits.
  bool StartUploadPass();
  // Waits for the thread of the last pass to end.
  void WaitForPass();

  // Snapshots for callers that watch the uploader.
  std::vector<CourseCheck> course_checks() const;
  std::vector<CanvasRecord> canvas_records() const;
  std::vector<ActionRecord> action_records() const;
  std::vector<WidgetRecord> widget_records() const;
  std::vector<GeneralRecord> general_records() const;
  int failure_count(const std::string& name, int id) const;

  // The name of a page-action code, "" for an unknown one.
  static std::string ActionName(int action);

 private:
  enum class Kind { kCanvas = 0, kWidget = 1 };

  bool PostJsonRequest(int id, const std::string& name, const std::string& url, const std::string& body);
  bool PostFileRequest(int id, const std::string& name, const std::string& url, const std::string& path);

  bool OpenStore();
  void RunUploadPass();
  void ReportPendingCourses();
  void StartPassWhenChecked();

  void SendActionInfo(int id);
  void WriteCanvasPicture(int id);
  void UploadCanvasPicture(int id);
  void SendCanvasInfo(int id);
  void SendWidgetInfo(int id);
  void ResendGeneralRecord(int id);
  void ReportCourseProgress(const std::string& course, const std::string& type, const std::string& status);
  void CheckCourseComplete(Kind kind, int id);
  // The state field of item id in the list that name's requests use; null
  // when there is no such item. Caller holds data_lock_.
  int* StateOf(const std::string& name, int id);
  void CountFailure(const std::string& name, int id);
  void Resend(const std::string& name, int id);

  void OnCourseStatus(const httpclientDll::Response& response);
  void OnCanvasPicture(const httpclientDll::Response& response);
  void OnCanvasInfo(const httpclientDll::Response& response);
  void OnActionInfo(const httpclientDll::Response& response);
  void OnWidgetInfo(const httpclientDll::Response& response);
  void OnGeneralData(const httpclientDll::Response& response);

  // Guards the lists, their states and failure_counts. Innermost: nothing
  // else is taken and no request is posted while it is held.
  mutable std::mutex data_lock_;
  // general_records_ too, which general_lock_ also guards while notices
  // are added and fetched (general_lock_ first).
  std::vector<CourseCheck> course_checks_;
  std::vector<CanvasRecord> canvas_records_;
  std::vector<ActionRecord> action_records_;
  std::vector<WidgetRecord> widget_records_;

  mutable std::mutex general_lock_;  // adding and storing a progress notice, fetching them
  std::vector<GeneralRecord> general_records_;

  std::mutex status_lock_;  // the whole handling of a course-status reply
  std::map<std::string, std::map<int, int>> failure_counts_;

  // Held while a request is handed to the client, so a detach waits for it.
  std::mutex client_lock_;
  httpclientDll::HttpClientDll* http_client_ = nullptr;

  std::mutex store_lock_;
  CanvasRecordDb store_;
  std::string base_url_;

  std::mutex completion_lock_;

  std::mutex worker_lock_;  // waiting_ and worker_
  bool waiting_ = false;
  std::thread worker_;
  bool store_open_ = false;  // under store_lock_
};

// The process-wide uploader, built with the program and idle in it.
extern CanvasMaster g_canvas_master;
