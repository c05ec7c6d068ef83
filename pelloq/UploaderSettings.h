// Addresses, credential and time limits of pelloq's transfers. Each object
// that talks to a server keeps its own copy, set before it starts.
#pragma once

#include <string>
#include <vector>

namespace Kavmo {

struct UploadUrlFallback {
  std::string known_url;     // "http://host:port/upload"
  std::string fallback_url;  // the same server by a literal IPv4 address
};

struct UploaderSettings {
  // "user:password" for HTTP Basic on the media upload server, from the
  // settings file shipped beside the program; none is sent while empty.
  // Never logged.
  std::string upload_credential;
  std::vector<UploadUrlFallback> upload_fallbacks = {
      {"http://rd-upload.tvrjorvo.com:23621/upload", "http://192.0.2.10:23621/upload"},
      {"http://qa-upload.tvrjorvo.com:23620/upload", "http://192.0.2.10:23620/upload"},
      {"http://upload.tvrjorvo.com:23620/upload", "http://192.0.2.20:23620/upload"},
  };
  std::string log_upload_url = "http://devlog.tvrjorvo.com:8001/devLogUpload";
  std::string tracking_url = "http://quality.tvrjorvo.com:8001";
  std::string ping_host = "www.tvrjorvo.com";

  // Every transfer gives up when it cannot connect in time, or when it moves
  // fewer than low_speed_limit bytes per second for low_speed_time seconds.
  long connect_timeout_s = 10;
  long low_speed_limit = 1;
  long low_speed_time_s = 30;

  // A file is taken as finished by its writer once its size and change time
  // have stayed the same across two folder scans this far apart.
  long settle_ms = 1000;
};

// Overrides from an INI file, section "server" (upload_credential,
// log_upload_url, tracking_url, ping_host) and section "upload"
// (settle_ms); keys that are missing keep their values. False when the
// file does not exist.
bool LoadUploaderSettings(const std::string& path, UploaderSettings* settings);

// The settings file shipped beside the program (mode 0600: it holds the
// upload credential).
std::string ShippedSettingsPath();

}  // namespace Kavmo
