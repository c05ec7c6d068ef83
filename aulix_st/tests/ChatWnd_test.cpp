// The classroom chat, headless, in a test panel: bubble sizes as one table;
// typing, Return and the send button; the scroll ticks; messages through
// the stand-in's zone server both ways with their usage events and the
// message sound; received and own pictures with their downloads, uploads
// and the viewer; quick phrases; screenshots and drops into the send box;
// bubble text selected and copied; bad input; pictures of the bubbles.
#include <gtest/gtest.h>

#include <ImageOle.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aulix_st/tests/classroom_http_fixture.h"
#include "aulix_st/tests/window_support.h"
#include "BiReporter.h"
#include "common/chat/ChatPictureSize.h"
#include "common/chat/RichEditHelper.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/picture_file.h"
#include "testing/rich_edit_objects.h"
#include "testing/window_png.h"
#include "windows/PictureViewerWnd.h"
#include "windows/chat/ChatListItemNew.h"
#include "windows/chat/ChatWnd.h"

#include <win32/mmsystem.h>
#include <win32/ole.h>

using namespace DuiLib;

// The zone object belongs to the main program, which defines these; the
// chat only reads its publisher. The test program stands in for it.
ZoneWrapper::~ZoneWrapper() = default;
void ZoneWrapper::Init(int) {}
void ZoneWrapper::Stop() {}

namespace {

namespace fs = std::filesystem;

constexpr int kStudent = 5001, kTeacher = 9001;

TEST(ChatBubbles, SizesAsOneTable) {
  struct Text {
    int measured;
    SIZE item, text;
  };
  for (const Text& c : {Text{100, {224, 70}, {124, 36}}, Text{156, {224, 70}, {180, 36}},
                        Text{157, {224, 98}, {180, 68}}, Text{400, {224, 124}, {180, 94}}}) {
    SIZE item{}, text{};
    ChatListItemNew::SizeForText(c.measured, &item, &text);
    EXPECT_EQ(item.cx, c.item.cx) << c.measured;
    EXPECT_EQ(item.cy, c.item.cy) << c.measured;
    EXPECT_EQ(text.cx, c.text.cx) << c.measured;
    EXPECT_EQ(text.cy, c.text.cy) << c.measured;
  }
  struct Picture {
    int w, h;
    SIZE shown;
  };
  for (const Picture& c : {Picture{600, 300, {300, 150}}, Picture{300, 600, {150, 300}},
                           Picture{400, 400, {300, 300}}, Picture{200, 100, {200, 100}}, Picture{40, 40, {40, 40}}}) {
    const SIZE s = ChatPicListItem::FitPicture(c.w, c.h);
    EXPECT_EQ(s.cx, c.shown.cx) << c.w << "x" << c.h;
    EXPECT_EQ(s.cy, c.shown.cy) << c.w << "x" << c.h;
  }
  int row = 0, item = 0;
  ChatPictureHeights(40, true, &row, &item);
  EXPECT_EQ(item, 126);
  EXPECT_EQ(row, 80);
  ChatPictureHeights(40, false, &row, &item);
  EXPECT_EQ(item, 86);
  ChatPictureHeights(150, false, &row, &item);
  EXPECT_EQ(item, 196);
}

// The right panel's stand-in: a plain window the chat lives in.
class Panel : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"chat_test_panel"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return L"<Window size=\"480,664\"><VerticalLayout bkcolor=\"#FFFFFFFF\" /></Window>"; }
};

// The zone's messages for the student, kept for the test's thread.
class ChatSink : public kavmo_test::RecordingSink {};

class ChatTest : public classroom_test::ClassroomHttpTest {
 protected:
  static void SetUpTestSuite() {
    OleInitialize(nullptr);
    ASSERT_TRUE(RegisterOleControl(IMAGEOLE_LIBRARY));
  }
  static void TearDownTestSuite() { OleUninitialize(); }

  void SetUp() override {
    ClassroomHttpTest::SetUp();
    aulix_test::UseLibrarySkin();
    sound_ = root_.path() + "/played.wav";
    win32_SetSoundOutput({"test", win32_AudioEndpoint::kFile, sound_});
    BiReporter::GetInstance()->Start(server_.base_url() + "/event", kStudent, 1);

    kavmo_test::UseServer(server_);
    frame_ = Kavmo::create_zone_frame();
    ASSERT_NE(frame_, nullptr);
    ASSERT_EQ(frame_->Init(&sink_, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
    ASSERT_EQ(server_.Post("/_test/zone/scenario", "{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"Teacher\"}\n"), 200);
    ASSERT_EQ(frame_->JoinZone(kStudent, "room-1", "course-7", "{}", "Student", 7, 1), 0);
    ASSERT_EQ(sink_.WaitFor("connected").a, kStudent);
    zone_.zone_frame = frame_;
    zone_.publisher = new MessagePubliser(frame_, nullptr);

    ASSERT_NE(panel_.Create(nullptr, L"panel", WS_POPUP | WS_VISIBLE, 0, 100, 50, 480, 664), nullptr);
    chat_ = new aulix_test::Tracked<ChatWnd>(&deleted_, &zone_);
    chat_->room.tid = kTeacher;
    chat_->room.uid = kStudent;
    chat_->room.course_id = "C61";
    chat_->chat_data()->api = api_.get();
    hwnd_ = chat_->Create(panel_.GetHWND(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    ASSERT_NE(hwnd_, nullptr);
    MoveWindow(hwnd_, 0, 0, 480, 664, TRUE);
    kit_test::WaitPainted(hwnd_);
    ASSERT_NE(chat_->send_box(), nullptr);
    ASSERT_NE(chat_->send_box()->GetTextServices(), nullptr);
    // The names and phrases the window asked for at its first paint.
    ASSERT_TRUE(Pump([&] { return chat_->chat_data()->GetTeacherName() == "王老师"; }));
    ASSERT_TRUE(Pump([&] { return chat_->chat_data()->GetQuickTalks().size() == 2; }));
  }
  void TearDown() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    EXPECT_TRUE(Pump([&] { return deleted_; }));
    DestroyWindow(panel_.GetHWND());
    frame_->Stop();
    Kavmo::destroy_zone_frame();
    delete zone_.publisher;
    zone_.publisher = nullptr;
    BiReporter::GetInstance()->Stop();
    ClassroomHttpTest::TearDown();
  }

  static bool Pump(const std::function<bool()>& done) { return testing_support::PumpUntil(done, std::chrono::seconds(20)); }

  int Bubbles() { return chat_->bubbles()->GetCount(); }
  ChatListItemNew* TextBubble(int i) {
    return static_cast<ChatListItemNew*>(chat_->bubbles()->GetItemAt(i)->GetInterface(L"ChatListItemNew"));
  }
  ChatPicListItem* PictureBubble(int i) {
    CControlUI* item = chat_->bubbles()->GetItemAt(i);
    return item && std::wstring(item->GetClass()) == L"ChatPicListItem" ? static_cast<ChatPicListItem*>(item) : nullptr;
  }
  std::wstring BubbleText(int i, const wchar_t* name) {
    CControlUI* c = chat_->m_PaintManager.FindSubControlByName(chat_->bubbles()->GetItemAt(i), name);
    return c ? c->GetText().GetData() : L"<none>";
  }
  std::wstring Markup() {
    std::wstring m;
    RichEditToMarkup(chat_->send_box()->GetTextServices(), m);
    return m;
  }
  void Type(const std::wstring& text) {
    chat_->send_box()->SetFocus();
    for (wchar_t c : text) SendMessageW(hwnd_, WM_CHAR, c, 0);
  }
  void PressReturn() {
    SendMessageW(hwnd_, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(hwnd_, WM_CHAR, L'\r', 0);
    SendMessageW(hwnd_, WM_KEYUP, VK_RETURN, 0);
  }
  // The 811 texts the zone server took from the student, in order.
  std::vector<Json::Value> Sent811() { return kavmo_test::SentEntries(server_, 811); }

  // A message the scripted teacher sends now; the classroom's part of
  // handing message 811 to the chat is done here.
  void TeacherSends(const Json::Value& msg) {
    Json::Value line;
    line["message"]["MsgType"] = 811;
    line["message"]["msg"] = msg;
    ASSERT_EQ(server_.Post("/_test/zone/act?uid=" + std::to_string(kStudent), WriteJsonCompact(line)), 200);
    kavmo_test::Event e = sink_.WaitFor([&](const kavmo_test::Event& ev) {
      return ev.name == "message" && kavmo_test::ParseJson(ev.data)["msg"] == msg;
    });
    ASSERT_EQ(e.name, "message");
    const Json::Value m = kavmo_test::ParseJson(e.data)["msg"];
    chat_->OnRecvMessage(m["type"].asInt(), m["role"].asInt(), Utf8ToAnsi(m["msg"].asString()));
  }
  std::string Shot(const std::string& name) {
    kit_test::WaitPainted(hwnd_);
    RECT r{};
    GetWindowRect(hwnd_, &r);
    testing_support::WindowPixels pixels;
    EXPECT_TRUE(testing_support::ReadScreenPixels(r, &pixels));
    const std::string path = kit_test::ScreenshotPath(name);
    EXPECT_TRUE(testing_support::WritePng(pixels, path));
    return path;
  }

  std::string sound_;
  ChatSink sink_;
  Kavmo::IZoneFrame* frame_ = nullptr;
  ZoneWrapper zone_;
  Panel panel_;
  ChatWnd* chat_ = nullptr;
  HWND hwnd_ = nullptr;
  bool deleted_ = false;
};

TEST_F(ChatTest, TypedTextIsShownAndSentAsOneSlashAndReturnNeverReachesTheBox) {
  EXPECT_FALSE(aulix_test::Enabled(chat_, L"btnSend"));
  // The placeholder's words are no message.
  chat_->send_box()->SetText(L"请输入信息");
  EXPECT_FALSE(aulix_test::Enabled(chat_, L"btnSend"));
  chat_->send_box()->SetText(L"");
  Type(L"a/b");
  EXPECT_EQ(Markup(), L"a//b");
  EXPECT_TRUE(aulix_test::Enabled(chat_, L"btnSend"));
  PressReturn();
  EXPECT_EQ(chat_->send_box()->GetText().GetLength(), 0);
  EXPECT_FALSE(aulix_test::Enabled(chat_, L"btnSend"));
  ASSERT_EQ(Bubbles(), 1);
  ASSERT_NE(TextBubble(0), nullptr);
  EXPECT_EQ(BubbleText(0, L"chat_text"), L"a/b");
  EXPECT_EQ(BubbleText(0, L"name_label"), L"我");
  // Six scroll ticks, then the timer stops.
  EXPECT_TRUE(chat_->scrolling());
  ASSERT_TRUE(Pump([&] { return chat_->scroll_count() == ChatWnd::kScrollTicks; }));
  ASSERT_TRUE(Pump([&] { return !chat_->scrolling(); }));
  EXPECT_EQ(chat_->scroll_count(), 0);

  ASSERT_TRUE(Pump([&] { return Sent811().size() == 1; }));
  const Json::Value sent = Sent811()[0];
  EXPECT_EQ(sent["data"].asString(), "{\"MsgType\":811,\"msg\":{\"msg\":\"a/b\",\"role\":1,\"type\":0,\"uid\":5001}}\n");
  EXPECT_EQ(sent["receiver"].asInt(), kTeacher);
  ASSERT_TRUE(Pump([&] { return report_test::UsageEvents(server_, "v2_chat_send_text_success").size() == 1; }));

  // A lone slash and a "/c" that starts no picture are text, shown and sent.
  Type(L"/");
  ASSERT_TRUE(aulix_test::Click(chat_, L"btnSend"));
  Type(L"/cat");
  PressReturn();
  ASSERT_EQ(Bubbles(), 3);
  EXPECT_EQ(BubbleText(1, L"chat_text"), L"/");
  EXPECT_EQ(BubbleText(2, L"chat_text"), L"/cat");
  ASSERT_TRUE(Pump([&] { return Sent811().size() == 3; }));
  EXPECT_EQ(kavmo_test::ParseJson(Sent811()[1]["data"].asString())["msg"]["msg"], "/");
  EXPECT_EQ(kavmo_test::ParseJson(Sent811()[2]["data"].asString())["msg"]["msg"], "/cat");

  // The help prompt and empty texts add nothing.
  chat_->AddMessage(L"你遇到了什么问题？", 1, true);
  chat_->AddMessage(L"", 0, false);
  EXPECT_EQ(Bubbles(), 3);
  // A text too long to send is shown, and a notice says it was not sent.
  chat_->AddMessage(std::wstring(400, L'长'), 1, true);
  ASSERT_EQ(Bubbles(), 5);
  EXPECT_EQ(BubbleText(4, L"chat_text"), L"发送失败");
  EXPECT_EQ(BubbleText(4, L"name_label"), L"系统提示");
  EXPECT_EQ(Sent811().size(), 3u);

  // An emoticon object goes out, and shows, as its markup text.
  const std::string face = root_.path() + "/face.png";
  ASSERT_TRUE(testing_support::WriteTestPicture(face, 24, 24));
  Type(L"好");
  ASSERT_TRUE(InsertPicture(chat_->send_box(), ::Utf8ToWide(face)));
  ASSERT_TRUE(testing_support::SetObjectFace(chat_->send_box(), 0, 7));
  EXPECT_EQ(Markup(), L"好/f[\"007\"]");
  PressReturn();
  ASSERT_EQ(Bubbles(), 6);
  EXPECT_EQ(BubbleText(5, L"chat_text"), L"好/f[\"007\"]");
  ASSERT_TRUE(Pump([&] { return Sent811().size() == 4; }));
  EXPECT_EQ(kavmo_test::ParseJson(Sent811()[3]["data"].asString())["msg"]["msg"], "好/f[\"007\"]");
}

TEST_F(ChatTest, TheTeachersTextAndPictureArriveWithTheNameAndTheSound) {
  Json::Value text;
  text["type"] = 0;
  text["role"] = 0;
  text["uid"] = kTeacher;
  text["msg"] = "看第//3题/f[\"012\"]";
  TeacherSends(text);
  ASSERT_EQ(Bubbles(), 1);
  EXPECT_EQ(BubbleText(0, L"chat_text"), L"看第/3题/f[\"012\"]");  // an emoticon stays text
  EXPECT_EQ(BubbleText(0, L"name_label"), L"王老师");
  ASSERT_TRUE(Pump([&] { return !win32_SoundPlaying() && fs::exists(sound_) && fs::file_size(sound_) > 44; }));

  // Other senders by role; role 5 makes no bubble.
  chat_->AddMessage(L"家长好", 2, false);
  chat_->AddMessage(L"提示", -1, false);
  chat_->AddMessage(L"谁", 5, false);
  ASSERT_EQ(Bubbles(), 3);
  EXPECT_EQ(BubbleText(1, L"name_label"), L"家长");
  EXPECT_EQ(BubbleText(2, L"name_label"), L"系统提示");

  Json::Value picture = text;
  picture["type"] = 1;
  picture["msg"] = server_.base_url() + "/www/avatar.png";
  TeacherSends(picture);
  ASSERT_TRUE(Pump([&] { return Bubbles() == 4; }));
  ChatPicListItem* bubble = PictureBubble(3);
  ASSERT_NE(bubble, nullptr);
  const std::string saved = chat_->ChatFolder() + "/avatar.png.jpg";
  EXPECT_EQ(GetParentPath(chat_->ChatFolder()), NormalizePath(::WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))));
  EXPECT_TRUE(FileExists(saved));
  // Measured by its content, whatever its name says: 64 x 64.
  EXPECT_EQ(bubble->picture_button()->GetFixedWidth(), 64);
  EXPECT_EQ(bubble->picture_button()->GetFixedHeight(), 64);
  EXPECT_EQ(std::wstring(bubble->picture_button()->GetBkImage()), ::Utf8ToWide(saved));
  EXPECT_EQ(BubbleText(3, L"name_label"), L"王老师");
  EXPECT_EQ(bubble->GetFixedHeight(), 126);  // the row is never under 80 with the tip
  chat_->m_PaintManager.UpdateLayout();
  CControlUI* tip = chat_->m_PaintManager.FindSubControlByName(bubble, L"tip_text");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->IsVisible());
  Shot("chat_text_and_picture_bubbles");

  // A click opens the viewer; the next click shows the same one again.
  auto click_picture = [&] {
    SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, aulix_test::CentreOf(bubble->picture_button()));
    SendMessageW(hwnd_, WM_LBUTTONUP, 0, aulix_test::CentreOf(bubble->picture_button()));
  };
  chat_->bubbles()->EnsureVisible(3);
  chat_->m_PaintManager.UpdateLayout();
  click_picture();
  PictureViewerWnd* viewer = chat_->viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(IsWindowVisible(viewer->GetHWND()));
  EXPECT_EQ(viewer->displayer()->picture().Width(), 64);
  ASSERT_TRUE(aulix_test::Click(viewer, L"btnClose"));
  EXPECT_FALSE(IsWindowVisible(viewer->GetHWND()));
  click_picture();
  EXPECT_EQ(chat_->viewer(), viewer);
  EXPECT_TRUE(IsWindowVisible(viewer->GetHWND()));
}

TEST_F(ChatTest, OwnPicturesAreUploadedThenSentByTheirAddress) {
  const std::string file = root_.path() + "/shot.png";
  ASSERT_TRUE(testing_support::WriteTestPicture(file, 600, 300));
  ASSERT_TRUE(InsertPicture(chat_->send_box(), ::Utf8ToWide(file)));
  EXPECT_EQ(Markup(), L"/c[\"" + ::Utf8ToWide(file) + L"\"]");
  ASSERT_TRUE(aulix_test::Click(chat_, L"btnSend"));
  ASSERT_EQ(Bubbles(), 1);
  ASSERT_NE(PictureBubble(0), nullptr);
  EXPECT_EQ(BubbleText(0, L"name_label"), L"我");
  EXPECT_EQ(PictureBubble(0)->picture_button()->GetFixedWidth(), 300);
  EXPECT_EQ(PictureBubble(0)->picture_button()->GetFixedHeight(), 150);
  ASSERT_TRUE(Pump([&] { return Sent811().size() == 1; }));
  const Json::Value m = kavmo_test::ParseJson(Sent811()[0]["data"].asString())["msg"];
  EXPECT_EQ(m["type"].asInt(), 1);
  EXPECT_EQ(m["role"].asInt(), 1);
  EXPECT_EQ(m["msg"].asString().rfind(server_.base_url() + "/www/uploads/", 0), 0u) << m["msg"].asString();
  ASSERT_TRUE(Pump([&] { return report_test::UsageEvents(server_, "v2_chat_send_picture_success").size() == 1; }));
  bool chat_module = false;
  for (const Json::Value& entry : Received())
    if (entry["path"].asString() == "/commonUploadFile") chat_module = true;
  EXPECT_TRUE(chat_module);

  // A failed upload keeps the bubble and adds a notice instead of a message.
  FailOnce("/commonUploadFile", "error500");
  ASSERT_TRUE(InsertPicture(chat_->send_box(), ::Utf8ToWide(file)));
  PressReturn();
  ASSERT_TRUE(Pump([&] { return Bubbles() == 3; }));
  EXPECT_EQ(BubbleText(2, L"chat_text"), L"发送失败");
  EXPECT_EQ(Sent811().size(), 1u);
  Shot("chat_own_picture_and_notice");

  // A picture file dropped on the box becomes a picture object.
  RECT box = chat_->send_box()->GetPos();
  POINT at{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
  ClientToScreen(hwnd_, &at);
  // The image server takes the picture itself and refuses the box's own drop.
  win32_DropFiles(hwnd_, at, {::Utf8ToWide(file)});
  EXPECT_EQ(Markup(), L"/c[\"" + ::Utf8ToWide(file) + L"\"]");
}

TEST_F(ChatTest, QuickPhrasesToggleFollowTheWindowAndSend) {
  ASSERT_TRUE(aulix_test::Click(chat_, L"quick_reply"));
  QuickTalkWnd* popup = chat_->quick_talk();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(IsWindowVisible(popup->GetHWND()));
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT r{};
  GetWindowRect(popup->GetHWND(), &r);
  EXPECT_EQ(r.left, cursor.x + 5);
  EXPECT_EQ(r.top, cursor.y - 160);
  EXPECT_EQ(aulix_test::Text(popup, L"name1"), L"老师好");
  EXPECT_EQ(aulix_test::Text(popup, L"name2"), L"听不清楚");
  EXPECT_FALSE(aulix_test::Visible(popup, L"name3"));
  ASSERT_TRUE(aulix_test::Click(chat_, L"quick_reply"));
  EXPECT_FALSE(IsWindowVisible(popup->GetHWND()));
  ASSERT_TRUE(aulix_test::Click(chat_, L"quick_reply"));
  EXPECT_TRUE(IsWindowVisible(popup->GetHWND()));
  // It follows the chat window's moves, and hides when it loses activation.
  SetCursorPos(300, 400);
  MoveWindow(hwnd_, 10, 0, 480, 664, TRUE);
  GetWindowRect(popup->GetHWND(), &r);
  GetCursorPos(&cursor);
  EXPECT_EQ(r.left, cursor.x + 5);
  EXPECT_EQ(r.top, cursor.y - 160);
  SendMessageW(popup->GetHWND(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(IsWindowVisible(popup->GetHWND()));

  // Phrase 2 fills the box and goes out; one past the list does nothing.
  ASSERT_TRUE(aulix_test::Click(chat_, L"quick_reply"));
  ASSERT_TRUE(aulix_test::Click(popup, L"name2"));
  EXPECT_FALSE(IsWindowVisible(popup->GetHWND()));
  ASSERT_EQ(Bubbles(), 1);
  EXPECT_EQ(BubbleText(0, L"chat_text"), L"听不清楚");
  chat_->OnQuickTalk(3);
  chat_->OnQuickTalk(0);
  EXPECT_EQ(Bubbles(), 1);
  ASSERT_TRUE(Pump([&] { return Sent811().size() == 1; }));
  EXPECT_EQ(kavmo_test::ParseJson(Sent811()[0]["data"].asString())["msg"]["msg"], "听不清楚");
}

TEST_F(ChatTest, AScreenshotPastesItsPictureAndACancelledOneOnlyEnablesTheButton) {
  ScreenShot* shot = ScreenShotTool::GetInstance()->GetScreenShot();
  ASSERT_NE(shot, nullptr);
  // Cancelled: the button comes back, the box stays as it was.
  Type(L"x");
  ASSERT_TRUE(aulix_test::Click(chat_, L"screenshot"));
  EXPECT_FALSE(aulix_test::Enabled(chat_, L"screenshot"));
  ASSERT_TRUE(Pump([&] { return ScreenShotWindow(shot) != nullptr; }));
  ScreenShotPick(shot, nullptr);
  ASSERT_TRUE(Pump([&] { return aulix_test::Enabled(chat_, L"screenshot"); }));
  const ULONGLONG until = GetTickCount64() + 700;
  Pump([&] { return GetTickCount64() >= until; });
  EXPECT_EQ(Markup(), L"x");

  // Taken: 500 ms later the box holds the captured picture alone.
  ASSERT_TRUE(aulix_test::Click(chat_, L"screenshot"));
  ASSERT_TRUE(Pump([&] { return ScreenShotWindow(shot) != nullptr; }));
  const RECT region{120, 80, 220, 140};
  ScreenShotPick(shot, &region);
  ASSERT_TRUE(Pump([&] { return aulix_test::Enabled(chat_, L"screenshot"); }));
  ASSERT_TRUE(Pump([&] { return Markup().rfind(L"/c[\"", 0) == 0; }));
  const std::wstring path = ExtractMarkupPath(Markup().substr(2));
  int w = 0, h = 0;
  ASSERT_TRUE(ReadChatPictureSize(path, &w, &h));
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 60);
}

// A bubble's text is the kit's rich edit: it shows on the lines its size
// was made for, and the mouse selects it for a copy. Markup put into the
// send box scrolls it to its end.
TEST_F(ChatTest, BubbleTextIsSelectedAndCopiedAndTheSendBoxScrollsToItsEnd) {
  chat_->AddMessage(L"老师好，请看这里", 0, false);
  ASSERT_EQ(Bubbles(), 1);
  chat_->m_PaintManager.UpdateLayout();
  auto* text = static_cast<CRichEditUI*>(
      chat_->m_PaintManager.FindSubControlByName(chat_->bubbles()->GetItemAt(0), L"chat_text")->GetInterface(L"RichEdit"));
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->GetTextServices(), nullptr);
  LRESULT lines = 0;
  text->TxSendMessage(EM_GETLINECOUNT, 0, 0, &lines);
  EXPECT_EQ(lines, 1);
  const RECT r = text->GetTextRect();
  const int y = (r.top + r.bottom) / 2;
  SendMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(r.left + 1, y));
  SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 1, y));
  SendMessageW(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.right - 1, y));
  SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(r.right - 1, y));
  Shot("chat_bubble_text_selected");
  win32_SetKeyState(VK_CONTROL, true);
  SendMessageW(hwnd_, WM_KEYDOWN, 'C', 0);
  win32_SetKeyState(VK_CONTROL, false);
  std::wstring copied;
  ASSERT_TRUE(OpenClipboard(nullptr));
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    copied = static_cast<const wchar_t*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  EXPECT_EQ(copied, L"老师好，请看这里");
  EXPECT_EQ(BubbleText(0, L"chat_text"), L"老师好，请看这里");  // read-only: the keys changed nothing

  chat_->InsertMarkup(std::wstring(150, L'字'));
  LONG max = 0, pos = -1, page = 0;
  chat_->send_box()->GetTextServices()->TxGetVScroll(nullptr, &max, &pos, &page, nullptr);
  EXPECT_GT(max, page);
  EXPECT_EQ(pos, max - page);
  Shot("chat_send_box_scrolled");
}

TEST_F(ChatTest, BadInputAddsNoCrashAndNothingUnexpected) {
  const std::wstring outside = ::Utf8ToWide(root_.path() + "/secret.png");
  ASSERT_TRUE(testing_support::WriteTestPicture(root_.path() + "/secret.png", 40, 40));
  // Markup cut short and a picture outside the chat folder stay text.
  for (const std::string& msg :
       {std::string("/c[\"abc"), std::string("/c[\""), "/c[\"" + ::WideToUtf8(outside) + "\"]", std::string(100000, 'x')})
    chat_->OnRecvMessage(0, 0, msg);
  ASSERT_EQ(Bubbles(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_NE(TextBubble(i), nullptr) << i;
  EXPECT_EQ(BubbleText(2, L"chat_text"), L"/c[\"" + outside + L"\"]");
  // Addresses that are not http(s) are not fetched; a file that is no
  // picture makes a bubble without one; a download failing three times none.
  chat_->OnRecvMessage(1, 0, "file:///etc/passwd");
  chat_->OnRecvMessage(1, 0, server_.base_url() + "/www/agreements.html");
  ASSERT_TRUE(Pump([&] { return Bubbles() == 5; }));
  EXPECT_EQ(PictureBubble(4)->picture_button()->GetBkImage(), std::wstring());
  chat_->OnRecvMessage(1, 0, server_.base_url() + "/files/status/404");
  ASSERT_TRUE(Pump([&] { return Hits("/files/status/404") >= 3; }));
  const ULONGLONG until = GetTickCount64() + 300;
  Pump([&] { return GetTickCount64() >= until; });
  EXPECT_EQ(Bubbles(), 5);
}

}  // namespace
