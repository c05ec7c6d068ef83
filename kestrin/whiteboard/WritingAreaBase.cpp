/*
 * Holds the ink of the board's pages by page and role and shows the current page with its picture.
 * Line segments are kept twice: in paper coordinates, which outlast a change of size, and in view
 * pixels fitted from them. The back buffer carries page, ink and erase box; a new line is drawn
 * straight into it, while erasing on the current page, resizing, page turns and new pictures
 * rebuild it. Changes widen a dirty rectangle in paper coordinates, which the flush timer turns
 * into an invalidation. The paint callback then copies the buffer and lays the dashed boxes and
 * pen markers over it.
 */
#include "whiteboard/WritingAreaBase.h"

#include <gdi/stream.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/path_util.h"
#include "common/string_util.h"
#include "windows/skin_window.h"

using namespace DuiLib;

namespace {

constexpr UINT_PTR kFlushTimer = 0;
constexpr UINT_PTR kEraseBoxTimer = 1;
constexpr UINT kEraseBoxMs = 1000;
constexpr uint32_t kMarkerLifeMs = 5000;
// Bounds that hold no point yet: the minimum starts far above the maximum, so the first Widen sets
// both sides. Flushed as they are, they give neither a positive width nor a positive height, and
// FlushDirtyArea returns without invalidating.
constexpr float kEmptyMin = 100000000.0f, kEmptyMax = -100.0f;
// The blend weight is round / 20, so 19 is the last round that still mixes; a round 20 would
// simply copy the new frame.
constexpr int kFadeRounds = 19;
constexpr uint32_t kWheelGapMs = 400;

// A picture decoded from a movable block wrapped in a stream that frees it,
// the way every picture of the area is read. Null when any step fails.
std::unique_ptr<Gdiplus::Image> DecodeBytes(const void* bytes, size_t size, size_t block_size) {
  // CreateStreamOnHGlobal needs a movable block. block_size must be at least size; whatever lies
  // beyond the copied bytes stays zero.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, block_size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  std::memset(p, 0, block_size);
  if (size) std::memcpy(p, bytes, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it at its last release. From here on the block
  // is freed by hand only if the stream was not made.
  if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromStream(stream));
  // GDI+ keeps its own reference to the stream for as long as the image lives, so this gives up
  // just the local one and the bytes stay readable for late decoding.
  stream->Release();
  if (image && image->GetLastStatus() != Gdiplus::Ok) image.reset();
  return image;
}

// Null counts as no area. The product is taken in 64 bits so that a huge width and height cannot
// wrap round to 0.
bool HasArea(Gdiplus::Image* image) {
  return image && static_cast<uint64_t>(image->GetWidth()) * image->GetHeight() > 0;
}

// The whole file, in a block one byte longer than it.
std::unique_ptr<Gdiplus::Image> ReadPicture(const std::wstring& path) {
  FILE* file = std::fopen(WideToAnsi(path).c_str(), "rb");
  if (!file) return nullptr;
  std::vector<char> bytes;
  char buffer[65536];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, file)) bytes.insert(bytes.end(), buffer, buffer + n);
  // fread returns 0 at the end of the file and on an error alike, so the stream is asked before it
  // is closed; a partly read file is dropped instead of decoded.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return nullptr;
  std::unique_ptr<Gdiplus::Image> image = DecodeBytes(bytes.data(), bytes.size(), bytes.size() + 1);
  if (image && !HasArea(image.get())) {
    LOG(ERROR) << "LastError:" << GetLastError();
    image.reset();
  }
  return image;
}

// Rotation 1, 2, 3 (and 333) as quarter turns clockwise; others leave it.
void Turn(Gdiplus::Image* image, int rotation) {
  switch (rotation) {
    case 1: image->RotateFlip(Gdiplus::Rotate90FlipNone); break;
    case 2: image->RotateFlip(Gdiplus::Rotate180FlipNone); break;
    case 3:
    case 333: image->RotateFlip(Gdiplus::Rotate270FlipNone); break;
    default: break;
  }
}

// 32-bit, top row first.
BITMAPINFO DibInfo(int w, int h) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return bmi;
}

// The pixels behind bits belong to the bitmap and are gone once it is deleted. Returns null on
// failure, which callers check before they select it.
HBITMAP MakeDib(HDC dc, int w, int h, void** bits) {
  BITMAPINFO bmi = DibInfo(w, h);
  return CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Shared by the single line of DrawInkCommand and the full pass of DrawInk, so that a stroke does
// not change its look when the buffer is rebuilt.
void PrepareInk(Gdiplus::Graphics& g) {
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
}

}  // namespace

WritingAreaBase::WritingAreaBase(int html_mode) : html_mode_(html_mode), cross_fade_(&CrossFadeFrames) {
  EmptyDirtyBounds();
  erase_box_.hidden = true;
  white_brush_ = CreateSolidBrush(RGB(255, 255, 255));
  // The markers come from the skin before any window of the program made
  // the kit read it.
  CPaintManagerUI::LoadResourceZip(GetResourceID());
  for (int i = 0; i < ink::kDrawnColours; ++i) {
    std::vector<BYTE> bytes;
    if (CPaintManagerUI::LoadSkinFile(ink::kMarkerPictures[i], &bytes))
      markers_[i] = DecodeBytes(bytes.data(), bytes.size(), bytes.size());
    // A missing marker is not fatal: the slot stays null, DrawPenMarkers passes over it, and
    // FlushDirtyArea takes a width of 0 for the black one.
    if (!HasArea(markers_[i].get())) {
      LOG(ERROR) << "writing area marker missing from the skin: " << WideToUtf8(ink::kMarkerPictures[i]);
      markers_[i].reset();
    }
    pens_[i].reset(new Gdiplus::Pen(Gdiplus::Color(ink::kColourArgb[i]), pen_width_));
    // Runs stroked as one line join as their single segments meet.
    pens_[i]->SetLineJoin(Gdiplus::LineJoinBevel);
  }
  m_PaintManager.SetCallBack(this);
}

WritingAreaBase::~WritingAreaBase() {
  // The callback goes first, so that the paint manager no longer calls into an object whose
  // bitmaps are being freed below.
  m_PaintManager.SetCallBack(nullptr);
  if (m_hWnd && IsWindow(m_hWnd)) KillTimer(m_hWnd, kFlushTimer);
  ForgetPage();
  // GDI does not delete a bitmap while a DC has it selected, so the DC gets its first bitmap back
  // before the buffer is deleted.
  if (memory_dc_ && replaced_bitmap_) SelectObject(memory_dc_, replaced_bitmap_);
  if (back_dib_) DeleteObject(back_dib_);
  if (memory_dc_) DeleteDC(memory_dc_);
  if (white_brush_) DeleteObject(white_brush_);
}

LPCTSTR WritingAreaBase::GetResourceID() const { return MAKEINTRESOURCE(kestrin_skin::kResourceId); }

// Cursors are loaded once per file name and shared by all areas of the process. The arrow that
// stands in for a missing file is stored too, so the disk is not tried again and the warning is
// logged once per name. Nothing destroys the handles, so callers must not either.
HCURSOR WritingAreaBase::ToolCursor(const char* file) {
  static std::map<std::string, HCURSOR> loaded;
  auto it = loaded.find(file);
  if (it != loaded.end()) return it->second;
  const std::string path = GetExeDirectory() + "/icons/" + file;
  HCURSOR cursor = LoadCursorFromFileW(::Utf8ToWide(path).c_str());
  if (!cursor) {
    LOG(WARNING) << "writing area cursor not loaded: " << path;
    cursor = LoadCursorW(nullptr, IDC_ARROW);
  }
  loaded[file] = cursor;
  return cursor;
}

void WritingAreaBase::EnsureMemoryDc() {
  if (memory_dc_) return;
  // The window's DC only long enough to make a compatible one: a DC held
  // on the window keeps its surface from being shown.
  HDC window_dc = m_hWnd ? GetDC(m_hWnd) : nullptr;
  memory_dc_ = CreateCompatibleDC(window_dc);
  if (window_dc) ReleaseDC(m_hWnd, window_dc);
  if (memory_dc_) SetStretchBltMode(memory_dc_, HALFTONE);
}

void WritingAreaBase::PrepareWindow() {
  EnsureMemoryDc();
  // The first size message came before the window was complete.
  if (client_width_ > 0 && !back_bits_) RecalcLayout();
}

// Returns true for the two timers handled here and false for other ids, which are left to the
// caller. The flush runs on the timer instead of on each segment, so a burst of pen points costs
// one invalidation per tick, and a tick without changes costs none.
bool WritingAreaBase::HandleTimer(WPARAM id) {
  if (id == kFlushTimer) {
    if (change_count_ > 0) {
      FlushDirtyArea(false);
      change_count_ = 0;
    }
    return true;
  }
  if (id == kEraseBoxTimer) {
    // A window timer repeats until killed, so it is killed here to fire once. The box is painted
    // into the back buffer itself, so hiding it takes a rebuild and not just a repaint.
    erase_box_.hidden = true;
    KillTimer(m_hWnd, kEraseBoxTimer);
    EmptyDirtyBounds();
    RebuildBackBuffer(client_rect_);
    return true;
  }
  return false;
}

// False outside the client area leaves the border and caption cursors to the default handling.
bool WritingAreaBase::HandleSetCursor(LPARAM lParam) {
  if (LOWORD(lParam) != HTCLIENT) return false;
  SetCursor(CurrentCursor());
  return true;
}

// True only when a new usable size was stored; the caller then has a layout to redo. Sizes of 9
// pixels or less either way, such as the 0 x 0 of a minimised window, are refused, so the last
// real size and its buffer stay in place. Width, height and rectangle change together.
bool WritingAreaBase::TakeClientSize() {
  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 9 || h <= 9 || (w == client_width_ && h == client_height_)) return false;
  client_width_ = w;
  client_height_ = h;
  client_rect_ = rc;
  return true;
}

void WritingAreaBase::ClampToClient(int* x, int* y) const {
  *x = std::max(0, std::min(*x, client_width_));
  *y = std::max(0, std::min(*y, client_height_));
}

// Cuts off only the low side: a point left of or above the paper lands on its edge at 0, while
// large values pass unchanged.
void WritingAreaBase::PixelToPaper(float x, float y, float* px, float* py) const {
  mapper_.ViewToPaper(x, y, px, py);
  *px = std::max(*px, 0.0f);
  *py = std::max(*py, 0.0f);
}

bool WritingAreaBase::InButtonRect(int x, int y) const {
  const POINT p{x, y};
  for (const auto& [control, rect] : button_rects_)
    if (PtInRect(&rect, p)) return true;
  return false;
}

// The gap is measured from the last accepted turn, since refused ones do not store their tick:
// turns at 1000, 1300 and 1400 ms give yes, no, yes. wheel_seen_ lets the first turn through
// whatever the tick count, and the unsigned difference stays right when GetTickCount wraps.
bool WritingAreaBase::WheelDebounced() {
  const uint32_t now = GetTickCount();
  if (wheel_seen_ && now - last_wheel_tick_ < kWheelGapMs) return false;
  wheel_seen_ = true;
  last_wheel_tick_ = now;
  return true;
}

void WritingAreaBase::ShowAndActivate() {
  if (!m_hWnd) return;
  ::ShowWindow(m_hWnd, SW_SHOW);
  SetActiveWindow(m_hWnd);
}

// The box is in client pixels, cut to whole numbers, and exists only while a drag on the current
// page has one. On false the caller's rectangle is left untouched.
bool WritingAreaBase::EraserBox(RECT* box) const {
  auto it = eraser_boxes_.find(current_page_);
  if (it == eraser_boxes_.end()) return false;
  *box = RECT{static_cast<LONG>(it->second.x1), static_cast<LONG>(it->second.y1), static_cast<LONG>(it->second.x2),
              static_cast<LONG>(it->second.y2)};
  return true;
}

// ---------------------------------------------------------------------------
// Eraser

void WritingAreaBase::set_enable_eraser(bool on) {
  LOG(INFO) << LogName() << "   set_enable_eraser is start ";
  // Switching to the state already held does nothing, so a host that calls back with the same
  // value from its OnToolReset does not start a loop.
  if (on == eraser_on_) return;
  const bool was_on = eraser_on_;
  // Stored before the host hears of it: a host that switches the eraser
  // off again from its OnToolReset finds it off.
  eraser_on_ = on;
  EraserSwitched(on);
  if (!on && was_on) {
    // Switching off in the middle of a drag drops the boxes of all pages and sends four times -1
    // as the area, the same closing step that EraserRelease and its finished erase send.
    eraser_boxes_.clear();
    EraseAreaStep(-1, -1, -1, -1);
    ToolResetToHost();
  }
  ++change_count_;
  LOG(INFO) << LogName() << "   set_enable_eraser is end ";
}

// A new press also lifts an earlier cancel; without that, EraserDrag and EraserRelease would go on
// returning early after the first right click.
void WritingAreaBase::EraserPress(int x, int y) {
  eraser_cancelled_ = false;
  eraser_press_x_ = static_cast<float>(x);
  eraser_press_y_ = static_cast<float>(y);
}

void WritingAreaBase::EraserDrag(int x, int y) {
  if (eraser_cancelled_) return;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  // Both directions must have moved 8 pixels: a drag of 100 x 5 makes no box, and a box already
  // there keeps its last shape. Press corner and pen may lie either way round, hence the min and
  // max below.
  if (std::fabs(fx - eraser_press_x_) < 8 || std::fabs(fy - eraser_press_y_) < 8) return;
  Area& box = eraser_boxes_[current_page_];
  box.x1 = std::min(fx, eraser_press_x_);
  box.y1 = std::min(fy, eraser_press_y_);
  box.x2 = std::max(fx, eraser_press_x_);
  box.y2 = std::max(fy, eraser_press_y_);
  float l, t, r, b;
  PixelToPaper(box.x1, box.y1, &l, &t);
  PixelToPaper(box.x2, box.y2, &r, &b);
  // The box is kept in pixels but the dirty bounds are in paper coordinates, so both corners are
  // converted before they widen the area of the next flush.
  Widen(l, t);
  Widen(r, b);
  ++change_count_;
  int& steps = EraserSteps();
  // The dashed box follows each accepted move, but the area is passed on at every 15th one only,
  // which keeps the number of EraseAreaStep calls low during a drag.
  if (++steps >= 15) {
    steps = 0;
    EraseAreaStep(l, t, r, b);
  }
}

void WritingAreaBase::EraserRelease(int x, int y) {
  // The area is worked out again from the press and release points, not from the stored box, so
  // the boxes can go first. The corners stay in locals, which a host that switches the eraser off
  // inside ToolResetToHost does not disturb. Only the student's ink on the current page is erased.
  eraser_boxes_.clear();
  if (eraser_cancelled_) return;
  float l, t, r, b;
  PixelToPaper(std::min(static_cast<float>(x), eraser_press_x_), std::min(static_cast<float>(y), eraser_press_y_), &l,
               &t);
  PixelToPaper(std::max(static_cast<float>(x), eraser_press_x_), std::max(static_cast<float>(y), eraser_press_y_), &r,
               &b);
  EraserDrawn(l, t, r, b);
  ToolResetToHost();
  EraseInRect(current_page_, InkCommand::kStudent, true, l, t, r, b);
  EraserEvent("earser.clean.left.click");
  EraseAreaStep(-1, -1, -1, -1);
  ++change_count_;
}

void WritingAreaBase::EraserCancel() {
  // The flag outlives this call on purpose of the left button, which is still down: its later
  // moves and release are ignored until the next EraserPress.
  eraser_cancelled_ = true;
  eraser_boxes_.clear();
  ToolResetToHost();
  EraserEvent("earser.cancel.right.click");
  button_down_ = false;
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  EmptyDirtyBounds();
}

// ---------------------------------------------------------------------------
// Layout

bool WritingAreaBase::RecalcLayout() {
  if (!m_hWnd) return false;
  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  // The mapper takes the new rectangle before anything else, because the rebuild below maps the
  // erase box through it. The view ink is fitted afresh from the paper ink instead of scaled from
  // its old pixels, so rounding does not add up over many resizes.
  if (!mapper_.SetViewRect(rc.left, rc.top, rc.right, rc.bottom)) return false;
  if (HtmlMode()) OnHtmlRefit();
  else view_ink_ = FitInkToView(rc.right - rc.left, rc.bottom - rc.top);
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
  return true;
}

// ---------------------------------------------------------------------------
// Picture

bool WritingAreaBase::LoadPictureFile(const std::wstring& path, int rotation) {
  m_PaintManager.NeedFlashBkImage();
  // Rotation 333 ignores the path and turns the picture already held by another 270 degrees. Turn
  // changes that picture in place, so repeated calls add up: two of them make 180 degrees. With
  // other rotations a file that cannot be read leaves no picture, and the page is rebuilt white.
  if (rotation != 333) picture_ = ReadPicture(path);
  if (picture_) Turn(picture_.get(), rotation);
  // The prepared page must go before the rebuild: PreparePage compares sizes only and would
  // otherwise show the old picture again.
  ForgetPage();
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
  return picture_ != nullptr;
}

// Fits an 800 x 580 page into the area, centres it, and places the picture at the page's top left
// corner. For 1000 x 600 the height by width would be 725, so the page becomes 827 x 600 at left
// 86. A 1600 x 900 picture then gets 827 x 465, and the result is 86, 0, 913, 465.
RECT WritingAreaBase::PicturePlace(int w, int h, int picture_w, int picture_h, bool single) {
  int page_w = w, page_h = w * 580 / 800;
  // In single precision the height is compared before it is truncated: a
  // page a fraction taller than the area fits by height.
  const float single_h = static_cast<float>(w) * 580.0f / 800.0f;
  if (single) page_h = static_cast<int>(single_h);
  // An area of 1001 x 725 shows the difference: the page height is 725.725, which whole numbers
  // cut to 725 and accept at width 1001, while single precision finds it too tall and makes the
  // page 1000 x 725.
  if (single ? single_h > static_cast<float>(h) : page_h > h) {
    page_w = single ? static_cast<int>(static_cast<float>(h) * 800.0f / 580.0f) : h * 800 / 580;
    page_h = h;
  }
  const int left = (w - page_w) / 2, top = (h - page_h) / 2;
  if (picture_w <= 0 || picture_h <= 0) return RECT{left, top, left, top};
  int64_t dw, dh;
  if (picture_w <= 800 && picture_h <= 580) {
    // Pictures made for the 800 x 580 page keep their place on it.
    dw = int64_t{picture_w} * page_w / 800;
    // The height is scaled by the page's width as well, so both directions share one factor and
    // the picture keeps its proportions: 400 x 290 on a page 827 wide becomes 413 x 299.
    dh = int64_t{picture_h} * page_w / 800;
  } else {
    dw = page_w;
    dh = int64_t{picture_h} * page_w / picture_w;
    // A tall picture is limited by the page height instead: 1000 x 2000 on a page of 827 x 600
    // would be 1654 high, so it becomes 300 x 600.
    if (dh > page_h) {
      dh = page_h;
      dw = int64_t{picture_w} * page_h / picture_h;
    }
  }
  return RECT{left, top, static_cast<LONG>(left + dw), static_cast<LONG>(top + dh)};
}

void WritingAreaBase::DrawBackground(HDC dc, int w, int h, Gdiplus::Image* image) {
  DrawPicture(dc, w, h, image, false);
}

void WritingAreaBase::DrawPicture(HDC dc, int w, int h, Gdiplus::Image* image, bool single) {
  if (!HasArea(image)) return;
  const int pw = static_cast<int>(image->GetWidth()), ph = static_cast<int>(image->GetHeight());
  const RECT place = PicturePlace(w, h, pw, ph, single);
  if (place.right <= place.left || place.bottom <= place.top) return;
  // The picture at its own size on white, then stretched into place.
  HDC flat = CreateCompatibleDC(dc);
  void* bits = nullptr;
  HBITMAP bitmap = MakeDib(flat, pw, ph, &bits);
  if (bitmap) {
    HGDIOBJ old = SelectObject(flat, bitmap);
    RECT all{0, 0, pw, ph};
    FillRect(flat, &all, white_brush_);
    {
      // The inner block ends the Graphics before StretchBlt reads the bitmap, so GDI+ has finished
      // with the DC by then. Passing width and height to DrawImage keeps the picture's own
      // resolution from scaling it.
      Gdiplus::Graphics g(flat);
      g.DrawImage(image, 0, 0, pw, ph);
    }
    const int mode = SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, place.left, place.top, place.right - place.left, place.bottom - place.top, flat, 0, 0, pw, ph,
               SRCCOPY);
    SetStretchBltMode(dc, mode);
    SelectObject(flat, old);
    DeleteObject(bitmap);
  }
  DeleteDC(flat);
}

// Draws the current page's ink over the given picture at any size, without touching the picture,
// back buffer or view ink on show. bits must hold w * h * 4 bytes and receives the top row first;
// it stays unwritten if the bitmap cannot be made. Rotation 333 is left out, since it refers to
// the picture already held.
void WritingAreaBase::RenderToBitmap(void* bits, int w, int h, const void*, const std::wstring& path, int rotation) {
  if (!bits || w <= 0 || h <= 0) return;
  std::unique_ptr<Gdiplus::Image> image = ReadPicture(path);
  if (image && rotation >= 1 && rotation <= 3) Turn(image.get(), rotation);
  HDC window_dc = m_hWnd ? GetDC(m_hWnd) : nullptr;
  HDC dc = CreateCompatibleDC(window_dc);
  if (window_dc) ReleaseDC(m_hWnd, window_dc);
  void* pixels = nullptr;
  HBITMAP dib = dc ? MakeDib(dc, w, h, &pixels) : nullptr;
  if (dib) {
    HGDIOBJ old = SelectObject(dc, dib);
    SetStretchBltMode(dc, HALFTONE);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, white_brush_);
    DrawBackground(dc, w, h, image.get());
    DrawInk(dc, w, h, FitInkToView(w, h));
    // GDI may still be holding drawing calls back; they must reach the bitmap before its memory is
    // read directly.
    GdiFlush();
    std::memcpy(bits, pixels, static_cast<size_t>(w) * h * 4);
    SelectObject(dc, old);
    DeleteObject(dib);
  }
  if (dc) DeleteDC(dc);
}

// ---------------------------------------------------------------------------
// Ink

void WritingAreaBase::EmptyDirtyBounds() {
  min_x_ = min_y_ = kEmptyMin;
  max_x_ = max_y_ = kEmptyMax;
}

void WritingAreaBase::Widen(float x, float y) {
  if (min_x_ >= x) min_x_ = x;
  if (min_y_ >= y) min_y_ = y;
  if (x > max_x_) max_x_ = x;
  if (y > max_y_) max_y_ = y;
}

// Starts a stroke's dirty area as a single point, which is also the point the next area will start
// from after a flush.
void WritingAreaBase::StartDirtyAt(int x, int y) {
  float px, py;
  PixelToPaper(static_cast<float>(x), static_cast<float>(y), &px, &py);
  min_x_ = max_x_ = last_x_ = px;
  min_y_ = max_y_ = last_y_ = py;
}

// The bookkeeping shared by DrawInkCommand and AddInkCommand. A hover widens the bounds by its
// second point only, as it leaves no line behind. An erase does not move the marker of its role,
// so pen_positions_ keeps the last place where that role wrote or hovered.
InkSegment WritingAreaBase::Take(const InkCommand& cmd) {
  InkSegment s = InkSegment::From(cmd);
  if (!KeepsLastPoint()) {
    last_x_ = s.x2;
    last_y_ = s.y2;
  }
  if (s.penStatus != InkCommand::kHover) Widen(s.x1, s.y1);
  Widen(s.x2, s.y2);
  if (s.penStatus != InkCommand::kErase) pen_positions_[s.role] = PenPosition{s.role, GetTickCount(), s.x2, s.y2, s.color};
  return s;
}

void WritingAreaBase::ShowEraseBox(const InkSegment& s) {
  if (suppress_erase_box || bulk_drawing_) return;
  erase_box_ = s;
  erase_box_.hidden = false;
  // Setting a timer that is already running restarts it, so during a series of erases the box
  // stays until one second after the last.
  if (m_hWnd) SetTimer(m_hWnd, kEraseBoxTimer, kEraseBoxMs, nullptr);
}

void WritingAreaBase::DrawInkCommand(const InkCommand& cmd) {
  InkSegment s = Take(cmd);
  if (s.penStatus == InkCommand::kLine) {
    // The paper copy is stored even before the window has a size; RecalcLayout fits it later. With
    // a size, the view copy is added as well and the line goes straight into the back buffer,
    // which spares a rebuild for each pen segment.
    paper_ink_[s.pageNum][s.role].push_back(s);
    if (client_width_ > 0 && client_height_ > 0) {
      InkSegment v = s;
      mapper_.PaperToView(s.x1, s.y1, &v.x1, &v.y1);
      mapper_.PaperToView(s.x2, s.y2, &v.x2, &v.y2);
      view_ink_[s.pageNum][s.role].push_back(v);
      // back_bits_ says that the buffer is really selected into the memory DC, and the colour
      // check guards the index into pens_. During a batch the segment is only stored.
      if (s.pageNum == current_page_ && !s.hidden && back_bits_ && !batching_ && ink::IsDrawnColour(v.color)) {
        Gdiplus::Graphics g(memory_dc_);
        PrepareInk(g);
        g.DrawLine(pens_[v.color].get(), v.x1, v.y1, v.x2, v.y2);
      }
    }
  } else if (s.penStatus == InkCommand::kErase) {
    ShowEraseBox(s);
    s.color = 3;
    std::vector<InkSegment>& own = paper_ink_[s.pageNum][s.role];
    const bool had_ink = !own.empty();
    const bool current = s.pageNum == current_page_;
    EraseInRect(s.pageNum, s.role, current, s.x1, s.y1, s.x2, s.y2);
    // Stored after erasing, so that the rectangle does not take itself.
    paper_ink_[s.pageNum][s.role].push_back(s);
    // With nothing stored for this role EraseInRect returns early and rebuilds nothing, so the new
    // erase box would not appear; this rebuild puts it on screen.
    if (current && !had_ink && !erase_box_.hidden && !batching_) {
      EmptyDirtyBounds();
      RebuildBackBuffer(client_rect_);
    }
  }
  ++change_count_;
}

// Takes over bounds, pen position and erase box only: unlike DrawInkCommand it neither stores the
// segment nor draws it.
void WritingAreaBase::AddInkCommand(const InkCommand& cmd) {
  InkSegment s = Take(cmd);
  if (s.penStatus == InkCommand::kErase) ShowEraseBox(s);
  ++change_count_;
}

void WritingAreaBase::EraseInRect(int page, int role, bool redraw, float x1, float y1, float x2, float y2) {
  auto p = paper_ink_.find(page);
  if (p == paper_ink_.end()) return;
  auto r = p->second.find(role);
  if (r == p->second.end() || r->second.empty()) return;
  // A segment goes when its first point is not left of or above the
  // rectangle's first corner and its second not right of or below the
  // other: the teacher's client erases the same way.
  auto erase = [](std::vector<InkSegment>* segments, float l, float t, float rr, float b) {
    segments->erase(std::remove_if(segments->begin(), segments->end(),
                                   [&](const InkSegment& s) { return !(l > s.x1 || t > s.y1 || s.x2 > rr || s.y2 > b); }),
                    segments->end());
  };
  // The test depends on a segment's direction. For a rectangle from 10,10 to 20,20 a segment from
  // 15,15 to 5,5 goes, while the same line from 5,5 to 15,15 stays. Stored erase rectangles are
  // tested like lines, so a later, larger one removes those inside it.
  erase(&r->second, x1, y1, x2, y2);
  // The view copy loses its segments by the same test with mapped corners, which avoids fitting
  // all pages again. Both copies must be changed together, or erased ink would return with the
  // next layout or stay until then.
  if (client_width_ > 0 && client_height_ > 0) {
    float l, t, rr, b;
    mapper_.PaperToView(x1, y1, &l, &t);
    mapper_.PaperToView(x2, y2, &rr, &b);
    auto vp = view_ink_.find(page);
    if (vp != view_ink_.end()) {
      auto vr = vp->second.find(role);
      if (vr != vp->second.end()) erase(&vr->second, l, t, rr, b);
    }
  }
  if (redraw && !batching_) {
    EmptyDirtyBounds();
    RebuildBackBuffer(client_rect_);
  }
}

// Drops the ink of all pages and roles, together with pen positions and eraser areas. The picture
// and the current page number stay, so the rebuild shows the page without ink.
void WritingAreaBase::ClearInk() {
  paper_ink_.clear();
  view_ink_.clear();
  pen_positions_.clear();
  teacher_erase_areas_.clear();
  eraser_boxes_.clear();
  eraser_cancelled_ = false;
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
}

void WritingAreaBase::SetPage(int page) {
  if (page == current_page_) return;
  current_page_ = page;
  RecalcLayout();
}

bool WritingAreaBase::TurnToPage(int page, const std::wstring& path, int rotation) {
  if (HtmlMode()) {
    SetPage(page);
    return true;
  }
  // Set before the picture is loaded, because the rebuild inside LoadPictureFile draws the ink of
  // current_page_. The view ink already covers all pages, so no new fit is needed.
  current_page_ = page;
  return LoadPictureFile(path, rotation);
}

// Scales 800 x 580 page units about their centre 400, 290 onto the centre of the view, with the
// same fit as PicturePlace. For 1000 x 600, k is 600 / 580, about 1.034, and the page's left edge
// lands at 500 - 400 * 1.034, about 86, where the picture starts too.
WritingAreaBase::InkMap WritingAreaBase::FitInkToView(int w, int h) const {
  InkMap out;
  const double k = std::min(w * 580.0 / 800.0, static_cast<double>(h)) / 580.0;
  const int half_w = w / 2, half_h = h / 2;
  auto x_of = [&](float x) { return static_cast<float>((x * ink::kPagePerPaper - 400) * k + half_w); };
  auto y_of = [&](float y) {
    return static_cast<float>((y * ink::kPagePerPaper + ink::kPageTopOffset - 290) * k + half_h);
  };
  for (const auto& [page, roles] : paper_ink_) {
    auto& out_page = out[page];
    for (const auto& [role, segments] : roles) {
      std::vector<InkSegment>& fitted = out_page[role];
      fitted.reserve(segments.size());
      for (InkSegment s : segments) {
        // Erase rectangles live in the paper ink only; copied here, they would be stroked as
        // diagonal lines.
        if (s.penStatus == InkCommand::kErase) continue;
        s.x1 = x_of(s.x1);
        s.y1 = y_of(s.y1);
        s.x2 = x_of(s.x2);
        s.y2 = y_of(s.y2);
        fitted.push_back(s);
      }
    }
  }
  return out;
}

void WritingAreaBase::RebuildBackBuffer(RECT client) {
  EnsureMemoryDc();
  if (!memory_dc_ || client_width_ <= 0 || client_height_ <= 0) return;
  // The old bitmap must leave the DC before it can be deleted. back_bits_ is cleared ahead of the
  // new attempt, so if that fails OnPaintCallBack sees no buffer and draws the page directly.
  if (replaced_bitmap_) SelectObject(memory_dc_, replaced_bitmap_);
  replaced_bitmap_ = nullptr;
  if (back_dib_) DeleteObject(back_dib_);
  back_bits_ = nullptr;
  void* bits = nullptr;
  back_dib_ = MakeDib(memory_dc_, client_width_, client_height_, &bits);
  if (!back_dib_) {
    LOG(ERROR) << "SuperClassView back buffer of " << client_width_ << " x " << client_height_ << " not made";
    return;
  }
  back_bits_ = static_cast<uint32_t*>(bits);
  replaced_bitmap_ = SelectObject(memory_dc_, back_dib_);
  if (HtmlMode()) {
    // Black at alpha 1: the page behind shows, and the layer still takes
    // the mouse.
    const size_t n = static_cast<size_t>(client_width_) * client_height_;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t p = back_bits_[i];
      const uint32_t b = (p & 0xFF) * 240 / 255, g = ((p >> 8) & 0xFF) * 250 / 255, r = ((p >> 16) & 0xFF) * 232 / 255;
      back_bits_[i] = 0x01000000u | (r << 16) | (g << 8) | b;
    }
  } else if (PreparePage()) {
    BitBlt(memory_dc_, 0, 0, client_width_, client_height_, page_dc_, 0, 0, SRCCOPY);
  } else {
    // Reached when the prepared page could not be made: the same white page and picture, only
    // stretched again at each rebuild.
    FillRect(memory_dc_, &client, white_brush_);
    DrawBackground(memory_dc_, client_width_, client_height_, picture_.get());
  }
  DrawInk(memory_dc_, client_width_, client_height_, view_ink_);
  DrawEraseBox(memory_dc_);
  GdiFlush();
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// The white page with its picture at the client size, kept until the
// picture or the size changes: stretching the picture costs more than the
// rest of a rebuild but the ink.
bool WritingAreaBase::PreparePage() {
  // Only the size is compared here, so code that changes picture_ must call ForgetPage itself.
  if (page_dib_ && page_width_ == client_width_ && page_height_ == client_height_) return true;
  ForgetPage();
  page_dc_ = CreateCompatibleDC(memory_dc_);
  void* bits = nullptr;
  page_dib_ = page_dc_ ? MakeDib(page_dc_, client_width_, client_height_, &bits) : nullptr;
  if (!page_dib_) {
    ForgetPage();
    return false;
  }
  page_replaced_ = SelectObject(page_dc_, page_dib_);
  SetStretchBltMode(page_dc_, HALFTONE);
  page_width_ = client_width_;
  page_height_ = client_height_;
  RECT all{0, 0, client_width_, client_height_};
  FillRect(page_dc_, &all, white_brush_);
  DrawBackground(page_dc_, client_width_, client_height_, picture_.get());
  return true;
}

// Also clears up a half-made page, since each handle is checked. Bitmap out of the DC, then
// bitmap, then DC is the order GDI needs, and the zero size makes PreparePage build anew.
void WritingAreaBase::ForgetPage() {
  if (page_dc_ && page_replaced_) SelectObject(page_dc_, page_replaced_);
  if (page_dib_) DeleteObject(page_dib_);
  if (page_dc_) DeleteDC(page_dc_);
  page_dc_ = nullptr;
  page_dib_ = nullptr;
  page_replaced_ = nullptr;
  page_width_ = page_height_ = 0;
}

void WritingAreaBase::DrawInk(HDC dc, int, int, const InkMap& ink) {
  auto page = ink.find(current_page_);
  if (page == ink.end()) return;
  Gdiplus::Graphics g(dc);
  PrepareInk(g);
  // A pen's segments follow on, end to start: each such run is stroked as
  // one line, which costs about what one segment alone does.
  std::vector<Gdiplus::PointF> run;
  int run_color = -1;
  auto stroke = [&] {
    if (run.size() >= 2) g.DrawLines(pens_[run_color].get(), run.data(), static_cast<INT>(run.size()));
    run.clear();
  };
  for (const auto& [role, segments] : page->second) {
    for (const InkSegment& s : segments) {
      if (!ink::IsDrawnColour(s.color)) continue;
      // Exact comparison is enough, because a shared point goes through the same arithmetic in
      // both segments. 0,0 to 5,5 and 5,5 to 9,9 in one colour form a run of three points; a start
      // at 20,20 or another colour strokes that run and begins the next. A mismatch merely splits
      // the line.
      if (run.empty() || s.color != run_color || run.back().X != s.x1 || run.back().Y != s.y1) {
        stroke();
        run_color = s.color;
        run.emplace_back(s.x1, s.y1);
      }
      run.emplace_back(s.x2, s.y2);
    }
    // Ends the run with the role, so that one writer's line is not joined to another's.
    stroke();
  }
}

void WritingAreaBase::DrawEraseBox(HDC dc) {
  const InkSegment& box = erase_box_;
  if (box.hidden || (std::fabs(box.x2 - box.x1) < 1e-6f && std::fabs(box.y2 - box.y1) < 1e-6f)) return;
  float x1, y1, x2, y2;
  mapper_.PaperToView(box.x1, box.y1, &x1, &y1);
  mapper_.PaperToView(box.x2, box.y2, &x2, &y2);
  Gdiplus::Graphics g(dc);
  DrawDashedBox(g, x1, y1, x2 - x1, y2 - y1);
}

void DrawDashedBox(Gdiplus::Graphics& g, float x, float y, float w, float h) {
  Gdiplus::Pen white(Gdiplus::Color(0xFFFFFFFF), 2);
  // Dashes over a solid white line, so the gaps show white and the box stands out on dark
  // pictures. The pattern counts in pen widths: at width 2, the 2 is 4 pixels and the 3 is 6.
  Gdiplus::Pen dashed(Gdiplus::Color(0xFFFF4141), 2);
  const Gdiplus::REAL pattern[] = {2, 3, 2};
  dashed.SetDashPattern(pattern, 3);
  g.DrawRectangle(&white, x, y, w, h);
  g.DrawRectangle(&dashed, x, y, w, h);
}

void WritingAreaBase::DrawPenMarkers(HDC* dc, int, int) {
  const uint32_t now = GetTickCount();
  std::unique_ptr<Gdiplus::Graphics> g;
  for (const auto& [role, pen] : pen_positions_) {
    if (now - pen.tick >= kMarkerLifeMs) continue;
    // Puts the marker's place into the next dirty area, so that it is painted over when the pen
    // has moved on. Markers go to the paint DC and not to the back buffer, so a plain copy of the
    // buffer removes them.
    Widen(pen.x, pen.y);
    if (!ink::IsDrawnColour(pen.color) || !markers_[pen.color]) continue;
    float x, y;
    mapper_.PaperToView(pen.x, pen.y, &x, &y);
    if (!g) g.reset(new Gdiplus::Graphics(*dc));
    Gdiplus::Image* marker = markers_[pen.color].get();
    g->DrawImage(marker, static_cast<INT>(x), static_cast<INT>(y), static_cast<INT>(marker->GetWidth()),
                 static_cast<INT>(marker->GetHeight()));
  }
}

void WritingAreaBase::DrawOverlays(HDC* dc, int, int) {
  auto box = eraser_boxes_.find(current_page_);
  auto area = teacher_erase_areas_.find(current_page_);
  if (box == eraser_boxes_.end() && area == teacher_erase_areas_.end()) return;
  Gdiplus::Graphics g(*dc);
  PrepareInk(g);
  if (box != eraser_boxes_.end()) {
    // The student's box is already in client pixels and is drawn as it is, while the teacher's
    // area below is in paper coordinates and must be mapped first.
    const Area& b = box->second;
    DrawDashedBox(g, b.x1, b.y1, std::fabs(b.x2 - b.x1), std::fabs(b.y2 - b.y1));
  }
  if (area != teacher_erase_areas_.end()) {
    float x1, y1, x2, y2;
    mapper_.PaperToView(area->second.x1, area->second.y1, &x1, &y1);
    mapper_.PaperToView(area->second.x2, area->second.y2, &x2, &y2);
    DrawDashedBox(g, x1, y1, std::fabs(x2 - x1), std::fabs(y2 - y1));
  }
}

void WritingAreaBase::FlushDirtyArea(bool full) {
  if (full) {
    EmptyDirtyBounds();
    RebuildBackBuffer(client_rect_);
    return;
  }
  BeforeFlush();
  float left, top, right, bottom;
  mapper_.PaperToView(min_x_, min_y_, &left, &top);
  mapper_.PaperToView(max_x_, max_y_, &right, &bottom);
  // Returns only when both width and height are missing: a level stroke 30 wide and 0 high is
  // still flushed, and the margins give its rectangle some height.
  if (!(right - left > 0) && !(bottom - top > 0)) return;
  const float m = FlushMargin();
  const float p = markers_[ink::kBlack] ? static_cast<float>(markers_[ink::kBlack]->GetWidth()) : 0.0f;
  // Markers are drawn to the right of and below the pen point, so those two sides grow by the
  // marker's width; the black one stands for all colours. The ink is in the back buffer already,
  // so invalidating is enough.
  RECT area{static_cast<LONG>(left - m), static_cast<LONG>(top - m), static_cast<LONG>(right + p),
            static_cast<LONG>(bottom + p)};
  // The next area starts where the pen is, unless an erase area or eraser
  // box must stay covered.
  if (!HoldsDirtyBounds() && teacher_erase_areas_.empty() && eraser_boxes_.empty()) {
    min_x_ = max_x_ = last_x_;
    min_y_ = max_y_ = last_y_;
  }
  if (m_hWnd) InvalidateRect(m_hWnd, &area, TRUE);
}

// ---------------------------------------------------------------------------
// Paint callback

void WritingAreaBase::OnPaintCallBack(HDC* hdc, int cx, int cy) {
  SetStretchBltMode(*hdc, HALFTONE);
  EnsureMemoryDc();
  // The buffer is used only if it matches the size being painted. Otherwise, for instance before
  // the first layout, page and ink are drawn directly, without the buffer's erase box.
  if (cx == client_width_ && cy == client_height_ && back_bits_) {
    BitBlt(*hdc, 0, 0, cx, cy, memory_dc_, 0, 0, SRCCOPY);
  } else {
    if (!HtmlMode()) {
      RECT all{0, 0, cx, cy};
      FillRect(*hdc, &all, white_brush_);
      DrawBackground(*hdc, cx, cy, picture_.get());
    }
    DrawInk(*hdc, cx, cy, view_ink_);
  }
  DrawOverlays(hdc, cx, cy);
  if (ShowsPenMarkers()) DrawPenMarkers(hdc, cx, cy);
}

void WritingAreaBase::OnFlashBkImage(HDC* window_dc, HDC, HBITMAP frame_bitmap, int cx, int cy) {
  if (cross_fade_ && window_dc) cross_fade_(*window_dc, frame_bitmap, cx, cy);
}

// 19 blends from what the window shows to the new frame, 10 ms apart, each
// taking 5 % more of the new frame from the blend before. The last blend
// stays on screen until the next paint.
void WritingAreaBase::CrossFadeFrames(HDC window_dc, HBITMAP frame, int cx, int cy) {
  // Blocks the calling thread for at least 190 ms, 19 rounds of 10 ms, during which the window
  // handles no messages.
  if (!window_dc || !frame || cx <= 0 || cy <= 0) return;
  HDC dc = CreateCompatibleDC(window_dc);
  void* bits = nullptr;
  HBITMAP dib = dc ? MakeDib(dc, cx, cy, &bits) : nullptr;
  if (dib) {
    HGDIOBJ old = SelectObject(dc, dib);
    BitBlt(dc, 0, 0, cx, cy, window_dc, 0, 0, SRCCOPY);
    const size_t bytes = static_cast<size_t>(cx) * cy * 4;
    // Filled with white first, so rows that GetDIBits does not deliver fade to white instead of to
    // chance values.
    std::vector<uint8_t> next(bytes, 0xFF);
    BITMAPINFO bmi = DibInfo(cx, cy);
    GetDIBits(dc, frame, 0, static_cast<UINT>(cy), next.data(), &bmi, DIB_RGB_COLORS);
    GdiFlush();
    auto* shown = static_cast<uint8_t*>(bits);
    for (int round = 1; round <= kFadeRounds; ++round) {
      // a = round / 20, truncated as whole numbers.
      const unsigned keep = 20 - round, take = round;
      for (size_t i = 0; i < bytes; i += 4) {
        // The shown value feeds the next round, so the fade runs faster than round / 20 suggests:
        // from 0 to 200 it goes 10, 29, 54 and ends at 199. The division cuts downwards, and the
        // next paint brings the exact frame.
        for (size_t c = 0; c < 3; ++c) shown[i + c] = static_cast<uint8_t>((shown[i + c] * keep + next[i + c] * take) / 20);
        shown[i + 3] = 0;
      }
      BitBlt(window_dc, 0, 0, cx, cy, dc, 0, 0, SRCCOPY);
      Sleep(10);
    }
    SelectObject(dc, old);
    DeleteObject(dib);
  }
  if (dc) DeleteDC(dc);
}
