// The self device test over the real zone frame (audio endpoints and the
// virtual mixer from a device-set file of the test, the machine's camera
// set), the layer's sound output written to a file of the test, and the
// stand-in for the speed file, the picture uploads and the report. The
// test plays the student by clicking the window's buttons.
#include "controls/SelfDeviceTestWnd.h"

#include <win32/mmsystem.h>

#include <cstdlib>
#include <filesystem>

#include "http-helper/HttpBusiness.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/ui/AudioWaveControlUI.h"
#include "controls/CameraControlUI.h"
#include "device_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/devserver_fixture.h"
#include "testing/window_png.h"
#include "common/version_util.h"
#include "utils/config_ini.h"
#include "utils/util.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using testing_support::PumpUntil;

std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

// The condition is never true, so messages are handled for the full time. It is used where
// something needs time to happen, or must be shown not to happen.
void Pump(int ms) { PumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }

// Counts instead of setting a flag, so a second notice for the same closing would be seen.
struct ClosedDelegate : SelfDeviceTestWnd::Delegate {
  void OnSelfDeviceTestClosed() override { ++calls; }
  int calls = 0;
};

// The real window with its controls opened to the test. The destructor writes through deleted_,
// which points into the fixture, because the window object deletes itself and the test needs
// another place to learn of it.
class TestWnd : public SelfDeviceTestWnd {
 public:
  TestWnd(Delegate* delegate, bool* deleted) : SelfDeviceTestWnd(delegate), deleted_(deleted) {}
  ~TestWnd() override { *deleted_ = true; }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
  // A missing control gives a text that no expected value matches, so the check fails with a
  // readable message instead of following a null pointer.
  std::wstring Image(const wchar_t* name) { return Find(name) ? std::wstring(Find(name)->GetBkImage()) : L"<missing>"; }
  std::wstring ComboText(const wchar_t* name) { return Find(name) ? Find(name)->GetText().str() : L"<missing>"; }
  // The casts are not checked at run time. The names must keep belonging to controls of these
  // types in the layout.
  CCameraControlUI* Camera() { return static_cast<CCameraControlUI*>(Find(L"camera_control")); }
  CAudioWaveControlUI* Wave() { return static_cast<CAudioWaveControlUI*>(Find(L"audio_wave_control")); }

 private:
  bool* deleted_;
};

class SelfDeviceTest : public device_test::DeviceTest {
 protected:
  // Both microphones read the same voice file. Of the speakers only the first writes to a file.
  // Tests add their own mixer line behind this text to choose the volume.
  static constexpr const char* kDevices =
      "input 内置麦克风 = voice.wav\ninput 第二麦克风 = voice.wav\noutput 扬声器 = heard.wav\noutput 耳机 = null\n";
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // The base fixture goes first, since Path and the device set helpers come from it.
    DeviceTest::SetUp();
    // The file has to hold a tone and not silence: the tests wait for the wave and the microphone
    // level to rise.
    ASSERT_TRUE(win32_WriteWaveFile(Path("voice.wav"), 1, 16000, device_test::Tone(16000, 300, 16384)));
    // A value of 30 in a range from 0 to 100 is a volume of 30 percent, at which the first page
    // shows its low volume hint.
    UseDeviceSet(std::string(kDevices) + "mixer 0 100 30\n");
    UseZoneFrame();
    // The page prompts go to a file of their own, apart from heard.wav of the speaker test, so
    // PlayedPrompt can measure them.
    win32_SetSoundOutput({"test", win32_AudioEndpoint::kFile, Path("played.wav")});
    g_http_business.set_base_url(server_->base_url());
    g_course_info.upload_url = "uploadPicture";  // the init data's, under the base address
    g_user_info.uid = 5038;
    SetSpeedUrl("/jorvo_audio_20200601.mp3");
    // The server is shared by the suite and remembers its pace. Setting it to 0 here removes what
    // an earlier test left behind.
    server_->Post("/_test/files/speed_pace?ms=0", "");
  }
  void TearDown() override {
    // A test that ended early may leave its window open. deleted_ is asked first because the
    // object may already be gone.
    if (wnd_ && !deleted_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    // PlaySoundW with a null name stops a prompt that is still playing, before the base fixture
    // takes down what it set up.
    PlaySoundW(nullptr, nullptr, 0);
    unsetenv("KESTRIN_SPEED_TEST_URL");
    DeviceTest::TearDown();
  }
  void SetSpeedUrl(const std::string& path) {
    // A path that starts with "http" is used as a full address, which lets a test point away from
    // the server. Anything else is put behind the server's address.
    setenv("KESTRIN_SPEED_TEST_URL", (path.rfind("http", 0) == 0 ? path : server_->base_url() + path).c_str(), 1);
  }

  // Made as the main window makes it: a top-level popup, centred.
  void Open() {
    // The window gets the address of deleted_, which is only ever set to true. A test that opens a
    // second window must put it back to false first.
    wnd_ = new TestWnd(&delegate_, &deleted_);
    ASSERT_TRUE(wnd_->Create(nullptr, L"自助检测", WS_POPUPWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0,
                             0, 0, 0, 0));
    hwnd_ = wnd_->GetHWND();
    // The window was made with size 0, so it is centred only now that it has its real size.
    wnd_->CenterWindow();
    ShowWindow(hwnd_, SW_SHOW);
    ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  }
  bool Click(const wchar_t* name) {
    bool clicked = kit_test::Click(wnd_, name);
    // The short wait lets follow-up messages and short timers run before the test looks at the
    // result.
    Pump(30);
    return clicked;
  }
  bool Shown(const wchar_t* name) { return kit_test::Visible(wnd_, name); }
  void Shot(const std::string& name) {
    wnd_->m_PaintManager.UpdateLayout();
    InvalidateRect(hwnd_, nullptr, FALSE);
    ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
    EXPECT_TRUE(testing_support::SaveWindowPng(hwnd_, ScreenshotPath("self_help_test_" + name)));
  }
  // The page prompt that played last, by its length (0.2 s + 40 ms per page).
  int PlayedPrompt() {
    // Stays -1 when no prompt of a known length was found within 5 s, which matches no page.
    int page = -1;
    PumpUntil([&] {
      win32_WaveInfo info;
      // A file that is still being written would give a length that is too short, so nothing is
      // measured while sound is playing.
      if (win32_SoundPlaying() || !win32_ReadWaveInfo(Path("played.wav"), &info, nullptr)) return false;
      // Samples are 16 bit and mono, two bytes each. At 16000 per second page 0 lasts 200 ms or
      // 3200 samples, and each further page adds 640: 3840, 4480 and 5120.
      const uint64_t samples = info.data_bytes / 2;
      for (int p = 0; p < 4; ++p)
        if (samples == static_cast<uint64_t>(16000 * (200 + 40 * p) / 1000)) page = p;
      return page >= 0;
    }, std::chrono::seconds(5));
    return page;
  }
  // Returns the requests the server got for one path, oldest first. The server keeps them for the
  // whole suite, so a test notes the number before it starts and looks only at what came after.
  static Json::Value Received(const std::string& path) {
    std::string body;
    server_->Get("/_test/business/received", &body);
    Json::Value all, found(Json::arrayValue);
    json_read::Parse(body, &all);
    for (const Json::Value& r : all["requests"])
      if (r["path"].asString() == path) found.append(r);
    return found;
  }
  // The uploaded picture behind an address of the stand-in.
  static SIZE PictureSize(const std::string& url) {
    // Cuts off the scheme and host, since Get wants a path. The address must contain "/www/".
    const std::string path = url.substr(url.find("/www/"));
    std::string body;
    // A JPEG starts with the bytes FF D8. A failed request, a short body or another format gives a
    // size of 0 by 0, which no window has, so the caller's comparison fails.
    if (server_->Get(path, &body) != 200 || body.size() < 3 || static_cast<unsigned char>(body[0]) != 0xFF ||
        static_cast<unsigned char>(body[1]) != 0xD8)
      return SIZE{0, 0};
    int w = 0, h = 0, n = 0;
    // stbi_info reads the width and height from the header without decoding the picture.
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(body.data()), static_cast<int>(body.size()), &w, &h,
                               &n))
      return SIZE{0, 0};
    return SIZE{w, h};
  }

  static testing_support::DevServer* server_;
  ClosedDelegate delegate_;
  TestWnd* wnd_ = nullptr;
  HWND hwnd_ = nullptr;
  bool deleted_ = false;
};
testing_support::DevServer* SelfDeviceTest::server_ = nullptr;

TEST(SelfDeviceTestMeasures, SpeedAndNetworkWords) {
  // The speed is 336516 divided by the elapsed milliseconds, cut to a whole number: 336516 / 400
  // gives 841. An elapsed time of 0 counts like 1 ms instead of dividing by zero, and one
  // millisecond more than the dividend gives 0.
  for (auto [elapsed, speed] : {std::pair<unsigned, int>{0, 336516}, {400, 841}, {1000, 336}, {336517, 0}})
    EXPECT_EQ(SelfDeviceTestWnd::SpeedFromElapsed(elapsed), speed) << elapsed;
  // Each limit is tested from both sides. The values 10, 200 and 1000 already belong to the better
  // word.
  for (auto [speed, word] : {std::pair<int, const wchar_t*>{0, L"差"},
                             {9, L"差"},
                             {10, L"较差"},
                             {199, L"较差"},
                             {200, L"良好"},
                             {999, L"良好"},
                             {1000, L"优秀"}})
    EXPECT_EQ(SelfDeviceTestWnd::NetworkWord(speed), word) << speed;
}

// The speakers volume from the mixer line of the device-set file.
using SelfDeviceVolume = device_test::DeviceTest;
TEST_F(SelfDeviceVolume, SpeakerVolumeComesFromTheDeviceSetsMixer) {
  // The three mixer numbers are lowest, highest and current. The volume is the current value's
  // share of the range: for 100, 1100 and 350 it is 250 of 1000, so 25. A range that is empty or
  // turned around gives 0, which also avoids a division by zero.
  struct Case {
    const char* mixer;
    int volume;
  } cases[] = {{"", 100},  // no mixer line: full volume
               {"mixer 0 65535 65535\n", 100},
               {"mixer 0 100 30\n", 30},
               {"mixer 100 1100 350\n", 25},
               {"mixer 500 500 500\n", 0},
               {"mixer 1000 100 50\n", 0},
               {"mixer 100 1100 50\n", 0},   // below the range
               {"mixer 0 100\n", 0}};        // no mixer at all
  for (const Case& c : cases) {
    UseDeviceSet(std::string("output 扬声器 = null\n") + c.mixer);
    EXPECT_EQ(SelfDeviceTestWnd::SpeakerVolume(), c.volume) << c.mixer;
  }
}

TEST_F(SelfDeviceTest, FailedWalkUploadsTwoPicturesThenRestartPassesAndMarksTheCheck) {
  // Emptied first, so the user id found there at the end must come from this run.
  WriteConfigIniString(GetConfigIniPath(), "System", "device_check", "");
  const size_t reports = Received("/sendDebugDeviceLog").size();
  Open();
  // Page 0: the first speaker (nothing stored), the low volume shown.
  EXPECT_EQ(wnd_->step(), 0);
  EXPECT_EQ(PlayedPrompt(), 0);
  EXPECT_EQ(wnd_->ComboText(L"speaker_device_combo"), kDefaultDeviceName);
  EXPECT_TRUE(Shown(L"volume_low"));
  Shot("page0");
  // The speaker test plays; a second press stops it instead.
  auto starts = [] {
    // Counts the recorded starts of the speaker test with its own sound file. The count stays at 1
    // after the second press, which shows that the press stopped the sound and did not start it
    // over.
    int n = 0;
    for (const std::string& line : device_test::DeviceLines())
      n += line.rfind("StartSpeakerTest", 0) == 0 && line.find("/sound/device_check/swppper.wav 0") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(Click(L"preview_speaker_button"));
  EXPECT_EQ(starts(), 1);
  ASSERT_TRUE(Click(L"preview_speaker_button"));
  EXPECT_EQ(starts(), 1);
  EXPECT_EQ(device_test::DeviceLines().back(), "StopSpeakerTest");
  ASSERT_TRUE(Click(L"voice_success_button"));

  // Page 1: the camera opens and feeds the control.
  EXPECT_EQ(wnd_->step(), 1);
  EXPECT_EQ(PlayedPrompt(), 1);
  // Waits for several frames, since one alone would not show that the camera keeps running.
  EXPECT_TRUE(PumpUntil([&] { return wnd_->Camera()->frames_received() > 3; }));
  Shot("page1");
  // A failure does not turn the page by itself. The reminder opens first, and either of its
  // buttons moves on: this page uses the ok button, the next one cancel.
  ASSERT_TRUE(Click(L"cam_failed_button"));
  EXPECT_TRUE(Shown(L"remind_layout"));
  EXPECT_EQ(wnd_->Image(L"camera_test_status"), L"images_st/self_help_test/cam_bad.png");
  Shot("remind");
  ASSERT_TRUE(Click(L"ok_dlg_button1"));
  EXPECT_FALSE(Shown(L"remind_layout"));

  // Page 2: the camera has stopped; the microphone moves the wave.
  EXPECT_EQ(wnd_->step(), 2);
  EXPECT_EQ(PlayedPrompt(), 2);
  // Frames already on their way may still arrive just after the page change. They get 300 ms
  // before the count is taken, and the count must then hold through the waits below.
  Pump(300);
  const int frames = wnd_->Camera()->frames_received();
  EXPECT_TRUE(PumpUntil([&] { return wnd_->Wave()->level_ > 1; }));
  Pump(300);
  EXPECT_EQ(wnd_->Camera()->frames_received(), frames);
  Shot("page2");
  ASSERT_TRUE(Click(L"mic_failed_button"));
  ASSERT_TRUE(Click(L"cancel_dlg_button1"));

  // Page 3: the wave and the microphone have stopped; pictures stop at 1 and 9.
  EXPECT_EQ(wnd_->step(), 3);
  EXPECT_EQ(PlayedPrompt(), 3);
  // A level of 1 is the wave at rest, which is why the page before waited for more than 1.
  EXPECT_EQ(wnd_->Wave()->level_, 1);
  EXPECT_TRUE(PumpUntil([&] { return g_zone_wrapper.zone_frame->GetMicrophoneLevel() == 0; }));
  EXPECT_TRUE(Shown(L"course_tips"));
  EXPECT_TRUE(Shown(L"hand_gif"));
  Shot("page3");
  ASSERT_TRUE(Click(L"pre_button"));
  EXPECT_EQ(wnd_->picture(), 1);
  EXPECT_FALSE(Shown(L"hand_gif"));
  // Ten clicks from picture 1 would lead to 11, so ending at 9 shows that the last picture holds.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Click(L"next_button"));
  EXPECT_EQ(wnd_->picture(), 9);
  EXPECT_EQ(wnd_->Image(L"phote_frame"), L"images_st/self_help_test/pictures/9.png");

  // Both failure pictures went up as JPEGs of the window's size, each
  // filling its own address.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->pending_uploads() == 0; }, std::chrono::seconds(20)));
  ASSERT_FALSE(wnd_->camera_picture_url().empty());
  ASSERT_FALSE(wnd_->microphone_picture_url().empty());
  EXPECT_NE(wnd_->camera_picture_url(), wnd_->microphone_picture_url());
  const SIZE size = kit_test::WindowSize(hwnd_);
  for (const std::string& url : {wnd_->camera_picture_url(), wnd_->microphone_picture_url()}) {
    SIZE picture = PictureSize(url);
    EXPECT_EQ(picture.cx, size.cx) << url;
    EXPECT_EQ(picture.cy, size.cy) << url;
  }

  // The failed result offers a restart.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->speed_measured(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(Click(L"finish_test_button"));
  EXPECT_TRUE(Shown(L"exit_test_layout"));
  EXPECT_TRUE(Shown(L"cancel_dlg_button"));
  EXPECT_EQ(kit_test::Text(wnd_, L"result_tip"), L"设备检测课未通过");
  EXPECT_EQ(kit_test::Text(wnd_, L"cam_state"), L"异常");
  // The speaker passed on its page while the camera failed, so each line of the result shows its
  // own device.
  EXPECT_EQ(kit_test::Text(wnd_, L"speaker_state"), L"正常");
  // The stand-in is local, but a loaded machine can slow it below the top word.
  EXPECT_GT(wnd_->network_speed(), 0);
  EXPECT_EQ(kit_test::Text(wnd_, L"net_state"), SelfDeviceTestWnd::NetworkWord(wnd_->network_speed()));
  Shot("result_failed");
  ASSERT_TRUE(Click(L"cancel_dlg_button"));
  // The restart must clear everything the first walk left: page, picture, result layer and the
  // status images.
  EXPECT_EQ(wnd_->step(), 0);
  EXPECT_EQ(wnd_->picture(), 1);
  EXPECT_FALSE(Shown(L"exit_test_layout"));
  EXPECT_EQ(wnd_->Image(L"speaker_test_status"), L"images_st/self_help_test/speaker_testing.png");
  EXPECT_EQ(wnd_->Image(L"camera_test_status"), L"images_st/self_help_test/cam_untest.png");
  EXPECT_EQ(wnd_->Image(L"test_step1"), L"images_st/self_help_test/untest.png");

  // All pass this time: no restart, and "结束测试" marks the check.
  for (const wchar_t* button : {L"voice_success_button", L"cam_success_button", L"mic_success_button"})
    ASSERT_TRUE(Click(button)) << button;
  ASSERT_TRUE(Click(L"finish_test_button"));
  EXPECT_EQ(kit_test::Text(wnd_, L"result_tip"), L"设备检测课通过啦");
  EXPECT_FALSE(Shown(L"cancel_dlg_button"));
  EXPECT_FALSE(Shown(L"button_split"));
  Shot("result_passed");
  // Copied before the ok button is pressed, because that closes the window and the object is
  // deleted with it.
  const std::string camera_url = wnd_->camera_picture_url(), microphone_url = wnd_->microphone_picture_url();
  const int speed = wnd_->network_speed();
  ASSERT_TRUE(Click(L"ok_dlg_button"));
  EXPECT_TRUE(PumpUntil([&] { return deleted_; }));
  EXPECT_EQ(delegate_.calls, 1);
  EXPECT_EQ(ReadConfigIniString(GetConfigIniPath(), "System", "device_check"), "5038");

  // The report is sent in the background and may arrive after the window is gone, so the test
  // waits for the count to grow.
  ASSERT_TRUE(PumpUntil([&] { return Received("/sendDebugDeviceLog").size() > reports; }));
  Json::Value body;
  // Counting starts at 0, so the old number of reports is the index of the first new one.
  ASSERT_TRUE(json_read::Parse(Received("/sendDebugDeviceLog")[static_cast<int>(reports)]["body"].asString(), &body));
  int major = 0, minor = 0, build = 0, revision = 0;
  // Twelve is the number of fields checked here one by one, so a field added to the report fails
  // this line.
  EXPECT_EQ(body.size(), 12u);
  EXPECT_EQ(body["app_id"], "4");
  EXPECT_EQ(body["os"], GetWindowsVersionName());
  EXPECT_EQ(body["model"], GetOemManufacturer() + "_" + GetOemModel());
  EXPECT_EQ(body["device_id"], GetMachineGuid());
  GetOwnFileVersion(&major, &minor, &build, &revision);
  EXPECT_EQ(body["cur_version"], std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) +
                                     "." + std::to_string(revision));
  for (const char* key : {"loudspeaker", "microphone", "camera"}) EXPECT_EQ(body[key], "1") << key;
  EXPECT_EQ(body["earphone"], "0");
  EXPECT_EQ(body["network_speed"], std::to_string(speed));
  EXPECT_EQ(body["camera_url"], camera_url);
  EXPECT_EQ(body["microphone_url"], microphone_url);
}

TEST_F(SelfDeviceTest, CloseOnTheDevicePagesOnlyRemindsAndAFailedEndOnlyReports) {
  WriteConfigIniString(GetConfigIniPath(), "System", "device_check", "");
  // The choices are stored before the window opens, since it picks its devices from them. Both
  // name the second device, which could not be selected by default.
  WriteStoredDevice(L"audio_in", L"第二麦克风");
  WriteStoredDevice(L"audio_out", L"耳机");
  // Replaces the device set from SetUp. At 80 percent the low volume hint must stay hidden.
  UseDeviceSet(std::string(kDevices) + "mixer 0 100 80\n");
  const size_t reports = Received("/sendDebugDeviceLog").size();
  Open();
  EXPECT_EQ(wnd_->ComboText(L"speaker_device_combo"), L"耳机");
  EXPECT_FALSE(Shown(L"volume_low"));
  // On each device page the close button only asks, and cancelling leaves the window as it was.
  // The page is then failed and its reminder cancelled, which leads to the next one.
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(Click(L"btnClose"));
    EXPECT_TRUE(Shown(L"exit_remind_layout")) << page;
    if (page == 0) Shot("exit_remind");
    ASSERT_TRUE(Click(L"cancel_dlg_button2"));
    EXPECT_FALSE(Shown(L"exit_remind_layout"));
    EXPECT_TRUE(IsWindow(hwnd_));
    ASSERT_TRUE(Click(page == 0 ? L"voice_failed_button" : page == 1 ? L"cam_failed_button" : L"mic_failed_button"));
    if (page == 2) {
      EXPECT_EQ(wnd_->ComboText(L"mic_device_combo"), L"第二麦克风");
    }
    ASSERT_TRUE(Click(L"cancel_dlg_button1"));
  }
  EXPECT_EQ(wnd_->step(), 3);
  ASSERT_TRUE(Click(L"finish_test_button"));
  ASSERT_TRUE(Click(L"ok_dlg_button"));
  EXPECT_TRUE(PumpUntil([&] { return deleted_; }));
  EXPECT_EQ(delegate_.calls, 1);
  // A failed check leaves the setting empty, so it does not count as done, but the report is still
  // sent with "0" for all three devices.
  EXPECT_EQ(ReadConfigIniString(GetConfigIniPath(), "System", "device_check"), "");
  ASSERT_TRUE(PumpUntil([&] { return Received("/sendDebugDeviceLog").size() > reports; }));
  Json::Value body;
  ASSERT_TRUE(json_read::Parse(Received("/sendDebugDeviceLog")[static_cast<int>(reports)]["body"].asString(), &body));
  for (const char* key : {"loudspeaker", "microphone", "camera"}) EXPECT_EQ(body[key], "0") << key;
}

TEST_F(SelfDeviceTest, AClosingFromOutsideStopsTheDevicesAndTellsTheDelegate) {
  Open();
  ASSERT_TRUE(Click(L"voice_success_button"));
  ASSERT_TRUE(Click(L"cam_success_button"));
  // The level must be above 0 first, or the 0 after the closing would prove nothing.
  ASSERT_TRUE(PumpUntil([&] { return g_zone_wrapper.zone_frame->GetMicrophoneLevel() > 0; }));
  DestroyWindow(hwnd_);
  EXPECT_TRUE(PumpUntil([&] { return deleted_; }));
  EXPECT_EQ(delegate_.calls, 1);
  EXPECT_TRUE(PumpUntil([&] { return g_zone_wrapper.zone_frame->GetMicrophoneLevel() == 0; }));
}

TEST_F(SelfDeviceTest, PacedStalledAndRefusedDownloadsGiveTheirSpeeds) {
  // lowest and highest bound the speed a case may give. Real transfers vary, so the paced case has
  // a range, while a transfer that cannot finish must give exactly 0.
  struct Case {
    std::string url;
    int pace_ms;
    int lowest, highest;
  };
  const Case cases[] = {
      {"/jorvo_audio_20200601.mp3", 1000, 336516 / 1500, 336},
      {"/files/stall?seconds=20", 0, 0, 0},
      {"http://127.0.0.1:1/jorvo_audio_20200601.mp3", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    SetSpeedUrl(c.url);
    // The address and the pace are set before Open, because the measurement starts with the window
    // and needs no click.
    server_->Post("/_test/files/speed_pace?ms=" + std::to_string(c.pace_ms), "");
    deleted_ = false;
    Open();
    // Well before the 20 s stall would end on its own, even on a loaded machine.
    ASSERT_TRUE(PumpUntil([&] { return wnd_->speed_measured(); }, std::chrono::seconds(12)));
    EXPECT_GE(wnd_->network_speed(), c.lowest);
    EXPECT_LE(wnd_->network_speed(), c.highest);
    DestroyWindow(hwnd_);
    // No messages are handled in between: the object must be deleted by the time DestroyWindow
    // returns.
    EXPECT_TRUE(deleted_);
  }
  // A window that goes while the transfer stalls does not wait it out.
  SetSpeedUrl("/files/stall?seconds=20");
  deleted_ = false;
  Open();
  auto start = std::chrono::steady_clock::now();
  DestroyWindow(hwnd_);
  EXPECT_TRUE(deleted_);
  // The stall lasts 20 s. A closing that waited for the transfer would pass the 12 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
}

}  // namespace
