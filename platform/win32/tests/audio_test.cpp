/*
 * Checks the audio layer from plain functions up to running streams: peak levels, UTF-8 clean-up,
 * the device set file, wave headers, then capture and playback. Each test writes its own input
 * into a temporary directory, often a tone from Tone saved with win32_WriteWaveFile, and opens it
 * as an endpoint. Capture and playback go on in the background, so the tests poll their levels
 * with WaitFor instead of expecting a value at a fixed moment. Expected levels are percentages of
 * the largest 16-bit sample, rounded down.
 */
#include <win32/audio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "testing/temp_data_root.h"

namespace {

using namespace std::chrono_literals;

// Polls until the condition holds or five seconds pass.
bool WaitFor(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + 5s;
  // The condition is tried before the clock, so one that already holds returns without sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A 440 Hz sine of rate * ms / 1000 values: 16000 Hz for 100 ms gives 1600. A caller that writes
// them as stereo gets half as many frames.
std::vector<int16_t> Tone(int rate, int ms, int amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(rate * ms / 1000));
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(amplitude * std::sin(i * 2 * M_PI * 440 / rate));
  return s;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that can't be opened reads as an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// googletest builds a new fixture for each test, so equal file names in different tests don't
// meet.
class AudioTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return root_.path() + "/" + name; }
  testing_support::TempDataRoot root_;
};

TEST_F(AudioTest, LevelIsPeakOverFullScale) {
  std::vector<int16_t> s = {0, 100, -16384, 200};
  // The loudest sample is the negative one: 16384 * 100 / 32767 is 50.
  EXPECT_EQ(win32_AudioLevel(s.data(), s.size()), 50);
  // -32768 has no positive counterpart in 16 bits and lies just past full scale, yet the level has
  // to be 100.
  int16_t full[] = {-32768};
  EXPECT_EQ(win32_AudioLevel(full, 1), 100);
  EXPECT_EQ(win32_AudioLevel(nullptr, 0), 0);
}

TEST_F(AudioTest, CleanUtf8ReplacesInvalidBytesAndCutsAtBoundaries) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"Virtual Microphone", 127, "Virtual Microphone"},
      {"麦克风", 127, "麦克风"},
      {"麦克风", 8, "麦克"},  // 3-byte characters: never half of one
      {"a\xFF" "b", 127, "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", 127, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong "/"
      {"\xE7\xBA", 127, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a cut-off character
      {std::string(200, 'x'), 127, std::string(127, 'x')},
  };
  // max counts bytes, not characters, and each invalid byte becomes its own three-byte U+FFFD. The
  // literal with \xFF is split in two because a hex escape would otherwise take the following b as
  // a digit.
  for (const Case& c : cases) EXPECT_EQ(win32_CleanUtf8(c.in, c.max), c.out) << c.in;
}

TEST_F(AudioTest, DeviceSetFileListsInputsAndOutputs) {
  WriteBytes(Path("set.txt"),
             "# the lesson machine\n"
             "input  麦克风 (USB) = voice.wav\n"
             "input  线路输入 = /abs/line.wav\n"
             "output 扬声器 = out.wav\n"
             "output Null Speaker = null\n"
             "\n"
             "mixer 0 100 30\n"
             "output " + std::string(150, 'n') + " = null\n");
  // The file mixes kinds, spacing, a comment and a blank line, and its names hold spaces, brackets
  // and non-ASCII text.
  win32_AudioDeviceSet set = win32_ReadAudioDeviceSet(Path("set.txt"));
  EXPECT_EQ(set.error, "");
  EXPECT_EQ(set.mixer.minimum, 0u);
  EXPECT_EQ(set.mixer.maximum, 100u);
  EXPECT_EQ(set.mixer.value, 30u);
  ASSERT_EQ(set.inputs.size(), 2u);
  ASSERT_EQ(set.outputs.size(), 3u);
  EXPECT_EQ(set.inputs[0].name, "麦克风 (USB)");
  EXPECT_EQ(set.inputs[0].kind, win32_AudioEndpoint::kFile);
  // A relative target is taken from the set file's directory; the absolute one below stays as
  // written.
  EXPECT_EQ(set.inputs[0].target, Path("voice.wav"));
  EXPECT_EQ(set.inputs[1].name, "线路输入");
  EXPECT_EQ(set.inputs[1].target, "/abs/line.wav");
  EXPECT_EQ(set.outputs[0].target, Path("out.wav"));
  EXPECT_EQ(set.outputs[1].kind, win32_AudioEndpoint::kNull);
  // 150 letters are cut to the same 127-byte limit as in the clean-up test.
  EXPECT_EQ(set.outputs[2].name, std::string(127, 'n'));
}

TEST_F(AudioTest, MissingOrMalformedDeviceSetGivesNoEndpoints) {
  const char* bad[] = {
      "speaker X = null\n",         // unknown kind
      "input Mic\n",                // no target
      "input = a.wav\n",            // no name
      "output Out =\n",             // empty target
      "input Mic = null\n",         // an input must read something
      "mixer 0 100\n",              // the mixer's three numbers
      "mixer 0 100 30 40\n",
      "mixer 0 -100 30\n",
      "mixer 0 0x64 30\n",
      "mixer 0 4294967296 30\n",    // past 32 bits
      "mixer 0 100 30\nmixer 0 100 40\n",  // a second mixer line
  };
  for (const char* text : bad) {
    // A valid input comes first, to show that one bad line voids the whole set and not just
    // itself.
    WriteBytes(Path("bad.txt"), std::string("input Good = g.wav\n") + text);
    win32_AudioDeviceSet set = win32_ReadAudioDeviceSet(Path("bad.txt"));
    EXPECT_TRUE(set.inputs.empty() && set.outputs.empty()) << text;
    // The last line of the case is the bad one.
    const std::string line = "line " + std::to_string(1 + std::count(text, text + strlen(text), '\n'));
    EXPECT_NE(set.error.find(line), std::string::npos) << set.error;
    // The mixer is back at its default even in the case whose first mixer line was correct.
    EXPECT_EQ(set.mixer.value, 65535u) << text;
  }
  win32_AudioDeviceSet missing = win32_ReadAudioDeviceSet(Path("none.txt"));
  EXPECT_TRUE(missing.inputs.empty() && missing.outputs.empty());
  EXPECT_FALSE(missing.error.empty());
}

TEST_F(AudioTest, WaveFilesThatAreNotPlainPcmAreRefused) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("good.wav"), 1, 16000, Tone(16000, 100, 1000)));
  std::string good = ReadBytes(Path("good.wav"));
  win32_WaveInfo info;
  ASSERT_TRUE(win32_ReadWaveInfo(Path("good.wav"), &info, nullptr));
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.rate, 16000);
  EXPECT_EQ(info.bits, 16);
  // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header come before the samples.
  EXPECT_EQ(info.data_offset, 44u);
  // 100 ms at 16000 Hz is 1600 samples of 2 bytes.
  EXPECT_EQ(info.data_bytes, 3200u);

  std::string float_fmt = good;
  // Byte 20 holds the format tag, where 1 is PCM and 3 is floating point.
  float_fmt[20] = 3;
  // Ends right after the fmt chunk, so the header is complete but no data chunk follows.
  std::string no_data = good.substr(0, 36);
  std::string wide = good;
  // Byte 34 is the low byte of the bits per sample.
  wide[34] = 24;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not RIFF", "RIFX" + good.substr(4)},
      {"truncated data", good.substr(0, good.size() - 10)},
      {"float samples", float_fmt},
      {"24-bit samples", wide},
      {"no data chunk", no_data},
      {"header only", good.substr(0, 12)},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("bad.wav"), c.bytes);
    std::string error;
    EXPECT_FALSE(win32_ReadWaveInfo(Path("bad.wav"), &info, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST_F(AudioTest, FileInputLevelsFollowTheFileAndLoop) {
  // 300 ms of silence, then 300 ms of a tone at half scale.
  std::vector<int16_t> samples(16000 * 3 / 10, 0);
  // 4800 samples of tone after 4800 of silence, each part far longer than the polling step, so
  // both levels can be seen.
  std::vector<int16_t> tone = Tone(16000, 300, 16384);
  samples.insert(samples.end(), tone.begin(), tone.end());
  ASSERT_TRUE(win32_WriteWaveFile(Path("in.wav"), 1, 16000, samples));
  win32_AudioEndpoint mic{"Mic", win32_AudioEndpoint::kFile, Path("in.wav")};

  win32_AudioCapture capture;
  std::string error;
  ASSERT_TRUE(capture.Start(mic, &error)) << error;
  EXPECT_TRUE(capture.Running());
  // Silence, the tone, silence again once the file starts over.
  EXPECT_TRUE(WaitFor([&] { return capture.Level() == 0; }));
  // A block's samples may miss the very top of the sine, so 49 is accepted beside 50.
  EXPECT_TRUE(WaitFor([&] { return capture.Level() >= 49 && capture.Level() <= 50; }));
  EXPECT_TRUE(WaitFor([&] { return capture.Level() == 0; }));
  // Hearing the tone a second time rules out that the silence before it was only the end of the
  // file.
  EXPECT_TRUE(WaitFor([&] { return capture.Level() >= 49; }));
  capture.Stop();
  EXPECT_FALSE(capture.Running());
  // Stopping clears the level, although the tone may have been sounding.
  EXPECT_EQ(capture.Level(), 0);
}

TEST_F(AudioTest, ATapGetsTheBlocksReadUntilItIsTakenAway) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("in.wav"), 1, 16000, Tone(16000, 300, 16384)));
  win32_AudioCapture capture;
  std::string error;
  ASSERT_TRUE(capture.Start({"Mic", win32_AudioEndpoint::kFile, Path("in.wav")}, &error)) << error;
  // The tap is called from the capture's side while this thread polls, so both go through the
  // lock.
  std::mutex lock;
  size_t samples = 0;
  int peak = 0, rate = 0, channels = 0;
  capture.SetTap([&](const int16_t* data, size_t count, int r, int c) {
    std::lock_guard<std::mutex> hold(lock);
    samples += count;
    peak = std::max(peak, win32_AudioLevel(data, count));
    rate = r;
    channels = c;
  });
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(lock);
    // 3200 samples, which is 200 ms or ten blocks.
    return samples >= 16000 / 5;
  }));
  // No call may reach the tap after this, so the count taken next must still hold after Stop.
  capture.SetTap(nullptr);
  size_t taken = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    taken = samples;
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(channels, 1);
    EXPECT_GE(peak, 49);
    // Whole 20 ms blocks.
    EXPECT_EQ(samples % 320, 0u);
  }
  capture.Stop();
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(samples, taken);
}

TEST_F(AudioTest, StereoInputWithALongerFmtChunkIsReadFromItsData) {
  // An 18-byte fmt chunk puts the data at byte 46, half a stereo frame past 44.
  std::vector<int16_t> stereo;
  // The second channel is twice the first, so its peak is 16384 while the first stays at 8192.
  for (int16_t s : Tone(8000, 200, 8192)) stereo.insert(stereo.end(), {s, static_cast<int16_t>(s * 2)});
  ASSERT_TRUE(win32_WriteWaveFile(Path("plain.wav"), 2, 8000, stereo));
  std::string bytes = ReadBytes(Path("plain.wav"));
  // Turns the plain header into the longer form: the chunk's size becomes 18, two zero bytes
  // follow its 16, and the RIFF size grows by 2. That size is 36 + 6400 = 6436, whose low byte
  // 0x24 becomes 0x26 without a carry.
  bytes[16] = 18;
  bytes.insert(36, std::string(2, '\0'));
  bytes[4] = static_cast<char>(bytes[4] + 2);
  WriteBytes(Path("long_fmt.wav"), bytes);
  win32_WaveInfo info;
  ASSERT_TRUE(win32_ReadWaveInfo(Path("long_fmt.wav"), &info, nullptr));
  EXPECT_EQ(info.data_offset, 46u);

  win32_AudioCapture capture;
  std::string error;
  ASSERT_TRUE(capture.Start({"Stereo", win32_AudioEndpoint::kFile, Path("long_fmt.wav")}, &error)) << error;
  // The louder channel sets the level: 16384 is 50, and never more.
  int peak = 0;
  EXPECT_TRUE(WaitFor([&] {
    peak = std::max(peak, capture.Level());
    return peak >= 49;
  }));
  // Lets more of the file play, so that a level over 50 would have a chance to show.
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(std::max(peak, capture.Level()), 50);
}

TEST_F(AudioTest, EmptyInputFileReadsSilenceAndBadOnesDoNotOpen) {
  WriteBytes(Path("empty.wav"), "");
  win32_AudioCapture capture;
  std::string error;
  // A file of no bytes opens as a silent input, although win32_ReadWaveInfo refuses the same
  // content.
  ASSERT_TRUE(capture.Start({"Quiet", win32_AudioEndpoint::kFile, Path("empty.wav")}, &error)) << error;
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(capture.Running());
  EXPECT_EQ(capture.Level(), 0);

  WriteBytes(Path("junk.wav"), "not a sound");
  EXPECT_FALSE(capture.Start({"Junk", win32_AudioEndpoint::kFile, Path("junk.wav")}, &error));
  EXPECT_FALSE(capture.Start({"Gone", win32_AudioEndpoint::kFile, Path("gone.wav")}, &error));
  // The null endpoint is for outputs only; there is nothing to read from it.
  EXPECT_FALSE(capture.Start({"Null", win32_AudioEndpoint::kNull, ""}, &error));
  // The capture was running on the empty file before these calls, so a failed Start leaves it
  // stopped.
  EXPECT_FALSE(capture.Running());
}

TEST_F(AudioTest, PlaybackWritesScaledSamplesIntoTheOutputFile) {
  std::vector<int16_t> tone = Tone(8000, 200, 20000);
  ASSERT_TRUE(win32_WriteWaveFile(Path("play.wav"), 1, 8000, tone));
  win32_AudioPlayback playback;
  // Volume runs to 255, and 51 / 255 is one fifth.
  playback.SetVolume(51);  // a fifth
  std::string error;
  int peak = 0;
  ASSERT_TRUE(playback.Start({"Out", win32_AudioEndpoint::kFile, Path("out.wav")}, Path("play.wav"), false, &error))
      << error;
  // The peak has to be gathered while it plays, as the level is 0 again once playback has stopped.
  EXPECT_TRUE(WaitFor([&] {
    peak = std::max(peak, playback.Level());
    return !playback.Playing();
  }));
  playback.Stop();
  // 20000 / 5 is 4000, and 4000 * 100 / 32767 gives 12: the level is measured after the volume is
  // applied.
  EXPECT_EQ(peak, 20000 / 5 * 100 / 32767);
  EXPECT_EQ(playback.Level(), 0);

  win32_WaveInfo info;
  ASSERT_TRUE(win32_ReadWaveInfo(Path("out.wav"), &info, &error)) << error;
  EXPECT_EQ(info.rate, 8000);
  EXPECT_EQ(info.channels, 1);
  ASSERT_EQ(info.data_bytes, tone.size() * 2);
  std::string out = ReadBytes(Path("out.wav"));
  for (size_t i = 0; i < tone.size(); ++i) {
    // Samples are stored low byte first. Going through unsigned char keeps a low byte above 0x7F
    // from spreading its sign over the high one.
    int16_t got = static_cast<int16_t>(static_cast<unsigned char>(out[info.data_offset + 2 * i]) |
                                       (static_cast<unsigned char>(out[info.data_offset + 2 * i + 1]) << 8));
    // The division drops the fraction toward zero, so 101 becomes 20 and -101 becomes -20.
    ASSERT_EQ(got, tone[i] * 51 / 255) << "sample " << i;
  }
}

TEST_F(AudioTest, NullOutputPlaysLoopedUntilStoppedAndRefusesBadFiles) {
  // Full amplitude, so that the level can reach 100 at the default volume.
  ASSERT_TRUE(win32_WriteWaveFile(Path("short.wav"), 2, 8000, Tone(8000, 40, 32767)));
  win32_AudioPlayback playback;
  std::string error;
  ASSERT_TRUE(playback.Start({"Null", win32_AudioEndpoint::kNull, ""}, Path("short.wav"), true, &error)) << error;
  std::this_thread::sleep_for(200ms);  // five passes of the file
  // The file is much shorter than the sleep, so still playing here means that it was started over.
  EXPECT_TRUE(playback.Playing());
  EXPECT_TRUE(WaitFor([&] { return playback.Level() == 100; }));
  playback.Stop();
  EXPECT_FALSE(playback.Playing());

  // 50 bytes keep the 44-byte header and 6 bytes of sound, while the header still promises 640.
  WriteBytes(Path("cut.wav"), ReadBytes(Path("short.wav")).substr(0, 50));
  EXPECT_FALSE(playback.Start({"Null", win32_AudioEndpoint::kNull, ""}, Path("cut.wav"), false, &error));
  // A refused file must not leave the playback marked as playing.
  EXPECT_FALSE(playback.Playing());
}

}  // namespace
