/*
 * Builds a PDF page by page on a detached thread and reports to a window through WM_PDF_MAKE.
 * Start copies the request for MakePdf, whose callbacks only post, so the label and the closing
 * are handled on the UI thread. The copy still holds a raw callback pointer, so the window has to
 * outlive the work: OnClose swallows close requests until the end message has set m_finished.
 */
#include "windows/ui_make_pdf.h"

#include <glog/logging.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "common/path_util.h"
#include "common/string_util.h"
#include "tvrpdf.h"

using namespace DuiLib;

namespace {

void MakePdf(std::unique_ptr<PdfMakeRequest> request) {
  std::string made;
  if (!page_render::IsPlainName(request->name)) {
    LOG(ERROR) << "make pdf refused name " << request->name;
  } else {
    const std::string path = AsynMakePdf::PdfPath(request->name);
    page_render::PageCanvas canvas(request->width, request->height);
    tvrpdf_doc* doc = tvrpdf_create_doc(request->width, request->height);
    const int total = static_cast<int>(request->pages.size());
    for (int i = 0; i < total && canvas.ok(); ++i) {
      auto entry = request->order.find(i);
      // A position without an entry takes page 0; an index outside the pages is skipped. With
      // three pages and the order {0:2, 1:5}, position 0 renders page 2, position 1 nothing and
      // position 2 page 0.
      const int index = entry == request->order.end() ? 0 : entry->second;
      if (index < 0 || index >= total) continue;
      canvas.Render(request->pages[index], request->ink, index);
      tvrpdf_add_bmp_page(doc, canvas.width(), canvas.height(), canvas.bits());
      if (request->callback) request->callback->OnProgress(i, total);
    }
    tvrpdf_save_and_clean_doc(doc, path.c_str());
    if (FileExists(path)) {
      made = path;
    } else {
      LOG(ERROR) << "make pdf failed " << path;
    }
  }
  if (request->callback) request->callback->OnFinished(request->name, made);
}

}  // namespace

std::string AsynMakePdf::PdfPath(const std::string& name) {
  return ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/cache/")) + name + ".pdf";
}

bool AsynMakePdf::Start(const PdfMakeRequest& request) {
  auto copy = std::make_unique<PdfMakeRequest>(request);
  std::thread(MakePdf, std::move(copy)).detach();
  return true;
}

void ui_make_pdf::OnProgress(int done, int total) {
  auto* progress = new PdfProgress{done, total};
  // Posted, never sent: the worker does not wait for the UI thread.
  if (!PostMessageW(m_hWnd, WM_PDF_MAKE, 0, reinterpret_cast<LPARAM>(progress))) delete progress;
}

void ui_make_pdf::OnFinished(std::string /*name*/, std::string pdf_path) {
  // Only yes or no is sent, so this message carries nothing to free.
  PostMessageW(m_hWnd, WM_PDF_MAKE, 1, pdf_path.empty() ? 0 : 1);
}

void ui_make_pdf::InitWindow() { m_pText = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"lbText1")); }

void ui_make_pdf::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) m_PaintManager.SetTransparent(kAlpha);
  WindowImplBase::Notify(msg);
}

LRESULT ui_make_pdf::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg != WM_PDF_MAKE) return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  bHandled = TRUE;
  if (wParam == 0) {
    // Owned at once, so the record is freed even when the label is missing.
    std::unique_ptr<PdfProgress> progress(reinterpret_cast<PdfProgress*>(lParam));
    if (progress && m_pText) {
      char text[160];
      // Done counts from 0: the first of three pages reads 1/3.
      std::snprintf(text, sizeof text, "正在生成笔记PDF文件（%d/%d）,请稍候。", progress->done + 1, progress->total);
      m_pText->SetText(::AnsiToWide(text).c_str());
    }
  } else if (wParam == 1) {
    // Set before Close, since OnClose would otherwise swallow this very request.
    m_finished = true;
    Close(lParam ? kMade : kFailed);
  }
  return 0;
}

LRESULT ui_make_pdf::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (!m_finished) {
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void ui_make_pdf::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The window has to be created with new, and nothing may touch it after this.
  delete this;
}
