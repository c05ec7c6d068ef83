/*
 * Caches classroom texts in two SQLite tables of one file, each row addressed by a course id and a
 * second key. Open has to succeed before rows can be saved or read. Both save methods hand their
 * own three statements to one shared find-then-write routine, while Fetch reads back
 * classroom_info only. SQL exceptions raised while saving or fetching are caught here, so callers
 * see false or a shorter list instead.
 */
#include "tools/Classroom1v1DataDb.h"

#include "common/record_store.h"
#include "common/string_util.h"

namespace {

constexpr size_t kMaxPathBytes = 1023;
constexpr const char kFileName[] = "classroom_data";

const std::vector<TableSpec> kTables = {
    {"classroom_info",
     "create table classroom_info (course_id varchar(512) not null, type varchar(512) not null, "
     "content varchar(51200) not null)"},
    {"tab_list_info",
     "create table tab_list_info (course_id varchar(512) not null, tab_id varchar(512) not null, "
     "content varchar(51200) not null)"},
};

constexpr const char* kFindInfo = "select 1 from classroom_info where course_id = ? and type = ? limit 1";
constexpr const char* kUpdateInfo = "update classroom_info set content = ? where course_id = ? and type = ?";
constexpr const char* kInsertInfo = "insert into classroom_info (course_id, type, content) values (?, ?, ?)";
constexpr const char* kFindTab = "select 1 from tab_list_info where course_id = ? and tab_id = ? limit 1";
constexpr const char* kUpdateTab = "update tab_list_info set content = ? where course_id = ? and tab_id = ?";
constexpr const char* kInsertTab = "insert into tab_list_info (course_id, tab_id, content) values (?, ?, ?)";
constexpr const char* kFetchCourse = "select * from classroom_info where course_id = ? and type = ?";
constexpr const char* kFetchAll = "select * from classroom_info";

}  // namespace

Classroom1v1DataDb::~Classroom1v1DataDb() { db_.close(); }

bool Classroom1v1DataDb::Open(const std::wstring& folder) {
  // Counted in UTF-8 bytes, not wide characters. The sizeof includes the terminator, hence the
  // minus 1: the name takes 14 bytes, so a folder of up to 1009 bytes passes.
  if (WideToUtf8(folder).size() + sizeof kFileName - 1 > kMaxPathBytes) {
    RECORD_LOG("ERROR: Init db failed. errcode:%d, err msg: %s", 0, "path too long");
    return false;
  }
  return OpenStore(db_, folder, kFileName, kTables);
}

// The tables declare no unique key, so the lookup is what keeps a repeated save from adding a
// second row. The statements must take their parameters in these orders: find (course, key),
// update (content, course, key), insert (course, key, content).
bool Classroom1v1DataDb::SaveRow(const char* find_sql, const char* update_sql, const char* insert_sql,
                                 const ClassroomCacheRecord& record) {
  bool exists = false;
  try {
    exists = !Query(db_, find_sql, record.course_id, record.key).eof();
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Find_record failed with errcode: %d, errstr: %s", e);
    return false;
  }
  if (exists) {
    try {
      return Exec(db_, update_sql, record.content, record.course_id, record.key) > 0;
    } catch (const CppSQLite3Exception& e) {
      LOG_FAILURE("ERROR: Update_record failed with errcode: %d, errstr: %s", e);
      return false;
    }
  }
  try {
    return Exec(db_, insert_sql, record.course_id, record.key, record.content) > 0;
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Insert_new_record sql failed with errcode: %d, errstr: %s", e);
    return false;
  }
}

bool Classroom1v1DataDb::Save(const ClassroomCacheRecord& record) {
  return SaveRow(kFindInfo, kUpdateInfo, kInsertInfo, record);
}

bool Classroom1v1DataDb::SaveTabInfo(const ClassroomCacheRecord& record) {
  return SaveRow(kFindTab, kUpdateTab, kInsertTab, record);
}

// The count returned equals records.size(). A failure is not reported separately: an empty result
// can mean no match or a failed query.
int Classroom1v1DataDb::Fetch(std::vector<ClassroomCacheRecord>& records, const std::string& course_id,
                              const std::string& type) {
  records.clear();
  int count = 0;
  try {
    CppSQLite3Query rows = course_id.empty() ? Query(db_, kFetchAll) : Query(db_, kFetchCourse, course_id, type);
    for (; !rows.eof(); rows.nextRow()) {
      // Columns are read by name, so "select *" does not depend on their order; the type column
      // lands in the record's key.
      records.push_back(ClassroomCacheRecord{rows.getStringField("course_id"), rows.getStringField("type"),
                                             rows.getStringField("content")});
      ++count;
    }
  } catch (const CppSQLite3Exception&) {
    // Rows read before the failure stay; the caller falls back to the service.
  }
  return count;
}
