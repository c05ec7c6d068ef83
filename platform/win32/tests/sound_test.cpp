// PlaySound into a file output, its stop and its refusals; the speakers
// volume of mixer 0 through the calls a caller makes, on the virtual mixer
// of a device-set file (and without one, as this machine has no card).
#include <win32/mmsystem.h>
#include <win32/text.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/temp_data_root.h"

namespace {

using namespace std::chrono_literals;

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override { win32_SetSoundOutput({"out", win32_AudioEndpoint::kFile, Path("out.wav")}); }
  void TearDown() override { PlaySoundW(nullptr, nullptr, 0); }
  std::string Path(const std::string& name) { return root_.path() + "/" + name; }
  testing_support::TempDataRoot root_;
};

uint64_t PlayedBytes(const std::string& path) {
  win32_WaveInfo info;
  return win32_ReadWaveInfo(path, &info, nullptr) ? info.data_bytes : 0;
}

TEST_F(SoundTest, FilePlaysAsynchronouslyIntoTheOutputAndANullNameStopsIt) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("short.wav"), 1, 8000, std::vector<int16_t>(800, 1000)));
  ASSERT_TRUE(win32_WriteWaveFile(Path("long.wav"), 1, 8000, std::vector<int16_t>(80000, 1000)));

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(PlaySoundW(win32_Utf8ToWide(Path("long.wav")).c_str(), nullptr, SND_ASYNC | SND_FILENAME));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(win32_SoundPlaying());
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  EXPECT_FALSE(win32_SoundPlaying());
  const uint64_t cut = PlayedBytes(Path("out.wav"));
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, 80000u * 2);

  // A new sound replaces the file; a synchronous one has played out on return.
  ASSERT_TRUE(PlaySoundA(Path("short.wav").c_str(), nullptr, SND_SYNC | SND_FILENAME));
  EXPECT_FALSE(win32_SoundPlaying());
  EXPECT_EQ(PlayedBytes(Path("out.wav")), 800u * 2);
}

TEST_F(SoundTest, MissingFilesAndNamesThatAreNoFilesAreRefused) {
  EXPECT_FALSE(PlaySoundW(win32_Utf8ToWide(Path("none.wav")).c_str(), nullptr, SND_ASYNC | SND_FILENAME));
  EXPECT_FALSE(PlaySoundW(L"SystemAsterisk", nullptr, SND_ASYNC));
  EXPECT_FALSE(win32_SoundPlaying());
}

TEST_F(SoundTest, CallsAreNotedInOrderWhilePlayedOrNot) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("short.wav"), 1, 8000, std::vector<int16_t>(800, 1000)));
  PlaySoundA(Path("short.wav").c_str(), nullptr, SND_ASYNC | SND_FILENAME);
  win32_RecordSoundCalls(true);
  PlaySoundA(Path("short.wav").c_str(), nullptr, SND_ASYNC | SND_FILENAME);
  PlaySoundW(win32_Utf8ToWide(Path("none.wav")).c_str(), nullptr, SND_ASYNC | SND_FILENAME);
  PlaySoundW(nullptr, nullptr, 0);
  EXPECT_EQ(win32_TakeSoundCalls(), (std::vector<std::string>{Path("short.wav"), Path("none.wav"), ""}));
  EXPECT_TRUE(win32_TakeSoundCalls().empty());
  win32_RecordSoundCalls(false);
  PlaySoundA(Path("short.wav").c_str(), nullptr, SND_ASYNC | SND_FILENAME);
  EXPECT_TRUE(win32_TakeSoundCalls().empty());
}

// What the self test reads of an open mixer: the speakers line, its volume.
bool ReadSpeakersOf(HMIXER mixer, DWORD* minimum, DWORD* maximum, DWORD* value) {
  MIXERLINE line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  MIXERCONTROL control{};
  MIXERLINECONTROLS controls{};
  MIXERCONTROLDETAILS_UNSIGNED detail{};
  MIXERCONTROLDETAILS details{};
  bool ok = mixerGetLineInfo(mixer, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) == 0;
  controls.cbStruct = sizeof controls;
  controls.dwLineID = line.dwLineID;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  controls.cControls = 1;
  controls.cbmxctrl = sizeof control;
  controls.pamxctrl = &control;
  ok = ok && mixerGetLineControls(mixer, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) == 0;
  details.cbStruct = sizeof details;
  details.dwControlID = control.dwControlID;
  details.cChannels = 1;
  details.cbDetails = sizeof detail;
  details.paDetails = &detail;
  ok = ok && mixerGetControlDetails(mixer, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) == 0;
  *minimum = control.Bounds.dwMinimum;
  *maximum = control.Bounds.dwMaximum;
  *value = detail.dwValue;
  return ok;
}

// Device 0 opened, read and closed.
bool ReadSpeakers(DWORD* minimum, DWORD* maximum, DWORD* value) {
  HMIXER mixer = nullptr;
  if (mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) return false;
  bool ok = ReadSpeakersOf(mixer, minimum, maximum, value);
  mixerClose(mixer);
  return ok;
}

bool HasPlaybackCard() {
  std::ifstream pcm("/proc/asound/pcm");
  std::string line;
  while (std::getline(pcm, line))
    if (line.find("playback") != std::string::npos) return true;
  return false;
}

std::string g_device_set;

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_device_set = Path("devices.txt");
    win32_SetDeviceSetFileSource([] { return g_device_set; });
  }
  void TearDown() override { win32_SetDeviceSetFileSource(nullptr); }
  std::string Path(const std::string& name) { return root_.path() + "/" + name; }
  void WriteSet(const std::string& text) { std::ofstream(Path("devices.txt"), std::ios::binary) << text; }
  testing_support::TempDataRoot root_;
};

// The device-set file gives the speakers volume, read again at each
// opening; it stands for the machine's devices, a card's mixer too.
TEST_F(MixerTest, SpeakersVolumeComesFromTheDeviceSetFile) {
  struct Case {
    const char* set;
    DWORD minimum, maximum, value;
  } cases[] = {
      {"output Out = null\nmixer 100 1100 350\n", 100, 1100, 350},
      {"mixer\t0 100  30\r\n", 0, 100, 30},
      {"mixer 1000 100 4294967295\n", 1000, 100, 4294967295u},  // as the file says, inverted too
      {"output Out = null\n", 0, 65535, 65535},                   // no mixer line: full volume
      {"", 0, 65535, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    WriteSet(c.set);
    EXPECT_EQ(mixerGetNumDevs(), 1u);
    DWORD minimum = 1, maximum = 0, value = 0;
    ASSERT_TRUE(ReadSpeakers(&minimum, &maximum, &value));
    EXPECT_EQ(minimum, c.minimum);
    EXPECT_EQ(maximum, c.maximum);
    EXPECT_EQ(value, c.value);
  }

  // An open mixer keeps what it read; the file's change shows at the next opening.
  WriteSet("mixer 0 10 5\n");
  HMIXER mixer = nullptr;
  ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_NOERROR);
  WriteSet("mixer 0 10 9\n");
  DWORD minimum = 0, maximum = 0, value = 0;
  ASSERT_TRUE(ReadSpeakersOf(mixer, &minimum, &maximum, &value));
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
  ASSERT_TRUE(ReadSpeakers(&minimum, &maximum, &value));
  EXPECT_EQ(value, 9u);

  EXPECT_EQ(mixerOpen(&mixer, 1, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixer, nullptr);
  ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_NOERROR);
  MIXERLINE line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = 8;  // not the speakers
  EXPECT_NE(mixerGetLineInfo(mixer, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
  EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
}

// A file that gives no endpoints gives no mixer either.
TEST_F(MixerTest, AMissingOrMalformedDeviceSetGivesNoMixer) {
  const char* sets[] = {"mixer 0 100\n", "input Mic\n", nullptr};  // null: no file
  for (const char* set : sets) {
    SCOPED_TRACE(set ? set : "no file");
    if (set) {
      WriteSet(set);
    } else {
      std::filesystem::remove(Path("devices.txt"));
    }
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    HMIXER mixer = reinterpret_cast<HMIXER>(1);
    EXPECT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixer, nullptr);
  }
}

// Without a device-set file and without a card: the virtual mixer at full volume.
TEST_F(MixerTest, WithoutADeviceSetTheVirtualMixerIsAtFullVolume) {
  if (HasPlaybackCard()) GTEST_SKIP() << "a sound card's mixer answers here";
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered);
    g_device_set.clear();
    if (!registered) win32_SetDeviceSetFileSource(nullptr);
    DWORD minimum = 1, maximum = 0, value = 0;
    ASSERT_TRUE(ReadSpeakers(&minimum, &maximum, &value));
    EXPECT_EQ(minimum, 0u);
    EXPECT_EQ(maximum, 65535u);
    EXPECT_EQ(value, 65535u);
  }
}

}  // namespace
