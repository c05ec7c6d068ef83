// What both whiteboards' picture downloads share: the course's image
// folder and the hand-over of a download event to the classroom window.
#pragma once

#include <windows.h>

#include <string>

// The per-user "tvrjorvo_st/Images/" folder + "/" + course id + "/", made
// with its parents when missing; "" when the id is not one plain name (it
// names a folder).
std::string CourseImageFolder(const std::string& course_id);

// On a download worker: posts WM_WHITEBOARD_DOWNLOAD (wParam 0 finished,
// 1 failed, 2 progress) with a new DownloadEventRecord to `window`, or
// frees the record when the window is gone.
void PostDownloadEvent(HWND window, int wParam, int task_id, std::string url, std::string local_path);
