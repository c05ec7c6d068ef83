/*
 * Works out where a course's pictures are stored, carries download events to a window and acts on
 * the QR-code reply. A reply has to pass the checks in turn (request id, JSON object, success
 * flag, address, folder) before the board is touched, so a refused one leaves its tries, path and
 * delegate alone.
 */
#include "whiteboard/BoardDownloads.h"

#include <glog/logging.h>
#include <json/json.h>

#include <cstdio>

#include "HttpRequestWrapper.h"
#include "common/JsonRead.h"

#include "common/file_name.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "whiteboard/PenPointRecord.h"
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
  // The post returns before the window reads the record, so success passes ownership to the
  // message's receiver; only a failed post deletes it here.
  if (!PostMessageW(window, WM_WHITEBOARD_DOWNLOAD, static_cast<WPARAM>(wParam), reinterpret_cast<LPARAM>(record)))
    delete record;
}

void FreeBoardMessageRecord(UINT message, LPARAM lParam) {
  // The cast picks the type to delete, so it has to match what was posted under that message. A
  // record already freed elsewhere must not come here.
  if (message == WM_WHITEBOARD_DOWNLOAD) delete reinterpret_cast<DownloadEventRecord*>(lParam);
  if (message == WM_PEN_SEGMENT) delete reinterpret_cast<PenPointRecord*>(lParam);
}

int TakeUploadQrCodeReply(const HttpRequestResult* result, const UploadQrCodeBoard& board) {
  if (!result) {
    LOG(WARNING) << "why get here???";
    return 0;
  }
  LOG(INFO) << "http Rsp :" << result->body;
  if (result->request_id != RSP_FLAG_GET_QRCODE) return 0;
  Json::Value reply;
  std::string msg, url;
  bool success = false;
  const bool parsed = json_read::Parse(result->body, &reply) && reply.isObject();
  // Read before the success test so that the error line can carry the reply's own text.
  if (parsed) json_read::Text(reply, "msg", &msg);
  if (!parsed || !json_read::Bool(reply, "success", &success) || !success) {
    LOG(ERROR) << "report test result :" << Utf8ToAnsi(msg);
    return 0;
  }
  if (!json_read::Text(reply["data"], "url", &url) || url.empty()) {
    LOG(ERROR) << "upload QR code reply without its address: " << result->body;
    return 0;
  }
  const std::string folder = CourseImageFolder(board.course_id);
  if (folder.empty()) return 0;
  char name[1024];
  std::snprintf(name, sizeof name, "%s.jpg", board.course_id.c_str());
  const std::string local_path = folder + name;
  (*board.tries)[kUploadQrCodeTask] = 1;
  board.download(kUploadQrCodeTask, url, local_path);
  *board.qr_path = AnsiToWide(local_path);
  // The picture is only queued by now, so the delegate cannot count on the file being there yet.
  if (board.delegate) board.delegate->OnQrCodeReady(local_path);
  return 0;
}
