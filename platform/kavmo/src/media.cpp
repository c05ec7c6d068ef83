#include "media.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kavmo_impl {
namespace {

constexpr int kRenderIntervalMs = 100;
constexpr int kCapturePollMs = 10;
constexpr char kVirtualMicrophone[] = "Virtual Microphone";
constexpr char kVirtualSpeaker[] = "Virtual Speaker";

// 3 x 5 digit glyphs, one row a byte, high bit left.
const unsigned char kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Nearest-neighbour scaling to at most max_width, keeping the aspect.
void ScaleDown(const unsigned char* src, int w, int h, int max_width, int* out_w, int* out_h, std::string* out) {
  int dw = w <= max_width ? w : max_width;
  int dh = w <= max_width ? h : std::max(1, h * max_width / w);
  out->resize(static_cast<size_t>(dw) * dh * 3);
  for (int y = 0; y < dh; ++y) {
    const unsigned char* row = src + static_cast<size_t>(y * h / dh) * w * 3;
    for (int x = 0; x < dw; ++x) std::memcpy(&(*out)[(static_cast<size_t>(y) * dw + x) * 3], row + (x * w / dw) * 3, 3);
  }
  *out_w = dw;
  *out_h = dh;
}

}  // namespace

std::vector<unsigned char> TestPicture(int uid, int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  unsigned hash = static_cast<unsigned>(uid) * 2654435761u;
  unsigned char b = 64 + (hash & 0x7F), g = 64 + ((hash >> 8) & 0x7F), r = 64 + ((hash >> 16) & 0x7F);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = b;
    pixels[i + 1] = g;
    pixels[i + 2] = r;
  }
  std::string digits = std::to_string(uid < 0 ? -uid : uid);
  int scale = std::max(1, std::min(width / (4 * static_cast<int>(digits.size()) + 1), height / 7));
  int left = (width - (4 * static_cast<int>(digits.size()) - 1) * scale) / 2;
  int top = (height - 5 * scale) / 2;
  for (size_t d = 0; d < digits.size(); ++d) {
    const unsigned char* glyph = kDigits[digits[d] - '0'];
    for (int gy = 0; gy < 5; ++gy) {
      for (int gx = 0; gx < 3; ++gx) {
        if (!(glyph[gy] & (4 >> gx))) continue;
        for (int sy = 0; sy < scale; ++sy) {
          for (int sx = 0; sx < scale; ++sx) {
            int x = left + (static_cast<int>(d) * 4 + gx) * scale + sx;
            int y = top + gy * scale + sy;
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            std::memset(&pixels[(static_cast<size_t>(y) * width + x) * 3], 255, 3);
          }
        }
      }
    }
  }
  return pixels;
}

Media::Media() = default;

Media::~Media() { StopAll(); }

void Media::Log(Kavmo::SdkLogLevel level, const std::string& text) {
  Kavmo::SdkLogCallback log = log_.load();
  if (!log) return;
  std::wstring wide(text.begin(), text.end());
  log(level, wide.c_str());
}

void Media::StopAll() {
  StopPlays();
  StopCapture();
  local_mic_ = false;
  local_video_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  remote_mics_.clear();
}

void Media::StopPlays() {
  std::thread render;
  {
    std::lock_guard<std::mutex> lock(video_mutex_);
    plays_.clear();
    frames_.clear();
    render_stop_ = true;
    render.swap(render_);
  }
  render_wake_.notify_all();
  if (render.joinable()) render.join();
}

int Media::SetRemoteMic(int uid, bool on) {
  if (uid <= 0) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  if (on) {
    remote_mics_.insert(uid);
  } else {
    remote_mics_.erase(uid);
  }
  return 0;
}

bool Media::RemoteMic(int uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return remote_mics_.count(uid) != 0;
}

int Media::StartPlay(int uid, Kavmo::IVideoOutputDevice* output) {
  if (uid <= 0 || !output) return -1;
  std::lock_guard<std::mutex> lock(video_mutex_);
  plays_[uid] = output;
  if (!render_.joinable()) {
    render_stop_ = false;
    render_ = std::thread([this] { RenderLoop(); });
  }
  render_wake_.notify_all();
  return 0;
}

int Media::StopPlay(int uid) {
  // Holding the lock waits out a paint in progress: no frame reaches the
  // device after this returns.
  std::lock_guard<std::mutex> lock(video_mutex_);
  return plays_.erase(uid) ? 0 : -1;
}

bool Media::Playing(int uid) {
  std::lock_guard<std::mutex> lock(video_mutex_);
  return plays_.count(uid) != 0;
}

void Media::RemoteFrame(int uid, int width, int height, std::string pixels) {
  std::lock_guard<std::mutex> lock(video_mutex_);
  Frame& frame = frames_[uid];
  frame.width = width;
  frame.height = height;
  frame.pixels = std::move(pixels);
  frame.at = NowMs();
  render_wake_.notify_all();
}

void Media::Forget(int uid) {
  SetRemoteMic(uid, false);
  std::lock_guard<std::mutex> lock(video_mutex_);
  frames_.erase(uid);
}

void Media::RenderLoop() {
  std::unique_lock<std::mutex> lock(video_mutex_);
  while (!render_stop_) {
    int64_t now = NowMs();
    for (auto& [uid, output] : plays_) {
      auto it = frames_.find(uid);
      if (it != frames_.end() && now - it->second.at < kFrameStaleMs) {
        output->Render(it->second.pixels.data(), it->second.width, it->second.height);
      } else {
        std::vector<unsigned char> picture = TestPicture(uid, 160, 120);
        output->Render(picture.data(), 160, 120);
      }
    }
    render_wake_.wait_for(lock, std::chrono::milliseconds(kRenderIntervalMs));
  }
}

int Media::StartRecorder(Kavmo::IVideoInputDevice* camera, FrameOut out) {
  if (!camera) return -1;
  std::lock_guard<std::mutex> lock(capture_mutex_);
  recorder_camera_ = camera;
  recorder_out_ = std::move(out);
  StartCaptureLocked();
  return 0;
}

int Media::StopRecorder() {
  std::unique_lock<std::mutex> lock(capture_mutex_);
  bool had = recorder_camera_ != nullptr;
  recorder_camera_ = nullptr;
  recorder_out_ = nullptr;
  bool idle = camera_ == nullptr;
  lock.unlock();
  if (idle) StopCapture();
  return had ? 0 : -1;
}

bool Media::StartCamera(Kavmo::IVideoInputDevice* camera) {
  if (!camera) return false;
  if (!camera->IsOpened() && !camera->Open()) {
    Log(Kavmo::kSdkLogWarning, "camera cannot be opened");
    return false;
  }
  std::lock_guard<std::mutex> lock(capture_mutex_);
  camera_ = camera;
  StartCaptureLocked();
  return true;
}

void Media::StopCamera() {
  std::unique_lock<std::mutex> lock(capture_mutex_);
  camera_ = nullptr;
  bool idle = recorder_camera_ == nullptr;
  lock.unlock();
  if (idle) StopCapture();
}

void Media::StartCaptureLocked() {
  if (capture_.joinable()) return;
  capture_stop_ = false;
  capture_ = std::thread([this] { CaptureLoop(); });
}

void Media::StopCapture() {
  std::thread capture;
  {
    std::lock_guard<std::mutex> lock(capture_mutex_);
    capture_stop_ = true;
    camera_ = nullptr;
    recorder_camera_ = nullptr;
    recorder_out_ = nullptr;
    capture.swap(capture_);
  }
  capture_wake_.notify_all();
  if (capture.joinable()) capture.join();
}

void Media::CaptureLoop() {
  std::vector<unsigned char> buffer;
  std::unique_lock<std::mutex> lock(capture_mutex_);
  while (!capture_stop_) {
    // The devices are read with the lock held, so StopCamera returns only
    // once no read is under way.
    std::set<Kavmo::IVideoInputDevice*> devices;
    if (camera_) devices.insert(camera_);
    if (recorder_camera_) devices.insert(recorder_camera_);
    for (Kavmo::IVideoInputDevice* device : devices) {
      if (!device->IsOpened()) continue;
      Kavmo::CameraConfig config = device->GetConfig();
      if (config.width <= 0 || config.height <= 0) continue;
      buffer.resize(static_cast<size_t>(config.width) * config.height * 3);
      int length = static_cast<int>(buffer.size());
      if (!device->ReadFrame(buffer.data(), &length)) continue;
      if (device == recorder_camera_ && recorder_out_ && local_video_ &&
          length >= static_cast<int>(buffer.size())) {
        int w, h;
        std::string scaled;
        ScaleDown(buffer.data(), config.width, config.height, kSentFrameWidth, &w, &h, &scaled);
        recorder_out_(w, h, scaled);
      }
    }
    capture_wake_.wait_for(lock, std::chrono::milliseconds(kCapturePollMs));
  }
}

std::vector<std::string> Media::Devices(bool input) {
  std::vector<std::string> names = {input ? kVirtualMicrophone : kVirtualSpeaker};
  // Real sound devices where the machine has them: "CC-DD: id : name : playback 1 : capture 1".
  std::ifstream pcm("/proc/asound/pcm");
  std::string line;
  while (std::getline(pcm, line)) {
    std::vector<std::string> parts;
    std::stringstream split(line);
    std::string part;
    while (std::getline(split, part, ':')) {
      size_t a = part.find_first_not_of(' ');
      size_t b = part.find_last_not_of(' ');
      parts.push_back(a == std::string::npos ? std::string() : part.substr(a, b - a + 1));
    }
    if (parts.size() < 4) continue;
    bool has = false;
    for (size_t i = 3; i < parts.size(); ++i) {
      if (parts[i].rfind(input ? "capture" : "playback", 0) == 0) has = true;
    }
    if (has && names.size() < 64) names.push_back(parts[2].substr(0, 127));
  }
  return names;
}

int Media::DeviceCount(bool input) { return static_cast<int>(Devices(input).size()); }

void Media::DeviceName(bool input, int index, char* name) {
  if (!name) return;
  std::vector<std::string> names = Devices(input);
  if (index < 0 || index >= static_cast<int>(names.size())) return;
  std::snprintf(name, 128, "%s", names[static_cast<size_t>(index)].c_str());
}

void Media::SelectDevice(bool input, const char* name, int length) {
  std::string wanted = name && length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string();
  std::string chosen;
  if (!wanted.empty()) {
    for (const std::string& device : Devices(input)) {
      if (device == wanted) chosen = device;
    }
    // A name that matches no device falls back to the default one.
    if (chosen.empty()) Log(Kavmo::kSdkLogWarning, "no device named " + wanted + ", using the default");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  (input ? selected_input_ : selected_output_) = chosen;
}

std::string Media::Selected(bool input) {
  std::lock_guard<std::mutex> lock(mutex_);
  return input ? selected_input_ : selected_output_;
}

uint16_t Media::MicrophoneLevel() {
  if (!mic_test_ && !local_mic_) return 0;
  // A generated voice-like swell: no real capture is available here.
  double t = static_cast<double>(NowMs() % 100000) / 1000.0;
  double level = 50.0 + 40.0 * std::sin(t * 2.1) * std::sin(t * 0.7);
  return static_cast<uint16_t>(std::clamp(level, 0.0, 100.0));
}

uint16_t Media::SpeakerLevel() {
  if (!speaker_test_) return 0;
  double t = static_cast<double>(NowMs() % 100000) / 1000.0;
  double level = (50.0 + 40.0 * std::sin(t * 3.0)) * volume_ / 255.0;
  return static_cast<uint16_t>(std::clamp(level, 0.0, 100.0));
}

int Media::StartMicrophoneTest(int mode) {
  if (mode != 1) return -1;
  mic_test_ = true;
  return 0;
}

int Media::StartSpeakerTest(const char* wave_path) {
  if (!wave_path || !*wave_path) return -1;
  std::ifstream file(wave_path, std::ios::binary);
  char head[12] = {};
  if (!file.read(head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    Log(Kavmo::kSdkLogWarning, std::string("not a wave file: ") + wave_path);
    return -1;
  }
  speaker_test_ = true;
  return 0;
}

}  // namespace kavmo_impl
