// The classroom chat against the stand-in: typed and received messages with
// pictures through the zone server and the business API, the chat store of
// the course shown again at start, avatars and the teacher's name, quick
// phrases, paste, the scroll timer, screenshots, the picture viewer and
// what closing the window ends.
#include "classroom/chat_wnd.h"

#include <gtest/gtest.h>
#include <richole.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "chat/RichEditHelper.h"
#include "classroom/ChatListItem.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/record_db_test_support.h"
#include "kestrin/tests/report_test_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "record_db.h"
#include "testing/devserver_fixture.h"
#include "testing/rich_edit_objects.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "whiteboard/ui_view_picture.h"
#include "zone/zone_wrapper_instance.h"

using testing_support::PumpUntil;

namespace {

// The same ids are written as digits in the scripted JSON (uid 5001 in Sent811, uid 9001 in the
// scenarios and received messages), so a change here has to be made there too.
constexpr int kStudent = 5001;
constexpr int kTeacher = 9001;
const char kCourse[] = "course-77";

// One bubble of the conversation as a test reads it.
struct Bubble {
  std::string kind;  // "text" or "picture"
  int side = -1;     // 1 the teacher's, 0 the student's
  std::wstring content;
};

// The server, the usage reporter and OLE live for the whole suite; the data root, the zone frame
// and the window belong to a single test. A test calls Open and, where it sends or receives
// through the zone, JoinZone, then drives the window with messages and reads the outcome from
// three places: the bubbles, the stored rows and the server's log.
class ChatWndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    // The reporter posts to an address of the server, so the server has to exist first.
    // TearDownTestSuite stops the reporter before it deletes the server.
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=chat"));
    OleInitialize(nullptr);
    ASSERT_TRUE(RegisterOleControl(AnsiToWide(GetExeDirectory() + "/ImageOleCtrl.dll").c_str()));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    OleUninitialize();
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // The data root is made before the record database is opened and is released last in TearDown,
    // after the window and the zone frame are gone.
    root_ = std::make_unique<testing_support::TempDataRoot>();
    OpenChatRecordDb(record_db_test::ClassInfoFolder());
    g_http_business.set_base_url(server_->base_url());
    g_course_info.course_id = kCourse;
    g_course_info.upload_url = "uploadPicture";
    g_classroom_info.uid = kStudent;
    g_classroom_info.tid = kTeacher;
    g_classroom_info.roomid = 77;
    // The server outlives a test, so requests recorded by an earlier one are cleared here. Tests
    // wait for absolute request counts and would otherwise be satisfied too early.
    server_->Post("/_test/business/clear", "");
    kavmo_test::UseServer(*server_);
  }

  void TearDown() override {
    // The window goes before the zone, because it sends through the publisher that LeaveZone
    // deletes. After a test that closed its window itself, Close finds a null handle and does
    // nothing.
    Close();
    LeaveZone();
    g_course_info.course_id.clear();
    root_.reset();
  }

  // The student in a room of the scripted teacher, with the publisher the
  // window sends through.
  void JoinZone(const std::string& scenario) {
    ASSERT_EQ(server_->Post("/_test/zone/scenario", scenario), 200);
    frame_ = Kavmo::create_zone_frame();
    ASSERT_EQ(frame_->Init(&sink_, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
    // The room is named after the running test. The server's log is shared by the suite, and
    // ChatSent picks out this test's messages by that name.
    room_ = std::string("room-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(frame_->JoinZone(kStudent, room_.c_str(), kCourse, "", "", 0, 1), 0);
    // Joining is asynchronous: the publisher is made once the server has confirmed the student's
    // connection.
    ASSERT_EQ(sink_.WaitFor("connected").a, kStudent);
    g_zone_wrapper.zone_frame = frame_;
    g_zone_wrapper.publisher = new MessagePubliser(frame_, nullptr);
  }
  void LeaveZone() {
    // Tests that did not join have no frame, and TearDown still calls this.
    if (!frame_) return;
    // The publisher was built on the frame, so it is deleted while the frame still exists. Both
    // globals are then nulled before the frame is stopped and destroyed, leaving no stale pointer
    // for a later test.
    delete g_zone_wrapper.publisher;
    g_zone_wrapper.publisher = nullptr;
    g_zone_wrapper.zone_frame = nullptr;
    frame_->Stop();
    Kavmo::destroy_zone_frame();
    frame_ = nullptr;
  }

  // Made as the classroom makes it; the teacher is in the room.
  void Open(bool show = true) {
    wnd_ = new ui_chat_wnd();
    ASSERT_NE(wnd_->Create(nullptr, L"", WS_POPUP, 0, 100, 60, 0, 0), nullptr);
    hwnd_ = wnd_->GetHWND();
    // The input box is enabled by hand, in place of the classroom reacting to the teacher's
    // arrival.
    wnd_->input()->SetEnabled(true);
    // A test that measures time from the first showing passes false and shows the window itself.
    if (show) {
      wnd_->ShowWindow(true);
      ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
    }
  }
  void Close() {
    // The handle is checked because the window may already be gone. The object is not deleted
    // here, its pointer is merely dropped, so wnd_ must not be used after Close.
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    wnd_ = nullptr;
  }

  // Reads the conversation back from the controls. The side is worked out from control positions,
  // so the layout has to be current: WaitBubbles refreshes it, and a caller that does not use it
  // calls UpdateLayout first.
  std::vector<Bubble> Bubbles() {
    std::vector<Bubble> out;
    DuiLib::CListUI* list = wnd_->conversation();
    for (int i = 0; i < list->GetCount(); ++i) {
      DuiLib::CControlUI* item = list->GetItemAt(i);
      DuiLib::CControlUI* text = wnd_->m_PaintManager.FindSubControlByName(item, L"chat_text");
      DuiLib::CControlUI* head = wnd_->m_PaintManager.FindSubControlByName(item, L"head_pic");
      Bubble b;
      // Both kinds of item name their content control chat_text; the item's interface tells them
      // apart. For a picture the content is the path of the background image, for a text the
      // control's text.
      const bool picture = item->GetInterface(L"ChatPicListItem") != nullptr;
      b.kind = picture ? "picture" : "text";
      // The teacher's bubbles have the avatar at the left.
      b.side = head && text && head->GetPos().left < text->GetPos().left ? 1 : 0;
      b.content = text ? (picture ? std::wstring(text->GetBkImage()) : std::wstring(text->GetText().GetData())) : L"";
      out.push_back(b);
    }
    return out;
  }
  // Succeeds at n bubbles or more, so a test that must rule out an extra one compares the count
  // itself. Layout is updated on each round, which leaves the positions ready for Bubbles.
  bool WaitBubbles(size_t n) {
    return PumpUntil([&] {
      wnd_->m_PaintManager.UpdateLayout();
      return wnd_->conversation()->GetCount() >= static_cast<int>(n);
    }, std::chrono::seconds(20));
  }
  // Rows of the test's course in stored form: a picture is its /c["path"] markup here, while
  // Bubbles gives the bare path.
  std::vector<ChatRecord> Rows() {
    std::vector<ChatRecord> rows;
    FetchChatRecords(rows, kCourse);
    return rows;
  }
  // The 811 messages the zone server received from this test's room.
  std::vector<Json::Value> ChatSent() {
    std::vector<Json::Value> out;
    std::string log;
    server_->Get("/_test/zone/received", &log);
    // The log holds the whole suite's traffic, hence the filter on room. The search for the
    // message number is a plain text match on compact JSON: a space after the colon would make the
    // messages invisible here.
    for (const Json::Value& e : kavmo_test::ParseJson(log))
      if (e["type"] == "message" && e["room"].asString() == room_ &&
          e["data"].asString().find("\"MsgType\":811") != std::string::npos)
        out.push_back(e);
    return out;
  }
  // Returns once at least n messages have reached the server; the log is fetched again on each
  // round while the window's messages keep being pumped.
  bool WaitSent(size_t n) {
    return PumpUntil([&] { return ChatSent().size() >= n; }, std::chrono::seconds(20));
  }
  // The exact bytes expected on the wire, with the keys in this order and the closing newline.
  // Type 0 is a text and 1 a picture's address. The text is inserted without JSON escaping, so
  // messages containing quotes are compared by parsing them instead.
  std::string Sent811(int type, const std::string& text) {
    return "{\"MsgType\":811,\"msg\":{\"msg\":\"" + text + "\",\"role\":1,\"type\":" + std::to_string(type) +
           ",\"uid\":5001}}\n";
  }
  // The characters go to the window, not to the input box, which is why the box takes the focus
  // first. Enter does not set the focus and relies on the caller having done so.
  void Type(const std::wstring& text) {
    wnd_->input()->SetFocus();
    for (wchar_t c : text) SendMessageW(hwnd_, WM_CHAR, c, 0);
  }
  void Enter() { SendMessageW(hwnd_, WM_KEYDOWN, VK_RETURN, 0); }
  LONG InputObjects() { return testing_support::RichEditObjects(wnd_->input()); }
  // Ends with a slash, so a file name can be appended directly.
  std::string Folder() { return WideToUtf8(GetUserDataPath(L"tvrjorvo_st/Images/")) + kCourse + "/"; }
  std::string WritePng(const std::string& name, int w, int h) {
    // A bitmap in memory: a 40 byte header followed by 4 bytes per pixel, so rows need no padding.
    // A 24 by 24 picture takes 40 + 24 * 24 * 4 = 2344 bytes.
    std::vector<uint8_t> dib(40 + static_cast<size_t>(w) * h * 4, 0);
    std::fill(dib.begin() + 40, dib.end(), 0x80);
    // Header size, width and height fill bytes 0 to 11. The two single bytes set below are the low
    // bytes of the 16 bit plane count at offset 12 and of the bits per pixel at offset 14; their
    // high bytes stay zero.
    const int32_t head[3] = {40, w, h};
    std::memcpy(dib.data(), head, sizeof head);
    dib[12] = 1;
    dib[14] = 32;
    std::vector<uint8_t> png;
    win32_DibToPng(dib.data(), dib.size(), &png);
    const std::string path = root_->path() + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    return path;
  }

  static testing_support::DevServer* server_;
  std::unique_ptr<testing_support::TempDataRoot> root_;
  kavmo_test::RecordingSink sink_;
  Kavmo::IZoneFrame* frame_ = nullptr;
  std::string room_;
  ui_chat_wnd* wnd_ = nullptr;
  HWND hwnd_ = nullptr;
};

testing_support::DevServer* ChatWndTest::server_ = nullptr;

TEST(IsJsonObjectText, BracesCountedFromTheSecondCharacter) {
  // The expected results fit a depth that starts at 1 for the leading brace. "{{}" rises to 2 and
  // ends at 1, so it is no object; "{} trailing" reaches 0 at its second character and the rest
  // does not matter. A leading space or bracket fails at once.
  const struct {
    const char* text;
    bool object;
  } cases[] = {{"{}", true},  {"{\"a\":{\"b\":1}}", true}, {"{} trailing", true}, {"{", false},
               {"{{}", false}, {"", false},                  {" {}", false},        {"[{}]", false}};
  for (const auto& c : cases) EXPECT_EQ(IsJsonObjectText(c.text), c.object) << c.text;
}

TEST_F(ChatWndTest, TypedTextIsShownStoredAndSentToTheTeacherAlone) {
  JoinZone("{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"王老师\"}\n");
  Open();
  Type(L"a/b");
  Enter();
  // Sending empties the box, so the next typed text starts from nothing.
  EXPECT_EQ(std::wstring(wnd_->input()->GetText().GetData()), L"");
  // A "/c" that starts no picture is text like any other.
  Type(L"a/cat");
  Enter();
  ASSERT_TRUE(WaitSent(2));
  const std::vector<Json::Value> sent = ChatSent();
  // Compared as whole strings, so key order, the role, the student's uid and the final newline are
  // checked along with the text.
  EXPECT_EQ(sent[0]["data"].asString(), Sent811(0, "a/b"));
  EXPECT_EQ(sent[1]["data"].asString(), Sent811(0, "a/cat"));
  for (const Json::Value& e : sent) {
    EXPECT_EQ(e["receiver"].asInt(), kTeacher);
    EXPECT_EQ(e["flag"].asInt(), 1);  // to one user: not in the recording
  }
  ASSERT_TRUE(WaitBubbles(2));
  const std::vector<Bubble> bubbles = Bubbles();
  EXPECT_EQ(bubbles[0].content, L"a/b");
  EXPECT_EQ(bubbles[0].side, 0);
  EXPECT_EQ(bubbles[1].content, L"a/cat");
  const std::vector<ChatRecord> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // "st" marks a row of the student, "tc" one of the teacher.
  EXPECT_EQ(rows[0].role_type, "st");
  EXPECT_EQ(rows[0].class_id, kCourse);
  EXPECT_EQ(rows[0].chat_content, L"a/b");

  // Texts of 1024 bytes or more are shown and stored, not sent; 1023 go.
  const std::wstring just(1023, L'x'), over = std::wstring(341, L'字') + L"x";  // 1024 bytes
  // The limit counts UTF-8 bytes, not characters: 341 characters of 3 bytes make 1023, and the "x"
  // makes 1024, though the string is just 342 characters long. It is added before the shorter
  // text, so if it were sent it would turn up as the third message and fail the comparison below.
  wnd_->AddChatMessage(over, false, true, true);
  wnd_->AddChatMessage(just, false, true, true);
  ASSERT_TRUE(WaitSent(3));
  EXPECT_EQ(ChatSent()[2]["data"].asString(), Sent811(0, std::string(1023, 'x')));
  // Two typed texts and the two long ones: being too long to send does not keep a text out of the
  // store.
  EXPECT_EQ(Rows().size(), 4u);
  EXPECT_EQ(wnd_->conversation()->GetCount(), 4);
  // The placeholder and an empty text add nothing.
  wnd_->AddChatMessage(ui_chat_wnd::kPlaceholder, false, true, true);
  wnd_->AddChatMessage(L"", false, true, true);
  EXPECT_EQ(Rows().size(), 4u);

  // An emoticon object goes out, shows and is stored as its markup text.
  Type(L"好");
  ASSERT_TRUE(InsertPicture(wnd_->input(), AnsiToWide(WritePng("face.png", 24, 24))));
  // Turns object 0, the picture just inserted, into emoticon 7. The markup writes the number with
  // three digits, hence "007" below.
  ASSERT_TRUE(testing_support::SetObjectFace(wnd_->input(), 0, 7));
  Enter();
  ASSERT_TRUE(WaitSent(4));
  // The markup contains quotes, which are escaped on the wire, so the message is parsed rather
  // than compared with Sent811.
  EXPECT_EQ(kavmo_test::ParseJson(ChatSent()[3]["data"].asString())["msg"]["msg"], "好/f[\"007\"]");
  ASSERT_TRUE(WaitBubbles(5));
  EXPECT_EQ(Bubbles()[4].kind, "text");
  EXPECT_EQ(Bubbles()[4].content, L"好/f[\"007\"]");
  EXPECT_EQ(Rows().back().chat_content, L"好/f[\"007\"]");
}

TEST_F(ChatWndTest, APictureInAMessageIsUploadedAndItsAddressSent) {
  JoinZone("{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"王老师\"}\n");
  Open();
  const std::wstring picture = AnsiToWide(WritePng("own.png", 120, 80));
  wnd_->input()->SetFocus();
  // The picture sits in the middle of the text on purpose. One message becomes two bubbles, the
  // picture first, then the text from both sides of it joined as "hithere".
  InsertMarkupIntoRichEdit(wnd_->input(), L"hi/c[\"" + picture + L"\"]there");
  ASSERT_EQ(InputObjects(), 1);
  Enter();
  ASSERT_TRUE(WaitBubbles(2));
  std::vector<Bubble> bubbles = Bubbles();
  EXPECT_EQ(bubbles[0].kind, "picture");
  EXPECT_EQ(bubbles[0].content, picture);
  EXPECT_EQ(bubbles[1].kind, "text");
  EXPECT_EQ(bubbles[1].content, L"hithere");
  // The first picture of the window carries the tip line.
  EXPECT_TRUE(wnd_->m_PaintManager.FindSubControlByName(wnd_->conversation()->GetItemAt(0), L"tip_text")->IsVisible());
  const std::vector<ChatRecord> rows = Rows();
  // One row per bubble, in the order of the bubbles.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].chat_content, L"/c[\"" + picture + L"\"]");
  EXPECT_EQ(rows[1].chat_content, L"hithere");

  // The text goes at once, the picture's address once the upload answered.
  ASSERT_TRUE(WaitSent(2));
  // The order on the wire is the reverse of the bubbles' order, since the picture has to wait for
  // its upload.
  const std::vector<Json::Value> sent = ChatSent();
  EXPECT_EQ(sent[0]["data"].asString(), Sent811(0, "hithere"));
  Json::Value message = kavmo_test::ParseJson(sent[1]["data"].asString());
  const std::string url = message["msg"]["msg"].asString();
  EXPECT_EQ(message["msg"]["type"].asInt(), 1);
  // rfind with position 0 is a test for a prefix: it gives 0 when the address starts with the
  // server's upload folder and npos otherwise.
  ASSERT_EQ(url.rfind(server_->base_url() + "/www/uploads/", 0), 0u) << url;
  // The stand-in serves what was uploaded there.
  std::string served;
  // Get takes a path, so the server's base address is cut off the front.
  EXPECT_EQ(server_->Get(url.substr(server_->base_url().size()), &served), 200);
  std::ifstream in(WideToUtf8(picture), std::ios::binary);
  EXPECT_EQ(served, std::string(std::istreambuf_iterator<char>(in), {}));

  // A failed upload keeps the bubble and sends nothing.
  server_->Post("/_test/business/fail?path=/uploadPicture&mode=refuse&count=1", "");
  InsertMarkupIntoRichEdit(wnd_->input(), L"/c[\"" + picture + L"\"]");
  Enter();
  ASSERT_TRUE(WaitBubbles(3));
  // The fourth request is the refused upload: the avatar and quick phrase requests made at
  // opening, the first upload, then this one.
  ASSERT_TRUE(PumpUntil([&] {
    return report_test::GetJson(*server_, "/_test/business/received")["requests"].size() >= 4u;
  }));
  // A condition that stays false turns PumpUntil into a plain wait that still handles messages. A
  // message wrongly sent after the failure gets 300 ms to appear before the count is checked.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(ChatSent().size(), 2u);
}

TEST_F(ChatWndTest, TheTeachersTextsAndPicturesAreShownAndStored) {
  std::ifstream in(std::string(DEVSERVER_DATA_DIR) + "/zone/chat.jsonl");
  const std::string scenario((std::istreambuf_iterator<char>(in)), {});
  Open();
  JoinZone(scenario);
  // The classroom's dispatch hands each 811 to the window.
  size_t handed = 0;
  auto hand_over = [&] {
    // Events returns the list from its beginning on each call, so the handed index remembers how
    // far earlier rounds got. Events of other kinds advance it as well, and no message is handed
    // over twice.
    const std::vector<kavmo_test::Event> events = sink_.Events();
    for (; handed < events.size(); ++handed) {
      if (events[handed].name != "message") continue;
      Json::Value message = kavmo_test::ParseJson(events[handed].data);
      if (message["MsgType"].asInt() == 811) wnd_->ReceiveChatMessage(message);
    }
  };
  // Handing over is part of the wait: the events arrive while messages are pumped, and the
  // picture's bubble appears after its download.
  ASSERT_TRUE(PumpUntil([&] {
    hand_over();
    wnd_->m_PaintManager.UpdateLayout();
    return wnd_->conversation()->GetCount() >= 2;
  }, std::chrono::seconds(20)));
  std::vector<Bubble> bubbles = Bubbles();
  EXPECT_EQ(bubbles[0].kind, "text");
  EXPECT_EQ(bubbles[0].side, 1);
  EXPECT_EQ(bubbles[0].content, L"同学你好，有问题随时问我。");
  // A name that does not end in .jpg gets it appended, so b.png is saved as b.png.jpg although its
  // content is still a PNG.
  const std::string saved = Folder() + "b.png.jpg";
  EXPECT_EQ(bubbles[1].kind, "picture");
  EXPECT_EQ(WideToUtf8(bubbles[1].content), saved);
  // Its size is the picture's own, read from its content.
  DuiLib::CControlUI* shown = wnd_->m_PaintManager.FindSubControlByName(wnd_->conversation()->GetItemAt(1), L"chat_text");
  EXPECT_EQ(shown->GetFixedWidth(), 160);
  EXPECT_EQ(shown->GetFixedHeight(), 90);
  std::vector<ChatRecord> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].role_type, "tc");
  EXPECT_EQ(rows[0].chat_content, L"同学你好，有问题随时问我。");
  EXPECT_EQ(rows[1].chat_content, L"/c[\"" + AnsiToWide(saved) + L"\"]");

  // A .jpg keeps its name; a peer's markup and slashes stay text.
  auto receive = [&](const std::string& json) { wnd_->ReceiveChatMessage(kavmo_test::ParseJson(json)); };
  receive(R"({"MsgType":811,"msg":{"msg":")" + server_->base_url() + R"(/www/chat/x.jpg","role":0,"type":1,"uid":9001}})");
  // The text imitates picture markup naming a local file. It has to show and be stored literally,
  // without that file being opened as a picture.
  receive(R"({"MsgType":811,"msg":{"msg":"/c[\"/etc/hostname\"] a//b","role":0,"type":0,"uid":9001}})");
  ASSERT_TRUE(WaitBubbles(4));
  bubbles = Bubbles();
  // The text overtakes the picture received before it, because a picture's bubble waits for the
  // download.
  EXPECT_EQ(bubbles[2].kind, "text");
  EXPECT_EQ(bubbles[2].content, L"/c[\"/etc/hostname\"] a//b");
  EXPECT_EQ(bubbles[3].kind, "picture");
  EXPECT_EQ(WideToUtf8(bubbles[3].content), Folder() + "x.jpg");
  EXPECT_EQ(Rows()[2].chat_content, L"/c[\"/etc/hostname\"] a//b");

  // Ignored: the placeholder, addresses too long, not http, bad forms.
  receive(R"({"MsgType":811,"msg":{"msg":"你遇到了什么问题？","role":0,"type":0,"uid":9001}})");
  // 1024 letters in the file name alone push the address past the limit.
  receive(R"({"MsgType":811,"msg":{"msg":")" + server_->base_url() + "/www/chat/" + std::string(1024, 'b') +
          R"(.png","role":0,"type":1,"uid":9001}})");
  receive(R"({"MsgType":811,"msg":{"msg":"file:///etc/hostname","role":0,"type":1,"uid":9001}})");
  // A null or a string in place of the message object, a number as the text and a string as the
  // type: wrong JSON types must be ignored without ending the conversation.
  for (const char* bad : {R"({"MsgType":811,"msg":null})", R"({"MsgType":811,"msg":"text"})",
                          R"({"MsgType":811,"msg":{"msg":5,"type":0}})", R"({"MsgType":811,"msg":{"msg":"x","type":"a"}})"})
    receive(bad);
  // What is no picture leaves no bubble.
  receive(R"({"MsgType":811,"msg":{"msg":")" + server_->base_url() + R"(/files/size/100","role":0,"type":1,"uid":9001}})");
  // A picture that never comes is fetched four times in all, then given up.
  receive(R"({"MsgType":811,"msg":{"msg":")" + server_->base_url() + R"(/files/status/404","role":0,"type":1,"uid":9001}})");
  // The server's own count of requests for the address shows the retries, since a failed download
  // leaves nothing to see in the window.
  ASSERT_TRUE(PumpUntil([&] {
    std::string hits;
    server_->Get("/_test/files/hits?path=/files/status/404", &hits);
    return hits == "4";
  }, std::chrono::seconds(20)));
  // Half a second more, so that a fifth attempt or a late bubble would be noticed.
  PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  std::string hits;
  server_->Get("/_test/files/hits?path=/files/status/404", &hits);
  EXPECT_EQ(hits, "4");
  wnd_->m_PaintManager.UpdateLayout();
  // Still the two scripted messages, x.jpg and the literal markup; none of the ignored or failed
  // ones added a bubble or a row.
  EXPECT_EQ(wnd_->conversation()->GetCount(), 4);
  EXPECT_EQ(Rows().size(), 4u);
  // By the naming rule above these would be the saved names, so their absence shows that no
  // leftover file stays behind.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "404.jpg"));
  EXPECT_FALSE(std::filesystem::exists(Folder() + "100.jpg"));

  wnd_->m_PaintManager.PaintNow();
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd_, "chat_wnd_received.png"));
}

TEST_F(ChatWndTest, StoredRowsShowAgainWithoutPoppingThePhrasesUp) {
  // The picture and the rows are in place before Open, because the window reads the store when it
  // starts. The copy carries the name a download would have given it, inside the course's folder.
  std::filesystem::create_directories(Folder());
  std::filesystem::copy_file(std::string(DEVSERVER_DATA_DIR) + "/www/chat/b.png", Folder() + "b.png.jpg");
  const std::wstring picture = L"/c[\"" + AnsiToWide(Folder() + "b.png.jpg") + L"\"]";
  ASSERT_TRUE(InsertChatRecord({"st", kCourse, L"a/b"}));
  ASSERT_TRUE(InsertChatRecord({"tc", kCourse, picture}));
  // A teacher's row naming a file outside the course's folder is text.
  ASSERT_TRUE(InsertChatRecord({"tc", kCourse, L"/c[\"/etc/hostname\"]"}));
  ASSERT_TRUE(InsertChatRecord({"st", "another", L"not this course"}));
  Open();
  // The phrases have to be there first. Without them the popup could not appear anyway, and
  // finding it hidden would prove nothing.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->quick_talk() != nullptr; }));
  wnd_->m_PaintManager.UpdateLayout();
  const std::vector<Bubble> bubbles = Bubbles();
  ASSERT_EQ(bubbles.size(), 3u);
  EXPECT_EQ(bubbles[0].kind, "text");
  EXPECT_EQ(bubbles[0].side, 0);
  EXPECT_EQ(bubbles[0].content, L"a/b");
  EXPECT_EQ(bubbles[1].kind, "picture");
  EXPECT_EQ(bubbles[1].side, 1);
  EXPECT_EQ(bubbles[2].kind, "text");
  EXPECT_EQ(bubbles[2].content, L"/c[\"/etc/hostname\"]");
  // Four rows were inserted, one of them for another course. A count above three would mean that
  // showing the history had stored it again.
  EXPECT_EQ(Rows().size(), 3u);  // not stored again
  // Well past the popup's second it stays hidden.
  PumpUntil([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_FALSE(IsWindowVisible(wnd_->quick_talk()->GetHWND()));
  wnd_->m_PaintManager.PaintNow();
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd_, "chat_wnd_history.png"));
}

TEST_F(ChatWndTest, WithoutHistoryThePhrasesPopUpAndPhraseThreeIsSent) {
  JoinZone("{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"王老师\"}\n");
  // The stand-in's own fixture has two phrases (the classroom library's tests read them).
  server_->Post("/_test/business/fail?path=/getQuickTalk&mode=reply&count=1",
                R"({"success":true,"msg":"","data":{"student":["老师，我听不见您说话","老师，我看不见课件",)"
                R"("老师，请再讲一遍","好的，我明白了","老师，请稍等一下"]}})");
  // Created hidden, so that waiting for the phrases does not use up the popup's second, which
  // starts with the first showing.
  Open(false);
  ASSERT_TRUE(PumpUntil([&] { return wnd_->quick_talk() != nullptr; }));
  HWND popup = wnd_->quick_talk()->GetHWND();
  // Hidden again before its second: no popup.
  wnd_->ShowWindow(true);
  // 300 ms shown and 1200 ms hidden make 1500 ms since the showing, well past the second. A timer
  // still running after the window was hidden would have shown the popup by now.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  wnd_->ShowWindow(false);
  PumpUntil([] { return false; }, std::chrono::milliseconds(1200));
  EXPECT_FALSE(IsWindowVisible(popup));

  // Taken before the window is shown, so the measured time cannot come out shorter than the real
  // delay. The 950 ms below leaves 50 ms for the timer's coarseness.
  const auto shown_at = std::chrono::steady_clock::now();
  wnd_->ShowWindow(true);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(popup) != FALSE; }, std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - shown_at, std::chrono::milliseconds(950));
  // The popup is placed from a point in the window's client area: 5 to the right of it and 160
  // above it, in screen coordinates.
  POINT at{14, 462};
  ClientToScreen(hwnd_, &at);
  RECT placed{};
  GetWindowRect(popup, &placed);
  EXPECT_EQ(placed.left, at.x + 5);
  EXPECT_EQ(placed.top, at.y - 160);
  // It follows the window.
  RECT own{};
  GetWindowRect(hwnd_, &own);
  // Same size, moved 30 to the right and 20 down. The point at is still the old one, so the
  // popup's left edge is expected at 5 + 30 = 35 from it.
  MoveWindow(hwnd_, own.left + 30, own.top + 20, own.right - own.left, own.bottom - own.top, TRUE);
  GetWindowRect(popup, &placed);
  EXPECT_EQ(placed.left, at.x + 35);

  // Controls are numbered from 1 and the reported position from 0: name3 is the third phrase, and
  // the usage event below carries pos "2".
  ASSERT_TRUE(kit_test::Click(wnd_->quick_talk(), L"name3"));
  ASSERT_TRUE(WaitSent(1));
  EXPECT_EQ(ChatSent()[0]["data"].asString(), Sent811(0, "老师，请再讲一遍"));
  EXPECT_FALSE(IsWindowVisible(popup));
  ASSERT_TRUE(report_test::WaitFor([&] { return !report_test::UsageEvents(*server_, "chat.quick_message.send").empty(); }));
  const Json::Value event = report_test::UsageEvents(*server_, "chat.quick_message.send").back();
  EXPECT_EQ(event["event_args"]["pos"].asString(), "2");
  EXPECT_EQ(event["event_args"]["cid"].asString(), kCourse);
  // The button toggles it.
  ASSERT_TRUE(kit_test::Click(wnd_, L"quick_reply"));
  EXPECT_TRUE(IsWindowVisible(popup));
  ASSERT_TRUE(kit_test::Click(wnd_, L"quick_reply"));
  EXPECT_FALSE(IsWindowVisible(popup));
}

TEST_F(ChatWndTest, TheAvatarReplyNamesTheTeacherAndBringsTheAvatars) {
  Open();
  // The two avatars are separate downloads, so both are waited for.
  ASSERT_TRUE(PumpUntil([&] {
    return !wnd_->student_avatar_file().empty() && !wnd_->teacher_avatar_file().empty();
  }, std::chrono::seconds(20)));
  EXPECT_EQ(kit_test::Text(wnd_, L"wnd_name"), L"王老师");
  // ".../avatar" is a PNG: renamed and used; ".png" is used as it is.
  EXPECT_EQ(wnd_->student_avatar_file(), Folder() + "avatar.png");
  EXPECT_TRUE(std::filesystem::exists(Folder() + "avatar.png"));
  EXPECT_EQ(wnd_->teacher_avatar_file(), Folder() + "teacher.png");
  Close();

  // No teacher name: the standing one; a GIF avatar is left unused.
  server_->Post("/_test/business/fail?path=/getAvatarAndName&mode=reply&count=1",
                "{\"success\":true,\"msg\":\"\",\"data\":{\"student_avatar\":\"" + server_->base_url() +
                    "/www/chat/gif/avatar\"}}");
  Open();
  ASSERT_TRUE(PumpUntil([&] { return kit_test::Text(wnd_, L"wnd_name") == L"Zorbel老师"; }));
  // The first window renamed its "avatar" to avatar.png, so a file with the bare name has to come
  // from this second download.
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(Folder() + "avatar") ; }, std::chrono::seconds(20)));
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  // The avatar.png of the first window is still in the folder; the student's avatar must stay
  // empty rather than fall back to it.
  EXPECT_EQ(wnd_->student_avatar_file(), "");
  Close();

  // Bad replies change nothing: no name, no avatar, no phrases. The last two
  // are avatar replies without a name, which gives the standing one.
  const struct {
    const char* reply;
    // The title expected after the reply. A teacher_name of the wrong type leaves it empty, while
    // an absent one gives the standing name.
    const wchar_t* name;
  } replies[] = {{"[1,2]", L""},
                 {"{\"success\":true,\"data\":{\"teacher_name\":5}}", L""},
                 {"{not json", L""},
                 {"{\"success\":true,\"data\":{\"student\":\"x\"}}", L"Zorbel老师"},
                 {"{\"success\":false}", L"Zorbel老师"}};
  for (const auto& r : replies) {
    const char* bad = r.reply;
    // Resets the request count, so the wait for two requests below refers to this round's window
    // and not to the one before.
    server_->Post("/_test/business/clear", "");
    server_->Post(std::string("/_test/business/fail?path=/getAvatarAndName&mode=reply&count=1"), bad);
    server_->Post(std::string("/_test/business/fail?path=/getQuickTalk&mode=reply&count=1"), bad);
    Open();
    ASSERT_TRUE(PumpUntil([&] {
      return report_test::GetJson(*server_, "/_test/business/received")["requests"].size() >= 2u;
    }));
    // The requests have been received, but their replies may still be on the way; this gives the
    // window time to handle them before checking that nothing changed.
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(kit_test::Text(wnd_, L"wnd_name"), r.name) << bad;
    EXPECT_EQ(wnd_->quick_talk(), nullptr) << bad;
    EXPECT_EQ(wnd_->student_avatar_file(), "") << bad;
    Close();
  }
}

TEST_F(ChatWndTest, PasteScrollScreenshotViewerAndClose) {
  JoinZone("{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"王老师\"}\n");
  Open();
  // 'V' with lParam 17 pastes the clipboard's text.
  const std::wstring copied = L"粘贴的字";
  // The clipboard requires movable memory, and the extra character is the terminating zero. Once
  // SetClipboardData has taken the block it belongs to the system, so it is not freed here.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (copied.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(block), copied.c_str(), (copied.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  wnd_->input()->SetFocus();
  SendMessageW(hwnd_, WM_KEYDOWN, 'V', 17);
  EXPECT_EQ(std::wstring(wnd_->input()->GetText().GetData()), copied);
  // The input box's menu: cut takes the selection, paste brings it back.
  auto menu = [&](const wchar_t* row) {
    // A bare control with the row's name stands for the clicked menu entry. SendNotify delivers at
    // once by default, so the local element is still alive while the window handles it.
    DuiLib::CControlUI element;
    element.SetName(row);
    wnd_->m_PaintManager.SendNotify(&element, DUI_MSGTYPE_MENU_MSG, 0, reinterpret_cast<LPARAM>(&element));
  };
  LRESULT ignored = 0;
  // 0 to -1 selects the whole text, which is what the cut then takes.
  wnd_->input()->TxSendMessage(EM_SETSEL, 0, -1, &ignored);
  menu(L"Menu_Cut");
  EXPECT_EQ(std::wstring(wnd_->input()->GetText().GetData()), L"");
  menu(L"Menu_Paste");
  EXPECT_EQ(std::wstring(wnd_->input()->GetText().GetData()), copied);
  wnd_->input()->SetText(L"");
  // Markup the image control hands over goes in and the box scrolls to its end.
  const std::wstring lines(120, L'字');
  IMAGEOLE_NOTIFY notify{};
  notify.hdr.hwndFrom = hwnd_;
  // The notification names its rich edit by the address of the text services. The markup pointer
  // is borrowed from a local string, which is enough because SendMessageW returns after the window
  // has handled it.
  notify.hdr.idFrom = reinterpret_cast<UINT_PTR>(wnd_->input()->GetTextServices());
  notify.hdr.code = IMAGEOLE_NOTIFY_INSERT;
  notify.markup = lines.c_str();
  SendMessageW(hwnd_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  EXPECT_EQ(std::wstring(wnd_->input()->GetText().GetData()), lines);
  LONG max = 0, pos = -1, page = 0;
  wnd_->input()->GetTextServices()->TxGetVScroll(nullptr, &max, &pos, &page, nullptr);
  // First make sure the text overflows the box. If it fitted, a position at the end would say
  // nothing about scrolling.
  EXPECT_GT(max, page);
  EXPECT_EQ(pos, max - page);
  wnd_->input()->SetText(L"");

  // Each message scrolls the list to its end six times, then the timer stops.
  for (int i = 0; i < 12; ++i) wnd_->AddChatMessage(L"第" + std::to_wstring(i) + L"条", i % 2 == 0, false, false);
  // The wait for 6 has to come first: the counter is also 0 before the timer has ticked, so
  // waiting for 0 alone could succeed at once.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->scroll_ticks() == 6; }));
  ASSERT_TRUE(PumpUntil([&] { return wnd_->scroll_ticks() == 0; }));
  // The twelve messages must overflow the list, or being at its end would be true without any
  // scrolling.
  EXPECT_GT(wnd_->conversation()->GetScrollRange().cy, 0);
  EXPECT_EQ(wnd_->conversation()->GetScrollPos().cy, wnd_->conversation()->GetScrollRange().cy);

  // The screenshot button waits for the capture's result.
  ASSERT_TRUE(kit_test::Click(wnd_, L"screenshot"));
  DuiLib::CControlUI* button = wnd_->m_PaintManager.FindControl(L"screenshot");
  EXPECT_FALSE(button->IsEnabled());
  ScreenShot* shot = ScreenShotTool::GetInstance()->GetScreenShot();
  ASSERT_NE(ScreenShotWindow(shot), nullptr);
  // A null region stands for a cancelled capture: the button comes back and no picture enters the
  // box.
  ScreenShotPick(shot, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return button->IsEnabled(); }));
  EXPECT_EQ(InputObjects(), 0);
  ASSERT_TRUE(kit_test::Click(wnd_, L"screenshot"));
  EXPECT_FALSE(button->IsEnabled());
  const RECT region{100, 80, 180, 140};
  // The picture is expected no sooner than about half a second after the pick; the 450 ms leaves
  // some room for the timer.
  const auto taken = std::chrono::steady_clock::now();
  ScreenShotPick(shot, &region);
  ASSERT_TRUE(PumpUntil([&] { return InputObjects() == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - taken, std::chrono::milliseconds(450));
  EXPECT_TRUE(button->IsEnabled());
  wnd_->input()->SetFocus();
  Enter();
  ASSERT_TRUE(WaitSent(1));
  // Index 0 is the screenshot, which also shows that the twelve messages added with both last
  // flags false did not go out.
  EXPECT_EQ(kavmo_test::ParseJson(ChatSent()[0]["data"].asString())["msg"]["type"].asInt(), 1);

  // A double click on the input box's picture opens its file with the shell.
  const std::string opened = root_->path() + "/opened.txt";
  const std::string bin = root_->path() + "/bin";
  std::filesystem::create_directories(bin);
  // A script in place of the desktop's opener writes its argument to a file, so the test can see
  // which path was handed to the shell.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << opened << "\n";
  chmod((bin + "/xdg-open").c_str(), 0755);
  // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
  const std::string path_before = getenv("PATH");
  // The script's folder comes first in the search path, ahead of an installed xdg-open.
  setenv("PATH", (bin + ":" + path_before).c_str(), 1);
  const std::wstring own = AnsiToWide(WritePng("own.png", 60, 40));
  wnd_->input()->SetFocus();
  InsertMarkupIntoRichEdit(wnd_->input(), L"/c[\"" + own + L"\"]");
  wnd_->m_PaintManager.PaintNow();
  IImageOle* image = testing_support::ImageObjectAt(wnd_->input(), 0);
  ASSERT_NE(image, nullptr);
  RECT object{};
  image->GetObjectRect(&object);
  // ImageObjectAt hands out a reference, which is given back as soon as the rectangle has been
  // read.
  image->Release();
  SendMessageW(hwnd_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM((object.left + object.right) / 2, (object.top + object.bottom) / 2));
  // The script runs as a process of its own, so its file is polled. The result is kept and checked
  // after PATH has been restored, so a failure here does not leave the changed path to later
  // tests.
  const bool shell_opened = PumpUntil([&] {
    std::ifstream in(opened);
    std::string line;
    return std::getline(in, line) && line == WideToUtf8(own);
  });
  setenv("PATH", path_before.c_str(), 1);
  EXPECT_TRUE(shell_opened);
  // Outside any picture nothing opens.
  SendMessageW(hwnd_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));

  // A picture bubble's click opens the viewer, the second reuses it.
  wnd_->AddChatMessage(L"/c[\"" + own + L"\"]", true, false, false);
  wnd_->m_PaintManager.UpdateLayout();
  DuiLib::CListUI* list = wnd_->conversation();
  DuiLib::CControlUI* bubble = wnd_->m_PaintManager.FindSubControlByName(list->GetItemAt(list->GetCount() - 1), L"chat_text");
  auto click = [&] {
    // The centre is worked out anew for each click, since scrolling or a new layout moves the
    // bubble.
    wnd_->m_PaintManager.UpdateLayout();
    const LPARAM at = kit_test::CentreOf(bubble);
    SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(hwnd_, WM_LBUTTONUP, 0, at);
  };
  SendMessageW(hwnd_, WM_TIMER, TIMER_CHAT_SCROLL, 0);  // the new bubble in view
  click();
  ASSERT_NE(wnd_->viewer(), nullptr);
  ui_view_picture* viewer = wnd_->viewer();
  HWND viewer_hwnd = viewer->GetHWND();
  EXPECT_TRUE(IsWindowVisible(viewer_hwnd));
  // Hidden, not closed, so the second click has to bring the same window back: both the pointer
  // and the handle must be unchanged.
  viewer->ShowWithChildren(false);
  click();
  EXPECT_EQ(wnd_->viewer(), viewer);
  EXPECT_TRUE(IsWindowVisible(viewer_hwnd));

  // Closing ends the viewer, a download under way and leaves the capture
  // tool: a later capture reaches nobody.
  wnd_->ReceiveChatMessage(kavmo_test::ParseJson(R"({"MsgType":811,"msg":{"msg":")" + server_->base_url() +
                                                 R"(/files/stall?seconds=3","role":0,"type":1,"uid":9001}})"));
  // Long enough for the download to begin, and far less than the 3 seconds it stalls, so the
  // window closes in the middle of it.
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  Close();
  EXPECT_FALSE(IsWindow(viewer_hwnd));
  // The capture tool outlives the window. Nothing is compared after this: the test passes if
  // delivering the cancelled capture and pumping messages for 200 ms does not touch the destroyed
  // window.
  ASSERT_TRUE(shot->Start(nullptr, 0));
  ScreenShotPick(shot, nullptr);
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
}

}  // namespace
