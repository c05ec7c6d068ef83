#include "win32/debug.h"

#include <glog/logging.h>

#include <string>

#include "kernel_object.h"

namespace {

// One log line per call; the line end the text usually brings is the log's.
void Log(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  LOG(INFO) << text;
}

}  // namespace

extern "C" {

void OutputDebugStringA(LPCSTR text) {
  if (text) Log(text);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text) Log(win32sys::to_utf8(text));
}

}  // extern "C"
