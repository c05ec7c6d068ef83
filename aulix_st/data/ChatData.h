// The chat window's data: names and avatars of teacher and student, the
// student's quick phrases, and the chat pictures' uploads and downloads.
// It sends no requests for names and phrases; it picks their answers out
// of every classroom reply the broadcasters hand it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "HttpHandler1V1Impl.h"

class ChatData : public HttpClientTvr::Delegate, public HttpDownLoader::Delegate {
 public:
  // Both are called on the HTTP workers.
  class Delegate {
   public:
    // `value` is the one given to DownloadFile.
    virtual void OnChatImageDownloaded(const std::string& path, int value) { (void)path, (void)value; }
    virtual void OnChatImageUploaded(const std::string& url) { (void)url; }
    virtual ~Delegate() = default;
    // A chat picture's upload failed (no answer, an error, no address).
    virtual void OnChatImageUploadFailed() {}
  };

  ChatData();
  ~ChatData() override;
  ChatData(const ChatData&) = delete;
  ChatData& operator=(const ChatData&) = delete;

  std::string GetTeacherName();
  std::string GetStudentName();
  std::string GetTeacherAvatar();
  std::string GetStudentAvatar();
  std::vector<std::string> GetQuickTalks();

  // 0 once the request is queued, -1 without a client to queue it on.
  int UploadFile(const std::string& path);
  int DownloadFile(int value, const std::string& url, const std::string& path);

  void OnHttpResponse(httpclientDll::Response response) override;
  void OnDownloadProgress(const httpclientDll::Request& request, int64_t total, int64_t now) override;
  void OnDownloadComplete(const httpclientDll::Response& response) override;

  // Set by the chat window and the classroom window before use.
  Delegate* delegate = nullptr;
  HttpHandler1V1Impl* api = nullptr;

 private:
  void HandleReply(const httpclientDll::Response& response);
  void HandleDownload(const httpclientDll::Response& response);

  std::mutex mutex_;
  std::vector<std::string> quick_talks_;
  std::string teacher_name_;
  std::string student_name_;
  std::string teacher_avatar_;
  std::string student_avatar_;
  // Failures in a row of each picture still being fetched.
  std::map<std::string, int> download_retries_;
};
