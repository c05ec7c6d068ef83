/*
 * Holds one process-wide copy of the SDK settings and a few small helpers. The copy starts from
 * defaults plus environment overrides, and SetSdkSettings replaces it whole. Readers get a copy
 * taken under g_mutex, so a later change does not reach a snapshot already held. The device-set
 * callback goes through the same getter and so sees the latest value.
 */
#include <win32/audio.h>

#include <cstdlib>
#include <mutex>

#include "internal.h"

namespace Kavmo {
namespace {

std::mutex g_mutex;

SdkSettings& Current() {
  // Environment overrides are read once, at first use, so a test or a
  // start script can point the SDK at another server without code.
  static SdkSettings settings = [] {
    SdkSettings s;
    if (const char* zone = std::getenv("KAVMO_ZONE_SERVER")) {
      std::string text = zone;
      // The last colon splits host from port: "host:7000" gives "host" and 7000. "host:abc" parses
      // as 0, fails the range test and leaves both defaults in place.
      size_t colon = text.rfind(':');
      if (colon != std::string::npos) {
        int port = std::atoi(text.c_str() + colon + 1);
        if (port > 0 && port < 65536) {
          s.zone_host = text.substr(0, colon);
          s.zone_port = port;
        }
      }
    }
    if (const char* url = std::getenv("KAVMO_TRACK_URL")) s.track_url = url;
    if (const char* url = std::getenv("KAVMO_UPLOAD_URL")) s.upload_url = url;
    if (const char* path = std::getenv("KAVMO_UPLOADER")) s.uploader_path = path;
    if (const char* dir = std::getenv("KAVMO_RECORD_DIR")) s.record_dir = dir;
    if (const char* set = std::getenv("KAVMO_DEVICE_SET")) s.device_set_file = set;
    return s;
  }();
  return settings;
}

// The layer's own virtual devices (the mixer) read the same device-set
// file as the SDK's endpoints.
struct DeviceSetSource {
  DeviceSetSource() {
    win32_SetDeviceSetFileSource([] { return GetSdkSettings().device_set_file; });
  }
  ~DeviceSetSource() { win32_SetDeviceSetFileSource(nullptr); }
} g_device_set_source;

}  // namespace

void SetSdkSettings(const SdkSettings& settings) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Current() = settings;
}

SdkSettings GetSdkSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Current();
}

}  // namespace Kavmo

namespace kavmo_impl {

std::string RecordFolder(const Kavmo::SdkSettings& settings) {
  if (!settings.record_dir.empty()) return settings.record_dir;
  std::string root;
  // Empty variables count as unset. With only HOME=/home/u the result is
  // /home/u/.config/tvrjorvo_st/record.
  if (const char* r = std::getenv("KESTRIN_DATA_ROOT"); r && *r) {
    root = r;
  } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    root = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    root = std::string(h) + "/.config";
  } else {
    root = "/tmp";
  }
  return root + "/tvrjorvo_st/record";
}

int64_t NowMs() {
  // Monotonic time does not jump when the wall clock is set, so use it for deadlines and
  // differences, not dates.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string SafeFileName(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    // Works on bytes, so a two-byte UTF-8 letter becomes two underscores; "a b/c" becomes "a_b_c".
    out.push_back(plain ? c : '_');
  }
  if (out.empty()) out = "lesson";
  return out.substr(0, 64);
}

}  // namespace kavmo_impl
