/*
 * Keeps a list of picture pages and shows one of them at a time in the writing area, with the
 * canvas turned to the same page. SetCourseId has to come before SetCoursewareInfo, because a page
 * takes its local path from folder_ at the moment it is appended. StartDownload sends the page
 * index out as the request id; OnDownloadComplete gets it back on a worker thread and posts it to
 * the parent window, and OnUIMessage then updates the page, the record and the running set on the
 * UI thread. Page turns, Show and a finished download meet in ShowPage.
 */
#include "whiteboard/WhiteBoardPicImple.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>

#include "BiReporter.h"
#include "common/JsonRead.h"
#include "common/file_name.h"
#include "common/path_util.h"
#include "common/string_util.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 0;
constexpr UINT kRefreshMs = 50;
constexpr int kDownloadTimeout = 60;
// A picture is tried this many times after its first failure.
constexpr int kMaxRetries = 2;

}  // namespace

// Either layer may be missing afterwards: a writing area that could not be created is deleted and
// a null canvas is kept as null, so the other methods test both before use. The page hears
// downloads from here until the destructor removes it.
WhiteBoardPicImple::WhiteBoardPicImple(int tab_id, HWND parent, TabInfo tab)
    : WhiteBoard(tab_id), tab_(std::move(tab)), parent_(parent) {
  HttpDownLoader::GetInstance()->AddDelegate(this);
  view_ = new SuperClassView(false);
  // Created without WS_VISIBLE, so ShowPage draws nothing before Show has been called.
  view_hwnd_ = view_->Create(parent, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  if (view_hwnd_) {
    // With a null callback the ticks arrive as WM_TIMER at the writing area's own window, and they
    // end with it.
    SetTimer(view_hwnd_, kRefreshTimer, kRefreshMs, nullptr);
    view_->SetDelegate(this);
  } else {
    LOG(ERROR) << "writing area of tab " << tab_id << " not created";
    delete view_;
    view_ = nullptr;
  }
  canvas_ = CreateVellix(parent, this);
  if (canvas_) {
    canvas_->Create(8000, 5800);
    canvas_->SetTool(11);
    canvas_->SetTextEditable(false);
  }
}

WhiteBoardPicImple::~WhiteBoardPicImple() {
  HttpDownLoader::GetInstance()->RemoveDelegate(this);
  ReleaseLayers();
}

// Runs twice on the way through Close, once directly and once from the destructor; setting the
// pointers to null makes the second run do nothing.
void WhiteBoardPicImple::ReleaseLayers() {
  if (canvas_) {
    DestroyVellix(canvas_);
    canvas_ = nullptr;
  }
  // The window goes later, on its own message; it must not call back into
  // a page that is gone by then.
  if (SuperClassView* view = View()) {
    view->SetDelegate(nullptr);
    view->Close(1);
  }
  view_ = nullptr;
  view_hwnd_ = nullptr;
}

void WhiteBoardPicImple::Close() {
  ReleaseLayers();
  delete this;
}

// The stored handle is tested instead of the object, since view_ may point to freed memory once
// the window is gone. Callers go through here and not through view_.
SuperClassView* WhiteBoardPicImple::View() const {
  return view_ && IsWindow(view_hwnd_) ? view_ : nullptr;
}

void WhiteBoardPicImple::Show() {
  if (View()) ShowWindow(view_hwnd_, SW_SHOWNORMAL);
  if (canvas_) canvas_->Show();
  // Comes after ShowWindow because ShowPage returns early while the writing area is invisible.
  // This call catches up with page turns and finished downloads that happened while hidden.
  ShowPage(current_page_);
}

void WhiteBoardPicImple::Hide() {
  if (SuperClassView* view = View()) {
    view->ResetTool();
    ShowWindow(view_hwnd_, SW_HIDE);
  }
  if (canvas_) canvas_->Hide();
}

void WhiteBoardPicImple::Move(int x, int y, int width, int height) {
  if (View()) MoveWindow(view_hwnd_, x, y, width, height, FALSE);
  RECT parent{};
  // The writing area moves in the parent's client coordinates, the canvas in screen coordinates.
  // With the parent at (100, 50) and x = 10, y = 20, the canvas goes to (110, 70).
  if (canvas_ && GetWindowRect(parent_, &parent)) canvas_->Move(parent.left + x, parent.top + y, width, height);
}

void WhiteBoardPicImple::NextStep() {
  // Stops at the last page: with 5 pages, page 4 stays 4. With no pages min gives -1 and the outer
  // max brings it back to 0, which ShowPage then refuses.
  current_page_ = std::max(0, std::min(current_page_ + 1, page_count_ - 1));
  ShowPage(current_page_);
}

void WhiteBoardPicImple::PrevStep() {
  current_page_ = std::max(current_page_ - 1, 0);
  ShowPage(current_page_);
}

void WhiteBoardPicImple::GotoPage(int page, int) {
  // The upper bound is applied first so that an empty tab ends at 0: page 7 of 0 becomes -1, then
  // 0. In the other order it would stay -1.
  if (page > page_count_ - 1) page = page_count_ - 1;
  if (page < 0) page = 0;
  current_page_ = page;
  ShowPage(current_page_);
}

// Loads the picture from disk on each call, so calling it again for the same page picks up a file
// that has arrived since. The delegate is told of the page only if the writing area was there and
// visible.
void WhiteBoardPicImple::ShowPage(int index) {
  if (index < 0 || index >= page_count_) {
    LOG(WARNING) << "page index outside index, total: " << page_count_ << " index: " << index;
    return;
  }
  SuperClassView* view = View();
  if (!view || !IsWindowVisible(view_hwnd_)) return;
  {
    // The picture and the page change draw the writing area once.
    SuperClassView::DeferredRebuild once(view);
    view->LoadPicture(0, pages_[index].local_path);
    view->ResetTool();
    view->SetCurrentPage(index);
  }
  if (delegate) delegate->OnPageChanged(tab_id, current_page_, page_count_, 0);
  if (canvas_) canvas_->SetPage(index);
}

// Ends at once when the current page has no picture to fetch or its file is complete. Otherwise
// refresh_pending_ stays set and OnUIMessage reports the end with the next download result for the
// current page, a failure included.
void WhiteBoardPicImple::Refresh() {
  LOG(INFO) << "refresh";
  if (current_page_ < 0 || current_page_ >= static_cast<int>(pages_.size()) ||
      pages_[current_page_].address.empty() || pages_[current_page_].local_path.empty()) {
    refresh_pending_ = false;
    if (delegate) delegate->OnRefreshDone();
    return;
  }
  const ImageFileInfo& page = pages_[current_page_];
  // A running download ends the refresh; its file may be half written.
  if (downloading_.count(current_page_)) {
    refresh_pending_ = true;
    return;
  }
  // The record alone is not enough, as the file may have been deleted since it was marked; the
  // file alone may be incomplete.
  if (!record_.IsDone(page.file_name) || !FileExists(page.local_path)) {
    refresh_pending_ = true;
    StartDownload(current_page_);
    return;
  }
  ShowPage(current_page_);
  refresh_pending_ = false;
  if (delegate) delegate->OnRefreshDone();
}

void WhiteBoardPicImple::DrawPenSegment(const PenSegment* segment) {
  SuperClassView* view = View();
  if (view && segment) view->DrawPenSegment(*segment);
}

void WhiteBoardPicImple::SetCourseId(std::string id) {
  WhiteBoard::SetCourseId(id);
  // Cleared first, so that a refused id or a folder that cannot be created leaves no earlier
  // course's folder in use. Pages appended then get no local path, and StartDownload skips them.
  folder_.clear();
  // The id names a folder: only one plain name may.
  if (id.empty() || PlainFileName(id) != id) {
    LOG(WARNING) << "course id refused as a folder name: " << id;
    return;
  }
  const std::string folder = NormalizePath(::WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/" + id;
  if (!DirectoryExists(folder) && !CreateDirectories(folder)) {
    LOG(WARNING) << "course folder not created: " << folder;
    return;
  }
  folder_ = folder + "/";
  record_.Load(folder);
}

void WhiteBoardPicImple::SetTool(int tool) {
  // Kept because OnMessage passes the current tool along with the canvas input.
  tool_ = tool;
  ApplyTool(tool, canvas_, View());
}

void WhiteBoardPicImple::SetPenWidth(int width) {
  if (canvas_) canvas_->SetPenWidth(width);
}

void WhiteBoardPicImple::SetPenColor(uint32_t argb) {
  if (canvas_) canvas_->SetPenColor(argb);
}

void WhiteBoardPicImple::NotifyPageChanged() {
  if (delegate) delegate->OnPageChanged(tab_id, current_page_, page_count_, 0);
}

void WhiteBoardPicImple::DrawEraser(int page, float x1, float y1, float x2, float y2) {
  if (SuperClassView* view = View()) view->DrawEraser(page, x1, y1, x2, y2);
}

HWND WhiteBoardPicImple::GetCanvasHwnd() { return canvas_ ? canvas_->GetHwnd() : nullptr; }

void WhiteBoardPicImple::SetCanvasVisible(bool visible) {
  if (!canvas_) return;
  if (visible)
    canvas_->Show();
  else
    canvas_->Hide();
}

// Gives null without pages, not an empty array. The list has the shape SetCoursewareInfo accepts,
// and a blank page comes back as an empty url.
Json::Value WhiteBoardPicImple::GetCoursewareInfo() {
  if (pages_.empty()) return Json::Value();
  Json::Value list(Json::arrayValue);
  for (const ImageFileInfo& page : pages_) {
    Json::Value entry(Json::objectValue);
    entry["url"] = page.address;
    list.append(entry);
  }
  return list;
}

void WhiteBoardPicImple::SetCoursewareInfo(Json::Value courseware) {
  // A blank board's courseware is one {"url": ""}: its one empty page.
  if (courseware.isObject() && courseware.isMember("url")) {
    Json::Value list(Json::arrayValue);
    list.append(std::move(courseware));
    courseware = std::move(list);
  }
  if (!courseware.isArray()) {
    LOG(WARNING) << "unmarshal white board fail!";
    return;
  }
  LOG(INFO) << "UnMarshal images size : " << courseware.size();
  for (const Json::Value& element : courseware) {
    std::string address;
    // The object test has to come first: looking up a key in a number or a string is an error in
    // jsoncpp. A bad element is skipped and takes no page index.
    if (!element.isObject() || !element["url"].isString() || !json_read::AsText(element["url"], &address)) {
      LOG(WARNING) << "unmarshal white board fail!";
      continue;
    }
    LOG(INFO) << "image url: " << address;
    ImageFileInfo page;
    // Pages are appended, so the index equals the position in pages_. Two more pictures on a tab
    // of three get 3 and 4.
    page.index = static_cast<int>(pages_.size());
    if (address.empty()) {
      // A page without an address has nothing to fetch and counts as complete.
      page.downloaded = true;
    } else {
      page.address = address;
      // Two addresses may end in the same name: the digest keeps them apart.
      page.file_name = FileNameFromUrl(address, true);
      if (!folder_.empty()) page.local_path = folder_ + page.file_name;
      page.downloaded = !page.local_path.empty() && record_.IsDone(page.file_name) && FileExists(page.local_path);
    }
    // Must precede StartDownload, which reads the address and the path from pages_ by index.
    pages_.push_back(page);
    if (!page.downloaded) StartDownload(page.index);
    if (SuperClassView* view = View()) view->EnsurePage(page.index);
  }
  page_count_ = static_cast<int>(pages_.size());
}

// Holds the tab id so that OnDownloadComplete can tell its own responses from those of other tabs:
// tab 7 uses "download_courseware_images_7".
std::string WhiteBoardPicImple::DownloadName() const {
  return "download_courseware_images_" + std::to_string(tab_id);
}

void WhiteBoardPicImple::StartDownload(int index) {
  const ImageFileInfo& page = pages_[index];
  if (page.local_path.empty()) {
    LOG(WARNING) << "no course folder for " << page.address;
    return;
  }
  if (!DownloadClient) return;
  auto* request = new httpclientDll::Request;
  request->SetName(DownloadName());
  request->SetTag(DownloadName());
  request->SetId(index);
  request->SetUrl(page.address);
  request->SetDownloadPath(page.local_path);
  request->SetMethod("GET");
  request->SetTimeout(kDownloadTimeout);
  downloading_.insert(index);
  DownloadClient->PostRequest(request);
}

void WhiteBoardPicImple::OnDownloadComplete(const httpclientDll::Response& response) {
  // Every page hears every download.
  if (response.name != DownloadName()) return;
  // OnUIMessage takes ownership and frees the record. Results travel in params, since pages_ must
  // not be touched from the worker.
  auto* message = new UIMessage;
  message->name = "DownloadComplete";
  message->receiver = this;
  message->tag = response.id;
  Json::Value& params = message->params;
  // Only 200 counts as success; a 404, for example, gives result 1 and leads to a retry.
  if (response.code == 200) {
    LOG(INFO) << "couserware download success init ";
    params["result"] = 0;
  } else {
    LOG(WARNING) << "download failed! code :" << response.code << " msg: " << response.error;
    params["result"] = 1;
  }
  params["id"] = response.id;
  params["file_name"] = response.download_path;
  params["url"] = response.url;
  params["whiteboard_id"] = tab_id;
  PostUIMessage(parent_, message);
}

void WhiteBoardPicImple::OnUIMessage(UIMessage* message) {
  // Owned before the first test, so the early returns free the message too.
  std::unique_ptr<UIMessage> owned(message);
  if (message->name != "DownloadComplete") return;
  const Json::Value& params = message->params;
  int board = -1, index = -1, result = 1;
  std::string file_name, url;
  if (!json_read::Int(params, "whiteboard_id", &board) || board != tab_id || !json_read::Int(params, "id", &index) ||
      index < 0 || index >= static_cast<int>(pages_.size())) {
    return;
  }
  json_read::Int(params, "result", &result);
  json_read::Text(params, "file_name", &file_name);
  json_read::Text(params, "url", &url);
  // Has to happen before a retry: StartDownload inserts the index again, and erasing afterwards
  // would hide the running download from Refresh.
  downloading_.erase(index);
  ImageFileInfo& page = pages_[index];
  if (result != 0) {
    LOG(INFO) << "download file " << url << " fail";
    // With kMaxRetries = 2 the first and second failures raise the count to 1 and 2 and start
    // again; the third makes it 3 and is reported instead.
    if (++page.retry_count > kMaxRetries) {
      BiReporter::GetInstance()->Report("v2_error_load_courseware_page_fail");
    } else {
      LOG(INFO) << "auto reload image: " << url;
      StartDownload(index);
    }
  } else {
    // The download path is cut to its last part, because IsDone is asked by file_name, without the
    // folder.
    record_.MarkDone(GetFileName(file_name));
    page.downloaded = true;
    // Other pages need no redraw now; ShowPage loads their file when they are turned to.
    if (index == current_page_) ShowPage(index);
  }
  if (refresh_pending_ && index == current_page_) {
    refresh_pending_ = false;
    if (delegate) delegate->OnRefreshDone();
  }
}

Json::Value WhiteBoardPicImple::GetGraphics() { return ReadGraphics(canvas_); }

void WhiteBoardPicImple::SetGraphics(Json::Value graphics) { WriteGraphics(canvas_, graphics); }

void WhiteBoardPicImple::ApplyGraphicsChange(int kind, std::string change) { ApplyChange(canvas_, kind, change); }

void WhiteBoardPicImple::OnGraphicsChanged(int kind, const char* text) {
  if (delegate) delegate->OnGraphicsChanged(tab_id, kind, text);
}

void WhiteBoardPicImple::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  RelayCanvasInput(tool_, message, wParam, lParam, View());
}

void WhiteBoardPicImple::OnDrawEraser(float x1, float y1, float x2, float y2) {
  if (delegate) delegate->OnDrawEraser(x1, y1, x2, y2);
}

void WhiteBoardPicImple::OnEraseArea(float x1, float y1, float x2, float y2) {
  if (delegate) delegate->OnEraseArea(x1, y1, x2, y2);
}

void WhiteBoardPicImple::OnToolReset() {
  // Switching the eraser off reports a reset of its own, from inside this
  // call: that one is the same reset.
  if (in_tool_reset_) return;
  // Set before the delegate is called, so a reset reported from inside that call is swallowed as
  // well.
  in_tool_reset_ = true;
  if (delegate) delegate->OnToolReset();
  if (SuperClassView* view = View()) view->set_enable_eraser(false);
  in_tool_reset_ = false;
}
