// Courseware pages with their handwriting as pictures: the page picture
// fitted into the 800 x 580 page layout, then the ink as coloured lines.
// The practice courseware ("training/<name>/<index>.jpg") is made here; the
// notes PDF (windows/ui_make_pdf) draws its pages the same way.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SessionRecords.h"
#include "gdi/gdiplus.h"

// One line segment of a page's ink, in pixels of the output page.
struct PageInkSegment {
  uint32_t id = 0;  // not read by the renderers
  int32_t color = 0;  // 0 blue, 1 red, 2 black, 3 green, 4 orange, 5 dark blue, 6 violet
  int32_t kind = 0;   // 3 is not drawn
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool removed = false;
  uint32_t time = 0;  // not read by the renderers
};

// Page index -> stroke group -> segments, all in key and list order.
using PageInkMap = std::map<int, std::map<int, std::vector<PageInkSegment>>>;

// Posted to the request's window when every entry is done (wParam 0, lParam 0).
constexpr UINT WM_COURSEWARE_MADE = WM_USER + 6000;

struct CoursewareRenderRequest {
  PageInkMap ink;
  std::vector<CoursewarePoint> pages;
  // The first of each pair is an index into pages; the second is not used.
  std::vector<std::pair<int32_t, int32_t>> entries;
  int32_t width = 800;
  int32_t height = 580;
  HWND window = nullptr;  // receives WM_COURSEWARE_MADE
  std::string name;  // the output sub-folder: the course id
};

class make_courseware {
 public:
  virtual ~make_courseware() = default;
  // Renders on a worker thread of its own, which owns a copy of the request.
  bool MakeAsync(const CoursewareRenderRequest& request);
};

// The picture fitted into the page box of the target (nothing without a
// picture or one without a size).
void DrawPageImage(HDC dc, int width, int height, Gdiplus::Image* picture, HBRUSH background);
// The page's ink with the seven pens; nothing when the page has none.
void DrawPageStrokes(HDC dc, const PageInkMap& ink, int page_index);

namespace page_render {

// A name that may stand as one file or folder name: letters, digits, '_'
// and '-', not empty.
bool IsPlainName(const std::string& name);

// The page picture as a worker loads it, turned by the rotation code;
// null when the file cannot be read or decoded.
std::unique_ptr<Gdiplus::Image> LoadPagePicture(const std::string& path, int rotation);

// A worker's drawing surface: a 32-bit top-down DIB in a memory DC of no
// window, a white brush and half-tone stretching. Pixels are B, G, R, X
// with rows of width * 4 bytes, as the PDF and JPEG helper reads them.
class PageCanvas {
 public:
  PageCanvas(int width, int height);
  ~PageCanvas();
  PageCanvas(const PageCanvas&) = delete;
  PageCanvas& operator=(const PageCanvas&) = delete;

  bool ok() const { return bits_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  HDC dc() const { return dc_; }
  const void* bits() const { return bits_; }

  // White page, the picture of `page`, then the ink of `page_index`.
  void Render(const CoursewarePoint& page, const PageInkMap& ink, int page_index);

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  HBRUSH white_ = nullptr;
  void* bits_ = nullptr;
};

}  // namespace page_render
