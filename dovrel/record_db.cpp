#include "record_db.h"

#include <glog/logging.h>

#include "db_text.h"

namespace {

constexpr int kBusyTimeoutMs = 60000;
constexpr const char* kTable = "class_state_table";
constexpr const char* kCreate =
    "create table class_state_table (user_name varchar(512) not null, class_id varchar(512) not null, "
    "phone_no varchar(512) not null, user_id varchar(512) not null)";
constexpr const char* kFetchAll = "select * from class_state_table order by rowid";

}  // namespace

bool UserStateDb::TableExists() {
  CppSQLite3Statement stmt =
      db_.compileStatement("select count(*) as n from sqlite_master where type='table' and name=?");
  stmt.bind(1, kTable);
  CppSQLite3Query query = stmt.execQuery();
  return !query.eof() && query.getIntField("n") > 0;
}

bool UserStateDb::CreateTable() {
  try {
    db_.execDML(kCreate);
    return true;
  } catch (const CppSQLite3Exception& e) {
    // The main program may have created it at the same moment.
    last_error_ = DbErrorText("ERROR: CreateTable failed with errcode: %d, errstr: %s", e.errorCode(), e.errorMessage());
    LOG(ERROR) << last_error_;
    return false;
  }
}

bool UserStateDb::Open(const std::string& class_info_folder) {
  const std::string path = class_info_folder + kFileName;
  db_.setBusyTimeout(kBusyTimeoutMs);
  try {
    db_.open(path.c_str());
    if (!TableExists()) CreateTable();
    if (TableExists()) return true;
  } catch (const CppSQLite3Exception& e) {
    last_error_ = DbErrorText("ERROR: Init db failed. errcode:%d, err msg: %s", e.errorCode(), e.errorMessage());
    LOG(ERROR) << last_error_;
  }
  db_.close();
  return false;
}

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
