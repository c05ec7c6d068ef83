#include "whiteboard/ScreenshotName.h"

#include <windows.h>

#include <cstdio>

#include "common/path_util.h"
#include "common/string_util.h"

std::string WhiteboardScreenshotName() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  wchar_t desktop[MAX_PATH] = {};
  const std::string folder = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, desktop))
                                 ? WideToAnsi(desktop)
                                 : NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/capture/")));
  char name[1024];
  std::snprintf(name, sizeof name, "%s/brindo_capture_%04d%02d%02d%02d%02d%02d%03d.jpg", folder.c_str(), t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return name;
}
