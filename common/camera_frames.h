// Camera pictures on their way from a capture thread to a painting one: a
// short queue that copies each picture under a lock and drops what does
// not fit, and the 24-bit bitmap the painter copies a picture into before
// stretching it over its place. Pictures are 24-bit RGB in bitmap byte
// order (B, G, R), top row first, width * 3 bytes a row.
#pragma once

#include <gdi/gdi.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct CameraFrame {
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
};

class CameraFrameQueue {
 public:
  static constexpr size_t kLimit = 3;
  // Larger pictures are dropped: no camera delivers them.
  static constexpr int kMaxSide = 4096;

  CameraFrameQueue() = default;
  ~CameraFrameQueue();
  CameraFrameQueue(const CameraFrameQueue&) = delete;
  CameraFrameQueue& operator=(const CameraFrameQueue&) = delete;

  // Any thread: copies the picture in, so the caller may reuse its buffer
  // on return; false when it was dropped (queue full, or no picture).
  bool Push(const void* buffer, int width, int height);
  // The oldest picture, or null.
  std::unique_ptr<CameraFrame> Pop();
  bool Empty() const;
  size_t Size() const;

 private:
  mutable std::mutex lock_;
  std::deque<CameraFrame*> frames_;
};

class CameraBitmap {
 public:
  CameraBitmap() = default;
  ~CameraBitmap();
  CameraBitmap(const CameraBitmap&) = delete;
  CameraBitmap& operator=(const CameraBitmap&) = delete;

  // A top-down 24-bit section of that size: the one there when the size is
  // the same, else a new one. False when it cannot be made (0 x 0 too);
  // then no section and size 0 x 0 remain.
  bool Ensure(int width, int height);
  // The picture into the section (made or remade for its size), row by row
  // since the section's rows are padded to 4 bytes and a picture's are not.
  bool Copy(const CameraFrame& frame);
  // The whole section stretched over `dest` with halftone smoothing.
  void StretchTo(HDC hdc, const RECT& dest) const;
  void Reset();

  HBITMAP handle() const { return bitmap_; }
  uint8_t* bits() const { return bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Bytes from one row's start to the next.
  size_t stride() const { return (static_cast<size_t>(width_) * 3 + 3) & ~size_t(3); }

 private:
  HBITMAP bitmap_ = nullptr;
  uint8_t* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};
