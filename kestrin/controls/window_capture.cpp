/*
 * Chooses the image format from the path's last four characters and leaves the writing to
 * WriteBitmapFile.
 */
#include "controls/window_capture.h"

#include <glog/logging.h>

bool SaveBitmapToFile(const std::string& path, HBITMAP bitmap) {
  // The subtraction is unsigned and would wrap for shorter paths, so those get an empty ending and
  // are refused.
  const std::string ending = path.size() < 4 ? std::string() : path.substr(path.size() - 4);
  BitmapFileFormat format;
  if (ending == ".png")
    format = BitmapFileFormat::kPng;
  else if (ending == ".bmp")
    format = BitmapFileFormat::kBmp;
  else if (ending == ".jpg")
    format = BitmapFileFormat::kJpeg;
  else {
    LOG(WARNING) << "window picture not written: " << path;
    return false;
  }
  return WriteBitmapFile(path, bitmap, format);
}
