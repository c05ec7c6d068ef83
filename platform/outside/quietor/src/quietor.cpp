/*
 * Appends one formatted line to a log file for each exported call and does nothing more, so the
 * calls may come in any order.
 */
#include "quietor.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_trace_mutex;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Trace(const char* format, ...) {
  // Looked up on every call, so setting or clearing the variable takes effect at the next call.
  const char* path = std::getenv("QUIETOR_CALL_LOG");
  if (!path || !*path) return;
  // Held until the file is closed, so lines from several threads do not mix.
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  FILE* file = std::fopen(path, "a");
  if (!file) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void InstallParentMode(void* window, uint32_t process_id) {
  Trace("InstallParentMode %p %u", window, static_cast<unsigned>(process_id));
}

__attribute__((visibility("default"))) void RemoveParentMode() { Trace("RemoveParentMode"); }

__attribute__((visibility("default"))) void SetEnable(int flag) { Trace("SetEnable %d", flag); }

__attribute__((visibility("default"))) void SetHookAllMsg(int flag) { Trace("SetHookAllMsg %d", flag); }
}
