// Audio and video state of the zone frame. Real audio capture and playback
// are out of reach here: the layer keeps the state, lists the devices and
// answers levels from a generated signal. Video is real: the camera is read
// on a thread of its own, and remote videos are painted into their output
// devices from relayed frames, or as a test picture naming the user.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal.h"

namespace kavmo_impl {

// Frames sent to the room are scaled down to this width at most.
constexpr int kSentFrameWidth = 160;
// A remote user's test picture replaces its video after this long without a frame.
constexpr int64_t kFrameStaleMs = 1500;

// The picture shown for uid when no frame arrives: a colour from the uid
// and the uid's digits, RGB24 in B, G, R order, top row first.
std::vector<unsigned char> TestPicture(int uid, int width, int height);

class Media {
 public:
  using FrameOut = std::function<void(int width, int height, const std::string& pixels)>;

  Media();
  ~Media();

  void SetLog(Kavmo::SdkLogCallback log) { log_ = log; }
  void SetSelf(int uid) { self_ = uid; }
  void StopAll();
  void StopPlays();

  void SetLocalMic(bool on) { local_mic_ = on; }
  int SetRemoteMic(int uid, bool on);
  void SetLocalVideo(bool on) { local_video_ = on; }
  bool LocalMic() const { return local_mic_; }
  bool LocalVideo() const { return local_video_; }
  bool RemoteMic(int uid);

  int StartPlay(int uid, Kavmo::IVideoOutputDevice* output);
  int StopPlay(int uid);
  bool Playing(int uid);
  void RemoteFrame(int uid, int width, int height, std::string pixels);
  void Forget(int uid);

  int StartRecorder(Kavmo::IVideoInputDevice* camera, FrameOut out);
  int StopRecorder();
  bool StartCamera(Kavmo::IVideoInputDevice* camera);
  void StopCamera();

  int DeviceCount(bool input);
  void DeviceName(bool input, int index, char* name);
  void SelectDevice(bool input, const char* name, int length);
  std::string Selected(bool input);
  uint16_t MicrophoneLevel();
  uint16_t SpeakerLevel();
  void SetNoiseReduction(int level) { noise_reduction_ = level; }
  int StartMicrophoneTest(int mode);
  void StopMicrophoneTest() { mic_test_ = false; }
  int StartSpeakerTest(const char* wave_path);
  void StopSpeakerTest() { speaker_test_ = false; }
  void SetSpeakerVolume(int volume) { volume_ = volume < 0 ? 0 : volume > 255 ? 255 : volume; }

 private:
  void Log(Kavmo::SdkLogLevel level, const std::string& text);
  void RenderLoop();
  void CaptureLoop();
  void StartCaptureLocked();
  void StopCapture();
  std::vector<std::string> Devices(bool input);

  std::atomic<Kavmo::SdkLogCallback> log_{nullptr};
  std::atomic<int> self_{0};
  std::atomic<bool> local_mic_{false};
  std::atomic<bool> local_video_{false};
  std::atomic<bool> mic_test_{false};
  std::atomic<bool> speaker_test_{false};
  std::atomic<int> noise_reduction_{0};
  std::atomic<int> volume_{125};

  std::mutex mutex_;
  std::set<int> remote_mics_;
  std::string selected_input_;
  std::string selected_output_;

  struct Frame {
    int width = 0;
    int height = 0;
    std::string pixels;
    int64_t at = 0;
  };
  std::mutex video_mutex_;
  std::condition_variable render_wake_;
  std::map<int, Kavmo::IVideoOutputDevice*> plays_;
  std::map<int, Frame> frames_;
  bool render_stop_ = false;
  std::thread render_;

  std::mutex capture_mutex_;
  std::condition_variable capture_wake_;
  Kavmo::IVideoInputDevice* camera_ = nullptr;  // the preview's camera
  Kavmo::IVideoInputDevice* recorder_camera_ = nullptr;
  FrameOut recorder_out_;
  bool capture_stop_ = false;
  std::thread capture_;
};

}  // namespace kavmo_impl
