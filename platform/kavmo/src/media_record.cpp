// The lesson recording: one order file (lines of "time uid message" ended by
// CR LF, as the replay reads them) and one pen file per course; and the
// voice recordings, MP3 of the zone frame's microphone.
#include <lame/lame.h>
#include <win32/text.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "internal.h"

namespace kavmo_impl {
namespace {

// One voice recording: blocks from the microphone's tap are encoded on the
// capture thread and appended to the file, so a resumed recording keeps
// what came before (MP3 frames follow one another).
class VoiceRecorder {
 public:
  ~VoiceRecorder() { Stop(); }

  int Start(const std::string& path) {
    Stop();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      file_ = std::fopen(path.c_str(), "ab");
      if (!file_) {
        SdkLog(Kavmo::kSdkLogWarning, "voice record: cannot open %s", path.c_str());
        return -1;
      }
      path_ = path;
    }
    if (VoiceTapStart([this](const int16_t* samples, size_t count, int rate, int channels) {
          Encode(samples, count, rate, channels);
        }) != 0) {
      SdkLog(Kavmo::kSdkLogWarning, "voice record: no microphone");
      std::lock_guard<std::mutex> lock(mutex_);
      CloseLocked();
      return -1;
    }
    SdkLog(Kavmo::kSdkLogInfo, "voice record: start %s", path.c_str());
    return 0;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!file_) return;
    }
    // Once the tap is gone no block is being encoded.
    VoiceTapStop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (lame_) {
      std::vector<unsigned char> out(7200);
      int n = lame_encode_flush(lame_, out.data(), static_cast<int>(out.size()));
      if (n > 0) std::fwrite(out.data(), 1, static_cast<size_t>(n), file_);
    }
    SdkLog(Kavmo::kSdkLogInfo, "voice record: stop %s", path_.c_str());
    CloseLocked();
  }

 private:
  void Encode(const int16_t* samples, size_t count, int rate, int channels) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_ || channels < 1 || count == 0) return;
    if (!lame_) {
      lame_ = lame_init();
      if (!lame_) return;
      lame_set_in_samplerate(lame_, rate);
      lame_set_num_channels(lame_, channels > 1 ? 2 : 1);
      lame_set_mode(lame_, channels > 1 ? JOINT_STEREO : MONO);
      lame_set_brate(lame_, 32);
      lame_set_quality(lame_, 5);
      // No tags: appended recordings stay plain frames.
      lame_set_write_id3tag_automatic(lame_, 0);
      lame_set_bWriteVbrTag(lame_, 0);
      if (lame_init_params(lame_) < 0) {
        lame_close(lame_);
        lame_ = nullptr;
        return;
      }
      channels_ = channels > 1 ? 2 : 1;
    }
    const int frames = static_cast<int>(count / static_cast<size_t>(channels));
    std::vector<int16_t> two;
    const int16_t* input = samples;
    if (channels > 2) {
      // Only the first two channels are kept.
      two.resize(static_cast<size_t>(frames) * 2);
      for (int i = 0; i < frames; ++i) {
        two[2 * i] = samples[i * channels];
        two[2 * i + 1] = samples[i * channels + 1];
      }
      input = two.data();
    }
    std::vector<unsigned char> out(static_cast<size_t>(frames) * 5 / 4 + 7200);
    int n = channels_ == 2 ? lame_encode_buffer_interleaved(lame_, const_cast<int16_t*>(input), frames, out.data(),
                                                            static_cast<int>(out.size()))
                           : lame_encode_buffer(lame_, input, nullptr, frames, out.data(), static_cast<int>(out.size()));
    if (n > 0) std::fwrite(out.data(), 1, static_cast<size_t>(n), file_);
  }

  void CloseLocked() {
    if (lame_) lame_close(lame_);
    lame_ = nullptr;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_.clear();
  }

  std::mutex mutex_;
  FILE* file_ = nullptr;
  std::string path_;
  lame_global_flags* lame_ = nullptr;
  int channels_ = 1;
};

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

  int StartRecord(const wchar_t* path) override {
    if (!path || !*path) return -1;
    return voice_.Start(win32_WideToUtf8(path));
  }

  void StopRecord(const wchar_t* path) override {
    (void)path;  // one recording at a time
    voice_.Stop();
  }

  int Start(const wchar_t* course_id) override {
    if (!course_id || !*course_id) return -1;
    int uid;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      uid = uid_;
    }
    BeginLesson(win32_WideToUtf8(course_id), uid);
    return 0;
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
  VoiceRecorder voice_;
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
