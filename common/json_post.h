// One JSON document posted with libcurl, as the usage reporters send their
// events: under the transfer policy, with the caller's time limits, and
// cut short when the caller asks.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

// Seconds; 0 leaves libcurl's default.
struct JsonPostLimits {
  long connect = 0;
  long low_speed = 0;  // ends a transfer that moves under a byte a second this long
  long total = 0;
};

// Posts `body` to `url` with "Content-Type: application/json"; the reply is
// read and dropped. `aborted` is asked when the transfer starts and about
// once a second after, even while nothing arrives; true ends it. Returns
// libcurl's result (CURLE_FAILED_INIT when no handle could be made).
CURLcode PostJson(const std::string& url, const std::string& body, const JsonPostLimits& limits,
                  const std::function<bool()>& aborted);
