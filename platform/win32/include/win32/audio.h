// Layer extension: audio capture and playback through ALSA.
//
// An endpoint is a PCM the layer opens: a sound file through ALSA's file
// PCM (an input reads a WAV file, looped; an output writes one), "null"
// (an output whose samples go nowhere), or a sound card's device through
// the plug layer. Samples move as 16-bit blocks of 20 ms paced by the
// clock, because the null and file PCMs keep no time of their own; every
// block gives a level, its peak × 100 / 32767.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct win32_AudioEndpoint {
  enum Kind { kFile, kNull, kCard };
  // UTF-8, at most 127 bytes.
  std::string name;
  Kind kind = kNull;
  // kFile: an absolute file path; kCard: the card's ALSA device ("hw:0,0").
  std::string target;
};

// The speakers volume of the layer's virtual mixer (win32/mmsystem.h).
struct win32_MixerVolume {
  uint32_t minimum = 0;
  uint32_t maximum = 65535;
  uint32_t value = 65535;
};

struct win32_AudioDeviceSet {
  std::vector<win32_AudioEndpoint> inputs;
  std::vector<win32_AudioEndpoint> outputs;
  // The file's mixer line; without one, full volume of 0 to 65535.
  win32_MixerVolume mixer;
  // Empty when the file was read; otherwise why it gave no endpoints.
  std::string error;
};

// Reads a device-set file, UTF-8 lines:
//   # a comment
//   input  <name> = <sound file>
//   output <name> = <sound file written> | null
//   mixer  <minimum> <maximum> <value>
// The target is what follows the last "="; a relative path is taken from
// the file's folder. The mixer line (at most one; three decimal numbers of
// 32 bits) gives the virtual mixer's speakers volume as it stands, an empty
// or inverted range too. A missing file or any malformed line gives no
// endpoints and says why in `error`. Names are made valid UTF-8 (invalid
// bytes become U+FFFD) and cut to 127 bytes at a character boundary.
win32_AudioDeviceSet win32_ReadAudioDeviceSet(const std::string& path);

// Where the layer finds the device-set file its own virtual devices (the
// mixer) come from: a function the real-time SDK layer registers, answering
// its device-set setting, so that both read the same file. No function, or
// an empty answer: no device-set file.
using win32_DeviceSetFileSource = std::string (*)();
void win32_SetDeviceSetFileSource(win32_DeviceSetFileSource source);
std::string win32_DeviceSetFile();

// Makes text valid UTF-8 of at most max_bytes bytes, cut at a character
// boundary; invalid bytes become U+FFFD.
std::string win32_CleanUtf8(const std::string& text, size_t max_bytes);

// The PCM layout of a WAV file: integer PCM, 8 or 16 bits, 1 to 8
// channels, with fmt and data chunks whose sizes fit the file.
struct win32_WaveInfo {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  uint64_t data_offset = 0;
  uint64_t data_bytes = 0;
};
bool win32_ReadWaveInfo(const std::string& path, win32_WaveInfo* info, std::string* error);

// Writes 16-bit PCM samples (interleaved) as a WAV file.
bool win32_WriteWaveFile(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples);

// Peak × 100 / 32767 of 16-bit samples.
int win32_AudioLevel(const int16_t* samples, size_t count);

// Reads an input endpoint on a thread of its own until stopped. A file
// input loops; an empty file reads silence.
class win32_AudioCapture {
 public:
  win32_AudioCapture();
  ~win32_AudioCapture();
  win32_AudioCapture(const win32_AudioCapture&) = delete;
  win32_AudioCapture& operator=(const win32_AudioCapture&) = delete;

  // Stops a capture running, then opens the endpoint; false with the
  // reason in `error` when it cannot be opened.
  bool Start(const win32_AudioEndpoint& endpoint, std::string* error);
  void Stop();
  bool Running() const { return running_; }
  // The level of the last block, 0 when stopped.
  int Level() const { return level_; }
  // Every block read from now on also goes to `tap` (samples, their count,
  // the rate and channels read), on the capture's thread. An empty tap
  // ends it; once that returns no call of the old one is under way.
  using Tap = std::function<void(const int16_t* samples, size_t count, int rate, int channels)>;
  void SetTap(Tap tap);

 private:
  struct Source;
  void Loop(std::unique_ptr<Source> source);

  std::mutex tap_mutex_;
  Tap tap_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<int> level_{0};
  std::thread thread_;
};

// Plays a WAV file into an output endpoint on a thread of its own, once or
// looped, at volume / 255.
class win32_AudioPlayback {
 public:
  win32_AudioPlayback();
  ~win32_AudioPlayback();
  win32_AudioPlayback(const win32_AudioPlayback&) = delete;
  win32_AudioPlayback& operator=(const win32_AudioPlayback&) = delete;

  // Stops a playback running, then checks the file and opens the endpoint;
  // false with the reason in `error` when either fails.
  bool Start(const win32_AudioEndpoint& endpoint, const std::string& wave_path, bool loop, std::string* error);
  // Waits for the samples written so far to be taken and closes the
  // endpoint (an output file is then complete).
  void Stop();
  // True until the file has played out (or Stop).
  bool Playing() const { return playing_; }
  void SetVolume(int volume);
  int Level() const { return level_; }

 private:
  struct Sink;
  void Loop(std::unique_ptr<Sink> sink);

  std::atomic<bool> stop_{false};
  std::atomic<bool> playing_{false};
  std::atomic<int> level_{0};
  std::atomic<int> volume_{255};
  std::thread thread_;
};
