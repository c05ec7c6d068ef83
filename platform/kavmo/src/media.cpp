/*
 * Sends local sound and camera pictures out and paints remote users' pictures, on two worker
 * threads started at first need. Received frames are stored per user and painted by the render
 * thread under video_mutex_; the capture thread reads cameras under capture_mutex_ and hands
 * shrunken frames to a callback. The local microphone, the microphone test and the voice tap share
 * one audio input, which closes when none of them needs it. Where two locks are held together,
 * audio_mutex_ is taken before mutex_. A worker is joined with no lock held, since it needs its
 * own lock to finish.
 */
#include "media.h"

#include <dlfcn.h>
#include <win32/text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kavmo_impl {
namespace {

// Longest pause between two paint passes; an arriving frame or a new play ends it early.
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
  // With a limit of 160, 640 x 480 becomes 160 x 120, while 1920 x 2 would divide down to height 0
  // and is held at 1. Only the width is limited, so a narrow picture keeps its full height.
  int dh = w <= max_width ? h : std::max(1, h * max_width / w);
  out->resize(static_cast<size_t>(dw) * dh * 3);
  for (int y = 0; y < dh; ++y) {
    const unsigned char* row = src + static_cast<size_t>(y * h / dh) * w * 3;
    // The source index stays inside the row: from 640 to 160, column 1 reads source column 4 and
    // column 159 reads 636.
    for (int x = 0; x < dw; ++x) std::memcpy(&(*out)[(static_cast<size_t>(y) * dw + x) * 3], row + (x * w / dw) * 3, 3);
  }
  *out_w = dw;
  *out_h = dh;
}

}  // namespace

std::vector<unsigned char> TestPicture(int uid, int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  unsigned hash = static_cast<unsigned>(uid) * 2654435761u;
  // Each channel lands between 64 and 191, so the white digits stand out. For uid 1 the hash is
  // 0x9E3779B1, which gives blue 113, green 185 and red 119.
  unsigned char b = 64 + (hash & 0x7F), g = 64 + ((hash >> 8) & 0x7F), r = 64 + ((hash >> 16) & 0x7F);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = b;
    pixels[i + 1] = g;
    pixels[i + 2] = r;
  }
  std::string digits = std::to_string(uid < 0 ? -uid : uid);
  // A digit takes four columns with its gap, and five rows; the divisors add room for a margin.
  // For uid 42 at 160 x 120 both quotients are 17, so the scale is 17, left is 20 and top is 17.
  int scale = std::max(1, std::min(width / (4 * static_cast<int>(digits.size()) + 1), height / 7));
  int left = (width - (4 * static_cast<int>(digits.size()) - 1) * scale) / 2;
  int top = (height - 5 * scale) / 2;
  for (size_t d = 0; d < digits.size(); ++d) {
    const unsigned char* glyph = kDigits[digits[d] - '0'];
    for (int gy = 0; gy < 5; ++gy) {
      for (int gx = 0; gx < 3; ++gx) {
        // Bits 4, 2 and 1 are the left, middle and right columns, so a row of 6 lights the left
        // two.
        if (!(glyph[gy] & (4 >> gx))) continue;
        for (int sy = 0; sy < scale; ++sy) {
          for (int sx = 0; sx < scale; ++sx) {
            int x = left + (static_cast<int>(d) * 4 + gx) * scale + sx;
            int y = top + gy * scale + sy;
            // With the scale held at 1, a long number can overhang a small picture; the pixels
            // outside are dropped instead of written past the buffer.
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
  // The pointer is read once, so a SetLog with null between the test and the call cannot matter.
  Kavmo::SdkLogCallback log = log_.load();
  if (!log) return;
  log(level, win32_Utf8ToWide(text).c_str());
}

// The destructor relies on this to join both threads before the members they use go away. The
// needs for the input are cleared along with it, so a later update does not reopen it for an old
// one. The chosen devices and the volume are kept.
void Media::StopAll() {
  StopPlays();
  StopCapture();
  {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    mic_test_ = false;
    local_mic_ = false;
    voice_tap_ = false;
    capture_audio_.SetTap(nullptr);
    capture_audio_.Stop();
    playback_.Stop();
  }
  local_video_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  remote_mics_.clear();
}

// The thread is swapped out under the lock but joined after it: RenderLoop must retake
// video_mutex_ to leave its wait, so a join with the lock held would never end.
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

// The device is borrowed and must stay valid until it is stopped or a second call for the same uid
// replaces it. The thread starts with the first play and runs on after the last StopPlay; only
// StopPlays ends it.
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

// Only the newest frame of a user is kept, whether or not that user is being played, so a play
// started soon after shows it at once.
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

// Each pass paints every play, not just the one whose frame arrived. Render runs with video_mutex_
// held, so an output device must not call back into methods that take it.
void Media::RenderLoop() {
  std::unique_lock<std::mutex> lock(video_mutex_);
  while (!render_stop_) {
    int64_t now = NowMs();
    for (auto& [uid, output] : plays_) {
      auto it = frames_.find(uid);
      // A frame 1499 ms old is still painted; at 1500 ms the test picture takes over until a new
      // frame arrives.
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

// The camera is not opened here; CaptureLoop passes over it until it is open. A second call
// replaces camera and callback while the thread runs on. The callback runs with capture_mutex_
// held, so it must not start or stop a camera or recorder.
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
  // StopCapture takes capture_mutex_ itself, so the lock is given up first. The thread ends only
  // when no preview camera is left to read.
  lock.unlock();
  if (idle) StopCapture();
  return had ? 0 : -1;
}

// A camera already open is taken as it is. A null one returns false without a warning, and a
// failure leaves an earlier preview camera in place.
bool Media::StartCamera(Kavmo::IVideoInputDevice* camera) {
  bool started = camera && (camera->IsOpened() || camera->Open());
  if (camera && !started) Log(Kavmo::kSdkLogWarning, "camera cannot be opened");
  if (started) {
    std::lock_guard<std::mutex> lock(capture_mutex_);
    camera_ = camera;
    StartCaptureLocked();
  }
  LogDevice(std::string("StartCamera ") + (started ? "1" : "0"));
  return started;
}

// The device is let go but not closed, and a recorder keeps its own camera.
void Media::StopCamera() {
  LogDevice("StopCamera");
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
    // Collecting into a set means a camera serving both preview and recorder is read once a pass.
    if (camera_) devices.insert(camera_);
    if (recorder_camera_) devices.insert(recorder_camera_);
    for (Kavmo::IVideoInputDevice* device : devices) {
      if (!device->IsOpened()) continue;
      Kavmo::CameraConfig config = device->GetConfig();
      if (config.width <= 0 || config.height <= 0) continue;
      // The size is worked out anew each pass, so a changed camera setting is followed; 640 x 480
      // needs 921600 bytes.
      buffer.resize(static_cast<size_t>(config.width) * config.height * 3);
      int length = static_cast<int>(buffer.size());
      if (!device->ReadFrame(buffer.data(), &length)) continue;
      // A preview camera is read too, but a frame goes out only from the recorder's camera, with
      // local video on and the whole picture delivered. A short read is dropped.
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

static std::string VirtualMicrophoneFile() {
  // Written beside the library at build time.
  Dl_info info;
  // This function's own address leads to the path of the library holding it. A library
  // /opt/app/x.so gives /opt/app/kavmo/virtual_microphone.wav.
  if (!dladdr(reinterpret_cast<void*>(&VirtualMicrophoneFile), &info) || !info.dli_fname) return std::string();
  std::string library = info.dli_fname;
  size_t slash = library.rfind('/');
  return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/kavmo/virtual_microphone.wav";
}

std::vector<win32_AudioEndpoint> Media::Endpoints(bool input) {
  Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
  // A device-set file replaces the whole list: neither the virtual entry nor the sound cards are
  // added to it.
  if (!settings.device_set_file.empty()) {
    win32_AudioDeviceSet set = win32_ReadAudioDeviceSet(settings.device_set_file);
    bool tell = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The file is read on every lookup, so an unchanged problem is told only once. A clean read
      // resets this, and the same problem is then told again if it returns.
      tell = set.error != set_error_;
      set_error_ = set.error;
    }
    if (tell && !set.error.empty()) Log(Kavmo::kSdkLogWarning, "no audio endpoints: " + set.error);
    return input ? set.inputs : set.outputs;
  }
  std::vector<win32_AudioEndpoint> endpoints;
  if (input) {
    endpoints.push_back({kVirtualMicrophone, win32_AudioEndpoint::kFile, VirtualMicrophoneFile()});
  } else {
    endpoints.push_back({kVirtualSpeaker, win32_AudioEndpoint::kNull, ""});
  }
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
    // Directions start at the fourth part. "01-03: a : b : playback 1 : capture 1" is listed as
    // "hw:1,3" among both inputs and outputs.
    for (size_t i = 3; i < parts.size(); ++i) {
      if (parts[i].rfind(input ? "capture" : "playback", 0) == 0) has = true;
    }
    int card = 0, device = 0;
    if (!has || std::sscanf(parts[0].c_str(), "%d-%d", &card, &device) != 2 || endpoints.size() >= 64) continue;
    endpoints.push_back({win32_CleanUtf8(parts[2], 127), win32_AudioEndpoint::kCard,
                         "hw:" + std::to_string(card) + "," + std::to_string(device)});
  }
  return endpoints;
}

// The list is built anew on each call, so an index below this count holds only while the devices
// stay the same.
int Media::DeviceCount(bool input) {
  int count = static_cast<int>(Endpoints(input).size());
  LogDevice(std::string(input ? "GetMicrophoneCount " : "GetSpeakerCount ") + std::to_string(count));
  return count;
}

void Media::DeviceName(bool input, int index, char* name) {
  std::vector<win32_AudioEndpoint> endpoints = Endpoints(input);
  std::string text;
  if (name && index >= 0 && index < static_cast<int>(endpoints.size())) {
    text = endpoints[static_cast<size_t>(index)].name;
    // Names are at most 127 bytes of whole characters: the buffer is 128.
    std::memcpy(name, text.c_str(), text.size() + 1);
  }
  LogDevice(std::string(input ? "GetMicrophoneName " : "GetSpeakerName ") + std::to_string(index) + " " + text);
}

// The choice is kept by name and reopens nothing: a running input stays on its endpoint until it
// is next started.
void Media::SelectDevice(bool input, const char* name, int length) {
  std::string wanted = name && length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string();
  bool listed = false;
  for (const win32_AudioEndpoint& endpoint : Endpoints(input)) listed = listed || endpoint.name == wanted;
  // The default entry's text, length 0 and names that match nothing all
  // select the default endpoint.
  std::string chosen = listed ? wanted : std::string();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (input ? selected_input_ : selected_output_) = chosen;
  }
  LogDevice(std::string(input ? "SelectMicrophone " : "SelectSpeaker ") + wanted +
            (listed ? "" : wanted.empty() ? "(default)" : " (not listed, the default)"));
}

std::string Media::Selected(bool input) {
  std::lock_guard<std::mutex> lock(mutex_);
  return input ? selected_input_ : selected_output_;
}

bool Media::Resolve(bool input, win32_AudioEndpoint* endpoint) {
  std::vector<win32_AudioEndpoint> endpoints = Endpoints(input);
  if (endpoints.empty()) return false;
  std::string selected = Selected(input);
  *endpoint = endpoints.front();
  // A selected name that is gone stays stored, so the device is found again once it is back. If
  // several endpoints share the name, the last one wins.
  for (const win32_AudioEndpoint& e : endpoints) {
    if (e.name == selected) *endpoint = e;
  }
  return true;
}

uint16_t Media::MicrophoneLevel() { return static_cast<uint16_t>(capture_audio_.Level()); }

uint16_t Media::SpeakerLevel() { return static_cast<uint16_t>(playback_.Level()); }

void Media::SetLocalMic(bool on) {
  std::lock_guard<std::mutex> lock(audio_mutex_);
  local_mic_ = on;
  UpdateCaptureLocked(false);
}

// The caller holds audio_mutex_ and sets its flag first; this then brings the input in line with
// the flags. Without `restart` a running input is left alone, so one user joining does not disturb
// another. With it the selection is resolved again, which lets a microphone test use a newly
// chosen device.
int Media::UpdateCaptureLocked(bool restart) {
  if (!mic_test_ && !local_mic_ && !voice_tap_) {
    capture_audio_.Stop();
    return 0;
  }
  if (capture_audio_.Running() && !restart) return 0;
  win32_AudioEndpoint endpoint;
  if (!Resolve(true, &endpoint)) {
    capture_audio_.Stop();
    Log(Kavmo::kSdkLogWarning, "no audio input to open");
    return -1;
  }
  std::string error;
  if (!capture_audio_.Start(endpoint, &error)) {
    Log(Kavmo::kSdkLogWarning, "audio input " + endpoint.name + ": " + error);
    return -1;
  }
  return 0;
}

void Media::SetNoiseReduction(int level) {
  noise_reduction_ = level;
  LogDevice("SetNoiseReductionLevel " + std::to_string(level));
}

int Media::StartMicrophoneTest(int mode) {
  int result = -1;
  // Other modes return -1 and leave the input untouched.
  if (mode == 1) {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    mic_test_ = true;
    result = UpdateCaptureLocked(true);
    if (result != 0) {
      // The failed test withdraws its need, and the second update closes the input or tries it
      // again for the microphone or the tap.
      mic_test_ = false;
      UpdateCaptureLocked(false);
    }
  }
  LogDevice("StartMicrophoneTest " + std::to_string(mode) + " " + std::to_string(result));
  return result;
}

int Media::StartVoiceTap(win32_AudioCapture::Tap tap) {
  std::lock_guard<std::mutex> lock(audio_mutex_);
  voice_tap_ = true;
  int result = UpdateCaptureLocked(false);
  if (result != 0) {
    voice_tap_ = false;
    UpdateCaptureLocked(false);
    return result;
  }
  // The tap is set only once the input runs, so a failed start leaves no tap behind.
  capture_audio_.SetTap(std::move(tap));
  return 0;
}

void Media::StopVoiceTap() {
  std::lock_guard<std::mutex> lock(audio_mutex_);
  // The input may stay open for the microphone or a test, so the tap has to be removed explicitly.
  capture_audio_.SetTap(nullptr);
  voice_tap_ = false;
  UpdateCaptureLocked(false);
}

void Media::StopMicrophoneTest() {
  {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    mic_test_ = false;
    UpdateCaptureLocked(false);
  }
  LogDevice("StopMicrophoneTest");
}

int Media::StartSpeakerTest(const char* wave_path) {
  std::string path = wave_path ? wave_path : "";
  int result = -1;
  win32_AudioEndpoint endpoint;
  std::string error = "no audio output";
  {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    if (!path.empty() && Resolve(false, &endpoint)) {
      // The stored volume is applied before the start, so the test opens at the level last set.
      playback_.SetVolume(volume_);
      if (playback_.Start(endpoint, path, false, &error)) result = 0;
    }
  }
  if (result != 0) Log(Kavmo::kSdkLogWarning, "speaker test refused: " + error);
  LogDevice("StartSpeakerTest " + path + " " + std::to_string(result));
  return result;
}

void Media::StopSpeakerTest() {
  {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    playback_.Stop();
  }
  LogDevice("StopSpeakerTest");
}

void Media::SetSpeakerVolume(int volume) {
  // Out-of-range values are clamped and kept for the next test: 300 is stored as 255, though the
  // log line shows the 300 asked for.
  volume_ = std::clamp(volume, 0, 255);
  playback_.SetVolume(volume_);
  LogDevice("SetSpeakerVolume " + std::to_string(volume));
}

}  // namespace kavmo_impl
