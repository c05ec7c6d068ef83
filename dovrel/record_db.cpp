/*
 * Reads the main program's record of signed-in users. Open must succeed before FetchAll has a
 * table to read, and a failure in either leaves its text in last_error_.
 */
#include "record_db.h"

#include <glog/logging.h>

#include "db_text.h"
#include "record_store.h"

namespace {

constexpr const char* kTable = "class_state_table";
constexpr const char* kCreate =
    "create table class_state_table (user_name varchar(512) not null, class_id varchar(512) not null, "
    "phone_no varchar(512) not null, user_id varchar(512) not null)";
// Rowid order gives callers a settled first record, the row with the lowest rowid.
constexpr const char* kFetchAll = "select * from class_state_table order by rowid";

}  // namespace

bool UserStateDb::Open(const std::string& class_info_folder) {
  // The two parts are joined as they are: "x/classinfo" without its separator would open
  // "x/classinfouser_state".
  return OpenRecordStore(db_, class_info_folder + kFileName, RecordTable{kTable, kCreate}, UnusableStore::kFail,
                         last_error_, true);
}

// Rows read before a failure are kept, so zero can mean an empty table or a failed query.
int UserStateDb::FetchAll(std::vector<UserStateRecord>& records) {
  records.clear();
  try {
    CppSQLite3Query query = db_.execQuery(kFetchAll);
    for (; !query.eof(); query.nextRow()) {
      UserStateRecord record;
      record.user_name = query.getStringField("user_name");
      record.class_id = query.getStringField("class_id");
      record.phone_no = query.getStringField("phone_no");
      record.user_id = query.getStringField("user_id");
      records.push_back(record);
    }
  } catch (const CppSQLite3Exception& e) {
    last_error_ = DbErrorText("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.errorCode(), e.errorMessage());
    LOG(ERROR) << last_error_;
  }
  return static_cast<int>(records.size());
}
