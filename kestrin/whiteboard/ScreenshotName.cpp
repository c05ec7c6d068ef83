/*
 * Builds a time-stamped file name for a screenshot and writes the pixels there as a JPEG. The save
 * takes its name from the local time at the call and logs it before writing, so the log shows the
 * target even when the write fails.
 */
#include "whiteboard/ScreenshotName.h"

#include <glog/logging.h>

#include <cstdio>

#include "common/path_util.h"
#include "common/string_util.h"
#include "tvrpdf.h"

std::string WhiteboardScreenshotName(const SYSTEMTIME& t) {
  wchar_t desktop[MAX_PATH] = {};
  const std::string folder = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, desktop))
                                 ? WideToAnsi(desktop)
                                 : NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/capture/")));
  char name[1024];
  // snprintf keeps within the buffer and ends the text with a null, so a longer path would be cut
  // at 1023 bytes.
  std::snprintf(name, sizeof name, "%s/brindo_capture_%04d%02d%02d%02d%02d%02d%03d.jpg", folder.c_str(), t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return name;
}

std::string WhiteboardScreenshotName() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return WhiteboardScreenshotName(t);
}

bool SaveWhiteboardScreenshot(int width, int height, const void* bits) {
  const std::string name = WhiteboardScreenshotName();
  LOG(INFO) << "save file1 :" << name;
  if (tvrsave_bmpbits_to_jpg(width, height, bits, name.c_str()) == 1) return true;
  LOG(ERROR) << "screenshot not written: " << name;
  return false;
}
