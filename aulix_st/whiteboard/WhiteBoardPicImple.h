// The page of a board or picture tab: one downloaded picture per page as
// the background of an opaque writing area, a canvas on top. Pictures come
// through the classroom's download client into the course folder under
// Images/; the folder's "hlp.xml" remembers which files are complete, so a
// picture already on disk is not fetched again. A failed picture is tried
// three times in all.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "UIMessage.h"
#include "Vellix.h"
#include "common/DownloadRecord.h"
#include "whiteboard/ImageFileInfo.h"
#include "whiteboard/WhiteBoard.h"
#include "windows/canvas/SuperClassView.h"

class WhiteBoardPicImple : public WhiteBoard,
                           public HttpDownLoader::Delegate,
                           public Vellix::Delegate,
                           public SuperClassView::Delegate,
                           public UIMessageReciver {
 public:
  // Creates the writing area as a child of `parent` and the canvas over it.
  WhiteBoardPicImple(int tab_id, HWND parent, TabInfo tab);
  ~WhiteBoardPicImple() override;

  // Deletes the page at once.
  void Close() override;
  void Show() override;
  void Hide() override;
  void Move(int x, int y, int width, int height) override;
  void NextStep() override;
  void PrevStep() override;
  // The step is ignored.
  void GotoPage(int page, int step) override;
  int GetPageCount() override { return page_count_; }
  int GetCurrentPage() override { return current_page_; }
  void Refresh() override;
  void DrawPenSegment(const PenSegment* segment) override;
  // Also prepares the course folder and reads its download record. An id
  // that is not one plain name gets no folder: nothing is downloaded then.
  void SetCourseId(std::string id) override;
  TabInfo GetTabInfo() override { return tab_; }
  void SetTool(int tool) override;
  int GetTool() override { return tool_; }
  void SetPenWidth(int width) override;
  void SetPenColor(uint32_t argb) override;
  void EnableScrollSync(bool) override {}
  void NotifyPageChanged() override;
  void DrawEraser(int page, float x1, float y1, float x2, float y2) override;
  HWND GetCanvasHwnd() override;
  void SetCanvasVisible(bool visible) override;
  Json::Value GetCoursewareInfo() override;
  // Appends one page per element and fetches its picture.
  void SetCoursewareInfo(Json::Value courseware) override;
  Json::Value GetGraphics() override;
  void SetGraphics(Json::Value graphics) override;
  void ApplyGraphicsChange(int kind, std::string change) override;
  void SetDisplayMode(int) override {}

  // Adds pictures to the tab.
  void ApplyCoursewareInfo(const Json::Value& courseware) { SetCoursewareInfo(courseware); }

  // HttpDownLoader::Delegate, on a download worker: only posts.
  void OnDownloadComplete(const httpclientDll::Response& response) override;

  // Vellix::Delegate.
  void OnGraphicsChanged(int kind, const char* text) override;
  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // SuperClassView::Delegate.
  void OnDrawEraser(float x1, float y1, float x2, float y2) override;
  void OnEraseArea(float x1, float y1, float x2, float y2) override;
  void OnToolReset() override;

  void OnUIMessage(UIMessage* message) override;

  // For the owner's diagnostics and the tests.
  const std::vector<ImageFileInfo>& pages() const { return pages_; }
  const std::string& course_folder() const { return folder_; }
  SuperClassView* writing_area() const { return View(); }
  Vellix* canvas() const { return canvas_; }

 private:
  // The writing area while its window lives (the parent's end takes it).
  SuperClassView* View() const;
  void ShowPage(int index);
  void StartDownload(int index);
  std::string DownloadName() const;
  void ReleaseLayers();

  int current_page_ = 0;
  int page_count_ = 0;
  TabInfo tab_;
  DownloadRecord record_;
  HWND parent_;
  SuperClassView* view_ = nullptr;
  HWND view_hwnd_ = nullptr;
  Vellix* canvas_ = nullptr;
  std::vector<ImageFileInfo> pages_;
  int tool_ = 0;
  bool refresh_pending_ = false;
  // Course folder with its trailing "/"; empty without a usable course id.
  std::string folder_;
  // Pages whose download runs: a second writer would corrupt the file.
  std::set<int> downloading_;
  bool in_tool_reset_ = false;
};
