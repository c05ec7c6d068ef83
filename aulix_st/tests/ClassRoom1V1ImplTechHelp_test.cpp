// The classroom's technical-help chat in the real browser runtime: the
// button opens the stand-in's help page centred on the classroom, timer 4
// asks for the teacher-message count and the button's icon follows it, and
// either way of closing brings the plain icon back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "classroom_window_fixture.h"
#include "testing/web_browser_fixture.h"
#include "web/WebBrowser.h"
#include "web/WebView.h"
#include "whiteboard/WhiteBoardH5Imple.h"
#include "testing/window_lookup.h"
#include "testing/window_png.h"
#include "window_support.h"

// The view's browser, for the developer tools' state.
class WebViewTestAccess {
 public:
  // The debug test polls this until it is non-null, because the browser turns up some time after
  // the view itself.
  static CefRefPtr<CefBrowser> Browser(WebView* view) { return view->Browser(); }
};

namespace {

using namespace classroom_test;
using aulix_test::ShotPath;

// The plain telephone shows while no chat is open, with its hover picture as the hot image. An
// open chat puts that hover picture on all three states. A risen count switches to the icon_tel_o
// pair: the hover one if the chat is visible, the other if it is hidden.
constexpr wchar_t kTel[] = L"images_st/classroom/icon_tel.png";
constexpr wchar_t kTelHover[] = L"images_st/classroom/icon_tel_hover.png";
constexpr wchar_t kNews[] = L"images_st/classroom/icon_tel_o.png";
constexpr wchar_t kNewsHover[] = L"images_st/classroom/icon_tel_o_hover.png";

class TechHelpTest : public ClassroomTest {
 protected:
  // Copies of the names, so the test thread can compare them after the UI thread has moved on.
  struct Icons {
    std::wstring normal, hot, pushed;
  };
  // The cast is unchecked and the result is used at once, so the name must belong to an existing
  // CButtonUI.
  Icons ButtonIcons() {
    return OnUi<Icons>([&] {
      auto* b = static_cast<DuiLib::CButtonUI*>(room_->m_PaintManager.FindControl(L"tech_help_button"));
      return Icons{b->GetNormalImage(), b->GetHotImage(), b->GetPushedImage()};
    });
  }
  // The pointer is a snapshot. The room answers null once the chat has closed, so it has to be
  // fetched again after reopening.
  WebBrowser* Chat() { return OnUi<WebBrowser*>([&] { return room_->tech_help(); }); }
  // The count the stand-in answers next, as `data`.
  void NextCount(const std::string& data) {
    // The data is spliced into the reply as it stands, so it must be valid JSON text. count=1
    // limits the reply to one request, which is why each tick needs its own call. A failed ASSERT
    // here leaves only this helper, not the test.
    ASSERT_EQ(server_->Post("/_test/business/fail?path=/qimo/getTotalMsgCountByUid&mode=reply&count=1",
                            "{\"statusCode\":0,\"msg\":\"\",\"data\":" + data + "}"),
              200);
  }
  // One tick of timer 4 and its answer handled.
  void CountTick() {
    // The lines are counted before the tick so that an earlier tick's line cannot satisfy the
    // wait. SendMessageW returns once the timer handler has run, while the service's answer comes
    // later.
    const size_t heard = log_.Count("teacher messages: ");
    ui_.Run([&] { SendMessageW(hwnd_, WM_TIMER, kTechHelpTimer, 0); });
    ASSERT_TRUE(log_.Wait("teacher messages: ", heard + 1));
  }
};

TEST_F(TechHelpTest, TheChatOpensCentredAndItsIconFollowsTheCount) {
  Open();
  // The address comes from the service after entry. A click before it is in would open the window
  // without a page, the case the next test covers.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return !room_->data().GetTechHelpUrl().empty(); }));
  const std::string address = OnUi<std::string>([&] { return room_->data().GetTechHelpUrl(); });
  EXPECT_EQ(address, server_->base_url() + "/www/tech_help.html");
  const size_t clicks = report_test::UsageEvents(*server_, "v2_class_IT_service_click").size();

  Click(L"tech_help_button");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->tech_help() && IsWindowVisible(room_->tech_help()->GetHWND()); }));
  WebBrowser* chat = Chat();
  HWND chat_hwnd = chat->GetHWND();
  EXPECT_EQ(OnUi<std::string>([&] { return chat->window_name; }), "tech_help_wnd");
  EXPECT_EQ(OnUi<HWND>([&] { return GetWindow(chat_hwnd, GW_OWNER); }), hwnd_);
  const RECT own = testing_support::WindowRect(hwnd_), at = testing_support::WindowRect(chat_hwnd);
  EXPECT_EQ(at.right - at.left, 460);
  EXPECT_EQ(at.bottom - at.top, 612);
  // Half the difference in size on each axis. For the 1100 by 662 classroom that the entry test
  // measures, the chat sits 320 to the right of and 25 below the classroom's corner.
  EXPECT_EQ(at.left, own.left + ((own.right - own.left) - 460) / 2);
  EXPECT_EQ(at.top, own.top + ((own.bottom - own.top) - 612) / 2);
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return chat->web_view() && chat->web_view()->GetUrl() == address; }));
  Icons icons = ButtonIcons();
  EXPECT_EQ(icons.normal, kTelHover);
  EXPECT_EQ(icons.hot, kTelHover);
  EXPECT_EQ(icons.pushed, kTelHover);
  EXPECT_TRUE(WaitFor([&] { return report_test::UsageEvents(*server_, "v2_class_IT_service_click").size() == clicks + 1; }));
  EXPECT_TRUE(WaitFor([&] { return !report_test::UsageEvents(*server_, "v2_class_IT_service_view").empty(); }));
  // The page's own title once it has loaded, then a picture to look at.
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return aulix_test::Text(chat, L"lbTitle") == L"技术支持"; }));
  // Layout and painting are forced so that the saved picture has the new title in it, and the
  // empty RunAfterPosted lets messages already queued go first.
  ui_.Run([&] {
    chat->m_PaintManager.UpdateLayout();
    chat->m_PaintManager.PaintNow();
  });
  ui_.RunAfterPosted([] {});
  EXPECT_TRUE(OnUi<bool>([&] { return testing_support::SaveWindowPng(chat_hwnd, ShotPath("tech_help_wnd.png")); }));

  // Timer 4 asks with the uid, the class start time and the nick name.
  NextCount("{\"totalMsgCount\":3}");
  CountTick();
  // Requests gathers every call so far, so the last one belongs to this tick.
  const Json::Value asked = Requests("/qimo/getTotalMsgCountByUid").back();
  EXPECT_EQ(asked["uid"].asString(), std::to_string(kStudent));
  EXPECT_EQ(asked["start_time"].asString(), std::to_string(room_->class_start_time()));
  EXPECT_EQ(asked["nick_name"].asString(), "小明");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->last_tech_help_count() == 3; }));
  icons = ButtonIcons();
  EXPECT_EQ(icons.normal, kNewsHover);
  EXPECT_EQ(icons.hot, kNewsHover);

  // A hidden chat shows the other picture; lower, equal and badly typed
  // counts change nothing.
  ui_.Run([&] { ShowWindow(chat_hwnd, SW_HIDE); });
  NextCount("{\"totalMsgCount\":5}");
  CountTick();
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->last_tech_help_count() == 5; }));
  EXPECT_EQ(ButtonIcons().normal, kNews);
  EXPECT_EQ(ButtonIcons().hot, kNews);
  // The chat is visible again, so an accepted count would turn the icon to kNewsHover. Staying at
  // kNews proves the button was not touched. The last two values carry a 9, above the stored 5, so
  // only their type can be the reason they are ignored.
  ui_.Run([&] { ShowWindow(chat_hwnd, SW_SHOW); });
  for (const char* data : {"{\"totalMsgCount\":4}", "{\"totalMsgCount\":5}", "{\"totalMsgCount\":\"9\"}",
                           "{\"totalMsgCount\":[9]}"}) {
    NextCount(data);
    CountTick();
    EXPECT_EQ(OnUi<int>([&] { return room_->last_tech_help_count(); }), 5) << data;
    EXPECT_EQ(ButtonIcons().normal, kNews) << data;
  }

  // The button closes it: forgotten, the plain telephone back.
  Click(L"tech_help_button");
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(chat_hwnd); }));
  EXPECT_EQ(Chat(), nullptr);
  icons = ButtonIcons();
  EXPECT_EQ(icons.normal, kTel);
  EXPECT_EQ(icons.hot, kTelHover);
  EXPECT_EQ(icons.pushed, kTel);

  // Opened again and closed by its own window.
  Click(L"tech_help_button");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->tech_help() != nullptr; }));
  chat_hwnd = Chat()->GetHWND();
  ui_.Run([&] { PostMessageW(chat_hwnd, WM_CLOSE, 0, 0); });
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(chat_hwnd); }));
  // Polled as well, since the window being gone does not by itself prove that the room has dropped
  // its pointer.
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return room_->tech_help() == nullptr; }));
  icons = ButtonIcons();
  EXPECT_EQ(icons.normal, kTel);
  EXPECT_EQ(icons.hot, kTelHover);
  EXPECT_EQ(icons.pushed, kTel);
}

TEST_F(TechHelpTest, WithoutAChatAddressTheWindowOpensEmpty) {
  // Set before Open, because the room asks for the chat address on its own during entry.
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/qimo/getChatUrl&mode=refuse&count=1", ""), 200);
  Open();
  ASSERT_TRUE(WaitRequest("/qimo/getChatUrl"));
  // The request being seen does not mean its failure has been handled, so the queue is let through
  // before the address is read.
  ui_.RunAfterPosted([] {});
  EXPECT_EQ(OnUi<std::string>([&] { return room_->data().GetTechHelpUrl(); }), "");
  Click(L"tech_help_button");
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->tech_help() && IsWindowVisible(room_->tech_help()->GetHWND()); }));
  WebBrowser* chat = Chat();
  // The web view is made even with no address to load, and the window keeps its fixed width.
  EXPECT_NE(chat->web_view(), nullptr);
  EXPECT_EQ(testing_support::WindowRect(chat->GetHWND()).right - testing_support::WindowRect(chat->GetHWND()).left,
            460);
}

TEST_F(TechHelpTest, TheDebugButtonOpensTheDeveloperToolsOfAnHtml5Board) {
  // The marker must exist before Open and is removed right after it, so it is read during entry
  // and later tests start without it.
  const std::string marker = GetExeDirectory() + "/debug.txt";
  std::ofstream(marker) << "1";
  Open();
  std::remove(marker.c_str());
  WhiteBoard* board = nullptr;
  ui_.Run([&] {
    board = WhiteBoard::Create(TabInfo{3, "slides", 2, "", {}}, 9, hwnd_);
    Json::Value courseware;
    courseware["url"] = server_->base_url() + "/www/player.html";
    board->SetCoursewareInfo(courseware);
    room_->whiteboard_manager().AddWhiteboard(9, board);
    // Shown as the teacher's choice shows it: the inspector opens only
    // for a page on the screen.
    room_->SelectBoard(9);
  });
  // Unchecked cast: it holds only while Create answers this TabInfo with an HTML5 board.
  auto* html = static_cast<WhiteBoardH5Imple*>(board);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return html->web_view() && WebViewTestAccess::Browser(html->web_view()); }));
  // The counted reference keeps the browser object alive while the test thread uses it.
  CefRefPtr<CefBrowser> browser = OnUi<CefRefPtr<CefBrowser>>([&] { return WebViewTestAccess::Browser(html->web_view()); });
  EXPECT_FALSE(browser->GetHost()->HasDevTools());
  Click(L"debug_button");
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return browser->GetHost()->HasDevTools(); }));
  // FindWindowW gives null when there is no such window, and IsWindowVisible is false for null, so
  // a missing window and a hidden one both pass.
  EXPECT_FALSE(OnUi<bool>([&] { return IsWindowVisible(FindWindowW(L"debug_wnd", nullptr)) != FALSE; }));
  browser->GetHost()->CloseDevTools();
}

}  // namespace

// The runtime is registered before the run so that it is set up ahead of the first test.
// googletest owns the environment and deletes it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new web_test::Runtime());
  return RUN_ALL_TESTS();
}
