// The deregistration window, headless against the stand-in: who is shown,
// the pages and the reason options, the application as sent, the record
// file and the owner's notice after acceptance, the box after a refusal,
// an unreadable reply; its two pages' pictures.
#include "windows/LogoutWnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SessionRecords.h"
#include "common/XmlDocument.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"

using namespace DuiLib;
using kit_test::Text;
using kit_test::Visible;

namespace {

namespace fs = std::filesystem;

// A private message in the application range, used to make the owner act while a test is held
// inside ShowModal.
constexpr UINT kFindBox = WM_APP + 9;
int g_refreshes = 0;

// The owner: counts the refresh notices; on kFindBox presses the first
// message box it finds.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == LogoutWnd::kRefreshMessage) {
    ++g_refreshes;
    return 0;
  }
  if (message == kFindBox) {
    HWND box = FindWindowW(L"msg_box", nullptr);
    if (!box) {
      // With no box yet, the message is posted again and the procedure returns, so the running
      // message loop can go on to create the box. Waiting here would stop that loop.
      PostMessageW(hwnd, kFindBox, 0, 0);
      return 0;
    }
    // The window's user data holds its CWindowWnd pointer, so it is first turned back into that
    // type and then cast down to the derived class, which lets the compiler make any pointer
    // adjustment.
    auto* wnd = static_cast<WindowImplBase*>(reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(box, GWLP_USERDATA)));
    // The box's texts are kept in the owner's title, joined as "tip|content", because the box is
    // about to be closed and the test can look only after ShowModal returns.
    SetWindowTextW(hwnd, (Text(wnd, L"tip") + L"|" + Text(wnd, L"content")).c_str());
    kit_test::PostClick(wnd, L"btnOK");
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// One server serves the whole suite, while the data root and the owner window are new for each
// test. SetUp clears the server's state and resets the global user and the refresh count, so no
// test depends on an earlier one.
class LogoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    server_->Post("/_test/business/clear", "");
    SetHttpBaseUrl(server_->base_url());
    g_user_info = UserInfo();
    g_user_info.phone_no = "13800000001";
    g_user_info.uid = 100234;
    g_user_info.nick_name = "小明";
    g_refreshes = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"logout_test_owner";
    // The class is not unregistered afterwards; in later tests this call fails because the name
    // exists, and the first registration is used.
    RegisterClassExW(&wc);
    owner_ = CreateWindowExW(0, L"logout_test_owner", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { DestroyWindow(owner_); }

  LogoutWnd* Open(HWND owner) {
    // Nothing here deletes the window: it frees itself when its window is destroyed. Tests end it
    // with DestroyWindow or through ShowModal and must not use the pointer after that.
    auto* wnd = new LogoutWnd(owner);
    // Width and height are passed as zero; the 800 by 626 found by the first test come from the
    // window itself.
    EXPECT_NE(wnd->Create(nullptr, L"注销账号", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    wnd->CenterWindow();
    EXPECT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
    return wnd;
  }
  static bool SubmitEnabled(LogoutWnd* wnd) { return wnd->m_PaintManager.FindControl(L"apply_logout2")->IsEnabled(); }
  static int Page(LogoutWnd* wnd) {
    return static_cast<CTabLayoutUI*>(wnd->m_PaintManager.FindControl(L"mainSwitch"))->GetCurSel();
  }
  // To page 1 with "其他" and a typed reason.
  static void ChooseOther(LogoutWnd* wnd, const std::wstring& reason) {
    // Expects a window still on its first page. A failed ASSERT leaves just this helper, and the
    // calling test goes on.
    ASSERT_TRUE(kit_test::Click(wnd, L"apply_logout1"));
    ASSERT_TRUE(kit_test::Click(wnd, L"opt6"));
    // The click gives the text box the focus, so the characters posted to the window end up in it.
    ASSERT_TRUE(kit_test::Click(wnd, L"input_box"));
    // The characters are only queued here; the loop below empties the queue, so the whole reason
    // is typed before the caller submits.
    for (wchar_t c : reason) PostMessageW(wnd->GetHWND(), WM_CHAR, c, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // Picks the submissions out of everything the server has received since it was last cleared, so
  // the count grows over several windows within one test.
  Json::Value Submitted() {
    Json::Value mine(Json::arrayValue);
    for (const auto& r : http_test::ReceivedRequests(*server_))
      if (r["path"].asString() == "/account/user_cancellation_submit") mine.append(r);
    return mine;
  }
  static std::string RecordedPhone() {
    XmlDocument doc;
    if (!doc.Load(LogoutWnd::RecordPath()) || !doc.FindElement(L"root")) return "<none>";
    doc.EnterElement();
    if (!doc.FindElement(L"LogOut")) return "<no LogOut>";
    return WideToAnsi(doc.GetAttribute(L"phonenumber"));
  }

  static testing_support::DevServer* server_;
  testing_support::TempDataRoot root_;
  HWND owner_ = nullptr;
};

testing_support::DevServer* LogoutTest::server_ = nullptr;

TEST_F(LogoutTest, ShowsTheMaskedPhoneAndTheNameOnlyWhenThereIsOne) {
  LogoutWnd* wnd = Open(nullptr);
  EXPECT_EQ(kit_test::WindowSize(wnd->GetHWND()).cx, 800);
  EXPECT_EQ(kit_test::WindowSize(wnd->GetHWND()).cy, 626);
  EXPECT_EQ(Text(wnd, L"user_phone"), L"138****0001");
  EXPECT_EQ(Text(wnd, L"user_name"), L"小明");
  EXPECT_TRUE(Visible(wnd, L"user_name_layout"));
  DestroyWindow(wnd->GetHWND());
  g_user_info.nick_name = "";
  // A new window is opened because the name is expected to be taken up when the window is made.
  wnd = Open(nullptr);
  EXPECT_FALSE(Visible(wnd, L"user_name_layout"));
  DestroyWindow(wnd->GetHWND());

  // The mask keeps the first three characters, puts four asterisks and goes on from the eighth
  // character. "13800000" has one character left there and gives "138****0"; "1380000" has none,
  // and shorter numbers still get all four asterisks.
  struct Mask {
    const char* phone;
    const char* shown;
  } masks[] = {{"13800000001", "138****0001"}, {"", "****"}, {"13", "13****"},
               {"1380000", "138****"},         {"13800000", "138****0"}};
  for (const Mask& m : masks) EXPECT_EQ(LogoutWnd::MaskPhone(m.phone), m.shown) << m.phone;
}

TEST_F(LogoutTest, TheOptionsShowTheTextBoxOnlyForOtherAndEnableTheSubmit) {
  LogoutWnd* wnd = Open(nullptr);
  EXPECT_EQ(Page(wnd), 0);
  ASSERT_TRUE(kit_test::Click(wnd, L"apply_logout1"));
  EXPECT_EQ(Page(wnd), 1);
  EXPECT_FALSE(SubmitEnabled(wnd));
  EXPECT_FALSE(Visible(wnd, L"input_box"));
  // Choosing opt6 twice running checks that a repeated click does not toggle the box away. The
  // submit button must stay enabled through all changes.
  struct Step {
    const wchar_t* option;
    bool box;
  } steps[] = {{L"opt6", true}, {L"opt2", false}, {L"opt6", true}, {L"opt6", true}, {L"opt1", false}};
  for (const Step& s : steps) {
    ASSERT_TRUE(kit_test::Click(wnd, s.option));
    EXPECT_EQ(Visible(wnd, L"input_box"), s.box) << WideToUtf8(s.option);
    EXPECT_TRUE(SubmitEnabled(wnd));
  }
  DestroyWindow(wnd->GetHWND());
}

TEST_F(LogoutTest, AnAcceptedApplicationIsRecordedAndTheOwnerTold) {
  // The new number must end up in the file whether there was none, one with another number, or one
  // that is not XML.
  struct Case {
    const char* existing;  // the record file before; nullptr: none
  } cases[] = {{nullptr}, {"<root><LogOut phonenumber=\"13900000009\"/></root>"}, {"not xml at all"}};
  for (const Case& c : cases) {
    server_->Post("/_test/business/clear", "");
    // Removes what the previous case wrote; without this the case with no file would start with
    // one.
    fs::remove(LogoutWnd::RecordPath());
    if (c.existing) std::ofstream(WideToAnsi(LogoutWnd::RecordPath())) << c.existing;
    g_refreshes = 0;
    LogoutWnd* wnd = Open(owner_);
    ChooseOther(wnd, L"我想换个账号");
    // The click is posted, not carried out at once, because the window closes on success:
    // ShowModal must already be running to handle it and return the result.
    ASSERT_TRUE(kit_test::PostClick(wnd, L"apply_logout2"));
    EXPECT_EQ(wnd->ShowModal(), LogoutWnd::kClosed);
    Json::Value sent = Submitted();
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared as text, so the alphabetical order of the keys and the numbers written
    // without quotes are part of the expectation.
    EXPECT_EQ(sent[0]["body"].asString(),
              "{\"iphone\":\"13800000001\",\"reason\":\"我想换个账号\",\"terminal_name\":\"Zorbel1v1-PC学生端\","
              "\"type\":2,\"uid\":100234,\"username\":\"小明\"}");
    EXPECT_EQ(RecordedPhone(), "13800000001") << (c.existing ? c.existing : "(none)");
    // Messages are pumped until the count is exactly one, since the notice may still be in the
    // owner's queue when ShowModal returns.
    EXPECT_TRUE(testing_support::PumpUntil([] { return g_refreshes == 1; }));
  }
  // Without an owner only the file is written; a fixed reason is sent.
  server_->Post("/_test/business/clear", "");
  fs::remove(LogoutWnd::RecordPath());
  LogoutWnd* wnd = Open(nullptr);
  ASSERT_TRUE(kit_test::Click(wnd, L"apply_logout1"));
  ASSERT_TRUE(kit_test::Click(wnd, L"opt3"));
  ASSERT_TRUE(kit_test::PostClick(wnd, L"apply_logout2"));
  EXPECT_EQ(wnd->ShowModal(), LogoutWnd::kClosed);
  EXPECT_NE(Submitted()[0]["body"].asString().find("\"reason\":\"安全／隐私\""), std::string::npos);
  EXPECT_EQ(RecordedPhone(), "13800000001");
}

TEST_F(LogoutTest, ARefusalShowsTheBoxThenClosesAndAnUnreadableReplyLeavesItOpen) {
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/account/user_cancellation_submit&mode=refuse", ""), 200);
  LogoutWnd* wnd = Open(owner_);
  ChooseOther(wnd, L"x");
  ASSERT_TRUE(kit_test::PostClick(wnd, L"apply_logout2"));
  // Posted before ShowModal starts, so that the owner looks for the box from within its loop.
  // Otherwise nobody would press OK and the call would not return.
  PostMessageW(owner_, kFindBox, 0, 0);
  EXPECT_EQ(wnd->ShowModal(), LogoutWnd::kClosed);
  wchar_t shown[128] = {};
  GetWindowTextW(owner_, shown, 128);
  EXPECT_EQ(std::wstring(shown), L"提交失败|服务繁忙");
  EXPECT_EQ(RecordedPhone(), "<none>");
  EXPECT_EQ(g_refreshes, 0);

  ASSERT_EQ(server_->Post("/_test/business/fail?path=/account/user_cancellation_submit&mode=not_json", ""), 200);
  bool deleted = false;
  // The wrapper sets the flag when the object is deleted, so the test can tell without touching a
  // window that may be gone.
  wnd = new kit_test::Tracked<LogoutWnd>(&deleted, owner_);
  ASSERT_NE(wnd->Create(nullptr, L"注销账号", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  ChooseOther(wnd, L"y");
  ASSERT_TRUE(kit_test::Click(wnd, L"apply_logout2"));
  // Two, because the refused submission is still counted: the server is not cleared between the
  // two halves.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return Submitted().size() == 2; }));
  // Here the time-out is the success: the window has 1.5 seconds of message handling in which it
  // could close, and must not.
  EXPECT_FALSE(testing_support::PumpUntil([&] { return deleted; }, std::chrono::milliseconds(1500)));
  EXPECT_TRUE(IsWindow(wnd->GetHWND()));
  EXPECT_EQ(RecordedPhone(), "<none>");
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/account/user_cancellation_submit", ""), 200);
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted);
}

TEST_F(LogoutTest, LooksLikeTheReferences) {
  LogoutWnd* wnd = Open(nullptr);
  EXPECT_TRUE(testing_support::MatchesReferencePng(wnd->GetHWND(), kit_test::DataPath("logout_wnd_st.png")));
  ChooseOther(wnd, L"想换一个新的账号");
  // The picture may be taken only after the page change and the typed text have been painted.
  ASSERT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(wnd->GetHWND(), kit_test::DataPath("logout_wnd_st_reason.png")));
  DestroyWindow(wnd->GetHWND());
}

}  // namespace
