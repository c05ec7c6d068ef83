/*
 * Decodes a whole file into memory, then plays it from a thread that stretches it piece by piece
 * and writes 16-bit samples to a WAV file or an ALSA device. The caller's methods only change
 * flags and a wanted frame under one mutex and signal the thread, which takes them up between
 * pieces and makes the callbacks. Play, Pause and Seek do nothing until Open has succeeded. The
 * position is worked out from the output already heard, scaled by the speed factor. Stop joins the
 * thread before the audio and the sink are released.
 */
#include "sonvar.h"

#include <alsa/asoundlib.h>
#include <mpg123.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Frames fed to the stretcher at a time, about 46 ms of a 44100 Hz file. The output buffers in Run
// have room for as many.
constexpr int kChunkFrames = 2048;
constexpr int kReportMs = 100;
// How far a paced sink may run ahead of the clock.
constexpr double kPacedLeadSeconds = 0.05;
constexpr float kMinFactor = 0.25f;
constexpr float kMaxFactor = 4.0f;

// A whole file as interleaved float samples.
struct Pcm {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;
  // A frame is one sample per channel: 88200 stereo samples are 44100 frames. A Pcm not yet filled
  // has 0.
  size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Little-endian, so 44 AC 00 00 in hex is 44100. The top byte is made unsigned first, because
// shifting a large one by 24 would overflow an int.
uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// RIFF/WAVE with integer PCM of 8, 16, 24 or 32 bits (plain or extensible).
bool ReadWav(const std::vector<unsigned char>& file, Pcm* pcm) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return false;
  int channels = 0, rate = 0, bits = 0;
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const unsigned char* chunk = file.data() + at;
    const uint32_t size = U32(chunk + 4);
    const size_t body = at + 8;
    // A chunk may claim more bytes than the file has; only those present are used.
    const size_t available = std::min<size_t>(size, file.size() - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (available < 16) return false;
      const unsigned char* f = file.data() + body;
      uint16_t format = U16(f);
      channels = U16(f + 2);
      rate = static_cast<int>(U32(f + 4));
      bits = U16(f + 14);
      // The extensible format keeps the real format code in the first two bytes of a field at
      // offset 24, hence the 26 bytes needed.
      if (format == 0xFFFE && available >= 26) format = U16(f + 24);
      if (format != 1) return false;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The format has to come before the data, whose samples cannot be read without it.
      if (!have_format || channels < 1 || channels > 2 || rate < 8000 || rate > 192000) return false;
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
      const int bytes = bits / 8;
      // Rounds down to whole frames: 1003 bytes of 16-bit stereo hold 501 samples, of which 500
      // are kept.
      const size_t count = available / bytes / channels * channels;
      pcm->rate = rate;
      pcm->channels = channels;
      pcm->samples.resize(count);
      const unsigned char* s = file.data() + body;
      for (size_t i = 0; i < count; ++i, s += bytes) {
        float v;
        switch (bytes) {
          // 8-bit samples are unsigned with silence at 128, so 0 becomes -1.0; the wider ones are
          // signed.
          case 1: v = (s[0] - 128) / 128.0f; break;
          case 2: v = static_cast<int16_t>(U16(s)) / 32768.0f; break;
          // The three bytes go to the top of a 32-bit value, which puts the sign in the right
          // place and lets the 32-bit divisor serve.
          case 3: v = static_cast<int32_t>((s[0] << 8) | (s[1] << 16) | (uint32_t(s[2]) << 24)) / 2147483648.0f; break;
          default: v = static_cast<int32_t>(U32(s)) / 2147483648.0f; break;
        }
        pcm->samples[i] = v;
      }
      return count > 0;
    }
    // Chunks are padded to an even length: one of 5 bytes whose body starts at 20 is followed by
    // the next at 26.
    at = body + size + (size & 1);
  }
  return false;
}

// A decoding error after some samples ends the reading but keeps what was decoded; it is a failure
// only when there is not one frame.
bool ReadMp3(const std::string& path, Pcm* pcm) {
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return false;
  // Closes and frees the handle on every return below.
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> owner(mh, [](mpg123_handle* h) {
    mpg123_close(h);
    mpg123_delete(h);
  });
  // No hunting for a frame header in what is not MP3 at all.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0);
  // Every rate, float output, so the format cannot change under us.
  mpg123_format_none(mh);
  for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
    mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if (mpg123_open(mh, path.c_str()) != MPG123_OK) return false;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32) return false;
  // Narrowed to the rate and channels of the first frame, so that all samples share one layout.
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels, encoding);
  std::vector<unsigned char> buffer(mpg123_outblock(mh));
  for (;;) {
    size_t done = 0;
    err = mpg123_read(mh, buffer.data(), buffer.size(), &done);
    const float* f = reinterpret_cast<const float*>(buffer.data());
    // done counts bytes. The samples are added before err is looked at, since a read that does not
    // return MPG123_OK may still have delivered some.
    pcm->samples.insert(pcm->samples.end(), f, f + done / sizeof(float));
    if (err == MPG123_DONE) break;
    if (err == MPG123_NEW_FORMAT) continue;
    if (err != MPG123_OK) break;
  }
  pcm->rate = static_cast<int>(rate);
  pcm->channels = channels;
  return pcm->frames() > 0;
}

bool Decode(const std::string& path, Pcm* pcm) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  unsigned char head[12] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // The content decides, not the file's name. A RIFF file that ReadWav refuses is not tried as
  // MP3.
  if (in.gcount() == 12 && std::memcmp(head, "RIFF", 4) == 0) {
    in.seekg(0);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadWav(file, pcm);
  }
  in.close();
  return ReadMp3(path, pcm);
}

// Where the samples go.
class Sink {
 public:
  virtual ~Sink() = default;
  // False when the device failed for good.
  virtual bool Write(const int16_t* samples, size_t frames) = 0;
  // Throws away what waits to be heard.
  virtual void Drop() {}
  // Frames written but not heard yet.
  virtual long Delay() { return 0; }
  // Waits until all is heard.
  virtual void Drain() {}
  // Takes samples at once: the player keeps time itself.
  virtual bool Paced() const = 0;
};

class WavSink : public Sink {
 public:
  bool Open(const std::string& path, int rate, int channels) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    rate_ = rate;
    channels_ = channels;
    // Holds the place with a data size of 0; the destructor writes the header again once the size
    // is known.
    WriteHeader();
    return true;
  }
  ~WavSink() override {
    if (!file_) return;
    std::fseek(file_, 0, SEEK_SET);
    WriteHeader();
    std::fclose(file_);
  }
  bool Write(const int16_t* samples, size_t frames) override {
    const size_t n = frames * channels_;
    if (std::fwrite(samples, sizeof(int16_t), n, file_) != n) return false;
    data_bytes_ += static_cast<uint32_t>(n * sizeof(int16_t));
    return true;
  }
  bool Paced() const override { return true; }

 private:
  void WriteHeader() {
    unsigned char h[44];
    auto put32 = [&](int at, uint32_t v) {
      for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto put16 = [&](int at, uint16_t v) {
      h[at] = static_cast<unsigned char>(v);
      h[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    // 36 is the rest of the header after this field: 1000 bytes of data give 1036.
    put32(4, 36 + data_bytes_);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, static_cast<uint16_t>(channels_));
    put32(24, static_cast<uint32_t>(rate_));
    // Bytes per second: 176400 for 44100 Hz stereo.
    put32(28, static_cast<uint32_t>(rate_ * channels_ * 2));
    put16(32, static_cast<uint16_t>(channels_ * 2));
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, data_bytes_);
    std::fwrite(h, 1, sizeof h, file_);
  }

  FILE* file_ = nullptr;
  int rate_ = 0, channels_ = 0;
  uint32_t data_bytes_ = 0;
};

class AlsaSink : public Sink {
 public:
  bool Open(const std::string& device, int rate, int channels) {
    if (snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      pcm_ = nullptr;
      return false;
    }
    // The 1 lets ALSA resample when the device lacks the rate; 200000 is the wanted latency in
    // microseconds.
    if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 200000) <
        0)
      return false;
    paced_ = device == "null";
    return true;
  }
  ~AlsaSink() override {
    if (pcm_) snd_pcm_close(pcm_);
  }
  bool Write(const int16_t* samples, size_t frames) override {
    while (frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, frames);
      if (n == -EAGAIN) continue;
      if (n < 0) {
        // Brings the device back after an underrun or a suspend; the same samples are then written
        // again.
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      // writei may take fewer frames than offered. The samples are interleaved, so the pointer
      // moves on by frames times channels.
      frames -= static_cast<size_t>(n);
      samples += n * channels();
    }
    return true;
  }
  void Drop() override {
    snd_pcm_drop(pcm_);
    // A dropped stream takes no samples until it is prepared again.
    snd_pcm_prepare(pcm_);
  }
  long Delay() override {
    snd_pcm_sframes_t delay = 0;
    // A failed query or a negative delay counts as nothing waiting.
    if (paced_ || snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return 0;
    return delay;
  }
  void Drain() override {
    if (!paced_) snd_pcm_drain(pcm_);
    // Draining stops the stream; preparing it lets a later Play write again.
    snd_pcm_prepare(pcm_);
  }
  bool Paced() const override { return paced_; }
  // Must match the channels given to Open, as Write uses it to step through the samples.
  void set_channels(int c) { channels_ = c; }

 private:
  int channels() const { return channels_; }
  snd_pcm_t* pcm_ = nullptr;
  int channels_ = 1;
  bool paced_ = false;
};

// A sink named in the environment is the only one tried: if it does not open, there is no falling
// back to another.
std::unique_ptr<Sink> OpenSink(int rate, int channels) {
  if (const char* wav = std::getenv("SONVAR_OUTPUT_WAV"); wav && *wav) {
    auto sink = std::make_unique<WavSink>();
    if (sink->Open(wav, rate, channels)) return sink;
    return nullptr;
  }
  std::vector<std::string> devices;
  if (const char* named = std::getenv("SONVAR_ALSA_DEVICE"); named && *named) {
    devices.push_back(named);
  } else {
    devices = {"default", "null"};
  }
  for (const std::string& device : devices) {
    auto sink = std::make_unique<AlsaSink>();
    sink->set_channels(channels);
    if (sink->Open(device, rate, channels)) return sink;
  }
  return nullptr;
}

class Player : public AudioPlayer::IAudioPlayer {
 public:
  explicit Player(IAudioPlayerNotify* notify) : notify_(notify) {}
  ~Player() override { Stop(); }

  bool Open(const char* path, float factor) override {
    // First of all, so a failed Open leaves the player empty, and so thread_ is free to take a new
    // thread.
    Stop();
    // Written as a negated range so that a NaN factor is refused too.
    if (!path || !(factor >= kMinFactor && factor <= kMaxFactor)) return false;
    auto pcm = std::make_unique<Pcm>();
    if (!Decode(path, pcm.get())) return false;
    std::unique_ptr<Sink> sink = OpenSink(pcm->rate, pcm->channels);
    if (!sink) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pcm_ = std::move(pcm);
      sink_ = std::move(sink);
      factor_ = factor;
      // Stop left this set; the new thread would end at once if it were not cleared before the
      // start.
      quit_ = false;
      playing_ = false;
      at_end_ = false;
      // A pending seek to 0 makes the thread tell position 0 before it waits for Play.
      seek_frame_ = 0;
      position_ms_ = 0;
    }
    thread_ = std::thread(&Player::Run, this);
    return true;
  }

  void Play() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pcm_ || playing_) return;
    // Only after playing to the end; a Seek since then has cleared at_end_, and Play starts from
    // the frame it chose.
    if (at_end_) seek_frame_ = 0;
    at_end_ = false;
    playing_ = true;
    changed_.notify_all();
  }

  void Pause() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pcm_ || !playing_) return;
    playing_ = false;
    // Resumes where it was heard, not where the decoder had got to; a seek
    // the thread has not taken up yet stands.
    if (seek_frame_ < 0) seek_frame_ = static_cast<long long>(position_ms_) * pcm_->rate / 1000;
    changed_.notify_all();
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      changed_.notify_all();
    }
    // Joined without the mutex, which the thread needs in order to see quit_ and leave.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    sink_.reset();
    pcm_.reset();
    playing_ = false;
  }

  void Seek(int second) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pcm_) return;
    const long long frames = static_cast<long long>(pcm_->frames());
    // Seconds before the start or past the end are pulled to the nearest end. Seeking to the very
    // end while playing leads straight to the end being told.
    seek_frame_ = std::clamp<long long>(static_cast<long long>(second) * pcm_->rate, 0, frames);
    at_end_ = false;
    changed_.notify_all();
  }

 private:
  void Run();

  IAudioPlayerNotify* notify_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_; the thread reads the audio and sink without it, as only
  // Open and Stop (with the thread ended) replace them.
  std::unique_ptr<Pcm> pcm_;
  std::unique_ptr<Sink> sink_;
  float factor_ = 1.0f;
  bool quit_ = false;
  bool playing_ = false;
  bool at_end_ = false;
  long long seek_frame_ = -1;  // -1: none asked for
  int position_ms_ = 0;
};

// Each round looks first for quit, then for a seek, then for a pause, and only then makes the next
// piece; a seek is thus carried out while paused as well. The mutex is held at the top of every
// round and released for stretching, writing and callbacks, so every path back to the top must
// hold it again.
void Player::Run() {
  const Pcm& pcm = *pcm_;
  Sink& sink = *sink_;
  const size_t total = pcm.frames();
  const int total_ms = static_cast<int>(static_cast<long long>(total) * 1000 / pcm.rate);
  notify_->OnDuration(static_cast<int>(total / pcm.rate));

  soundtouch::SoundTouch stretch;
  stretch.setSampleRate(pcm.rate);
  stretch.setChannels(pcm.channels);
  // Changes the number of output frames: at a factor of 2, two seconds of the file come out as
  // about one.
  stretch.setTempo(factor_);
  std::vector<float> out(kChunkFrames * pcm.channels);
  std::vector<int16_t> pcm16(kChunkFrames * pcm.channels);

  size_t source = 0;         // next frame fed to the stretcher
  long long written = 0;     // output frames since the base
  int base_ms = 0;           // file time at the base
  Clock::time_point base_clock = Clock::now();
  // Replaced before it is ever compared, because the seek that Open leaves pending is handled
  // first and sets it.
  Clock::time_point last_report = Clock::time_point::min();
  bool flushed = false;
  bool was_playing = false;

  // A second of output covers factor_ seconds of the file. With a base of 10000 ms, 1.5 s heard
  // and a factor of 2, the position is 13000 ms, never more than the file's length.
  auto heard_ms = [&]() {
    double played;
    if (sink.Paced()) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - base_clock).count();
      // The clock may run past what has been written, but unwritten output cannot have been heard.
      played = std::min(elapsed, static_cast<double>(written) / pcm.rate);
    } else {
      played = static_cast<double>(std::max<long long>(0, written - sink.Delay())) / pcm.rate;
    }
    return std::min(total_ms, base_ms + static_cast<int>(played * factor_ * 1000.0));
  };

  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (quit_) break;
    if (seek_frame_ >= 0) {
      source = static_cast<size_t>(seek_frame_);
      seek_frame_ = -1;
      // Discards audio from the old place that is still inside the stretcher.
      stretch.clear();
      flushed = false;
      written = 0;
      base_ms = static_cast<int>(static_cast<long long>(source) * 1000 / pcm.rate);
      base_clock = Clock::now();
      position_ms_ = base_ms;
      lock.unlock();
      sink.Drop();
      notify_->OnPosition(base_ms);
      last_report = Clock::now();
      lock.lock();
      // Quit or another seek may have arrived while the mutex was free, so the checks start over.
      continue;
    }
    if (!playing_) {
      was_playing = false;
      // Needs no condition of its own: after any wake-up the loop checks everything again.
      changed_.wait(lock);
      continue;
    }
    if (!was_playing) {
      // The clock starts again where the pause left the position.
      was_playing = true;
      written = 0;
      base_ms = position_ms_;
      base_clock = Clock::now();
    }
    if (sink.Paced()) {
      // The next piece is due 0.05 s before the written output runs out: with 4410 frames written
      // at 44100 Hz, 0.05 s after the base.
      const auto due = base_clock + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                        static_cast<double>(written) / pcm.rate - kPacedLeadSeconds));
      if (Clock::now() < due) {
        // Sleeps at most kReportMs at a time, so that positions are still told during a longer
        // wait.
        changed_.wait_until(lock, std::min(due, Clock::now() + std::chrono::milliseconds(kReportMs)));
        // Woken for a seek or a pause: the old base no longer tells where
        // the listener is.
        if (seek_frame_ >= 0 || !playing_ || quit_) continue;
        position_ms_ = heard_ms();
        if (Clock::now() - last_report >= std::chrono::milliseconds(kReportMs)) {
          const int at = position_ms_;
          lock.unlock();
          notify_->OnPosition(at);
          last_report = Clock::now();
          lock.lock();
        }
        continue;
      }
    }
    lock.unlock();

    if (source < total) {
      const size_t n = std::min<size_t>(kChunkFrames, total - source);
      stretch.putSamples(pcm.samples.data() + source * pcm.channels, static_cast<unsigned>(n));
      source += n;
    } else if (!flushed) {
      // Pushes out the tail the stretcher holds back, once for each run to the end.
      stretch.flush();
      flushed = true;
    }
    bool failed = false;
    while (!failed) {
      const unsigned got = stretch.receiveSamples(out.data(), kChunkFrames);
      // Nothing to receive is normal early on, as the stretcher needs more input before it gives
      // any; the next round feeds it.
      if (got == 0) break;
      // Stretched samples can go beyond 1.0 and would not fit 16 bits unclamped; 1.0 becomes 32767
      // and -1.0 becomes -32767.
      for (size_t i = 0; i < got * static_cast<size_t>(pcm.channels); ++i)
        pcm16[i] = static_cast<int16_t>(std::lround(std::clamp(out[i], -1.0f, 1.0f) * 32767.0f));
      failed = !sink.Write(pcm16.data(), got);
      written += got;
    }
    const bool ended = flushed && stretch.numSamples() == 0;
    if (ended && !failed) {
      // Heard to the end before the end is told.
      if (sink.Paced()) {
        lock.lock();
        // The base plus the length of all output written is when the last sample counts as heard.
        changed_.wait_until(lock, base_clock + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(static_cast<double>(written) / pcm.rate)),
                            [&] { return quit_ || !playing_ || seek_frame_ >= 0; });
        const bool interrupted = quit_ || !playing_ || seek_frame_ >= 0;
        lock.unlock();
        // Pause and Seek leave a wanted frame behind, so the next round starts from there and the
        // end is not told.
        if (interrupted) {
          lock.lock();
          continue;
        }
      } else {
        sink.Drain();
      }
    }
    // At the end the exact length is told, free of rounding from the clock or the factor.
    const int at = ended ? total_ms : heard_ms();
    // The state is set before the end is told, so a Play from the listener
    // (or right after it) starts again from the beginning instead of being lost.
    lock.lock();
    // A seek asked for while this piece was written: its position, not the
    // old one, is the next told.
    if (seek_frame_ >= 0) continue;
    position_ms_ = at;
    if (failed || ended) {
      // Makes the next round wait until Play is called again.
      playing_ = false;
      at_end_ = ended;
    }
    lock.unlock();
    // The end and a failure are told without waiting for the interval, the position ahead of
    // OnPause or OnError.
    if (ended || failed || Clock::now() - last_report >= std::chrono::milliseconds(kReportMs)) {
      notify_->OnPosition(at);
      last_report = Clock::now();
    }
    if (failed) notify_->OnError();
    if (ended) notify_->OnPause(1);
    lock.lock();
  }
}

}  // namespace

namespace AudioPlayer {

bool Initialize() { return mpg123_init() == MPG123_OK; }

void Finalize() { mpg123_exit(); }

// Without a notify object no player is made, so Run calls notify_ without checking it.
IAudioPlayer* CreatePalyerInstance(IAudioPlayerNotify* notify) { return notify ? new Player(notify) : nullptr; }

void Destroy(IAudioPlayer* player) { delete player; }

}  // namespace AudioPlayer
