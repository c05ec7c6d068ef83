/*
 * Checks the utility object from the factory: logging, camera listing and the devices it creates.
 * The factory stores one log function that the free functions LogInfo, LogWarning, LogError and
 * LogInfoW then share, so the last create call decides where lines go. The tests read those lines
 * back through Lines under LogMutex. The output device is also built directly, to see which frames
 * reach its sink.
 */
#include "optivo/OptivoUtil.h"

#include "optivo/WindowOutputDevice.h"
#include "optivo/tests/test_support.h"

using namespace optivo_test;
using capture::FrameFormat;
using capture::PixelFormat;

namespace {

class RecordingSink : public Kavmo::IVideoFilter {
 public:
  void OnFrame(const void* buffer, int width, int height, int format) override {
    // Keeps the pointer and not the pixels, so a test can compare addresses; the frame must
    // outlive any look at its contents.
    calls.push_back({buffer, width, height, format});
  }
  struct Call {
    const void* buffer;
    int width, height, format;
  };
  std::vector<Call> calls;
};

class OptivoUtilTest : public CameraTest {};

TEST_F(OptivoUtilTest, CreateStoresTheLogFunctionAndPrefixesEveryLine) {
  auto util = Kavmo::create_optivo_util(RecordLog);
  ASSERT_TRUE(util);
  optivo::LogInfo("plain %d", 7);
  optivo::LogWarning("careful");
  optivo::LogError("broken: %s", "x");
  optivo::LogInfoW(L"wide %ls", L"名字");
  std::lock_guard<std::mutex> lock(LogMutex());
  ASSERT_EQ(Lines().size(), 4u);
  EXPECT_EQ(Lines()[0].text, L"OPTIVO: plain 7");
  EXPECT_EQ(Lines()[0].level, Kavmo::kSdkLogInfo);
  EXPECT_EQ(Lines()[1].level, Kavmo::kSdkLogWarning);
  EXPECT_EQ(Lines()[2].text, L"OPTIVO: broken: x");
  EXPECT_EQ(Lines()[2].level, Kavmo::kSdkLogError);
  EXPECT_EQ(Lines()[3].text, L"OPTIVO: wide 名字");
}

TEST_F(OptivoUtilTest, NothingIsLoggedWithoutALogFunction) {
  // Null must replace a function stored by an earlier call; if it were ignored, the line below
  // would be recorded.
  Kavmo::create_optivo_util(nullptr);
  optivo::LogError("lost");
  std::lock_guard<std::mutex> lock(LogMutex());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(OptivoUtilTest, LongMessagesAreCutAt4095Characters) {
  struct Case {
    std::string text;
    size_t expected_chars;
  };
  const std::string ascii(5000, 'a');
  std::string chinese;
  for (int i = 0; i < 1400; ++i) chinese += "名";  // 3 bytes each: the cut falls inside one
  // 1400 characters make 4200 bytes, over the limit. The narrow functions count bytes, so 4095 / 3
  // = 1365 characters remain.
  const Case cases[] = {
      {std::string(4094, 'b'), 4094},
      {std::string(4095, 'c'), 4095},
      {ascii, 4095},
      {chinese, 4095 / 3},
  };
  for (const auto& c : cases) {
    {
      // The lock is confined to the clearing, so it is not held while LogInfo calls the log
      // function.
      std::lock_guard<std::mutex> lock(LogMutex());
      Lines().clear();
    }
    optivo::LogInfo("%s", c.text.c_str());
    std::lock_guard<std::mutex> lock(LogMutex());
    ASSERT_EQ(Lines().size(), 1u) << c.text.size();
    // The 8 is the length of the "OPTIVO: " prefix, which comes on top of the limit: 5000 letters
    // give a line of 8 + 4095 = 4103.
    EXPECT_EQ(Lines()[0].text.size(), 8 + c.expected_chars) << c.text.size();
  }
  {
    std::lock_guard<std::mutex> lock(LogMutex());
    Lines().clear();
  }
  // The wide function counts wide characters instead of bytes.
  optivo::LogInfoW(L"%ls", std::wstring(5000, L'w').c_str());
  std::lock_guard<std::mutex> lock(LogMutex());
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].text.size(), 8u + 4095u);
}

TEST_F(OptivoUtilTest, EnumDevicesAppendsCamerasAfterExistingNames) {
  UseCameras({Camera("Front Camera", {{PixelFormat::kI420, 640, 480, 30}}),
              Camera("摄像头 2", {{PixelFormat::kYUY2, 320, 240, 30}})});
  auto util = Kavmo::create_optivo_util(RecordLog);
  std::vector<std::wstring> names = {L"kept"};
  // Two cameras are reported although the list ends up with three names: the result leaves out
  // what the caller had put there.
  EXPECT_EQ(util->EnumDevices(names), 2);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"kept", L"Front Camera", L"摄像头 2"}));

  UseCameras({});
  std::vector<std::wstring> none;
  EXPECT_EQ(util->EnumDevices(none), 0);
  EXPECT_TRUE(none.empty());
}

TEST_F(OptivoUtilTest, CreateInputDeviceNamesTheCameraWithoutOpeningIt) {
  auto camera = Camera("Desk", {{PixelFormat::kI420, 320, 240, 30}});
  UseCameras({camera});
  auto util = Kavmo::create_optivo_util(RecordLog);
  auto device = util->CreateInputDevice(L"Desk");
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->IsOpened());
  // Creating the device just stores the name. The camera stays free for other programs until Open.
  EXPECT_FALSE(camera->started());
  EXPECT_EQ(device->GetConfig().name, L"Desk");
  EXPECT_TRUE(Logged(Kavmo::kSdkLogInfo, L"OPTIVO: set_dev_name: Desk"));
}

TEST_F(OptivoUtilTest, OutputDeviceOpenTwiceWarnsAndStillAnswersTrue) {
  auto util = Kavmo::create_optivo_util(RecordLog);
  auto output = util->CreateOutputDevice();
  EXPECT_FALSE(output->IsOpened());
  EXPECT_TRUE(output->Open());
  EXPECT_FALSE(Logged(Kavmo::kSdkLogWarning, L"has been opened"));
  // Unlike the camera device, which answers false here, a second Open counts as success and leaves
  // only a warning.
  EXPECT_TRUE(output->Open());
  EXPECT_TRUE(Logged(Kavmo::kSdkLogWarning, L"OPTIVO: The window output device has been opened"));
  EXPECT_TRUE(output->IsOpened());
  // One Close undoes both Opens, so openings are not counted.
  output->Close();
  EXPECT_FALSE(output->IsOpened());
}

TEST_F(OptivoUtilTest, RenderHandsFramesToTheSinkWhateverTheOpenedFlag) {
  // Open is not called in this test, yet frames must get through.
  optivo::CWindowOutputDevice output;
  RecordingSink first, second;
  const std::vector<uint8_t> frame(320 * 240 * 3, 9);

  // A device starts without a sink, so rendering this early must be harmless.
  output.Render(frame.data(), 320, 240);  // no sink: nothing happens
  output.SetSink(&first);
  output.Render(nullptr, 320, 240);  // no buffer: nothing happens
  output.Render(frame.data(), 320, 240);
  output.UpdateSink(&second);
  output.Render(frame.data(), 160, 120);

  // Exactly one call: neither the null buffer nor the frame after UpdateSink may reach the first
  // sink.
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].buffer, frame.data());
  EXPECT_EQ(first.calls[0].width, 320);
  EXPECT_EQ(first.calls[0].height, 240);
  EXPECT_EQ(first.calls[0].format, 1);
  ASSERT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(second.calls[0].width, 160);
}

}  // namespace
