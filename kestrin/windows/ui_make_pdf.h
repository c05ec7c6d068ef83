// The notes PDF: AsynMakePdf renders the lesson's pages with their ink on a
// worker thread and writes them through tvrpdf; ui_make_pdf is the small
// modal progress window that owns the operation and closes itself when the
// file is written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "classroom/make_courseware.h"
#include "windows/skin_window.h"

// Progress (wParam 0, a heap PdfProgress in lParam that the window frees)
// and the end (wParam 1; lParam 1 when the file was made, else 0).
constexpr UINT WM_PDF_MAKE = WM_USER + 1000;

struct PdfProgress {
  int32_t done = 0;
  int32_t total = 0;
};

class AsynMakePdf {
 public:
  class IAsynMakePdfCallback {
   public:
    virtual ~IAsynMakePdfCallback() = default;
    // One page was added; on the worker thread.
    virtual void OnProgress(int done, int total) = 0;
    // The work is over; on the worker thread. The path is empty when no
    // file was made.
    virtual void OnFinished(std::string name, std::string pdf_path) = 0;
  };

  struct PdfMakeRequest {
    PageInkMap ink;
    std::vector<CoursewarePoint> pages;
    std::map<int, int> order;  // sequence number -> page index
    int32_t width = 1600;
    int32_t height = 1160;
    HWND window = nullptr;
    std::string name;  // the file's base name: the course id
    IAsynMakePdfCallback* callback = nullptr;
  };

  virtual ~AsynMakePdf() = default;
  // Writes "cache/<name>.pdf" of the per-user data folder on a worker thread
  // that owns a copy of the request.
  bool Start(const PdfMakeRequest& request);

  static std::string PdfPath(const std::string& name);
};

using PdfMakeRequest = AsynMakePdf::PdfMakeRequest;

class ui_make_pdf : public DuiLib::WindowImplBase, public AsynMakePdf, public AsynMakePdf::IAsynMakePdfCallback {
 public:
  static constexpr BYTE kAlpha = 200;
  // ShowModal's result.
  static constexpr UINT kMade = 1;
  static constexpr UINT kFailed = 0;

  void OnProgress(int done, int total) override;
  void OnFinished(std::string name, std::string pdf_path) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_make_pdf"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_pdf_make.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CLabelUI* m_pText = nullptr;
  // Set by the end message: before it the worker still calls this window,
  // so nothing else may close it.
  bool m_finished = false;
};
