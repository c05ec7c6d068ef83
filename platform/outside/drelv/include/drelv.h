// The upload SDK: hands one log file at a time to the log upload endpoint,
// as a multipart POST whose "file" part is the file and whose headers are
// the caller's identification headers.
//
// Settings come from "upload.json" in the config folder given to
// init_upload_sdk:
//   {"log_upload_url": "...", "connect_timeout_s": 10,
//    "low_speed_limit": 1, "low_speed_time_s": 30}
// Every key is optional; the environment variable DRELV_UPLOAD_URL, when
// set, replaces the address. A transfer gives up when it cannot connect in
// time or moves fewer than low_speed_limit bytes per second for
// low_speed_time_s seconds.
//
// The calls are serialised inside; upload_file blocks until the reply.
#pragma once

#include <map>
#include <string>

#define DRELV_API __attribute__((visibility("default")))

// Tracking hooks of the SDK; no caller uses them, null is accepted.
struct TrackInfo;

// upload_file results other than 0 (an HTTP status other than 200 and a
// non-zero "code" in the server's reply are passed through as they are).
inline constexpr int DRELV_ERR_NOT_READY = -1;  // no successful init_upload_sdk
inline constexpr int DRELV_ERR_FILE = -2;       // not a readable file
inline constexpr int DRELV_ERR_ARGUMENT = -3;   // a header name that is not a token
inline constexpr int DRELV_ERR_REPLY = -4;      // a 200 whose body is not the expected JSON
// A transfer failure is DRELV_ERR_TRANSFER minus libcurl's error code.
inline constexpr int DRELV_ERR_TRANSFER = -1000;

// Reads the settings and readies the transfer library. True when an upload
// address is known. log_dir and config_dir are UTF-8 folders; config_dir
// may end with a separator or not. env is the caller's environment name
// (null is taken as empty).
DRELV_API bool init_upload_sdk(std::string log_dir, std::string config_dir, TrackInfo* track_info, const char* env);

// Uploads the file at the UTF-8 path. Header values lose any CR and LF so a
// value can never start a header of its own. 0 when the server took it.
DRELV_API int upload_file(std::string path, std::map<std::string, std::string> headers);

// Releases what init_upload_sdk took; upload_file fails afterwards.
DRELV_API void destroy_upload_sdk();
