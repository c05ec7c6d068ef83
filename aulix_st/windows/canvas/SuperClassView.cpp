/*
 * Keeps pen strokes by page and sender on a logical board of 8000 by 5800 units and paints them
 * over an optional picture. logical_ is the lasting store; display_ holds the same ink in view
 * pixels and is rebuilt from it by RecalcLayout. New ink enters both and is drawn straight into
 * the back buffer, which painting copies to the window; erasing and scrolling redraw that buffer.
 * Markers and eraser outlines are added at paint time. Changes widen a dirty box and raise
 * dirty_count_, which the refresh timer turns into one invalidation.
 */
#include "windows/canvas/SuperClassView.h"

#include <gdi/stream.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/path_util.h"
#include "common/string_util.h"

using namespace DuiLib;

namespace {

constexpr UINT_PTR kRefreshTimer = 0;
constexpr int kColours = 7;
// ARGB values indexed by a segment's colour number. kMarkerFiles uses the same index, so both
// tables must keep the same order.
constexpr uint32_t kInk[kColours] = {0xFF0000FF, 0xFFFF0000, 0xFF000000, 0xFF009911,
                                     0xFFF37719, 0xFF0750C0, 0xFFB94DE0};
const wchar_t* const kMarkerFiles[kColours] = {
    L"pen_icons/Pen_Blue.png",     L"pen_icons/Pen_Red.png",       L"pen_icons/Pen_Black.png",
    L"pen_icons/pen_green.png",    L"pen_icons/pen_orange.png",    L"pen_icons/Pen_BlackBlue.png",
    L"pen_icons/Pen_purple.png"};
constexpr int kBlackMarker = 2;
constexpr ULONGLONG kMarkerLifeMs = 5000;
constexpr float kDragThreshold = 8;
constexpr int kMovesPerReport = 15;
// Start values of an empty dirty box: the minimum lies far above the maximum, so the first Widen
// replaces both.
constexpr float kResetMin = 100000000.0f;
constexpr float kResetMax = -100.0f;

bool ValidColour(int colour) { return colour >= 0 && colour < kColours; }

// A picture decoded the way the Windows build reads them: the bytes in a
// movable block, wrapped in a stream that frees the block.
std::unique_ptr<Gdiplus::Image> Decode(const void* bytes, size_t size) {
  // One byte at least, because a movable block of size 0 is allocated as discarded and could not
  // be locked.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (!block) return nullptr;
  if (void* p = GlobalLock(block)) {
    if (size) std::memcpy(p, bytes, size);
    GlobalUnlock(block);
  }
  IStream* stream = nullptr;
  // Until the stream exists the block still belongs to this function, so this path frees it by
  // hand.
  if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromStream(stream));
  // The image holds its own reference to the stream, which therefore lives as long as the image
  // needs it.
  stream->Release();
  return image;
}

// A failed decode can still give an image object, so a null test is not enough. The size test also
// protects the divisions in PicturePlace.
bool HasArea(Gdiplus::Image* image) {
  return image && image->GetLastStatus() == Gdiplus::Ok && image->GetWidth() > 0 && image->GetHeight() > 0;
}

// The library's skin archive, loaded the way the kit's first window would,
// so the markers can be read before any window exists.
void EnsureSkinArchive() {
  // An archive that is already set is kept. The one set below points into the module's resource
  // memory, which needs no freeing.
  if (!CPaintManagerUI::GetResourceZip().IsEmpty()) return;
  HINSTANCE module = CPaintManagerUI::GetInstance();
  HRSRC res = FindResourceW(module, MAKEINTRESOURCE(KIT_SKIN_RESOURCE_ID), L"ZIP");
  HGLOBAL data = res ? LoadResource(module, res) : nullptr;
  DWORD size = res ? SizeofResource(module, res) : 0;
  if (data && size) CPaintManagerUI::SetResourceZip(LockResource(data), size);
}

void PrepareInk(Gdiplus::Graphics& g) {
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
}

}  // namespace

// One count for all views, and it carries over between drags: if a drag ends at 10, the fifth
// counted move of the next one sends a report.
int& SuperClassView::erase_move_counter() {
  static int counter = 0;
  return counter;
}

SuperClassView::SuperClassView(bool transparent) : transparent_(transparent) {
  EnsureSkinArchive();
  for (int i = 0; i < kColours; ++i) {
    std::vector<BYTE> bytes;
    if (!CPaintManagerUI::LoadSkinFile(kMarkerFiles[i], &bytes)) {
      LOG(ERROR) << "SuperClassView marker missing from the skin: " << ::WideToUtf8(kMarkerFiles[i]);
      // The slot stays null and DrawMarkers passes over it; ink of that colour is still drawn.
      continue;
    }
    markers_[i] = Decode(bytes.data(), bytes.size());
    if (!HasArea(markers_[i].get())) markers_[i].reset();
  }
  for (int i = 0; i < kColours; ++i) {
    pens_[i].reset(new Gdiplus::Pen(Gdiplus::Color(kInk[i]), 0.8f));
    // Runs drawn as one line join as the single segments meet.
    pens_[i]->SetLineJoin(Gdiplus::LineJoinBevel);
  }
  white_ = CreateSolidBrush(RGB(255, 255, 255));
  m_PaintManager.SetCallBack(this);
  ResetDirty();
}

SuperClassView::~SuperClassView() {
  // The callback is cleared first, so the paint manager cannot call into a view whose drawing
  // objects are going.
  m_PaintManager.SetCallBack(nullptr);
  FreeFlat();
  // A bitmap cannot be deleted while it is selected into a DC, so the old one is put back before
  // the DIB goes.
  if (memory_dc_ && old_bitmap_) SelectObject(memory_dc_, old_bitmap_);
  if (dib_) DeleteObject(dib_);
  if (memory_dc_) DeleteDC(memory_dc_);
  if (white_) DeleteObject(white_);
  if (eraser_cursor_) DestroyCursor(eraser_cursor_);
}

LPCTSTR SuperClassView::GetResourceID() const { return MAKEINTRESOURCE(KIT_SKIN_RESOURCE_ID); }

void SuperClassView::InitWindow() {
  // The window's DC only long enough to make a compatible one: held, it
  // would keep the window's surface from ever being shown.
  window_dc_ = GetDC(m_hWnd);
  EnsureMemoryDc();
  ReleaseDC(m_hWnd, window_dc_);
  window_dc_ = nullptr;
}

void SuperClassView::OnFinalMessage(HWND hwnd) {
  KillTimer(hwnd, kRefreshTimer);
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

// Also works outside InitWindow, when window_dc_ is null: CreateCompatibleDC then makes a DC that
// matches the screen.
void SuperClassView::EnsureMemoryDc() {
  if (memory_dc_) return;
  memory_dc_ = CreateCompatibleDC(window_dc_);
  SetStretchBltMode(memory_dc_, HALFTONE);
}

void SuperClassView::ResetDirty() {
  min_x_ = min_y_ = kResetMin;
  max_x_ = max_y_ = kResetMax;
}

void SuperClassView::Widen(float x, float y) {
  min_x_ = std::min(min_x_, x);
  min_y_ = std::min(min_y_, y);
  max_x_ = std::max(max_x_, x);
  max_y_ = std::max(max_y_, y);
}

// Maps the board's centre (4000, 2900) to the view's centre. At scale 0.1 with the centre at (400,
// 290), logical (5000, 2900) becomes (500, 290). Scroll is not applied here; drawing code
// subtracts it from y itself.
Gdiplus::PointF SuperClassView::ToView(float x, float y) const {
  const double s = scaler_.scale;
  return Gdiplus::PointF(static_cast<float>((x - 4000.0) * s + scaler_.view_centre.x),
                         static_cast<float>((y - 2900.0) * s + scaler_.view_centre.y));
}

// The inverse of ToView for mouse positions, with the scroll added back to y. A scale not yet set
// gives (0, 0), and points left of or above the board are held at 0; there is no upper limit.
Gdiplus::PointF SuperClassView::ToLogical(float x, float y) const {
  const double s = scaler_.scale;
  if (s <= 0) return Gdiplus::PointF(0, 0);
  double lx = (x - scaler_.view_centre.x) / s + 4000.0;
  double ly = (y + scroll_ - scaler_.view_centre.y) / s + 2900.0;
  return Gdiplus::PointF(static_cast<float>(std::max(0.0, lx)), static_cast<float>(std::max(0.0, ly)));
}

// With the mouse captured, positions can lie outside the window or be negative. In a client area
// 800 wide, x = -15 becomes 0 and x = 950 becomes 800.
POINT SuperClassView::Clamp(LPARAM lParam) const {
  float x = static_cast<float>(GET_X_LPARAM(lParam)), y = static_cast<float>(GET_Y_LPARAM(lParam));
  if (x < 0.1f) x = 0;
  if (y < 0.1f) y = 0;
  if (x > client_.right) x = static_cast<float>(client_.right);
  if (y > client_.bottom) y = static_cast<float>(client_.bottom);
  return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

void SuperClassView::DrawPenSegment(const PenSegment& segment) {
  StrokeSegment s;
  s.sender = segment.sender();
  s.colour = segment.color();
  s.state = segment.state();
  s.x0 = segment.x0;
  s.y0 = segment.y0;
  s.x1 = segment.x1;
  s.y1 = segment.y1;
  s.page = segment.page;

  // During a local drag the last point belongs to the mouse, so arriving segments must not move
  // it.
  if (!pressed_) {
    last_x_ = s.x1;
    last_y_ = s.y1;
  }
  // A hover has no line, so its end point alone counts towards the dirty box.
  if (s.state != PenSegment::kHover) Widen(s.x0, s.y0);
  Widen(s.x1, s.y1);
  if (s.state != PenSegment::kEraser) markers_state_[s.sender] = Marker{GetTickCount64(), s.x1, s.y1, s.colour};

  if (s.state == PenSegment::kInk) {
    logical_[s.page][s.sender].push_back(s);
    // Before the first WM_SIZE there is no scale. The ink then waits in logical_ until
    // RecalcLayout converts it.
    if (width_ > 0 && height_ > 0) {
      StrokeSegment v = s;
      Gdiplus::PointF a = ToView(s.x0, s.y0), b = ToView(s.x1, s.y1);
      v.x0 = a.X;
      v.y0 = a.Y;
      v.x1 = b.X;
      v.y1 = b.Y;
      display_[s.page][s.sender].push_back(v);
      // Adding one line to the buffer avoids a full redraw per segment. Ink for another page is
      // stored and drawn when that page becomes current.
      if (s.page == current_page_ && bits_) {
        Gdiplus::Graphics g(memory_dc_);
        PrepareInk(g);
        DrawLine(g, v);
      }
    }
  } else if (s.state == PenSegment::kEraser) {
    // The lookup creates the page and sender entry even if nothing has been drawn there. For an
    // eraser segment the two points are the corners of the rectangle.
    logical_[s.page][s.sender];
    EraseIn(s.page, s.sender, s.page == current_page_, s.x0, s.y0, s.x1, s.y1);
  }
  ++dirty_count_;
}

void SuperClassView::EraseIn(int page, int sender, bool redraw, float left, float top, float right,
                             float bottom) {
  auto keep = [](const std::vector<StrokeSegment>& in, float l, float t, float r, float b) {
    std::vector<StrokeSegment> out;
    out.reserve(in.size());
    for (const StrokeSegment& s : in)
      if (s.x0 < l || s.y0 < t || s.x1 > r || s.y1 > b) out.push_back(s);
    return out;
  };
  auto p = logical_.find(page);
  if (p == logical_.end()) return;
  auto v = p->second.find(sender);
  // Without ink from this sender there is nothing to redraw, so the buffer is left alone.
  if (v == p->second.end() || v->second.empty()) return;
  v->second = keep(v->second, left, top, right, bottom);
  if (width_ > 0 && height_ > 0) {
    // display_ is filtered with the same rectangle in view pixels, so it stays in step with
    // logical_ without converting every page again.
    Gdiplus::PointF lt = ToView(left, top), rb = ToView(right, bottom);
    auto dp = display_.find(page);
    if (dp != display_.end()) {
      auto dv = dp->second.find(sender);
      if (dv != dp->second.end()) dv->second = keep(dv->second, lt.X, lt.Y, rb.X, rb.Y);
    }
  }
  if (redraw) {
    // The old box can be dropped because the redraw invalidates the whole window.
    ResetDirty();
    RebuildBackBuffer();
  }
}

void SuperClassView::RecalcLayout() {
  if (!scaler_.SetViewRect(client_.left, client_.top, client_.right, client_.bottom)) return;
  // Built from logical_ rather than by scaling the old display_, so rounding does not add up over
  // repeated resizes. If SetViewRect returns false, the old ink and buffer stay.
  Store display;
  for (const auto& [page, senders] : logical_)
    for (const auto& [sender, segments] : senders) {
      std::vector<StrokeSegment>& out = display[page][sender];
      out.reserve(segments.size());
      for (StrokeSegment s : segments) {
        Gdiplus::PointF a = ToView(s.x0, s.y0), b = ToView(s.x1, s.y1);
        s.x0 = a.X;
        s.y0 = a.Y;
        s.x1 = b.X;
        s.y1 = b.Y;
        out.push_back(s);
      }
    }
  display_.swap(display);
  ResetDirty();
  RebuildBackBuffer();
}

// While a guard lives, rebuild requests are only noted. Guards may nest: three erasures under two
// guards cost one rebuild, made when the outer guard ends. The view must outlive its guards; a
// null view makes the guard do nothing.
SuperClassView::DeferredRebuild::DeferredRebuild(SuperClassView* view) : view_(view) {
  if (view_) ++view_->deferring_;
}

SuperClassView::DeferredRebuild::~DeferredRebuild() {
  if (!view_ || --view_->deferring_ > 0 || !view_->rebuild_pending_) return;
  view_->rebuild_pending_ = false;
  view_->RebuildBackBuffer();
}

void SuperClassView::RebuildBackBuffer() {
  if (deferring_ > 0) {
    rebuild_pending_ = true;
    return;
  }
  if (width_ <= 0 || height_ <= 0) return;
  ++rebuild_count_;
  EnsureMemoryDc();
  if (dib_ && dib_width_ == width_ && dib_height_ == height_) {
    // Same size: the buffer is drawn again in place (a new one costs more
    // to fault in than the ink costs to draw).
    if (transparent_) std::fill(bits_, bits_ + static_cast<size_t>(width_) * height_, 0u);
    DrawBackBuffer();
    return;
  }
  // Same order as in the destructor: deselect, then delete. bits_ points into the deleted bitmap
  // and has to be cleared with it.
  if (old_bitmap_) SelectObject(memory_dc_, old_bitmap_);
  old_bitmap_ = nullptr;
  if (dib_) DeleteObject(dib_);
  dib_ = nullptr;
  bits_ = nullptr;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = width_;
  // A negative height makes the rows run from top to bottom, matching window coordinates.
  bmi.bmiHeader.biHeight = -height_;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dib_ = CreateDIBSection(memory_dc_, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // bits_ stays null here, which sends painting down the slower path that draws straight to the
  // window.
  if (!dib_) {
    LOG(ERROR) << "SuperClassView back buffer of " << width_ << " x " << height_ << " not made";
    return;
  }
  bits_ = static_cast<uint32_t*>(bits);
  dib_width_ = width_;
  dib_height_ = height_;
  old_bitmap_ = SelectObject(memory_dc_, dib_);
  DrawBackBuffer();
}

void SuperClassView::DrawBackBuffer() {
  if (!transparent_) {
    RECT all{0, 0, width_, height_};
    FillRect(memory_dc_, &all, white_);
    DrawPicture(memory_dc_, width_, height_);
  }
  {
    // The inner block ends the Graphics object, and with it any drawing it still holds, before
    // GdiFlush completes the GDI work on the shared bits.
    Gdiplus::Graphics g(memory_dc_);
    PrepareInk(g);
    DrawSegments(g, current_page_);
  }
  GdiFlush();
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Gives the largest centred 8000:5800 rectangle. An 800 by 600 view gives (0, 10, 800, 590); 1000
// by 580 would need a height of 725, so the height limits it and the result is (100, 0, 900, 580).
RECT SuperClassView::BoardArea(int width, int height) {
  int bw = width, bh = width * 5800 / 8000;
  if (height < bh) {
    bh = height;
    bw = height * 8000 / 5800;
  }
  const int x = (width - bw) / 2, y = (height - bh) / 2;
  return RECT{x, y, x + bw, y + bh};
}

// Fits the picture into the board area with its proportions kept, aligned to the top left. A 400
// by 400 picture in an 800 by 600 view would be 800 high in a 580 high board, so it becomes 580 by
// 580 at (0, 10). The picture's sides must not be 0.
RECT SuperClassView::PicturePlace(int width, int height, int picture_width, int picture_height) {
  RECT area = BoardArea(width, height);
  const int bw = area.right - area.left, bh = area.bottom - area.top;
  int w = bw;
  int h = static_cast<int>(static_cast<long long>(picture_height) * bw / picture_width);
  if (h > bh) {
    w = static_cast<int>(static_cast<long long>(bh) * picture_width / picture_height);
    h = bh;
  }
  return RECT{area.left, area.top, area.left + w, area.top + h};
}

// Copes with a half-built set, which is how EnsureFlat uses it after a failure.
void SuperClassView::FreeFlat() {
  if (flat_dc_ && flat_old_) SelectObject(flat_dc_, flat_old_);
  if (flat_) DeleteObject(flat_);
  if (flat_dc_) DeleteDC(flat_dc_);
  flat_dc_ = nullptr;
  flat_ = nullptr;
  flat_old_ = nullptr;
  flat_width_ = flat_height_ = 0;
  flat_drawn_ = false;
}

bool SuperClassView::EnsureFlat(HDC dc, int width, int height) {
  // Only the size is compared. A new picture of the same size reuses the bitmap, and LoadPicture
  // clears flat_drawn_ to have it drawn again.
  if (flat_ && flat_width_ == width && flat_height_ == height) return true;
  FreeFlat();
  flat_dc_ = CreateCompatibleDC(dc);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  flat_ = flat_dc_ ? CreateDIBSection(flat_dc_, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (!flat_) {
    FreeFlat();
    return false;
  }
  flat_old_ = SelectObject(flat_dc_, flat_);
  flat_width_ = width;
  flat_height_ = height;
  return true;
}

void SuperClassView::DrawPicture(HDC dc, int width, int height) {
  if (!HasArea(picture_.get())) return;
  const int pw = static_cast<int>(picture_->GetWidth()), ph = static_cast<int>(picture_->GetHeight());
  RECT place = PicturePlace(width, height, pw, ph);
  if (place.right <= place.left || place.bottom <= place.top) return;
  // The picture at its own size on white, then stretched into place.
  if (!EnsureFlat(dc, pw, ph)) return;
  if (!flat_drawn_) {
    RECT all{0, 0, pw, ph};
    FillRect(flat_dc_, &all, white_);
    Gdiplus::Graphics g(flat_dc_);
    // The explicit size draws the picture pixel for pixel; without it GDI+ would scale by the
    // resolution stored in the image.
    g.DrawImage(picture_.get(), 0, 0, pw, ph);
    flat_drawn_ = true;
  }
  const int mode = SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, place.left, place.top, place.right - place.left, place.bottom - place.top, flat_dc_, 0, 0, pw, ph,
             SRCCOPY);
  SetStretchBltMode(dc, mode);
}

void SuperClassView::DrawLine(Gdiplus::Graphics& g, const StrokeSegment& s) {
  if (!ValidColour(s.colour)) return;
  // display_ holds y without scroll, so a scroll needs a redraw but no new conversion.
  g.DrawLine(pens_[s.colour].get(), s.x0, s.y0 - scroll_, s.x1, s.y1 - scroll_);
}

void SuperClassView::DrawSegments(Gdiplus::Graphics& g, int page) {
  auto p = display_.find(page);
  if (p == display_.end()) return;
  // A pen's segments follow on end to start: each such run is stroked as
  // one line, as one stroke costs about as much to set up as to draw.
  std::vector<Gdiplus::PointF> run;
  int run_colour = -1;
  auto flush = [&] {
    // A run has at least two points once a segment is in it. The test also keeps the start value
    // -1 of run_colour from being used as an index.
    if (run.size() >= 2) {
      Gdiplus::GraphicsPath path;
      path.AddLines(run.data(), static_cast<INT>(run.size()));
      g.DrawPath(pens_[run_colour].get(), &path);
    }
    run.clear();
  };
  for (const auto& [sender, segments] : p->second) {
    for (const StrokeSegment& s : segments) {
      if (!ValidColour(s.colour)) continue;
      const Gdiplus::PointF a(s.x0, s.y0 - scroll_), b(s.x1, s.y1 - scroll_);
      // Segments from (10, 10) to (20, 10) and on to (30, 15) in one colour become a single line
      // of three points. The exact comparison works because equal logical points give equal view
      // points. A gap or a new colour starts a new run.
      if (run.empty() || s.colour != run_colour || run.back().X != a.X || run.back().Y != a.Y) {
        flush();
        run_colour = s.colour;
        run.push_back(a);
      }
      run.push_back(b);
    }
    // Ends the run with the sender, so the strokes of two senders are not joined.
    flush();
  }
}

void SuperClassView::DrawEraserRects(HDC dc) {
  std::vector<Gdiplus::RectF> rects;
  auto live = live_rects_.find(current_page_);
  if (live != live_rects_.end()) {
    // The live rectangle is already in client pixels, while the teacher's is logical and needs
    // converting and scrolling.
    const LiveRect& r = live->second;
    rects.emplace_back(r.left, r.top, std::fabs(r.right - r.left), std::fabs(r.bottom - r.top));
  }
  auto teacher = teacher_rects_.find(current_page_);
  if (teacher != teacher_rects_.end()) {
    const EraserRect& r = teacher->second;
    Gdiplus::PointF a = ToView(r.x1, r.y1), b = ToView(r.x2, r.y2);
    rects.emplace_back(a.X, a.Y - scroll_, std::fabs(b.X - a.X), std::fabs(b.Y - a.Y));
  }
  if (rects.empty()) return;
  Gdiplus::Graphics g(dc);
  Gdiplus::Pen white(Gdiplus::Color(0xFFFFFFFF), 2);
  Gdiplus::Pen dashed(Gdiplus::Color(0xFFFF4141), 2);
  const Gdiplus::REAL pattern[] = {2, 3, 2};
  dashed.SetDashPattern(pattern, 3);
  for (const Gdiplus::RectF& r : rects) {
    // The solid white line fills the gaps of the dashes above it, so the outline shows on dark ink
    // as well.
    g.DrawRectangle(&white, r);
    g.DrawRectangle(&dashed, r);
  }
}

void SuperClassView::DrawMarkers(HDC dc) {
  const ULONGLONG now = GetTickCount64();
  std::unique_ptr<Gdiplus::Graphics> g;
  for (const auto& [sender, m] : markers_state_) {
    // An expired marker is skipped but stays in the map; the next ink or hover segment of its
    // sender renews it.
    if (now - m.time >= kMarkerLifeMs || !ValidColour(m.colour) || !markers_[m.colour]) continue;
    // Puts the marker's position into the box, so the next refresh repaints that spot and can
    // remove the picture once it has moved or expired.
    Widen(m.x, m.y);
    if (!g) g.reset(new Gdiplus::Graphics(dc));
    Gdiplus::Image* image = markers_[m.colour].get();
    Gdiplus::PointF at = ToView(m.x, m.y);
    g->DrawImage(image, static_cast<INT>(at.X), static_cast<INT>(at.Y - scroll_), static_cast<INT>(image->GetWidth()),
                 static_cast<INT>(image->GetHeight()));
  }
}

void SuperClassView::OnPaintCallBack(HDC* hdc, int cx, int cy) {
  EnsureMemoryDc();
  SetStretchBltMode(*hdc, HALFTONE);
  // The buffer is used only if it matches the paint size. Otherwise the same layers are drawn
  // directly, which also covers a buffer that could not be made.
  if (cx == width_ && cy == height_ && bits_) {
    BitBlt(*hdc, 0, 0, cx, cy, memory_dc_, 0, 0, SRCCOPY);
  } else {
    if (!transparent_) {
      RECT all{0, 0, cx, cy};
      FillRect(*hdc, &all, white_);
      DrawPicture(*hdc, cx, cy);
    }
    Gdiplus::Graphics g(*hdc);
    PrepareInk(g);
    DrawSegments(g, current_page_);
  }
  // Drawn on the window's DC and not into the buffer, so outlines and markers can disappear at the
  // next paint without a rebuild.
  DrawEraserRects(*hdc);
  DrawMarkers(*hdc);
}

void SuperClassView::RefreshDirty() {
  if (!m_hWnd) return;
  Gdiplus::PointF lo = ToView(min_x_, min_y_), hi = ToView(max_x_, max_y_);
  // An empty box gives negative differences and stops here. A horizontal line has height 0 but a
  // positive width and still gets its repaint.
  if (!(hi.X - lo.X > 0) && !(hi.Y - lo.Y > 0)) return;
  const int marker = markers_[kBlackMarker] ? static_cast<int>(markers_[kBlackMarker]->GetWidth()) : 0;
  // A marker is drawn right and down from its point, so the region grows by a marker's width on
  // those sides; the one pixel on the others leaves room for smoothed edges.
  RECT region{static_cast<LONG>(lo.X - 1), static_cast<LONG>(lo.Y - scroll_ - 1),
              static_cast<LONG>(hi.X + marker), static_cast<LONG>(hi.Y - scroll_ + marker)};
  // The box shrinks to the last point, not to nothing, so the next refresh also covers the marker
  // left there. While a rectangle is shown it keeps growing, to cover earlier outlines.
  if (!pressed_ && teacher_rects_.empty() && live_rects_.empty()) {
    min_x_ = max_x_ = last_x_;
    min_y_ = max_y_ = last_y_;
  }
  InvalidateRect(m_hWnd, &region, TRUE);
}

void SuperClassView::SetArrow() {
  if (m_hWnd) SetClassLongPtrW(m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));
}

void SuperClassView::DrawEraser(int page, float x1, float y1, float x2, float y2) {
  // Four times -1 is the signal for no rectangle, the same one this view sends through
  // OnEraseArea. It clears every page.
  if (x1 == -1 && y1 == -1 && x2 == -1 && y2 == -1) {
    teacher_rects_.clear();
    return;
  }
  teacher_rects_[page] = EraserRect{0xFFFF0000, x1, y1, x2, y2};
  Widen(x1, y1);
  Widen(x2, y2);
}

void SuperClassView::set_enable_eraser(bool on) {
  LOG(WARNING) << "SuperClassView   set_enable_eraser is start ";
  if (on == eraser_on_) return;
  if (on) {
    // Loaded once and then kept; a failed load is tried again next time. The eraser works without
    // it, under the arrow.
    if (!eraser_cursor_) {
      const std::string path = GetExeDirectory() + "/icons/eraser_st.cur";
      eraser_cursor_ = LoadCursorFromFileW(::Utf8ToWide(path).c_str());
      if (!eraser_cursor_) LOG(WARNING) << "SuperClassView eraser cursor not loaded: " << path;
    }
    if (m_hWnd && eraser_cursor_) SetClassLongPtrW(m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(eraser_cursor_));
  } else {
    SetArrow();
    if (eraser_on_) {
      live_rects_.clear();
      if (delegate_) {
        // The delegate is called while eraser_on_ still reads true, as the flag changes at the
        // end.
        delegate_->OnEraseArea(-1, -1, -1, -1);
        delegate_->OnToolReset();
      }
    }
  }
  ++dirty_count_;
  eraser_on_ = on;
  LOG(WARNING) << "SuperClassView   set_enable_eraser is end ";
}

void SuperClassView::ResetTool() {
  // After a right click the delegate has already been told. eraser_on_ is not changed here;
  // set_enable_eraser does that.
  if (cancelled_ || !eraser_on_) return;
  teacher_rects_.clear();
  live_rects_.clear();
  pressed_ = false;
  if (delegate_) {
    SetArrow();
    delegate_->OnToolReset();
  }
  ++dirty_count_;
}

void SuperClassView::SetCurrentPage(int page) {
  if (page == current_page_) return;
  current_page_ = page;
  RecalcLayout();
}

void SuperClassView::SetScrollOffset(int pixels) {
  scroll_ = pixels;
  ResetDirty();
  RebuildBackBuffer();
}

// The lookup itself creates an empty page if there is none.
void SuperClassView::EnsurePage(int page) { logical_[page]; }

bool SuperClassView::LoadPicture(int rotation, const std::string& path) {
  flat_drawn_ = false;
  // 333 turns the picture already loaded and ignores the path; other values read the file afresh.
  // Turns by 333 therefore add up: after rotation 1 (90 degrees), one call with 333 (270 more)
  // brings the picture upright.
  if (rotation != 333) {
    picture_.reset();
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      picture_ = Decode(bytes.data(), bytes.size());
      if (!HasArea(picture_.get())) {
        picture_.reset();
        LOG(ERROR) << "SuperClassView LoadPicture " << path << " LastError:" << GetLastError();
      }
    }
  }
  // With no usable picture the board is still redrawn, so the previous picture does not stay on
  // screen.
  if (!picture_) {
    ResetDirty();
    RebuildBackBuffer();
    return false;
  }
  switch (rotation) {
    case 1: picture_->RotateFlip(Gdiplus::Rotate90FlipNone); break;
    case 2: picture_->RotateFlip(Gdiplus::Rotate180FlipNone); break;
    case 3:
    case 333: picture_->RotateFlip(Gdiplus::Rotate270FlipNone); break;
    default: break;
  }
  ResetDirty();
  RebuildBackBuffer();
  return true;
}

void SuperClassView::OnLeftDown(LPARAM lParam) {
  if (!eraser_on_) return;
  ::SetCapture(m_hWnd);
  pressed_ = true;
  cancelled_ = false;
  start_x_ = static_cast<float>(GET_X_LPARAM(lParam));
  start_y_ = static_cast<float>(GET_Y_LPARAM(lParam));
  Gdiplus::PointF at = ToLogical(start_x_, start_y_);
  // The box starts afresh at the pressed point; moves then widen it.
  min_x_ = max_x_ = last_x_ = at.X;
  min_y_ = max_y_ = last_y_ = at.Y;
}

void SuperClassView::OnMove(LPARAM lParam) {
  if (!eraser_on_ || !pressed_ || cancelled_) return;
  POINT p = Clamp(lParam);
  const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
  // Both sides must reach 8 pixels: a drag of 40 by 5 makes no outline and is not counted towards
  // a report.
  if (std::fabs(x - start_x_) < kDragThreshold || std::fabs(y - start_y_) < kDragThreshold) return;
  // Orders the corners for a drag in any direction: from (200, 100) to (150, 180) gives (150, 100,
  // 200, 180).
  LiveRect r{std::min(start_x_, x), std::min(start_y_, y), std::max(start_x_, x), std::max(start_y_, y)};
  live_rects_.clear();
  live_rects_[current_page_] = r;
  Gdiplus::PointF lt = ToLogical(r.left, r.top), rb = ToLogical(r.right, r.bottom);
  Widen(lt.X, lt.Y);
  Widen(rb.X, rb.Y);
  ++dirty_count_;
  // One counted move in 15 is reported, which limits the calls to the delegate; the outline on
  // screen follows each of them.
  if (++erase_move_counter() % kMovesPerReport == 0) {
    if (delegate_) delegate_->OnEraseArea(lt.X, lt.Y, rb.X, rb.Y);
    erase_move_counter() = 0;
  }
}

void SuperClassView::OnLeftUp(LPARAM lParam) {
  // Done before the eraser test, so a tool switched off in mid-drag does not leave the view
  // pressed or holding the mouse.
  pressed_ = false;
  ::ReleaseCapture();
  if (!eraser_on_) return;
  POINT p = Clamp(lParam);
  live_rects_.clear();
  if (cancelled_) return;
  const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
  Gdiplus::PointF lt = ToLogical(std::min(start_x_, x), std::min(start_y_, y));
  Gdiplus::PointF rb = ToLogical(std::max(start_x_, x), std::max(start_y_, y));
  if (delegate_) {
    delegate_->OnDrawEraser(lt.X, lt.Y, rb.X, rb.Y);
    delegate_->OnToolReset();
  }
  // Only the student's ink on the current page is removed here; the delegate received the same
  // rectangle above.
  EraseIn(current_page_, PenSegment::kStudent, true, lt.X, lt.Y, rb.X, rb.Y);
  if (delegate_) delegate_->OnEraseArea(-1, -1, -1, -1);
  ++dirty_count_;
}

void SuperClassView::OnRightDown() {
  if (!eraser_on_) return;
  // Stays set until the right button is released or a new left press begins, so letting go of the
  // left button meanwhile erases nothing.
  cancelled_ = true;
  live_rects_.clear();
  if (delegate_) delegate_->OnToolReset();
  pressed_ = false;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  ResetDirty();
}

LRESULT SuperClassView::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  switch (message) {
    case WM_TIMER:
      if (wParam != kRefreshTimer) break;
      handled = TRUE;
      // Changes since the last tick are gathered into one invalidation, however many segments
      // arrived.
      if (dirty_count_ > 0) {
        RefreshDirty();
        dirty_count_ = 0;
      }
      return 0;
    case WM_SIZE: {
      RECT rc{};
      GetClientRect(m_hWnd, &rc);
      const int w = rc.right - rc.left, h = rc.bottom - rc.top;
      // Tiny sizes, as when minimised, are ignored, so the last layout and buffer are kept for the
      // return.
      if (w >= 10 && h >= 10 && (w != width_ || h != height_)) {
        width_ = w;
        height_ = h;
        client_ = rc;
        RecalcLayout();
      }
      break;
    }
    case WM_LBUTTONDOWN: OnLeftDown(lParam); break;
    case WM_MOUSEMOVE: OnMove(lParam); break;
    case WM_LBUTTONUP: OnLeftUp(lParam); break;
    case WM_RBUTTONDOWN: OnRightDown(); break;
    case WM_RBUTTONUP:
      if (eraser_on_) cancelled_ = false;
      break;
    case WM_SETCURSOR:
      // Marked handled so that default processing does not put the class cursor back over the one
      // chosen here.
      handled = TRUE;
      SetCursor(eraser_on_ && eraser_cursor_ ? eraser_cursor_ : LoadCursorW(nullptr, IDC_ARROW));
      return TRUE;
    default: break;
  }
  return 0;
}
