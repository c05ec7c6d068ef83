// The zone frame's audio endpoints over device-set files and the layer's
// real capture and playback.
#include <gtest/gtest.h>
#include <win32/audio.h>
#include <win32/mmsystem.h>
#include <win32/text.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "kavmo/kavmo.h"
#include "testing/temp_data_root.h"

namespace {

using namespace std::chrono_literals;

// Drives a zone frame through its microphone, speaker and mixer calls against device-set files
// that the tests write. The fixture creates and initialises a frame per test, and each test names
// its endpoints through the process-wide SDK settings before calling the frame. Levels are polled,
// because capture and playback progress while the test waits. The frame's log callback feeds a
// global list under this mutex, and the tests search that list or compare it in order. Settings
// and log outlive a single test, so the fixture saves or clears them first.
std::mutex g_log_mutex;
std::vector<std::string> g_log;

void RecordLog(Kavmo::SdkLogLevel, const wchar_t* text) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.push_back(win32_WideToUtf8(text));
}

// The device lines logged so far, without their "device: " prefix.
std::vector<std::string> DeviceLines() {
  // Returns a copy made under the lock, so the caller can compare it while the callback keeps
  // appending.
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::vector<std::string> lines;
  for (const std::string& line : g_log) {
    // rfind with position 0 matches only at the start of the line, and the prefix is 8 characters
    // long: "device: StopCamera" gives "StopCamera".
    if (line.rfind("device: ", 0) == 0) lines.push_back(line.substr(8));
  }
  return lines;
}

bool Logged(const std::string& part) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  for (const std::string& line : g_log) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Polls every 5 ms for up to 5 seconds. The condition is tested before the clock, so it runs at
// least once and may gather state between calls, as the speaker test does with its peak.
bool WaitFor(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A 300 Hz sine, mono: 8000 samples/s for 100 ms gives 800 samples. The cast truncates toward
// zero, so a crest may land one below the amplitude.
std::vector<int16_t> Tone(int rate, int ms, int amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(rate * ms / 1000));
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(amplitude * std::sin(i * 2 * M_PI * 300 / rate));
  return s;
}

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // Cleared before Init, so whatever Init logs belongs to this test.
      std::lock_guard<std::mutex> lock(g_log_mutex);
      g_log.clear();
    }
    saved_ = Kavmo::GetSdkSettings();
    frame_ = Kavmo::create_zone_frame();
    ASSERT_EQ(frame_->Init(nullptr, &RecordLog, nullptr, Kavmo::kZoneFrameEnvRD), 0);
  }
  void TearDown() override {
    // The frame is stopped and destroyed while the test's settings still hold; restoring them
    // comes last. The fixture's members, root_ with its files among them, are destroyed only after
    // TearDown.
    frame_->Stop();
    Kavmo::destroy_zone_frame();
    Kavmo::SetSdkSettings(saved_);
  }
  std::string Path(const std::string& name) { return root_.path() + "/" + name; }
  void UseDeviceSet(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the complete file is on disk
    // before the settings name it. A second call in the same test replaces the text under the same
    // path.
    std::ofstream(Path("devices.txt"), std::ios::binary) << text;
    Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
    settings.device_set_file = Path("devices.txt");
    Kavmo::SetSdkSettings(settings);
  }
  std::vector<std::string> Names(bool input) {
    std::vector<std::string> names;
    int n = input ? frame_->GetMicrophoneCount() : frame_->GetSpeakerCount();
    for (int i = 0; i < n; ++i) {
      char name[132];
      std::memset(name, 0, 128);
      // The four bytes past the 128-byte name buffer act as a guard: a name written too long
      // changes the Zs and fails the check below.
      std::memset(name + 128, 'Z', 4);
      input ? frame_->GetMicrophoneName(i, name) : frame_->GetSpeakerName(i, name);
      EXPECT_EQ(std::string(name + 128, 4), "ZZZZ");
      names.push_back(name);
    }
    return names;
  }

  testing_support::TempDataRoot root_;
  Kavmo::SdkSettings saved_;
  Kavmo::IZoneFrame* frame_ = nullptr;
};

TEST_F(DevicesTest, WithoutADeviceSetTheVirtualMicrophoneHearsItsVoice) {
  Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
  settings.device_set_file.clear();
  Kavmo::SetSdkSettings(settings);
  // The build machines have no sound card: the virtual pair only.
  EXPECT_EQ(Names(true), std::vector<std::string>{"Virtual Microphone"});
  EXPECT_EQ(Names(false), std::vector<std::string>{"Virtual Speaker"});
  EXPECT_EQ(frame_->GetMicrophoneLevel(), 0);
  frame_->SelectMicrophone("Windows默认设备", static_cast<int>(std::strlen("Windows默认设备")));
  ASSERT_EQ(frame_->StartMicrophoneTest(1), 0);
  EXPECT_TRUE(WaitFor([&] { return frame_->GetMicrophoneLevel() > 20; }));
  frame_->StopMicrophoneTest();
  // Read with no wait: the level must be 0 as soon as the stop returns.
  EXPECT_EQ(frame_->GetMicrophoneLevel(), 0);
  EXPECT_NE(frame_->StartMicrophoneTest(0), 0);
}

TEST_F(DevicesTest, SelectionPicksTheInputAndUnknownNamesTakeTheDefault) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("quiet.wav"), 1, 16000, std::vector<int16_t>(1600, 0)));
  ASSERT_TRUE(win32_WriteWaveFile(Path("loud.wav"), 2, 8000, Tone(8000, 100, 16384)));
  std::string long_name(60, 'x');
  for (int i = 0; i < 30; ++i) long_name += "麦";  // 150 bytes
  UseDeviceSet("input 安静的麦克风 = quiet.wav\ninput 线路 Loud = loud.wav\ninput " + long_name +
               " = loud.wav\noutput 扬声器 = null\n");
  std::vector<std::string> names = Names(true);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "安静的麦克风");
  EXPECT_EQ(names[1], "线路 Loud");
  // The limit leaves 127 - 60 = 67 bytes for three-byte characters, so 22 fit (66 bytes) and the
  // name ends at 126 rather than inside a character.
  EXPECT_EQ(names[2], long_name.substr(0, 60 + 66));  // whole characters within 127 bytes

  // A length of -1 stands for the name's full byte count. The first input is silent, so falling
  // back to the default shows as level 0, while the loud file proves the named input was found.
  // The last case selects by the shortened name that the listing returned.
  struct Case {
    std::string name;
    int length;
    bool loud;
  } cases[] = {
      {"线路 Loud", -1, true},
      {"安静的麦克风", -1, false},
      {"线路 Loud", 0, false},       // length 0: the default, the first
      {"Gone Mic", -1, false},        // no longer listed: the default
      {"Windows默认设备", -1, false},
      {names[2], -1, true},
  };
  for (const Case& c : cases) {
    frame_->StopMicrophoneTest();
    frame_->SelectMicrophone(c.name.c_str(), c.length < 0 ? static_cast<int>(c.name.size()) : c.length);
    ASSERT_EQ(frame_->StartMicrophoneTest(1), 0) << c.name;
    if (c.loud) {
      // Amplitude 16384 is 50 percent of 32767; a crest truncated to 16383 gives 49, hence the
      // bound.
      EXPECT_TRUE(WaitFor([&] { return frame_->GetMicrophoneLevel() >= 49; })) << c.name;
    } else {
      std::this_thread::sleep_for(60ms);
      EXPECT_EQ(frame_->GetMicrophoneLevel(), 0) << c.name;
    }
  }
}

TEST_F(DevicesTest, SpeakerTestPlaysValidWavesIntoTheOutputFileAtTheVolume) {
  std::vector<int16_t> tone = Tone(8000, 300, 30000);
  ASSERT_TRUE(win32_WriteWaveFile(Path("test.wav"), 1, 8000, tone));
  // The file output is listed second, so playing to the first one would leave heard.wav without
  // the tone.
  UseDeviceSet("input Mic = test.wav\noutput Null = null\noutput 文件扬声器 = heard.wav\n");
  frame_->SelectSpeaker("文件扬声器", static_cast<int>(std::strlen("文件扬声器")));
  frame_->SetSpeakerVolume(85);  // a third
  ASSERT_EQ(frame_->StartSpeakerTest(Path("test.wav").c_str()), 0);
  int peak = 0;
  EXPECT_TRUE(WaitFor([&] {
    // The wait ends at the first level above 0, so that very reading must already be the expected
    // one.
    peak = std::max<int>(peak, frame_->GetSpeakerLevel());
    return peak > 0;
  }));
  // Integer arithmetic: 30000 / 3 = 10000, and 1000000 / 32767 gives 30.
  EXPECT_EQ(peak, 30000 / 3 * 100 / 32767);
  // Played out: the level is back to 0 and the file holds every sample.
  EXPECT_TRUE(WaitFor([&] { return frame_->GetSpeakerLevel() == 0; }));
  frame_->StopSpeakerTest();
  win32_WaveInfo info;
  std::string error;
  ASSERT_TRUE(win32_ReadWaveInfo(Path("heard.wav"), &info, &error)) << error;
  ASSERT_EQ(info.data_bytes, tone.size() * 2);
  std::ifstream heard(Path("heard.wav"), std::ios::binary);
  heard.seekg(static_cast<std::streamoff>(info.data_offset));
  std::vector<int16_t> got(tone.size());
  heard.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size() * 2));
  // Scaling truncates per sample: 30000 * 85 / 255 is 10000, and 100 becomes 33.
  for (size_t i = 0; i < tone.size(); ++i) ASSERT_EQ(got[i], tone[i] * 85 / 255) << i;

  // The RIFF and WAVE marks are in place but no valid chunk follows, so the marks alone must not
  // be enough.
  std::ofstream(Path("junk.wav"), std::ios::binary) << "RIFF....WAVEjunk";
  for (const std::string& bad : {Path("junk.wav"), Path("missing.wav"), std::string()}) {
    EXPECT_NE(frame_->StartSpeakerTest(bad.c_str()), 0) << bad;
  }
  EXPECT_NE(frame_->StartSpeakerTest(nullptr), 0);
}

TEST_F(DevicesTest, MissingOrMalformedDeviceSetsGiveNoEndpoints) {
  for (const char* text : {"", "input Mic\n"}) {
    UseDeviceSet(text);
    // The empty text stands for a missing file: it is written, then removed while the setting
    // still names it. The other text lacks the "= file" part.
    if (!*text) std::remove(Path("devices.txt").c_str());
    EXPECT_EQ(frame_->GetMicrophoneCount(), 0) << text;
    EXPECT_EQ(frame_->GetSpeakerCount(), 0) << text;
    EXPECT_NE(frame_->StartMicrophoneTest(1), 0);
    EXPECT_NE(frame_->StartSpeakerTest(Path("any.wav").c_str()), 0);
  }
  // One message from each round; the log is not cleared between them.
  EXPECT_TRUE(Logged("cannot be read"));
  EXPECT_TRUE(Logged("line 1"));
}

// The layer's mixer reads the file the SDK's setting names, whichever
// file that is at the time.
TEST_F(DevicesTest, TheMixerReadsTheDeviceSetOfTheSetting) {
  // Opens a fresh mixer on each call and returns "min..max value" for the speaker volume. "no
  // mixer" means the open failed, "unreadable" that a later query did.
  auto speakers = [] {
    HMIXER mixer = nullptr;
    if (mixerOpen(&mixer, 0, 0, 0, 0) != MMSYSERR_NOERROR) return std::string("no mixer");
    MIXERCONTROL control{};
    MIXERLINECONTROLS controls{sizeof controls, 0, MIXERCONTROL_CONTROLTYPE_VOLUME, 1, sizeof control, &control};
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    MIXERCONTROLDETAILS_UNSIGNED value{};
    // One channel means a single value for the whole line, which the query stores in value.
    MIXERCONTROLDETAILS details{sizeof details, 0, 1, 0, sizeof value, &value};
    std::string read = "unreadable";
    if (mixerGetLineInfo(mixer, &line, MIXER_GETLINEINFOF_COMPONENTTYPE) == MMSYSERR_NOERROR) {
      // Each query supplies the id for the next: the speaker line, its volume control, then the
      // control's value.
      controls.dwLineID = line.dwLineID;
      if (mixerGetLineControls(mixer, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) == MMSYSERR_NOERROR) {
        details.dwControlID = control.dwControlID;
        if (mixerGetControlDetails(mixer, &details, MIXER_GETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR)
          read = std::to_string(control.Bounds.dwMinimum) + ".." + std::to_string(control.Bounds.dwMaximum) + " " +
                 std::to_string(value.dwValue);
      }
    }
    mixerClose(mixer);
    return read;
  };
  UseDeviceSet("output 扬声器 = null\nmixer 0 100 30\n");
  EXPECT_EQ(speakers(), "0..100 30");
  UseDeviceSet("output 扬声器 = null\n");
  EXPECT_EQ(speakers(), "0..65535 65535");
  // The output line has no "= target", so the whole set is refused even though its mixer line is
  // well formed.
  UseDeviceSet("output 扬声器\nmixer 0 100 30\n");
  EXPECT_EQ(speakers(), "no mixer");
}

TEST_F(DevicesTest, EveryDeviceOperationButLevelReadsLogsOneLine) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("m.wav"), 1, 8000, Tone(8000, 100, 1000)));
  UseDeviceSet("input 麦克风 = m.wav\noutput Null = null\n");
  frame_->GetMicrophoneCount();
  char name[128] = {};
  frame_->GetMicrophoneName(0, name);
  // Nothing is running yet, but a stop still has to log its line.
  frame_->StopMicrophoneTest();
  frame_->SelectMicrophone("麦克风", static_cast<int>(std::strlen("麦克风")));
  frame_->StartMicrophoneTest(1);
  frame_->GetMicrophoneLevel();
  frame_->GetSpeakerLevel();
  frame_->SetNoiseReductionLevel(3);
  frame_->SetSpeakerVolume(125);
  frame_->StopSpeakerTest();
  frame_->SelectSpeaker("", 0);
  frame_->StartSpeakerTest(Path("m.wav").c_str());
  frame_->StopCamera();
  EXPECT_FALSE(frame_->StartCamera(nullptr));
  // Arguments come first, then the result where one is logged: the 0 of StartCamera is the false
  // returned above. The two level reads have no entry, and an empty speaker name appears as
  // "(default)". Comparing the full list also catches extra or reordered lines.
  std::vector<std::string> expected = {
      "GetMicrophoneCount 1",
      "GetMicrophoneName 0 麦克风",
      "StopMicrophoneTest",
      "SelectMicrophone 麦克风",
      "StartMicrophoneTest 1 0",
      "SetNoiseReductionLevel 3",
      "SetSpeakerVolume 125",
      "StopSpeakerTest",
      "SelectSpeaker (default)",
      "StartSpeakerTest " + Path("m.wav") + " 0",
      "StopCamera",
      "StartCamera 0",
  };
  EXPECT_EQ(DeviceLines(), expected);
}

}  // namespace
