// The courseware snapshot in the real runtime under Xvfb: a classroom web
// view on a stand-in page that reports every zbl_bridge.sendMessage it
// gets, captures made and completed through the capture library, uploads
// to the stand-in's commonUploadFile and their replies: results collected
// in reply order, operation 5 answered at once, failed and bad replies
// dropped, a cancel, another component's failed reply, and two tools of
// which only the one that started a capture acts on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "HttpHandler1V1Impl.h"
#include "chat/ScreenShotTool.h"
#include "classroom_http_fixture.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/report_test_support.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/web_browser_fixture.h"
#include "tools/CourseWareSnip.h"
#include "counted_view.h"
#include "web/WebView.h"

using web_test::Runtime;

namespace {

using report_test::LogLines;

using web_test::CountedView;
using web_test::g_views_alive;

// Drives CourseWareSnip from a capture to the message the page gets, and checks both ends. Capture
// starts a tool on the UI thread and picks a region; the upload runs through RequestClient and
// api_, and its reply is heard by the tools and by watcher_. Page, the view's delegate, keeps what
// the tool then sends to the page as PageMessage entries. They are written on one thread and read
// on another, so access goes through the signal. Tests wait for the watcher before asking a tool
// for its results, and stop the client where they must show that nothing more comes.
struct PageMessage {
  std::string name;
  Json::Value value;
};

// What the page received, from the runtime's thread.
class Page : public WebView::Delegate {
 public:
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    // One argument is enough here because READY comes alone; the ZBL branch below asks for its
    // three arguments itself.
    if (name != "sendMessage" || !args || args->GetSize() < 1) return;
    const std::string kind = args->GetString(0).ToString();
    signal.Update([&] {
      if (kind == "READY") ready = true;
      if (kind != "ZBL" || args->GetSize() < 3) return;
      // A ZBL call carries the message name second and its value third, as JSON text. The value
      // starts out null, and a tool with nothing to hand over is expected to produce null as well.
      PageMessage m{args->GetString(1).ToString(), Json::Value()};
      json_read::Parse(args->GetString(2).ToString(), &m.value);
      messages.push_back(m);
    });
  }
  // The value of the n-th message (counting from 1), once it came.
  bool WaitMessage(size_t n, PageMessage* out) {
    // The lock is taken again after the wait. That is harmless because messages only grows, so
    // entry n - 1 stays where it was. Passing 0 for n would index before the start.
    if (!signal.WaitFor([&] { return messages.size() >= n; })) return false;
    std::lock_guard<std::mutex> g(signal.lock());
    *out = messages[n - 1];
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(signal.lock());
    return messages.size();
  }

  // Guards ready and messages, and wakes the waits on them.
  cef_testing::Signal signal;
  bool ready = false;
  std::vector<PageMessage> messages;
};

class CoursewareSnipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client comes before the handler and the tools, and it outlives the test body unless a
    // test stops it early.
    RequestClient = httpclientDll::Create(HttpClientTvr::GetInstance(), 8);
    api_.reset(CreateHttpHandler1V1Impl(HttpHandlerConfig{"Cookie: tavrin_session=s",
                                                          Runtime::server()->base_url() + "/", "Host:127.0.0.1"}));
    ASSERT_EQ(Runtime::server()->Post("/_test/business/clear", ""), 200);
    ui_.Run([&] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = L"courseware_snip_test_owner";
      RegisterClassExW(&wc);
      owner_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 320, nullptr, nullptr,
                               nullptr, nullptr);
      // Held by a plain pointer that TearDown never deletes: the view frees itself after its
      // window and browser are gone.
      view_ = new CountedView(&page_, Runtime::server()->base_url() + "/classroom/snip.html");
      view_->Create(owner_, L"", WebView::kChildStyle, 0);
      MoveWindow(view_->GetHWND(), 0, 0, 480, 320, TRUE);
      // The tool is made on the UI thread and, in TearDown, destroyed there too. It borrows api_
      // and the view without owning either.
      snip_ = std::make_unique<CourseWareSnip>();
      snip_->http_api = api_.get();
      snip_->web_view = view_;
    });
    ASSERT_TRUE(page_.signal.WaitFor([&] { return page_.ready; }));
    // The captures are of the page, once it shows.
    ASSERT_TRUE(testing_support::PumpUntil(
        [&] {
          testing_support::WindowPixels px;
          // The point (60, 40) lies inside the region Capture picks, x 20 to 120 and y 20 to 80.
          // The mask drops the top byte, so only the colour is compared.
          return testing_support::ReadWindowPixels(owner_, &px) && (px.At(60, 40) & 0xFFFFFF) == 0x30A050;
        },
        std::chrono::seconds(30)));
    // Registered after the tools, so it hears each reply after them.
    watcher_ = std::make_unique<classroom_test::Watcher>();
    imgtmp_ = NormalizePath(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/")));
  }
  void TearDown() override {
    // Queued requests are delivered while the watcher and the tools still exist to hear them; only
    // then are those taken apart.
    StopClient();
    watcher_.reset();
    ui_.Run([&] {
      other_.reset();
      snip_.reset();
      DestroyWindow(owner_);
    });
    // The views hold page_ as their delegate, so they have to be gone before the fixture's members
    // are destroyed.
    EXPECT_TRUE(testing_support::PumpUntil([] { return g_views_alive == 0; }, std::chrono::seconds(30)));
  }
  // Performs and delivers every request still queued, then stops.
  void StopClient() {
    // The pointer is cleared afterwards, so a test may stop the client to get a final count of
    // replies and TearDown's own call then does nothing.
    if (RequestClient) httpclientDll::Destroy(RequestClient);
    RequestClient = nullptr;
  }

  // One capture of a region of the screen, taken (or cancelled) as the
  // user would.
  void Capture(CourseWareSnip* tool, int operation, bool cancel = false) {
    ui_.Run([&] {
      ASSERT_TRUE(tool->StartScreenshot(operation));
      // The region is 100 wide and 60 high, the size the first test reads back from the uploaded
      // picture. A null region stands for the cancel.
      const RECT region{20, 20, 120, 80};
      ScreenShotPick(ScreenShotTool::GetInstance()->GetScreenShot(), cancel ? nullptr : &region);
    });
  }
  void FailNext(const std::string& mode, const std::string& body = "") {
    // With count=1 the failure is used up by the next upload, so later ones succeed unless this is
    // called again.
    ASSERT_EQ(Runtime::server()->Post("/_test/business/fail?path=/commonUploadFile&mode=" + mode + "&count=1", body),
              200);
  }
  std::vector<std::string> Captures() const {
    std::vector<std::string> names;
    // Only names that begin with screenshot_ count, so another component's picture in the same
    // folder is not taken for a leftover capture. The folder must exist, as the iterator throws
    // otherwise.
    for (const auto& e : std::filesystem::directory_iterator(imgtmp_))
      if (e.path().filename().string().rfind("screenshot_", 0) == 0) names.push_back(e.path().string());
    return names;
  }
  static std::string UrlOf(const httpclientDll::Response& reply) {
    Json::Value body;
    json_read::Parse(reply.body, &body);
    // A reply without the address yields an empty string, since a missing member reads as null.
    return body["data"]["url"].asString();
  }

  testing_support::UiThread ui_;
  HWND owner_ = nullptr;
  WebView* view_ = nullptr;
  Page page_;
  std::unique_ptr<HttpHandler1V1Impl> api_;
  std::unique_ptr<CourseWareSnip> snip_, other_;
  std::unique_ptr<classroom_test::Watcher> watcher_;
  std::string imgtmp_;
};

TEST_F(CoursewareSnipTest, CapturesOfThreeAndFourAreCollectedInReplyOrder) {
  for (int operation : {3, 3, 4}) Capture(snip_.get(), operation);
  ASSERT_TRUE(watcher_->WaitReplies(3));
  std::vector<int> operates;
  std::vector<std::string> urls;
  for (size_t i = 0; i < 3; ++i) {
    const httpclientDll::Response reply = watcher_->Reply(i);
    EXPECT_EQ(reply.name, "commonUploadFile");
    EXPECT_EQ(reply.tag, "courseware_snip_module");
    EXPECT_EQ(reply.code, 200);
    // The low byte of the request id carries the operation, and the page is told that number less
    // 2: operation 3 becomes 1 and operation 4 becomes 2.
    operates.push_back((reply.id & 0xFF) - 2);
    urls.push_back(UrlOf(reply));
    // The stand-in keeps what was uploaded: the 100 x 60 capture.
    std::string picture;
    // The address without the server's base is the path Get expects.
    ASSERT_EQ(Runtime::server()->Get(urls.back().substr(Runtime::server()->base_url().size()), &picture), 200);
    ASSERT_GE(picture.size(), 24u);
    EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
    // A PNG's width and height follow its 8-byte signature and the 8 bytes of chunk length and
    // type, each as four big-endian bytes: 0x64 is 100 and 0x3c is 60. The length is given because
    // the literal holds zero bytes.
    EXPECT_EQ(picture.substr(16, 8), std::string("\0\0\0\x64\0\0\0\x3c", 8));
    if (i == 0) {
      const std::string shot = testing::TempDir() + "courseware_snip_upload.png";
      std::ofstream(shot, std::ios::binary) << picture;
      std::printf("screenshot: %s\n", shot.c_str());
    }
  }
  // Sorted because the three uploads may be answered in any order; the order itself is checked
  // below against the watcher's.
  std::sort(operates.begin(), operates.end());
  EXPECT_EQ(operates, (std::vector<int>{1, 1, 2}));
  EXPECT_TRUE(Captures().empty()) << "each capture is removed once uploaded";

  snip_->ReplyScreenshotResult(view_);
  PageMessage m;
  ASSERT_TRUE(page_.WaitMessage(1, &m));
  EXPECT_EQ(m.name, "HANDLE_SCREENSHOT");
  ASSERT_TRUE(m.value.isArray());
  ASSERT_EQ(m.value.size(), 3u);
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    const httpclientDll::Response reply = watcher_->Reply(i);
    EXPECT_EQ(m.value[i]["operate"].asInt(), (reply.id & 0xFF) - 2) << i;
    EXPECT_EQ(m.value[i]["url"].asString(), UrlOf(reply)) << i;
  }
  // Handing the results over empties the collection, so a second request gets null instead of the
  // same three entries.
  snip_->ReplyScreenshotResult(view_);
  ASSERT_TRUE(page_.WaitMessage(2, &m));
  EXPECT_TRUE(m.value.isNull());
}

TEST_F(CoursewareSnipTest, FiveIsAnsweredAtOnceAndOtherOperationsUploadNothing) {
  // Operation 2 goes first and should leave no trace, so the single reply awaited next has to
  // belong to operation 5.
  Capture(snip_.get(), 2);
  Capture(snip_.get(), 5);
  ASSERT_TRUE(watcher_->WaitReplies(1));
  PageMessage m;
  ASSERT_TRUE(page_.WaitMessage(1, &m));
  EXPECT_EQ(m.name, "HANDLE_SCREENSHOT");
  // The immediate answer is an object with the address alone, not an array, and it has no operate
  // member.
  EXPECT_EQ(m.value.getMemberNames(), std::vector<std::string>{"url"});
  EXPECT_EQ(m.value["url"].asString(), UrlOf(watcher_->Reply(0)));
  snip_->ReplyScreenshotResult(view_);
  ASSERT_TRUE(page_.WaitMessage(2, &m));
  EXPECT_TRUE(m.value.isNull()) << "the answer at once is not kept";
  // Only with the client stopped is the count final; before that, an upload from operation 2 could
  // still be on its way.
  StopClient();
  EXPECT_EQ(watcher_->Replies(), 1u);
  EXPECT_TRUE(Captures().empty()) << "the capture of operation 2 is not kept either";
}

TEST_F(CoursewareSnipTest, AViewTakenBackGetsNoAnswer) {
  // Another view's leaving does not take this one.
  snip_->ForgetView(reinterpret_cast<WebView*>(&page_));
  EXPECT_EQ(snip_->web_view.load(), view_);
  snip_->ForgetView(view_);
  EXPECT_EQ(snip_->web_view.load(), nullptr);
  // Without a view the capture is still uploaded and answered with 200; only the message to the
  // page is left out.
  Capture(snip_.get(), 5);
  ASSERT_TRUE(watcher_->WaitReplies(1));
  EXPECT_EQ(watcher_->Reply(0).code, 200);
  // The watcher hears a reply after the tool, which has dropped it: the
  // page's first message is the empty collection asked for now.
  snip_->ReplyScreenshotResult(view_);
  PageMessage m;
  ASSERT_TRUE(page_.WaitMessage(1, &m));
  EXPECT_TRUE(m.value.isNull());
}

TEST_F(CoursewareSnipTest, FailedAndBadRepliesAreDropped) {
  LogLines lines("CourseWareSnip.cpp");
  const struct {
    const char* mode;
    const char* body;
    int operation;
  } cases[] = {
      {"reply", R"({"success":false,"msg":"上传失败","data":{"url":"http://x/y.png"}})", 3},
      {"not_json", "", 4},
      {"error500", "", 4},
      {"reply", R"({"success":true,"msg":"","data":{}})", 5},  // no address
      {"reply", R"(["success",true])", 3},
  };
  size_t replies = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    FailNext(c.mode, c.body);
    Capture(snip_.get(), c.operation);
    // One failure at a time: the stand-in keeps one per path.
    ASSERT_TRUE(watcher_->WaitReplies(++replies));
  }
  snip_->ReplyScreenshotResult(view_);
  PageMessage m;
  ASSERT_TRUE(page_.WaitMessage(1, &m));
  EXPECT_TRUE(m.value.isNull());
  // The one message is the null just asked for, so none of the five replies got through.
  EXPECT_EQ(page_.Count(), 1u) << "operation 5 without an address sent nothing";
  EXPECT_EQ(lines.Starting("upload local picture:上传失败").size(), 1u);
  EXPECT_EQ(lines.Starting("resource download failed! code :500 msg: ").size(), 1u);
  // The local files are removed even though their uploads failed.
  EXPECT_TRUE(Captures().empty());
}

TEST_F(CoursewareSnipTest, ACancelOrACaptureWithoutAFileUploadsNothing) {
  LogLines lines("CourseWareSnip.cpp");
  Capture(snip_.get(), 3, true);
  ASSERT_TRUE(report_test::WaitFor([&] { return !lines.Starting("截图取消").empty(); }));
  EXPECT_EQ(lines.Starting("success: 0 op: 3").size(), 1u);

  // A capture library that reports success without a file.
  ui_.Run([&] { ASSERT_TRUE(snip_->StartScreenshot(4)); });
  // Called directly with a null buffer and length 0, in place of the library's own completion,
  // which cannot be made to report this.
  ScreenShotTool::GetInstance()->OnCaptureComplete(true, 4, nullptr, 0);
  EXPECT_EQ(lines.Starting("success: 1 op: 4").size(), 1u);
  // The real result that follows is no longer awaited.
  ui_.Run([&] {
    const RECT region{20, 20, 120, 80};
    ScreenShotPick(ScreenShotTool::GetInstance()->GetScreenShot(), &region);
  });
  StopClient();
  EXPECT_EQ(watcher_->Replies(), 0u);
  // One line from the cancel and one from the call made by hand. A third would mean the late pick
  // was still treated as this tool's capture.
  EXPECT_EQ(lines.Starting("success: ").size(), 2u);
}

TEST_F(CoursewareSnipTest, AnotherComponentsFailedReplyIsLoggedToo) {
  LogLines lines("CourseWareSnip.cpp");
  const std::string picture = imgtmp_ + "/chat_picture.png";
  std::ofstream(picture) << "picture";
  FailNext("error500");
  // The tag names a different sender, yet the tool hears the reply and logs the failure; the tag
  // must keep it from deleting the file.
  api_->CommonUploadFile(7, "chat_module", picture);
  ASSERT_TRUE(watcher_->WaitReplies(1));
  EXPECT_EQ(watcher_->Reply(0).code, 500);
  const auto warned = lines.Starting("resource download failed! code :500 msg: ");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].first, google::GLOG_WARNING);
  EXPECT_TRUE(std::filesystem::exists(picture)) << "another component's file is not this tool's";
}

TEST_F(CoursewareSnipTest, OnlyTheToolThatStartedACaptureActsOnIt) {
  ui_.Run([&] {
    // Made after the watcher, so a reply the watcher has already heard may not have reached this
    // tool yet. Stopping the client below delivers everything before the results are read.
    other_ = std::make_unique<CourseWareSnip>();
    other_->http_api = api_.get();
    other_->web_view = view_;
  });
  Capture(snip_.get(), 3);
  Capture(other_.get(), 4);
  // The captures are written and uploaded on the capture's own thread.
  ASSERT_TRUE(watcher_->WaitReplies(2));
  StopClient();
  ASSERT_EQ(watcher_->Replies(), 2u);
  snip_->ReplyScreenshotResult(view_);
  PageMessage m;
  ASSERT_TRUE(page_.WaitMessage(1, &m));
  // Both tools share the handler and the view, so a tool that also took the other's reply would
  // show two entries here.
  ASSERT_EQ(m.value.size(), 1u);
  EXPECT_EQ(m.value[0]["operate"].asInt(), 1);
  other_->ReplyScreenshotResult(view_);
  ASSERT_TRUE(page_.WaitMessage(2, &m));
  ASSERT_EQ(m.value.size(), 1u);
  EXPECT_EQ(m.value[0]["operate"].asInt(), 2);
}

}  // namespace

// The Runtime is registered before the tests run because the fixture takes its server from it;
// googletest then owns and deletes it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
