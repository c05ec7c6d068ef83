// The end of a first-generation lesson with the browser runtime running:
// the teacher's end and the server's forced end leave the room, open the
// evaluation page (the stand-in's closes itself once rated), ask the main
// window to reload and close once; the teacher's media page opens and
// closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "kestrin/tests/classroom_fixture.h"
#include "testing/web_browser_fixture.h"
#include "windows/MediaInteractPlugin.h"

using web_test::Runtime;

namespace {

using namespace classroom_test;

class ClassRoomEndTest : public ClassRoomTest {
 protected:
  static void SetUpTestSuite() {
    server_ = Runtime::server();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=classroom_end"));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    server_ = nullptr;
  }
  void SetUp() override {
    ClassRoomTest::SetUp();
    reloads_ = 0;
    g_course_info.remark_page = server_->base_url() + "/www/remark.html?course_id";
  }

  // Watches for the evaluation page while the lesson ends. From a thread of
  // its own: the page lives inside a modal loop whose queue is busy while it
  // loads, so a timer of the test's would come too late.
  class EvaluationSeen {
   public:
    EvaluationSeen()
        : poll_([this] {
            while (!stop_) {
              HWND page = FindWindowW(L"ui_web_wrapper", nullptr);
              RECT rc{};
              if (page && GetWindowRect(page, &rc)) {
                // The last size it had: it is made at the layout's size first.
                std::lock_guard<std::mutex> lock(m_);
                if (!hwnd_) hwnd_ = page;
                if (page == hwnd_) size_ = SIZE{rc.right - rc.left, rc.bottom - rc.top};
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
          }) {}
    ~EvaluationSeen() {
      stop_ = true;
      poll_.join();
    }
    HWND hwnd() {
      std::lock_guard<std::mutex> lock(m_);
      return hwnd_;
    }
    SIZE size() {
      std::lock_guard<std::mutex> lock(m_);
      return size_;
    }

   private:
    std::mutex m_;
    HWND hwnd_ = nullptr;
    SIZE size_{0, 0};
    std::atomic<bool> stop_{false};
    std::thread poll_;
  };

  // The main window the ending classroom tells; the classroom's window.
  HWND TellOnClose(MainWindowSpy* main) {
    room_->delegate = main;
    room_->main_hwnd = main_;
    return hwnd_;
  }
  void TeacherEnds() {
    Json::Value end;
    end["MsgType"] = 108;
    TeacherSays(end);
  }

  // Ends with the window gone and the main window told.
  void ExpectClosed(HWND hwnd, const MainWindowSpy& main) {
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, std::chrono::seconds(30)));
    hwnd_ = nullptr;
    room_ = nullptr;
    EXPECT_EQ(main.closed, hwnd);
    EXPECT_EQ(reloads_, 1);
    ASSERT_TRUE(WaitCount("/reportLog", 2));
    EXPECT_FALSE(kavmo_test::WaitReceived(*server_, [](const Json::Value& e) { return e["type"] == "leave"; }).isNull());
  }
};

TEST_F(ClassRoomEndTest, TheTeachersEndOpensTheEvaluationOnceAndCloses) {
  Open();
  UserAdds(kTeacher);
  ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));
  g_classroom_info.courseware.course_type = 1;
  MainWindowSpy main;
  const HWND hwnd = TellOnClose(&main);
  EvaluationSeen seen;
  TeacherEnds();
  TeacherEnds();  // handled while the evaluation is open: only logged
  ExpectClosed(hwnd, main);
  ASSERT_NE(seen.hwnd(), nullptr) << "the evaluation page was shown";
  EXPECT_EQ(seen.size().cx, 600);
  EXPECT_EQ(seen.size().cy, 540);
}

TEST_F(ClassRoomEndTest, AForcedEndIsToldFirstAndHandsTheNotesToTheMainWindow) {
  Open();
  g_classroom_info.courseware.course_type = 0;
  // The picture board's notes file of this course.
  const std::string pdf = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/cache/")) + kCourse + ".pdf";
  std::filesystem::create_directories(std::filesystem::path(pdf).parent_path());
  std::ofstream(pdf) << "%PDF-1.4\n";
  MainWindowSpy main;
  const HWND hwnd = TellOnClose(&main);
  EvaluationSeen seen;
  BoxAnswerer boxes;
  Json::Value exit;
  exit["MsgType"] = 820;
  TeacherSays(exit);
  ExpectClosed(hwnd, main);
  ASSERT_FALSE(boxes.contents.empty());
  EXPECT_EQ(boxes.contents[0].substr(0, boxes.contents[0].find(L'|')), L"距上课结束时间已超10分钟，课程已自动结束");
  EXPECT_NE(seen.hwnd(), nullptr);
  EXPECT_EQ(main.pdfs, (std::vector<std::string>{pdf}));
  ASSERT_TRUE(WaitEvents("inclass_delay_notice_close", 1));
  EXPECT_EQ(Events("inclass_delay_notice_view").size(), 1u);
}

TEST_F(ClassRoomEndTest, ALessonOfAnotherKindClosesWithoutEvaluation) {
  Open();
  g_classroom_info.courseware.course_type = 3;
  MainWindowSpy main;
  const HWND hwnd = TellOnClose(&main);
  EvaluationSeen seen;
  TeacherEnds();
  ExpectClosed(hwnd, main);
  EXPECT_EQ(seen.hwnd(), nullptr);
}

TEST_F(ClassRoomEndTest, TheTeachersMediaPageOpensAndCloses) {
  Open();
  Json::Value media;
  media["MsgType"] = 814;
  media["id"] = 0;
  TeacherSays(media);
  ASSERT_TRUE(Until([&] { return room_->media_plugin() && IsWindowVisible(room_->media_plugin()->GetHWND()); }));
  media["id"] = 1;
  TeacherSays(media);
  ASSERT_TRUE(PumpUntil([&] { return room_->media_plugin() == nullptr; }, std::chrono::seconds(20)));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
