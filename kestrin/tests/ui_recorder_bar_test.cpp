// The voice summary recorder bar against a real zone frame (its microphone
// a sound file) and the stand-in service: the clock and the [Record] notes
// of its ticks, a recording into record/<course>.mp3 with its wave, the
// upload that closes the bar, the failures that keep it, a stop without a
// start, a course id that names no file, and how it looks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "SessionRecords.h"
#include "common/digest.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/device_test_support.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/window_png.h"
#include "utils/config_ini.h"
#include "windows/ui_recorder_bar.h"

using kit_test::Text;
using kit_test::Tracked;

namespace {

// Binary mode keeps the bytes as they are for the digest and the comparison. A missing file reads
// as "".
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecorderBarTest : public device_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The sound file is written before the device set that names it as the microphone.
    ASSERT_TRUE(win32_WriteWaveFile(Path("mic.wav"), 1, 16000, device_test::Tone(16000, 1000, 16000)));
    UseDeviceSet("input Mic = mic.wav\noutput Speaker = null\n");
    UseZoneFrame();
    // The bar reaches the recorder, the service and the course through globals, so they are set
    // before a bar is opened, and TearDown clears the recorder and the course again.
    g_zone_wrapper.media_record = Kavmo::get_media_record();
    server_ = std::make_unique<testing_support::DevServer>();
    g_http_business.set_base_url(server_->base_url());
    g_course_info.course_id = "C100";
  }
  void TearDown() override {
    // The bar deletes itself with its window, and a successful upload does this without the test's
    // help. So the flag is asked first, and the saved handle is used instead of bar_, which may
    // point to a deleted object.
    if (bar_ && !deleted_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    g_zone_wrapper.media_record = nullptr;
    g_course_info.course_id.clear();
    DeviceTest::TearDown();
  }
  void Open() {
    // Reset because the loops open several bars in one test, and the flag still stands from the
    // one before.
    deleted_ = false;
    bar_ = new Tracked<ui_recorder_bar>(&deleted_);
    ASSERT_NE(bar_->Create(nullptr, L"recorder", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
    hwnd_ = bar_->GetHWND();
    // A fixed place, so that the position of the wave window can be checked against it. The zero
    // size is ignored because of SWP_NOSIZE.
    SetWindowPos(hwnd_, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Sent and not posted, so the tick has been handled when this returns and the clock can be read
  // at once.
  void TickClock() { SendMessageW(hwnd_, WM_TIMER, ui_recorder_bar::kClockTimer, 0); }
  std::string Noted(const char* key) { return ReadConfigIniString(GetConfigIniPath(), "Record", key); }
  std::string Mp3() { return files_.path() + "/tvrjorvo_st/record/C100.mp3"; }
  // The upload requests the stand-in received.
  std::vector<Json::Value> Uploads() {
    std::vector<Json::Value> uploads;
    for (const Json::Value& r : http_test::ReceivedRequests(*server_))
      if (r["path"].asString() == "/uploadFile") uploads.push_back(r);
    return uploads;
  }

  std::unique_ptr<testing_support::DevServer> server_;
  ui_recorder_bar* bar_ = nullptr;
  HWND hwnd_ = nullptr;
  bool deleted_ = false;
  report_test::LogLines log_{"ui_recorder_bar.cpp"};
};

TEST_F(RecorderBarTest, TheClockShowsTheSecondsShownAndNotesThemForAResume) {
  Open();
  EXPECT_EQ(kit_test::WindowSize(hwnd_).cx, 250);
  EXPECT_EQ(kit_test::WindowSize(hwnd_).cy, 48);
  EXPECT_EQ(Text(bar_, L"clock"), L"00:00");
  // A tick shows the current second and then moves on, so the count shown is one behind the ticks:
  // 66 ticks from 0 show 65, which is 01:05. From 3599 the first tick shows 59:59, the second
  // 60:00, and the third starts again at 00:00 with 0 noted.
  struct Case {
    int start, ticks;
    const wchar_t* shown;
    const char* noted;
  } cases[] = {
      {0, 1, L"00:00", "0"},
      {0, 66, L"01:05", "65"},
      {120, 1, L"02:00", "120"},
      {3599, 2, L"60:00", "3600"},
      {3599, 3, L"00:00", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    bar_->SetElapsedSeconds(c.start);
    for (int i = 0; i < c.ticks; ++i) TickClock();
    EXPECT_EQ(Text(bar_, L"clock"), c.shown);
    EXPECT_EQ(Noted("time"), c.noted);
    EXPECT_EQ(Noted("id"), "C100");
  }
  // This test runs no message loop, so the bar is painted by hand before the picture is taken.
  bar_->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(hwnd_, kit_test::ScreenshotPath("recorder_bar")));
}

TEST_F(RecorderBarTest, ARecordingIsUploadedAndTheBarClosesWhenTheServiceTookIt) {
  Open();
  const std::wstring expected = AnsiToWide(Mp3());
  EXPECT_EQ(bar_->FilePath(), expected);
  // 0 alone does not prove a recording: the tests below get it without a usable file name or a
  // recorder too. The growing file further down is the proof.
  EXPECT_EQ(bar_->StartRecord(), 0);
  HWND wave = bar_->Wave()->GetHWND();
  EXPECT_TRUE(IsWindowVisible(wave));
  RECT r{};
  GetWindowRect(wave, &r);
  // The wave is a window of its own, placed 110 to the right of the bar's left edge and level with
  // its top.
  EXPECT_EQ(r.left, 300 + 110);
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right - r.left, 141);
  EXPECT_EQ(r.bottom - r.top, 50);
  // The wave samples the microphone on its own timers.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return bar_->Wave()->SampleCount() > 5; }));
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    std::error_code ec;
    // On an error file_size returns the largest value of its type, which is above 3000, so the
    // check of ec is what rejects a file that is not there yet.
    return std::filesystem::file_size(Mp3(), ec) > 3000 && !ec;
  }, std::chrono::seconds(10)));
  // Writes the course id into the notes, so that finding it empty after the upload shows it was
  // cleared.
  TickClock();
  EXPECT_EQ(Noted("id"), "C100");

  bar_->StopRecord();
  EXPECT_FALSE(IsWindowVisible(wave));
  // Read before any further messages are pumped. The served copy must equal these bytes, so the
  // file has to be complete when StopRecord returns.
  const std::string mp3 = ReadAll(Mp3());
  ASSERT_GT(mp3.size(), 3000u);
  // An MPEG audio frame header starts the file.
  EXPECT_EQ(static_cast<unsigned char>(mp3[0]), 0xFF);
  // The mask keeps the upper three bits, so 0xFB passes as 0xE0. With the 0xFF before it, these
  // are the eleven set bits that open a frame.
  EXPECT_EQ(static_cast<unsigned char>(mp3[1]) & 0xE0, 0xE0);
  // From here on bar_ points to a deleted object, so what follows uses the server, the notes and
  // the log only.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return deleted_; }, std::chrono::seconds(20)));
  const std::vector<Json::Value> uploads = Uploads();
  // One upload request (its course and type parts are the request's own
  // test), and the stand-in serves the file it received: the whole recording.
  EXPECT_EQ(uploads.size(), 1u);
  std::string served;
  EXPECT_EQ(server_->Get("/www/uploads/" + Md5Hex(mp3.data(), mp3.size()), &served), 200);
  EXPECT_EQ(served, mp3);
  // A finished summary is not resumed.
  EXPECT_EQ(Noted("id"), "");
  EXPECT_EQ(log_.Starting("upload local mp3 success").size(), 1u);
}

TEST_F(RecorderBarTest, AFailedUploadKeepsTheBarAndAStopWithoutAStartStillUploads) {
  for (const char* mode : {"refuse", "not_json", "error500"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(server_->Post(std::string("/_test/business/fail?path=/uploadFile&mode=") + mode, ""), 200);
    // The log collects over all three modes, so the wait below looks for one more line than there
    // was before this pass.
    const size_t failed = log_.Starting("upload local mp3 failed").size();
    Open();
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before StopRecord looks for it.
    std::ofstream(Mp3(), std::ios::binary) << "earlier recording";
    // Never started: it still stops the recorder and uploads what is there.
    bar_->StopRecord();
    ASSERT_TRUE(testing_support::PumpUntil([&] { return log_.Starting("upload local mp3 failed").size() > failed; },
                                           std::chrono::seconds(20)));
    EXPECT_EQ(log_.Starting("upload local mp3 failed").back().first, google::GLOG_ERROR);
    EXPECT_FALSE(deleted_);
    EXPECT_TRUE(IsWindow(hwnd_));
    EXPECT_TRUE(std::filesystem::exists(Mp3()));
    // The failure left the bar open, so the test closes it, and the flag then shows that the
    // object went with the window.
    DestroyWindow(hwnd_);
    EXPECT_TRUE(deleted_);
  }
  // One request for each mode: a refused upload still counts as received, and none is tried a
  // second time.
  EXPECT_EQ(Uploads().size(), 3u);
}

TEST_F(RecorderBarTest, ACourseIdThatNamesNoFileRecordsAndUploadsNothing) {
  // The first id would lead out of the record folder, to the very path checked at the end, the
  // second into a folder below it, and the third gives no name at all.
  for (const char* id : {"../C100", "a/b", ""}) {
    SCOPED_TRACE(id);
    g_course_info.course_id = id;
    Open();
    EXPECT_TRUE(bar_->FilePath().empty());
    EXPECT_EQ(bar_->StartRecord(), 0);
    bar_->StopRecord();
    DestroyWindow(hwnd_);
  }
  EXPECT_TRUE(Uploads().empty());
  EXPECT_FALSE(std::filesystem::exists(files_.path() + "/tvrjorvo_st/C100.mp3"));
}

TEST_F(RecorderBarTest, WithoutARecorderNothingIsRecorded) {
  // Cleared after SetUp and before the bar opens. No earlier file exists here either, so unlike
  // the stop without a start above, this stop has nothing to upload.
  g_zone_wrapper.media_record = nullptr;
  Open();
  EXPECT_EQ(bar_->StartRecord(), 0);
  bar_->StopRecord();
  EXPECT_FALSE(std::filesystem::exists(Mp3()));
  EXPECT_TRUE(Uploads().empty());
}

}  // namespace
