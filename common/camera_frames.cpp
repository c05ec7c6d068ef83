/*
 * Hands camera pictures between threads and turns them into a bitmap that can be drawn. Push
 * copies the caller's bytes into a new frame under the mutex, and Pop gives the oldest frame to
 * its caller, who then owns it. Copy sizes the section through Ensure and fills it, and StretchTo
 * draws what it holds. The bitmap has no lock, so its calls belong on one thread.
 */
#include "common/camera_frames.h"

#include <cstring>

CameraFrameQueue::~CameraFrameQueue() {
  for (CameraFrame* frame : frames_) delete frame;
}

bool CameraFrameQueue::Push(const void* buffer, int width, int height) {
  // The side limit also bounds the copy below: 4096 x 4096 x 3 is 50,331,648 bytes.
  if (!buffer || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (frames_.size() >= kLimit) return false;
  auto* frame = new CameraFrame;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  frame->pixels.assign(bytes, bytes + static_cast<size_t>(width) * height * 3);
  frame->width = width;
  frame->height = height;
  frames_.push_back(frame);
  return true;
}

std::unique_ptr<CameraFrame> CameraFrameQueue::Pop() {
  std::lock_guard<std::mutex> lock(lock_);
  if (frames_.empty()) return nullptr;
  std::unique_ptr<CameraFrame> frame(frames_.front());
  frames_.pop_front();
  return frame;
}

bool CameraFrameQueue::Empty() const {
  std::lock_guard<std::mutex> lock(lock_);
  return frames_.empty();
}

size_t CameraFrameQueue::Size() const {
  std::lock_guard<std::mutex> lock(lock_);
  return frames_.size();
}

CameraBitmap::~CameraBitmap() { Reset(); }

void CameraBitmap::Reset() {
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  bits_ = nullptr;
}

bool CameraBitmap::Ensure(int width, int height) {
  if (bitmap_ && width == width_ && height == height_) return true;
  Reset();
  // Cleared before the checks, so a failure below leaves no old size behind.
  width_ = height_ = 0;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes row 0 in memory the top row, as in a frame.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 3);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint8_t*>(bits);
  if (!bitmap_ || !bits_) {
    Reset();
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

bool CameraBitmap::Copy(const CameraFrame& frame) {
  if (!Ensure(frame.width, frame.height)) return false;
  const size_t row = static_cast<size_t>(frame.width) * 3, step = stride();
  // At width 5 a frame's row is 15 bytes and the section's is 16.
  for (int y = 0; y < frame.height; ++y) std::memcpy(bits_ + y * step, frame.pixels.data() + y * row, row);
  return true;
}

void CameraBitmap::StretchTo(HDC hdc, const RECT& dest) const {
  if (!bitmap_ || !hdc) return;
  HDC memory = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(memory, bitmap_);
  int mode = SetStretchBltMode(hdc, HALFTONE);
  StretchBlt(hdc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, memory, 0, 0, width_, height_,
             SRCCOPY);
  SetStretchBltMode(hdc, mode);
  // The section must not stay selected in a DC, or Reset could not delete it.
  SelectObject(memory, old);
  DeleteDC(memory);
}
