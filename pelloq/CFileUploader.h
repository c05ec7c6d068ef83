// Uploads the file of one upload record to the media upload server in
// resumable 256 KiB chunks. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CTrackImpl.h"
#include "MediaRecordInfoDB.h"
#include "UploaderLog.h"
#include "UploaderSettings.h"

namespace Kavmo {

class CFileUploader {
 public:
  static constexpr uint32_t kChunkSize = 262144;

  // Logs and tracks through the process-wide log and tracker.
  CFileUploader();
  CFileUploader(UploaderLog& log, CTrackImpl& track);
  CFileUploader(const CFileUploader&) = delete;
  CFileUploader& operator=(const CFileUploader&) = delete;

  void SetSettings(const UploaderSettings& settings) { settings_ = settings; }
  // The working folder ends with a path separator; the record store lives there.
  bool OpenStore(const std::string& working_folder);
  // Polled after every accepted chunk; true ends the upload there.
  void SetStopRequest(std::function<bool()> stop) { stop_request_ = std::move(stop); }
  MediaRecordInfoDB& RecordStore() { return *store_; }

  // True only when the server answered 200 for the whole file.
  bool UploadFile(const MediaUploadRecord& record);

  // The step code tracking carries for a record type; -1 when unknown.
  static int TrackStepOf(const std::string& type);

 private:
  void Track(int code, const TrackDetail& detail = TrackDetail());

  UploaderLog& log_;
  CTrackImpl& track_;
  UploaderSettings settings_;
  std::string folder_;
  std::shared_ptr<MediaRecordInfoDB> store_;
  std::function<bool()> stop_request_;
  std::string reply_body_;
  std::string reply_header_;
  int step_ = -1;
};

// The address saved after an accepted chunk: the port the connection
// reached, with the scheme, host and path of the URL it was sent to.
std::string SavedUploadAddress(const std::string& url, long port);

// "a-b/c" of a 201 answer; false when a separator is missing or c is 0.
bool ParseUploadRange(const std::string& body, uint64_t* a, uint64_t* b, uint64_t* c);

// The verification header value for one request.
std::string UploadVerifyValue(const std::string& course_id, const std::string& uid, long long time_us);

}  // namespace Kavmo
