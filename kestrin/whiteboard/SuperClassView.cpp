#include "whiteboard/SuperClassView.h"

#include <gdi/stream.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/string_util.h"
#include "utils/config_ini.h"
#include "windows/custom_nocaption_msgbox.h"
#include "windows/skin_window.h"

using namespace DuiLib;

namespace {

constexpr UINT_PTR kFlushTimer = 0;
constexpr UINT_PTR kEraseBoxTimer = 1;
constexpr UINT kEraseBoxMs = 1000;
constexpr uint32_t kMarkerLifeMs = 5000;
constexpr float kEmptyMin = 100000000.0f, kEmptyMax = -100.0f;
constexpr int kFadeRounds = 19;
const wchar_t* const kAnswerNames[4] = {L"btnA", L"btnB", L"btnC", L"btnD"};

// A picture decoded from a movable block wrapped in a stream that frees it,
// the way every picture of the area is read. Null when any step fails.
std::unique_ptr<Gdiplus::Image> DecodeBytes(const void* bytes, size_t size, size_t block_size) {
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
  if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromStream(stream));
  stream->Release();
  if (image && image->GetLastStatus() != Gdiplus::Ok) image.reset();
  return image;
}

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

HBITMAP MakeDib(HDC dc, int w, int h, void** bits) {
  BITMAPINFO bmi = DibInfo(w, h);
  return CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, bits, nullptr, 0);
}

void PrepareInk(Gdiplus::Graphics& g) {
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
}

}  // namespace

SuperClassView::SuperClassView(int htmlMode) : html_mode_(htmlMode), cross_fade_(&CrossFadeFrames) {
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
    if (!HasArea(markers_[i].get())) {
      LOG(ERROR) << "SuperClassView marker missing from the skin: " << WideToUtf8(ink::kMarkerPictures[i]);
      markers_[i].reset();
    }
    pens_[i].reset(new Gdiplus::Pen(Gdiplus::Color(ink::kColourArgb[i]), pen_width_));
    // Runs stroked as one line join as their single segments meet.
    pens_[i]->SetLineJoin(Gdiplus::LineJoinBevel);
  }
  m_PaintManager.SetCallBack(this);
}

SuperClassView::~SuperClassView() {
  m_PaintManager.SetCallBack(nullptr);
  if (m_hWnd && IsWindow(m_hWnd)) KillTimer(m_hWnd, kFlushTimer);
  ForgetPage();
  if (memory_dc_ && replaced_bitmap_) SelectObject(memory_dc_, replaced_bitmap_);
  if (back_dib_) DeleteObject(back_dib_);
  if (memory_dc_) DeleteDC(memory_dc_);
  if (white_brush_) DeleteObject(white_brush_);
}

CDuiString SuperClassView::GetSkinFile() {
  return HtmlMode() ? L"writing_area_html.xml" : L"writing_area.xml";
}

LPCTSTR SuperClassView::GetResourceID() const { return MAKEINTRESOURCE(kestrin_skin::kResourceId); }

void SuperClassView::EnsureMemoryDc() {
  if (memory_dc_) return;
  // The window's DC only long enough to make a compatible one: a DC held
  // on the window keeps its surface from being shown.
  HDC window_dc = m_hWnd ? GetDC(m_hWnd) : nullptr;
  memory_dc_ = CreateCompatibleDC(window_dc);
  if (window_dc) ReleaseDC(m_hWnd, window_dc);
  if (memory_dc_) SetStretchBltMode(memory_dc_, HALFTONE);
}

void SuperClassView::InitWindow() {
  if (!HtmlMode()) {
    for (int i = 0; i < 4; ++i) answer_buttons_[i] = m_PaintManager.FindControl(kAnswerNames[i]);
    view_answer_ = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"ViewAnswer"));
    view_question_ = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"ViewQuestion"));
    view_picture_ = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"ViewPictrue"));
    ctrl4_right_ = m_PaintManager.FindControl(L"ctrl4Right");
    tip_no_answer_ = m_PaintManager.FindControl(L"tip_no_answer");
    prev_page_ = m_PaintManager.FindControl(L"BtnPrePage");
    next_page_ = m_PaintManager.FindControl(L"BtnNextPage");
    if (tip_no_answer_) tip_no_answer_->SetVisible(false);
    const struct {
      CButtonUI* button;
      const wchar_t* normal;
      const wchar_t* hover;
    } images[] = {
        {view_question_, L"images_st/writing_area/icon_raw_normal.png", L"images_st/writing_area/icon_raw_hover.png"},
        {view_answer_, L"images_st/writing_area/btn_answer_normal.png", L"images_st/writing_area/btn_answer_hover.png"},
        {view_picture_, L"images_st/writing_area/btn_zoomin_normal.png",
         L"images_st/writing_area/btn_zoomin_hover.png"},
    };
    for (const auto& i : images) {
      if (!i.button) continue;
      i.button->SetNormalImage(i.normal);
      i.button->SetHotImage(i.hover);
      i.button->SetPushedImage(i.hover);
    }
    for (CControlUI* c : {static_cast<CControlUI*>(view_question_), static_cast<CControlUI*>(view_answer_), prev_page_,
                          next_page_, static_cast<CControlUI*>(view_picture_)})
      if (c) c->SetVisible(false);
  } else if (HasZoomBar() && zoom_bar_enabled) {
    zoom_bar_ = new picture_zoom_wnd(picture_zoom_wnd::kMoveZoomMode, this);
    if (!zoom_bar_->Create(m_hWnd, L"", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                           0)) {
      LOG(ERROR) << "SuperClassView zoom bar not created";
      delete zoom_bar_;
      zoom_bar_ = nullptr;
    }
  }
  EnsureMemoryDc();
  // The first size message came before the window was complete.
  if (client_width_ > 0 && !back_bits_) RecalcLayout();
}

void SuperClassView::OnFinalMessage(HWND hwnd) {
  // The bar and the guide are owned popups: gone with the window.
  zoom_bar_ = nullptr;
  zoom_guide_ = nullptr;
  WindowImplBase::OnFinalMessage(hwnd);
}

void SuperClassView::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    if (HasZoomBar()) ShowZoomBar();
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender || !host) return;
  const CDuiString name = msg.pSender->GetName();
  for (int i = 0; i < 4; ++i)
    if (name == kAnswerNames[i]) return host->OnChoice(i);
  if (name == L"ViewPictrue") host->OnViewPicture();
  else if (name == L"ViewAnswer") host->OnViewAnswer();
  else if (name == L"ViewQuestion") host->OnViewQuestion();
  else if (name == L"BtnPrePage") host->OnPrevPage();
  else if (name == L"BtnNextPage") host->OnNextPage();
}

LRESULT SuperClassView::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  switch (message) {
    case WM_MOVE:
      PlaceZoomBar();
      break;
    case WM_SIZE:
      OnSizeMessage();
      break;
    case WM_TIMER:
      if (wParam == kFlushTimer) {
        handled = TRUE;
        if (change_count_ > 0) {
          FlushDirtyArea(false);
          change_count_ = 0;
        }
      } else if (wParam == kEraseBoxTimer) {
        handled = TRUE;
        erase_box_.hidden = true;
        KillTimer(m_hWnd, kEraseBoxTimer);
        EmptyDirtyBounds();
        RebuildBackBuffer(client_rect_);
      }
      break;
    default:
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Layout

void SuperClassView::OnSizeMessage() {
  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 9 || h <= 9) return;
  if (w != client_width_ || h != client_height_) {
    client_width_ = w;
    client_height_ = h;
    client_rect_ = rc;
    RecalcLayout();
  }
  if (!HtmlMode()) {
    if (!button_rects_.empty()) {
      // The kit lays the controls out for the new size only later.
      m_PaintManager.NeedUpdate();
      m_PaintManager.UpdateLayout();
      for (auto& [control, rect] : button_rects_) rect = control->GetPos();
    }
  } else if (HasZoomBar()) {
    PlaceZoomBar();
  }
}

bool SuperClassView::RecalcLayout() {
  if (!m_hWnd) return false;
  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  if (!mapper_.SetViewRect(rc.left, rc.top, rc.right, rc.bottom)) return false;
  if (HtmlMode()) {
    if (host) host->OnViewChanged(true);
    if (HasZoomBar() && zoom_bar_) {
      // The fit is level 0: nothing to zoom out of or move.
      if (CControlUI* c = BarControl(L"zoomIn")) c->SetEnabled(false);
      if (CControlUI* c = BarControl(L"zoomOut")) c->SetEnabled(true);
      if (auto* move = dynamic_cast<COptionUI*>(BarControl(L"zoomMove"))) {
        move->SetEnabled(false);
        move->Selected(false, false);
      }
      move_tool_ = false;
    }
  } else {
    view_ink_ = FitInkToView(rc.right - rc.left, rc.bottom - rc.top);
  }
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
  return true;
}

CControlUI* SuperClassView::BarControl(const wchar_t* name) const {
  return zoom_bar_ ? zoom_bar_->m_PaintManager.FindControl(name) : nullptr;
}

void SuperClassView::PlaceZoomBar() {
  if (!HasZoomBar() || !zoom_bar_ || !IsWindow(zoom_bar_->GetHWND())) return;
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  const bool expanded = zoom_bar_->GetBarState() == 1;
  SetWindowPos(zoom_bar_->GetHWND(), nullptr, r.right - 47 - (expanded ? 238 : 0), r.top + 30, expanded ? 252 : 47, 26,
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (zoom_guide_ && IsWindow(zoom_guide_->GetHWND()))
    SetWindowPos(zoom_guide_->GetHWND(), nullptr, r.right - 294, r.top + 60, 264, 268, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SuperClassView::ShowZoomBar() {
  if (!zoom_bar_enabled || !zoom_bar_) return;
  CControlUI* retract = BarControl(L"retract_layout");
  CControlUI* extend = BarControl(L"extends_layout");
  // The guide only on the first three openings.
  const bool guide = BumpZoomGuideCount() < 3;
  if (retract) retract->SetVisible(guide);
  if (extend) extend->SetVisible(!guide);
  if (guide) {
    RECT bar{};
    GetWindowRect(zoom_bar_->GetHWND(), &bar);
    zoom_guide_ = new custom_nocaption_msgbox();
    if (zoom_guide_->Create(zoom_bar_->GetHWND(), L"", WS_POPUP, 0, bar.right - 264, bar.bottom + 8, 264, 268)) {
      SetWindowPos(zoom_guide_->GetHWND(), nullptr, bar.right - 264, bar.bottom + 8, 264, 268,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      zoom_guide_->ShowWindow(true, false);
    } else {
      delete zoom_guide_;
      zoom_guide_ = nullptr;
    }
  }
  zoom_bar_->ShowWindow(true, false);
  PlaceZoomBar();
}

// ---------------------------------------------------------------------------
// Picture

bool SuperClassView::LoadPicture(const std::wstring& path, int rotation) {
  if (HtmlMode()) return true;
  m_PaintManager.NeedFlashBkImage();
  if (rotation != 333) picture_ = ReadPicture(path);
  if (picture_) Turn(picture_.get(), rotation);
  ForgetPage();
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
  return picture_ != nullptr;
}

RECT SuperClassView::PicturePlace(int w, int h, int picture_w, int picture_h) {
  int page_w = w, page_h = w * 580 / 800;
  if (page_h > h) {
    page_w = h * 800 / 580;
    page_h = h;
  }
  const int left = (w - page_w) / 2, top = (h - page_h) / 2;
  if (picture_w <= 0 || picture_h <= 0) return RECT{left, top, left, top};
  int64_t dw, dh;
  if (picture_w <= 800 && picture_h <= 580) {
    // Pictures made for the 800 x 580 page keep their place on it.
    dw = int64_t{picture_w} * page_w / 800;
    dh = int64_t{picture_h} * page_w / 800;
  } else {
    dw = page_w;
    dh = int64_t{picture_h} * page_w / picture_w;
    if (dh > page_h) {
      dh = page_h;
      dw = int64_t{picture_w} * page_h / picture_h;
    }
  }
  return RECT{left, top, static_cast<LONG>(left + dw), static_cast<LONG>(top + dh)};
}

void SuperClassView::DrawBackground(HDC dc, int w, int h, Gdiplus::Image* image) {
  if (!HasArea(image)) return;
  const int pw = static_cast<int>(image->GetWidth()), ph = static_cast<int>(image->GetHeight());
  const RECT place = PicturePlace(w, h, pw, ph);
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

void SuperClassView::RenderToBitmap(void* bits, int w, int h, const void*, const std::wstring& path, int rotation) {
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
    GdiFlush();
    std::memcpy(bits, pixels, static_cast<size_t>(w) * h * 4);
    SelectObject(dc, old);
    DeleteObject(dib);
  }
  if (dc) DeleteDC(dc);
}

// ---------------------------------------------------------------------------
// Answer buttons

void SuperClassView::SetButtonImage(int option, const wchar_t* state) {
  if (option < 0 || option > 3 || !answer_buttons_[option]) return;
  const std::wstring file = std::wstring(L"images_st/writing_area/") + static_cast<wchar_t>(L'A' + option) + L"_" +
                            state + L".png";
  answer_buttons_[option]->SetBkImage(file.c_str());
}

void SuperClassView::ResetAnswerButtons() {
  for (int i = 0; i < 4; ++i) SetButtonImage(i, L"normal");
}

void SuperClassView::MarkAnswerCorrect(int option) { SetButtonImage(option, L"correct"); }

void SuperClassView::MarkAnswerWrong(int option) { SetButtonImage(option, L"wrong"); }

void SuperClassView::EnableAnswerButtons(bool enable) {
  for (CControlUI* b : answer_buttons_)
    if (b) b->SetEnabled(enable);
}

void SuperClassView::ShowAnswerButtons(bool show) {
  for (CControlUI* b : answer_buttons_)
    if (b) b->SetVisible(show);
  if (!show) return;
  m_PaintManager.UpdateLayout();
  for (CControlUI* c : {answer_buttons_[0], answer_buttons_[1], answer_buttons_[2], answer_buttons_[3],
                        static_cast<CControlUI*>(view_answer_), static_cast<CControlUI*>(view_picture_)})
    if (c) button_rects_[c] = c->GetPos();
}

void SuperClassView::ShowPictureButton(bool show) {
  if (view_answer_) view_answer_->SetVisible(false);
  if (view_picture_) view_picture_->SetVisible(show);
  ++change_count_;
}

void SuperClassView::SetNoAnswerTip(std::wstring text) {
  if (tip_no_answer_) tip_no_answer_->SetText(text.c_str());
}

char SuperClassView::OptionLetter(int index) { return index >= 0 && index <= 3 ? static_cast<char>('A' + index) : ' '; }

// ---------------------------------------------------------------------------
// Ink

void SuperClassView::EmptyDirtyBounds() {
  min_x_ = min_y_ = kEmptyMin;
  max_x_ = max_y_ = kEmptyMax;
}

void SuperClassView::Widen(float x, float y) {
  if (min_x_ >= x) min_x_ = x;
  if (min_y_ >= y) min_y_ = y;
  if (x > max_x_) max_x_ = x;
  if (y > max_y_) max_y_ = y;
}

InkSegment SuperClassView::Take(const InkCommand& cmd) {
  InkSegment s = InkSegment::From(cmd);
  if (!ArrowGestureHeld()) {
    last_x_ = s.x2;
    last_y_ = s.y2;
  }
  if (s.penStatus != InkCommand::kHover) Widen(s.x1, s.y1);
  Widen(s.x2, s.y2);
  if (s.penStatus != InkCommand::kErase) pen_positions_[s.role] = PenPosition{s.role, GetTickCount(), s.x2, s.y2, s.color};
  return s;
}

void SuperClassView::ShowEraseBox(const InkSegment& s) {
  if (suppress_erase_box) return;
  erase_box_ = s;
  erase_box_.hidden = false;
  if (m_hWnd) SetTimer(m_hWnd, kEraseBoxTimer, kEraseBoxMs, nullptr);
}

void SuperClassView::DrawInkCommand(const InkCommand& cmd) {
  InkSegment s = Take(cmd);
  if (s.penStatus == InkCommand::kLine) {
    paper_ink_[s.pageNum][s.role].push_back(s);
    if (client_width_ > 0 && client_height_ > 0) {
      InkSegment v = s;
      mapper_.PaperToView(s.x1, s.y1, &v.x1, &v.y1);
      mapper_.PaperToView(s.x2, s.y2, &v.x2, &v.y2);
      view_ink_[s.pageNum][s.role].push_back(v);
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
    if (current && !had_ink && !erase_box_.hidden && !batching_) {
      EmptyDirtyBounds();
      RebuildBackBuffer(client_rect_);
    }
  }
  ++change_count_;
}

void SuperClassView::AddInkCommand(const InkCommand& cmd) {
  InkSegment s = Take(cmd);
  if (s.penStatus == InkCommand::kErase) ShowEraseBox(s);
  ++change_count_;
}

void SuperClassView::DrawInkBatch(const InkCommand* records, int count) {
  if (!records || count <= 0) return;
  // The same erase, on the same page with the same corners, is taken once
  // whichever batch brings it again.
  auto taken = [](const std::vector<InkCommand>& list, const InkCommand& c) {
    return std::any_of(list.begin(), list.end(), [&](const InkCommand& e) {
      return e.pageNum == c.pageNum && std::memcmp(&e.x1, &c.x1, 8) == 0;
    });
  };
  batching_ = true;
  for (int i = 0; i < count; ++i) {
    const InkCommand& c = records[i];
    if (c.penStatus() == InkCommand::kErase) {
      const bool student = c.role() == InkCommand::kStudent;
      if (!student && c.role() != InkCommand::kTeacher) continue;
      std::vector<InkCommand>& list = student ? student_erases_ : teacher_erases_;
      if (taken(list, c)) {
        LOG(INFO) << (student ? "student_cmds_ repeated!!!!!" : "teacher_cmds_ repeated!!!!!");
        continue;
      }
      list.push_back(c);
    }
    DrawInkCommand(c);
  }
  const size_t n = teacher_erases_.size(), m = student_erases_.size();
  LOG(INFO) << "teacher_cmds: " << n << " student_cmds: " << m;
  // The teacher's erases beyond the student's own also take the student's
  // ink under them.
  for (size_t i = m; i < n; ++i) {
    InkCommand copy = teacher_erases_[i];
    copy.set_role(InkCommand::kStudent);
    if (host) host->OnDrawEraser(copy.x1, copy.y1, copy.x2, copy.y2);
    DrawInkCommand(copy);
  }
  batching_ = false;
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
}

void SuperClassView::EraseInRect(int page, int role, bool redraw, float x1, float y1, float x2, float y2) {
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
  erase(&r->second, x1, y1, x2, y2);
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

void SuperClassView::ClearInk() {
  paper_ink_.clear();
  view_ink_.clear();
  pen_positions_.clear();
  teacher_erase_areas_.clear();
  eraser_boxes_.clear();
  eraser_cancelled_ = false;
  EmptyDirtyBounds();
  RebuildBackBuffer(client_rect_);
}

void SuperClassView::SetPage(int page) {
  if (page == current_page_) return;
  current_page_ = page;
  RecalcLayout();
}

void SuperClassView::AddPage(int page) { paper_ink_[page]; }

SuperClassView::InkMap SuperClassView::FitInkToView(int w, int h) const {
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

void SuperClassView::RebuildBackBuffer(RECT client) {
  EnsureMemoryDc();
  if (!memory_dc_ || client_width_ <= 0 || client_height_ <= 0) return;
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
bool SuperClassView::PreparePage() {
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

void SuperClassView::ForgetPage() {
  if (page_dc_ && page_replaced_) SelectObject(page_dc_, page_replaced_);
  if (page_dib_) DeleteObject(page_dib_);
  if (page_dc_) DeleteDC(page_dc_);
  page_dc_ = nullptr;
  page_dib_ = nullptr;
  page_replaced_ = nullptr;
  page_width_ = page_height_ = 0;
}

void SuperClassView::DrawInk(HDC dc, int, int, const InkMap& ink) {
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
      if (run.empty() || s.color != run_color || run.back().X != s.x1 || run.back().Y != s.y1) {
        stroke();
        run_color = s.color;
        run.emplace_back(s.x1, s.y1);
      }
      run.emplace_back(s.x2, s.y2);
    }
    stroke();
  }
}

void SuperClassView::DrawEraseBox(HDC dc) {
  const InkSegment& box = erase_box_;
  if (box.hidden || (std::fabs(box.x2 - box.x1) < 1e-6f && std::fabs(box.y2 - box.y1) < 1e-6f)) return;
  float x1, y1, x2, y2;
  mapper_.PaperToView(box.x1, box.y1, &x1, &y1);
  mapper_.PaperToView(box.x2, box.y2, &x2, &y2);
  Gdiplus::Graphics g(dc);
  Gdiplus::Pen white(Gdiplus::Color(0xFFFFFFFF), 2);
  Gdiplus::Pen dashed(Gdiplus::Color(0xFFFF4141), 2);
  const Gdiplus::REAL pattern[] = {2, 3, 2};
  dashed.SetDashPattern(pattern, 3);
  g.DrawRectangle(&white, x1, y1, x2 - x1, y2 - y1);
  g.DrawRectangle(&dashed, x1, y1, x2 - x1, y2 - y1);
}

void SuperClassView::DrawPenMarkers(HDC* dc, int, int) {
  const uint32_t now = GetTickCount();
  std::unique_ptr<Gdiplus::Graphics> g;
  for (const auto& [role, pen] : pen_positions_) {
    if (now - pen.tick >= kMarkerLifeMs) continue;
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

void SuperClassView::DrawOverlays(HDC*, int, int) {}

void SuperClassView::FlushDirtyArea(bool full) {
  if (full) {
    EmptyDirtyBounds();
    RebuildBackBuffer(client_rect_);
    return;
  }
  if (host) host->OnInkFlushed();
  float left, top, right, bottom;
  mapper_.PaperToView(min_x_, min_y_, &left, &top);
  mapper_.PaperToView(max_x_, max_y_, &right, &bottom);
  if (!(right - left > 0) && !(bottom - top > 0)) return;
  const bool arrow = ArrowGestureHeld();
  const float m = arrow ? 10.0f : 1.0f;
  const float p = markers_[ink::kBlack] ? static_cast<float>(markers_[ink::kBlack]->GetWidth()) : 0.0f;
  RECT area{static_cast<LONG>(left - m), static_cast<LONG>(top - m), static_cast<LONG>(right + p),
            static_cast<LONG>(bottom + p)};
  // The next area starts where the pen is, unless an erase area or eraser
  // box must stay covered.
  if (!arrow && teacher_erase_areas_.empty() && eraser_boxes_.empty()) {
    min_x_ = max_x_ = last_x_;
    min_y_ = max_y_ = last_y_;
  }
  if (m_hWnd) InvalidateRect(m_hWnd, &area, TRUE);
}

// ---------------------------------------------------------------------------
// Paint callback

void SuperClassView::OnPaintCallBack(HDC* hdc, int cx, int cy) {
  SetStretchBltMode(*hdc, HALFTONE);
  EnsureMemoryDc();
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
  DrawPenMarkers(hdc, cx, cy);
}

void SuperClassView::OnFlashBkImage(HDC* window_dc, HDC, HBITMAP frame_bitmap, int cx, int cy) {
  if (cross_fade_ && window_dc) cross_fade_(*window_dc, frame_bitmap, cx, cy);
}

// 19 blends from what the window shows to the new frame, 10 ms apart, each
// taking 5 % more of the new frame from the blend before. The last blend
// stays on screen until the next paint.
void SuperClassView::CrossFadeFrames(HDC window_dc, HBITMAP frame, int cx, int cy) {
  if (!window_dc || !frame || cx <= 0 || cy <= 0) return;
  HDC dc = CreateCompatibleDC(window_dc);
  void* bits = nullptr;
  HBITMAP dib = dc ? MakeDib(dc, cx, cy, &bits) : nullptr;
  if (dib) {
    HGDIOBJ old = SelectObject(dc, dib);
    BitBlt(dc, 0, 0, cx, cy, window_dc, 0, 0, SRCCOPY);
    const size_t bytes = static_cast<size_t>(cx) * cy * 4;
    std::vector<uint8_t> next(bytes, 0xFF);
    BITMAPINFO bmi = DibInfo(cx, cy);
    GetDIBits(dc, frame, 0, static_cast<UINT>(cy), next.data(), &bmi, DIB_RGB_COLORS);
    GdiFlush();
    auto* shown = static_cast<uint8_t*>(bits);
    for (int round = 1; round <= kFadeRounds; ++round) {
      // a = round / 20, truncated as whole numbers.
      const unsigned keep = 20 - round, take = round;
      for (size_t i = 0; i < bytes; i += 4) {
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
