// The arguments of a page's bridge call, read by position: a missing or
// mistyped argument reads as empty text, 0 or false.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include "cef/cef_values.h"

namespace web_call {

inline bool Is(const CefRefPtr<CefListValue>& args, size_t i, CefValueType type) {
  return args && i < args->GetSize() && args->GetType(i) == type;
}

inline std::string Text(const CefRefPtr<CefListValue>& args, size_t i) {
  return Is(args, i, VTYPE_STRING) ? args->GetString(i).ToString() : std::string();
}

inline int Int(const CefRefPtr<CefListValue>& args, size_t i) { return Is(args, i, VTYPE_INT) ? args->GetInt(i) : 0; }

inline bool Bool(const CefRefPtr<CefListValue>& args, size_t i) {
  return Is(args, i, VTYPE_BOOL) && args->GetBool(i);
}

inline size_t Count(const CefRefPtr<CefListValue>& args) { return args ? args->GetSize() : 0; }

// A window size a page asked for: below 1 the layout's size, and never
// more than the work area.
inline SIZE PageWindowSize(int width, int height, SIZE layout) {
  RECT work{0, 0, 0, 0};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SIZE size{width < 1 ? layout.cx : width, height < 1 ? layout.cy : height};
  if (work.right > work.left) size.cx = std::min<LONG>(size.cx, work.right - work.left);
  if (work.bottom > work.top) size.cy = std::min<LONG>(size.cy, work.bottom - work.top);
  return size;
}

}  // namespace web_call
