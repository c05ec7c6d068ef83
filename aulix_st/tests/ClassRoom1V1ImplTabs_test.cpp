// The classroom's tabs and whiteboards in the window the main program
// opens: the add-tab menu and its choices, the courseware library's
// insert, closing tabs, the teacher's tab, drawing, scroll, status and
// permission messages (called as the dispatch calls them, with the
// message's JSON), the board callbacks, the palette choice, the kit
// handlers, and the tab list, tab states and graphics saved at the
// stand-in and restored into a second window.
#include <CppSQLite3.h>

#include "classroom_window_fixture.h"
#include "common/json_writer.h"
#include "controls/BrowserTabBar.h"
#include "pens/RobotVirtualPen.h"
#include "stylor/Stylor.h"
#include "platform/win32/dialogs/tests/dialog_test_support.h"
#include "tools/FileDialog.h"
#include "testing/picture_file.h"
#include "testing/web_browser_fixture.h"
#include "windows/PictureEditorWnd.h"
#include "window_support.h"
#include "whiteboard/WhiteBoardH5Imple.h"
#include "whiteboard/WhiteBoardPicImple.h"
#include "windows/canvas/SuperClassView.h"

using namespace classroom_test;

namespace {

class TabsTest : public ClassroomTest {
 protected:
  void SetUp() override {
    ClassroomTest::SetUp();
    std::string body;
    server_->Get("/_test/zone/received", &body);
    // The received list runs on from test to test, so its length before the window opens is the
    // baseline. With 12 entries already there, Sent and SentInk start reading at index 12 and
    // earlier tests' messages do not count here.
    zone_base_ = kavmo_test::ParseJson(body).size();
  }

  // The classroom messages of a type this window sent since the test began.
  std::vector<Json::Value> Sent(int type) {
    // Fetches the whole list anew on each call, so a result is a snapshot in the server's order:
    // Sent(1002)[1] is the second tab this test announced.
    std::string body;
    server_->Get("/_test/zone/received", &body);
    const Json::Value all = kavmo_test::ParseJson(body);
    std::vector<Json::Value> out;
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(zone_base_); i < all.size(); ++i) {
      const Json::Value& e = all[i];
      // Two different types are involved: the entry's own "type" is the kind of record, "message"
      // or "ink", while MsgType sits inside "data", which is JSON kept as a string and needs a
      // second parse.
      if (e["type"] != "message" || e["uid"].asInt() != kStudent) continue;
      Json::Value m = ParseText(e["data"].asString());
      if (m["MsgType"].asInt() == type) out.push_back(m);
    }
    return out;
  }
  bool WaitSent(int type, size_t n = 1) {
    // Met by n messages or more. A test that needs an exact number compares Sent(type).size()
    // after the wait.
    return WaitFor([&] { return Sent(type).size() >= n; });
  }
  // The zone server's ink records of this student since the test began.
  std::vector<std::string> SentInk() {
    std::string body;
    server_->Get("/_test/zone/received", &body);
    const Json::Value all = kavmo_test::ParseJson(body);
    std::vector<std::string> out;
    // Ink records are handed back as their raw text, two hex digits a byte, so a 16-byte segment
    // is 32 characters. They carry no MsgType, so they are told apart by the entry's type alone.
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(zone_base_); i < all.size(); ++i)
      if (all[i]["type"] == "ink" && all[i]["uid"].asInt() == kStudent) out.push_back(all[i]["data"].asString());
    return out;
  }

  // The text the stand-in keeps under the course's key, decoded; "" when none.
  std::string TmpData(const std::string& type) {
    std::string body;
    // The key is the course, an underscore and the record's name, as in the course's "_TabList".
    // The name goes into the JSON text unescaped, so pass only plain words. The stored value is
    // Base64 around the text the window saved.
    server_->Post("/getTmpData", "{\"key\":\"" + std::string(kCourse) + "_" + type + "\"}", &body);
    Json::Value reply = ParseText(body);
    return Base64DecodeString(reply["data"]["value"].asString());
  }
  bool WaitTmpData(const std::string& type, const std::string& expected) {
    // Compares the whole text, so key order and spacing count: expected strings must be compact,
    // with the keys in alphabetical order as the JSON library keeps them.
    return WaitFor([&] { return TmpData(type) == expected; });
  }

  // The teacher's message, handled as the dispatch hands it over.
  void Teacher(void (ClassRoom1V1Impl::*handler)(const Json::Value&), const std::string& json) {
    // Parsed on the test thread and captured by reference below, which relies on Run not returning
    // before the handler has. For the same reason callers can check the window straight after
    // Teacher() without waiting.
    const Json::Value msg = ParseText(json);
    ClassRoom1V1Impl* room = room_;
    ui_.Run([room, handler, &msg] { (room->*handler)(msg); });
  }

  WhiteBoard* Board(int tab_id) {
    // Null when the manager has no board for the id, which is how the tests see that a closed
    // tab's board is gone.
    return OnUi<WhiteBoard*>([&] { return room_->whiteboard_manager().GetWhiteboard(tab_id); });
  }
  int CurrentTab() {
    // -1 stands for no shown board. It cannot be mistaken for a tab, because ids outside 0 to 63
    // are refused.
    return OnUi<int>([&] { return room_->current_whiteboard() ? room_->current_whiteboard()->tab_id : -1; });
  }
  std::wstring Text(const wchar_t* name) {
    return OnUi<std::wstring>([&] {
      DuiLib::CControlUI* control = room_->m_PaintManager.FindControl(name);
      return control ? control->GetText().str() : std::wstring(L"<none>");
    });
  }
  std::string PictureUrl(const std::string& name) { return server_->base_url() + "/files/picture/" + name; }
  // A picture tab of the teacher's, shown.
  void TeacherPictureTab(int tab_id, const std::string& name, const std::vector<std::string>& pictures) {
    // Sends the create message alone, type 2 with one course_wares entry for each picture. Tests
    // that need the board current follow it with DoMsgSelectTab.
    Json::Value msg;
    msg["MsgType"] = 1002;
    msg["tab_id"] = tab_id;
    msg["type"] = 2;
    msg["name"] = name;
    for (const std::string& p : pictures) {
      Json::Value entry;
      entry["url"] = PictureUrl(p);
      msg["course_wares"].append(entry);
    }
    Teacher(&ClassRoom1V1Impl::DoMsgCreateTab, WriteJsonCompact(msg, false));
  }
  bool PictureShown(int tab_id) {
    return PumpUntilOn(ui_, [&] {
      // Looked up again at each poll, since a tab can be replaced under the same id. An unknown id
      // or a board of another kind casts to null and simply polls until the time is up. The
      // picture is loaded after the board is made, hence the check down to the writing area's
      // picture.
      auto* page = dynamic_cast<WhiteBoardPicImple*>(room_->whiteboard_manager().GetWhiteboard(tab_id));
      return page && page->writing_area() && page->writing_area()->picture() != nullptr;
    });
  }

  // Index of the first received entry that belongs to the running test; Sent and SentInk both
  // start there.
  size_t zone_base_ = 0;
};

TEST_F(TabsTest, TheAddButtonOpensTheMenuAtTheCursor) {
  Open();
  ui_.Run([&] {
    SetCursorPos(300, 200);
    room_->OnCreateTab();
    HWND menu = room_->whiteboard_select()->GetHWND();
    EXPECT_TRUE(IsWindowVisible(menu));
    const RECT r = testing_support::WindowRect(menu);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right - r.left, 132);
    // No courseware library in this room: two choices.
    EXPECT_EQ(r.bottom - r.top, 80);
  });
  // The library's choice without an address only says so; the lists are
  // still saved.
  ui_.Run([&] { room_->OnBoardTypeSelected(3); });
  EXPECT_TRUE(log_.Wait("ShowToast 课件库地址为空"));
  EXPECT_EQ(OnUi<CoursewareBaseWnd*>([&] { return room_->courseware_library(); }), nullptr);
  // The counters at their start: used_tab_count is the last id given out, so -1 means none, and
  // the two *_tab_used values are the numbers the next board and picture names take, so 1 leads to
  // 白板01. Without tabs there is no tablist_status.
  EXPECT_TRUE(WaitTmpData("TabStatus", R"({"active_tab_id":0,"block_tab_used":1,"image_tab_used":1,"used_tab_count":-1})"));
  // "null" is a saved empty list, whereas "" would mean that nothing had been saved. It is read
  // once without waiting, which relies on the list being stored no later than the status awaited
  // above.
  EXPECT_EQ(TmpData("TabList"), "null");
}

TEST_F(TabsTest, TheLibraryChoiceOpensTheLibraryOnce) {
  MakeZone();
  ClassroomEnterParams params = Params(RoomReply(), true);
  // Has to be set before Enter, which takes the parameters. The address is what adds the third
  // choice to the menu and lets choice 3 open a window instead of a toast.
  params.add_courseware_in_class = server_->base_url() + "/classroom/library.html";
  Enter(params);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
  ui_.Run([&] {
    room_->OnCreateTab();
    // Three choices with a library address.
    const RECT menu = testing_support::WindowRect(room_->whiteboard_select()->GetHWND());
    EXPECT_EQ(menu.right - menu.left, 132);
    // 32 more than the 80 of the menu with two choices: one more row.
    EXPECT_EQ(menu.bottom - menu.top, 112);
    room_->OnBoardTypeSelected(3);
    CoursewareBaseWnd* library = room_->courseware_library();
    // A failed ASSERT leaves only this lambda, not the test: the checks on the null library are
    // skipped and the test body goes on after Run.
    ASSERT_NE(library, nullptr);
    HWND wnd = library->GetHWND();
    EXPECT_TRUE(IsWindowVisible(wnd));
    // An owned window stays above its owner and is destroyed with it, so the library can neither
    // slip behind the lesson nor outlive it.
    EXPECT_EQ(GetWindow(wnd, GW_OWNER), hwnd_);
    const RECT r = testing_support::WindowRect(wnd);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 624);
    // Asked again: the same window comes back.
    ShowWindow(wnd, SW_HIDE);
    room_->OnBoardTypeSelected(3);
    EXPECT_EQ(room_->courseware_library(), library);
    EXPECT_TRUE(IsWindowVisible(wnd));
  });
  EXPECT_TRUE(WaitFor([&] { return TmpData("TabList") == "null"; }));
}

TEST_F(TabsTest, ABoardFromTheMenuIsMadeAnnouncedAndSaved) {
  Open();
  // The argument is the menu's choice: 1 makes a blank board, 2 picks pictures, 3 opens the
  // courseware library.
  ui_.Run([&] { room_->OnBoardTypeSelected(1); });
  // Strip() lists the tab bar from left to right as "id:name". The id comes from the tab counter
  // and the number in the name from the board counter, which is why the first board is id 0 but
  // 01.
  EXPECT_EQ(Strip(), std::vector<std::string>{"0:白板01"});
  WhiteBoard* board = Board(0);
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(OnUi<int>([&] { return board->GetTabInfo().type; }), 1);
  // The source tells who made the tab: 2 for one the student made here, 0 for the teacher's. Both
  // go into the saved list.
  EXPECT_EQ(OnUi<int>([&] { return board->GetTabInfo().source; }), 2);
  // Made, not shown: the teacher chooses the board.
  EXPECT_EQ(CurrentTab(), -1);
  ASSERT_TRUE(WaitSent(1002));
  const Json::Value sent = Sent(1002)[0];
  EXPECT_EQ(sent["tab_id"].asInt(), 0);
  EXPECT_EQ(sent["type"].asInt(), 1);
  EXPECT_EQ(sent["name"].asString(), "白板01");
  // A blank board still announces one entry with an empty address, not an empty list.
  EXPECT_EQ(WriteJsonCompact(sent["course_wares"], false), R"([{"url":""}])");
  EXPECT_TRUE(WaitEvent("v2_class_courseware_tab_click"));
  EXPECT_TRUE(WaitEvent("v2_class_courseware_addwhiteboard_click"));

  // Two more: a second board and a teacher's picture tab between them.
  TeacherPictureTab(7, "课件A", {"p1.png", "p2.png"});
  ui_.Run([&] { room_->OnBoardTypeSelected(1); });
  // The teacher's id 7 does not move the window's own counter: after 0 the next board gets id 1
  // and the name 02, and it is added at the right end, not next to the first board.
  EXPECT_EQ(Strip(), (std::vector<std::string>{"0:白板01", "7:课件A", "1:白板02"}));
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":7})");
  Teacher(&ClassRoom1V1Impl::DoMsgPageStep, R"({"MsgType":1006,"tab_id":7,"page":1,"step":0})");
  // Both records are written by direct calls, so they hold the select and the page turn just made,
  // whether or not those handlers save anything themselves.
  ui_.Run([&] {
    room_->SaveTabList();
    room_->SaveTabStatus();
  });
  const std::string p1 = PictureUrl("p1.png"), p2 = PictureUrl("p2.png");
  // tab_index is the place in the strip and tab_id the identity, so the indexes run 0, 1, 2 while
  // the ids run 0, 7, 1.
  EXPECT_TRUE(WaitTmpData(
      "TabList",
      R"({"tab_list":[{"course_wares":[{"url":""}],"name":"白板01","source":2,"status":1,"tab_id":0,"tab_index":0,"type":1},)"
      R"({"course_wares":[{"url":")" + p1 + R"("},{"url":")" + p2 +
          R"("}],"name":"课件A","source":0,"status":1,"tab_id":7,"tab_index":1,"type":2},)"
          R"({"course_wares":[{"url":""}],"name":"白板02","source":2,"status":1,"tab_id":1,"tab_index":2,"type":1}]})"))
      << TmpData("TabList");
  // After boards 01 and 02 the next board number is 3 and the last own id is 1. The teacher's
  // picture tab counts in neither, so image_tab_used is still 1. Pages count from 0: tab 7 stands
  // on its second page.
  EXPECT_TRUE(WaitTmpData(
      "TabStatus",
      R"({"active_tab_id":7,"block_tab_used":3,"image_tab_used":1,"tablist_status":[{"current_page":0,"tab_id":0},)"
      R"({"current_page":1,"tab_id":7},{"current_page":0,"tab_id":1}],"used_tab_count":1})"))
      << TmpData("TabStatus");
}

TEST_F(TabsTest, PicturesChosenEditedAndUploadedMakeAPictureTab) {
  Open();
  ui_.Run([&] { room_->OnBoardTypeSelected(1); });
  const std::string folder = root_.path() + "/相册";
  CreateDirectories(folder);
  // Folder and file names outside ASCII take the path through the conversion to wide characters
  // and through the file dialog.
  const std::string picture = folder + "/一.png";
  ASSERT_TRUE(testing_support::WriteTestPicture(picture, 400, 300));

  // Cancelled in the file dialog: no tab, the lists saved all the same.
  {
    // The choice does not return while the file dialog is open, and Run waits for it, so it gets a
    // thread of its own and leaves the test thread free to find and press the dialog. After join
    // the handler has finished and the strip can be checked.
    std::thread choice([&] { ui_.Run([&] { room_->OnBoardTypeSelected(2); }); });
    HWND dialog = dialog_test::FindDialog(L"打开", dialog_test::IsFileDialog);
    ASSERT_NE(dialog, nullptr);
    dialog_test::Press(dialog, IDCANCEL);
    choice.join();
  }
  EXPECT_TRUE(log_.Wait("cancel upload file"));
  EXPECT_EQ(Strip(), std::vector<std::string>{"0:白板01"});

  // Registered before the choice starts, because the handler asks about the jump before it returns
  // and choice.join() waits for the handler.
  boxes_.Answer(L"btnOK");  // the jump to the new tab
  std::thread choice([&] { ui_.Run([&] { room_->OnBoardTypeSelected(2); }); });
  HWND dialog = dialog_test::FindDialog(L"打开", dialog_test::IsFileDialog);
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextW(dialog, edt1, Utf8ToWide(picture).c_str());
  dialog_test::Press(dialog, IDOK);
  UploadInEditor(1);
  choice.join();
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"图片已插入新的标签页中！是否跳转到该标签页？");

  EXPECT_EQ(Strip(), (std::vector<std::string>{"0:白板01", "1:图片01"}));
  ASSERT_TRUE(WaitSent(1002, 2));
  // Index 0 is the announcement of the board made at the start. The picture tab takes the next id,
  // 1, but a number from its own name counter, hence 图片01.
  const Json::Value sent = Sent(1002)[1];
  EXPECT_EQ(sent["tab_id"].asInt(), 1);
  EXPECT_EQ(sent["type"].asInt(), 2);
  EXPECT_EQ(sent["name"].asString(), "图片01");
  ASSERT_EQ(sent["course_wares"].size(), 1u);
  const std::string url = sent["course_wares"][0]["url"].asString();
  // The stand-in's address of the uploaded picture.
  EXPECT_NE(url.find("/www/uploads/"), std::string::npos) << url;
  ui_.Run([&] {
    WhiteBoard* board = room_->whiteboard_manager().GetWhiteboard(1);
    ASSERT_NE(board, nullptr);
    // The board and the announcement must hold the same uploaded address, so that the student and
    // the teacher load one picture; a local path would mean nothing on the other side.
    EXPECT_EQ(WriteJsonCompact(board->GetCoursewareInfo(), false), WriteJsonCompact(sent["course_wares"], false));
    // The bar highlights the jump; the board shown stays the teacher's choice.
    EXPECT_EQ(room_->tabs_bar()->tab_bar()->GetCurSel(), 1);
    EXPECT_EQ(room_->current_whiteboard(), nullptr);
  });
  EXPECT_TRUE(WaitEvent("v2_class_courseware_addpicture_click"));
  EXPECT_TRUE(WaitFor([&] { return TmpData("TabStatus").find("\"image_tab_used\":2") != std::string::npos; }));
}

TEST_F(TabsTest, TabIdsEndAt63) {
  Open();
  // The restored counter says 62 ids went; one is left.
  ui_.Run([&] { room_->RestoreTabStatus(R"({"active_tab_id":-1,"used_tab_count":62})"); });
  ui_.Run([&] { room_->OnBoardTypeSelected(1); });
  // The counter holds the last id given out, so 62 + 1 = 63, the highest id allowed. The name is
  // still 01 because the restored status had no block_tab_used.
  EXPECT_EQ(Strip(), std::vector<std::string>{"63:白板01"});
  // The 65th: the box, nothing made by either way.
  boxes_.Answer(L"btnOK");
  ui_.Run([&] { room_->OnBoardTypeSelected(1); });
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"标签页已经达到使用上限");
  boxes_.Answer(L"btnOK");
  ui_.Run([&] { room_->OnInsertCourseware(R"([{"title":"a","url":"http://127.0.0.1:1/a.html"}])"); });
  ASSERT_TRUE(boxes_.WaitSeen(2));
  EXPECT_EQ(boxes_.Seen()[1], L"标签页已经达到使用上限");
  EXPECT_EQ(Strip(), std::vector<std::string>{"63:白板01"});
  // A refused tab must not move the counter, or later saves would record an id that no tab ever
  // had.
  EXPECT_EQ(OnUi<int>([&] { return room_->used_tab_count(); }), 63);

  // The teacher's tab ids outside the six bits are refused.
  Teacher(&ClassRoom1V1Impl::DoMsgCreateTab, R"({"MsgType":1002,"tab_id":64,"type":1,"name":"x"})");
  // 64 and -1 are the nearest ids on either side of the range. An ink segment keeps the tab in the
  // low six bits of a byte, and 192 + 63 = 255 is the largest value that fits there. Each refusal
  // logs one line, hence the count of two below.
  Teacher(&ClassRoom1V1Impl::DoMsgCreateTab, R"({"MsgType":1002,"tab_id":-1,"type":1,"name":"y"})");
  EXPECT_EQ(Strip(), std::vector<std::string>{"63:白板01"});
  EXPECT_EQ(log_.Count("tab id out of range"), 2u);
}

TEST_F(TabsTest, ANewTabPassesOverTheTeachersIds) {
  Open();
  TeacherPictureTab(0, "课件A", {"p1.png"});
  ui_.Run([&] { room_->OnBoardTypeSelected(1); });
  // The counter starts at -1 and would give 0, but the teacher's tab holds that id, so the board
  // moves on to 1. Its name is still the first, as the teacher's tab used up no board number.
  EXPECT_EQ(Strip(), (std::vector<std::string>{"0:课件A", "1:白板01"}));
}

TEST_F(TabsTest, LibraryInsertStopsAtAnItemWithoutAddress) {
  Open();
  const std::string url = server_->base_url() + "/player/player.html";
  ui_.Run([&] {
    room_->OnInsertCourseware(R"([{"title":"课件一","url":")" + url +
                              R"("},{"title":"课件二","url":""},{"title":"课件三","url":")" + url + R"("}])");
  });
  // Items are handled in order and the first one without an address ends the loop: the first tab
  // stays, is announced and saved, and the third is not made although its address is good.
  EXPECT_EQ(Strip(), std::vector<std::string>{"0:课件一"});
  EXPECT_TRUE(log_.Wait("ShowToast 课件地址出错,请尝试换一个课件～"));
  ASSERT_TRUE(WaitSent(1002));
  EXPECT_EQ(Sent(1002).size(), 1u);
  EXPECT_EQ(Sent(1002)[0]["type"].asInt(), 3);
  // For a courseware tab course_wares is a single object, not the list that boards and picture
  // tabs send.
  EXPECT_EQ(WriteJsonCompact(Sent(1002)[0]["course_wares"], false), R"({"url":")" + url + R"("})");
  EXPECT_TRUE(WaitFor([&] { return TmpData("TabList").find("课件一") != std::string::npos; }));
  EXPECT_TRUE(WaitFor([&] { return TmpData("TabStatus").find("\"used_tab_count\":0") != std::string::npos; }));

  // Answers that are no list of items change nothing and save nothing
  // unreadable.
  const struct {
    const char* text;
    const char* logged;
  } bad[] = {{"not json", "parse courseware error: "}, {R"({"url":"x"})", "courseware is no list: "},
             {R"([{"title":"t"}])", "ShowToast 课件地址出错"}, {R"([5])", "ShowToast 课件地址出错"}};
  for (const auto& c : bad) {
    // Counted before and after instead of waited for: the address toast is already in the log from
    // the insert above, so a plain wait would be satisfied by the old line.
    const size_t before = log_.Count(c.logged);
    ui_.Run([&] { room_->OnInsertCourseware(c.text); });
    EXPECT_EQ(log_.Count(c.logged), before + 1) << c.text;
  }
  EXPECT_EQ(Strip(), std::vector<std::string>{"0:课件一"});
}

TEST_F(TabsTest, ClosingATab) {
  Open();
  for (int i = 0; i < 3; ++i) ui_.Run([&] { room_->OnBoardTypeSelected(1); });
  // The middle tab is made current so that the closes below cover both cases: first another tab,
  // then the shown one.
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":1})");
  ASSERT_EQ(CurrentTab(), 1);

  // Cancelled: nothing changes.
  boxes_.Answer(L"btnCancle");
  // The handler asks before it deletes, and Run holds the test thread until the handler is back,
  // so the answer has to be registered before the call.
  ui_.Run([&] { room_->OnTabClosed(2); });
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"要删除当前标签吗？ 该标签上的内容也会被删除!");
  EXPECT_TRUE(WaitEvent("v2_close_page_cancel_click"));
  EXPECT_EQ(Strip().size(), 3u);

  // Another tab: it goes, the shown board stays.
  boxes_.Answer(L"btnOK");
  ui_.Run([&] { room_->OnTabClosed(2); });
  ASSERT_TRUE(boxes_.WaitSeen(2));
  EXPECT_TRUE(WaitEvent("v2_close_page_ok_click"));
  EXPECT_EQ(Strip(), (std::vector<std::string>{"0:白板01", "1:白板02"}));
  EXPECT_EQ(Board(2), nullptr);
  EXPECT_EQ(CurrentTab(), 1);
  ASSERT_TRUE(WaitSent(1004));
  // The student's own close is announced with 1004, the same type the teacher's close arrives
  // with.
  EXPECT_EQ(Sent(1004)[0]["tab_id"].asInt(), 2);
  EXPECT_TRUE(WaitFor([&] { return TmpData("TabList").find("白板03") == std::string::npos; }));

  // The shown tab: the board is no longer current.
  boxes_.Answer(L"btnOK");
  ui_.Run([&] { room_->OnTabClosed(1); });
  ASSERT_TRUE(boxes_.WaitSeen(3));
  EXPECT_EQ(CurrentTab(), -1);
  // The last tab of the strip goes too.
  boxes_.Answer(L"btnOK");
  ui_.Run([&] { room_->OnTabClosed(0); });
  ASSERT_TRUE(boxes_.WaitSeen(4));
  EXPECT_TRUE(Strip().empty());
  EXPECT_TRUE(WaitTmpData("TabList", "null"));

  // Each closed tab's record, status 2, in the classroom cache.
  CppSQLite3DB db;
  db.open((root_.path() + "/tvrjorvo_st/classinfo/classroom_data").c_str());
  std::map<std::string, std::string> records;
  CppSQLite3Query q = db.execQuery("select tab_id, content from tab_list_info");
  // Keyed by tab id, so if a tab had several rows the last one read would be compared.
  for (; !q.eof(); q.nextRow()) records[q.getStringField("tab_id")] = q.getStringField("content");
  // tab_index is the place the tab had when it was closed. It equals the id here only because the
  // tabs were closed from the right: 2, then 1, then 0.
  EXPECT_EQ(records["2"],
            R"({"course_wares":[{"url":""}],"name":"白板03","source":2,"status":2,"tab_id":2,"tab_index":2,"type":1})");
  EXPECT_EQ(records["1"],
            R"({"course_wares":[{"url":""}],"name":"白板02","source":2,"status":2,"tab_id":1,"tab_index":1,"type":1})");
  EXPECT_EQ(records["0"],
            R"({"course_wares":[{"url":""}],"name":"白板01","source":2,"status":2,"tab_id":0,"tab_index":0,"type":1})");
}

TEST_F(TabsTest, TheTeachersTabMessages) {
  Open();
  TeacherPictureTab(5, "课件A", {"p1.png", "p2.png"});
  EXPECT_TRUE(log_.Wait("DoMsgCreateTab id: 5"));
  EXPECT_EQ(Strip(), std::vector<std::string>{"5:课件A"});
  // The teacher's tab: its id kept, nothing announced or saved.
  EXPECT_EQ(OnUi<int>([&] { return room_->used_tab_count(); }), -1);
  EXPECT_EQ(OnUi<int>([&] { return Board(5)->GetTabInfo().source; }), 0);

  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":5})");
  ASSERT_EQ(CurrentTab(), 5);
  ASSERT_TRUE(PictureShown(5));
  ui_.Run([&] {
    WhiteBoard* board = room_->current_whiteboard();
    // The current tool (mouse writing, without a pen) given to the board.
    EXPECT_EQ(board->GetTool(), 2);
    EXPECT_EQ(room_->current_tab_id(), 5);
    const RECT want = room_->board_rect();
    auto* page = dynamic_cast<WhiteBoardPicImple*>(board);
    RECT area = testing_support::WindowRect(page->writing_area()->GetHWND());
    // board_rect() is in the window's client coordinates and the writing area's rectangle in
    // screen coordinates. A null source window stands for the screen, and the count of 2 converts
    // the RECT as its two corner points.
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&area), 2);
    EXPECT_EQ(area.left, want.left);
    EXPECT_EQ(area.top, want.top);
    EXPECT_EQ(area.right, want.right);
    EXPECT_EQ(area.bottom, want.bottom);
  });
  EXPECT_EQ(Text(L"courseware_name"), L"课件A");
  // Labels count from 1 and page indexes from 0: the first page, index 0, reads "1", and the two
  // pictures give "2" in total.
  EXPECT_EQ(Text(L"label_current_page"), L"1");
  EXPECT_EQ(Text(L"lbAll"), L"2");
  EXPECT_TRUE(OnUi<bool>([&] { return IsWindowVisible(room_->tabs_bar()->GetHWND()) != FALSE; }));
  ui_.Run([&] {
    // The writing area paints its picture on its timer.
    const ULONGLONG until = GetTickCount64() + 300;
    MSG m;
    // This lambda occupies the UI thread, so its timers would not be served meanwhile. It runs the
    // message loop itself for 300 ms, so that the picture is painted before the screen is read.
    while (GetTickCount64() < until)
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    testing_support::WindowPixels shot;
    ASSERT_TRUE(testing_support::ReadScreenPixels(testing_support::WindowRect(hwnd_), &shot));
    ASSERT_TRUE(testing_support::WritePng(shot, testing::TempDir() + "classroom_picture_tab.png"));
  });

  // Pages: the teacher's turn, then pictures added to the shown board.
  Teacher(&ClassRoom1V1Impl::DoMsgPageStep, R"({"MsgType":1006,"tab_id":9,"page":1,"step":0})");
  // The message names tab 9, which has no board, and the page still turns on tab 5: a page turn
  // goes to whichever board is shown. Index 1 then reads as "2" on the label.
  EXPECT_EQ(OnUi<int>([&] { return room_->current_whiteboard()->GetCurrentPage(); }), 1);
  EXPECT_EQ(Text(L"label_current_page"), L"2");
  EXPECT_EQ(OnUi<int>([&] { return room_->current_page_index(); }), 1);
  Teacher(&ClassRoom1V1Impl::DoMsgAddImageToTab,
          R"({"MsgType":1005,"course_wares":[{"url":")" + PictureUrl("p3.png") + R"("}]})");
  EXPECT_EQ(OnUi<int>([&] { return room_->current_whiteboard()->GetPageCount(); }), 3);

  // An id without a board: logged; the board stays current, hidden.
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":9})");
  EXPECT_TRUE(log_.Wait("get whiteboard fail id: 9"));
  EXPECT_EQ(CurrentTab(), 5);

  // A 1002 for the same id replaces the tab, its old board closed.
  Teacher(&ClassRoom1V1Impl::DoMsgCreateTab, R"({"MsgType":1002,"tab_id":5,"type":3,"name":"课件B"})");
  EXPECT_EQ(Strip(), std::vector<std::string>{"5:课件B"});
  // The replaced board was the shown one, so no board is current until the teacher selects the id
  // again.
  EXPECT_EQ(CurrentTab(), -1);
  // Pictures go to picture boards only.
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":5})");
  // Taken before the message and compared after it, since the page count of a type 3 board does
  // not come from a list of pictures.
  const int pages = OnUi<int>([&] { return room_->current_whiteboard()->GetPageCount(); });
  Teacher(&ClassRoom1V1Impl::DoMsgAddImageToTab,
          R"({"MsgType":1005,"course_wares":[{"url":")" + PictureUrl("p3.png") + R"("}]})");
  EXPECT_EQ(OnUi<int>([&] { return room_->current_whiteboard()->GetPageCount(); }), pages);

  // Empty and very long names, and messages without their keys.
  Teacher(&ClassRoom1V1Impl::DoMsgCreateTab, R"({"MsgType":1002,"tab_id":6,"type":1,"name":""})");
  Teacher(&ClassRoom1V1Impl::DoMsgCreateTab,
          R"({"MsgType":1002,"tab_id":8,"type":1,"name":")" + std::string(3000, 'n') + R"("})");
  Teacher(&ClassRoom1V1Impl::DoMsgCreateTab, "[1,2]");
  EXPECT_EQ(Strip().size(), 4u);  // 5, 6, 8 and 0 from the empty message
  Teacher(&ClassRoom1V1Impl::DoMsgDestroyTab, R"({"MsgType":1004,"tab_id":5})");
  EXPECT_EQ(Board(5), nullptr);
  EXPECT_EQ(CurrentTab(), -1);
  // The shown board has just been destroyed, so these two handlers meet both an object without
  // keys and the lack of a current board, and have to return without touching either.
  Teacher(&ClassRoom1V1Impl::DoMsgPageStep, "{}");
  Teacher(&ClassRoom1V1Impl::DoMsgAddImageToTab, "{}");
  // None of the teacher's tabs may be announced back as if the student had made it, the replaced
  // one and the one from the array included.
  EXPECT_TRUE(Sent(1002).empty());
}

TEST_F(TabsTest, TheTeachersShapesOnTheShownBoard) {
  Open();
  // Without a board every change is dropped.
  Teacher(&ClassRoom1V1Impl::DoMsgGraphAdd, R"({"MsgType":1100,"graph":{"shape":0,"uuid":"s0","color":1}})");
  TeacherPictureTab(2, "课件A", {"p1.png"});
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":2})");
  ASSERT_TRUE(PictureShown(2));
  // Reads the shown board's graphics afresh on each call, as compact JSON text, so the checks can
  // look for a fragment such as a uuid or a colour.
  auto shapes = [&] {
    return OnUi<std::string>([&] { return WriteJsonCompact(room_->current_whiteboard()->GetGraphics(), false); });
  };
  Teacher(&ClassRoom1V1Impl::DoMsgGraphAdd,
          R"({"MsgType":1100,"graph":{"shape":0,"uuid":"s1","color":3,"width":4,"left":4600,"top":3400,"right":7000,"bottom":5000}})");
  // The message carries a small colour code and the board keeps the full 32-bit value: code 3
  // becomes 0xFF0AB24B, printed in decimal as 4278891083.
  EXPECT_NE(shapes().find(R"("color":4278891083)"), std::string::npos) << shapes();  // 0xFF0AB24B
  EXPECT_NE(shapes().find(R"("uuid":"s1")"), std::string::npos);
  // The shape sent before any board was shown is not kept back for the next board.
  EXPECT_EQ(shapes().find("s0"), std::string::npos);
  Teacher(&ClassRoom1V1Impl::DoMsgGraphModify,
          R"({"MsgType":1101,"graph":{"shape":0,"uuid":"s1","color":7,"width":4,"left":4600,"top":3400,"right":7000,"bottom":5000}})");
  // The uuid finds the shape: the same s1 now has the colour of code 7, and the remove message
  // below also names it by uuid alone.
  EXPECT_NE(shapes().find(R"("color":4281545523)"), std::string::npos) << shapes();  // 0xFF333333
  Teacher(&ClassRoom1V1Impl::DoMsgGraphRemove, R"({"MsgType":1102,"list":[{"graph":{"uuid":"s1"}}]})");
  EXPECT_EQ(shapes().find("s1"), std::string::npos) << shapes();
  // Messages lacking their keys.
  Teacher(&ClassRoom1V1Impl::DoMsgGraphAdd, R"({"MsgType":1100})");
  Teacher(&ClassRoom1V1Impl::DoMsgGraphModify, R"("text")");
  Teacher(&ClassRoom1V1Impl::DoMsgGraphRemove, R"({"MsgType":1102,"list":5})");
  Teacher(&ClassRoom1V1Impl::DoMsgGraphRemove, R"({"MsgType":1102,"list":[{"graph":7}]})");
  EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(TabsTest, ScrollStatusAndPermission) {
  Open();
  Teacher(&ClassRoom1V1Impl::DoMsgCreateTab, R"({"MsgType":1002,"tab_id":3,"type":3,"name":"h5","course_wares":[{"url":")" +
                                                 server_->base_url() + R"(/player/player.html"}]})");
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":3})");
  // The scroll is in thousandths of the page's width: 800 * 500 / 1000 = 400 and 100 * -30 / 1000
  // = -3. The second row fixes the rounding: -0.3 becomes 0, not -1.
  const struct {
    int width, scroll, pixels;
  } scrolls[] = {{800, 500, 400}, {100, -3, 0}, {100, -30, -3}, {800, 1000, 800}};
  for (const auto& c : scrolls) {
    const int pixels = OnUi<int>([&] {
      auto* page = dynamic_cast<WhiteBoardH5Imple*>(room_->current_whiteboard());
      // The width is set before the message, in the same call on the UI thread, because the pixels
      // are worked out from the page's width.
      page->Move(0, 80, c.width, 600);
      Json::Value msg;
      msg["MsgType"] = 1009;
      msg["scroll"] = c.scroll;
      room_->DoMsgHtmlScroll(msg);
      // The writing area over the page moved with it.
      EXPECT_EQ(page->writing_area()->scroll_offset(), page->teacher_scroll_pixels());
      return page->teacher_scroll_pixels();
    });
    EXPECT_EQ(pixels, c.pixels) << c.width << " " << c.scroll;
  }
  // A picture board ignores the scroll.
  TeacherPictureTab(4, "p", {"p1.png"});
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":4})");
  Teacher(&ClassRoom1V1Impl::DoMsgHtmlScroll, R"({"MsgType":1009,"scroll":300})");

  // The load notice follows the shown tab only.
  auto load_state = [&] { return OnUi<int>([&] { return room_->load_toast_state(); }); };
  const int before = load_state();
  Teacher(&ClassRoom1V1Impl::DoMsgCoursewareStatus, R"({"MsgType":118,"tab_id":3,"status":1})");
  // Tab 3 still has its board, but tab 4 is the shown one, so a loading report for 3 must leave
  // the notice alone.
  EXPECT_EQ(load_state(), before);
  Teacher(&ClassRoom1V1Impl::DoMsgCoursewareStatus, R"({"MsgType":118,"tab_id":4,"status":1})");
  EXPECT_EQ(load_state(), 1);
  Teacher(&ClassRoom1V1Impl::DoMsgCoursewareStatus, R"({"MsgType":118,"tab_id":4,"status":0})");
  EXPECT_EQ(load_state(), 0);

  // The pen permission (no pen engine in this lesson: the flag only).
  EXPECT_TRUE(OnUi<bool>([&] { return room_->pen_permission(); }));
  Teacher(&ClassRoom1V1Impl::DoMsgPermission, R"({"MsgType":826,"permission":1,"enable":false})");
  // "permission" names the right that is meant, and 0 is the pen's. Switching right 1 off leaves
  // the pen's flag as it was.
  EXPECT_TRUE(OnUi<bool>([&] { return room_->pen_permission(); }));
  Teacher(&ClassRoom1V1Impl::DoMsgPermission, R"({"MsgType":826,"permission":0,"enable":false})");
  EXPECT_FALSE(OnUi<bool>([&] { return room_->pen_permission(); }));
  Teacher(&ClassRoom1V1Impl::DoMsgPermission, R"({"MsgType":826,"permission":0,"enable":true})");
  EXPECT_TRUE(OnUi<bool>([&] { return room_->pen_permission(); }));
}

TEST_F(TabsTest, TheBoardCallbacksReachTheTeacher) {
  Open();
  // Colour 3 is chosen first so that the ink segment below has a colour other than 0 to show: 32 +
  // 3.
  ui_.Run([&] { room_->OnColorSelected(1, 3); });
  TeacherPictureTab(6, "课件A", {"p1.png", "p2.png"});
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":6})");
  Teacher(&ClassRoom1V1Impl::DoMsgPageStep, R"({"MsgType":1006,"tab_id":6,"page":1,"step":0})");
  ui_.Run([&] {
    // The values try both conversions: fractions are dropped, 100.7 to 100 and 200.2 to 200, and
    // 70000 does not fit 16 bits and wraps to 70000 - 65536 = 4464.
    room_->OnDrawEraser(100.7f, 200.2f, 300.f, 70000.f);
    room_->OnEraseArea(1.f, 2.f, 3.f, 4.f);
    room_->OnHtmlEvent("{\"k\":1}");
    room_->OnScrollChanged(250, "scroll,50,1");
    room_->OnRefreshDone();
    // The boards' loading threads report from their own threads: a record
    // for the window's thread.
    std::thread([&] { room_->WhiteBoardStatusChanged(6, 1); }).join();
    MSG queued{};
    std::string status;
    // The join above held the UI thread, so the callback can only have posted its record, which is
    // still in the queue. The records are taken out by hand, looked at before they are handed on,
    // and then dispatched, so the window misses none of them.
    while (PeekMessageW(&queued, hwnd_, WM_UI_MESSAGE, WM_UI_MESSAGE, PM_REMOVE)) {
      auto* record = reinterpret_cast<UIMessage*>(queued.wParam);
      if (record->name == "WhiteBoardStatusChanged") status = WriteJsonCompact(record->params, false);
      DispatchMessageW(&queued);
    }
    EXPECT_EQ(status, R"({"id":6,"status":1})");
  });
  // The eraser segment: page 1, 192 + tab 6, 32 + colour 3, coordinates cut
  // to 16 bits.
  ASSERT_TRUE(WaitFor([&] { return !SentInk().empty(); }));
  PenSegment s{};
  const std::string hex = SentInk()[0];
  ASSERT_EQ(hex.size(), 32u);
  // Two hex digits make one byte, put into the struct in the order they were sent: for i = 2 the
  // characters 4 and 5, "c6", give 198 = 192 + 6, the state_tab checked below. The length check
  // above keeps substr and stoi within the text.
  for (size_t i = 0; i < 16; ++i) reinterpret_cast<uint8_t*>(&s)[i] = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
  EXPECT_EQ(s.page, 1);
  EXPECT_EQ(s.state_tab, 192 + 6);
  EXPECT_EQ(s.sender_color, 32 + 3);
  EXPECT_EQ(s.x0, 100);
  EXPECT_EQ(s.y0, 200);
  EXPECT_EQ(s.x1, 300);
  EXPECT_EQ(s.y1, 70000 & 0xFFFF);
  EXPECT_TRUE(log_.Wait("[Eraser] [OnDrawEraser] role: 1 tab_id : 6 sn: 1"));
  ASSERT_TRUE(WaitSent(806));
  // The callbacks get no tab id as an argument; the window adds that of the shown tab. Message 806
  // calls it idx, the other two tab_id.
  EXPECT_EQ(Sent(806)[0]["idx"].asInt(), 6);
  ASSERT_TRUE(WaitSent(1008));
  EXPECT_EQ(Sent(1008)[0]["tab_id"].asInt(), 6);
  ASSERT_TRUE(WaitSent(1009));
  EXPECT_EQ(Sent(1009)[0]["tab_id"].asInt(), 6);
  EXPECT_TRUE(log_.Wait("ShowToast 刷新完成"));

  // The labels and icon of the page report, for the shown tab only.
  ui_.Run([&] {
    // Tab 9 is not shown, so its report must leave the index at 1 from the teacher's page turn.
    // The report for tab 6 then takes it to 0, and the label to "1".
    room_->OnPageChanged(9, 4, 9, 0);
    EXPECT_EQ(room_->current_page_index(), 1);
    room_->OnPageChanged(6, 0, 2, 0);
    EXPECT_EQ(room_->current_page_index(), 0);
    DuiLib::CControlUI* icon = room_->m_PaintManager.FindControl(L"courseware_icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(std::wstring(icon->GetBkImage()), L"images/browser_tabs_bar/icon_image.png");
  });
  EXPECT_EQ(Text(L"label_current_page"), L"1");
}

TEST_F(TabsTest, MouseWritingFromThePalette) {
  Open();
  TeacherPictureTab(1, "课件A", {"p1.png"});
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":1})");
  // Moved off tool 2 first: the board starts on mouse writing, so without this the check for tool
  // 2 would pass even if the palette did nothing.
  ui_.Run([&] { room_->current_whiteboard()->SetTool(4); });
  const struct {
    int colour;
    const wchar_t* image;
  } colours[] = {{1, L"images/tools_bar/icon_mousewriting_red.png"},
                 {4, L"images/tools_bar/icon_mousewriting_org.png"},
                 {5, L"images_st/tools_bar/icon_mousewriting_blueblack.png"},
                 {9, L"images_st/tools_bar/icon_mousewriting_blue.png"}};
  for (const auto& c : colours) {
    ui_.Run([&] {
      // The first argument says which palette the colour comes from: 1 is mouse writing, 0 the
      // digital pen.
      room_->OnColorSelected(1, static_cast<uint8_t>(c.colour));
      auto* option = static_cast<DuiLib::COptionUI*>(
          room_->m_PaintManager.FindControl(L"optMouseSelect")->GetInterface(L"Option"));
      EXPECT_TRUE(option->IsSelected());
      EXPECT_EQ(std::wstring(option->GetSelectedImage()), c.image);
      EXPECT_EQ(std::wstring(option->GetNormalImage()), L"images/tools_bar/icon_mousewriting_unselect.png");
      EXPECT_EQ(room_->current_whiteboard()->GetTool(), 2);
      EXPECT_EQ(room_->current_tool(), 2);
      // The index keeps the chosen code as it is, also 9, which shows the blue icon.
      EXPECT_EQ(room_->pen_colour_index(), c.colour);
    });
  }
  EXPECT_TRUE(WaitEvent("v2_class_mouse_click"));
  // The digital pen without a pen engine: only the colour changes.
  ui_.Run([&] {
    room_->OnColorSelected(0, 6);
    EXPECT_EQ(room_->pen_colour_index(), 6);
    auto* pen = static_cast<DuiLib::COptionUI*>(
        room_->m_PaintManager.FindControl(L"optPenSelect")->GetInterface(L"Option"));
    // Without an engine there is nothing to switch to, so mouse writing stays selected while the
    // colour still changes.
    EXPECT_FALSE(pen->IsSelected());
  });
}

TEST_F(TabsTest, ThePenPaletteAndThePermissionSwitchThePenEngine) {
  // The virtual pen is shared by the whole process: cleared before the device is plugged in, and
  // again at the end so that no later test finds it.
  RobotVirtualPen_Reset();
  RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  Stylor::Stylor* engine = Stylor::CreateDigitalPen();
  engine->SetMode(1);
  MakeZone();
  ClassroomEnterParams params = Params(RoomReply(), true);
  params.pen = engine;
  Enter(params);
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
  // With a pen the lesson starts on the digital pen, its icon in colour 0.
  EXPECT_TRUE(WaitEvent("v2_class_smartpen_click"));
  ui_.Run([&] {
    auto* pen = static_cast<DuiLib::COptionUI*>(
        room_->m_PaintManager.FindControl(L"optPenSelect")->GetInterface(L"Option"));
    EXPECT_TRUE(pen->IsSelected());
    EXPECT_EQ(std::wstring(pen->GetSelectedImage()), L"images_st/tools_bar/icon_line_blue.png");
  });
  TeacherPictureTab(2, "课件A", {"p1.png"});
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":2})");

  // A stroke of the pen, then an eraser segment of the window's own as a
  // mark: whatever the stroke sent reaches the zone server before it.
  int strokes = 0;
  // Returns whether a stroke's ink reached the server. That something was not sent cannot be
  // waited for, so the window sends an eraser segment after the stroke; once that mark has
  // arrived, the stroke's own ink, if there was any, is there too.
  auto stroke_sent = [&] {
    const int y = 2000 + 400 * strokes++;
    const size_t before = SentInk().size();
    RobotVirtualPen_Down(2000, y);
    for (int x = 2100; x <= 3000; x += 100) RobotVirtualPen_Move(x, y);
    RobotVirtualPen_Up(3000, y);
    EXPECT_EQ(RobotVirtualPen_WaitIdle(10000), 1);
    // Queued behind what the pen has already posted to the window, which is what keeps the mark
    // after the stroke. It must come after WaitIdle, while the pen has nothing left to deliver.
    ui_.RunAfterPosted([&] { room_->OnDrawEraser(1, 1, 2, 2); });
    EXPECT_TRUE(WaitFor([&] {
      const std::vector<std::string> ink = SentInk();
      // 192 + tab 2: this call's mark, not an earlier one.
      return ink.size() > before && ink.back().substr(4, 2) == "c2";
    }));
    // The mark alone adds one record, so 1 means the stroke was held back and more than 1 that it
    // was sent.
    return SentInk().size() - before > 1;
  };
  EXPECT_TRUE(stroke_sent());
  Teacher(&ClassRoom1V1Impl::DoMsgPermission, R"({"MsgType":826,"permission":0,"enable":false})");
  EXPECT_FALSE(stroke_sent());
  // Chosen again in the palette without the permission: still off.
  ui_.Run([&] { room_->OnColorSelected(0, 2); });
  EXPECT_FALSE(stroke_sent());
  Teacher(&ClassRoom1V1Impl::DoMsgPermission, R"({"MsgType":826,"permission":0,"enable":true})");
  EXPECT_TRUE(stroke_sent());
  // Mouse writing switches the pen's forwarding off; the pen palette on.
  ui_.Run([&] { room_->OnColorSelected(1, 2); });
  // The permission is still granted here, so it is the choice of mouse writing alone that holds
  // the stroke back.
  EXPECT_FALSE(stroke_sent());
  ui_.Run([&] {
    room_->OnColorSelected(0, 5);
    auto* pen = static_cast<DuiLib::COptionUI*>(
        room_->m_PaintManager.FindControl(L"optPenSelect")->GetInterface(L"Option"));
    EXPECT_EQ(std::wstring(pen->GetSelectedImage()), L"images_st/tools_bar/icon_line_blueblack.png");
  });
  EXPECT_TRUE(stroke_sent());

  // The engine outlives the window that listens to it.
  ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return !IsWindow(hwnd_); }));
  hwnd_ = nullptr;
  // Only after the window is gone: the window listens to the engine, so destroying the engine
  // first would leave it with a dead one.
  Stylor::DestroyDigitalStylor(engine);
  RobotVirtualPen_Reset();
}

TEST_F(TabsTest, KitHandlers) {
  Open();
  ui_.Run([&] {
    MINMAXINFO info{};
    SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    EXPECT_EQ(info.ptMinTrackSize.x, 620);
    EXPECT_EQ(info.ptMinTrackSize.y, 420);
    EXPECT_EQ(info.ptMaxTrackSize.x, monitor.rcWork.right - monitor.rcWork.left);
    EXPECT_EQ(info.ptMaxTrackSize.y, monitor.rcWork.bottom - monitor.rcWork.top);
    // Windows takes the maximized position relative to the monitor, not to the desktop, so the
    // monitor's left edge is subtracted: a taskbar 60 wide on the left gives 60 on any monitor.
    EXPECT_EQ(info.ptMaxPosition.x, monitor.rcWork.left - monitor.rcMonitor.left);
    // Keys do nothing here.
    EXPECT_EQ(SendMessageW(hwnd_, WM_KEYDOWN, VK_ESCAPE, 0), 1);
    EXPECT_EQ(SendMessageW(hwnd_, WM_KEYDOWN, VK_RETURN, 0), 1);
    // Escape and Return are answered with 1, as handled, and must not close the lesson.
    EXPECT_TRUE(IsWindow(hwnd_));
  });
  auto visible = [&](const wchar_t* name) {
    return OnUi<bool>([&] { return room_->m_PaintManager.FindControl(name)->IsVisible(); });
  };
  ui_.Run([&] { SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0); });
  // SendMessageW returns after the window has handled the command, so the zoomed state and the
  // swapped buttons can be checked at once.
  EXPECT_TRUE(OnUi<bool>([&] { return IsZoomed(hwnd_) != FALSE; }));
  EXPECT_FALSE(visible(L"btnMax"));
  EXPECT_TRUE(visible(L"btnRestore"));
  ui_.Run([&] { SendMessageW(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0); });
  EXPECT_FALSE(OnUi<bool>([&] { return IsZoomed(hwnd_) != FALSE; }));
  EXPECT_TRUE(visible(L"btnMax"));
  EXPECT_FALSE(visible(L"btnRestore"));

  // Alt+F4 (the system close) is the close button: its box, and staying
  // after a cancel.
  const struct {
    UINT message;
    WPARAM wparam;
    // For the key message this is the usual Alt state: a repeat count of 1, and bit 29 set because
    // Alt is held down.
    LPARAM lparam;
  } closes[] = {{WM_SYSKEYDOWN, VK_F4, 1 | (1L << 29)}, {WM_SYSCOMMAND, SC_CLOSE, 0}};
  for (const auto& c : closes) {
    const size_t seen = boxes_.Seen().size();
    boxes_.Answer(L"btnCancle");
    // Posted, not sent, so Run returns at once and the test thread can wait for the box while the
    // UI thread shows it.
    ui_.Run([&] { PostMessageW(hwnd_, c.message, c.wparam, c.lparam); });
    ASSERT_TRUE(boxes_.WaitSeen(seen + 1));
    EXPECT_EQ(boxes_.Seen()[seen], L"老师正在上课，确定现在要离开吗？");
    // The flag has to fall again after the cancel, or the next close in the loop would meet a
    // window that still counts as closing.
    EXPECT_TRUE(PumpUntilOn(ui_, [&] { return !room_->closing(); }));
    EXPECT_TRUE(IsWindow(hwnd_));
  }
}

TEST_F(TabsTest, RecordsRestoredIntoASecondWindow) {
  Open();
  ui_.Run([&] { room_->OnBoardTypeSelected(1); });
  TeacherPictureTab(4, "课件A", {"p1.png", "p2.png"});
  Teacher(&ClassRoom1V1Impl::DoMsgCreateTab, R"({"MsgType":1002,"tab_id":9,"type":2,"name":"课件B","course_wares":[{"url":")" +
                                                 PictureUrl("p3.png") + R"("}]})");
  Teacher(&ClassRoom1V1Impl::DoMsgSelectTab, R"({"MsgType":1003,"tab_id":4})");
  Teacher(&ClassRoom1V1Impl::DoMsgPageStep, R"({"MsgType":1006,"tab_id":4,"page":1,"step":0})");
  ASSERT_TRUE(PictureShown(4));
  Teacher(&ClassRoom1V1Impl::DoMsgGraphAdd,
          R"({"MsgType":1100,"graph":{"shape":0,"uuid":"a1","color":1,"width":4,"left":100,"top":100,"right":900,"bottom":900}})");
  Teacher(&ClassRoom1V1Impl::DoMsgGraphAdd,
          R"({"MsgType":1100,"graph":{"shape":0,"uuid":"a2","color":4294967295,"width":4,"left":100,"top":100,"right":900,"bottom":900}})");
  // The three texts are taken from the first window while its tabs exist; the second window gets
  // the list and status back and must build the same list from them.
  const std::string tab_list = OnUi<std::string>([&] { return WriteJsonCompact(room_->BuildTabListJson(), false); });
  const std::string tab_status = OnUi<std::string>([&] { return WriteJsonCompact(room_->BuildTabStatusJson(), false); });
  const std::string graphics = OnUi<std::string>([&] { return WriteJsonCompact(room_->BuildAllGraphicsJson(), false); });
  // Saved colours are codes; one outside the table is saved as 2.
  const Json::Value saved = ParseText(graphics);
  // Only a page with shapes gets an entry: page 1 of tab 4. Its empty page 0 and tabs 0 and 9 are
  // left out.
  ASSERT_EQ(saved.size(), 1u) << graphics;
  EXPECT_EQ(saved[0]["tab_id"].asInt(), 4);
  EXPECT_EQ(saved[0]["page"].asInt(), 1);
  ASSERT_EQ(saved[0]["graph"].size(), 2u);
  EXPECT_EQ(saved[0]["graph"][0]["color"].asInt(), 1);
  EXPECT_EQ(saved[0]["graph"][1]["color"].asInt(), 2);
  ui_.Run([&] { room_->SaveAllGraphics(); });
  EXPECT_TRUE(WaitTmpData("AllGraphics", graphics));

  // The second window of the lesson: the tabs closed, the texts restored.
  boxes_.Answer(L"btnOK");
  Click(L"btnClose");
  ExpectClosed();
  Enter(Params(RoomReply(), true));
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
  // The window's own recovery of the saved records has run; the texts
  // below are put over it.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->recovery_done(); }));
  // Lets whatever the recovery has already posted to the window run first, so that it cannot land
  // on top of the texts restored below.
  ui_.RunAfterPosted([] {});
  // A tab the teacher closed since, later duplicates, unknown tabs, and the
  // codes 0 and 5.
  const std::string restored_graphics =
      R"([{"tab_id":4,"page":1,"graph":[{"shape":0,"uuid":"old","color":1}]},)"
      R"({"tab_id":4,"page":0,"graph":[{"shape":0,"uuid":"z0","color":0,"width":4,"left":1,"top":1,"right":9,"bottom":9}]},)"
      R"({"tab_id":4,"page":1,"graph":[{"shape":0,"uuid":"z5","color":5,"width":4,"left":1,"top":1,"right":9,"bottom":9}]},)"
      R"({"tab_id":33,"page":0,"graph":[{"shape":0,"uuid":"lost","color":1}]}])";
  ui_.Run([&] {
    // The list goes first because it makes the boards that the other two refer to by tab id: the
    // status sets their pages and the active tab, the graphics fill them.
    room_->RestoreTabList(tab_list);
    room_->RestoreTabStatus(tab_status);
    room_->UnMarshalGrapics(restored_graphics);
  });
  EXPECT_EQ(Strip(), (std::vector<std::string>{"0:白板01", "4:课件A", "9:课件B"}));
  ui_.Run([&] {
    EXPECT_EQ(room_->used_tab_count(), 0);
    EXPECT_EQ(room_->whiteboard_manager().GetWhiteboard(4)->GetCurrentPage(), 1);
    EXPECT_EQ(room_->whiteboard_manager().GetWhiteboard(4)->GetPageCount(), 2);
    // A place in the strip, not an id: place 1 is tab 4, between 0 and 9.
    EXPECT_EQ(room_->tabs_bar()->tab_bar()->GetCurSel(), 1);
    ASSERT_NE(room_->current_whiteboard(), nullptr);
    EXPECT_EQ(room_->current_whiteboard()->tab_id, 4);
    const std::string shapes = WriteJsonCompact(room_->whiteboard_manager().GetWhiteboard(4)->GetGraphics(), false);
    // Two entries name tab 4, page 1, and the later one wins: "old" is replaced by z5. z0 is on
    // page 0 and stays beside it, and the entry for tab 33 has no board to go to.
    EXPECT_EQ(shapes.find("old"), std::string::npos) << shapes;
    EXPECT_NE(shapes.find(R"("color":4281545523,"left":1)"), std::string::npos) << shapes;
    EXPECT_NE(shapes.find("z0"), std::string::npos);
    EXPECT_NE(shapes.find("z5"), std::string::npos);
    EXPECT_EQ(shapes.find("lost"), std::string::npos);
    EXPECT_EQ(WriteJsonCompact(room_->BuildTabListJson(), false), tab_list);
  });
  // The active tab gone: the first is selected; a status without the used
  // count changes nothing; texts that are no JSON make nothing.
  ui_.Run([&] {
    // Id 30 has no tab, so the selection falls back to place 0, which is tab 0. The used count is
    // taken over all the same.
    room_->RestoreTabStatus(R"({"active_tab_id":30,"used_tab_count":5,"block_tab_used":7})");
    EXPECT_EQ(room_->tabs_bar()->tab_bar()->GetCurSel(), 0);
    EXPECT_EQ(room_->current_whiteboard()->tab_id, 0);
    EXPECT_EQ(room_->used_tab_count(), 5);
    room_->RestoreTabStatus(R"({"active_tab_id":4,"block_tab_used":9})");
    EXPECT_EQ(room_->used_tab_count(), 5);
    room_->RestoreTabList("{not json");
    room_->RestoreTabStatus("nope");
    room_->UnMarshalGrapics("[");
    room_->RestoreTabList(R"({"tab_list":[{"tab_id":64,"type":1,"name":"x"},{"tab_id":-2,"type":1,"name":"y"}]})");
  });
  EXPECT_TRUE(log_.Wait("parse tablistInfo error,{not json"));
  EXPECT_TRUE(log_.Wait("parse inittabstatus error,nope"));
  EXPECT_TRUE(log_.Wait("UnMarshalGrapics error: ["));
  // Text that cannot be read leaves the present tabs alone, and ids 64 and -2 are outside the
  // range, so the three restored tabs are still there.
  EXPECT_EQ(Strip().size(), 3u);
}

}  // namespace

// A main of its own, because the browser runtime has to be registered as a global environment
// before the tests run: gtest sets it up ahead of the first test and takes it down after the last.
// gtest also takes ownership of the object, so it is not deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new web_test::Runtime());
  return RUN_ALL_TESTS();
}
