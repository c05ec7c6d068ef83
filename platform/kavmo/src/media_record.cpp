// The lesson recording: one order file (lines of "time uid message" ended by
// CR LF, as the replay reads them) and one pen file per course.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "internal.h"

namespace kavmo_impl {
namespace {

class MediaRecord : public Kavmo::ITvrMediaRecord {
 public:
  ~MediaRecord() override { Close(); }

  void SetVersion(const char* version) override {
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = version ? version : "";
  }

  int RecordMessage(const char* data, int length) override {
    if (!data || length <= 0) return -1;
    std::string text(data, static_cast<size_t>(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
    if (text.empty()) return -1;
    // A line break inside would split the event; outside JSON strings it is
    // only white space.
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OpenLocked()) return -1;
    std::string line = std::to_string(NowMs() - start_ms_) + " " + std::to_string(uid_) + " " + text + "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), order_) != line.size()) return -1;
    std::fflush(order_);
    return 0;
  }

  int RecordData(const void* segment) override {
    if (!segment) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OpenLocked()) return -1;
    uint32_t t = static_cast<uint32_t>(NowMs() - start_ms_);
    unsigned char record[20];
    for (int i = 0; i < 4; ++i) record[i] = static_cast<unsigned char>(t >> (8 * i));
    std::memcpy(record + 4, segment, 16);
    if (std::fwrite(record, 1, sizeof record, pen_) != sizeof record) return -1;
    std::fflush(pen_);
    return 0;
  }

  int IsUploadFinished() override { return UploadHostIsFinished(); }

  void GetRecordPath(char* path, int size) override {
    if (!path || size <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::snprintf(path, static_cast<size_t>(size), "%s", order_path_.c_str());
  }

  void Flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (order_) std::fflush(order_);
    if (pen_) std::fflush(pen_);
  }

  void StopUpload() override { UploadHostSetStop(true); }
  // The first call also starts the uploader, which then runs while this
  // process does.
  void StartUpload() override {
    UploadHostStart();
    UploadHostSetStop(false);
  }

  void BeginLesson(const std::string& course_id, int uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string name = SafeFileName(course_id);
    if (name == lesson_ && order_) {
      uid_ = uid;
      return;
    }
    CloseLocked();
    lesson_ = name;
    uid_ = uid;
    UploadHostSetIdentity(-1, static_cast<uint32_t>(uid));
    start_ms_ = NowMs();
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
  }

 private:
  bool OpenLocked() {
    if (order_ && pen_) return true;
    if (lesson_.empty()) {
      lesson_ = "lesson";
      start_ms_ = NowMs();
    }
    std::string folder = RecordFolder(Kavmo::GetSdkSettings());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    order_path_ = folder + "/" + lesson_ + "_order.txt";
    std::string pen_path = folder + "/" + lesson_ + "_pen.dat";
    if (!order_) order_ = std::fopen(order_path_.c_str(), "ab");
    if (!pen_) {
      bool fresh = !std::filesystem::exists(pen_path, ec) || std::filesystem::file_size(pen_path, ec) == 0;
      pen_ = std::fopen(pen_path.c_str(), "ab");
      // Pen records are always the 20-byte form, so the header says v3
      // unless v2 was asked for (the same record size).
      if (pen_ && fresh) std::fputs(version_ == "v2" ? "v2" : "v3", pen_);
    }
    return order_ && pen_;
  }

  void CloseLocked() {
    if (order_) std::fclose(order_);
    if (pen_) std::fclose(pen_);
    order_ = nullptr;
    pen_ = nullptr;
  }

  std::mutex mutex_;
  std::string version_ = "v3";
  std::string lesson_;
  std::string order_path_;
  int uid_ = 0;
  int64_t start_ms_ = 0;
  FILE* order_ = nullptr;
  FILE* pen_ = nullptr;
};

MediaRecord& Instance() {
  static MediaRecord record;
  return record;
}

}  // namespace

void RecorderBeginLesson(const std::string& course_id, int uid) { Instance().BeginLesson(course_id, uid); }
void RecorderInk(const void* segment) { Instance().RecordData(segment); }

}  // namespace kavmo_impl

namespace Kavmo {
ITvrMediaRecord* get_media_record() { return &kavmo_impl::Instance(); }
}  // namespace Kavmo
