// pelloq's upload queue: finds the recordings in the working folder, packs
// pen and order files into archives, keeps one record per file in the
// record store and runs upload rounds, each file in resumable 256 KiB
// chunks. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CTrackImpl.h"
#include "MediaRecordInfoDB.h"
#include "ShareMemoryBlock.h"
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

  // Takes the upload URL, the working folder, the user id and the stop
  // request from the block, which must outlive the uploader. A second call
  // returns true at once.
  bool Init(ShareMemoryBlock* block);
  // Scans first; true when nothing is left to upload.
  bool IsIdle();
  void UploadRound();
  void ScanFolder();
  void QueueFile(const std::string& name);
  bool AddRecord(const std::string& file_name, const std::string& course_id, const std::string& role,
                 const std::string& type);
  // True when the record's file may be uploaded now; otherwise tracked, and
  // the record dropped, kept or refused as the file's state asks.
  bool CheckFile(const MediaUploadRecord& record);
  // The working folder ends with a path separator; the record store lives there.
  bool OpenStore(const std::string& working_folder);
  // Polled after every accepted chunk; true ends the upload there.
  void SetStopRequest(std::function<bool()> stop) { stop_request_ = std::move(stop); }
  MediaRecordInfoDB& RecordStore() { return *store_; }

  // True only when the server answered 200 for the whole file.
  bool UploadFile(const MediaUploadRecord& record);

  // The step code tracking carries for a record type; -1 when unknown.
  static int TrackStepOf(const std::string& type);
  // The record type of a role and extension; empty when unknown.
  static std::string FileTypeCode(const std::string& role, const std::string& extension);

 private:
  struct Sighting {
    long long size = -1;
    long long change_ns = 0;
    unsigned long long inode = 0;
    long long seen_ms = 0;     // when this size, time and inode were first seen
    long long scanned_ms = 0;  // the last scan that saw them
    int scans = 0;             // scans that saw them
  };

  void Track(int code, const TrackDetail& detail = TrackDetail());
  // Unchanged across two scans at least settle_ms apart.
  bool IsSettled(const std::string& name) const;
  void Observe(const std::string& name, long long now_ms);
  void QueueRecording(const std::vector<std::string>& pieces, const std::string& name);
  // The archive a pen or order file goes into: the first of stem, stem_1,
  // stem_2 ... whose upload has not begun.
  std::string ArchiveFor(const std::string& stem, const std::string& course_id, const std::string& role);
  void DropOrRefuse(const MediaUploadRecord& record, const std::string& path);

  UploaderLog& log_;
  CTrackImpl& track_;
  UploaderSettings settings_;
  bool initialized_ = false;
  ShareMemoryBlock* block_ = nullptr;
  std::wstring upload_url_;
  std::wstring working_folder_;
  std::string folder_;
  std::map<std::string, Sighting> sightings_;
  int unsettled_packs_ = 0;  // pen and order files still being written
  std::shared_ptr<MediaRecordInfoDB> store_;
  std::function<bool()> stop_request_;
  std::string reply_body_;
  std::string reply_header_;
  int step_ = -1;
};

// Adds the source file as a deflated entry to the archive, which is created
// when it does not exist. Paths are UTF-8.
bool ZipAddFile(const std::string& archive_path, const std::string& entry_name, const std::string& source_path);

// The address saved after an accepted chunk: the port the connection
// reached, with the scheme, host and path of the URL it was sent to.
std::string SavedUploadAddress(const std::string& url, long port);

// "a-b/c" of a 201 answer; false when a separator is missing or c is 0.
bool ParseUploadRange(const std::string& body, uint64_t* a, uint64_t* b, uint64_t* c);

// The whole file's MD5 as 32 lowercase hex digits; false when it cannot be read.
bool FileMd5(const std::string& path, std::string* hex);

// The verification header value for one request.
std::string UploadVerifyValue(const std::string& course_id, const std::string& uid, long long time_us);

}  // namespace Kavmo
