// PlaySound into a file output, its stop and its refusals; the speakers
// volume of mixer 0 through the calls a caller makes, on the virtual mixer
// (this machine has no sound card).
#include <win32/mmsystem.h>
#include <win32/text.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

// What the self test reads: device 0, the speakers line, its volume.
bool ReadSpeakers(DWORD* minimum, DWORD* maximum, DWORD* value) {
  HMIXER mixer = nullptr;
  if (mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) return false;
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
  mixerClose(mixer);
  *minimum = control.Bounds.dwMinimum;
  *maximum = control.Bounds.dwMaximum;
  *value = detail.dwValue;
  return ok;
}

TEST(MixerTest, SpeakersVolumeComesFromTheVirtualMixer) {
  if (std::filesystem::exists("/proc/asound/pcm") && std::filesystem::file_size("/proc/asound/pcm") > 0)
    GTEST_SKIP() << "a sound card's mixer answers here";
  win32_SetVirtualMixer(100, 1100, 350);
  DWORD minimum = 0, maximum = 0, value = 0;
  ASSERT_TRUE(ReadSpeakers(&minimum, &maximum, &value));
  EXPECT_EQ(minimum, 100u);
  EXPECT_EQ(maximum, 1100u);
  EXPECT_EQ(value, 350u);
  win32_SetVirtualMixer(0, 65535, 65535);

  HMIXER mixer = nullptr;
  EXPECT_EQ(mixerOpen(&mixer, 1, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixer, nullptr);
  ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_NOERROR);
  MIXERLINE line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = 8;  // not the speakers
  EXPECT_NE(mixerGetLineInfo(mixer, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
  EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
}

}  // namespace
