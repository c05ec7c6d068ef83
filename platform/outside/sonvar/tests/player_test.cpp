// The audio player: real decoding of WAV and MP3, refusal of other files,
// the tempo change that keeps the pitch, the paced position, seek and the
// end of the file, heard through the WAV sink.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sonvar.h"
#include "testing/temp_data_root.h"
#include "testing/tone_audio.h"
#include "win32/audio.h"

namespace {

constexpr int kRate = 22050;

class Notes : public IAudioPlayerNotify {
 public:
  void OnDuration(int seconds) override {
    std::lock_guard<std::mutex> lock(mutex);
    duration = seconds;
    changed.notify_all();
  }
  void OnPosition(int milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex);
    positions.push_back(milliseconds);
    changed.notify_all();
  }
  void OnPause(int value) override {
    std::lock_guard<std::mutex> lock(mutex);
    ends += value == 1;
    changed.notify_all();
  }
  void OnError() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++errors;
  }
  template <class Pred>
  bool WaitFor(Pred pred, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(seconds), pred);
  }
  int LastPosition() {
    std::lock_guard<std::mutex> lock(mutex);
    return positions.empty() ? -1 : positions.back();
  }

  std::mutex mutex;
  std::condition_variable changed;
  int duration = -1;
  std::vector<int> positions;
  int ends = 0;
  int errors = 0;
};

struct Wav {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
};

Wav ReadWav16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav w;
  if (b.size() < 44) return w;
  std::memcpy(&w.channels, &b[22], 2);
  std::memcpy(&w.rate, &b[24], 4);
  uint32_t data = 0;
  std::memcpy(&data, &b[40], 4);
  data = std::min<uint32_t>(data, static_cast<uint32_t>(b.size() - 44));
  w.samples.resize(data / 2);
  std::memcpy(w.samples.data(), &b[44], w.samples.size() * 2);
  return w;
}

// From upward zero crossings over the middle of the samples.
double Frequency(const Wav& w) {
  const size_t from = w.samples.size() / 4, to = w.samples.size() * 3 / 4;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += w.samples[i - 1] < 0 && w.samples[i] >= 0;
  return crossings * static_cast<double>(w.rate) / static_cast<double>(to - from);
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AudioPlayer::Initialize());
    out_ = root_.path() + "/heard.wav";
    setenv("SONVAR_OUTPUT_WAV", out_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SONVAR_OUTPUT_WAV");
    AudioPlayer::Finalize();
  }
  std::string Path(const char* name) const { return root_.path() + "/" + name; }
  // A player with a tone of `seconds` open at `factor`, telling `notes`.
  AudioPlayer::IAudioPlayer* OpenTone(Notes* notes, double seconds, float factor) {
    const auto tone = testing_support::ToneSamples(440, seconds, kRate);
    EXPECT_TRUE(win32_WriteWaveFile(Path("t.wav"), 1, kRate, tone));
    AudioPlayer::IAudioPlayer* player = AudioPlayer::CreatePalyerInstance(notes);
    EXPECT_TRUE(player->Open(Path("t.wav").c_str(), factor));
    return player;
  }

  testing_support::TempDataRoot root_;
  std::string out_;
};

TEST_F(PlayerTest, FilesThatOpenAndFilesThatDoNot) {
  const auto tone = testing_support::ToneSamples(440, 3.0, kRate);
  ASSERT_TRUE(win32_WriteWaveFile(Path("t.wav"), 1, kRate, tone));
  ASSERT_TRUE(testing_support::WriteToneMp3(Path("t.mp3"), tone, kRate));
  { std::ofstream(Path("junk.mp3"), std::ios::binary) << std::string(5000, 'x'); }
  { std::ofstream(Path("empty.wav"), std::ios::binary); }
  {
    // A WAV of float samples is not PCM.
    ASSERT_TRUE(win32_WriteWaveFile(Path("float.wav"), 1, kRate, tone));
    std::fstream f(Path("float.wav"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    const char format[2] = {3, 0};
    f.write(format, 2);
  }
  struct Case {
    const char* file;
    bool opens;
  } cases[] = {{"t.wav", true},     {"t.mp3", true},  {"junk.mp3", false},
               {"empty.wav", false}, {"float.wav", false}, {"missing.mp3", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Notes notes;
    AudioPlayer::IAudioPlayer* player = AudioPlayer::CreatePalyerInstance(&notes);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Open(Path(c.file).c_str(), 1.0f), c.opens);
    if (c.opens) {
      ASSERT_TRUE(notes.WaitFor([&] { return notes.duration >= 0; }));
      EXPECT_EQ(notes.duration, 3);
    }
    AudioPlayer::Destroy(player);
  }
  Notes notes;
  AudioPlayer::IAudioPlayer* player = AudioPlayer::CreatePalyerInstance(&notes);
  EXPECT_FALSE(player->Open(Path("t.wav").c_str(), 0.0f));
  EXPECT_FALSE(player->Open(nullptr, 1.0f));
  AudioPlayer::Destroy(player);
  AudioPlayer::Destroy(nullptr);
}

TEST_F(PlayerTest, FasterTempoKeepsThePitchAndEndsSooner) {
  const double seconds = 3.0;
  const auto tone = testing_support::ToneSamples(440, seconds, kRate);
  ASSERT_TRUE(testing_support::WriteToneMp3(Path("lesson.mp3"), tone, kRate));
  Notes notes;
  AudioPlayer::IAudioPlayer* player = AudioPlayer::CreatePalyerInstance(&notes);
  ASSERT_TRUE(player->Open(Path("lesson.mp3").c_str(), 1.5f));
  const auto start = std::chrono::steady_clock::now();
  player->Play();
  ASSERT_TRUE(notes.WaitFor([&] { return notes.ends == 1; }));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Paced on the clock: never sooner than two thirds of the length.
  EXPECT_GE(took, seconds / 1.5 - 0.1);
  EXPECT_EQ(notes.LastPosition(), 3000);
  {
    std::lock_guard<std::mutex> lock(notes.mutex);
    // Positions rise, about every 100 ms.
    EXPECT_GE(notes.positions.size(), 10u);
    for (size_t i = 1; i < notes.positions.size(); ++i) EXPECT_GE(notes.positions[i], notes.positions[i - 1]);
  }
  player->Stop();
  const Wav heard = ReadWav16(out_);
  EXPECT_EQ(heard.rate, kRate);
  EXPECT_EQ(heard.channels, 1);
  const double heard_seconds = static_cast<double>(heard.samples.size()) / kRate;
  EXPECT_NEAR(heard_seconds, seconds / 1.5, 0.1);
  EXPECT_NEAR(Frequency(heard), 440.0, 8.0);
  EXPECT_EQ(notes.errors, 0);
  AudioPlayer::Destroy(player);
}

TEST_F(PlayerTest, SeekPauseAndPlayAgainAtTheEnd) {
  Notes notes;
  AudioPlayer::IAudioPlayer* player = OpenTone(&notes, 4.0, 2.0f);
  // Paused, a seek only moves the position.
  player->Seek(2);
  ASSERT_TRUE(notes.WaitFor([&] { return !notes.positions.empty() && notes.positions.back() == 2000; }));
  player->Seek(99);  // kept within the file
  ASSERT_TRUE(notes.WaitFor([&] { return notes.positions.back() == 4000; }));
  player->Seek(3);
  ASSERT_TRUE(notes.WaitFor([&] { return notes.positions.back() == 3000; }));
  player->Play();
  ASSERT_TRUE(notes.WaitFor([&] { return notes.ends == 1; }));
  {
    std::lock_guard<std::mutex> lock(notes.mutex);
    for (int p : notes.positions) EXPECT_TRUE(p == 2000 || p >= 3000) << p;
  }
  // Play at the end starts from the beginning: a position below where the
  // last play began (a loaded machine may pass the first ones at once).
  size_t before;
  {
    std::lock_guard<std::mutex> lock(notes.mutex);
    before = notes.positions.size();
  }
  player->Play();
  ASSERT_TRUE(notes.WaitFor([&] {
    for (size_t i = before; i < notes.positions.size(); ++i)
      if (notes.positions[i] < 3000) return true;
    return false;
  }));
  player->Pause();
  // Stays put while paused, short of the end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int paused_at = notes.LastPosition();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(notes.LastPosition(), paused_at);
  EXPECT_LT(paused_at, 4000);
  player->Stop();
  player->Play();  // nothing is open: nothing happens
  AudioPlayer::Destroy(player);
}

// A pause right after a seek, before the player has taken the seek up,
// keeps it: playing again goes on from there, not from before the seek.
TEST_F(PlayerTest, APauseRightAfterASeekKeepsTheSeek) {
  Notes notes;
  AudioPlayer::IAudioPlayer* player = OpenTone(&notes, 6.0, 1.0f);
  for (int round = 0; round < 5; ++round) {
    player->Play();
    // The predicates run with the notes' lock held.
    auto last = [&] { return notes.positions.empty() ? -1 : notes.positions.back(); };
    ASSERT_TRUE(notes.WaitFor([&] { return last() > 0 && last() < 3000; }));
    player->Seek(4);
    player->Pause();
    ASSERT_TRUE(notes.WaitFor([&] { return last() >= 4000; }, 10)) << round;
    player->Seek(0);
    ASSERT_TRUE(notes.WaitFor([&] { return last() == 0; })) << round;
  }
  AudioPlayer::Destroy(player);
}

}  // namespace
