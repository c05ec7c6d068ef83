/*
 * Checks how DeviceHelper lists, finds, selects and starts microphones, speakers and cameras. The
 * tests describe audio devices as text, set up a zone frame or camera utility, then check the
 * helper's answers and the SDK calls that DeviceLines returns. Finding and selecting work on the
 * list GetDeviceNames has read for that kind, so listing comes first. StartDevice answers true on
 * failure for audio but true on success for the camera, so the expectations differ by kind.
 */
#include "controls/DeviceHelper.h"

#include <atomic>

#include "common/path_util.h"
#include "device_test_support.h"

namespace {

using device_test::DeviceLines;
using device_test::WaitFor;

class CountingSink : public Kavmo::IVideoFilter {
 public:
  void OnFrame(const void*, int, int, int) override { ++frames; }
  // The count is atomic so that a test can poll it while frames are still coming in.
  std::atomic<int> frames{0};
};

class DeviceHelperTest : public device_test::DeviceTest {};

// An entry for the default device comes first, unless there is no device at all. Names containing
// 线路 are left out, so a set with two such inputs shows only the default entry.
TEST_F(DeviceHelperTest, AudioListsOverDeviceSets) {
  struct Case {
    const char* what;
    std::string set;
    std::vector<std::wstring> microphones;
  } cases[] = {
      {"no input", "output Out = null\n", {}},
      {"all lines", "input 线路输入 = a.wav\ninput 麦克风 (线路) = b.wav\n", {L"Windows默认设备"}},
      {"chinese names", "input 内置麦克风 = a.wav\ninput 线路 = b.wav\ninput USB 麦克风 = c.wav\n",
       {L"Windows默认设备", L"内置麦克风", L"USB 麦克风"}},
  };
  UseZoneFrame();
  for (const Case& c : cases) {
    UseDeviceSet(c.set);
    DeviceHelper helper;
    EXPECT_EQ(helper.GetDeviceNames(DeviceKind::Microphone), c.microphones) << c.what;
  }
  // A list is read count first, then every name.
  std::vector<std::string> lines = DeviceLines();
  // The input 线路 isn't in the helper's list but is still in the log, as its name has to be read
  // before it can be left out.
  std::vector<std::string> last(lines.end() - 4, lines.end());
  EXPECT_EQ(last, (std::vector<std::string>{"GetMicrophoneCount 3", "GetMicrophoneName 0 内置麦克风",
                                            "GetMicrophoneName 1 线路", "GetMicrophoneName 2 USB 麦克风"}));

  UseDeviceSet("output 扬声器 = null\noutput 线路输出 = null\n");
  DeviceHelper helper;
  EXPECT_EQ(helper.GetDeviceNames(DeviceKind::Speaker), (std::vector<std::wstring>{L"Windows默认设备", L"扬声器"}));
  EXPECT_TRUE(helper.GetDeviceNames(static_cast<DeviceKind>(1)).empty());
}

TEST_F(DeviceHelperTest, WithoutAZoneFrameNothingIsListedOrSelected) {
  DeviceHelper helper;
  EXPECT_TRUE(helper.GetDeviceNames(DeviceKind::Microphone).empty());
  EXPECT_TRUE(helper.GetDeviceNames(DeviceKind::Speaker).empty());
  EXPECT_TRUE(helper.GetDeviceNames(DeviceKind::Camera).empty());  // nor a camera utility
  EXPECT_EQ(helper.SelectDevice(0, DeviceKind::Microphone), L"");
  EXPECT_TRUE(helper.StartDevice(DeviceKind::Microphone));
  EXPECT_TRUE(helper.StartDevice(DeviceKind::Speaker));
  EXPECT_FALSE(helper.StartDevice(DeviceKind::Camera));
  helper.PlayFile("/nowhere.wav");
  // Without a zone frame none of the calls above may reach the SDK, so the log stays empty.
  EXPECT_TRUE(DeviceLines().empty());
}

TEST_F(DeviceHelperTest, ChoosingPassesTheDefaultAsLengthZeroAndNamesWithTheirBytes) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("quiet.wav"), 1, 16000, std::vector<int16_t>(1600, 0)));
  ASSERT_TRUE(win32_WriteWaveFile(Path("loud.wav"), 1, 16000, device_test::Tone(16000, 200, 16384)));
  UseDeviceSet("input 安静 = quiet.wav\ninput 响亮的麦克风 = loud.wav\n");
  UseZoneFrame();
  DeviceHelper helper;
  ASSERT_EQ(helper.GetDeviceNames(DeviceKind::Microphone).size(), 3u);
  // Listing has logged calls of its own; they are cleared so that the log below holds only the
  // selections.
  device_test::ClearLog();

  EXPECT_EQ(helper.SelectDevice(-1, DeviceKind::Microphone), L"");
  EXPECT_TRUE(DeviceLines().empty());
  EXPECT_EQ(helper.SelectDevice(0, DeviceKind::Microphone), L"Windows默认设备");
  EXPECT_EQ(helper.SelectDevice(2, DeviceKind::Microphone), L"响亮的麦克风");
  // Index 0 is the default entry, so 2 means the second input. The -1 above leaves no line, since
  // it is turned away before the SDK is called.
  EXPECT_EQ(DeviceLines(), (std::vector<std::string>{"SelectMicrophone (default)", "SelectMicrophone 响亮的麦克风"}));
  EXPECT_EQ(helper.SelectDevice(3, static_cast<DeviceKind>(1)), L"");

  // StartDevice answers true for an error; the chosen input is the one heard.
  EXPECT_FALSE(helper.StartDevice(DeviceKind::Microphone));
  // The quiet input holds only zeros and can't reach this level, so a pass means that the selected
  // one is being heard.
  EXPECT_TRUE(WaitFor([&] { return helper.zone_frame()->GetMicrophoneLevel() >= 49; }));
  helper.zone_frame()->StopMicrophoneTest();
}

TEST_F(DeviceHelperTest, LookupsAreExactAndEmptyNamesAreNeverFound) {
  UseDeviceSet("input Mic = a.wav\ninput mic = b.wav\n");
  UseZoneFrame();
  DeviceHelper helper;
  // Lookups need this list. The speakers are not listed in this test, which is why their entry 0
  // is empty below.
  helper.GetDeviceNames(DeviceKind::Microphone);
  struct Case {
    std::wstring name;
    int index;
  } cases[] = {{L"Mic", 1}, {L"mic", 2}, {L"MIC", -1}, {L"", -1}, {L"Windows默认设备", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(helper.IndexOfDevice(c.name, DeviceKind::Microphone), c.index);
    EXPECT_EQ(helper.HasDevice(c.name, DeviceKind::Microphone), c.index >= 0);
    EXPECT_EQ(helper.IndexOfDevice(c.name, static_cast<DeviceKind>(1)), -1);
  }
  EXPECT_EQ(helper.DeviceNameAt(2, DeviceKind::Microphone), L"mic");
  EXPECT_EQ(helper.DeviceNameAt(-1, DeviceKind::Microphone), L"");
  EXPECT_EQ(helper.DeviceNameAt(0, DeviceKind::Speaker), L"");
}

TEST_F(DeviceHelperTest, SpeakerStartPlaysTheProgramsTestSound) {
  std::string sound = NormalizePath(GetExeDirectory()) + "/sound/speaker_test.wav";
  win32_WaveInfo info;
  ASSERT_TRUE(win32_ReadWaveInfo(sound, &info, nullptr)) << sound;
  UseDeviceSet("output 扬声器 = heard.wav\n");
  UseZoneFrame();
  DeviceHelper helper;
  helper.GetDeviceNames(DeviceKind::Speaker);
  helper.SelectDevice(1, DeviceKind::Speaker);
  EXPECT_FALSE(helper.StartDevice(DeviceKind::Speaker));  // started
  EXPECT_TRUE(WaitFor([&] { return helper.zone_frame()->GetSpeakerLevel() > 0; }));
  helper.zone_frame()->StopSpeakerTest();

  // A device set without outputs: the SDK refuses the test.
  UseDeviceSet("input Mic = a.wav\n");
  // The helper hasn't listed again and still knows the earlier speaker, so the refusal comes from
  // the start itself and not from the list.
  EXPECT_TRUE(helper.StartDevice(DeviceKind::Speaker));
  helper.PlayFile(sound);
  EXPECT_EQ(DeviceLines().back(), "StartSpeakerTest " + sound + " -1");
}

TEST_F(DeviceHelperTest, CameraStartsOnlyWithAZoneFrameAndThenFeedsTheSink) {
  UseCameraUtility();
  CountingSink sink;
  {
    DeviceHelper helper;  // a camera utility but no zone frame
    helper.SetFrameSink(&sink);
    std::vector<std::wstring> cameras = helper.GetDeviceNames(DeviceKind::Camera);
    ASSERT_FALSE(cameras.empty());
    EXPECT_EQ(helper.GetFirstCameraName(), cameras.front());
    EXPECT_EQ(helper.SelectDevice(0, DeviceKind::Camera), cameras.front());
    ASSERT_TRUE(helper.camera());
    EXPECT_FALSE(helper.StartDevice(DeviceKind::Camera));
    // No sink was attached: a capture started elsewhere feeds nobody.
    Kavmo::IZoneFrame* other = Kavmo::create_zone_frame();
    // The same camera is started through another frame: had the failed StartDevice attached the
    // sink, frames would reach it during these 300 ms.
    ASSERT_TRUE(other->StartCamera(helper.camera().get()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other->StopCamera();
    Kavmo::destroy_zone_frame();
    EXPECT_EQ(sink.frames, 0);
  }
  UseZoneFrame();
  DeviceHelper helper;
  helper.SetFrameSink(&sink);
  helper.GetDeviceNames(DeviceKind::Camera);
  helper.SelectDevice(0, DeviceKind::Camera);
  EXPECT_TRUE(helper.StartDevice(DeviceKind::Camera));
  EXPECT_TRUE(WaitFor([&] { return sink.frames > 0; }));
  helper.zone_frame()->StopCamera();
  // The sink is a local of this test, so it is detached once the camera has stopped and before it
  // goes out of scope.
  helper.camera()->ClearSink(&sink);
}

}  // namespace
