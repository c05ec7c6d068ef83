// The right panel in a window that plays the classroom, over the stand-in's
// zone server, the layer's virtual cameras and device-set microphones: the
// student's camera and the teacher's video in the tiles, the tile and chat
// places for each width and for collapse and expand with the praise window
// and their usage events, the device lists and popups with config.ini, the
// level wave, noise suppression and the echo state to the teacher.
#include <gtest/gtest.h>
#include <win32/audio.h>
#include <win32/ole.h>
#include <win32/text.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>

#include "BiReporter.h"
#include "aulix_st/tests/window_support.h"
#include "capture/virtual_camera.h"
#include "common/chat/RichEditHelper.h"
#include "common/path_util.h"
#include "common/ui/AudioWaveControlUI.h"
#include "kestrin/tests/kit_window_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "tools/NetworkInfoStore.h"
#include "windows/PraiseWnd.h"
#include "windows/RightPanelWnd.h"
#include "windows/chat/ChatWnd.h"

using namespace DuiLib;
using testing_support::PumpUntil;

// The zone object belongs to the main program, which defines these; the
// test program stands in for it.
ZoneWrapper::~ZoneWrapper() = default;
// Both stay empty because Start fills the members of zone_ by hand and TearDown releases them.
void ZoneWrapper::Init(int) {}
void ZoneWrapper::Stop() {}

namespace {

// The teacher's number is also written out in the scenario that Start posts, so the two must
// change together.
constexpr int kStudent = 5001, kTeacher = 9001;

// Guards sdk_lines: the SDK calls RecordLog, which may happen on another thread while a test is
// reading the lines.
std::mutex log_mutex;
std::vector<std::string> sdk_lines;
// Kept as UTF-8 so that the lines compare directly with the device names in the tests' narrow
// strings.
void RecordLog(Kavmo::SdkLogLevel, const wchar_t* text) {
  std::lock_guard<std::mutex> lock(log_mutex);
  sdk_lines.push_back(win32_WideToUtf8(text));
}
// Matches a whole line logged at any time since Start cleared the list. It tells neither order nor
// repetition, so a test that cares about a repeated choice has to count with LinesStarting.
bool Logged(const std::string& line) {
  std::lock_guard<std::mutex> lock(log_mutex);
  return std::find(sdk_lines.begin(), sdk_lines.end(), "device: " + line) != sdk_lines.end();
}
size_t LinesStarting(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(log_mutex);
  return std::count_if(sdk_lines.begin(), sdk_lines.end(),
                       [&](const std::string& l) { return l.rfind("device: " + prefix, 0) == 0; });
}

// Two seconds of a 300 Hz sine at 16000 samples a second, that is 32000 samples or 600 whole
// periods, so the end joins the start without a jump. The amplitude must fit 16 bits.
std::vector<int16_t> Tone(int amplitude) {
  std::vector<int16_t> s(16000 * 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(amplitude * std::sin(i * 2 * M_PI * 300 / 16000));
  return s;
}

std::shared_ptr<capture::VirtualCamera> Camera(const std::string& name) {
  capture::VirtualCameraSpec spec;
  spec.name = name;
  // The id is made from the name, so two cameras in one list need different names.
  spec.unique_id = "virtual:" + name;
  spec.formats = {{capture::PixelFormat::kRGB24, 320, 240, 30}};
  return std::make_shared<capture::VirtualCamera>(spec);
}

// A child's rectangle in its parent's client area.
RECT ChildRect(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // Only the top left corner is converted. The width and height are the same in screen and client
  // coordinates and are added back to it.
  POINT tl{r.left, r.top};
  ScreenToClient(GetParent(child), &tl);
  return RECT{tl.x, tl.y, tl.x + r.right - r.left, tl.y + r.bottom - r.top};
}

// Plays the classroom window: the panel as its child at its right edge,
// with the network records and the praise window handed over.
class Classroom : public WindowImplBase {
 public:
  explicit Classroom(ZoneWrapper* zone) : zone_(zone) {}
  RightPanelWnd* panel = nullptr;
  PraiseWnd* praise = nullptr;
  int column_width = 224;
  // Must be set before Create, because InitWindow hands it to the panel.
  NetworkInfoStore* network = nullptr;
  void SetColumn(int width) {
    column_width = width;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The classroom's own size does not change here, so no WM_SIZE would come to move the panel.
    Place(client.right, client.bottom);
  }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"panel_classroom"; }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"600,720\"><VerticalLayout bkcolor=\"#FFE8EBF0\" /></Window>";
  }
  AULIX_SKIN_WINDOW
  void InitWindow() override {
    // The panel and the praise window are made with new and not deleted by this class. Their
    // windows end with the classroom's: the panel is its child, and the praise window is a popup
    // that it owns.
    panel = new RightPanelWnd(zone_);
    panel->Create(m_hWnd, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    panel->SetNetworkSource(network);
    praise = new PraiseWnd;
    praise->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW);
    panel->SetPraiseWnd(praise);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    Place(client.right, client.bottom);
  }
  LRESULT HandleCustomMessage(UINT message, WPARAM, LPARAM lparam, BOOL& handled) override {
    if (message == WM_SIZE) Place(LOWORD(lparam), HIWORD(lparam));
    // Left unhandled so that the usual processing of WM_SIZE still follows after the panel has
    // been moved.
    handled = FALSE;
    return 0;
  }
  void Place(int width, int height) {
    // WM_SIZE can arrive before InitWindow has made the panel, hence the null check, and IsWindow
    // covers a panel whose window has ended. In a client area 600 wide, a column of 224 starts at
    // x 376.
    if (panel && IsWindow(panel->GetHWND())) MoveWindow(panel->GetHWND(), width - column_width, 0, column_width, height, TRUE);
  }
  // The classroom is a member of the fixture, so the end of its window must not delete it.
  void OnFinalMessage(HWND) override {}

 private:
  ZoneWrapper* zone_;
};

class RightPanelTest : public ::testing::Test {
 protected:
  // OLE, the registered control and the server serve all tests of the suite. As the server
  // outlives a single test, each test joins a room of its own.
  static void SetUpTestSuite() {
    OleInitialize(nullptr);
    ASSERT_TRUE(RegisterOleControl(IMAGEOLE_LIBRARY));
    server_ = new testing_support::DevServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    OleUninitialize();
  }

  // `devices`: the device-set lines of the microphones.
  void Start(const std::string& devices) {
    aulix_test::UseLibrarySkin();
    BiReporter::GetInstance()->Start(server_->base_url() + "/event", kStudent, 1);
    // 3277 is about a tenth of the 16-bit range and 16384 half of it, which gives the two
    // microphones clearly different levels.
    ASSERT_TRUE(win32_WriteWaveFile(root_.path() + "/quiet.wav", 1, 16000, Tone(3277)));
    ASSERT_TRUE(win32_WriteWaveFile(root_.path() + "/loud.wav", 1, 16000, Tone(16384)));
    // The speaker is written whatever the test passes, so an empty string means no microphone but
    // still one output.
    std::ofstream(root_.path() + "/devices.txt", std::ios::binary) << devices << "output 扬声器 = null\n";
    kavmo_test::UseServer(*server_);
    // Takes the current settings and changes one field, so whatever else was set up before stays.
    Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
    settings.device_set_file = root_.path() + "/devices.txt";
    Kavmo::SetSdkSettings(settings);
    // Kept in the fixture as well, so that a test can ask a camera how many frames it has
    // delivered.
    cameras_ = {Camera("课堂摄像头"), Camera("USB 摄像头")};
    capture::SourceList sources(cameras_.begin(), cameras_.end());
    // The list is captured by value: the provider stays installed after Start returns, when the
    // local variable is gone.
    capture::SetSourceProvider([sources] { return sources; });
    {
      std::lock_guard<std::mutex> lock(log_mutex);
      // The list is global, so a line from an earlier test would otherwise satisfy Logged or spoil
      // a count.
      sdk_lines.clear();
    }

    frame_ = Kavmo::create_zone_frame();
    ASSERT_EQ(frame_->Init(&sink_, &RecordLog, nullptr, Kavmo::kZoneFrameEnvRD), 0);
    // Named after the running test, which lets a test pick its own messages from those the shared
    // server has received.
    room_ = "room-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Posted before joining, so the teacher is part of the scenario when the student comes in.
    ASSERT_EQ(server_->Post("/_test/zone/scenario", "{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"Teacher\"}\n"), 200);
    ASSERT_EQ(frame_->JoinZone(kStudent, room_.c_str(), "course-62", "{}", "Student", 7, 1), 0);
    // The 0 from JoinZone does not yet mean being in the room; the sink's connected event does.
    ASSERT_EQ(sink_.WaitFor("connected").a, kStudent);
    // All three members have to be set before the classroom is created, since its InitWindow
    // builds the panel on this zone.
    zone_.zone_frame = frame_;
    zone_.optivo_util = Kavmo::create_optivo_util(&RecordLog);
    zone_.publisher = new MessagePubliser(frame_, nullptr);

    classroom_.network = &network_;
    ASSERT_NE(classroom_.Create(nullptr, L"classroom", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    ASSERT_NE(Panel(), nullptr);
    // The window was created with no size. This move sends the WM_SIZE that puts the panel at the
    // right edge, and PanelPixel counts on the width of 600.
    MoveWindow(classroom_.GetHWND(), 0, 0, 600, 720, TRUE);
    ShowWindow(classroom_.GetHWND(), SW_SHOW);
    ASSERT_TRUE(kit_test::WaitPainted(classroom_.GetHWND()));
    ASSERT_NE(Panel()->chat(), nullptr);
    ASSERT_TRUE(kit_test::WaitPainted(PanelHwnd()));
    // The chat window is waited for separately, because the panel being painted does not say that
    // the chat is already showing.
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Panel()->chat()->GetHWND()) != FALSE; }));
  }

  void TearDown() override {
    // Null when Start failed before making the frame. The streams stop before the window is
    // destroyed, so that no picture is sent to a tile that no longer exists.
    if (frame_) {
      frame_->StopPlay(kTeacher);
      frame_->StopCamera();
      frame_->StopMicrophoneTest();
    }
    // The classroom's part: the video output stops calling its tile.
    if (teacher_video_) teacher_video_->UpdateSink(nullptr);
    if (IsWindow(classroom_.GetHWND())) DestroyWindow(classroom_.GetHWND());
    if (frame_) {
      frame_->Stop();
      Kavmo::destroy_zone_frame();
    }
    delete zone_.publisher;
    zone_.publisher = nullptr;
    // The camera and the video output were made by optivo_util, so they are released before it.
    camera_.reset();
    teacher_video_.reset();
    zone_.optivo_util.reset();
    // The source provider is global; without this the virtual cameras would remain for whatever
    // runs next.
    capture::SetSourceProvider(nullptr);
    BiReporter::GetInstance()->Stop();
  }

  RightPanelWnd* Panel() { return classroom_.panel; }
  HWND PanelHwnd() { return Panel()->GetHWND(); }
  CControlUI* Find(const wchar_t* name) { return Panel()->m_PaintManager.FindControl(name); }
  bool Selected(const wchar_t* name) { return static_cast<COptionUI*>(Find(name))->IsSelected(); }
  // Coordinates count from the panel's left edge: with a column of 224, x 112 is read at 600 - 224
  // + 112 = 488 in the classroom. The top byte is masked off so that plain colours compare. A
  // failed read gives 0, so wait for a colour other than black.
  uint32_t PanelPixel(int x, int y) {
    testing_support::WindowPixels p;
    return testing_support::ReadWindowPixels(classroom_.GetHWND(), &p) ? p.At(600 - classroom_.column_width + x, y) & 0xFFFFFFu
                                                                       : 0u;
  }
  std::string Ini(const wchar_t* key) {
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(L"MultMedia", key, L"<none>", value, 1024,
                             (GetUserDataPath(L"tvrjorvo_st/config/") + L"config.ini").c_str());
    return win32_WideToUtf8(value);
  }
  void WriteIni(const wchar_t* key, const std::wstring& value) {
    WritePrivateProfileStringW(L"MultMedia", key, value.c_str(),
                               (GetUserDataPath(L"tvrjorvo_st/config/") + L"config.ini").c_str());
  }

  static testing_support::DevServer* server_;
  testing_support::TempDataRoot root_;
  kavmo_test::RecordingSink sink_;
  NetworkInfoStore network_{"/nonexistent/wireless"};
  Kavmo::IZoneFrame* frame_ = nullptr;
  ZoneWrapper zone_;
  // Declared after zone_, whose address it keeps, so it is also destroyed before it.
  Classroom classroom_{&zone_};
  std::string room_;
  std::vector<std::shared_ptr<capture::VirtualCamera>> cameras_;
  std::shared_ptr<Kavmo::IVideoInputDevice> camera_;
  std::shared_ptr<Kavmo::IVideoOutputDevice> teacher_video_;
};
testing_support::DevServer* RightPanelTest::server_ = nullptr;

// The order fixes the indexes in the tests: the default entry takes 0, the built-in microphone 1
// and the USB one, with the loud tone, 2.
const char kMicrophones[] = "input 内置麦克风 = quiet.wav\ninput USB 麦克风 = loud.wav\n";

TEST_F(RightPanelTest, TheStudentsCameraAndTheTeachersVideoMoveInTheirTiles) {
  // A failed ASSERT inside Start only leaves Start. This wrapper ends the test too, before it uses
  // a panel that may not exist.
  ASSERT_NO_FATAL_FAILURE(Start(kMicrophones));
  // What the classroom window does: the camera to the student's tile, the
  // zone's video of the teacher to the teacher's tile.
  camera_ = zone_.optivo_util->CreateInputDevice(Panel()->camera_names().front());
  camera_->SetSink(Panel()->local_cam());
  Panel()->SetCameraDevice(camera_);
  ASSERT_TRUE(frame_->StartCamera(camera_.get()));
  teacher_video_ = zone_.optivo_util->CreateOutputDevice();
  teacher_video_->SetSink(Panel()->remote_cam());
  ASSERT_EQ(frame_->StartPlay(kTeacher, teacher_video_.get()), 0);

  // The tiles are 4:3 and as wide as the column: 224 * 3 / 4 = 168. The student's tile begins
  // where the teacher's ends.
  const RECT remote = Panel()->remote_cam()->GetPos(), local = Panel()->local_cam()->GetPos();
  EXPECT_EQ(remote.top, 0);
  EXPECT_EQ(remote.bottom - remote.top, 168);
  EXPECT_EQ(local.top, 168);
  // The teacher's pictures, two colours one after the other.
  for (const uint32_t colour : {0xF08C28u, 0x2A89FFu}) {
    // The colour is sent lowest byte first, so 0xF08C28 goes out as 40, 140, 240.
    const std::string frame = "{\"action\":\"frame\",\"width\":640,\"height\":480,\"color\":[" +
                              std::to_string(colour & 0xFF) + "," + std::to_string((colour >> 8) & 0xFF) + "," +
                              std::to_string(colour >> 16) + "]}";
    bool shown = false;
    // A picture posted before playback is running might not be shown, so it is posted again, up to
    // 20 times with half a second for each.
    for (int tries = 0; tries < 20 && !shown; ++tries) {
      ASSERT_EQ(server_->Post("/_test/zone/act?uid=" + std::to_string(kStudent), frame), 200);
      shown = PumpUntil([&] { return PanelPixel(112, 120) == colour; }, std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(shown) << std::hex << colour;
  }
  // The student's bars move across the tile between two reads.
  auto row = [&] {
    std::vector<uint32_t> r;
    for (int x = 4; x < 220; x += 6) r.push_back(PanelPixel(x, 168 + 150));
    return r;
  };
  // The first row must come from a real picture. Taken earlier, it would differ from the next one
  // merely because the picture had appeared, and would prove no movement.
  ASSERT_TRUE(PumpUntil([&] { return cameras_[0]->frames_delivered() > 3 && Panel()->local_cam()->empty_paints() == 0 &&
                                     PanelPixel(112, 168 + 150) != 0x1E2026u; }));
  const std::vector<uint32_t> first = row();
  EXPECT_TRUE(PumpUntil([&] { return row() != first; }));
  EXPECT_TRUE(testing_support::SaveWindowPng(PanelHwnd(), aulix_test::ShotPath("right_panel_wnd.png")));
}

TEST_F(RightPanelTest, TilesAndChatFollowTheWidthAndTheCollapseOption) {
  ASSERT_NO_FATAL_FAILURE(Start(kMicrophones));
  HWND chat = Panel()->chat()->GetHWND();
  EXPECT_TRUE(IsWindowVisible(chat));
  // A tile is as wide as the column but at least 160, and three quarters as high. The area for
  // both is two tiles high but at least 336: 300 gives 2 * 225 = 450, while 200 would give 300 and
  // stays at 336. At 150 the tiles are wider than the panel itself.
  struct Case {
    int width, tile_width, tile_height, cameras;
  } cases[] = {{224, 224, 168, 336}, {300, 300, 225, 450}, {200, 200, 150, 336}, {150, 160, 120, 336}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    classroom_.SetColumn(c.width);
    EXPECT_EQ(ChildRect(PanelHwnd()).right - ChildRect(PanelHwnd()).left, c.width);
    for (CCameraControlUI* tile : {Panel()->remote_cam(), Panel()->local_cam()}) {
      EXPECT_EQ(tile->GetFixedWidth(), c.tile_width);
      EXPECT_EQ(tile->GetFixedHeight(), c.tile_height);
    }
    EXPECT_EQ(Find(L"double_camera_height")->GetFixedHeight(), c.cameras);
    const RECT r = ChildRect(chat);
    EXPECT_EQ(r.left, 0);
    // The chat starts 32 below the camera area, 336 + 32 = 368 at the usual width, and fills the
    // rest down to the window's 720.
    EXPECT_EQ(r.top, c.cameras + 32);
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom, 720);
  }

  // Back to the usual width, on which the heights in the steps below depend.
  classroom_.SetColumn(224);
  EXPECT_TRUE(IsWindowVisible(classroom_.praise->GetHWND()));
  // Collapse, then expand: one tile's height and the chat at 200, then two
  // and 368; the praise counters only while expanded.
  struct Step {
    int cameras, chat_top;
    bool praise;
    const char* event;
  } steps[] = {{168, 200, false, "v2_packupvideo_click"}, {336, 368, true, "v2_expandvideo_click"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.event);
    // Both steps click the same option, which toggles, so their order in the table matters: the
    // first click collapses and the second expands.
    ASSERT_TRUE(aulix_test::PostClick(Panel(), L"shouqi_option"));
    ASSERT_TRUE(PumpUntil([&] { return Find(L"double_camera_height")->GetFixedHeight() == s.cameras; }));
    EXPECT_EQ(ChildRect(chat).top, s.chat_top);
    EXPECT_EQ(ChildRect(chat).bottom, 720);
    EXPECT_EQ(IsWindowVisible(classroom_.praise->GetHWND()) != FALSE, s.praise);
    // The server is asked until the report has arrived. Exactly one event of each kind is
    // expected, so a click that reported twice would fail.
    EXPECT_TRUE(report_test::WaitFor([&] { return report_test::UsageEvents(*server_, s.event).size() == 1; },
                                     std::chrono::seconds(10)));
    if (!s.praise) {
      ASSERT_TRUE(kit_test::WaitPainted(PanelHwnd()));
      ASSERT_TRUE(kit_test::WaitPainted(chat));
      EXPECT_TRUE(testing_support::SaveWindowPng(PanelHwnd(), aulix_test::ShotPath("right_panel_wnd_collapsed.png")));
    }
  }
}

TEST_F(RightPanelTest, DeviceListsPopupsAndTheirChoicesInConfigIni) {
  ASSERT_NO_FATAL_FAILURE(Start(kMicrophones + std::string("input 线路输入 = loud.wav\n")));
  // The list starts with an entry for the system's default device, so three microphones give four
  // names and the first real one has index 1.
  const std::vector<std::string> microphones = {"Windows默认设备", "内置麦克风", "USB 麦克风", "线路输入"};
  EXPECT_EQ(Panel()->microphone_names(), microphones);
  EXPECT_EQ(Panel()->microphone_popup()->devices().size(), 4u);
  const std::vector<std::wstring> cameras = {L"课堂摄像头", L"USB 摄像头"};
  EXPECT_EQ(Panel()->camera_names(), cameras);
  camera_ = zone_.optivo_util->CreateInputDevice(cameras[0]);
  Panel()->SetCameraDevice(camera_);

  // The remembered microphone is in the list, the camera is not.
  WriteIni(L"audio_in", L"USB 麦克风");
  WriteIni(L"audio_out", L"扬声器");
  WriteIni(L"camera", L"不存在的摄像头");
  // Each device takes 22 in height on top of a fixed 24: four microphones give 112 and two cameras
  // 68. The remembered USB microphone is at index 2, and a camera that is not in the list gives
  // -1. The noise popup has no list, so its -1 is not compared.
  struct Case {
    const wchar_t* option;
    WindowImplBase* popup;
    SIZE size;
    int selected;
  } cases[] = {{L"audio_select_option", Panel()->microphone_popup(), {140, 4 * 22 + 24}, 2},
               {L"video_select_option", Panel()->camera_popup(), {140, 2 * 22 + 24}, -1},
               {L"remote_ns_panel", Panel()->noise_popup(), {80, 38}, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    HWND popup = c.popup->GetHWND();
    ASSERT_TRUE(aulix_test::PostClick(Panel(), c.option));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(popup) != FALSE; }));
    RECT option = Find(c.option)->GetPos();
    // A popup opens at the option's left edge, 24 below its top. GetWindowRect answers in screen
    // coordinates, so the corner is converted before comparing.
    POINT corner{option.left, option.top + 24};
    ClientToScreen(PanelHwnd(), &corner);
    RECT r{};
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, corner.x);
    EXPECT_EQ(r.top, corner.y);
    EXPECT_EQ(r.right - r.left, c.size.cx);
    EXPECT_EQ(r.bottom - r.top, c.size.cy);
    if (c.popup != Panel()->noise_popup()) {
      EXPECT_EQ(static_cast<DevicePopupWnd*>(c.popup)->selected_index(), c.selected);
    }
    EXPECT_TRUE(Selected(c.option));
    kit_test::WaitPainted(popup);
    EXPECT_TRUE(testing_support::SaveWindowPng(popup, aulix_test::ShotPath(win32_WideToUtf8(c.option) + ".png")));
    // Losing activation hides it and unselects the options.
    SendMessageW(popup, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(IsWindowVisible(popup));
    for (const wchar_t* name : {L"audio_select_option", L"video_select_option", L"remote_ns_panel"})
      EXPECT_FALSE(Selected(name)) << win32_WideToUtf8(name);
  }

  // Choosing: the zone frame gets the name, config.ini all three keys.
  DevicePopupWnd* microphones_popup = Panel()->microphone_popup();
  // Shown directly this time, as the click on the panel's option was covered above. The number in
  // device_3 is the index in the list.
  ShowWindow(microphones_popup->GetHWND(), SW_SHOW);
  ASSERT_TRUE(aulix_test::PostClick(microphones_popup, L"device_3"));
  ASSERT_TRUE(PumpUntil([&] { return Logged("SelectMicrophone 线路输入"); }));
  EXPECT_EQ(Ini(L"audio_in"), "线路输入");
  // Choosing a microphone must leave the other two values as they were, even the camera that does
  // not exist.
  EXPECT_EQ(Ini(L"audio_out"), "扬声器");
  EXPECT_EQ(Ini(L"camera"), "不存在的摄像头");
  ASSERT_TRUE(aulix_test::PostClick(microphones_popup, L"device_0"));
  // The default entry is stored under the name shown in the list, not as an empty value.
  ASSERT_TRUE(PumpUntil([&] { return Ini(L"audio_in") == "Windows默认设备"; }));
  DevicePopupWnd* cameras_popup = Panel()->camera_popup();
  ShowWindow(cameras_popup->GetHWND(), SW_SHOW);
  ASSERT_TRUE(aulix_test::PostClick(cameras_popup, L"device_1"));
  ASSERT_TRUE(PumpUntil([&] { return Ini(L"camera") == "USB 摄像头"; }));
  EXPECT_EQ(Ini(L"audio_in"), "Windows默认设备");
  // The panel switches the device it got from SetCameraDevice: this same object was created with
  // the first camera and now names the second.
  EXPECT_EQ(camera_->GetConfig().name, L"USB 摄像头");
  // Opened again, each list selects what it remembered.
  ShowWindow(cameras_popup->GetHWND(), SW_HIDE);
  // Hidden first because the list takes its selection from config.ini when it is shown, and a
  // window already visible would not be shown anew.
  ShowWindow(cameras_popup->GetHWND(), SW_SHOW);
  EXPECT_EQ(cameras_popup->selected_camera(), 1);

  // Stale indexes change nothing.
  const size_t selections = LinesStarting("SelectMicrophone");
  Panel()->OnDeviceSelected(DevicePopupWnd::kMicrophone, 4);
  Panel()->OnDeviceSelected(DevicePopupWnd::kMicrophone, -1);
  Panel()->OnDeviceSelected(DevicePopupWnd::kCamera, 2);
  Panel()->OnDeviceSelected(7, 0);
  EXPECT_EQ(LinesStarting("SelectMicrophone"), selections);
}

TEST_F(RightPanelTest, TheWaveNoiseSuppressionAndTheEchoState) {
  ASSERT_NO_FATAL_FAILURE(Start(kMicrophones));
  // Index 2 is the USB microphone with the loud tone, which gives the wave a level well above 0.
  Panel()->OnDeviceSelected(DevicePopupWnd::kMicrophone, 2);
  ASSERT_TRUE(PumpUntil([&] { return Logged("SelectMicrophone USB 麦克风"); }));
  ASSERT_EQ(frame_->StartMicrophoneTest(1), 0);
  CAudioWaveControlUI* wave = Panel()->wave();
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->red_, 255);
  EXPECT_EQ(wave->green_, 0);
  // Every timer message of the panel reads the level.
  EXPECT_TRUE(PumpUntil([&] { return wave->level_ > 0 && wave->SampleCount() >= 4; }));
  // A value no reading gives, so any level from 0 up shows that the panel has read it again. The
  // timer id 777 is arbitrary.
  wave->level_ = -1;
  PostMessageW(PanelHwnd(), WM_TIMER, 777, 0);
  EXPECT_TRUE(PumpUntil([&] { return wave->level_ >= 0; }));

  // The switch: 3 on, 0 off.
  VoiceEnhanceWnd* noise = Panel()->noise_popup();
  ShowWindow(noise->GetHWND(), SW_SHOW);
  // Each click is waited for through its own log line before the next one, so that the two states
  // cannot be mixed up.
  ASSERT_TRUE(aulix_test::PostClick(noise, L"btnNs"));
  ASSERT_TRUE(PumpUntil([&] { return Logged("SetNoiseReductionLevel 3"); }));
  ASSERT_TRUE(aulix_test::PostClick(noise, L"btnNs"));
  ASSERT_TRUE(PumpUntil([&] { return Logged("SetNoiseReductionLevel 0"); }));
  EXPECT_FALSE(noise->noise_switch()->IsSelected());

  Panel()->OnVoiceAecStatusChanged(1);
  // The data field is JSON text inside the JSON event, so it is parsed a second time. The room is
  // compared because the shared server may also hold messages from other tests.
  const Json::Value echo = kavmo_test::WaitReceived(*server_, [&](const Json::Value& e) {
    Json::Value m = kavmo_test::ParseJson(e["data"].asString());
    return e["room"] == room_ && m["MsgType"].asInt() == 817;
  });
  ASSERT_FALSE(echo.isNull());
  EXPECT_EQ(kavmo_test::ParseJson(echo["data"].asString())["echo"].asInt(), 1);
}

TEST_F(RightPanelTest, NoRecordingDeviceGivesAnEmptyListAndALowPopup) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  // Without a recording device even the default entry is left out, so the list is empty rather
  // than one long.
  EXPECT_TRUE(Panel()->microphone_names().empty());
  HWND popup = Panel()->microphone_popup()->GetHWND();
  ASSERT_TRUE(aulix_test::PostClick(Panel(), L"audio_select_option"));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(popup) != FALSE; }));
  EXPECT_EQ(kit_test::WindowSize(popup).cx, 140);
  // No rows at all leave just the fixed part of the height: 0 * 22 + 24.
  EXPECT_EQ(kit_test::WindowSize(popup).cy, 24);
  Panel()->OnDeviceSelected(DevicePopupWnd::kMicrophone, 0);
  // Index 0 is already out of range in an empty list. As Start cleared the log, the count of 0
  // also shows that opening the panel selected no microphone by itself.
  EXPECT_EQ(LinesStarting("SelectMicrophone"), 0u);
}

}  // namespace
