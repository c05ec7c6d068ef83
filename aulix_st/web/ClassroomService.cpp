/*
 * Keeps one process-wide service address, replaced by SetServiceBaseUrl and returned as a copy by
 * ServiceBaseUrl, both under g_lock.
 */
#include "web/ClassroomService.h"

#include <mutex>

#include "web_browser/service_origins.h"

namespace {

std::mutex g_lock;
std::string& Url() {
  // Never deleted, so the string still exists for calls made during static destruction.
  static auto* url = new std::string();
  return *url;
}

}  // namespace

namespace classroom_web {

void SetServiceBaseUrl(std::string url) {
  std::lock_guard<std::mutex> g(g_lock);
  Url() = std::move(url);
}

}  // namespace classroom_web

namespace client {

std::string ServiceBaseUrl() {
  std::lock_guard<std::mutex> g(g_lock);
  return Url();
}

}  // namespace client
