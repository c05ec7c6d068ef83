// One picture to download: a page of a picture tab, the room's QR code or
// a picture of the student.
#pragma once

#include <string>

struct ImageFileInfo {
  int index = 0;
  std::string file_name;   // the address's last path component
  std::string local_path;  // system code page
  std::string address;
  int retry_count = 0;     // failed downloads so far
  bool downloaded = false;
};
