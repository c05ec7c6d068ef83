// The picture page against the stand-in over real HTTP, with a kit window
// in the classroom window's place: pictures into the course folder and its
// record, what is on disk not fetched again, retries, other tabs' results,
// page turns, refresh, bad courseware, and records for a page that went.
#include "whiteboard/WhiteBoardPicImple.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "BiReporter.h"
#include "classroom_http_fixture.h"
#include "common/XmlDocument.h"
#include "common/file_name.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "whiteboard_support.h"

namespace {

using report_test::LogLines;
using whiteboard_test::Courseware;
using whiteboard_test::OwnerWnd;
using whiteboard_test::PumpKitUntil;
using whiteboard_test::Recorder;

// Pages that need another identity use kTab + 1 or kTab + 2, since download names and records are
// matched to a page by its tab id.
constexpr int kTab = 4;

// Binary mode keeps the bytes as they are on disk, as pictures are compared byte for byte. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The original behind a served address: "a/1.png" here is what /files/picture/a/1.png must
// deliver.
std::string Source(const std::string& name) { return std::string(DEVSERVER_DATA_DIR) + "/www/board/" + name; }

// Each test gets an owner window that receives the pages' records, one recorder as the default
// delegate, and a list of open pages that TearDown closes. Nothing is pumped in the background: a
// download's result reaches its page only while a test pumps messages.
class PicturePage : public classroom_test::ClassroomHttpTest {
 protected:
  void SetUp() override {
    ClassroomHttpTest::SetUp();
    aulix_test::UseLibrarySkin();
    ASSERT_TRUE(BiReporter::GetInstance()->Start(server_.base_url() + "/event", 100234, 1));
    ASSERT_NE(owner_.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725), nullptr);
  }
  // The order matters. Pages close while their owner window still exists, the clients stop so that
  // no later answer queues another record, and the drain runs before DestroyWindow because
  // messages still queued for a destroyed window are never delivered to it.
  void TearDown() override {
    // Calls the page's own Close and not the fixture's, which would erase from open_ while this
    // loop walks it.
    for (WhiteBoard* page : open_) page->Close();
    StopClients();
    whiteboard_test::Drain();  // records that came last are freed
    DestroyWindow(owner_.GetHWND());
    whiteboard_test::Drain();
    BiReporter::GetInstance()->Stop();
    ClassroomHttpTest::TearDown();
  }

  // Returns a page that is sized but not yet shown and has no courseware; tests do both
  // themselves, in the order they want to check. A null recorder means the fixture's own. The page
  // stays in open_, so a test that ends it early must go through the fixture's Close.
  WhiteBoardPicImple* Open(int tab_id = kTab, const std::string& course = "C51", Recorder* recorder = nullptr) {
    auto* page = dynamic_cast<WhiteBoardPicImple*>(
        WhiteBoard::Create(TabInfo{2, "pictures", 2, "", {}}, tab_id, owner_.GetHWND()));
    EXPECT_NE(page, nullptr);
    page->SetCourseId(course);
    page->delegate = recorder ? recorder : &recorder_;
    page->Move(0, 0, 1000, 725);
    open_.push_back(page);
    return page;
  }
  void Close(WhiteBoardPicImple* page) {
    // Taken off the list first, so that TearDown does not close the page a second time.
    open_.erase(std::remove(open_.begin(), open_.end(), page), open_.end());
    page->Close();
  }
  std::string Url(const std::string& path) { return server_.base_url() + path; }
  // True for a page list that is empty, so courseware must be set before waiting on this. An entry
  // without an address counts as downloaded from the start.
  static bool AllDownloaded(WhiteBoardPicImple* page) {
    for (const ImageFileInfo& p : page->pages())
      if (!p.downloaded) return false;
    return true;
  }
  // Fixed to course C51, the default of Open; pages opened with another course id are not covered.
  std::string CourseFolder() { return NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/C51"; }
  // The short names in the course folder's hlp.xml, in file order. A missing file or root gives an
  // empty list, so "nothing recorded" and "no record file yet" look the same. EnterElement steps
  // into root, and each FindElement then moves on to the next task.
  std::vector<std::string> RecordedNames() {
    std::vector<std::string> names;
    XmlDocument doc;
    if (!doc.Load(Utf8ToWide(CourseFolder() + "/hlp.xml")) || !doc.FindElement(L"root")) return names;
    doc.EnterElement();
    while (doc.FindElement(L"task")) names.push_back(WideToUtf8(doc.GetAttribute(L"shortname")));
    return names;
  }
  // Counts on the server's side, so an event shows up only after it has been sent and callers may
  // have to wait for it. The closing quote in the search text keeps a longer name with the same
  // beginning from being counted.
  int AnalyticsCount(const std::string& name) {
    int n = 0;
    const Json::Value all = report_test::GetJson(server_, "/_test/analytics/events");
    for (const Json::Value& e : all["events"])
      if (e["body"].asString().find("\"pc.1v1.fdstudent." + name + "\"") != std::string::npos) ++n;
    return n;
  }

  OwnerWnd owner_;
  Recorder recorder_;
  std::vector<WhiteBoardPicImple*> open_;
};

TEST_F(PicturePage, PicturesGoIntoTheCourseFolderAndAreNotFetchedAgain) {
  WhiteBoardPicImple* page = Open();
  page->SetCoursewareInfo(Courseware({Url("/files/picture/p1.png"), Url("/files/picture/p2.png"),
                                      Url("/files/picture/p3.png?v=2")}));
  // Apply adds to what Set gave: three pages plus two make five, and the indexes run on from 0 to
  // 4.
  page->ApplyCoursewareInfo(Courseware({Url("/files/picture/p4.png"), ""}));
  ASSERT_EQ(page->GetPageCount(), 5);
  const std::vector<ImageFileInfo>& pages = page->pages();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pages[i].index, i);
  EXPECT_TRUE(pages[4].downloaded);  // no address: nothing to fetch
  EXPECT_EQ(pages[4].local_path, "");
  ASSERT_TRUE(PumpKitUntil([&] { return AllDownloaded(page); }));

  const std::string names[] = {"p1.png", "p2.png", "p3.png", "p4.png"};
  std::vector<std::string> recorded = RecordedNames();
  // Five pages but four records: the one without an address leaves no file and no entry.
  ASSERT_EQ(recorded.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // The name is a digest of the whole address, query included, then "_" and the last part of the
    // path without the query: "p3.png?v=2" ends in "_p3.png".
    EXPECT_EQ(pages[i].file_name, UrlDigest8(pages[i].address) + "_" + names[i]);
    EXPECT_EQ(pages[i].local_path, CourseFolder() + "/" + pages[i].file_name);
    EXPECT_EQ(ReadAll(pages[i].local_path), ReadAll(Source(names[i]))) << i;
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), pages[i].file_name), recorded.end());
  }
  EXPECT_EQ(page->GetCoursewareInfo(),
            Courseware({Url("/files/picture/p1.png"), Url("/files/picture/p2.png"),
                        Url("/files/picture/p3.png?v=2"), Url("/files/picture/p4.png"), ""}));

  page->Show();
  ASSERT_EQ(recorder_.Count("page"), 1u);
  // The values are tab id, current page, page count and step, here 4, 0, 5, 0.
  EXPECT_EQ(recorder_.Named("page")[0].values, (std::vector<double>{kTab, 0, 5, 0}));
  EXPECT_NE(page->writing_area()->picture(), nullptr);

  // The same pictures on a new page of the course: all on disk already.
  Close(page);
  WhiteBoardPicImple* again = Open(kTab + 1);
  again->SetCoursewareInfo(Courseware({Url("/files/picture/p1.png"), Url("/files/picture/p2.png"),
                                       Url("/files/picture/p3.png?v=2"), Url("/files/picture/p4.png")}));
  // Checked without pumping in between, so the files must have been found during SetCoursewareInfo
  // itself.
  EXPECT_TRUE(AllDownloaded(again));
  again->Show();
  EXPECT_NE(again->writing_area()->picture(), nullptr);
  // Stopped before counting, so that a fetch started by the second page would not be missed. The
  // hits go by path alone, which is why p3.png is asked for without its query.
  StopClients();
  for (const char* path : {"/files/picture/p1.png", "/files/picture/p2.png", "/files/picture/p3.png",
                           "/files/picture/p4.png"}) {
    EXPECT_EQ(Hits(path), 1) << path;
  }
}

// Both names end in "_1.png"; only the digest of the address in front keeps the second file from
// overwriting the first.
TEST_F(PicturePage, TwoAddressesEndingAlikeAreTwoPictures) {
  WhiteBoardPicImple* page = Open();
  page->SetCoursewareInfo(Courseware({Url("/files/picture/a/1.png"), Url("/files/picture/b/1.png")}));
  ASSERT_TRUE(PumpKitUntil([&] { return AllDownloaded(page); }));
  const std::vector<ImageFileInfo>& pages = page->pages();
  EXPECT_NE(pages[0].local_path, pages[1].local_path);
  EXPECT_EQ(ReadAll(pages[0].local_path), ReadAll(Source("a/1.png")));
  EXPECT_EQ(ReadAll(pages[1].local_path), ReadAll(Source("b/1.png")));
  EXPECT_EQ(RecordedNames().size(), 2u);
}

TEST_F(PicturePage, AFailingPictureIsTriedThreeTimesInAll) {
  WhiteBoardPicImple* page = Open();
  // Shown while there are no pages yet, so the picture can get into the writing area only through
  // the end of its download.
  page->Show();
  // Page 0 fails twice, then comes; page 1 fails every time.
  page->SetCoursewareInfo(
      Courseware({Url("/files/flaky/2/board/p1.png"), Url("/files/flaky/9/board/p2.png")}));
  // retry_count counts failures: page 0 stops at 2 because the third try succeeds, page 1 reaches
  // 3 and is given up.
  ASSERT_TRUE(PumpKitUntil([&] { return page->pages()[0].downloaded && page->pages()[1].retry_count == 3; }));
  EXPECT_EQ(page->pages()[0].retry_count, 2);
  EXPECT_NE(page->writing_area()->picture(), nullptr);  // shown once it came
  EXPECT_FALSE(page->pages()[1].downloaded);
  ASSERT_TRUE(report_test::WaitFor([&] { return AnalyticsCount("v2_error_load_courseware_page_fail") == 1; }));
  StopClients();
  whiteboard_test::Drain();
  EXPECT_EQ(Hits("/files/flaky/2/board/p1.png"), 3);
  EXPECT_EQ(Hits("/files/flaky/9/board/p2.png"), 3);
  // Asked again after the clients stopped and the queue was drained: giving up is reported once,
  // not once per failed try.
  EXPECT_EQ(AnalyticsCount("v2_error_load_courseware_page_fail"), 1);
  EXPECT_EQ(RecordedNames().size(), 1u);
}

TEST_F(PicturePage, AResultForAnotherTabIsIgnored) {
  WhiteBoardPicImple* mine = Open(kTab);
  mine->SetCoursewareInfo(Courseware({Url("/files/picture/p1.png")}));
  ASSERT_TRUE(PumpKitUntil([&] { return AllDownloaded(mine); }));
  // The other page has one page too, at the same index, and never downloads
  // (its course id names no folder).
  Recorder other_recorder;
  WhiteBoardPicImple* other = Open(kTab + 2, "../C51", &other_recorder);
  other->SetCoursewareInfo(Courseware({Url("/files/picture/p1.png")}));
  other->Show();
  // Show has already reported a page turn; clearing here leaves the recorders to hear only what
  // the foreign results cause.
  recorder_.heard.clear();
  other_recorder.heard.clear();

  // Answers of the first page's download reach both; a failure record
  // addressed to the first page's tab is ignored by the other.
  httpclientDll::Response response;
  // The download's name ends in the tab id, which is what tells the other page that this answer is
  // not its own; index 0 would fit both pages.
  response.name = "download_courseware_images_" + std::to_string(kTab);
  response.id = 0;
  response.code = 500;
  response.url = Url("/files/picture/p1.png");
  other->OnDownloadComplete(response);
  // Handed over with the post; the test must not delete it.
  auto* record = new UIMessage;
  record->name = "DownloadComplete";
  record->receiver = other;
  record->params["result"] = 1;
  record->params["id"] = 0;
  record->params["whiteboard_id"] = kTab;
  PostUIMessage(owner_.GetHWND(), record);
  // The record is only posted so far. Reading the count before pumping makes the wait end after
  // the owner has handled a message, so the checks below do not pass merely because nothing was
  // delivered yet.
  const int before = owner_.ui_messages;
  ASSERT_TRUE(PumpKitUntil([&] { return owner_.ui_messages >= before + 1; }));
  EXPECT_EQ(other->pages()[0].retry_count, 0);
  EXPECT_FALSE(other->pages()[0].downloaded);
  EXPECT_EQ(other->writing_area()->picture(), nullptr);
  EXPECT_TRUE(other_recorder.heard.empty());
  StopClients();
  EXPECT_EQ(Hits("/files/picture/p1.png"), 1);
}

TEST_F(PicturePage, PageTurnsStayInRange) {
  WhiteBoardPicImple* page = Open();
  page->SetCoursewareInfo(Courseware({"", "", "", ""}));
  page->Show();
  // Four pages, so 9 is held to 3 and -2 to 0. NextStep on the last page and PrevStep on the first
  // stay where they are, yet still report once.
  struct Step {
    std::function<void()> act;
    int page;
  } steps[] = {
      {[&] { page->GotoPage(9, 3); }, 3},  {[&] { page->NextStep(); }, 3}, {[&] { page->PrevStep(); }, 2},
      {[&] { page->GotoPage(-2, 0); }, 0}, {[&] { page->PrevStep(); }, 0}, {[&] { page->NextStep(); }, 1},
      {[&] { page->NotifyPageChanged(); }, 1},
  };
  for (const Step& s : steps) {
    recorder_.heard.clear();
    s.act();
    EXPECT_EQ(page->GetCurrentPage(), s.page);
    ASSERT_EQ(recorder_.Count("page"), 1u);
    // The last value stays 0 even for GotoPage(9, 3): a picture page has no steps to report.
    EXPECT_EQ(recorder_.Named("page")[0].values, (std::vector<double>{kTab, double(s.page), 4, 0}));
  }
  // Hidden: page turns count, nothing is shown or reported.
  page->Hide();
  recorder_.heard.clear();
  page->NextStep();
  EXPECT_EQ(page->GetCurrentPage(), 2);
  EXPECT_EQ(recorder_.Count("page"), 0u);
}

// A turn draws the writing area once (the picture and the page change
// together), and what it shows is what drawing everything again gives: the
// new page's picture and its ink. A refresh of the page shown draws once.
TEST_F(PicturePage, ATurnDrawsTheNewPageOnce) {
  WhiteBoardPicImple* page = Open();
  page->SetCoursewareInfo(Courseware({Url("/files/picture/p1.png"), Url("/files/picture/p2.png")}));
  ASSERT_TRUE(PumpKitUntil([&] { return AllDownloaded(page); }));
  page->Show();
  SuperClassView* view = page->writing_area();
  ASSERT_NE(view->back_buffer(), nullptr);
  const PenSegment ink = PenSegment::Make(1, kTab, PenSegment::kInk, PenSegment::kTeacher, 1, 1000, 1000, 7000, 5000);
  page->DrawPenSegment(&ink);  // on the second page
  const SIZE size = view->laid_out_size();
  const size_t pixels = size_t(size.cx) * size_t(size.cy);
  // Copies the pixels, because the view's buffer is compared across later draws.
  auto shown = [&] { return std::vector<uint32_t>(view->back_buffer(), view->back_buffer() + pixels); };
  const std::vector<uint32_t> first_page = shown();
  // Forward and then back, so that the second turn must also remove the ink of page 1 and match
  // the first copy of page 0.
  for (const int turn_to : {1, 0}) {
    const int before = view->rebuild_count();
    page->GotoPage(turn_to, 0);
    EXPECT_EQ(view->rebuild_count(), before + 1) << turn_to;
    const std::vector<uint32_t> after_turn = shown();
    // Draws everything again from scratch; a difference from the copy taken just before would mean
    // the turn left something stale.
    view->RecalcLayout();
    EXPECT_EQ(after_turn, shown()) << turn_to;
    if (turn_to == 1) EXPECT_NE(after_turn, first_page);
    else EXPECT_EQ(after_turn, first_page);
  }
  const int before = view->rebuild_count();
  page->Refresh();
  EXPECT_EQ(view->rebuild_count(), before + 1);
  EXPECT_EQ(shown(), first_page);
}

TEST_F(PicturePage, WithoutPagesShowWarnsAndRefreshIsDoneAtOnce) {
  LogLines lines("WhiteBoardPicImple.cpp");
  WhiteBoardPicImple* page = Open();
  page->Show();
  EXPECT_EQ(lines.Starting("page index outside index, total: 0 index: 0").size(), 1u);
  EXPECT_EQ(lines.Starting("page index outside index")[0].first, google::GLOG_WARNING);
  EXPECT_EQ(recorder_.Count("page"), 0u);
  // With nothing to load, the end of the refresh is still reported, so an owner waiting for it is
  // not left hanging.
  page->Refresh();
  EXPECT_EQ(recorder_.Count("refresh"), 1u);
  EXPECT_TRUE(page->GetCoursewareInfo().isNull());
}

TEST_F(PicturePage, RefreshFetchesAMissingPictureOnceWhileItsDownloadRuns) {
  WhiteBoardPicImple* page = Open();
  page->SetCoursewareInfo(Courseware({Url("/files/picture/p1.png"), ""}));
  page->Show();
  ASSERT_TRUE(PumpKitUntil([&] { return AllDownloaded(page); }));
  recorder_.heard.clear();
  page->Refresh();  // on disk and recorded: shown again at once
  EXPECT_EQ(recorder_.Count("refresh"), 1u);
  EXPECT_EQ(recorder_.Count("page"), 1u);
  page->GotoPage(1, 0);
  recorder_.heard.clear();
  page->Refresh();  // no address
  EXPECT_EQ(recorder_.Count("refresh"), 1u);

  // The file went: a refresh fetches it again, a second refresh while that
  // runs starts nothing, and the end of the download finishes both.
  page->GotoPage(0, 0);
  // Only the file goes; its entry in hlp.xml stays, so the refresh has to look at the disk and not
  // just at the record.
  std::filesystem::remove(page->pages()[0].local_path);
  recorder_.heard.clear();
  page->Refresh();
  page->Refresh();
  EXPECT_EQ(recorder_.Count("refresh"), 0u);
  ASSERT_TRUE(PumpKitUntil([&] { return recorder_.Count("refresh") == 1; }));
  EXPECT_TRUE(FileExists(page->pages()[0].local_path));
  EXPECT_NE(page->writing_area()->picture(), nullptr);
  StopClients();
  whiteboard_test::Drain();
  EXPECT_EQ(recorder_.Count("refresh"), 1u);
  // One fetch for the courseware and one shared by both refreshes.
  EXPECT_EQ(Hits("/files/picture/p1.png"), 2);
}

TEST_F(PicturePage, BadCoursewareAddsNoPage) {
  LogLines lines("WhiteBoardPicImple.cpp");
  WhiteBoardPicImple* page = Open();
  Json::Value bad;
  // Four entries, each without a usable address: a number as url, an entry that is no object, no
  // url at all, and a null url.
  ASSERT_TRUE(json_read::Parse(R"([{"url":5},7,{"x":"a"},{"url":null}])", &bad));
  page->SetCoursewareInfo(Json::Value());
  page->SetCoursewareInfo(Json::Value(Json::objectValue));
  page->SetCoursewareInfo(bad);
  EXPECT_EQ(page->GetPageCount(), 0);
  // One warning for the null value, one for the object that is not an array, and four for the
  // entries of the bad list: 1 + 1 + 4 = 6.
  EXPECT_EQ(lines.Starting("unmarshal white board fail!").size(), 6u);
  EXPECT_EQ(lines.Starting("unmarshal white board fail!")[0].first, google::GLOG_WARNING);

  // A refused course id: pages without pictures, nothing downloaded.
  WhiteBoardPicImple* refused = Open(kTab + 1, "a/../../x");
  refused->SetCoursewareInfo(Courseware({Url("/files/picture/p5.png")}));
  EXPECT_EQ(refused->GetPageCount(), 1);
  EXPECT_EQ(refused->course_folder(), "");
  // An undecodable picture is done but shows nothing.
  page->SetCoursewareInfo(Courseware({Url("/files/picture/broken.png")}));
  page->Show();
  ASSERT_TRUE(PumpKitUntil([&] { return AllDownloaded(page); }));
  EXPECT_EQ(page->writing_area()->picture(), nullptr);
  StopClients();
  EXPECT_EQ(Hits("/files/picture/p5.png"), 0);
}

TEST_F(PicturePage, ARecordForAPageThatWentIsFreed) {
  classroom_test::Watcher watcher;  // hears each download after the page
  WhiteBoardPicImple* page = Open();
  page->SetCoursewareInfo(Courseware({Url("/files/picture/p2.png")}));
  // The answer has arrived, but the kit's messages have not been pumped, so the page's record is
  // still waiting when the page closes.
  ASSERT_TRUE(watcher.WaitDownloads(1));
  // The page's record is queued on the owner; the page goes first.
  Close(page);
  const int before = owner_.ui_messages;
  ASSERT_TRUE(PumpKitUntil([&] { return owner_.ui_messages > before; }));
  // The download itself finished; the entry in hlp.xml is made only when a living page handles its
  // record.
  EXPECT_TRUE(RecordedNames().empty());
}

}  // namespace
