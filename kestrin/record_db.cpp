/*
 * Keeps local SQLite records of the signed-in user, class chat, canvas work and course events, and
 * sends the course events to the server. User state and chat use free functions over one
 * process-wide connection each, while the canvas and course-log stores are classes that own
 * theirs; a store has to be opened before its statements can find their tables. Database
 * exceptions are caught inside each operation, which then answers false or the number of rows read
 * so far. ClassInfoStore sits on top of the course log: an event whose request cannot be started
 * is stored, and ReportPendingCourseLogs later tries the stored ones again.
 */
#include "record_db.h"

#include <glog/logging.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/path_util.h"
#include "common/record_store.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"

namespace {

constexpr int kReleased = 1;  // status of a row the uploader may send

// ---- user-state store

const TableSpec kUserStateTable = {
    "class_state_table",
    "create table class_state_table (user_name varchar(512) not null, class_id varchar(512) not null, "
    "phone_no varchar(512) not null, user_id varchar(512) not null)"};
// The placeholder order has to match the arguments in InsertUserState; all four are strings, so a
// swap would compile and store values in the wrong columns.
constexpr const char* kInsertUserState =
    "insert into class_state_table (user_name, class_id, phone_no, user_id) values (?, ?, ?, ?)";
// Only the presence of a row matters to the caller, so a constant is selected and the search ends
// at the first match.
constexpr const char* kFindUserState = "select 1 from class_state_table where phone_no = ? limit 1";
constexpr const char* kDeleteUserState = "delete from class_state_table where phone_no = ?";
// The readers fetch fields by column name, so "select *" does not tie them to the column order of
// the table.
constexpr const char* kFetchUserStates = "select * from class_state_table order by rowid";
// The user name selects the row; the phone number is one of the values overwritten.
constexpr const char* kUpdateUserState =
    "update class_state_table set class_id = ?, phone_no = ?, user_id = ? where user_name = ?";

// Process-wide; closed by its teardown at exit.
CppSQLite3DB& UserStateDb() {
  static CppSQLite3DB db;
  return db;
}

// ---- chat record store

const TableSpec kChatTable = {
    "chat_record_table",
    "create table chat_record_table (role_type varchar(512) not null, class_id varchar(512) not null, "
    "chat_content varchar(512) not null)"};
constexpr const char* kInsertChat = "insert into chat_record_table (role_type, class_id, chat_content) values (?, ?, ?)";
constexpr const char* kFindChat = "select 1 from chat_record_table where class_id = ? limit 1";
constexpr const char* kDeleteChat = "delete from chat_record_table where class_id = ?";
constexpr const char* kFetchChatOfClass = "select * from chat_record_table where class_id = ? order by rowid";
constexpr const char* kFetchAllChat = "select * from chat_record_table order by rowid";

// A connection of its own, built on the first call, so chat statements never run against the
// user-state database.
CppSQLite3DB& ChatDb() {
  static CppSQLite3DB db;
  return db;
}

// ---- canvas record store

const std::vector<TableSpec> kCanvasTables = {
    {"canvas_table",
     "create table canvas_table (courseid varchar(100) not null, dycwid varchar(100) not null, "
     "pageid varchar(512) not null, canvasid varchar(100) not null, bitstream DATATEXT not null, "
     "status int not null)"},
    {"action_table",
     "create table action_table (courseid varchar(100) not null, dycwid int not null, pageid int not null, "
     "action int not null, times int not null, rotate int, picurl varchar(512), status int not null)"},
    {"general_table", "create table general_table (url varchar(512) not null, text DATATEXT not null)"},
    {"widget_table",
     "create table widget_table (courseid varchar(512) not null, dycwid varchar(512) not null, "
     "type varchar(512) not null, slideid varchar(512) not null, widgetid varchar(512) not null, "
     "widgetinfo DATATEXT not null, status int not null)"},
};
// Row order matters to FetchCanvasRecords: among rows with equal keys the first one read is kept.
constexpr const char* kFetchCanvas = "select * from canvas_table where status = ? order by rowid";
// Sorted by times so that the ids given out while reading follow that order; rowid settles rows
// with the same value.
constexpr const char* kFetchActions = "select * from action_table where status = ? order by times, rowid";
constexpr const char* kFetchWidgets = "select * from widget_table where status = ? order by rowid";
constexpr const char* kFetchGeneral = "select * from general_table order by rowid";
// Changes every canvas row of the course, whatever status the row had before.
constexpr const char* kUpdateCanvasState = "update canvas_table set status = ? where courseid = ?";
constexpr const char* kUpdateActionState = "update action_table set status = ? where courseid = ?";
constexpr const char* kUpdateWidgetState = "update widget_table set status = ? where courseid = ?";
constexpr const char* kDeleteCanvas = "delete from canvas_table where pageid = ? and canvasid = ?";
constexpr const char* kDeleteAction = "delete from action_table where courseid = ? and times = ?";
// The course id is part of the match so one course cannot delete another's widgets.
constexpr const char* kDeleteWidget =
    "delete from widget_table where courseid = ? and type = ? and slideid = ? and widgetid = ?";
// The table has no unique constraint, so the same pair can be stored twice; FetchGeneralRecords
// merges such rows and the delete below removes them together.
constexpr const char* kInsertGeneral = "insert into general_table (url, text) values (?, ?)";
constexpr const char* kDeleteGeneral = "delete from general_table where url = ? and text = ?";

// ---- course-log store

const TableSpec kCourseLogTable = {
    "courselog_table",
    "create table courselog_table (class_id varchar(512) not null, type INTEGER not null, "
    "course_time INTEGER not null)"};
constexpr const char* kInsertCourseLog = "insert into courselog_table (class_id, type, course_time) values (?, ?, ?)";
// All three columns together identify an event: the same class and type at another course_time is
// a different one.
constexpr const char* kFindCourseLog =
    "select 1 from courselog_table where class_id = ? and type = ? and course_time = ? limit 1";
constexpr const char* kDeleteCourseLog = "delete from courselog_table where class_id = ? and type = ? and course_time = ?";
constexpr const char* kFetchCourseLogs = "select * from courselog_table order by rowid";

}  // namespace

// ---- user-state store

void OpenUserStateDb(const std::wstring& folder) { OpenStore(UserStateDb(), folder, "user_state", {kUserStateTable}); }

bool CreateUserStateTable() { return CreateTable(UserStateDb(), kUserStateTable); }

bool InsertUserState(const UserStateRecord& record) {
  try {
    return Exec(UserStateDb(), kInsertUserState, record.user_name, record.class_id, record.phone_no, record.user_id) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Insert_new_record sql failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// A failed query is logged and answers false, just as a missing row does, so the result alone does
// not tell the two apart.
bool FindUserState(const std::string& phone_no) {
  try {
    return !Query(UserStateDb(), kFindUserState, phone_no).eof();
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Find_record failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// False means either that no row matched or that the statement failed; the log line, WARNING or
// ERROR, shows which.
bool DeleteUserState(const std::string& phone_no) {
  try {
    if (Exec(UserStateDb(), kDeleteUserState, phone_no) > 0) return true;
    // The statement text, not its values: a phone number stays out of the log.
    RECORD_LOG("WARNING: Delete_record failed. execute '%s' return 0", kDeleteUserState);
    return false;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: delete_record failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// Replaces the contents of the vector. If reading fails midway, the rows already read stay in it
// and the returned count matches them.
int FetchUserStates(std::vector<UserStateRecord>& records) {
  records.clear();
  int count = 0;
  try {
    CppSQLite3Query query = UserStateDb().execQuery(kFetchUserStates);
    for (; !query.eof(); query.nextRow()) {
      UserStateRecord record;
      record.user_name = query.getStringField("user_name");
      record.class_id = query.getStringField("class_id");
      record.phone_no = query.getStringField("phone_no");
      record.user_id = query.getStringField("user_id");
      records.push_back(std::move(record));
      ++count;
    }
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Fetch record failed with errcode: %d, errstr: %s", e);
  }
  return count;
}

// Counts by stepping through the rows; after an exception the result is the number of rows passed
// until then, 0 if the query itself failed.
int CountUserStates() {
  int count = 0;
  try {
    CppSQLite3Query query = UserStateDb().execQuery(kFetchUserStates);
    for (; !query.eof(); query.nextRow()) ++count;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Fetch record failed with errcode: %d, errstr: %s", e);
  }
  return count;
}

bool UpdateUserState(const std::string& phone_no, const std::string& class_id, const std::string& user_name,
                     const std::string& user_id) {
  try {
    // The arguments follow the placeholders in kUpdateUserState, not this function's parameter
    // list: the user name comes last because it is the key in the where clause.
    return Exec(UserStateDb(), kUpdateUserState, class_id, phone_no, user_id, user_name) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Update_record failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

void DeleteAllUserStates() {
  std::vector<UserStateRecord> records;
  // The rows are copied out first, so no query is still open on the table while the loop deletes
  // from it.
  FetchUserStates(records);
  // If two rows share a phone number, the first pass deletes both and the second finds nothing and
  // logs a warning.
  for (const UserStateRecord& record : records) DeleteUserState(record.phone_no);
}

// Updates when the phone number is already stored, otherwise makes the new user the only one. With
// one row for another number, the lookup is false and the count is 1, so the old row is deleted
// and the new one inserted, which leaves one row again.
bool SaveUserState(const std::string& phone_no, const std::string& class_id, const std::string& user_name,
                   const std::string& user_id) {
  if (FindUserState(phone_no)) return UpdateUserState(phone_no, class_id, user_name, user_id);
  // Has to come before the insert, since it empties the whole table. The count check skips the
  // fetch and delete on an empty table.
  if (CountUserStates() != 0) DeleteAllUserStates();
  // The fields are set by position, in the order user name, class, phone, user id, which differs
  // from the parameter order above.
  return InsertUserState(UserStateRecord{user_name, class_id, phone_no, user_id});
}

// ---- chat record store

void OpenChatRecordDb(const std::wstring& folder) { OpenStore(ChatDb(), folder, "chat_record", {kChatTable}); }

bool CreateChatRecordTable() { return CreateTable(ChatDb(), kChatTable); }

bool InsertChatRecord(const ChatRecord& record) {
  try {
    // The text is stored narrow and FetchChatRecords widens it again with AnsiToWide; the two
    // conversions have to change together.
    return Exec(ChatDb(), kInsertChat, record.role_type, record.class_id, WideToAnsi(record.chat_content)) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Insert_new_record sql failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

bool FindChatRecord(const std::string& class_id) {
  try {
    return !Query(ChatDb(), kFindChat, class_id).eof();
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Find_record failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// Removes the whole chat of the course, not a single message; the table has no column that would
// tell one message from another.
bool DeleteChatRecords(const std::string& class_id) {
  try {
    if (Exec(ChatDb(), kDeleteChat, class_id) > 0) return true;
    RECORD_LOG("WARNING: Delete_record failed. execute '%s' return 0", kDeleteChat);
    return false;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: delete_record failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// Replaces the contents of the vector, with one course's chat or, for an empty class_id, with the
// chat of all courses.
int FetchChatRecords(std::vector<ChatRecord>& records, const std::string& class_id) {
  records.clear();
  int count = 0;
  try {
    // The empty id needs a statement of its own: bound to the where clause it would match only
    // rows whose class_id is empty.
    CppSQLite3Query query = class_id.empty() ? ChatDb().execQuery(kFetchAllChat) : Query(ChatDb(), kFetchChatOfClass, class_id);
    for (; !query.eof(); query.nextRow()) {
      ChatRecord record;
      record.role_type = query.getStringField("role_type");
      record.class_id = query.getStringField("class_id");
      record.chat_content = AnsiToWide(query.getStringField("chat_content"));
      records.push_back(std::move(record));
      ++count;
    }
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Fetch record failed with errcode: %d, errstr: %s", e);
  }
  return count;
}

void ClearChatRecords() {
  std::vector<ChatRecord> records;
  // The empty id asks for the rows of every course.
  FetchChatRecords(records, "");
  // Row by row on purpose: the first row of a course deletes all of it, the
  // others then find nothing (and say so).
  for (const ChatRecord& record : records) DeleteChatRecords(record.class_id);
}

// ---- canvas record store

CanvasRecordDb::CanvasRecordDb() { db_.setBusyTimeout(kRecordBusyTimeoutMs); }

bool CanvasRecordDb::Open(const std::wstring& folder) { return OpenStore(db_, folder, "canvas", kCanvasTables); }

// Appends released rows and does not clear the vector, so rows already in it take part in the
// duplicate check. For an empty vector and three rows, two with equal keys, it adds two records
// with ids 0 and 1 and returns 3.
int CanvasRecordDb::FetchCanvasRecords(std::vector<CanvasRecord>& records) {
  int count = 0;
  try {
    CppSQLite3Query query = Query(db_, kFetchCanvas, kReleased);
    for (; !query.eof(); query.nextRow()) {
      CanvasRecord record;
      record.courseid = query.getStringField("courseid");
      record.dycwid = query.getStringField("dycwid");
      record.pageid = query.getStringField("pageid");
      record.canvasid = query.getStringField("canvasid");
      // The four key columns decide; the bitstream is not compared, so a later row with the same
      // key but other content is left out. The scan covers the whole vector for each row, so the
      // cost grows with the square of the number of records.
      bool listed = std::any_of(records.begin(), records.end(), [&](const CanvasRecord& r) {
        return r.courseid == record.courseid && r.canvasid == record.canvasid && r.dycwid == record.dycwid &&
               r.pageid == record.pageid;
      });
      if (!listed) {
        // Read only for rows that are kept, which spares copying the large column for duplicates.
        record.bitstream = query.getStringField("bitstream");
        // The id is the record's index in the vector, taken before the push; it is not a database
        // key and changes from one fetch to the next.
        record.id = static_cast<int>(records.size());
        records.push_back(std::move(record));
      }
      ++count;  // equal rows count too
    }
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: FetchCanvasRecords failed with errcode: %d, errstr: %s", e);
  }
  return count;
}

// Works like FetchCanvasRecords: appends without clearing, and the returned count includes rows
// that were skipped as duplicates.
int CanvasRecordDb::FetchActionRecords(std::vector<ActionRecord>& records) {
  int count = 0;
  try {
    CppSQLite3Query query = Query(db_, kFetchActions, kReleased);
    for (; !query.eof(); query.nextRow()) {
      ActionRecord record;
      record.courseid = query.getStringField("courseid");
      record.times = query.getIntField("times");
      record.dycwid = query.getIntField("dycwid");
      record.pageid = query.getIntField("pageid");
      // times is part of the key, so repeated actions on one page stay separate as long as their
      // times differ. Two rows that differ only in action, rotate or picurl count as the same, and
      // the first is kept.
      bool listed = std::any_of(records.begin(), records.end(), [&](const ActionRecord& r) {
        return r.courseid == record.courseid && r.times == record.times && r.dycwid == record.dycwid &&
               r.pageid == record.pageid;
      });
      if (!listed) {
        record.action = query.getIntField("action");
        record.rotate = query.getIntField("rotate");  // NULL reads as 0
        record.picurl = query.getStringField("picurl");
        record.id = static_cast<int>(records.size());
        records.push_back(std::move(record));
      }
      ++count;
    }
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: FetchActionRecords failed with errcode: %d, errstr: %s", e);
  }
  return count;
}

// Unlike the canvas and action fetches, the result counts only what was appended: three rows, two
// of them with equal keys, give 2.
int CanvasRecordDb::FetchWidgetRecords(std::vector<WidgetRecord>& records) {
  int count = 0;
  try {
    CppSQLite3Query query = Query(db_, kFetchWidgets, kReleased);
    for (; !query.eof(); query.nextRow()) {
      WidgetRecord record;
      record.courseid = query.getStringField("courseid");
      record.slideid = query.getStringField("slideid");
      record.widgetid = query.getStringField("widgetid");
      // type and dycwid are outside this key, so two rows that differ only there give one record,
      // the one with the lower rowid.
      bool listed = std::any_of(records.begin(), records.end(), [&](const WidgetRecord& r) {
        return r.courseid == record.courseid && r.slideid == record.slideid && r.widgetid == record.widgetid;
      });
      if (listed) continue;
      record.dycwid = query.getStringField("dycwid");
      record.type = query.getStringField("type");
      record.widgetinfo = query.getStringField("widgetinfo");
      record.id = static_cast<int>(records.size());
      records.push_back(std::move(record));
      ++count;  // only the records appended
    }
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: FetchWidgetRecords failed with errcode: %d, errstr: %s", e);
  }
  return count;
}

// Reads the whole table, since general rows carry no status to filter on. The vector is not
// cleared, and the returned count includes duplicates.
int CanvasRecordDb::FetchGeneralRecords(std::vector<GeneralRecord>& records) {
  int count = 0;
  try {
    CppSQLite3Query query = db_.execQuery(kFetchGeneral);
    for (; !query.eof(); query.nextRow()) {
      GeneralRecord record;
      record.url = query.getStringField("url");
      record.text = query.getStringField("text");
      // Both columns form the key, so only fully equal rows are merged; one url with two texts
      // gives two records.
      bool listed = std::any_of(records.begin(), records.end(),
                                [&](const GeneralRecord& r) { return r.url == record.url && r.text == record.text; });
      if (!listed) {
        record.id = static_cast<int>(records.size());
        records.push_back(std::move(record));
      }
      ++count;
    }
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: FetchGeneralRecords failed with errcode: %d, errstr: %s", e);
  }
  return count;
}

// Shared by the three state updates. The statement must take the status first and the course id
// second; operation serves only the log line. False covers both a failure and a course without
// rows.
bool CanvasRecordDb::UpdateState(const char* sql, const char* operation, const std::string& courseid, int status) {
  try {
    return Exec(db_, sql, status, courseid) > 0;
  } catch (const CppSQLite3Exception& e) {
    RECORD_LOG("ERROR: %s failed with errcode: %d, errstr: %s", operation, e.errorCode(), e.errorMessage());
    return false;
  }
}

// Works on the whole course at once: status 1 brings its rows into FetchCanvasRecords, another
// value takes them out of it. The action and widget versions below do the same for their tables.
bool CanvasRecordDb::UpdateCanvasRecordState(const std::string& courseid, int status) {
  return UpdateState(kUpdateCanvasState, "UpdateCanvasRecordState", courseid, status);
}

bool CanvasRecordDb::UpdateActionRecordState(const std::string& courseid, int status) {
  return UpdateState(kUpdateActionState, "UpdateActionRecordState", courseid, status);
}

bool CanvasRecordDb::UpdateWidgetRecordState(const std::string& courseid, int status) {
  return UpdateState(kUpdateWidgetState, "UpdateWidgetRecordState", courseid, status);
}

bool CanvasRecordDb::DeleteCanvasRecord(const std::string& pageid, const std::string& canvasid) {
  try {
    return Exec(db_, kDeleteCanvas, pageid, canvasid) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: DeleteCanvasRecord failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

bool CanvasRecordDb::DeleteActionRecord(int times, const std::string& courseid) {
  try {
    // The statement binds the course id first, the reverse of this method's parameters.
    return Exec(db_, kDeleteAction, courseid, times) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: DeleteActionRecord failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

bool CanvasRecordDb::DeleteWidgetRecord(const std::string& courseid, const std::string& type, const std::string& slideid,
                                        const std::string& widgetid) {
  try {
    // A row has to match all four values, including type, which the duplicate check in
    // FetchWidgetRecords does not look at.
    return Exec(db_, kDeleteWidget, courseid, type, slideid, widgetid) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: DeleteWidgetRecord failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

bool CanvasRecordDb::InsertGeneralRecord(const std::string& url, const std::string& text) {
  try {
    return Exec(db_, kInsertGeneral, url, text) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: InsertGeneralRecord sql failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// Deletes every row equal to the pair, so duplicates that the fetch had merged into one record go
// in a single call.
bool CanvasRecordDb::DeleteGeneralRecord(const std::string& url, const std::string& text) {
  try {
    return Exec(db_, kDeleteGeneral, url, text) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: DeleteGeneralRecord failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// ---- course-log store

CourseLogDb::CourseLogDb() { db_.setBusyTimeout(kRecordBusyTimeoutMs); }

bool CourseLogDb::Open(const std::wstring& folder) { return OpenStore(db_, folder, "courselog", {kCourseLogTable}); }

// The leading :: is needed: inside the class the plain name finds this member, which hides the
// function at namespace scope.
bool CourseLogDb::CreateTable() { return ::CreateTable(db_, kCourseLogTable); }

// Adds a row without looking for an equal one; AddCourseLog makes that check before it calls here.
bool CourseLogDb::Insert(const CourseLogRecord& record) {
  try {
    return Exec(db_, kInsertCourseLog, record.class_id, record.type, record.course_time) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Insert_new_record sql failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// A failed query also answers false, which AddCourseLog takes as "not stored yet" and follows with
// an insert.
bool CourseLogDb::Exists(const std::string& class_id, int type, int course_time) {
  try {
    return !Query(db_, kFindCourseLog, class_id, type, course_time).eof();
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Find_record failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// Logs a warning when nothing matched, which is why RemoveCourseLog asks Exists first.
bool CourseLogDb::Delete(const std::string& class_id, int type, int course_time) {
  try {
    if (Exec(db_, kDeleteCourseLog, class_id, type, course_time) > 0) return true;
    RECORD_LOG("WARNING: Delete_record failed. execute '%s' return 0", kDeleteCourseLog);
    return false;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: delete_record failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

// Replaces the contents of the vector; an exception ends the reading, and the rows collected until
// then are kept and counted.
int CourseLogDb::FetchAll(std::vector<CourseLogRecord>& records) {
  records.clear();
  int count = 0;
  try {
    CppSQLite3Query query = db_.execQuery(kFetchCourseLogs);
    for (; !query.eof(); query.nextRow()) {
      CourseLogRecord record;
      record.class_id = query.getStringField("class_id");
      record.type = query.getIntField("type");
      record.course_time = query.getIntField("course_time");
      records.push_back(std::move(record));
      ++count;
    }
  } catch (const CppSQLite3Exception&) {
  }
  return count;
}

// ---- class-info store

ClassInfoStore& ClassInfoStore::GetInstance() {
  // Built on the first call, which also opens the course log through the constructor.
  static ClassInfoStore store(GetUserDataPath(L"tvrjorvo_st/classinfo/"));
  return store;
}

// Opened here so that the log is ready before an event can be reported or stored.
ClassInfoStore::ClassInfoStore(const std::wstring& folder) { course_log.Open(folder); }

// Sends one event, or stores it when the request cannot be started. The report object travels
// through the request as an integer and carries everything needed to identify the event when the
// answer comes, along with the attempts value, which is not stored in the table.
bool ClassInfoStore::ReportCourseLog(int type, int course_time, int attempts, std::string class_id) {
  auto* report = new CourseLogReport{class_id, type, course_time, attempts};
  // Without a window the answer would be dropped with the report in it.
  bool started = IsWindow(window) &&
                 g_http_business.req_report_log(class_id, type, window, reinterpret_cast<intptr_t>(report));
  // When nothing was started the report still belongs to this method, so it is freed here and the
  // event goes into the log. After a successful start it must not be touched again, since the
  // request holds the pointer.
  if (!started) {
    delete report;
    AddCourseLog(type, course_time, class_id);
  }
  return started;
}

void ClassInfoStore::AddCourseLog(int type, int course_time, std::string class_id) {
  // A stored event that failed again at its resend is still stored once.
  if (course_log.Exists(class_id, type, course_time)) return;
  course_log.Insert({class_id, type, course_time});
}

void ClassInfoStore::ReportPendingCourseLogs() {
  std::vector<CourseLogRecord> records;
  // The list is a snapshot: ReportCourseLog may call AddCourseLog on the same table while the loop
  // runs.
  course_log.FetchAll(records);
  // Stored rows stay in the table during the resend; RemoveCourseLog is what takes them out. Each
  // resend starts with attempts at 0.
  for (const auto& record : records) ReportCourseLog(record.type, record.course_time, 0, record.class_id);
}

void ClassInfoStore::RemoveCourseLog(int type, int course_time, std::string class_id) {
  // An event that was never stored has no row here; asking first keeps Delete from logging a
  // warning for it.
  if (course_log.Exists(class_id, type, course_time)) course_log.Delete(class_id, type, course_time);
}
