// The picture whiteboard in a window that plays the classroom, headless,
// with the stand-in's business replies, analytics, tracker, courseware
// pictures under two CDN prefixes and its zone server with a scripted
// teacher: the construction and Init, the page list and how pages show by
// kind, the teacher's page messages, the picture downloads with their
// retries, CDN candidates and final failure, and pen input to the zone.
#include "kestrin/tests/whiteboard_picture_support.h"

namespace {

using namespace whiteboard_picture_test;

// ---- without a parent window

TEST_F(WhiteboardPicture, WithoutAParentPagesOnlyMoveThePageIdAndLabels) {
  Board board("C73bare");
  WhiteBoard& wb = board;
  EXPECT_EQ(wb.GetTypeName(), "WhiteBoardPictureImpl");
  EXPECT_EQ(wb.GetWritingArea(), nullptr);
  EXPECT_EQ(wb.GetHwnd(), nullptr);
  CLabelUI page, count;
  board.SetLayout(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &page, &count, nullptr,
                  nullptr, nullptr, nullptr);

  // Messages the board does not take answer 0; a pen point while pen
  // input is off is freed unread, a 3624 text copy is the classroom's.
  EXPECT_EQ(wb.HandleWindowMessage(WM_WHITEBOARD_BRIDGE, 0, 0), 0);
  EXPECT_EQ(wb.HandleWindowMessage(WM_USER + 7, 1, 2), 0);
  wb.EnablePenInput(false);
  EXPECT_EQ(wb.HandleWindowMessage(WM_PEN_SEGMENT, 0, reinterpret_cast<LPARAM>(new PenPointRecord{5, 5, 2})), 0);
  EXPECT_EQ(board.write_ms(), 0);
  EXPECT_EQ(wb.OnDownloadEvent(0, nullptr), 0);

  // On an empty board, turning finds no page; a new blank page goes in
  // front and shows.
  wb.NextPage();
  wb.PrevPage();
  wb.CopyPage();
  EXPECT_EQ(board.cur_page_id(), 0);
  EXPECT_EQ(board.pages().size(), 0);
  wb.NewBlankPage();
  EXPECT_EQ(board.pages().size(), 1);
  EXPECT_EQ(board.pages().order().at(0), 0);
  EXPECT_EQ(page.GetText().str(), L"1");
  EXPECT_EQ(count.GetText().str(), L"1");

  // Pages, as one table: each step, then the order page id -> ppt index,
  // the page on show.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<int> order;
    int shown;
  };
  Json::Value blank;
  blank["idx"] = 0;
  auto picture = [&](const std::string& url, int pageid) {
    Json::Value msg;
    msg["url"] = url;
    msg["idx"] = 0;
    msg["pageid"] = pageid;
    msg["rot"] = 3;
    msg["align"] = 0;
    msg["sub_type"] = 1;
    board.AddPicturePage(msg);
  };
  const std::vector<Step> steps = {
      {"a picture at -1 goes to the front", [&] { picture("http://127.0.0.1:1/p/a.jpg", -1); }, {1, 0}, 0},
      {"two pictures behind one id end reversed",
       [&] {
         picture("http://127.0.0.1:1/p/b.jpg", 0);
         picture("http://127.0.0.1:1/p/c.jpg", 0);
       },
       {1, 3, 2, 0},
       0},
      {"next", [&] { wb.NextPage(); }, {1, 3, 2, 0}, 1},
      {"copy of the page on show, shown", [&] { wb.CopyPage(); }, {1, 3, 4, 2, 0}, 2},
      {"new blank page behind it, shown", [&] { wb.NewBlankPage(); }, {1, 3, 4, 5, 2, 0}, 3},
      {"an unknown page id changes nothing", [&] { board.ShowPage(17); }, {1, 3, 4, 5, 2, 0}, 3},
      {"a picture behind no page is refused", [&] { picture("http://127.0.0.1:1/p/d.jpg", 40); }, {1, 3, 4, 5, 2, 0}, 3},
      {"back", [&] { wb.PrevPage(); }, {1, 3, 4, 5, 2, 0}, 2},
      {"to the last and no further",
       [&] {
         for (int i = 0; i < 6; ++i) wb.NextPage();
       },
       {1, 3, 4, 5, 2, 0},
       5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    std::vector<int> order;
    for (const auto& entry : board.pages().order()) order.push_back(entry.second);
    EXPECT_EQ(order, step.order);
    EXPECT_EQ(board.cur_page_id(), step.shown);
    EXPECT_EQ(page.GetText().str(), std::to_wstring(step.shown + 1));
  }
  // Labels change as pages show; a teacher's picture alone leaves them.
  EXPECT_EQ(count.GetText().str(), L"6");
  // Kinds and fields: the copy keeps the source's fields, copied 1.
  const auto& pages = board.pages().pages();
  ASSERT_EQ(pages.size(), 6u);
  EXPECT_EQ(pages[0].kind, WhiteBoardPictureImpl::kBlankPage);
  EXPECT_EQ(pages[1].kind, WhiteBoardPictureImpl::kQuestionPicturePage);
  EXPECT_EQ(pages[1].rotation, 3);
  EXPECT_EQ(pages[4].url, pages[3].url);
  EXPECT_EQ(pages[4].local_path, pages[3].local_path);
  EXPECT_EQ(pages[4].rotation, 3);
  EXPECT_EQ(pages[4].kind, pages[3].kind);
  EXPECT_EQ(pages[4].copied, 1);
  EXPECT_EQ(pages[3].copied, 0);
  EXPECT_EQ(pages[5].kind, WhiteBoardPictureImpl::kBlankPage);
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].index, static_cast<int>(i));

  // The local button reports.
  ASSERT_TRUE(WaitEvents("copy_click", 2));
  ASSERT_TRUE(WaitEvents("create_click", 2));
  EXPECT_EQ(Events("copy_click").back()["event_args"]["cid"].asString(), "C73bare");
}

TEST_F(WhiteboardPicture, PictureFileNamesStayInTheFolderAndNeverShareAFile) {
  Board board(course_);
  const std::string folder = Folder();
  const std::string md5_dir = Md5Hex("http://h/dir/", 13);
  struct Case {
    std::string url;
    std::string path;
  } cases[] = {
      {"http://h/a/1.png?x=1", folder + "1.png"},
      {"http://h/a/1.png?x=1", folder + "1.png"},  // the same address, the same file
      {"http://h/b/1.png", folder + Md5Hex("http://h/b/1.png", 16)},
      {"http://h/dir/", folder + md5_dir},
      {"http://h/x/..", folder + Md5Hex("http://h/x/..", 13)},
      {"http://h/x/a%5Cb", folder + "a%5Cb"},
  };
  for (const Case& c : cases) EXPECT_EQ(board.LocalPathFor(c.url), c.path) << c.url;
  // A course id that is not one plain name names no folder.
  Board bad("../up");
  EXPECT_EQ(bad.LocalPathFor("http://h/a/1.png"), "");
}

// ---- in the classroom window

TEST_F(WhiteboardPicture, InitMakesTheWritingAreaPopupsAndDownloaderInOrder) {
  Open();
  ui_.Run([&] {
    SuperClassView* area = board_->GetWritingArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(GetParent(area->GetHWND()), room_->GetHWND());
    EXPECT_TRUE(IsWindowVisible(area->GetHWND()));
    EXPECT_EQ(board_->GetHwnd(), room_->GetHWND());
    RECT r{};
    GetWindowRect(area->GetHWND(), &r);
    EXPECT_EQ(r.left, 52);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, 1000);
    EXPECT_EQ(r.bottom - r.top, 725);
    ASSERT_NE(board_->test_feedback(), nullptr);
    EXPECT_EQ(GetWindow(board_->test_feedback()->GetHWND(), GW_OWNER), room_->GetHWND());
    EXPECT_EQ(board_->refresh_window(), nullptr);
  });
  EXPECT_TRUE(DirectoryExists(Folder()));
  EXPECT_TRUE(FileExists(Folder() + "hlp.xml"));
  ASSERT_TRUE(WaitEvents("feedback_pv", 1));
  bool asked = false;
  ASSERT_TRUE(WaitServer([&] {
    for (const Json::Value& r : http_test::ReceivedRequests(*server_))
      if (r["path"].asString() == "/getUploadQRCode" && Object(r["body"].asString())["room_id"].asInt() == kRoom)
        asked = true;
    return asked;
  }));
  EXPECT_EQ(log_.Starting("IntImageDownloader: ").size(), 1u);
}

TEST_F(WhiteboardPicture, PagesShowTheirButtonsByKindAndAStoredAnswer) {
  Open();
  ui_.Run([&] {
    SuperClassView* area = board_->GetWritingArea();
    auto visible = [&](const wchar_t* name) {
      CControlUI* c = area->m_PaintManager.FindControl(name);
      return c && c->IsVisible();
    };
    auto image = [&](const wchar_t* name) {
      return std::wstring(area->m_PaintManager.FindControl(name)->GetBkImage());
    };
    // One blank page per kind; the answer buttons' names are the layout's.
    const int kinds[] = {3, 4, 7, 9, 0, 3};
    for (int k = 0; k < 6; ++k) board_->NewBlankPage();
    for (int k = 0; k < 6; ++k) {
      CoursewarePoint* p = board_->mutable_pages().Page(board_->pages().PptIndexOf(k));
      p->kind = kinds[k];
      p->answer_index = 1;
    }
    // The student answered the last question with C.
    tmp_data_.WriteStudentAnswer(board_->pages().PptIndexOf(5), 5, 1, 2);
    struct Want {
      bool answers, picture, spacer;
    } const want[] = {{false, true, false}, {false, true, true}, {false, true, false},
                      {false, false, true}, {false, false, true}, {true, true, false}};
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(k);
      board_->ShowPage(k);
      EXPECT_EQ(visible(L"btnA"), want[k].answers);
      EXPECT_EQ(visible(L"ViewPictrue"), want[k].picture);
      EXPECT_FALSE(visible(L"ViewAnswer"));
      EXPECT_EQ(visible(L"ctrl4Right"), want[k].spacer);
      EXPECT_EQ(LabelText(L"label_current_page"), std::to_wstring(k + 1));
    }
    // The stored answer: C wrong, B right, the buttons not to be pressed.
    EXPECT_NE(image(L"btnC").find(L"C_wrong"), std::wstring::npos);
    EXPECT_NE(image(L"btnB").find(L"B_correct"), std::wstring::npos);
    EXPECT_NE(image(L"btnA").find(L"A_normal"), std::wstring::npos);
    EXPECT_FALSE(area->m_PaintManager.FindControl(L"btnA")->IsEnabled());
    // A question without an answer hides its buttons; 106 resets them.
    board_->ShowPage(0);
    EXPECT_FALSE(visible(L"btnA"));
    Json::Value qa;
    qa["idx"] = board_->pages().PptIndexOf(5);
    qa["pageid"] = 5;
    board_->OnQaPage(qa);
    EXPECT_EQ(board_->cur_page_id(), 5);
  });
}

TEST_F(WhiteboardPicture, TheTeachersPageMessagesBuildAndShowThePages) {
  Open();
  Join("picture_board.jsonl");
  // The scenario ends with a chat line (811).
  ASSERT_TRUE(WaitOnUi([&] { return !room_->handled.empty() && room_->handled.back() == 811; }));
  ui_.Run([&] {
    EXPECT_EQ(room_->handled, (std::vector<int>{804, 110, 110, 110, 102, 103, 800, 104, 801, 106, 802, 102, 811}));
    EXPECT_TRUE(board_->init_data_received());
    // The pictures, two behind page 0 reversed, the blank pages, the
    // copies (one of a copy), the 802 picture behind page id 6.
    EXPECT_EQ(Order(), (std::vector<int>{0, 5, 6, 3, 4, 2, 1, 7}));
    const auto& pages = board_->pages().pages();
    ASSERT_EQ(pages.size(), 8u);
    const int kinds[] = {7, 9, 7, 0, 0, 7, 7, 7};
    const int rotations[] = {0, 0, 2, 0, 0, 0, 0, 1};
    const int copied[] = {0, 0, 0, 0, 0, 1, 1, 0};
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pages[i].kind, kinds[i]);
      EXPECT_EQ(pages[i].rotation, rotations[i]);
      EXPECT_EQ(pages[i].copied, copied[i]);
    }
    EXPECT_EQ(pages[5].local_path, Folder() + "pw1.jpg");
    EXPECT_EQ(pages[6].local_path, Folder() + "pw1.jpg");
    EXPECT_EQ(pages[3].url, "");
    EXPECT_EQ(board_->cur_page_id(), 5);
    EXPECT_EQ(LabelText(L"label_current_page"), L"6");
    EXPECT_EQ(LabelText(L"lbAll"), L"8");
  });
  // A differing page count only logs; the page shows all the same.
  const auto warned = log_.Starting("count=");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].second, "count=99ppt.size=8");
  EXPECT_EQ(warned[0].first, google::GLOG_WARNING);
  EXPECT_EQ(log_.Starting(std::string(40, '!')).size(), 2u);

  // The pictures are in the course's folder and its record; pw3 came from
  // the second CDN, pw4 from none.
  ASSERT_TRUE(WaitOnUi([&] { return board_->IsDownloaded("pw3.jpg") && !board_->failed_url().empty(); }, 60));
  for (const char* name : {"pw1.jpg", "pw2.jpg", "pw3.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadAll(Folder() + name), ReadAll(std::string(DEVSERVER_DATA_DIR) + "/www/board/" +
                                                 (std::string(name) == "pw3.jpg" ? "cdn2/" : "cdn1/") + name));
    EXPECT_NE(ReadAll(Folder() + "hlp.xml").find(name), std::string::npos);
  }
  EXPECT_FALSE(FileExists(Folder() + "pw4.jpg"));
  EXPECT_EQ(ReadAll(Folder() + "hlp.xml").find("pw4.jpg"), std::string::npos);

  // The page on show is pw3 turned half round: its dark corner mark, at
  // the bottom left of the file, shows at the top right.
  // The picture fades in over the paints that follow its arrival: the
  // window is read once they have shown all of it.
  const RECT place = WritingAreaBase::PicturePlace(1000, 725, 800, 580);
  const int w = place.right - place.left, h = place.bottom - place.top;
  testing_support::WindowPixels px;
  auto corners = [&] {
    return testing_support::NearColour(px.At(place.left + w * 97 / 100, place.top + h * 3 / 100), 0xFF141414, 40) &&
           testing_support::NearColour(px.At(place.left + w * 3 / 100, place.bottom - h * 3 / 100 - 1), 0xFFF37719,
                                       40);
  };
  ui_.Run([&] {
    SuperClassView* area = board_->GetWritingArea();
    ASSERT_NE(area->picture(), nullptr);
    EXPECT_EQ(area->picture()->GetWidth(), 800u);
  });
  EXPECT_TRUE(WaitOnUi([&] {
    SuperClassView* area = board_->GetWritingArea();
    area->m_PaintManager.PaintNow();
    return testing_support::ReadWindowPixels(area->GetHWND(), &px) && corners();
  }));
  ui_.Run([&] {
    EXPECT_TRUE(
        testing_support::SaveWindowPng(board_->GetWritingArea()->GetHWND(), kit_test::ScreenshotPath("whiteboard_picture_turned")));
  });
}

// A page turn draws the page's own ink over its picture, and nothing of
// the page left.
TEST_F(WhiteboardPicture, APageTurnShowsOnlyThatPagesInk) {
  Open();
  ui_.Run([&] {
    board_->NewBlankPage();
    board_->NewBlankPage();
    SuperClassView* area = board_->GetWritingArea();
    // A line across the middle of the first page.
    const int first = board_->pages().PptIndexOf(0);
    for (int x = 1000; x < 5900; x += 100)
      area->DrawInkCommand(InkCommand::Make(first, InkCommand::kLine, 0, 1, x, 2400, x + 100, 2400));
    auto inked = [&] {
      area->m_PaintManager.PaintNow();
      testing_support::WindowPixels px;
      if (!testing_support::ReadWindowPixels(area->GetHWND(), &px)) return -1;
      int n = 0;
      // Left of the pen's marker, which stays at its last place on any page.
      for (int x = 100; x < 800; ++x)
        for (int y = 300; y < 420; ++y) n += !testing_support::NearColour(px.At(x, y) | 0xFF000000u, 0xFFFFFFFF, 30);
      return n;
    };
    board_->ShowPage(0);
    const int on_first = inked();
    EXPECT_GT(on_first, 600);
    board_->ShowPage(1);
    EXPECT_EQ(inked(), 0);
    board_->ShowPage(0);
    EXPECT_EQ(inked(), on_first);
  });
}

TEST_F(WhiteboardPicture, AFailingPictureTakesTheNextCdnThenReportsOnce) {
  Open();
  const size_t tracked = Tracked(802).size();
  const size_t failed = Events("courseware_loading_fail").size();
  const long long hits[] = {Hits("/files/picture/cdn1/pw3.jpg"), Hits("/files/picture/cdn2/pw3.jpg")};
  ui_.Run([&] {
    AddPicture(Url("/files/picture/cdn1/pw1.jpg"), -1);  // on show
    board_->ShowPage(0);
    AddPicture(Url("/files/picture/cdn1/pw3.jpg"), 0);       // missing under cdn1 only
    AddPicture(Url("/files/picture/cdn1/gone1.jpg"), 1);     // missing under both
  });
  ASSERT_TRUE(WaitOnUi([&] { return board_->IsDownloaded("pw3.jpg") && !board_->failed_url().empty(); }, 60));
  ASSERT_TRUE(WaitServer([&] { return Tracked(802).size() > tracked; }));
  // Three times from the page's address, then from the other CDN (twice
  // more when that fails too).
  EXPECT_EQ(Hits("/files/picture/cdn1/pw3.jpg") - hits[0], 3);
  EXPECT_EQ(Hits("/files/picture/cdn2/pw3.jpg") - hits[1], 1);
  EXPECT_EQ(Hits("/files/picture/cdn1/gone1.jpg"), 3);
  EXPECT_EQ(Hits("/files/picture/cdn2/gone1.jpg"), 2);
  ASSERT_TRUE(WaitEvents("courseware_loading_fail", failed + 1));
  std::vector<Json::Value> reports = Tracked(802);
  ASSERT_EQ(reports.size(), tracked + 1);
  const std::string last = Url("/files/picture/cdn2/gone1.jpg");
  EXPECT_EQ(reports.back()["code"].asInt(), 1);
  EXPECT_EQ(reports.back()["text"].asString(),
            R"({"failed_image_url":")" + last + R"(","image_source":"PPT","new_image_url":""})");
  const Json::Value event = Events("courseware_loading_fail").back()["event_args"];
  EXPECT_EQ(event["cw_id"].asString(), "730");
  EXPECT_EQ(event["cid"].asString(), course_);
  EXPECT_EQ(event["pageIndex"].asString(), "0");
  EXPECT_EQ(event["url"].asString(), last);
  ui_.Run([&] {
    EXPECT_EQ(board_->pages().pages()[1].url, Url("/files/picture/cdn2/pw3.jpg"));
    EXPECT_EQ(board_->failed_url(), last);
    // Not on show: the refresh window is made, hidden.
    ASSERT_NE(board_->refresh_window(), nullptr);
    EXPECT_FALSE(IsWindowVisible(board_->refresh_window()->GetHWND()));
  });
  EXPECT_EQ(Events("courseware_loading_fail").size(), failed + 1);

  // Shown, the page asks again (tries 1) and ends failed once more: now
  // the refresh window shows, 128 x 192 in the middle.
  ui_.Run([&] { board_->ShowPage(2); });
  ASSERT_TRUE(WaitServer([&] { return Tracked(802).size() > tracked + 1; }));
  ASSERT_TRUE(WaitOnUi([&] { return board_->refresh_window() && IsWindowVisible(board_->refresh_window()->GetHWND()); }));
  ui_.Run([&] {
    HWND refresh = board_->refresh_window()->GetHWND();
    EXPECT_EQ(GetParent(refresh), board_->GetWritingArea()->GetHWND());
    RECT r{};
    GetWindowRect(refresh, &r);
    EXPECT_EQ(r.left - 52, (1000 - 128) / 2);
    EXPECT_EQ(r.top - 40, (725 - 192) / 2);
    EXPECT_EQ(r.right - r.left, 128);
    EXPECT_EQ(r.bottom - r.top, 192);
    board_->GetWritingArea()->m_PaintManager.PaintNow();
    board_->refresh_window()->m_PaintManager.PaintNow();
    EXPECT_TRUE(testing_support::SaveWindowPng(refresh, kit_test::ScreenshotPath("whiteboard_picture_refresh")));
    EXPECT_TRUE(testing_support::SaveWindowPng(board_->GetWritingArea()->GetHWND(),
                                               kit_test::ScreenshotPath("whiteboard_picture_failed_page")));
    // A page whose picture is there hides it again.
    board_->ShowPage(0);
    EXPECT_FALSE(IsWindowVisible(refresh));
  });
}

TEST_F(WhiteboardPicture, DownloadEventsOfEveryKind) {
  Open();
  ui_.Run([&] {
    AddPicture(Url("/files/picture/broken.png"), -1);  // no picture
    AddPicture("", 0);                                  // no address
    AddPicture("file:///etc/hostname", 1);              // not the web
    board_->ShowPage(1);
  });
  ASSERT_TRUE(WaitOnUi([&] { return board_->IsDownloaded("broken.png"); }));
  ui_.Run([&] {
    SuperClassView* area = board_->GetWritingArea();
    // Not a picture: the page stays white.
    board_->ShowPage(0);
    EXPECT_EQ(area->picture(), nullptr);
    EXPECT_EQ(room_->Downloads("0 0"), 1);
    // Neither of the others was asked for.
    EXPECT_EQ(room_->Downloads("0 1") + room_->Downloads("0 2") + room_->Downloads("1 1") + room_->Downloads("1 2"),
              0);
    EXPECT_EQ(board_->pages().pages()[1].local_path, "");

    // Ids 0-9999 that are no page, and progress, only free; a finished
    // QR code shows the page on show again.
    const size_t shown = log_.Starting("page type:").size();
    auto post = [&](int wParam, int id, const char* name) {
      EXPECT_EQ(board_->HandleWindowMessage(WM_WHITEBOARD_DOWNLOAD, wParam,
                                            reinterpret_cast<LPARAM>(new DownloadEventRecord{
                                                id, Url(std::string("/x/") + name), Folder() + name})),
                0);
    };
    post(0, 500, "n500.jpg");
    post(1, 500, "n500.jpg");
    post(0, -3, "neg.jpg");
    post(2, 0, "progress.jpg");
    EXPECT_FALSE(board_->IsDownloaded("n500.jpg"));
    EXPECT_FALSE(board_->IsDownloaded("neg.jpg"));
    EXPECT_FALSE(board_->IsDownloaded("progress.jpg"));
    EXPECT_EQ(log_.Starting("page type:").size(), shown);
    post(0, WhiteBoardPictureImpl::kQrCodeTask, "C73.jpg");
    EXPECT_TRUE(board_->IsDownloaded("C73.jpg"));
    EXPECT_EQ(log_.Starting("page type:").size(), shown + 1);
  });
}

TEST_F(WhiteboardPicture, PenStrokesAreDrawnSentAndTimed) {
  Open();
  Join("picture_board.jsonl");
  ASSERT_TRUE(WaitOnUi([&] { return !room_->handled.empty() && room_->handled.back() == 811; }));
  ASSERT_TRUE(WaitOnUi([&] { return board_->IsDownloaded("pw1.jpg"); }));
  const size_t before = InkSent().size();
  std::vector<std::string> want;
  ui_.Run([&] {
    board_->ShowPage(2);  // ppt index 6: a copy of pw1
    board_->SetPenColor(33);
    auto pen = [&](int kind, int x = 0, int y = 0) {
      return board_->HandleWindowMessage(WM_PEN_SEGMENT, 0, reinterpret_cast<LPARAM>(new PenPointRecord{x, y, kind}));
    };
    // The first move after the pen went down only sets the start.
    pen(PenPointRecord::kDown);
    EXPECT_EQ(pen(PenPointRecord::kMove, 1000, 1000), 0);
    for (int i = 1; i <= 40; ++i) pen(PenPointRecord::kMove, 1000 + i * 100, 1000 + (i % 8) * 60);
    pen(PenPointRecord::kUp);
    // In the air, every segment starts where the pen was put down in the
    // air; coordinates keep their low 16 bits.
    pen(PenPointRecord::kHover, 70000, 5);
    pen(PenPointRecord::kHover, 5000, 3000);
    pen(PenPointRecord::kHover, 5100, 3100);
    // Kinds it does not know do nothing.
    pen(9, 1, 1);

    const InkCommand first = InkCommand::Make(6, InkCommand::kLine, InkCommand::kStudent, 1, 1000, 1000, 1100, 1060);
    want.push_back(Hex(&first, 16));
    const InkCommand hover = InkCommand::Make(6, InkCommand::kHover, InkCommand::kStudent, 1, 70000 & 0xFFFF, 5,
                                              5100, 3100);
    want.push_back(Hex(&hover, 16));
    // The stroke is drawn on the page's ink; moves in the air only move
    // the pen's marker.
    const auto ink = board_->GetWritingArea()->GetPaperInk();
    ASSERT_TRUE(ink.count(6) && ink.at(6).count(InkCommand::kStudent));
    EXPECT_EQ(ink.at(6).at(InkCommand::kStudent).size(), 40u);
  });
  ASSERT_TRUE(WaitServer([&] { return InkSent().size() >= before + 42; }));
  const std::vector<std::string> sent = InkSent();
  ASSERT_EQ(sent.size(), before + 42);
  EXPECT_EQ(sent[before], want[0]);
  EXPECT_EQ(sent[before].substr(4, 4), "4021");  // a segment, the student's colour 33 & 31
  EXPECT_EQ(sent.back(), want[1]);

  // Writing time: a stroke counts; one of more than a minute does not.
  ui_.Run([&] {
    const int written = board_->write_ms();
    EXPECT_GE(written, 0);
    board_->OnPenInput(0, new PenPointRecord{0, 0, PenPointRecord::kDown});
    board_->BackdatePenDown(5000);
    board_->OnPenInput(0, new PenPointRecord{0, 0, PenPointRecord::kUp});
    EXPECT_GE(board_->write_ms(), written + 5000);
    EXPECT_LT(board_->write_ms(), written + 6000);
    const int counted = board_->write_ms();
    board_->OnPenInput(0, new PenPointRecord{0, 0, PenPointRecord::kDown});
    board_->BackdatePenDown(61000);
    board_->OnPenInput(0, new PenPointRecord{0, 0, PenPointRecord::kUp});
    EXPECT_EQ(board_->write_ms(), counted);

    // The page with its picture and ink, as the student sees it.
    SuperClassView* area = board_->GetWritingArea();
    area->FlushDirtyArea(true);
    area->m_PaintManager.PaintNow();
    EXPECT_TRUE(testing_support::SaveWindowPng(area->GetHWND(), kit_test::ScreenshotPath("whiteboard_picture_page")));
  });
}

}  // namespace

// ---- lesson messages, zone ink, questions and page views

namespace {

TEST_F(WhiteboardPicture, TheLessonScenarioReachesEveryHandler) {
  tmp_data_.WritePageInfo(2, 2, 1, Url("/files/picture/cdn1/pw1.jpg"));
  const size_t inks = InkSent().size();
  size_t before[7];
  const int types[7] = {803, 105, 102, 110, 112, 101, 806};
  for (int i = 0; i < 7; ++i) before[i] = Sent(types[i]).size();
  Open();
  Join("picture_lesson.jsonl");
  ASSERT_TRUE(WaitOnUi([&] { return !room_->handled.empty() && room_->handled.back() == 811; }));
  // The teacher's ink came as two single records and one batch.
  ASSERT_TRUE(WaitOnUi([&] { return room_->ink_records == 2 && room_->ink_batches == 1; }));
  ui_.Run([&] {
    EXPECT_EQ(room_->dropped, 1);  // the other user's page turn
    EXPECT_EQ(room_->handled.size(), 24u);
    // 110 before 804 is dropped; every page message after it counts.
    EXPECT_EQ(log_.Starting("未收到init结束的消息").size(), 1u);
    EXPECT_EQ(log_.Starting("parse cmd error,this is no JSON").size(), 1u);
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 6, 5, 4, 3, 2}));
    EXPECT_EQ(board_->pages().pages()[2].kind, WhiteBoardPictureImpl::kQuestionPicturePage);
    EXPECT_EQ(board_->pages().pages()[3].kind, WhiteBoardPictureImpl::kBlankPage);  // 800 as 103
    EXPECT_EQ(board_->pages().pages()[5].copied, 1);
    SuperClassView* area = board_->GetWritingArea();
    SuperClassView::Arrow arrow;
    ASSERT_TRUE(area->ArrowOf(1, true, &arrow));
    EXPECT_FLOAT_EQ(arrow.x1, 100.5f);
    EXPECT_FLOAT_EQ(arrow.y2, 240.0f);
    ASSERT_EQ(tmp_data_.GetArrows().size(), 1u);
    EXPECT_EQ(tmp_data_.GetArrows().begin()->second.clr, -65536);
    float x1, y1, x2, y2;
    EXPECT_TRUE(area->EraseAreaOf(1, &x1, &y1, &x2, &y2));
    // The answer given on the page on show.
    ASSERT_EQ(board_->answers().count(1), 1u);
    EXPECT_EQ(board_->answers().at(1).st_answer, 2);
    // The teacher's ink: the erase and the segment on page 1, the batch on
    // page 0, each drawn as the teacher's; the erase again as the
    // student's.
    const auto ink = area->GetPaperInk();
    EXPECT_EQ(ink.at(1).at(InkCommand::kTeacher).size(), 2u);
    EXPECT_EQ(ink.at(1).at(InkCommand::kStudent).size(), 1u);
    EXPECT_EQ(ink.at(0).at(InkCommand::kTeacher).size(), 3u);
  });
  // The erase went back to the room as the student's, on the record's page.
  const InkCommand mirrored = InkCommand::Make(1, InkCommand::kErase, InkCommand::kStudent, 2, 1000, 1000, 3000, 2500);
  ASSERT_TRUE(WaitServer([&] { return InkSent().size() >= inks + 1; }));
  EXPECT_EQ(InkSent().size(), inks + 1);
  EXPECT_EQ(InkSent().back(), Hex(&mirrored, 16));

  // The teacher's first join asked for the board state, once.
  ASSERT_TRUE(WaitSent(803, before[0] + 1));
  ui_.Run([&] {
    board_->OnTeacherJoin(kTeacher);
    board_->OnTeacherJoin(7399);
  });
  // The answer's report: 105 to the teacher, one entry to the service.
  ASSERT_TRUE(WaitSent(105, before[1] + 1));
  const Json::Value report = Sent(105).back().second;
  EXPECT_EQ(report["idx"].asInt(), 1);
  bool reported = false;
  ASSERT_TRUE(WaitServer([&] {
    for (const Json::Value& r : http_test::ReceivedRequests(*server_))
      if (r["path"].asString() == "/reportStudentTest") reported = true;
    return reported;
  }));
  EXPECT_EQ(Sent(803).size(), before[0] + 1);
  EXPECT_EQ(Sent(803).back().second["toid"].asInt(), kTeacher);
  EXPECT_EQ(Sent(803).back().second["fromid"].asInt(), kStudent);

  // The results' popup shows and, gone, takes the student on to the next
  // page that is no question.
  ASSERT_TRUE(WaitOnUi([&] { return board_->mode() == 1; }, 15));
  ui_.Run([&] { EXPECT_EQ(board_->cur_page_id(), 2); });

  // The state re-sent to the teacher alone: the cached page, the answer,
  // the page on show as 102; none of it recorded.
  ui_.Run([&] { board_->ResendPages(kTeacher); });
  ASSERT_TRUE(WaitSent(102, before[2] + 1));
  ASSERT_TRUE(WaitSent(110, before[3] + 1));
  ASSERT_TRUE(WaitSent(112, before[4] + 1));
  const auto shown = Sent(102).back();
  EXPECT_EQ(shown.first, kTeacher);
  EXPECT_EQ(shown.second["pageid"].asInt(), 2);
  EXPECT_EQ(shown.second["idx"].asInt(), 6);
  EXPECT_EQ(shown.second["page_count"].asInt(), 7);
  EXPECT_EQ(Sent(110).back().first, kTeacher);
  EXPECT_EQ(Sent(110).back().second["pageid"].asInt(), 2);
  EXPECT_EQ(Sent(112).back().second["opt_student"].asInt(), 2);
}

TEST_F(WhiteboardPicture, WritingAreaEventsGoToTheTeacher) {
  Open();
  JoinQuietly();
  ui_.Run([&] {
    // Page id 2 shows ppt index 5.
    MakePages({0, 0, 0, 0, 0});
    for (int k = 0; k < 3; ++k) board_->PrevPage();
    ASSERT_EQ(board_->cur_page_id(), 1);
    board_->InsertBlankPage(1);
    EXPECT_EQ(board_->pages().PptIndexOf(2), 5);
    board_->ShowPage(2);
  });
  const size_t inks = InkSent().size();
  size_t before[3] = {Sent(101).size(), Sent(806).size(), Sent(107).size()};
  ui_.Run([&] {
    board_->OnDrawArrow(10.5f, 20, 30, 40.25f);
    board_->SetPenColor(33);
    board_->OnDrawEraser(100.7f, 200, 300, 400.9f);
    board_->OnEraseArea(-1, -1, -1, -1);
  });
  ASSERT_TRUE(WaitSent(101, before[0] + 1));
  const Json::Value arrow = Sent(101).back().second;
  EXPECT_EQ(arrow["idx"].asInt(), 5);
  EXPECT_EQ(arrow["pageid"].asInt(), 2);
  EXPECT_EQ(arrow["color"].asInt(), -65536);
  EXPECT_DOUBLE_EQ(arrow["x1"].asDouble(), 10.5);
  EXPECT_DOUBLE_EQ(arrow["y2"].asDouble(), 40.25);
  ASSERT_TRUE(WaitSent(806, before[1] + 1));
  const Json::Value stop = Sent(806).back().second;
  for (const char* k : {"x1", "y1", "x2", "y2"}) EXPECT_EQ(stop[k].asInt(), -1) << k;
  const InkCommand erase = InkCommand::Make(5, InkCommand::kErase, InkCommand::kStudent, 1, 100, 200, 300, 400);
  ASSERT_TRUE(WaitServer([&] { return InkSent().size() > inks; }));
  EXPECT_EQ(InkSent().back(), Hex(&erase, 16));
  EXPECT_EQ(InkSent().back().substr(4, 4), "c021");

  ui_.Run([&] {
    // A tool reset selects the arrow option.
    auto* option = static_cast<COptionUI*>(room_->m_PaintManager.FindControl(L"optArrowSelect"));
    option->Selected(false, false);
    board_->OnToolReset();
    EXPECT_TRUE(option->IsSelected());
    // A choice on a question whose right option is 1.
    board_->mutable_pages().Page(5)->answer_index = 1;
    board_->OnChoice(2);
    int chosen = -1;
    EXPECT_TRUE(tmp_data_.GetStudentAnswer(5, chosen));
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(tmp_data_.GetStudentAnswers().back().pure_answer, 1);
  });
  ASSERT_TRUE(WaitSent(107, before[2] + 1));
  EXPECT_EQ(Sent(107).back().second["sel_opt"].asInt(), 2);
  EXPECT_EQ(Sent(107).back().second["idx"].asInt(), 5);

  // The refresh slot shows the page again and says so.
  const size_t retries = Events("courseware_fail_retry_click").size();
  ui_.Run([&] {
    const size_t shown = log_.Starting("page type:").size();
    static_cast<RefreshWindow::Delegate*>(board_)->OnRefreshClick();
    EXPECT_EQ(log_.Starting("page type:").size(), shown + 1);
  });
  ASSERT_TRUE(WaitEvents("courseware_fail_retry_click", retries + 1));
  const Json::Value retry = Events("courseware_fail_retry_click").back()["event_args"];
  EXPECT_EQ(retry["pageIndex"].asString(), "2");
  EXPECT_EQ(retry["cw_id"].asString(), "730");

  // The feedback slot: mode 1, the next page that is no question, else the
  // page on show.
  ui_.Run([&] {
    for (int id : {3, 4}) board_->mutable_pages().Page(board_->pages().PptIndexOf(id))->kind = 3;
    static_cast<ui_test_feedback::ui_test_feedback_callback*>(board_)->OnFeedbackHidden();
    EXPECT_EQ(board_->mode(), 1);
    EXPECT_EQ(board_->cur_page_id(), 5);
    board_->OnFeedbackHidden();
    EXPECT_EQ(board_->cur_page_id(), 5);
  });
}

TEST_F(WhiteboardPicture, QuestionStateResultsAndAnswers) {
  const size_t told_before = Sent(105).size();
  size_t reports_before = 0;
  for (const Json::Value& r : http_test::ReceivedRequests(*server_))
    reports_before += r["path"].asString() == "/reportStudentTest";
  Open();
  JoinQuietly();
  ui_.Run([&] {
    MakePages({0, 3, 3, 0});  // ppt 0..3 at page ids 0..3
    board_->ShowPage(1);
    SuperClassView* area = board_->GetWritingArea();
    CControlUI* a = area->m_PaintManager.FindControl(L"btnA");
    // 105 with state: answering, the buttons shown and enabled.
    Teacher(R"({"MsgType":105,"idx":1,"pageid":1,"state":true})");
    EXPECT_EQ(board_->mode(), 2);
    EXPECT_TRUE(a->IsVisible());
    EXPECT_TRUE(a->IsEnabled());
    // With results: the popup shows them, the buttons hide. A result that
    // is no array counts nothing right.
    Teacher(R"({"MsgType":105,"idx":1,"pageid":1,"state":false,"result":"x"})");
    ASSERT_NE(board_->test_feedback(), nullptr);
    EXPECT_TRUE(IsWindowVisible(board_->test_feedback()->GetHWND()));
    EXPECT_FALSE(a->IsVisible());

    // 107: not the page on show, idx 0, a page map mismatch: warnings only.
    Teacher(R"({"MsgType":107,"idx":2,"pageid":2,"sel_opt":1})");
    Teacher(R"({"MsgType":107,"idx":0,"pageid":1,"sel_opt":1})");
    Teacher(R"({"MsgType":107,"idx":2,"pageid":1,"sel_opt":1})");
    EXPECT_TRUE(board_->answers().empty());
    EXPECT_EQ(log_.Starting("pageid != m_cur_page_id").size(), 1u);
    EXPECT_EQ(log_.Starting("index:0, all=4").size(), 1u);
    EXPECT_EQ(log_.Starting("index=2, pageid=1, m_pageid2pptIndex[pageid]=1").size(), 1u);
    // Accepted: stored, the toast, the report.
    Teacher(R"({"MsgType":107,"idx":1,"pageid":1,"sel_opt":2})");
    ASSERT_EQ(board_->answers().size(), 1u);
    EXPECT_EQ(board_->answers().at(1).pure_answer, 1);
    int chosen = -1;
    EXPECT_TRUE(tmp_data_.GetStudentAnswer(1, chosen));
    EXPECT_EQ(chosen, 2);
    ASSERT_NE(board_->toast(), nullptr);
    EXPECT_TRUE(IsWindowVisible(board_->toast()->GetHWND()));
    // A second answer on the same page replaces it; one on the next.
    Teacher(R"({"MsgType":107,"idx":1,"pageid":1,"sel_opt":1})");
    board_->ShowPage(2);
    Teacher(R"({"MsgType":107,"idx":2,"pageid":2,"sel_opt":7})");
    EXPECT_EQ(board_->answers().size(), 2u);
    EXPECT_EQ(board_->answers().at(1).st_answer, 1);
  });
  // Three reports: each with one entry per answered page.
  std::vector<Json::Value> reports;
  ASSERT_TRUE(WaitServer([&] {
    reports.clear();
    for (const Json::Value& r : http_test::ReceivedRequests(*server_))
      if (r["path"].asString() == "/reportStudentTest") reports.push_back(Object(r["body"].asString()));
    return reports.size() >= reports_before + 3;
  }));
  ASSERT_EQ(reports.size(), reports_before + 3);
  const std::string last = WriteJsonCompact(reports.back(), false);
  EXPECT_NE(last.find("9001"), std::string::npos) << last;
  EXPECT_NE(last.find("9002"), std::string::npos) << last;
  ASSERT_TRUE(WaitSent(105, told_before + 3));
  const Json::Value told = Sent(105).back().second;
  EXPECT_EQ(told["idx"].asInt(), 2);
  EXPECT_EQ(Sent(105).back().first, 0);
}

TEST_F(WhiteboardPicture, ThePicturesViewerShowsThePageTurnedAndIsReused) {
  Open();
  ui_.Run([&] {
    AddPicture(Url("/files/picture/cdn2/pw3.jpg"), -1, 2);
    board_->ShowPage(0);
  });
  ASSERT_TRUE(WaitOnUi([&] { return board_->IsDownloaded("pw3.jpg"); }));
  const std::string bmp = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/imgtmp/"))) + "/view_" + course_ +
                          ".bmp";
  std::filesystem::remove(bmp);
  ui_.Run([&] {
    board_->OnViewPicture();
    ASSERT_NE(board_->picture_viewer(), nullptr);
    EXPECT_TRUE(IsWindowVisible(board_->picture_viewer()->GetHWND()));
  });
  ASSERT_TRUE(FileExists(bmp));
  EXPECT_EQ(testing_support::FileHead(bmp, 2), "BM");
  // Turned half round: the file's dark bottom-left corner is top right.
  const testing_support::PictureFile turned = testing_support::ReadPictureFile(bmp);
  ASSERT_EQ(turned.width, 800);
  EXPECT_TRUE(testing_support::NearColour(turned.At(790, 10), 0xFF141414, 40));
  EXPECT_TRUE(testing_support::NearColour(turned.At(10, 570), 0xFFF37719, 40));
  ASSERT_TRUE(Events("review_answer_click").size() >= 1 || WaitEvents("review_answer_click", 1));
  ui_.Run([&] {
    ui_view_picture* viewer = board_->picture_viewer();
    HWND window = viewer->GetHWND();
    ASSERT_NE(viewer->surface, nullptr);
    // The picture is drawn by the surface window laid over the frame.
    HWND surface = viewer->surface->GetHWND();
    InvalidateRect(surface, nullptr, FALSE);
    EXPECT_TRUE(kit_test::WaitPainted(surface));
    EXPECT_TRUE(testing_support::SaveWindowPng(surface, kit_test::ScreenshotPath("whiteboard_picture_viewer")));
    // Closing only hides it; the next view uses it again.
    ASSERT_TRUE(kit_test::Click(viewer, L"btnClose"));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    board_->OnViewPicture();
    EXPECT_EQ(board_->picture_viewer(), viewer);
    EXPECT_TRUE(IsWindowVisible(window));
  });
  // A page whose picture is missing opens nothing and says nothing.
  ui_.Run([&] {
    const size_t logged = log_.Starting("click_view_picture").size();
    board_->NewBlankPage();
    board_->OnViewPicture();
    EXPECT_EQ(log_.Starting("click_view_picture").size(), logged);
  });
}

}  // namespace
