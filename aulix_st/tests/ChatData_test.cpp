/*
 * Checks how the chat's data object handles the replies and downloads of HTTP clients it shares
 * with other listeners, against a local server with prepared answers. A request goes out through
 * the API or ChatData, a worker handles the answer, and a Watcher counts it. The tests wait for
 * that count before they read the getters, the delegate's events or the log.
 */
#include "data/ChatData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "classroom_http_fixture.h"
#include "data/Classroom1v1Data.h"

namespace {

using classroom_test::WaitFor;
using classroom_test::Watcher;
using report_test::LogLines;

// Turns each callback into one line of text. The lock is needed because callbacks can come from a
// client's thread while the test thread reads.
struct ChatEvents : ChatData::Delegate {
  void OnChatImageDownloaded(const std::string& path, int value) override {
    Add("downloaded " + path + " " + std::to_string(value));
  }
  void OnChatImageUploaded(const std::string& url) override { Add("uploaded " + url); }
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
  // Empties the list as it returns it, so each call gives only the events since the last one.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

class ChatDataTest : public classroom_test::ClassroomHttpTest {
 protected:
  // The base class comes first because it provides api_. The watcher is made after ChatData, and
  // the tests rely on its count rising only once the chat has handled the answer.
  void SetUp() override {
    ClassroomHttpTest::SetUp();
    chat_ = std::make_unique<ChatData>();
    chat_->delegate = &events_;
    chat_->api = api_.get();
    watcher_ = std::make_unique<Watcher>();
  }
  // Reverse order of SetUp: ChatData holds plain pointers to api_ and events_, so it goes before
  // the base class tears down.
  void TearDown() override {
    watcher_.reset();
    chat_.reset();
    ClassroomHttpTest::TearDown();
  }
  // The count is read before sending, so a quick reply is not missed. `send` must lead to one
  // reply. A failed ASSERT here leaves only this helper and the test body goes on.
  void Handled(const std::function<void()>& send) {
    size_t before = watcher_->Replies();
    send();
    ASSERT_TRUE(watcher_->WaitReplies(before + 1));
  }
  // Downloads `url` (a path of the stand-in) and waits for `attempts` ends.
  void Download(int value, const std::string& url, const std::string& path, size_t attempts) {
    // Every attempt counts as an end, failed or not: an address that fails twice and then serves
    // needs attempts = 3.
    size_t before = watcher_->Downloads();
    ASSERT_EQ(chat_->DownloadFile(value, server_.base_url() + url, path), 0);
    ASSERT_TRUE(watcher_->WaitDownloads(before + attempts));
  }

  ChatEvents events_;
  std::unique_ptr<ChatData> chat_;
  std::unique_ptr<Watcher> watcher_;
};

TEST_F(ChatDataTest, NamesAndAvatarsFromTheirReply) {
  LogLines log("ChatData.cpp");
  ReplyOnce("/getAvatarAndName", R"({"statusCode":0,"data":{"teacher_name":"王老师","student_name":"小明",
      "teacher_avatar":"http://a/t.png","student_avatar":"http://a/s.png"}})");
  Handled([&] { api_->GetAvatarAndName(100234, 5001); });
  EXPECT_EQ(chat_->GetTeacherName(), "王老师");
  EXPECT_EQ(chat_->GetStudentName(), "小明");
  EXPECT_EQ(chat_->GetTeacherAvatar(), "http://a/t.png");
  EXPECT_EQ(chat_->GetStudentAvatar(), "http://a/s.png");

  // A refusal keeps them; garbage is logged and keeps them too.
  ReplyOnce("/getAvatarAndName", R"({"statusCode":3,"data":{"teacher_name":"x"}})");
  Handled([&] { api_->GetAvatarAndName(100234, 5001); });
  ReplyOnce("/getAvatarAndName", "<html>");
  Handled([&] { api_->GetAvatarAndName(100234, 5001); });
  EXPECT_EQ(chat_->GetTeacherName(), "王老师");
  // One line for two bad answers: only the unparsable one writes it, not the refusal with status
  // 3.
  EXPECT_EQ(log.Starting("parse getuser avastar error").size(), 1u);

  // Missing or mistyped members read as empty.
  ReplyOnce("/getAvatarAndName", R"({"statusCode":0,"data":{"teacher_name":5,"student_name":"小红"}})");
  // Status 0 replaces the old values even with nothing: 5 is not a string, so the teacher's
  // earlier name is cleared.
  Handled([&] { api_->GetAvatarAndName(100234, 5001); });
  EXPECT_EQ(chat_->GetTeacherName(), "");
  EXPECT_EQ(chat_->GetStudentName(), "小红");
  EXPECT_EQ(chat_->GetTeacherAvatar(), "");
}

TEST_F(ChatDataTest, QuickPhrasesOfEveryAnswerAppendInOrder) {
  LogLines log("ChatData.cpp");
  // The window reads while the workers append: every copy is a whole list.
  std::atomic<bool> stop{false};
  std::atomic<bool> shrank{false};
  // The list only grows, so a copy shorter than the one before would mean the reader saw it half
  // changed.
  std::thread reader([&] {
    size_t seen = 0;
    while (!stop) {
      std::vector<std::string> phrases = chat_->GetQuickTalks();
      if (phrases.size() < seen) shrank = true;
      seen = phrases.size();
      chat_->GetTeacherName();
    }
  });
  Handled([&] { api_->GetQuickTalk(100234, 5001); });  // the stand-in's two phrases
  // The 3 is no string and is skipped; the phrases on either side of it are kept.
  ReplyOnce("/getQuickTalk", R"({"statusCode":0,"data":{"student":["再见",3,"谢谢"]}})");
  Handled([&] { api_->GetQuickTalk(100234, 5001); });
  ReplyOnce("/getQuickTalk", R"({"statusCode":2,"msg":"busy"})");
  Handled([&] { api_->GetQuickTalk(100234, 5001); });
  ReplyOnce("/getQuickTalk", R"({"statusCode":0,"data":{"student":"not a list"}})");
  Handled([&] { api_->GetQuickTalk(100234, 5001); });
  stop = true;
  reader.join();
  EXPECT_FALSE(shrank.load());
  // Two phrases from the first answer and two from the second. The refusal and the answer without
  // a list add nothing and remove nothing.
  EXPECT_EQ(chat_->GetQuickTalks(), (std::vector<std::string>{"老师好", "听不清楚", "再见", "谢谢"}));
  EXPECT_EQ(log.Starting("get quick talk fail! : busy").size(), 1u);
}

TEST_F(ChatDataTest, OnlyChatUploadsAreAnswered) {
  LogLines log("ChatData.cpp");
  const std::string picture = root_.path() + "/shot.png";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the upload reads it.
  std::ofstream(picture) << "picture bytes";
  Handled([&] { EXPECT_EQ(chat_->UploadFile(picture), 0); });
  std::vector<std::string> got = events_.Take();
  ASSERT_EQ(got.size(), 1u);
  const std::string url = got[0].substr(std::string("uploaded ").size());
  std::string served;
  // Cutting off the base address leaves the path that Get takes; fetching it shows that the
  // reported address really serves the picture.
  ASSERT_EQ(server_.Get(url.substr(server_.base_url().size()), &served), 200) << url;
  EXPECT_EQ(served, "picture bytes");

  // The classroom's own upload is not the chat's.
  Classroom1v1Data data("C1");
  data.api = api_.get();
  // A second watcher, made after `data`, so that the wait covers this listener too before the
  // chat's events are checked.
  Watcher after_data;
  size_t before = after_data.Replies();
  data.UploadFile(picture, "classroom_module");
  ASSERT_TRUE(after_data.WaitReplies(before + 1));
  EXPECT_TRUE(events_.Take().empty());

  ReplyOnce("/commonUploadFile", R"({"statusCode":7,"msg":"too big"})");
  Handled([&] { chat_->UploadFile(picture); });
  EXPECT_TRUE(events_.Take().empty());
  EXPECT_EQ(log.Starting(" upload fail: too big").size(), 1u);
}

TEST_F(ChatDataTest, PictureDownloadsReportTheirValueAndRetryTwice) {
  LogLines log("ChatData.cpp");
  const std::string a = root_.path() + "/a.png", b = root_.path() + "/b.png", c = root_.path() + "/c.png";
  Download(7, "/www/avatar.png", a, 1);
  // Two failures, then served: reported with the first attempt's value.
  Download(8, "/files/flaky/2/avatar.png", b, 3);
  EXPECT_EQ(events_.Take(), (std::vector<std::string>{"downloaded " + a + " 7", "downloaded " + b + " 8"}));
  EXPECT_EQ(Hits("/files/flaky/2/avatar.png"), 3);

  // Always failing: three tries, then given up, though the picture before
  // it needed two retries.
  Download(9, "/files/status/404", c, 3);
  // A new picture after one given up gets its own retries.
  Download(10, "/files/flaky/1/qrcode.png", c, 2);
  // Stop the clients before counting, so that no further try can change the numbers below.
  StopClients();
  EXPECT_EQ(Hits("/files/status/404"), 3);
  // Only the last download reports; the one given up, with value 9, tells the delegate nothing.
  EXPECT_EQ(events_.Take(), std::vector<std::string>{"downloaded " + c + " 10"});
  EXPECT_EQ(log.Starting("resource download failed! code :404").size(), 3u);
  // Two from b.png's address and one from the qrcode's.
  EXPECT_EQ(log.Starting("resource download failed! code :500").size(), 3u);
}

TEST_F(ChatDataTest, OtherListenersFailuresAreLoggedOnly) {
  LogLines log("ChatData.cpp");
  // Uses the same download client but was not started by ChatData, so the chat logs its failure
  // without retrying: the address is hit once.
  auto* request = new httpclientDll::Request;
  request->SetName("download_qr_code");
  request->SetTag("download_qr_code");
  request->SetMethod("GET");
  request->SetUrl(server_.base_url() + "/files/status/503");
  request->SetDownloadPath(root_.path() + "/q");
  DownloadClient->PostRequest(request);
  ASSERT_TRUE(watcher_->WaitDownloads(1));
  FailOnce("/getIncentive", "error500");
  Handled([&] { api_->GetIncentive("C1"); });
  StopClients();
  EXPECT_EQ(Hits("/files/status/503"), 1);
  EXPECT_EQ(log.Starting("resource download failed! code :503").size(), 1u);
  EXPECT_EQ(log.Starting("request: getIncentivefailed! 500").size(), 1u);
  EXPECT_TRUE(events_.Take().empty());
}

}  // namespace
