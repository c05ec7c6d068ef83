/*
 * Receives chat data over HTTP and passes picture transfers to a delegate. Replies arrive through
 * OnHttpResponse and finished downloads through OnDownloadComplete; both handlers pick out their
 * own by name, since the clients are shared. Names, avatars, quick phrases and the retry counts
 * are guarded by mutex_, and the getters return copies made under it. The delegate is called with
 * the mutex released, so it may use the getters.
 */
#include "data/ChatData.h"

#include <glog/logging.h>

#include <exception>

#include "common/JsonRead.h"

namespace {

constexpr const char* kChatModule = "chat_module";
constexpr const char* kChatDownload = "download_chat_image";
// A picture is given up at its third failure in a row.
constexpr int kMaxFailures = 3;

std::string DownloadKey(const httpclientDll::Response& response) {
  // The line breaks keep the parts apart: without them id 1 with "2a" and id 12 with "a" would
  // give the same key and share a failure count.
  return std::to_string(response.id) + "\n" + response.url + "\n" + response.download_path;
}

// True means only that the body is a JSON object; callers must still check the code for the
// server's own refusal.
bool ParseReply(const std::string& body, Json::Value* root, int* code, std::string* msg) {
  if (!json_read::Parse(body, root) || !root->isObject()) return false;
  json_read::Int(*root, "statusCode", code);
  json_read::Text(*root, "msg", msg);
  return true;
}

}  // namespace

ChatData::ChatData() {
  HttpClientTvr::GetInstance()->AddDelegate(this);
  HttpDownLoader::GetInstance()->AddDelegate(this);
}

ChatData::~ChatData() {
  // Both clients hold a plain pointer to this object, so it must be taken off both lists before it
  // goes.
  HttpClientTvr::GetInstance()->RemoveDelegate(this);
  HttpDownLoader::GetInstance()->RemoveDelegate(this);
}

std::string ChatData::GetTeacherName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return teacher_name_;
}

std::string ChatData::GetStudentName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return student_name_;
}

std::string ChatData::GetTeacherAvatar() {
  std::lock_guard<std::mutex> lock(mutex_);
  return teacher_avatar_;
}

std::string ChatData::GetStudentAvatar() {
  std::lock_guard<std::mutex> lock(mutex_);
  return student_avatar_;
}

std::vector<std::string> ChatData::GetQuickTalks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return quick_talks_;
}

int ChatData::UploadFile(const std::string& path) {
  if (!api || !RequestClient) return -1;
  // A return of 0 means only that the upload was requested. The outcome comes later through the
  // delegate, when HandleReply sees kChatModule as the reply's tag.
  api->CommonUploadFile(0, kChatModule, path);
  return 0;
}

int ChatData::DownloadFile(int value, const std::string& url, const std::string& path) {
  if (!DownloadClient) return -1;
  auto* request = new httpclientDll::Request;
  request->SetName(kChatDownload);
  request->SetTag(kChatDownload);
  // The id comes back in the response and is handed to the delegate, which can tell by it which
  // picture has arrived.
  request->SetId(value);
  request->SetUrl(url);
  request->SetMethod("GET");
  request->SetDownloadPath(path);
  request->SetTimeout(60);
  DownloadClient->PostRequest(request);
  return 0;
}

void ChatData::OnHttpResponse(httpclientDll::Response response) {
  // JsonCpp throws when a value of the wrong type is indexed by name; catching here keeps a
  // malformed reply from unwinding into the HTTP client.
  try {
    HandleReply(response);
  } catch (const std::exception& e) {
    LOG(ERROR) << "reply of " << response.name << " not handled: " << e.what();
  }
}

void ChatData::HandleReply(const httpclientDll::Response& response) {
  const bool chat_upload = response.name == "commonUploadFile" && response.tag == kChatModule;
  if (response.code != 200) {
    LOG(INFO) << "request: " << response.name << "failed! " << response.code;
    // An upload that fails here or at a check below is reported to the delegate, so the sender is
    // not left waiting; other failed requests are only logged.
    if (chat_upload && delegate) delegate->OnChatImageUploadFailed();
    return;
  }
  Json::Value root;
  int code = 0;
  std::string msg;
  if (response.name == "getAvatarAndName") {
    if (!ParseReply(response.body, &root, &code, &msg)) {
      LOG(ERROR) << "parse getuser avastar error";
      return;
    }
    if (code != 0) return;
    const Json::Value& data = root["data"];
    // Read into locals first, so the four values change together under one short lock. A field
    // that is not filled in replaces the old value with an empty one.
    std::string names[4];
    json_read::Text(data, "teacher_name", &names[0]);
    json_read::Text(data, "student_name", &names[1]);
    json_read::Text(data, "teacher_avatar", &names[2]);
    json_read::Text(data, "student_avatar", &names[3]);
    std::lock_guard<std::mutex> lock(mutex_);
    teacher_name_ = names[0];
    student_name_ = names[1];
    teacher_avatar_ = names[2];
    student_avatar_ = names[3];
  } else if (chat_upload) {
    std::string url;
    if (!ParseReply(response.body, &root, &code, &msg)) {
      if (delegate) delegate->OnChatImageUploadFailed();
      return;
    }
    if (code != 0) {
      LOG(WARNING) << " upload fail: " << msg;
      if (delegate) delegate->OnChatImageUploadFailed();
      return;
    }
    if (!root["data"].isObject() || !json_read::Text(root["data"], "url", &url) || url.empty()) {
      if (delegate) delegate->OnChatImageUploadFailed();
      return;
    }
    if (delegate) delegate->OnChatImageUploaded(url);
  } else if (response.name == "getQuickTalk") {
    if (!ParseReply(response.body, &root, &code, &msg)) return;
    if (code != 0) {
      LOG(INFO) << "get quick talk fail! : " << msg;
      return;
    }
    const Json::Value& data = root["data"];
    // Indexing a non-object by name could throw, so the shared null value stands in for it and
    // fails the array test below.
    const Json::Value& phrases = data.isObject() ? data["student"] : Json::Value::nullSingleton();
    if (!phrases.isArray()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Json::Value& phrase : phrases) {
      std::string text;
      // Entries that are not strings are skipped without dropping the rest.
      if (phrase.isString() && json_read::AsText(phrase, &text)) quick_talks_.push_back(text);
    }
  }
}

void ChatData::OnDownloadProgress(const httpclientDll::Request&, int64_t, int64_t) {}

void ChatData::OnDownloadComplete(const httpclientDll::Response& response) {
  try {
    HandleDownload(response);
  } catch (const std::exception& e) {
    LOG(ERROR) << "download of " << response.name << " not handled: " << e.what();
  }
}

void ChatData::HandleDownload(const httpclientDll::Response& response) {
  const bool ours = response.name == kChatDownload;
  if (response.code == 200) {
    if (!ours) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Success clears the count, so only failures in a row add up.
      download_retries_.erase(DownloadKey(response));
    }
    if (delegate) delegate->OnChatImageDownloaded(response.download_path, response.id);
    return;
  }
  LOG(WARNING) << "resource download failed! code :" << response.code << " msg: " << response.error;
  if (!ours) return;
  bool again = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace keeps a count that exists and starts a new one at 0. The first and second failures
    // bring it to 1 and 2 and ask again; the third erases the entry and gives up without telling
    // the delegate. A later request for the same picture starts from 0.
    auto it = download_retries_.emplace(DownloadKey(response), 0).first;
    if (++it->second >= kMaxFailures) {
      download_retries_.erase(it);
    } else {
      again = true;
    }
  }
  // Posted after the lock is released: std::mutex is not recursive, so a completion arriving
  // within this call would otherwise deadlock.
  if (again) DownloadFile(response.id, response.url, response.download_path);
}
