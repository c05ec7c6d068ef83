// The local record stores: one SQLite file each in the per-user "classinfo"
// folder. Every operation runs one statement with bound values; a database
// failure never leaves a store: it is logged and turns into false, 0 or a
// shorter list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "CppSQLite3.h"

// ---- user-state store ("user_state"). dovrel reads the same file: its table
// and column names are shared with it and must not change.

struct UserStateRecord {
  std::string user_name;
  std::string class_id;
  std::string phone_no;
  std::string user_id;
};

// `folder` ends in a slash; the file name is appended directly.
void OpenUserStateDb(const std::wstring& folder);
bool CreateUserStateTable();
bool InsertUserState(const UserStateRecord& record);
bool FindUserState(const std::string& phone_no);
bool DeleteUserState(const std::string& phone_no);
// Empties `records` first.
int FetchUserStates(std::vector<UserStateRecord>& records);
int CountUserStates();
// Matches the row by user name.
bool UpdateUserState(const std::string& phone_no, const std::string& class_id, const std::string& user_name,
                     const std::string& user_id);
void DeleteAllUserStates();
// Keeps exactly one row: the current user's.
bool SaveUserState(const std::string& phone_no, const std::string& class_id, const std::string& user_name,
                   const std::string& user_id);

// ---- chat record store ("chat_record")

struct ChatRecord {
  std::string role_type;  // "st" the student, "tc" the teacher
  std::string class_id;
  std::wstring chat_content;
};

void OpenChatRecordDb(const std::wstring& folder);
bool CreateChatRecordTable();
bool InsertChatRecord(const ChatRecord& record);
bool FindChatRecord(const std::string& class_id);
bool DeleteChatRecords(const std::string& class_id);
// Empties `records`, then loads the rows of `class_id` (every row when empty)
// in insertion order.
int FetchChatRecords(std::vector<ChatRecord>& records, const std::string& class_id);
void ClearChatRecords();

// ---- canvas record store ("canvas")

// `id` is the record's index in the list it was fetched into; `id` and
// `state` live only in memory.
struct CanvasRecord {
  int id = 0;
  std::string courseid;
  std::string dycwid;
  std::string pageid;
  std::string canvasid;
  std::string bitstream;
  std::string picture_path;
  std::string picture_url;
  int state = 0;
};

struct ActionRecord {
  int id = 0;
  int dycwid = 0;
  int pageid = 0;
  int action = 0;
  int times = 0;
  int rotate = 0;
  std::string courseid;
  std::string picurl;
  int state = 0;
};

struct WidgetRecord {
  int id = 0;
  std::string courseid;
  std::string dycwid;
  std::string type;
  std::string slideid;
  std::string widgetid;
  std::string widgetinfo;
  int state = 0;
};

struct GeneralRecord {
  int id = 0;
  std::string text;
  std::string url;
  int state = 0;
};

// Used from the uploader's pass thread and its HTTP callbacks at once; the
// connection is opened in SQLite's serialized mode, so no lock of its own.
class CanvasRecordDb {
 public:
  CanvasRecordDb();
  ~CanvasRecordDb() = default;
  CanvasRecordDb(const CanvasRecordDb&) = delete;
  CanvasRecordDb& operator=(const CanvasRecordDb&) = delete;

  // True when all four tables are ready.
  bool Open(const std::wstring& folder);

  // The fetches add to what the list holds: rows with status 1 that equal
  // no listed record are appended.
  int FetchCanvasRecords(std::vector<CanvasRecord>& records);
  int FetchActionRecords(std::vector<ActionRecord>& records);
  int FetchWidgetRecords(std::vector<WidgetRecord>& records);
  int FetchGeneralRecords(std::vector<GeneralRecord>& records);

  bool UpdateCanvasRecordState(const std::string& courseid, int status);
  bool UpdateActionRecordState(const std::string& courseid, int status);
  bool UpdateWidgetRecordState(const std::string& courseid, int status);

  bool DeleteCanvasRecord(const std::string& pageid, const std::string& canvasid);
  bool DeleteActionRecord(int times, const std::string& courseid);
  bool DeleteWidgetRecord(const std::string& courseid, const std::string& type, const std::string& slideid,
                          const std::string& widgetid);

  bool InsertGeneralRecord(const std::string& url, const std::string& text);
  bool DeleteGeneralRecord(const std::string& url, const std::string& text);

 private:
  bool UpdateState(const char* sql, const char* operation, const std::string& courseid, int status);

  CppSQLite3DB db_;
};

// ---- course-log store ("courselog") and the class-info store over it

struct CourseLogRecord {
  std::string class_id;
  int type = 0;
  int course_time = 0;
};

// Rows have no key: a row is the three values together, and removal takes
// every row that has them.
class CourseLogDb {
 public:
  CourseLogDb();
  ~CourseLogDb() = default;
  CourseLogDb(const CourseLogDb&) = delete;
  CourseLogDb& operator=(const CourseLogDb&) = delete;

  bool Open(const std::wstring& folder);
  bool CreateTable();
  bool Insert(const CourseLogRecord& record);
  bool Exists(const std::string& class_id, int type, int course_time);
  bool Delete(const std::string& class_id, int type, int course_time);
  // Empties `records` first.
  int FetchAll(std::vector<CourseLogRecord>& records);

 private:
  CppSQLite3DB db_;
};

// One course-log report on its way to the answering window, carried as the
// request's user value. Owner: the window that handles the answer (it
// deletes the record); ClassInfoStore deletes it when the request could not
// be started.
struct CourseLogReport {
  std::string class_id;
  int type = 0;
  int course_time = 0;
  int attempts = 0;  // 0 for the first sending, one more at every resend
};

// Sends course-log events with "/reportLog" and keeps the ones the service
// did not take, to be sent again at the next start of the main window. UI
// thread only.
class ClassInfoStore {
 public:
  // The process's one store, opened on the "classinfo" folder at the first call.
  static ClassInfoStore& GetInstance();

  // A store over `folder` (ending in a slash); the process uses GetInstance.
  explicit ClassInfoStore(const std::wstring& folder);
  ClassInfoStore(const ClassInfoStore&) = delete;
  ClassInfoStore& operator=(const ClassInfoStore&) = delete;

  // False when the request could not be started; the event is then kept in
  // the store, since no answer will come.
  bool ReportCourseLog(int type, int course_time, int attempts, std::string class_id);
  // Keeps the event unless the store holds it already.
  void AddCourseLog(int type, int course_time, std::string class_id);
  // Sends every stored event once more with attempts 0; the rows stay.
  void ReportPendingCourseLogs();
  void RemoveCourseLog(int type, int course_time, std::string class_id);

  HWND window = nullptr;  // receives the answers; set by the main window
  CourseLogDb course_log;
};
