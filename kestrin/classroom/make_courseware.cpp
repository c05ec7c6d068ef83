/*
 * Renders the requested courseware pages into numbered JPG files on a background thread. MakeAsync
 * copies the request and hands the copy to MakeCourseware, which reuses one PageCanvas for all
 * pages: white ground, then the picture, then the ink on top. The canvas bits are saved after each
 * page, and a window message marks the end of the whole job. Pictures and strokes go through GDI+,
 * so it must be started before the call and stay up until that message.
 */
#include "classroom/make_courseware.h"

#include <glog/logging.h>

#include <cstdio>
#include <thread>

#include "common/path_util.h"
#include "common/string_util.h"
#include "tvrpdf.h"

namespace {

constexpr int kLayoutWidth = 800;
constexpr int kLayoutHeight = 580;
constexpr float kPenWidth = 0.8f;

// A segment's color is an index into this table, so changing the order would recolour existing
// ink. Index 2, for example, draws black.
constexpr Gdiplus::ARGB kPenColours[] = {
    0xFF0000FF,  // blue
    0xFFFF0000,  // red
    0xFF000000,  // black
    0xFF009911,  // green
    0xFFF37719,  // orange
    0xFF0750C0,  // dark blue
    0xFFB94DE0,  // violet
};
constexpr int kPenCount = static_cast<int>(sizeof(kPenColours) / sizeof(kPenColours[0]));

std::string TrainingFolder(const std::string& name) {
  char folder[1024];
  std::snprintf(folder, sizeof folder, "%s/%s", WideToUtf8(GetUserDataPath(L"tvrjorvo_st/training/")).c_str(),
                name.c_str());
  return NormalizePath(folder);
}

void MakeCourseware(std::unique_ptr<CoursewareRenderRequest> request) {
  // The name becomes one folder level below the training folder, so slashes and dots are refused
  // along with an empty name.
  if (!page_render::IsPlainName(request->name)) {
    LOG(ERROR) << "CreateCourseware refused name " << request->name;
  } else {
    const std::string folder = TrainingFolder(request->name);
    if (!DirectoryExists(folder) && !CreateDirectories(folder)) LOG(ERROR) << "CreateCourseware mkdir " << folder;
    page_render::PageCanvas canvas(request->width, request->height);
    if (!canvas.ok()) LOG(ERROR) << "CreateCourseware no bitmap " << request->width << "x" << request->height;
    for (const auto& entry : request->entries) {
      const int index = entry.first;
      // Entries without a matching page are skipped, and so is everything when the bitmap could
      // not be made.
      if (!canvas.ok() || index < 0 || index >= static_cast<int>(request->pages.size())) continue;
      const CoursewarePoint& page = request->pages[index];
      LOG(INFO) << "CreateCourseware " << index << "pptlocalpath " << page.local_path;
      canvas.Render(page, request->ink, index);
      char path[1200];
      std::snprintf(path, sizeof path, "%s/%d.jpg", folder.c_str(), index);
      const int result = tvrsave_bmpbits_to_jpg(canvas.width(), canvas.height(), canvas.bits(), path);
      LOG(INFO) << "CreateCourseware save jpg" << path << "result" << result;
    }
  }
  // Posted after a refused name or a failed save too: it tells the window that the work has ended,
  // not that it succeeded.
  PostMessageW(request->window, WM_COURSEWARE_MADE, 0, 0);
}

}  // namespace

bool make_courseware::MakeAsync(const CoursewareRenderRequest& request) {
  // The thread outlives this call, so it owns a copy and the caller may drop the request at once.
  // The result is true before any page has been drawn.
  auto copy = std::make_unique<CoursewareRenderRequest>(request);
  std::thread(MakeCourseware, std::move(copy)).detach();
  return true;
}

void DrawPageImage(HDC dc, int width, int height, Gdiplus::Image* picture, HBRUSH background) {
  if (!picture || width <= 0 || height <= 0) return;
  const int w = static_cast<int>(picture->GetWidth());
  const int h = static_cast<int>(picture->GetHeight());
  if (w <= 0 || h <= 0) return;

  int box_w = width;
  int box_h = width * kLayoutHeight / kLayoutWidth;
  // The box keeps the 800 by 580 shape. For a canvas of 1600 by 900 the width would need a height
  // of 1160, so the height decides: 900 high and 900 * 800 / 580 = 1241 wide.
  if (height < box_h) {
    box_h = height;
    box_w = height * kLayoutWidth / kLayoutHeight;
  }

  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height stores the rows from the top down.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    DeleteDC(memory);
    return;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  RECT all{0, 0, w, h};
  FillRect(memory, &all, background);
  {
    // The inner scope ends the Graphics before the bitmap is copied and while its device context
    // still exists.
    Gdiplus::Graphics graphics(memory);
    graphics.DrawImage(picture, 0, 0, w, h);
  }

  int draw_w = box_w;
  // Widened to 64 bits because the product of two pixel sizes can overflow an int. A 1600 by 1600
  // picture in an 800 by 580 box first gets a height of 800, which is too much, and so ends up as
  // 580 by 580.
  int draw_h = static_cast<int>(static_cast<int64_t>(h) * box_w / w);
  if (draw_h > box_h) {
    draw_h = box_h;
    draw_w = static_cast<int>(static_cast<int64_t>(box_h) * w / h);
  }
  if (w <= kLayoutWidth && h <= kLayoutHeight) {
    // A small picture keeps its size against the layout instead of filling the box.
    const float scale = static_cast<float>(box_w) / kLayoutWidth;
    // With the box 1241 wide the scale is 1.551, so a 400 by 290 picture is drawn at 620 by 449.
    draw_w = static_cast<int>(w * scale);
    draw_h = static_cast<int>(h * scale);
  }
  StretchBlt(dc, (width - box_w) / 2, (height - box_h) / 2, draw_w, draw_h, memory, 0, 0, w, h, SRCCOPY);

  // GDI cannot delete a bitmap that is still selected, so the old one goes back in first.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void DrawPageStrokes(HDC dc, const PageInkMap& ink, int page_index) {
  auto page = ink.find(page_index);
  if (page == ink.end()) return;
  Gdiplus::Graphics graphics(dc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  std::vector<std::unique_ptr<Gdiplus::Pen>> pens;
  for (Gdiplus::ARGB colour : kPenColours) pens.push_back(std::make_unique<Gdiplus::Pen>(Gdiplus::Color(colour), kPenWidth));
  for (const auto& group : page->second) {
    for (const PageInkSegment& segment : group.second) {
      // The range test protects the index into pens. Coordinates are used unscaled, as canvas
      // pixels.
      if (segment.removed || segment.kind == 3 || segment.color < 0 || segment.color >= kPenCount) continue;
      Gdiplus::GraphicsPath path;
      path.AddLine(segment.x1, segment.y1, segment.x2, segment.y2);
      graphics.DrawPath(pens[segment.color].get(), &path);
    }
  }
}

namespace page_render {

bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// Rotation counts clockwise quarter turns; values other than 1 to 3 leave the picture as it is. An
// unreadable picture gives null, and the page is then drawn with its ink alone.
std::unique_ptr<Gdiplus::Image> LoadPagePicture(const std::string& path, int rotation) {
  if (path.empty()) return nullptr;
  auto picture = std::make_unique<Gdiplus::Image>(Utf8ToWide(path).c_str());
  if (picture->GetLastStatus() != Gdiplus::Ok || picture->GetWidth() == 0 || picture->GetHeight() == 0) return nullptr;
  switch (rotation) {
    case 1:
      picture->RotateFlip(Gdiplus::Rotate90FlipNone);
      break;
    case 2:
      picture->RotateFlip(Gdiplus::Rotate180FlipNone);
      break;
    case 3:
      picture->RotateFlip(Gdiplus::Rotate270FlipNone);
      break;
    default:
      break;
  }
  return picture;
}

PageCanvas::PageCanvas(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) return;
  dc_ = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
  if (!bitmap_) {
    bits_ = nullptr;
    return;
  }
  previous_ = SelectObject(dc_, bitmap_);
  white_ = CreateSolidBrush(RGB(255, 255, 255));
  SetStretchBltMode(dc_, HALFTONE);
}

PageCanvas::~PageCanvas() {
  // Each handle is tested because the constructor may have stopped early, for a bad size or a
  // failed bitmap.
  if (white_) DeleteObject(white_);
  if (bitmap_) {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
  }
  if (dc_) DeleteDC(dc_);
}

void PageCanvas::Render(const CoursewarePoint& page, const PageInkMap& ink, int page_index) {
  if (!ok()) return;
  std::unique_ptr<Gdiplus::Image> picture = LoadPagePicture(page.local_path, page.rotation);
  RECT all{0, 0, width_, height_};
  // The canvas is shared by all pages, so the previous page has to be painted over.
  FillRect(dc_, &all, white_);
  DrawPageImage(dc_, width_, height_, picture.get(), white_);
  DrawPageStrokes(dc_, ink, page_index);
}

}  // namespace page_render
