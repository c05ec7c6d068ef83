// What both whiteboards' picture downloads share: the course's image
// folder, the hand-over of a download event to the classroom window and
// the upload QR code's reply.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "whiteboard/WhiteBoard.h"

// The download task of the upload QR-code picture.
constexpr int kUploadQrCodeTask = 20001;

// The per-user "tvrjorvo_st/Images/" folder + "/" + course id + "/", made
// with its parents when missing; "" when the id is not one plain name (it
// names a folder).
std::string CourseImageFolder(const std::string& course_id);

// On a download worker: posts WM_WHITEBOARD_DOWNLOAD (wParam 0 finished,
// 1 failed, 2 progress) with a new DownloadEventRecord to `window`, or
// frees the record when the window is gone.
void PostDownloadEvent(HWND window, int wParam, int task_id, std::string url, std::string local_path);

// Frees the record a board's window message carries (a download event or a
// pen segment) when no board takes it; other messages are left alone.
void FreeBoardMessageRecord(UINT message, LPARAM lParam);

// What a board keeps of the upload QR code; every pointer but the
// delegate's is set.
struct UploadQrCodeBoard {
  std::string course_id;
  std::map<int, int>* tries = nullptr;  // per download task
  std::wstring* qr_path = nullptr;
  WhiteBoard::Delegate* delegate = nullptr;
  // Queues the task on the board's downloader.
  std::function<void(int task_id, const std::string& url, const std::string& local_path)> download;
};

// The reply of "/getUploadQRCode" (told by the result's own request id; any
// other reply is only logged): a successful one queues the picture into
// "<image folder><course>.jpg" and hands that path to the delegate at once.
// Returns 0.
int TakeUploadQrCodeReply(const HttpRequestResult* result, const UploadQrCodeBoard& board);
