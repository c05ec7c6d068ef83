// The settings window's file section and "更多" on a temporary data folder:
// the cache's size and its clearing (real folders, sparse files, a replay
// window of the test, the browser runtime's live store), the deregistration
// record and the deregistration window against the stand-in, and what the
// window does with replies it has no section for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/setting_center_support.h"
#include "testing/temp_data_root.h"
#include "web_browser/MainContext.h"
#include "windows/LogoutWnd.h"
#include "windows/ui_toast_wnd.h"

namespace {

namespace fs = std::filesystem;
using namespace setting_center_test;
using testing_support::PumpUntil;

// Sixty-four bits wide, because the cases go up to five gigabytes, more than a 32-bit byte count
// can hold.
constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;
// The eight folders that clearing deletes. Six of them count towards the displayed size; imgtmp
// and cefcache do not.
constexpr const char* kAllFolders[] = {"replay", "dump", "Images", "imgtmp", "logs", "update", "logsbak", "cefcache"};

// Ends in a slash, so folder names are appended directly. It is worked out on each call and
// follows the temporary root in force at that moment.
std::string DataFolder() { return WideToAnsi(GetUserDataPath(L"tvrjorvo_st/")); }

// A file of that size; the space is not taken (sparse).
void MakeFile(const std::string& path, uint64_t size) {
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary and is closed at the end of this statement, before the file is
  // stretched to its size.
  std::ofstream(path, std::ios::binary).put('x');
  fs::resize_file(path, size);
}

// Counts the clearing's end as it arrives, with the clear button as it was
// just before.
class CacheWindow : public SettingCenter {
 public:
  using SettingCenter::SettingCenter;
  int cleared = 0;
  std::wstring button_before;
  bool enabled_before = true;

 protected:
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override {
    // The state is copied before the base class handles the message, because that handling gives
    // the button its text back and enables it. Tests wait on the counter, which also tells a
    // second clearing from the first.
    if (msg == WM_CACHE_CLEARED) {
      button_before = Find(L"start_clear_button")->GetText().str();
      enabled_before = Find(L"start_clear_button")->IsEnabled();
      ++cleared;
    }
    return SettingCenter::HandleCustomMessage(msg, wparam, lparam, handled);
  }
};

// A message box as the student saw it, and the button pressed.
struct BoxSeen {
  std::wstring tip, content, ok;
  bool cancel_shown = false;
  SIZE size{};
};

// The server is shared by the suite, while the data folder, the signed-in student and the window
// belong to one test. The window deletes itself when destroyed and reports that through deleted_,
// so wnd_ must not be used once the flag is set.
class SettingCenterCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Drops what earlier tests left in the shared server, so requests can be counted from zero.
    server_->Post("/_test/business/clear", "");
    SetHttpBaseUrl(server_->base_url());
    g_user_info = UserInfo();
    // The deregistration record is compared with this number: a record with 13800000001 belongs to
    // the signed-in student, any other does not.
    g_user_info.phone_no = "13800000001";
    g_user_info.uid = 100234;
    g_user_info.nick_name = "小明";
  }
  void TearDown() override {
    // wnd_ stays null in tests that never open the window. Otherwise destroying it must set the
    // flag, which shows that the object was deleted.
    if (wnd_ && !deleted_) {
      DestroyWindow(hwnd_);
      EXPECT_TRUE(deleted_);
    }
  }

  void Open() {
    deleted_ = false;
    // The window keeps the flag's address, so the flag has to outlive it; as a member of the
    // fixture it does.
    wnd_ = new CacheWindow(nullptr, &deleted_);
    ASSERT_TRUE(wnd_->Create(nullptr, L"SettingCenter", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0));
    hwnd_ = wnd_->GetHWND();
    wnd_->CenterWindow();
    wnd_->ShowWindow(true, true);
    ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  }
  // The "更多" section in view, for its buttons to be clicked.
  void ShowMore() {
    ASSERT_TRUE(kit_test::Click(wnd_, L"more_option"));
    // The section scrolls into view over time, and its buttons can be clicked once the offset has
    // arrived.
    ASSERT_TRUE(PumpUntil([&] { return wnd_->Offset() == 1575; }));
  }
  std::wstring Text(const wchar_t* name) { return kit_test::Text(wnd_, name); }

  // Clicks the control; the watcher answers the first box of the window
  // with OK or Cancel.
  BoxSeen ClickAnsweringBox(const wchar_t* control, bool ok) {
    BoxSeen seen;
    bool pressed = false;
    // Set up before the click, because the box may open and wait for its answer while the click is
    // still being handled. The box is read before its button is pressed, as it is gone afterwards.
    // If the press fails, pressed stays false and the next tick tries again.
    Watcher watcher([&] {
      if (pressed) return;
      DuiLib::WindowImplBase* box = KitWindow(VisibleWindow(L"msg_box", hwnd_));
      if (!box) return;
      seen = {kit_test::Text(box, L"tip"), kit_test::Text(box, L"content"), kit_test::Text(box, L"btnOK"),
              kit_test::Visible(box, L"btnCancle"), kit_test::WindowSize(box->GetHWND())};
      pressed = kit_test::PostClick(box, ok ? L"btnOK" : L"btnCancle");
    });
    EXPECT_TRUE(kit_test::Click(wnd_, control));
    // Waits for the box to disappear as well, so that the caller does not look at the window while
    // the box is still up.
    EXPECT_TRUE(PumpUntil([&] { return pressed && !VisibleWindow(L"msg_box", hwnd_); }));
    return seen;
  }

  // Where the toast must be: its own size, the client's bottom centre.
  POINT ToastPlace() {
    RECT client{}, own{};
    GetClientRect(hwnd_, &client);
    GetWindowRect(wnd_->toast()->GetHWND(), &own);
    // The sum puts the toast 20 pixels right of the exact centre. In a client 900 wide, a toast of
    // 118 goes to (900 - 118 - 42) / 2 + 41 = 411, where the centre would be 391. At a height of
    // 36 its top is 93 above the client's bottom.
    POINT at{(client.right - (own.right - own.left) - 42) / 2 + 41, client.bottom - (own.bottom - own.top) - 57};
    ClientToScreen(hwnd_, &at);
    return at;
  }

  static testing_support::DevServer* server_;
  testing_support::TempDataRoot root_;
  CacheWindow* wnd_ = nullptr;
  HWND hwnd_ = nullptr;
  bool deleted_ = false;
};

testing_support::DevServer* SettingCenterCacheTest::server_ = nullptr;

TEST_F(SettingCenterCacheTest, TheSizeCountsTheMeasuredFoldersInWholeMegabytes) {
  // Sizes are added up first and then cut to whole megabytes, so one byte short of a megabyte
  // shows 0. In the last case 2 + 3 gigabytes make 5120; counting imgtmp and cefcache as well
  // would give 7168.
  struct Case {
    const char* name;
    std::map<std::string, uint64_t> files;  // under the data folder
    int megabytes;
  } cases[] = {
      {"nothing there", {}, 0},
      {"a byte short of a megabyte", {{"dump/a.dmp", kMiB - 1}}, 0},
      {"a megabyte deep down, no dot", {{"Images/2024/06/page", kMiB}}, 1},
      {"one of each measured folder",
       {{"replay/r.mp4", kMiB}, {"dump/d.dmp", kMiB}, {"Images/i.png", kMiB}, {"logs/l.txt", kMiB},
        {"update/u.exe", kMiB}, {"logsbak/b.zip", kMiB}},
       6},
      {"five gigabytes beside the unmeasured folders",
       {{"replay/r.mp4", 2 * kGiB}, {"logsbak/old.zip", 3 * kGiB}, {"imgtmp/t.jpg", kGiB}, {"cefcache/Cache", kGiB}},
       5120},
  };
  const std::atomic<bool> go{false}, stop{true};
  for (const Case& c : cases) {
    // A new root for each case, so files of the case before cannot add to the sum.
    testing_support::TempDataRoot root;
    for (const auto& [file, size] : c.files) MakeFile(DataFolder() + file, size);
    EXPECT_EQ(ui_setting_center::MeasureCache(DataFolder(), go), c.megabytes) << c.name;
    // With the stop flag already set the answer is 0 even where files exist, so a 0 alone does not
    // mean an empty cache.
    EXPECT_EQ(ui_setting_center::MeasureCache(DataFolder(), stop), 0) << c.name;
  }
}

TEST_F(SettingCenterCacheTest, ClearingDeletesTheEightFoldersOnlyInsideTheDataFolder) {
  // kept lists the folders whose file must survive. The stopped case and the one outside the data
  // folder expect all eight, the others at most one.
  struct Case {
    const char* name;
    bool outside;  // a root without the data folder's word
    bool keep_replay;
    bool stop;
    bool runtime;  // the browser runtime runs
    std::vector<std::string> kept;
  } cases[] = {
      {"all", false, false, false, false, {}},
      {"a replay is open", false, true, false, false, {"replay"}},
      {"the runtime's live store", false, false, false, true, {"cefcache"}},
      {"stopped", false, false, true, false, {kAllFolders, std::end(kAllFolders)}},
      {"not the data folder", true, false, false, false, {kAllFolders, std::end(kAllFolders)}},
  };
  const std::string outside = root_.path() + "/elsewhere/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = c.outside ? outside : DataFolder();
    // All eight are filled again each round, because the round before may have deleted them.
    for (const char* sub : kAllFolders) MakeFile(folder + sub + "/f.bin", 10);
    {
      std::unique_ptr<client::MainContextImpl> runtime;
      // The runtime exists only while ClearCache runs and is gone before the files are checked.
      // Its presence alone must keep cefcache.
      if (c.runtime) runtime = std::make_unique<client::MainContextImpl>(nullptr);
      ui_setting_center::ClearCache(folder, c.keep_replay, std::atomic<bool>(c.stop));
    }
    for (const char* sub : kAllFolders) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), sub) != c.kept.end();
      EXPECT_EQ(FileExists(folder + sub + "/f.bin"), kept) << sub;
    }
  }
}

TEST_F(SettingCenterCacheTest, TheWindowShowsTheSizeAndClearsAfterConfirmation) {
  // Five bytes over three megabytes are cut off and show as 3M. The 50 megabytes in imgtmp must
  // not appear, although clearing would delete them.
  MakeFile(DataFolder() + "update/setup.exe", 3 * kMiB + 5);
  MakeFile(DataFolder() + "imgtmp/big.jpg", 50 * kMiB);
  Open();
  // The size arrives some time after the window has opened, so the label is waited for.
  ASSERT_TRUE(PumpUntil([&] { return Text(L"remain_label") == L"3M"; }));
  EXPECT_TRUE(Shot(wnd_, "ui_setting_center_cache_size"));

  // Cancel leaves everything as it was.
  BoxSeen box = ClickAnsweringBox(L"start_clear_button", false);
  EXPECT_EQ(box.tip, L"确定清除缓存？");
  EXPECT_EQ(box.content, L"清除缓存可能需要一点时间，请耐心等待");
  EXPECT_EQ(box.ok, L"确 定");
  EXPECT_TRUE(box.cancel_shown);
  EXPECT_EQ(box.size.cx, 280);
  EXPECT_EQ(box.size.cy, 190);
  EXPECT_TRUE(FileExists(DataFolder() + "update/setup.exe"));
  EXPECT_EQ(Text(L"start_clear_button"), L"清除缓存");
  EXPECT_EQ(Text(L"remain_label"), L"3M");

  // The cases run one after another on the same open window, so they also show that the button
  // works again after each clearing. The last ones check that empty or absent folders still end
  // with the usual message and toast.
  struct Case {
    const char* name;
    bool player;  // a lesson replay window is open
    bool files;   // false: the folders are empty
    bool folders;  // false: not even the data folder is there
  } cases[] = {
      {"with a replay open", true, true, true},
      {"no replay", false, true, true},
      {"empty folders", false, false, true},
      {"no folders", false, false, false},
  };
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  // The class name is what marks a window as a replay, so a plain window of this class is enough
  // to play one.
  wc.lpszClassName = L"ui_player";
  RegisterClassW(&wc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the data folder itself, which the last case needs to stay absent.
    fs::remove_all(DataFolder());
    if (c.folders)
      for (const char* sub : kAllFolders) {
        fs::create_directories(DataFolder() + sub);
        if (c.files) MakeFile(DataFolder() + sub + "/f.bin", kMiB);
      }
    HWND player = c.player ? CreateWindowExW(0, L"ui_player", L"录像回放", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                             nullptr, nullptr)
                           : nullptr;
    // The counter goes on from case to case, so the wait looks for a rise above this value.
    const int cleared = wnd_->cleared;
    ClickAnsweringBox(L"start_clear_button", true);
    ASSERT_TRUE(PumpUntil([&] { return wnd_->cleared > cleared; }));
    // Disabled with its working text until the clearing ended.
    EXPECT_EQ(wnd_->button_before, L"清除中...");
    EXPECT_FALSE(wnd_->enabled_before);
    // Checked after the clearing's message has passed through the base class, which restored the
    // text.
    EXPECT_EQ(Text(L"start_clear_button"), L"清除缓存");
    EXPECT_TRUE(wnd_->Find(L"start_clear_button")->IsEnabled());
    // This holds in the first case too, although the replay's file of one megabyte stays on disk:
    // the label is set to zero and not measured again.
    EXPECT_EQ(Text(L"remain_label"), L"0M");
    ASSERT_TRUE(wnd_->toast());
    const HWND toast = wnd_->toast()->GetHWND();
    EXPECT_TRUE(IsWindowVisible(toast));
    EXPECT_EQ(kit_test::Text(wnd_->toast(), L"tip"), L"缓存已清除");
    RECT at{};
    GetWindowRect(toast, &at);
    EXPECT_EQ(at.left, ToastPlace().x);
    EXPECT_EQ(at.top, ToastPlace().y);
    EXPECT_EQ(at.bottom - at.top, 36);
    if (c.player) {
      EXPECT_TRUE(kit_test::WaitPainted(toast));
      EXPECT_TRUE(testing_support::SaveWindowPng(toast, ScreenshotPath("ui_setting_center_cache_toast")));
      EXPECT_TRUE(Shot(wnd_, "ui_setting_center_cache_cleared"));
    }
    // With a replay open its folder alone keeps its file; without one nothing is left.
    for (const char* sub : kAllFolders)
      EXPECT_EQ(FileExists(DataFolder() + sub + "/f.bin"), c.player && std::string(sub) == "replay") << sub;
    // Destroyed within its own case, or the next one would also count as having a replay open.
    if (player) DestroyWindow(player);
  }
}

TEST_F(SettingCenterCacheTest, OnlyAWellFormedRecordNamesAPhone) {
  // Blanks after the root element are harmless to the parser, so they can bring a record to any
  // length. Filling up to the limit exactly is accepted; the record plus the whole filler is
  // longer than the limit by the record's own size and names no phone.
  const std::string big(ui_setting_center::kMaxRecordBytes, ' ');
  const std::string record = "<root><LogOut phonenumber=\"13800000001\"/></root>";
  // bytes matters only as null or not null, to tell an absent file from an empty one; the content
  // is in text. The literal with bytes that are not UTF-8 is split in two, since the hex escape
  // would otherwise take in the digits after it.
  struct Case {
    const char* name;
    const char* bytes;  // null: no file
    std::string text;
    std::wstring phone;
  } cases[] = {
      {"no file", nullptr, "", L""},
      {"a record", "", record, L"13800000001"},
      {"with a declaration", "", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + record, L"13800000001"},
      {"just at the limit", "", record + big.substr(record.size()), L"13800000001"},
      {"over the limit", "", record + big, L""},
      {"empty", "", "", L""},
      {"no LogOut", "", "<root><Other phonenumber=\"13800000001\"/></root>", L""},
      {"another root", "", "<top><LogOut phonenumber=\"13800000001\"/></top>", L""},
      {"cut short", "", "<root><LogOut phonenumber=\"1380", L""},
      {"not UTF-8", "", "<root><LogOut phonenumber=\"138\xff\xfe" "01\"/></root>", L""},
  };
  for (const Case& c : cases) {
    // Each case starts without a record, so the one before cannot answer for it.
    fs::remove(LogoutWnd::RecordPath());
    if (c.bytes) {
      fs::create_directories(fs::path(WideToUtf8(LogoutWnd::RecordPath())).parent_path());
      std::ofstream(WideToUtf8(LogoutWnd::RecordPath()), std::ios::binary) << c.text;
    }
    EXPECT_EQ(ui_setting_center::RecordedPhone(), c.phone) << c.name;
  }
}

TEST_F(SettingCenterCacheTest, DeregistrationShowsTheRecordOrOpensTheWindow) {
  Open();
  ShowMore();
  // The box appears only when the record names the signed-in student. Another number, no record,
  // or one that cannot be read leads to the deregistration window.
  struct Case {
    const char* name;
    const char* record;  // null: no file
    bool box;            // true: "已提交申请"; false: the deregistration window
  } cases[] = {
      {"the signed-in student", "<root><LogOut phonenumber=\"13800000001\"/></root>", true},
      {"another student", "<root><LogOut phonenumber=\"13900000009\"/></root>", false},
      {"no file", nullptr, false},
      {"no LogOut", "<root/>", false},
      {"malformed", "<root><LogOut", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LogoutWnd::RecordPath());
    if (c.record) {
      fs::create_directories(fs::path(WideToUtf8(LogoutWnd::RecordPath())).parent_path());
      std::ofstream(WideToUtf8(LogoutWnd::RecordPath())) << c.record;
    }
    BoxSeen seen;
    bool box = false, logout = false;
    // One watcher handles both outcomes and stops after the first, so the flags tell which window
    // came. The box is looked up as belonging to the settings window, the deregistration window
    // without an owner.
    Watcher watcher([&] {
      if (box || logout) return;
      if (DuiLib::WindowImplBase* b = KitWindow(VisibleWindow(L"msg_box", hwnd_))) {
        seen = {kit_test::Text(b, L"tip"), kit_test::Text(b, L"content"), kit_test::Text(b, L"btnOK"),
                kit_test::Visible(b, L"btnCancle"), kit_test::WindowSize(b->GetHWND())};
        box = kit_test::PostClick(b, L"btnOK");
      } else if (DuiLib::WindowImplBase* l = KitWindow(VisibleWindow(L"logout"))) {
        // A top-level window of its own, not owned by the settings window.
        EXPECT_EQ(GetWindow(l->GetHWND(), GW_OWNER), nullptr);
        logout = kit_test::PostClick(l, L"btnClose");
      }
    });
    ASSERT_TRUE(kit_test::Click(wnd_, L"start_logout"));
    // Both kinds of window must be gone before the next case, or its watcher would find the old
    // one.
    ASSERT_TRUE(PumpUntil([&] {
      return (box || logout) && !VisibleWindow(L"msg_box", hwnd_) && !VisibleWindow(L"logout");
    }));
    EXPECT_EQ(box, c.box);
    EXPECT_EQ(logout, !c.box);
    if (c.box) {
      EXPECT_EQ(seen.tip, L"已提交申请");
      EXPECT_EQ(seen.content, L"我们将在10个工作日内完成审核，请注意接听客服来电。");
      EXPECT_EQ(seen.ok, L"知道了");
      EXPECT_FALSE(seen.cancel_shown);
    }
  }
}

TEST_F(SettingCenterCacheTest, AnAcceptedDeregistrationShowsSubmittedThenTheRecord) {
  Open();
  ShowMore();
  std::vector<BoxSeen> boxes;
  // Without this flag a box that is still closing would be answered and stored again on the next
  // tick.
  bool answered = false;  // the box now shown was answered
  int step = 0;
  Watcher watcher([&] {
    if (DuiLib::WindowImplBase* b = KitWindow(VisibleWindow(L"msg_box", hwnd_))) {
      // The click is posted and not yet handled, so the box's texts can still be read below.
      if (!answered && kit_test::PostClick(b, L"btnOK")) {
        answered = true;
        boxes.push_back({kit_test::Text(b, L"tip"), kit_test::Text(b, L"content"), kit_test::Text(b, L"btnOK"),
                         kit_test::Visible(b, L"btnCancle"), kit_test::WindowSize(b->GetHWND())});
      }
      return;
    }
    auto* l = static_cast<LogoutWnd*>(KitWindow(VisibleWindow(L"logout")));
    if (!l) return;
    auto* pages = static_cast<DuiLib::CTabLayoutUI*>(l->m_PaintManager.FindControl(L"mainSwitch"));
    // One step a tick, each once the one before has shown.
    if (step == 0 && kit_test::PostClick(l, L"apply_logout1")) {
      step = 1;
    } else if (step == 1 && pages->GetCurSel() == 1 && kit_test::PostClick(l, L"opt1")) {
      step = 2;
    } else if (step == 2 && l->m_PaintManager.FindControl(L"apply_logout2")->IsEnabled() &&
               kit_test::PostClick(l, L"apply_logout2")) {
      step = 3;
    }
  });
  // An existing record for this phone would bring up the box at once and skip the deregistration
  // window.
  fs::remove(LogoutWnd::RecordPath());
  ASSERT_TRUE(kit_test::Click(wnd_, L"start_logout"));
  ASSERT_TRUE(PumpUntil([&] { return boxes.size() == 1 && !VisibleWindow(L"msg_box", hwnd_); }));
  EXPECT_EQ(step, 3);
  EXPECT_FALSE(VisibleWindow(L"logout"));
  EXPECT_EQ(boxes[0].tip, L"提交成功");
  EXPECT_EQ(boxes[0].content, L"我们将在10个工作日内完成审核，请注意接听客服来电。");
  EXPECT_EQ(boxes[0].ok, L"知道了");
  EXPECT_FALSE(boxes[0].cancel_shown);
  EXPECT_EQ(boxes[0].size.cx, 280);
  EXPECT_EQ(boxes[0].size.cy, 190);
  int submitted = 0;
  for (const auto& r : http_test::ReceivedRequests(*server_))
    submitted += r["path"].asString() == "/account/user_cancellation_submit";
  EXPECT_EQ(submitted, 1);
  // The accepted request also wrote the record, and the next click depends on it.
  EXPECT_EQ(ui_setting_center::RecordedPhone(), L"13800000001");

  // The next click only tells it is under way.
  answered = false;
  ASSERT_TRUE(kit_test::Click(wnd_, L"start_logout"));
  ASSERT_TRUE(PumpUntil([&] { return boxes.size() == 2 && !VisibleWindow(L"msg_box", hwnd_); }));
  EXPECT_EQ(boxes[1].tip, L"已提交申请");
  EXPECT_FALSE(VisibleWindow(L"logout"));
}

TEST_F(SettingCenterCacheTest, WithoutAnAddressTheAgreementDoesNothingAndVersionRepliesAreFreed) {
  // With the variable unset the address is empty, which the button must take as nothing to open.
  unsetenv("KESTRIN_USER_AGREEMENT_URL");
  EXPECT_EQ(ui_setting_center::UserAgreementUrl(), "");
  Open();
  ShowMore();
  ASSERT_TRUE(kit_test::Click(wnd_, L"user_agreement_button"));
  EXPECT_FALSE(FindWindowW(L"ui_web_wrapper", nullptr));
  // The settings window must not be left disabled as if a dialog were open over it.
  EXPECT_TRUE(IsWindowEnabled(hwnd_));

  // A version check's reply has no section here; the leak check at exit
  // tells it was freed.
  auto* reply = new HttpRequestResult;
  reply->success = true;
  reply->body = R"({"success":true,"data":{"new":true,"last_version":"9.9.9.9"}})";
  reply->request_id = RSP_FLAG_CHECK_VERSION;
  ASSERT_TRUE(PostMessageW(hwnd_, WM_HTTP_RESPONSE, RSP_FLAG_CHECK_VERSION, reinterpret_cast<LPARAM>(reply)));
  // A tick of this watcher shows that the message loop has run since the post, so the checks below
  // look at the window after the reply.
  bool marker = false;
  Watcher watcher([&] { marker = true; });
  ASSERT_TRUE(PumpUntil([&] { return marker; }));
  EXPECT_FALSE(wnd_->Find(L"update_client_button"));
  EXPECT_EQ(Text(L"client_version"), ui_setting_center::VersionText());
}

}  // namespace
