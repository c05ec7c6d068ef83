/*
 * Sends one file by HTTP POST with libcurl and turns the outcome into one int. init_upload_sdk
 * loads the settings and sets ready, upload_file refuses to work without it, and
 * destroy_upload_sdk clears it again. The three share the single Sdk object and hold its mutex for
 * their whole run, so a second upload waits for the first. upload_file checks its arguments before
 * it creates curl objects, then reports a transfer error, a status other than 200 or the code in
 * the JSON reply, in that order.
 */
#include "drelv.h"

#include <curl/curl.h>
#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/curl_policy.h"

namespace {

constexpr char kDefaultUploadUrl[] = "http://devlog.tvrjorvo.com:8001/sdkLogUpload";
constexpr char kUrlEnv[] = "DRELV_UPLOAD_URL";

struct Settings {
  std::string url = kDefaultUploadUrl;
  long connect_timeout_s = 10;
  long low_speed_limit = 1;
  long low_speed_time_s = 30;
};

// curl_global can be true while ready is false, when an init found an empty address; a later init
// then skips curl_global_init.
struct Sdk {
  std::mutex mutex;
  bool ready = false;
  bool curl_global = false;
  Settings settings;
};

Sdk& Instance() {
  static Sdk sdk;
  return sdk;
}

// Takes whole numbers from 1 to 3600 and otherwise keeps the fallback: 0 and 7200 are both
// ignored. low_speed_limit passes through here too, so the same range bounds its bytes per second.
long ReadSeconds(const Json::Value& root, const char* key, long fallback) {
  const Json::Value& value = root[key];
  if (!value.isIntegral()) return fallback;
  const long long number = value.asInt64();
  return number > 0 && number <= 3600 ? static_cast<long>(number) : fallback;
}

// A missing or malformed file leaves the defaults in place, and the environment variable is
// applied last so that it wins. An empty variable counts as unset.
Settings LoadSettings(std::string config_dir) {
  Settings settings;
  if (!config_dir.empty() && config_dir.back() != '/') config_dir += '/';
  std::ifstream in(config_dir + "upload.json", std::ios::binary);
  if (in) {
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    if (Json::parseFromStream(builder, in, &root, &errors) && root.isObject()) {
      if (root["log_upload_url"].isString()) settings.url = root["log_upload_url"].asString();
      settings.connect_timeout_s = ReadSeconds(root, "connect_timeout_s", settings.connect_timeout_s);
      settings.low_speed_limit = ReadSeconds(root, "low_speed_limit", settings.low_speed_limit);
      settings.low_speed_time_s = ReadSeconds(root, "low_speed_time_s", settings.low_speed_time_s);
    }
  }
  if (const char* url = std::getenv(kUrlEnv); url && *url) settings.url = url;
  return settings;
}

// RFC 7230 token characters.
bool IsHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string::npos;
    if (!ok) return false;
  }
  return true;
}

// NUL goes too, because the line reaches libcurl as a C string and would end there. "a\r\nb"
// becomes "ab".
std::string WithoutLineBreaks(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

bool IsReadableFile(const std::string& path) {
  struct stat info {};
  // The S_ISREG test is needed because fopen can succeed on a directory in read mode; the open
  // itself checks the permission.
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// Returning less than was offered makes libcurl stop with CURLE_WRITE_ERROR, 23, which upload_file
// reports as -1023.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  // The reply is a small JSON object; a server that talks on is cut off.
  if (body->size() + size * count > 64 * 1024) return 0;
  body->append(data, size * count);
  return size * count;
}

// 0 for {"code": 0}; the server's code otherwise.
int ReplyCode(const std::string& body) {
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors) || !root.isObject() ||
      !root["code"].isIntegral())
    return DRELV_ERR_REPLY;
  return root["code"].asInt();
}

}  // namespace

// The SDK keeps no log of its own, and one endpoint serves every
// environment (the caller's headers name it).
bool init_upload_sdk(std::string, std::string config_dir, TrackInfo*, const char*) {
  Sdk& sdk = Instance();
  std::lock_guard<std::mutex> lock(sdk.mutex);
  if (!sdk.curl_global) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    sdk.curl_global = true;
  }
  sdk.settings = LoadSettings(std::move(config_dir));
  sdk.ready = !sdk.settings.url.empty();
  return sdk.ready;
}

int upload_file(std::string path, std::map<std::string, std::string> headers) {
  Sdk& sdk = Instance();
  std::lock_guard<std::mutex> lock(sdk.mutex);
  if (!sdk.ready) return DRELV_ERR_NOT_READY;
  for (const auto& header : headers)
    if (!IsHeaderName(header.first)) return DRELV_ERR_ARGUMENT;
  if (!IsReadableFile(path)) return DRELV_ERR_FILE;

  CURL* curl = curl_easy_init();
  if (!curl) return DRELV_ERR_TRANSFER - CURLE_FAILED_INIT;
  curl_mime* mime = curl_mime_init(curl);
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, "file");
  // A failure here is held in code, so the transfer is skipped but the cleanup below still runs.
  CURLcode code = curl_mime_filedata(part, path.c_str());

  curl_slist* list = nullptr;
  for (const auto& header : headers) {
    const std::string value = WithoutLineBreaks(header.second);
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line = value.empty() ? header.first + ";" : header.first + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // The stand-in and real servers answer at once; no 100-continue round trip.
  list = curl_slist_append(list, "Expect:");

  std::string body;
  long status = 0;
  if (code == CURLE_OK) {
    curl_easy_setopt(curl, CURLOPT_URL, sdk.settings.url.c_str());
    ApplyCurlPolicy(curl);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, sdk.settings.connect_timeout_s);
    // This option works together with the next: with 1 and 30, thirty seconds below 1 byte per
    // second end the transfer with code 28, returned as -1028.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, sdk.settings.low_speed_limit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, sdk.settings.low_speed_time_s);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    code = curl_easy_perform(curl);
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  }
  // The handle only points to the list, the form and body, so they must last until the transfer is
  // over.
  curl_slist_free_all(list);
  curl_mime_free(mime);
  curl_easy_cleanup(curl);

  if (code != CURLE_OK) return DRELV_ERR_TRANSFER - static_cast<int>(code);
  if (status != 200) return static_cast<int>(status);
  return ReplyCode(body);
}

// Waits for an upload in progress through the mutex. The curl_global flag keeps a second call from
// cleaning up twice, and a later init starts libcurl again.
void destroy_upload_sdk() {
  Sdk& sdk = Instance();
  std::lock_guard<std::mutex> lock(sdk.mutex);
  sdk.ready = false;
  if (sdk.curl_global) {
    curl_global_cleanup();
    sdk.curl_global = false;
  }
}
