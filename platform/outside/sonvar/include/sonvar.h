// sonvar: the audio player library. It decodes MP3 (libmpg123) and PCM WAV
// files into memory, plays them at a speed factor that changes the tempo
// but not the pitch (libsoundtouch) and sends the samples to ALSA: the
// device SONVAR_ALSA_DEVICE names, else "default", else "null". When
// SONVAR_OUTPUT_WAV names a file, the samples go there instead, as 16-bit
// PCM WAV. Sinks that take samples at once (the file, ALSA's "null") are
// paced on the monotonic clock, so that the position moves as if heard.
#pragma once

#define SONVAR_API __attribute__((visibility("default")))

// The owner's callbacks, on the player's thread. They may not call back
// into the player that calls them.
class IAudioPlayerNotify {
 public:
  virtual ~IAudioPlayerNotify() = default;
  // After an open: the length in whole seconds.
  virtual void OnDuration(int seconds) = 0;
  // About every 100 ms while playing, and after a seek: the position in
  // milliseconds of the file's own time.
  virtual void OnPosition(int milliseconds) = 0;
  // 1 when the player stopped at the end of the file.
  virtual void OnPause(int value) = 0;
  // The output device failed while playing.
  virtual void OnError() = 0;
};

namespace AudioPlayer {

class IAudioPlayer {
 public:
  virtual ~IAudioPlayer() = default;
  // Stops what plays, decodes the file (UTF-8 path) and opens the output at
  // `factor` (0.25 to 4). False for a file that is neither MP3 nor PCM WAV,
  // or an output that does not open. Stays paused at 0 until Play.
  virtual bool Open(const char* path, float factor) = 0;
  // From the position; at the end of the file, from its start.
  virtual void Play() = 0;
  virtual void Pause() = 0;
  // Ends the playback thread and closes the output; Open starts again.
  virtual void Stop() = 0;
  // To a second of the file, kept within it; playing or not.
  virtual void Seek(int second) = 0;
};

// Library set-up and end, once per process around every player's life.
SONVAR_API bool Initialize();
SONVAR_API void Finalize();

// The notify object is not owned and outlives the player.
SONVAR_API IAudioPlayer* CreatePalyerInstance(IAudioPlayerNotify* notify);
// Stops the player, joining its thread, and frees it. Null is ignored.
SONVAR_API void Destroy(IAudioPlayer* player);

}  // namespace AudioPlayer

// Re-encodes the picture at `source` (JPEG, PNG, BMP, GIF's first frame;
// UTF-8 paths) as a JPEG at `target`. 0 only once the whole file is
// written; non-zero for a file that does not decode, a picture over 16384
// pixels a side, or a target that cannot be written (a partly written
// target is removed).
extern "C" SONVAR_API int FFRebuildImage(const char* source, const char* target);
