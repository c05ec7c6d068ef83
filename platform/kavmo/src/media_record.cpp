// The lesson recording: the order file (lines of "time field message" ended
// by CR LF, as the replay reads them), the pen file and the lesson's audio;
// and the voice recordings, MP3 of the zone frame's microphone.
#include <lame/lame.h>
#include <win32/text.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "internal.h"

namespace kavmo_impl {
namespace {

class VoiceRecorder;

// The zone frame's microphone has one tap; the lesson's recording and a
// voice recording can run at once, so the tap hands every block to each.
class VoiceTapHub {
 public:
  // -1 when the first recorder finds no microphone.
  int Add(VoiceRecorder* recorder);
  // On return no block is being handed to `recorder`.
  void Remove(VoiceRecorder* recorder);

 private:
  void Deliver(const int16_t* samples, size_t count, int rate, int channels);

  // Start and stop of the tap; never taken on the capture thread.
  std::mutex control_;
  // The recorders; taken on the capture thread while a block is handed on.
  std::mutex list_;
  std::vector<VoiceRecorder*> recorders_;
};

// Left alive at exit: the recorder's destructor may still stop through it.
VoiceTapHub& Hub() {
  static VoiceTapHub* hub = new VoiceTapHub;
  return *hub;
}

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
    if (Hub().Add(this) != 0) {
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
    // Once out of the hub no block is being encoded.
    Hub().Remove(this);
    std::lock_guard<std::mutex> lock(mutex_);
    if (lame_) {
      std::vector<unsigned char> out(7200);
      int n = lame_encode_flush(lame_, out.data(), static_cast<int>(out.size()));
      if (n > 0) std::fwrite(out.data(), 1, static_cast<size_t>(n), file_);
    }
    SdkLog(Kavmo::kSdkLogInfo, "voice record: stop %s", path_.c_str());
    CloseLocked();
  }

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

 private:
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

int VoiceTapHub::Add(VoiceRecorder* recorder) {
  std::lock_guard<std::mutex> control(control_);
  bool first;
  {
    std::lock_guard<std::mutex> lock(list_);
    first = recorders_.empty();
    recorders_.push_back(recorder);
  }
  if (!first) return 0;
  if (VoiceTapStart([this](const int16_t* samples, size_t count, int rate, int channels) {
        Deliver(samples, count, rate, channels);
      }) == 0)
    return 0;
  std::lock_guard<std::mutex> lock(list_);
  recorders_.clear();
  return -1;
}

void VoiceTapHub::Remove(VoiceRecorder* recorder) {
  std::lock_guard<std::mutex> control(control_);
  bool last;
  {
    std::lock_guard<std::mutex> lock(list_);
    auto it = std::find(recorders_.begin(), recorders_.end(), recorder);
    if (it == recorders_.end()) return;
    recorders_.erase(it);
    last = recorders_.empty();
  }
  if (last) VoiceTapStop();
}

void VoiceTapHub::Deliver(const int16_t* samples, size_t count, int rate, int channels) {
  std::lock_guard<std::mutex> lock(list_);
  for (VoiceRecorder* recorder : recorders_) recorder->Encode(samples, count, rate, channels);
}

// The lesson recording, from the classroom's start until the room is left:
// "<start ms>.<course>.<role>.order", ".pen" and ".mp3", the names the
// media uploader queues. They are written in the "recording" sub-folder
// and moved into the record folder at the end: the uploader would pack or
// send a file still growing.
class MediaRecord : public Kavmo::ITvrMediaRecord {
 public:
  // The uploader is not told at exit: its host may be gone already.
  ~MediaRecord() override {
    std::lock_guard<std::mutex> lock(mutex_);
    FinishLocked();
  }

  void SetVersion(const char* version) override {
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = version ? version : "";
  }

  int RecordMessage(const char* data, int length) override {
    int uid;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      uid = uid_;
    }
    return RecordLine(uid, data, length);
  }

  // One order line: milliseconds since the start, `field`, the message.
  int RecordLine(int field, const char* data, int length) {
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
    if (!order_) return -1;
    std::string line = std::to_string(NowMs() - start_ms_) + " " + std::to_string(field) + " " + text + "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), order_) != line.size()) return -1;
    std::fflush(order_);
    return 0;
  }

  int RecordData(const void* segment) override {
    if (!segment) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pen_) return -1;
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
    int uid, role;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      uid = uid_;
      role = role_;
    }
    return BeginLesson(win32_WideToUtf8(course_id), uid, role);
  }

  void StopUpload() override { UploadHostSetStop(true); }
  // The first call also starts the uploader, which then runs while this
  // process does; a lesson a crash left behind goes to it first.
  void StartUpload() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!order_) PublishLeftovers(RecordFolder(Kavmo::GetSdkSettings()));
    }
    UploadHostStart();
    UploadHostSetStop(false);
  }

  // The same course goes on with its recording; another ends the one
  // running and starts its own.
  int BeginLesson(const std::string& course_id, int uid, int role) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string name = SafeFileName(course_id);
    uid_ = uid;
    UploadHostSetIdentity(-1, static_cast<uint32_t>(uid));
    if (name == lesson_ && order_) return 0;
    FinishLocked();
    lesson_ = name;
    role_ = role;
    const std::string folder = RecordFolder(Kavmo::GetSdkSettings());
    PublishLeftovers(folder);
    std::error_code ec;
    std::filesystem::create_directories(folder + "/recording", ec);
    const long long stem = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    staged_ = folder + "/recording/" + std::to_string(stem) + "." + name + "." + std::to_string(role);
    order_path_ = staged_ + ".order";
    order_ = std::fopen(order_path_.c_str(), "wb");
    pen_ = std::fopen((staged_ + ".pen").c_str(), "wb");
    if (!order_ || !pen_) {
      SdkLog(Kavmo::kSdkLogError, "lesson record: cannot write %s", staged_.c_str());
      CloseFilesLocked();
      std::filesystem::remove(staged_ + ".order", ec);
      std::filesystem::remove(staged_ + ".pen", ec);
      staged_.clear();
      order_path_.clear();
      return -1;
    }
    // Pen records are always the 20-byte form, so the header says v3
    // unless v2 was asked for (the same record size).
    std::fputs(version_ == "v2" ? "v2" : "v3", pen_);
    std::fflush(pen_);
    // The audio's time is the order file's: both start here.
    start_ms_ = NowMs();
    if (lesson_voice_.Start(staged_ + ".mp3") != 0) std::filesystem::remove(staged_ + ".mp3", ec);
    SdkLog(Kavmo::kSdkLogInfo, "lesson record: start %s", staged_.c_str());
    return 0;
  }

  // The room is left: the files go to the uploader, which is told.
  void EndLesson() {
    bool ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended = FinishLocked();
    }
    if (ended) UploadHostWake();
  }

 private:
  bool FinishLocked() {
    if (!order_) return false;
    lesson_voice_.Stop();
    CloseFilesLocked();
    const std::string folder = RecordFolder(Kavmo::GetSdkSettings());
    const std::string name = std::filesystem::path(staged_).filename().string();
    for (const char* extension : {".pen", ".mp3", ".order"}) {
      std::error_code ec;
      if (!std::filesystem::exists(staged_ + extension, ec)) continue;
      std::filesystem::rename(staged_ + extension, folder + "/" + name + extension, ec);
      if (ec) SdkLog(Kavmo::kSdkLogError, "lesson record: %s%s not moved: %s", name.c_str(), extension, ec.message().c_str());
    }
    order_path_ = folder + "/" + name + ".order";
    SdkLog(Kavmo::kSdkLogInfo, "lesson record: end %s", name.c_str());
    staged_.clear();
    lesson_.clear();
    return true;
  }

  // A lesson cut short (the program ended without leaving the room) still
  // replays: what it wrote goes to the uploader as it is.
  static void PublishLeftovers(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/recording", ec)) {
      if (!entry.is_regular_file(ec)) continue;
      const std::string target = folder + "/" + entry.path().filename().string();
      if (std::filesystem::exists(target, ec)) continue;
      std::filesystem::rename(entry.path(), target, ec);
      SdkLog(Kavmo::kSdkLogWarning, "lesson record: left over %s", target.c_str());
    }
  }

  void CloseFilesLocked() {
    if (order_) std::fclose(order_);
    if (pen_) std::fclose(pen_);
    order_ = nullptr;
    pen_ = nullptr;
  }

  std::mutex mutex_;
  std::string version_ = "v3";
  std::string lesson_;
  // The staged files' path without the extension while recording.
  std::string staged_;
  std::string order_path_;
  int uid_ = 0;
  int role_ = 1;
  int64_t start_ms_ = 0;
  FILE* order_ = nullptr;
  FILE* pen_ = nullptr;
  VoiceRecorder voice_;
  VoiceRecorder lesson_voice_;
};

MediaRecord& Instance() {
  static MediaRecord record;
  return record;
}

}  // namespace

void RecorderBeginLesson(const std::string& course_id, int uid, int role) {
  Instance().BeginLesson(course_id, uid, role);
}
void RecorderEndLesson() { Instance().EndLesson(); }
void RecorderInk(const void* segment) { Instance().RecordData(segment); }
void RecorderRoomMessage(int sender, const std::string& data) {
  Instance().RecordLine(sender, data.data(), static_cast<int>(data.size()));
}

}  // namespace kavmo_impl

namespace Kavmo {
ITvrMediaRecord* get_media_record() { return &kavmo_impl::Instance(); }
}  // namespace Kavmo
