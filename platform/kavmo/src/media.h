// Audio and video state of the zone frame. Audio endpoints come from the
// device-set file, or are the virtual pair and the machine's sound cards;
// the microphone and speaker tests capture and play through the layer's
// audio piece. The camera is read on a thread of its own, and remote videos
// are painted into their output devices from relayed frames, or as a test
// picture naming the user.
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

#include <win32/audio.h>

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

  void SetLocalMic(bool on);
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
  // Only kept: no noise is reduced.
  void SetNoiseReduction(int level);
  int StartMicrophoneTest(int mode);
  void StopMicrophoneTest();
  int StartSpeakerTest(const char* wave_path);
  void StopSpeakerTest();
  void SetSpeakerVolume(int volume);
  // The voice recorder's tap on the selected microphone, which stays open
  // while the tap is set; -1 when no input opens.
  int StartVoiceTap(win32_AudioCapture::Tap tap);
  void StopVoiceTap();
  // Every device operation but the level reads says what it did in one line.
  void LogDevice(const std::string& text) { Log(Kavmo::kSdkLogInfo, "device: " + text); }

 private:
  void Log(Kavmo::SdkLogLevel level, const std::string& text);
  void RenderLoop();
  void CaptureLoop();
  void StartCaptureLocked();
  void StopCapture();
  std::vector<win32_AudioEndpoint> Endpoints(bool input);
  // The selected endpoint, or the default (the first) when the selected
  // name is no longer listed; false when there is none.
  bool Resolve(bool input, win32_AudioEndpoint* endpoint);
  // Opens or closes the input as the test and the lesson's microphone need it.
  int UpdateCaptureLocked(bool restart);

  std::atomic<Kavmo::SdkLogCallback> log_{nullptr};
  std::atomic<int> self_{0};
  std::atomic<bool> local_mic_{false};
  std::atomic<bool> local_video_{false};
  std::atomic<int> noise_reduction_{0};
  std::atomic<int> volume_{125};

  // Guards the two streams and what they were started for.
  std::mutex audio_mutex_;
  bool mic_test_ = false;
  bool voice_tap_ = false;
  win32_AudioCapture capture_audio_;
  win32_AudioPlayback playback_;
  std::string set_error_;  // the device-set problem last logged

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
