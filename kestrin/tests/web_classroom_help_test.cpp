// Technical help in a first-generation lesson with the browser runtime
// running: the chat address asked at set-up makes the hidden popup, the
// first click starts the 30-second count and shows the stand-in's chat page
// centred, a click without an address asks again, and the counts turn the
// help button red only while the popup is hidden and only for a new high.
#include <gtest/gtest.h>

#include "kestrin/tests/classroom_fixture.h"
#include "testing/web_browser_fixture.h"
#include "windows/technical_help.h"

using web_test::Runtime;

namespace {

using namespace classroom_test;

constexpr char kCountPath[] = "/qimo/getTotalMsgCountByUid";

class ClassRoomHelpTest : public ClassRoomTest {
 protected:
  static void SetUpTestSuite() {
    server_ = Runtime::server();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=classroom_help"));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    server_ = nullptr;
  }

  void SetUp() override {
    with_chat_page_ = true;
    ClassRoomTest::SetUp();
  }

  DuiLib::CButtonUI* HelpButton() {
    return static_cast<DuiLib::CButtonUI*>(room_->m_PaintManager.FindControl(L"btnTechnicalHelp"));
  }
  std::wstring Normal() { return HelpButton()->GetNormalImage(); }
  std::wstring Hot() { return HelpButton()->GetHotImage(); }
  void Click() { room_->m_PaintManager.SendNotify(HelpButton(), DUI_MSGTYPE_CLICK); }
  // The next count reply answers `text`.
  void NextCountReply(const std::string& mode, const std::string& text = "") {
    ASSERT_EQ(server_->Post(std::string("/_test/business/fail?path=") + kCountPath + "&mode=" + mode + "&count=1", text),
              200);
  }
  static std::string Count(int n) {
    return "{\"statusCode\":0,\"msg\":\"\",\"data\":{\"count\":" + std::to_string(n) +
           ",\"totalMsgCount\":" + std::to_string(n) + "}}";
  }
  // One poll of the timer, answered.
  void Poll() {
    const size_t asked = ClassRoomTest::Count(kCountPath);
    Tick(kTimerTechHelp);
    ASSERT_TRUE(WaitCount(kCountPath, asked + 1));
  }
  HWND HelpWindow() { return room_->tech_help_wnd() ? room_->tech_help_wnd()->GetHWND() : nullptr; }
};

TEST_F(ClassRoomHelpTest, TheFirstClickPollsAndShowsTheChatCentred) {
  Open();
  // The address asked at set-up makes the popup, hidden.
  ASSERT_TRUE(Until([&] { return HelpWindow() != nullptr; }));
  EXPECT_FALSE(IsWindowVisible(HelpWindow()));
  EXPECT_EQ(kit_test::WindowSize(HelpWindow()).cx, 460);
  EXPECT_EQ(kit_test::WindowSize(HelpWindow()).cy, 566);
  EXPECT_NE(room_->tech_help_url().find("/www/tech_help.html"), std::string::npos);
  EXPECT_EQ(ClassRoomTest::Count(kCountPath), 0u) << "no count before the first click";
  EXPECT_FALSE(room_->tech_help_polling());

  const size_t views = Events("class_IT_service_view").size(), clicks = Events("class_IT_service_click").size();
  Click();
  EXPECT_TRUE(room_->tech_help_polling());
  ASSERT_TRUE(WaitCount(kCountPath, 1)) << "asked at once";
  HWND help = HelpWindow();
  ASSERT_TRUE(IsWindowVisible(help));
  ExpectCentred(help, 460, 612);
  EXPECT_EQ(Normal(), L"images/classroom/icon_tech_help_red_select.png");
  ASSERT_TRUE(WaitEvents("class_IT_service_view", views + 1));
  ASSERT_TRUE(WaitEvents("class_IT_service_click", clicks + 1));
  EXPECT_EQ(Events("class_IT_service_view")[views]["event_args"]["cid"].asString(), kCourse);

  // The stand-in's chat page under the popup's band.
  testing_support::WindowPixels px;
  ASSERT_TRUE(PumpUntil(
      [&] {
        UpdateWindow(help);
        if (!testing_support::ReadWindowPixels(help, &px)) return false;
        for (int y = 60; y < 160; ++y)
          for (int x = 10; x < 200; ++x)
            if ((px.At(x, y) & 0xFF) < 0x80) return true;
        return false;
      },
      std::chrono::seconds(30)));
  ASSERT_TRUE(testing_support::SaveWindowPng(help, kit_test::ScreenshotPath("classroom_technical_help")));

  // A second click hides it with the plain picture.
  Click();
  EXPECT_FALSE(IsWindowVisible(help));
  EXPECT_EQ(Normal(), L"images/classroom/icon_tech_help.png");
  EXPECT_EQ(ClassRoomTest::Count(kCountPath), 1u) << "polling starts once";
}

TEST_F(ClassRoomHelpTest, WithoutAnAddressTheClickAsksAndTheNextClickShows) {
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/qimo/getChatUrl&mode=reply&count=1",
                          "{\"statusCode\":0,\"msg\":\"\",\"data\":{\"url\":\"\"}}"),
            200);
  Open();
  ASSERT_TRUE(WaitCount("/qimo/getChatUrl", 1));
  const size_t asked = ClassRoomTest::Count("/qimo/getChatUrl");
  // Until the empty reply is in, a click may ask as well: one more at least.
  Click();
  ASSERT_TRUE(Until([&] { return HelpWindow() != nullptr || ClassRoomTest::Count("/qimo/getChatUrl") > asked; }));
  if (!HelpWindow()) {
    ASSERT_TRUE(Until([&] { return HelpWindow() != nullptr; }));
  }
  EXPECT_FALSE(IsWindowVisible(HelpWindow())) << "made hidden by the reply";
  Click();
  EXPECT_TRUE(IsWindowVisible(HelpWindow()));
}

TEST_F(ClassRoomHelpTest, CountsTurnTheButtonRedOnlyWhileHiddenAndForANewHigh) {
  Open();
  ASSERT_TRUE(Until([&] { return HelpWindow() != nullptr; }));
  Click();  // polling on, shown
  ASSERT_TRUE(WaitCount(kCountPath, 1));
  Click();  // hidden
  ASSERT_EQ(Normal(), L"images/classroom/icon_tech_help.png");
  const std::wstring plain = L"images/classroom/icon_tech_help.png";
  const std::wstring red = L"images/classroom/icon_tech_help_red_normal.png";
  const std::wstring red_hot = L"images/classroom/icon_icon_tech_help_red_hover.png";

  NextCountReply("reply", Count(0));
  Poll();
  NextCountReply("reply", Count(2));
  Poll();
  ASSERT_TRUE(Until([&] { return room_->tech_help_msg_count() == 2; }));
  EXPECT_EQ(Normal(), red);
  EXPECT_EQ(Hot(), red_hot);
  for (int n : {2, 1}) {
    NextCountReply("reply", Count(n));
    Poll();
  }
  // Bad replies change nothing.
  NextCountReply("not_json");
  Poll();
  NextCountReply("reply", "{\"statusCode\":0,\"msg\":\"\",\"data\":{\"totalMsgCount\":\"9\"}}");
  Poll();
  NextCountReply("reply", Count(3));
  Poll();
  ASSERT_TRUE(Until([&] { return room_->tech_help_msg_count() == 3; }));
  EXPECT_EQ(Normal(), red);

  // Opened: the open picture, and a higher count leaves it.
  Click();
  ASSERT_TRUE(IsWindowVisible(HelpWindow()));
  NextCountReply("reply", Count(5));
  Poll();
  ASSERT_TRUE(Until([&] { return room_->tech_help_msg_count() == 5; }));
  EXPECT_EQ(Normal(), L"images/classroom/icon_tech_help_red_select.png");
  Click();
  EXPECT_EQ(Normal(), plain);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
