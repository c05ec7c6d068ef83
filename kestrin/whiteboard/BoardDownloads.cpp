#include "whiteboard/BoardDownloads.h"

#include <glog/logging.h>

#include "common/file_name.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "whiteboard/WhiteBoard.h"

std::string CourseImageFolder(const std::string& course_id) {
  if (course_id.empty() || PlainFileName(course_id) != course_id) {
    LOG(ERROR) << "the course id names no image folder: " << course_id;
    return std::string();
  }
  const std::string folder =
      NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/" + course_id + "/";
  if (!DirectoryExists(folder) && !CreateDirectories(folder)) LOG(ERROR) << "image folder not made: " << folder;
  return folder;
}

void PostDownloadEvent(HWND window, int wParam, int task_id, std::string url, std::string local_path) {
  auto* record = new DownloadEventRecord{task_id, std::move(url), std::move(local_path)};
  if (!PostMessageW(window, WM_WHITEBOARD_DOWNLOAD, static_cast<WPARAM>(wParam), reinterpret_cast<LPARAM>(record)))
    delete record;
}
