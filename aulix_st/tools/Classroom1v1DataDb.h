// The classroom's local cache: per user, the temp data this client saved
// for a lesson (so entering it again restores them without asking the
// service) and one JSON text per courseware tab.
#pragma once

#include <CppSQLite3.h>

#include <string>
#include <vector>

struct ClassroomCacheRecord {
  std::string course_id;
  std::string key;  // the type name or the tab id
  std::string content;
};

class Classroom1v1DataDb {
 public:
  Classroom1v1DataDb() = default;
  ~Classroom1v1DataDb();
  Classroom1v1DataDb(const Classroom1v1DataDb&) = delete;
  Classroom1v1DataDb& operator=(const Classroom1v1DataDb&) = delete;

  // `folder` ends with "/"; the file is "classroom_data" in it.
  bool Open(const std::wstring& folder);
  bool Save(const ClassroomCacheRecord& record);
  bool SaveTabInfo(const ClassroomCacheRecord& record);
  // An empty course id selects every row whatever the type.
  int Fetch(std::vector<ClassroomCacheRecord>& records, const std::string& course_id, const std::string& type);

 private:
  bool SaveRow(const char* find_sql, const char* update_sql, const char* insert_sql,
               const ClassroomCacheRecord& record);

  CppSQLite3DB db_;
};
