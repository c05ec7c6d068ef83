// The data object's callbacks and the HTTP hub's answers as the classroom
// window gets them: the records each posts (and that every one is freed),
// the resumed or fresh lesson, the first tabs from the courseware list, the
// phone pictures as a tab, the room check, failed temp-data writes, the
// counters, marks and the test report, against the stand-in and its zone.
#include <CppSQLite3.h>

#include <filesystem>

#include "classroom_window_fixture.h"
#include "common/json_writer.h"
#include "controls/BrowserTabBar.h"
#include "testing/picture_file.h"
#include "testing/web_browser_fixture.h"
#include "whiteboard/WhiteBoardH5Imple.h"
#include "whiteboard/WhiteBoardPicImple.h"
#include "windows/PraiseWnd.h"

using namespace classroom_test;

namespace {

std::string Compact(const Json::Value& value) { return WriteJsonCompact(value, false); }

class DataTest : public ClassroomTest {
 protected:
  // A window of the lesson (the first, or the next one) once its saved
  // records have been handled.
  void OpenLesson(const std::function<void(Json::Value&)>& edit = nullptr) {
    if (!zone_.zone_frame) MakeZone();
    ClassroomEnterParams params = Params(RoomReply(edit), true);
    params.top_server = "cdn1.example.com";
    params.cdn_list = {"cdn1.example.com", "cdn2.example.com"};
    Enter(params);
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->recovery_done(); }));
  }
  // The local cache's saved records of the course, decoded, by type; and
  // the cache emptied, as on another computer.
  std::map<std::string, std::string> Cached() {
    if (!std::filesystem::exists(CachePath())) return {};
    CppSQLite3DB db;
    db.open(CachePath().c_str());
    CppSQLite3Statement q = db.compileStatement("select type, content from classroom_info where course_id = ?");
    q.bind(1, kCourse);
    std::map<std::string, std::string> rows;
    for (CppSQLite3Query r = q.execQuery(); !r.eof(); r.nextRow())
      rows[r.getStringField("type")] = Base64DecodeString(r.getStringField("content"));
    return rows;
  }
  void ClearCache() {
    if (!std::filesystem::exists(CachePath())) return;
    CppSQLite3DB db;
    db.open(CachePath().c_str());
    db.execDML("delete from classroom_info");
  }
  std::string CachePath() { return root_.path() + "/tvrjorvo_st/classinfo/classroom_data"; }
  std::string TmpData(const std::string& type) {
    std::string body;
    server_->Post("/getTmpData", "{\"key\":\"" + std::string(kCourse) + "_" + type + "\"}", &body);
    Json::Value reply;
    json_read::Parse(body, &reply);
    return Base64DecodeString(reply["data"]["value"].asString());
  }
  // One classroom message of the teacher's, handled once this returns.
  void Teacher(const std::string& json, int type) {
    const std::string prefix = "cmd: " + std::to_string(type);
    const size_t before = log_.Count(prefix);
    Act("{\"message\":" + json + "}");
    ASSERT_TRUE(log_.Wait(prefix, before + 1)) << json;
    ui_.RunAfterPosted([] {});
  }
  std::vector<std::string> Sent(int type) { return kavmo_test::SentMessages(*server_, type); }
  bool WaitSent(int type, size_t n) { return WaitFor([&] { return Sent(type).size() >= n; }); }
  size_t Toasts(const std::string& text) { return log_.Count("ShowToast " + text); }
  // The lesson recording's messages of one type so far (each line is
  // "time uid message").
  std::vector<Json::Value> Recorded(int type) {
    const std::string file = kavmo_test::RecordedFile(root_.path() + "/tvrjorvo_st/record", kCourse, "order");
    std::ifstream in(file, std::ios::binary);
    std::vector<Json::Value> found;
    for (std::string line; std::getline(in, line);) {
      Json::Value message;
      const size_t text = line.find(' ', line.find(' ') + 1);
      if (text != std::string::npos && json_read::Parse(line.substr(text + 1), &message) && message.isObject() &&
          message["MsgType"] == type)
        found.push_back(message);
    }
    return found;
  }
  // The setTmpData requests of one saved record so far.
  size_t Writes(const std::string& type) {
    size_t n = 0;
    for (const Json::Value& body : Requests("/setTmpData")) n += body["key"].asString() == std::string(kCourse) + "_" + type;
    return n;
  }
  std::wstring PraiseText(const wchar_t* label) {
    return OnUi<std::wstring>([&] { return room_->praise()->m_PaintManager.FindControl(label)->GetText().str(); });
  }
  std::string Picture(const std::string& name) {
    const std::string path = root_.path() + "/" + name;
    EXPECT_TRUE(testing_support::WriteTestPicture(path, 400, 300));
    return path;
  }
};

// Every callback's record by name and params, taken off the queue on the UI
// thread; those the window does not act on go through the dispatch, which
// must free them (the sanitizer's leak check at exit tells).
TEST_F(DataTest, EachCallbackPostsItsRecordAndEveryRecordIsFreed) {
  OpenLesson();
  httpclientDll::Response ok;
  ok.name = "getIncentive";
  ok.code = 200;
  ok.id = 7;
  ok.body = R"({"statusCode":0})";
  httpclientDll::Response failed = ok;
  failed.code = 500;
  const Json::Value list = ParseText(R"({"title":"t","course_type":1})");
  struct Case {
    std::function<void(ClassRoom1V1Impl*)> call;
    const char* name;
    const char* params;
    bool dispatch;  // names the window does not act on
  } cases[] = {
      {[](ClassRoom1V1Impl* r) { r->RecoveryTabGrapics(3, "[]"); }, "RecoveryTabGrapics", R"({"graphics":"[]","tab_id":3})", true},
      {[](ClassRoom1V1Impl* r) { r->OverCourse(true); }, "OverCourse", R"({"success":true})", true},
      {[](ClassRoom1V1Impl* r) { r->GetBeans(4, 50); }, "GetBeans", "null", false},
      {[&](ClassRoom1V1Impl* r) { r->GetCoursewareList(list); }, "GetCoursewareList", R"({"courseware_list":{"course_type":1,"title":"t"}})", false},
      {[](ClassRoom1V1Impl* r) { r->GetTotalMsgCount(3); }, "GetTotalMsgCount", R"({"message_count":3})", false},
      {[](ClassRoom1V1Impl* r) { r->GetIncentive(2, 5); }, "GetIncentive", R"({"praise_num":5,"trophies_num":2})", false},
      {[](ClassRoom1V1Impl* r) { r->RecoveryGraphics(); }, "RecoveryGraphics", "null", true},
      {[](ClassRoom1V1Impl* r) { r->GetStudentImages({"/a.png", "/b.png"}); }, "GetStudentImages", R"({"file_path":"/a.png"})", false},
      {[](ClassRoom1V1Impl* r) { r->MarkInClass("http://x/m.png", 1); }, "MarkInClass", R"({"role":1,"url":"http://x/m.png"})", false},
      {[](ClassRoom1V1Impl* r) { r->GetClassroomInfo(2, "7,12"); }, "GetClassroomInfo", R"({"user_count":2,"user_list":"7,12"})", false},
      {[](ClassRoom1V1Impl* r) { r->WirteTempDataError(2); }, "WirteTempDataError", R"({"id":2})", true},
      {[&](ClassRoom1V1Impl* r) { r->GetConfigAsyn(list); }, "GetConfigAsyn", R"({"course_type":1,"title":"t"})", true},
      {[](ClassRoom1V1Impl* r) { r->GetTestPaperUrl("x"); }, "GetTestPaperUrl", R"({"response":"x"})", true},
      {[](ClassRoom1V1Impl* r) { r->GetTestPaperReportUrl("x"); }, "GetTestPaperReportUrl", R"({"response":"x"})", false},
      {[](ClassRoom1V1Impl* r) { r->RecvCreateCourseSign(1, "c", "u", false); }, "RecvCreateCourseSign",
       R"({"content":"c","image_url":"u","role":1,"success":false})", false},
      {[](ClassRoom1V1Impl* r) { r->RecoveryTablist({"", "s", "g"}); }, "RecoveryTablist", "null", false},
      {[&](ClassRoom1V1Impl* r) { r->OnHttpResponse(ok); }, "getIncentive", R"({"code":200,"responds":"{\"statusCode\":0}"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.Run([&] {
      c.call(room_);
      room_->OnHttpResponse(failed);
      // Replies of the lesson's own requests may be queued as well.
      std::vector<UIMessage*> records;
      MSG msg;
      while (PeekMessageW(&msg, hwnd_, WM_UI_MESSAGE, WM_UI_MESSAGE, PM_REMOVE))
        records.push_back(reinterpret_cast<UIMessage*>(msg.wParam));
      size_t found = 0;
      for (UIMessage* record : records) {
        if (record->name != c.name) {
          delete record;
          continue;
        }
        ++found;
        EXPECT_EQ(Compact(record->params), c.params);
        EXPECT_EQ(record->receiver, static_cast<UIMessageReciver*>(room_));
        EXPECT_EQ(record->owner, room_);
        if (record->name == "getIncentive") EXPECT_EQ(record->tag, 7);
        if (c.dispatch) {
          DispatchUIMessage(record);
        } else {
          delete record;
        }
      }
      EXPECT_EQ(found, 1u);
    });
  }
  EXPECT_EQ(log_.Count("getIncentive : 500"), std::size(cases));
  // Another temp-data id is only logged.
  EXPECT_EQ(log_.Count("WirteTempDataError : 2"), 1u);

  // Records still queued when the window goes are freed with it.
  ui_.Run([&] {
    room_->GetTotalMsgCount(9);
    room_->OnHttpResponse(ok);
    room_->RecvCreateCourseSign(0, "c", "u", true);
    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  });
  ExpectClosed();
}

// A fresh lesson asks the service for its courseware and builds the first
// tabs from it; a resumed one rebuilds its saved tabs, states and drawings
// and asks the teacher.
TEST_F(DataTest, RecoveryAsksTheServiceOrTheTeacher) {
  const std::string graphics =
      R"([{"tab_id":3,"page":0,"graph":[{"shape":0,"uuid":"g1","color":1,"width":4,"left":1,"top":1,"right":9,"bottom":9}]}])";
  struct Case {
    const char* tab_list;
    const char* tab_status;
    bool asks_service;
    std::vector<std::string> strip;
    int used_tab_count;
  } cases[] = {
      {"", "", true, {"0:分数的初步认识", "1:白板01"}, 1},
      {R"({"tab_list":[{"tab_id":3,"type":1,"name":"白板07","source":2,"course_wares":[{"url":""}]}]})",
       R"({"active_tab_id":3,"used_tab_count":3,"block_tab_used":8})", false, {"3:白板07"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab_list);
    ASSERT_EQ(SaveTmpData("TabList", c.tab_list), 200);
    ASSERT_EQ(SaveTmpData("TabStatus", c.tab_status), 200);
    ASSERT_EQ(SaveTmpData("AllGraphics", c.asks_service ? "" : graphics), 200);
    const size_t asked = Sent(1000).size();
    OpenLesson();
    if (c.asks_service) {
      ASSERT_TRUE(WaitRequest("/getTeacherCoursewareInfo"));
      EXPECT_TRUE(WaitEvent("v2_log_initialize_courseware_request"));
      // The teacher hears only once the courseware's tabs are made.
      ASSERT_TRUE(log_.Wait("学生第一次获取课件成功，向老师端请求页码数据"));
    } else {
      EXPECT_TRUE(Requests("/getTeacherCoursewareInfo").empty());
    }
    ASSERT_TRUE(WaitSent(1000, asked + 1));
    EXPECT_EQ(Strip(), c.strip);
    ui_.Run([&] {
      EXPECT_EQ(room_->used_tab_count(), c.used_tab_count);
      if (c.asks_service) return;
      ASSERT_NE(room_->current_whiteboard(), nullptr);
      EXPECT_EQ(room_->current_whiteboard()->tab_id, 3);
      const std::string shapes = Compact(room_->whiteboard_manager().GetWhiteboard(3)->GetGraphics());
      EXPECT_NE(shapes.find("g1"), std::string::npos) << shapes;
    });
    ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
    ExpectClosed(static_cast<int>(&c - cases) + 1);
    ASSERT_EQ(server_->Post("/_test/business/clear", ""), 200);
    // The next case's records are the service's, not what this window
    // left in the cache.
    ClearCache();
  }
}

// What the teacher led since the entry (the tab shown, its page, a shape)
// is saved in the cache and at the service on every way out, and the
// next entry shows it again from the cache.
TEST_F(DataTest, LeavingSavesTheTabStatesAndDrawingsForTheNextEntry) {
  const std::string picture = server_->base_url() + "/files/picture/";
  const std::string tab_list = R"({"tab_list":[{"tab_id":3,"type":1,"name":"白板07","source":2,"course_wares":[{"url":""}]},)"
                               R"({"tab_id":4,"type":2,"name":"课件A","source":1,"course_wares":[{"url":")" +
                               picture + R"(p1.png"},{"url":")" + picture + R"(p2.png"}]}]})";
  struct Way {
    const char* name;
    std::function<void()> leave;
  } ways[] = {
      {"close button",
       [&] {
         boxes_.Answer(L"btnOK");
         Click(L"btnClose");
       }},
      {"end of the lesson", [&] { Act(R"({"message":{"MsgType":108}})"); }},
      {"zone lost",
       [&] {
         ASSERT_EQ(server_->Post("/_test/zone/refuse_join?count=100", ""), 200);
         boxes_.Answer(L"btnOK");
         ASSERT_EQ(server_->Post("/_test/zone/drop?uid=" + std::to_string(kStudent), ""), 200);
       }},
      {"window closed", [&] { ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }); }},
  };
  int closed = 0;
  // Course type 2 has no memorandum page at the end.
  const auto no_memo = [](Json::Value& r) { r["data"]["course_type"] = 2; };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ClearCache();
    ASSERT_EQ(SaveTmpData("TabList", tab_list), 200);
    ASSERT_EQ(SaveTmpData("TabStatus", R"({"active_tab_id":3,"used_tab_count":4})"), 200);
    ASSERT_EQ(SaveTmpData("AllGraphics", ""), 200);
    OpenLesson(no_memo);
    ASSERT_TRUE(log_.Wait("老师进入", static_cast<size_t>(closed + 1)));
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->current_whiteboard() && room_->current_whiteboard()->tab_id == 3; }));
    Teacher(R"({"MsgType":1003,"tab_id":4})", 1003);
    Teacher(R"({"MsgType":1006,"tab_id":4,"page":1,"step":0})", 1006);
    Teacher(R"({"MsgType":1100,"graph":{"shape":0,"uuid":"led","color":1,"width":4,"left":100,"top":100,"right":900,"bottom":900}})",
            1100);
    way.leave();
    ASSERT_NO_FATAL_FAILURE(ExpectClosed(++closed));
    ASSERT_EQ(server_->Post("/_test/zone/refuse_join?count=0", ""), 200);

    std::map<std::string, std::string> cached = Cached();
    const Json::Value status = ParseText(cached["TabStatus"]);
    EXPECT_EQ(status["active_tab_id"].asInt(), 4) << cached["TabStatus"];
    EXPECT_EQ(status["used_tab_count"].asInt(), 4);
    ASSERT_EQ(status["tablist_status"].size(), 2u);
    EXPECT_EQ(status["tablist_status"][1]["tab_id"].asInt(), 4);
    EXPECT_EQ(status["tablist_status"][1]["current_page"].asInt(), 1);
    const Json::Value graphics = ParseText(cached["AllGraphics"]);
    ASSERT_EQ(graphics.size(), 1u) << cached["AllGraphics"];
    EXPECT_EQ(graphics[0]["tab_id"].asInt(), 4);
    EXPECT_EQ(graphics[0]["page"].asInt(), 1);
    EXPECT_EQ(graphics[0]["graph"][0]["uuid"].asString(), "led");
    EXPECT_EQ(graphics[0]["graph"][0]["color"].asInt(), 1);
    // The service keeps the same texts.
    EXPECT_TRUE(WaitFor([&] { return TmpData("TabStatus") == cached["TabStatus"]; }));
    EXPECT_TRUE(WaitFor([&] { return TmpData("AllGraphics") == cached["AllGraphics"]; }));

    // Entered again, before the teacher says anything: the tab, its page
    // and the shape.
    OpenLesson(no_memo);
    ui_.RunAfterPosted([] {});
    ui_.Run([&] {
      ASSERT_NE(room_->current_whiteboard(), nullptr);
      EXPECT_EQ(room_->current_whiteboard()->tab_id, 4);
      EXPECT_EQ(room_->current_whiteboard()->GetCurrentPage(), 1);
      EXPECT_NE(Compact(room_->current_whiteboard()->GetGraphics()).find("led"), std::string::npos);
    });
    ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
    ASSERT_NO_FATAL_FAILURE(ExpectClosed(++closed));
  }
}

// Left before the saved records were read back, the window saves nothing:
// its empty boards would overwrite them.
TEST_F(DataTest, LeavingBeforeTheSavedRecordsArriveKeepsThem) {
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/getTmpData&mode=error500", ""), 200);
  const size_t writes = Writes("TabStatus") + Writes("AllGraphics");
  if (!zone_.zone_frame) MakeZone();
  Enter(Params(RoomReply(), true));
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
  ASSERT_TRUE(WaitFor([&] { return Requests("/getTmpData").size() >= 3; }));
  ui_.RunAfterPosted([] {});
  EXPECT_FALSE(OnUi<bool>([&] { return room_->recovery_done(); }));
  ui_.Run([&] { SendMessageW(hwnd_, WM_CLOSE, 0, 0); });
  ExpectClosed();
  EXPECT_EQ(Writes("TabStatus") + Writes("AllGraphics"), writes);
  EXPECT_TRUE(Cached().empty());
}

TEST_F(DataTest, TheCoursewareListMakesTheFirstTabs) {
  OpenLesson();
  const std::string picture = server_->base_url() + "/www/cw/p1.png";
  const Json::Value html = ParseText(R"({"title":"分数","course_type":4,"url":"http://127.0.0.1:1/play.html"})");
  const Json::Value pictures =
      ParseText(R"({"title":"图形","course_type":1,"courseware":[{"url":")" + picture + R"("}]})");
  struct Case {
    const Json::Value* list;
    std::string courseware;  // what tab 0's board makes of what it got
    bool html5;
  } cases[] = {{&html, R"([{"url":"http://127.0.0.1:1/play.html?role=STUDENT"}])", true},
               {&pictures, Compact(pictures["courseware"]), false}};
  int first = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.courseware);
    const size_t asked = Sent(1000).size();
    ui_.Run([&] { room_->InitCourseware(*c.list); });
    ASSERT_TRUE(WaitSent(1000, asked + 1));
    ui_.Run([&] {
      WhiteBoard* board = room_->whiteboard_manager().GetWhiteboard(first);
      ASSERT_NE(board, nullptr);
      EXPECT_EQ(board->GetTabInfo().type, c.html5 ? 3 : 2);
      EXPECT_EQ(board->GetTabInfo().source, 1);
      EXPECT_EQ(dynamic_cast<WhiteBoardH5Imple*>(board) != nullptr, c.html5);
      EXPECT_EQ(Compact(board->GetCoursewareInfo()), c.courseware);
      WhiteBoard* blank = room_->whiteboard_manager().GetWhiteboard(first + 1);
      ASSERT_NE(blank, nullptr);
      EXPECT_EQ(blank->GetTabInfo().type, 1);
      // One empty page to write on.
      EXPECT_EQ(blank->GetPageCount(), 1);
      // No tab is chosen here: the teacher's answer chooses.
      EXPECT_EQ(room_->current_whiteboard(), nullptr);
    });
    first += 2;
  }
  EXPECT_EQ(Strip(), (std::vector<std::string>{"0:分数", "1:白板01", "2:图形", "3:白板02"}));
  ui_.Run([&] {
    HWND bar = room_->tabs_bar()->GetHWND();
    InvalidateRect(bar, nullptr, TRUE);
    UpdateWindow(bar);
  });
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd_, testing::TempDir() + "classroom_first_tabs.png"));
  EXPECT_TRUE(WaitEvent("v2_log_initialize_courseware_success"));

  // No list: the box, then the window closes with nothing more made.
  boxes_.Answer(L"btnOK");
  ui_.Run([&] { room_->InitCourseware(Json::Value()); });
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"获取初始化课件失败，请重新登录");
  EXPECT_TRUE(WaitEvent("v2_error_initialize_courseware_fail"));
  ExpectClosed();
}

TEST_F(DataTest, PhonePicturesBecomeATab) {
  OpenLesson();
  const std::string first = Picture("一.png"), second = Picture("二.png");
  const size_t closes = Sent(810).size(), creates = Sent(1002).size();
  // Only the first path reaches the editor; the jump is taken.
  boxes_.Answer(L"btnOK");
  room_->GetStudentImages({first, second});
  UploadInEditor(1);
  ASSERT_TRUE(boxes_.WaitSeen(1));
  EXPECT_EQ(boxes_.Seen()[0], L"图片已插入新的标签页中！是否跳转到该标签页？");
  EXPECT_TRUE(WaitSent(810, closes + 1));
  ASSERT_TRUE(WaitSent(1002, creates + 1));
  const Json::Value created = ParseText(Sent(1002).back());
  EXPECT_EQ(created["tab_id"].asInt(), 0);
  EXPECT_EQ(created["type"].asInt(), 2);
  EXPECT_EQ(created["name"].asString(), "图片01");
  ASSERT_EQ(created["course_wares"].size(), 1u);
  EXPECT_NE(created["course_wares"][0]["url"].asString().find("/www/uploads/"), std::string::npos);
  EXPECT_EQ(Strip(), std::vector<std::string>{"0:图片01"});
  ui_.Run([&] {
    const TabInfo tab = room_->whiteboard_manager().GetWhiteboard(0)->GetTabInfo();
    EXPECT_EQ(tab.source, 2);
    EXPECT_EQ(tab.second_text, "cdn1.example.com");
    EXPECT_EQ(tab.course_wares, (std::vector<std::string>{"cdn1.example.com", "cdn2.example.com"}));
    EXPECT_EQ(room_->tabs_bar()->tab_bar()->GetCurSel(), 0);
  });
  EXPECT_TRUE(WaitFor([&] { return Writes("TabList") >= 1; }));

  // At the tab limit: the editor still runs, then the limit box; no tab.
  ui_.Run([&] { room_->RestoreTabStatus(R"({"active_tab_id":-1,"used_tab_count":63})"); });
  boxes_.Answer(L"btnOK");
  std::thread call([&] { ui_.Run([&] { room_->AddImageTabs({first}); }); });
  UploadInEditor(1);
  call.join();
  ASSERT_TRUE(boxes_.WaitSeen(2));
  EXPECT_EQ(boxes_.Seen()[1], L"标签页已经达到使用上限");
  EXPECT_EQ(Strip(), std::vector<std::string>{"0:图片01"});
  EXPECT_EQ(Sent(1002).size(), creates + 1);
}

TEST_F(DataTest, TheRoomMustHoldTheTeacher) {
  struct Case {
    const char* user_list;
    bool stays;
  } cases[] = {{"100234,5001", true}, {"5001", true}, {"100234,50010", false}, {"", false}};
  int closed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_list);
    if (!hwnd_) OpenLesson();
    const size_t boxes = boxes_.Seen().size();
    if (!c.stays) boxes_.Answer(L"btnOK");
    room_->GetClassroomInfo(2, c.user_list);
    if (c.stays) {
      ui_.RunAfterPosted([] {});
      EXPECT_TRUE(IsWindow(hwnd_));
      EXPECT_EQ(boxes_.Seen().size(), boxes);
      continue;
    }
    ASSERT_TRUE(boxes_.WaitSeen(boxes + 1));
    EXPECT_EQ(boxes_.Seen()[boxes], L"进入课堂失败，请退出重进");
    ExpectClosed(++closed);
  }
}

TEST_F(DataTest, FailedTempWritesAreRetriedThreeTimesInARow) {
  OpenLesson();
  // Another record is only logged.
  const size_t before = Requests("/setTmpData").size();
  room_->WirteTempDataError(2);
  ASSERT_TRUE(log_.Wait("WirteTempDataError : 2"));
  ui_.RunAfterPosted([] {});
  EXPECT_EQ(Requests("/setTmpData").size(), before);

  struct Case {
    int id;
    const char* type;
    std::function<void(ClassRoom1V1Impl*)> save;
  } cases[] = {{0, "TabList", [](ClassRoom1V1Impl* r) { r->SaveTabList(); }},
               {1, "TabStatus", [](ClassRoom1V1Impl* r) { r->SaveTabStatus(); }},
               {4, "AllGraphics", [](ClassRoom1V1Impl* r) { r->SaveAllGraphics(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(server_->Post("/_test/business/fail?path=/setTmpData&mode=refuse", ""), 200);
    const size_t writes = Writes(c.type);
    const std::string stop = "temp data " + std::to_string(c.id) + " not written again";
    const size_t stops = log_.Count(stop);
    ui_.Run([&] { c.save(room_); });
    ASSERT_TRUE(log_.Wait(stop, stops + 1));
    EXPECT_EQ(Writes(c.type), writes + 4);
    // A success starts the count again.
    ASSERT_EQ(server_->Post("/_test/business/fail?path=/setTmpData&mode=refuse&count=0", ""), 200);
    ui_.Run([&] { c.save(room_); });
    ASSERT_TRUE(WaitFor([&] { return Writes(c.type) == writes + 5; }));
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->data().TempWriteFailures(c.id) == 0; }));
    ASSERT_EQ(server_->Post("/_test/business/fail?path=/setTmpData&mode=refuse", ""), 200);
    ui_.Run([&] { c.save(room_); });
    ASSERT_TRUE(log_.Wait(stop, stops + 2));
    EXPECT_EQ(Writes(c.type), writes + 9);
    ASSERT_EQ(server_->Post("/_test/business/fail?path=/setTmpData&mode=refuse&count=0", ""), 200);
  }
}

TEST_F(DataTest, CountersReachThePraiseWindowAndTheHelpIcon) {
  OpenLesson();
  ui_.Run([&] { room_->data().bean_on_course = 17; });
  room_->GetBeans(0, 0);
  room_->GetIncentive(4, 9);
  room_->GetTotalMsgCount(3);
  ui_.RunAfterPosted([] {});
  EXPECT_EQ(PraiseText(L"LabelBeansNum"), L"17");
  EXPECT_EQ(PraiseText(L"LabelTrophyNum"), L"4");
  EXPECT_EQ(PraiseText(L"LabelPraiseNum"), L"9");
  EXPECT_EQ(OnUi<int>([&] { return room_->beans_given(); }), 17);
  EXPECT_EQ(OnUi<int>([&] { return room_->last_tech_help_count(); }), 3);
  // The teacher's next praise counts on from the service's number.
  const size_t praised = log_.Count("cmd: 807");
  Act(R"({"message":{"MsgType":807}})");
  ASSERT_TRUE(log_.Wait("cmd: 807", praised + 1));
  ui_.RunAfterPosted([] {});
  EXPECT_EQ(OnUi<int>([&] { return room_->praise_count(); }), 10);
  EXPECT_EQ(PraiseText(L"LabelPraiseNum"), L"10");

  // The question picture's address goes to the service with the room.
  room_->OnQaImageUploaded("http://x/q.png");
  ASSERT_TRUE(WaitRequest("/qaImage"));
  const Json::Value qa = Requests("/qaImage").back();
  EXPECT_EQ(qa["img_url"].asString(), "http://x/q.png");
  EXPECT_EQ(qa["room_id"].asInt(), room_->room_info().roomid);

  // The board's status: its mode, the tip and the teacher told.
  ui_.Run([&] { room_->InitCourseware(ParseText(R"({"title":"图形","course_type":1,"courseware":[{"url":""}]})")); });
  ui_.Run([&] { room_->SetCurrentWhiteboard(room_->whiteboard_manager().GetWhiteboard(0)); });
  const size_t statuses = Sent(118).size();
  room_->WhiteBoardStatusChanged(0, 1);
  ASSERT_TRUE(WaitSent(118, statuses + 1));
  EXPECT_EQ(ParseText(Sent(118).back()), ParseText(R"({"MsgType":118,"tab_id":0,"status":1})"));
  EXPECT_TRUE(log_.Wait("Whiteboard : 0 status changed: 1"));
}

TEST_F(DataTest, MarksGoToTheServiceAndTheReplyToThePeer) {
  OpenLesson();
  const size_t first_marks = Recorded(827).size();
  // The uploaded mark picture: the request carries role + 1 and the note.
  ui_.Run([&] { room_->data().pending_mark_note = "第三题"; });
  room_->MarkInClass("http://x/mark.png", 1);
  ASSERT_TRUE(WaitRequest("/CreateCourseSign"));
  const Json::Value sign = Requests("/CreateCourseSign").back();
  EXPECT_EQ(sign["course_id"].asString(), kCourse);
  EXPECT_EQ(sign["role"].asInt(), 2);
  EXPECT_EQ(sign["content"].asString(), "第三题");
  EXPECT_EQ(sign["image_url"].asString(), "http://x/mark.png");
  EXPECT_TRUE(OnUi<bool>([&] { return room_->data().pending_mark_note.empty(); }));
  // The stand-in's reply (role 2) is the teacher's mark.
  ASSERT_TRUE(WaitFor([&] { return Recorded(827).size() == first_marks + 1; }));
  EXPECT_TRUE(log_.Wait("ShowToast 学生刚刚做了重点标记哦"));

  struct Case {
    int role;
    bool success;
    const char* toast;
    size_t marks, successes;  // 827 recorded, 829 sent
  } cases[] = {{0, true, "标记成功", 1, 1}, {1, true, "学生刚刚做了重点标记哦", 1, 0}, {0, false, "标记失败", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toast);
    const size_t marks = Recorded(827).size(), successes = Sent(829).size(), toasts = Toasts(c.toast);
    room_->RecvCreateCourseSign(c.role, "重点", "http://x/m.png", c.success);
    ASSERT_TRUE(log_.Wait("ShowToast " + std::string(c.toast), toasts + 1));
    ASSERT_TRUE(WaitFor([&] { return Recorded(827).size() == marks + c.marks && Sent(829).size() == successes + c.successes; }));
    if (c.marks) {
      const Json::Value mark = Recorded(827).back();
      EXPECT_EQ(mark["role"].asInt(), c.role);
      EXPECT_EQ(mark["content"].asString(), "重点");
      EXPECT_EQ(mark["image_url"].asString(), "http://x/m.png");
    }
  }
  // One usage event for each mark made: the stand-in's and the two above.
  EXPECT_TRUE(WaitFor([&] { return report_test::UsageEvents(*server_, "v2_class_mark_success").size() == 3; }));
}

TEST_F(DataTest, TheTestReportOpensOrToasts) {
  OpenLesson();
  const std::string report = server_->base_url() + "/www/browser/pretest.html?id=report";
  room_->GetTestPaperReportUrl(R"({"statusCode":0,"data":{"report_url_long":")" + report + R"("}})");
  ASSERT_TRUE(log_.Wait("TeacherShowPaperReport"));
  EXPECT_TRUE(PumpUntilOn(ui_, [&] { return room_->test_window() && room_->test_window()->GetUrl() == report + "&role=2"; }));
  for (const char* bad : {"not json", R"({"statusCode":5,"msg":"x"})"}) {
    const size_t toasts = Toasts("获取测试报告URL失败");
    room_->GetTestPaperReportUrl(bad);
    EXPECT_TRUE(log_.Wait("ShowToast 获取测试报告URL失败", toasts + 1)) << bad;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new web_test::Runtime());
  return RUN_ALL_TESTS();
}
