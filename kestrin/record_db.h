// The local record stores: one SQLite file each in the per-user "classinfo"
// folder. Every operation runs one statement with bound values; a database
// failure never leaves a store: it is logged and turns into false, 0 or a
// shorter list.
#pragma once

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
