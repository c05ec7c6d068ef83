// The main program's store of the last signed-in user, read here. Its table
// and column names are the main program's and must not change.
#pragma once

#include <string>
#include <vector>

#include "CppSQLite3.h"

struct UserStateRecord {
  std::string user_name;
  std::string class_id;
  std::string phone_no;
  std::string user_id;
};

class UserStateDb {
 public:
  static constexpr const char* kFileName = "user_state";

  // `class_info_folder` ends with a separator. Creates the table when
  // missing; the file is never deleted here, whatever state it is in.
  bool Open(const std::string& class_info_folder);
  // Empties `records` first; the number of rows.
  int FetchAll(std::vector<UserStateRecord>& records);

  const std::string& LastError() const { return last_error_; }

 private:
  CppSQLite3DB db_;
  std::string last_error_;
};
