// The courseware board of the first-generation classroom: the lesson's
// courseware with the student's writing area over it, exchanging ink, page
// turns and pictures with the teacher. ClassRoom makes one per lesson, the
// HTML5 one (WhiteBoardHtmlImpl) or the picture one, and drives it only
// through these operations, declared in their order (the order of the
// virtual table is part of the interface). Work of other threads reaches a
// board only as the messages below, posted to the classroom window, which
// hands them back through HandleWindowMessage.
#pragma once

#include <windows.h>

#include <string>

#include "UIlib.h"
#include "whiteboard/PenPointRecord.h"

class class_tmp_data;
class SuperClassView;
struct HttpRequestResult;
struct InkCommand;

// Page calls of the HTML5 player (a text copy, or none).
constexpr UINT WM_WHITEBOARD_BRIDGE = WM_USER + 2600;  // 3624
// A download event of a board's downloader (DownloadEventRecord).
constexpr UINT WM_WHITEBOARD_DOWNLOAD = WM_USER + 5001;  // 6025

// A board download finished (wParam 0), failed (1) or progressed (2); made
// with new on the download worker, deleted by the receiver.
struct DownloadEventRecord {
  int task_id = 0;
  std::string url;
  std::string local_path;
};

class WhiteBoard {
 public:
  class Delegate {
   public:
    // Hide the upload QR-code prompt (no board calls it).
    virtual void OnCloseQrCode() = 0;
    // The QR-code picture is on its way to `local_path` (may still be
    // incomplete).
    virtual void OnQrCodeReady(std::string local_path) = 0;
    virtual ~Delegate() = default;
  };

  virtual void SetTmpData(class_tmp_data* data) = 0;
  virtual void SetPenColor(int color) = 0;
  // 2 lets the mouse write; every other mode does not.
  virtual void SetMode(int mode) = 0;
  // The classroom window; also runs Init.
  virtual void SetParentWnd(HWND parent) = 0;
  // The classroom's controls, in the order of its skin: "btnClone",
  // "btnNewBlank", "btnPrePage", "btnNextPage", "curPage", "lbAll",
  // "qa_button", "btnFileUpload", "label_current_page", "lbAll",
  // "optArrowSelect", "btnEraser", "optTextSelect", "btnTechnicalHelp".
  virtual void SetLayout(DuiLib::CControlUI* clone, DuiLib::CControlUI* new_blank, DuiLib::CControlUI* prev_page,
                         DuiLib::CControlUI* next_page, DuiLib::CControlUI* cur_page, DuiLib::CControlUI* all_pages,
                         DuiLib::CControlUI* qa_button, DuiLib::CControlUI* file_upload,
                         DuiLib::CControlUI* page_label, DuiLib::CControlUI* page_count_label,
                         DuiLib::CControlUI* arrow_option, DuiLib::CControlUI* eraser,
                         DuiLib::CControlUI* text_option, DuiLib::CControlUI* technical_help) = 0;
  virtual void Init() = 0;
  virtual void SetSpare1(int value) = 0;
  virtual void OnEndClass() = 0;
  // 1-based.
  virtual void GotoPage(int page) = 0;
  virtual void StopDownloads() = 0;
  // Classroom client coordinates.
  virtual void Move(int left, int top, int right, int bottom) = 0;
  virtual void SetDelegate(Delegate* delegate) = 0;
  virtual void RequestSync() = 0;
  virtual void RestoreArrows() = 0;
  virtual HWND GetHwnd() = 0;
  virtual SuperClassView* GetWritingArea() = 0;
  virtual void Screenshot() = 0;
  virtual void PrevPage() = 0;
  virtual void NextPage() = 0;
  virtual void CopyPage() = 0;
  virtual void NewBlankPage() = 0;
  virtual void OnTeacherJoin(int uid) = 0;
  virtual void OnTeacherExit(int uid) = 0;
  virtual void ResendPages(int value) = 0;
  virtual void SetSpare2(int value) = 0;
  virtual void ReportWritePages() = 0;
  // A teacher's signalling message (zone message 1134); the classroom
  // frees the record.
  virtual void HandleZoneMessage(const void* record, int value) = 0;
  // The record is the board's.
  virtual int OnDownloadEvent(int wParam, DownloadEventRecord* record) = 0;
  virtual int OnPenInput(int wParam, PenPointRecord* record) = 0;
  // One 16-byte zone record, malloc'ed; the board frees it.
  virtual void QueueInk(InkCommand* command) = 0;
  virtual int RestoreInkFromZone(void* data) = 0;
  virtual void ShowLastPage() = 0;
  virtual void MakePdf() = 0;
  virtual std::string GetTypeName() = 0;
  // Every classroom message the classroom does not handle itself; 0.
  virtual int HandleWindowMessage(int message, int wParam, LPARAM lParam) = 0;
  // The QR-code request's reply; the classroom keeps the result.
  virtual int OnHttpResponse(int request_id, HttpRequestResult* result) = 0;
  virtual void SetTextSize(int size) { (void)size; }
  virtual void SetTextColor(int color) { (void)color; }
  virtual void SetTextTool(bool on) { (void)on; }
  virtual void EnableMouseDraw(bool on) = 0;
  virtual void EnablePenInput(bool on) = 0;
  virtual ~WhiteBoard() = default;
};
