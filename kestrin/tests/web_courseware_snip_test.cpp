// The courseware snapshot of popup browser windows in the real runtime
// under Xvfb: the page asks for captures through the bridge, the captures
// are made through the capture library's test control and uploaded to the
// stand-in's /uploadPicture, and the page gets HANDLE_SCREENSHOT: collected
// results in capture order, operation 5 at once, nothing for a cancel or a
// capture without an operation; the toast tells the upload's end; of two
// windows only the one that started a capture acts on it.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "chat/ScreenShotTool.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/web_browser_window_support.h"
#include "testing/report_test_support.h"

using web_test::Runtime;

namespace {

using browser_test::Access;
using browser_test::Heard;
using browser_test::HeardBrowser;

constexpr int kStudent = 7677;
const char kPage[] = "/browser/snip.html";
// Common start of the event names; Events() appends the rest, such as "view" or
// "insert_now.click".
const char kEvents[] = "slide.insert-resource.topic.choose_question.screenshot.";

class CoursewareSnapshot : public browser_test::BrowserWindowTest {
 protected:
  static void SetUpTestSuite() {
    SetHttpBaseUrl(Runtime::server()->base_url());
    g_course_info.upload_url = "uploadPicture";  // the init data's, under the base address
    g_user_info.uid = kStudent;
    ASSERT_TRUE(BiReporter::GetInstance().Start(Runtime::server()->base_url() + "/event?n=courseware_snip"));
  }
  static void TearDownTestSuite() { BiReporter::GetInstance().Stop(); }
  // Lets the tests compare Uploads() with absolute numbers.
  void SetUp() override { ASSERT_EQ(Runtime::server()->Post("/_test/business/clear", ""), 200); }

  HeardBrowser* OpenSnip(Heard** heard) {
    HeardBrowser* b = Open(kPage, 1, 480, 320, nullptr, heard);
    EXPECT_TRUE(b && (*heard)->WaitLine("ready"));
    // The captures are of the page, once it shows.
    EXPECT_TRUE(WaitUi([&] {
      // Forces a pending paint first, so the pixels read below are current.
      UpdateWindow(Access::View(b)->GetHWND());
      testing_support::WindowPixels px;
      // The width check keeps the probe at x = 150 inside the window, and the mask drops the alpha
      // byte before the colour is compared.
      return testing_support::ReadWindowPixels(Access::View(b)->GetHWND(), &px) && px.width > 200 &&
             (px.At(150, 150) & 0xFFFFFF) == 0x30A050;
    }));
    return b;
  }
  void Page(WebBrowser* b, const std::string& script) {
    // Returns before the script has had its effect, so callers wait for an answer, a toast or the
    // capture window.
    OnUi([&] { Access::View(b)->ExecuteJavaScript(script); });
  }
  // The page asks for a capture ("" : without an operation); the user
  // takes the region, or cancels with none.
  void Capture(WebBrowser* b, const std::string& operation, const RECT* region) {
    // Successive captures end with the same text, so an old toast would satisfy the next WaitToast
    // straight away.
    OnUi([&] { ToastText(b) = L""; });
    // The operation is pasted in as a script literal: "3" reaches the page as the number 3, not as
    // a string.
    Page(b, "jvs.sendMessage('SEND_PLAYER_EVENT', 'startScreenshot'" + (operation.empty() ? "" : ", " + operation) + ")");
    ScreenShot* shot = ScreenShotTool::GetInstance()->GetScreenShot();
    // The script runs later, so a region can be picked only once the capture window exists. A
    // failed assertion here leaves Capture, not the calling test.
    ASSERT_TRUE(WaitUi([&] { return ScreenShotWindow(shot) != nullptr; }));
    OnUi([&] { ScreenShotPick(shot, region); });
  }
  // The toast's text, read and written on the UI thread.
  struct ToastRef {
    WebBrowser* b;
    ToastRef& operator=(const std::wstring& text) {
      Tip(b)->SetText(text.c_str());
      return *this;
    }
    bool operator==(const std::wstring& text) const { return Tip(b)->GetText() == text.c_str(); }
  };
  static DuiLib::CControlUI* Tip(WebBrowser* b) { return Access::Toast(b)->m_PaintManager.FindControl(L"tip"); }
  ToastRef ToastText(WebBrowser* b) { return ToastRef{b}; }
  bool WaitToast(WebBrowser* b, const std::wstring& text) {
    return WaitUi([&] { return ToastText(b) == text; });
  }
  // The page's HANDLE_SCREENSHOT values, in order.
  std::vector<Json::Value> Answers(Heard& heard) {
    std::vector<Json::Value> out;
    std::lock_guard<std::mutex> g(heard.signal.lock());
    for (const std::string& l : heard.lines) {
      const std::string prefix = "zbl HANDLE_SCREENSHOT ";
      // Keeps only lines that begin with the prefix. A null value is pushed too, so an empty
      // result still counts as an answer.
      if (l.rfind(prefix, 0) != 0) continue;
      Json::Value v;
      json_read::Parse(l.substr(prefix.size()), &v);
      out.push_back(v);
    }
    return out;
  }
  // The count is the total since the page opened, not the number of new answers, which is why the
  // tests pass 1, 2, 3 and so on.
  bool WaitAnswers(Heard& heard, size_t count) {
    return WaitUi([&] { return Answers(heard).size() >= count; });
  }
  static int Uploads() {
    const Json::Value all = report_test::GetJson(*Runtime::server(), "/_test/business/received");
    int n = 0;
    // Adds 1 for each request to that path, whatever the reply was, so failed uploads count as
    // well.
    for (const Json::Value& r : all["requests"]) n += r["path"].asString() == "/uploadPicture";
    return n;
  }
  static std::vector<Json::Value> Events(const std::string& name) {
    return report_test::UsageEvents(*Runtime::server(), kEvents + name);
  }
  static std::vector<std::string> Captures() {
    std::vector<std::string> out;
    // The folder must exist, because directory_iterator throws when it cannot open it.
    for (const auto& e : std::filesystem::directory_iterator(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"))))
      out.push_back(e.path().string());
    return out;
  }
  // The width and height of the PNG the stand-in keeps at `url`.
  static std::pair<int, int> PictureSize(const std::string& url) {
    std::string picture;
    // The url must start with the base address, which is cut off for the request. The size check
    // covers the 24 bytes read below, and any failure gives 0 x 0, which matches no expected size.
    if (Runtime::server()->Get(url.substr(Runtime::server()->base_url().size()), &picture) != 200 ||
        picture.size() < 24 || picture.compare(1, 3, "PNG") != 0)
      return {0, 0};
    // Big-endian: the bytes 0, 0, 0, 100 give 100. The casts keep bytes above 127 from turning
    // negative.
    auto be32 = [&](size_t at) {
      return static_cast<int>(static_cast<unsigned char>(picture[at]) << 24 | static_cast<unsigned char>(picture[at + 1]) << 16 |
                              static_cast<unsigned char>(picture[at + 2]) << 8 | static_cast<unsigned char>(picture[at + 3]));
    };
    // In a PNG the width starts at byte 16 and the height at byte 20.
    return {be32(16), be32(20)};
  }
};

// The two regions differ in size so that a picture can be traced back to its capture.
const RECT kWide{20, 20, 120, 80};    // 100 x 60
const RECT kSmall{30, 30, 70, 60};    // 40 x 30

TEST_F(CoursewareSnapshot, InsertNowCapturesAreCollectedInOrderAndFiveAnswersAtOnce) {
  Heard* page = nullptr;
  HeardBrowser* b = OpenSnip(&page);
  ASSERT_TRUE(b);
  // Events of earlier tests may still be there, so later checks compare against these starting
  // counts.
  const size_t views = Events("view").size(), nows = Events("insert_now.click").size();

  Capture(b, "3", &kWide);
  ASSERT_TRUE(WaitToast(b, L"插入成功"));
  Capture(b, "3", &kSmall);
  // Waiting for each toast means both uploads are over before the results are requested.
  ASSERT_TRUE(WaitToast(b, L"插入成功"));
  EXPECT_EQ(Uploads(), 2);
  Page(b, "jvs.sendMessage('SEND_PLAYER_EVENT', 'getScreenshotResult')");
  ASSERT_TRUE(WaitAnswers(*page, 1));
  const Json::Value results = Answers(*page)[0];
  ASSERT_TRUE(results.isArray());
  ASSERT_EQ(results.size(), 2u);
  for (const Json::Value& r : results) {
    // getMemberNames returns sorted names, so this also rules out extra members.
    EXPECT_EQ(r.getMemberNames(), (std::vector<std::string>{"operate", "url"}));
    // Operation 3 is passed back to the page as operate 1.
    EXPECT_EQ(r["operate"].asInt(), 1);
  }
  EXPECT_EQ(PictureSize(results[0]["url"].asString()), std::make_pair(100, 60)) << "capture order";
  EXPECT_EQ(PictureSize(results[1]["url"].asString()), std::make_pair(40, 30));
  Page(b, "jvs.sendMessage('SEND_PLAYER_EVENT', 'getScreenshotResult')");
  ASSERT_TRUE(WaitAnswers(*page, 2));
  EXPECT_TRUE(Answers(*page)[1].isNull()) << "emptied by the first request";

  // Operation 5: the address at once, never collected.
  Capture(b, "5", &kWide);
  // No result was requested this time: the third answer comes from the capture itself, and is a
  // single object instead of an array.
  ASSERT_TRUE(WaitAnswers(*page, 3));
  const Json::Value at_once = Answers(*page)[2];
  EXPECT_EQ(at_once.getMemberNames(), std::vector<std::string>{"url"});
  EXPECT_EQ(PictureSize(at_once["url"].asString()), std::make_pair(100, 60));
  ASSERT_TRUE(WaitToast(b, L"插入成功"));
  Page(b, "jvs.sendMessage('SEND_PLAYER_EVENT', 'getScreenshotResult')");
  ASSERT_TRUE(WaitAnswers(*page, 4));
  EXPECT_TRUE(Answers(*page)[3].isNull());

  // Operation 4 is collected with operate 2.
  Capture(b, "4", &kSmall);
  ASSERT_TRUE(WaitToast(b, L"插入成功"));
  Page(b, "jvs.sendMessage('SEND_PLAYER_EVENT', 'getScreenshotResult')");
  ASSERT_TRUE(WaitAnswers(*page, 5));
  ASSERT_EQ(Answers(*page)[4].size(), 1u);
  EXPECT_EQ(Answers(*page)[4][0]["operate"].asInt(), 2);

  EXPECT_TRUE(Captures().empty()) << "each capture is removed once uploaded";
  // Events arrive on their own time, so the test waits for this one before it compares exact
  // counts.
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("insert_new.click").size() >= 1; }));
  // Four captures were started: two with operation 3, one with 5 and one with 4.
  EXPECT_EQ(Events("view").size(), views + 4);
  EXPECT_EQ(Events("insert_now.click").size(), nows + 2);
  for (const char* name : {"view", "insert_now.click", "insert_new.click"})
    for (const Json::Value& e : Events(name)) EXPECT_EQ(e["event_args"]["uid"].asString(), std::to_string(kStudent));
}

TEST_F(CoursewareSnapshot, NoOperationACancelAndFailedUploadsSendNothing) {
  Heard* page = nullptr;
  HeardBrowser* b = OpenSnip(&page);
  ASSERT_TRUE(b);
  const size_t cancels = Events("cancel").size();

  // Without an operation: captured, not uploaded, the file not kept.
  Capture(b, "", &kWide);
  // This capture gives neither toast nor answer, so its end shows only in the closed window and
  // the empty folder.
  ASSERT_TRUE(WaitUi([&] { return Captures().empty() && ScreenShotWindow(ScreenShotTool::GetInstance()->GetScreenShot()) == nullptr; }));
  // A cancel: only its event.
  Capture(b, "3", nullptr);
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("cancel").size() > cancels; }));
  EXPECT_EQ(Events("cancel").back()["event_args"]["uid"].asString(), std::to_string(kStudent));
  // Covers both captures above, the one without an operation and the cancelled one.
  EXPECT_EQ(Uploads(), 0);

  // A refused upload, a reply that is not JSON, one without the address.
  const struct {
    const char* mode;
    const char* body;
  } failures[] = {{"refuse", ""}, {"not_json", ""}, {"reply", R"({"success":true,"msg":"","data":{}})"}};
  int uploads = 0;
  for (const auto& f : failures) {
    SCOPED_TRACE(f.mode);
    // count=1 arms a single failure, so each round has to set its own.
    ASSERT_EQ(Runtime::server()->Post(std::string("/_test/business/fail?path=/uploadPicture&count=1&mode=") + f.mode,
                                      f.body),
              200);
    Capture(b, "5", &kWide);
    ASSERT_TRUE(WaitToast(b, L"截图上传失败"));
    // The failed request is still received, so the total goes 1, 2, 3; a retry would push it
    // higher.
    EXPECT_EQ(Uploads(), ++uploads);
  }
  Page(b, "jvs.sendMessage('SEND_PLAYER_EVENT', 'getScreenshotResult')");
  ASSERT_TRUE(WaitAnswers(*page, 1));
  // Operation 5 would have answered without being asked, so the single answer must belong to the
  // request just made.
  EXPECT_EQ(Answers(*page).size(), 1u) << "nothing was answered at once";
  EXPECT_TRUE(Answers(*page)[0].isNull());
  // The files are removed after a failed upload as well.
  EXPECT_TRUE(Captures().empty());
}

TEST_F(CoursewareSnapshot, OnlyTheWindowThatStartedACaptureUploadsAndAnswers) {
  Heard *first = nullptr, *second = nullptr;
  HeardBrowser* a = OpenSnip(&first);
  HeardBrowser* b = OpenSnip(&second);
  ASSERT_TRUE(a && b);
  // Capture clears only the toast of the window it is given, so the other one is cleared by hand
  // to make the later check meaningful.
  OnUi([&] { ToastText(b) = L""; });
  Capture(a, "3", &kWide);
  ASSERT_TRUE(WaitToast(a, L"插入成功"));
  EXPECT_EQ(Uploads(), 1);
  OnUi([&] { EXPECT_TRUE(ToastText(b) == L""); });
  Page(b, "jvs.sendMessage('SEND_PLAYER_EVENT', 'getScreenshotResult')");
  Page(a, "jvs.sendMessage('SEND_PLAYER_EVENT', 'getScreenshotResult')");
  // Waiting for both answers matters: the second window must really reply with null, not just stay
  // silent.
  ASSERT_TRUE(WaitAnswers(*first, 1) && WaitAnswers(*second, 1));
  EXPECT_EQ(Answers(*first)[0].size(), 1u);
  EXPECT_TRUE(Answers(*second)[0].isNull());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
