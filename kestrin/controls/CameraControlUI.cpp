#include "controls/CameraControlUI.h"

#include <cstring>

using namespace DuiLib;

namespace {

const wchar_t kUnusableIcon[] = L"images/camera_control/icon_camera_unusual.png";

}  // namespace

CCameraControlUI::~CCameraControlUI() {
  if (m_pManager) {
    m_pManager->KillTimer(this, kRepaintTimer);
    m_pManager->RemoveNotifier(this);
  }
  for (Frame* frame : queue_) delete frame;
  if (bitmap_) DeleteObject(bitmap_);
}

LPVOID CCameraControlUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"CameraControl") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CCameraControlUI::DoInit() {
  CDialogBuilder builder;
  if (CControlUI* children = builder.Create(L"camera_control.xml", nullptr, nullptr, m_pManager, nullptr))
    Add(children);
  m_pManager->AddNotifier(this);
  m_pManager->SetTimer(this, kRepaintTimer, kRepaintMs);
  audio_button_ = m_pManager->FindSubControlByName(this, L"mic_stats_button");
  if (audio_button_) {
    audio_button_->SetVisible(true);
    audio_button_->SetEnabled(true);
  }
  camera_layout_ = m_pManager->FindSubControlByName(this, L"camera_layout");
}

void CCameraControlUI::DoEvent(TEventUI& event) {
  // Mouse and keys do nothing here.
  if (event.Type == UIEVENT_TIMER && event.wParam == kRepaintTimer && frames_received_.load() != 0) Invalidate();
}

void CCameraControlUI::OnFrame(const void* buffer, int width, int height, int) {
  if (!buffer || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  std::lock_guard<std::mutex> lock(queue_lock_);
  if (queue_.size() >= kQueueLimit) return;
  auto* frame = new Frame;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  frame->pixels.assign(bytes, bytes + static_cast<size_t>(width) * height * 3);
  frame->width = width;
  frame->height = height;
  queue_.push_back(frame);
  ++frames_received_;
}

void CCameraControlUI::Draw(HDC hDC, const Frame& frame) {
  if (!bitmap_ || bitmap_width_ != frame.width || bitmap_height_ != frame.height) {
    if (bitmap_) DeleteObject(bitmap_);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = frame.width;
    info.bmiHeader.biHeight = -frame.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(frame.width * frame.height * 3);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bitmap_bits_ = static_cast<uint8_t*>(bits);
    bitmap_width_ = bitmap_ ? frame.width : 0;
    bitmap_height_ = bitmap_ ? frame.height : 0;
    if (!bitmap_) return;
  }
  // The section's rows are padded to 4 bytes, the picture's are not: a
  // block copy would shear every width that is no multiple of 4.
  const size_t row = static_cast<size_t>(frame.width) * 3, stride = (row + 3) & ~size_t(3);
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(bitmap_bits_ + y * stride, frame.pixels.data() + y * row, row);
  HDC memory = CreateCompatibleDC(hDC);
  HGDIOBJ old = SelectObject(memory, bitmap_);
  int mode = SetStretchBltMode(hDC, HALFTONE);
  StretchBlt(hDC, m_rcItem.left, m_rcItem.top, m_rcItem.right - m_rcItem.left, m_rcItem.bottom - m_rcItem.top, memory,
             0, 0, bitmap_width_, bitmap_height_, SRCCOPY);
  SetStretchBltMode(hDC, mode);
  SelectObject(memory, old);
  DeleteDC(memory);
}

void CCameraControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT visible;
  if (!IntersectRect(&visible, &rcPaint, &m_rcItem)) return;
  Frame* frame = nullptr;
  {
    std::lock_guard<std::mutex> lock(queue_lock_);
    if (!queue_.empty()) {
      frame = queue_.front();
      queue_.pop_front();
    }
  }
  if (frame) {
    Draw(hDC, *frame);
    delete frame;
    if (camera_layout_) camera_layout_->SetBkImage(L"");
  } else if (camera_layout_) {
    camera_layout_->SetBkImage(kUnusableIcon);
  }
  CContainerUI::DoPaint(hDC, rcPaint);
}
