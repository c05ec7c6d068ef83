// How a picture lesson closes, on the picture whiteboard in its test
// classroom: question runs and their answers (to the teacher, the server
// and the feedback popup), the answer toast, the upload QR code's reply,
// the written pages and the practice courseware at the end, the last page,
// the screenshot and the notes PDF (read back with the poppler tools).
#include "kestrin/tests/whiteboard_picture_support.h"

#include <regex>

#include "windows/ui_make_pdf.h"
#include "whiteboard/ScreenshotName.h"

namespace {

using namespace whiteboard_picture_test;
using kit_test::ScreenshotPath;

// Each fixture test opens a classroom window with a picture board, drives the board on the UI
// thread through ui_.Run, then waits from the test thread for what arrives later: signalling,
// server requests, downloads and files. Signalling, requests and tracking events pile up across
// tests, so a test notes the count before it acts and reads from that index on. Written files are
// judged by pixels: a dark column where ink must be, a nearly white one where it must not. The
// plain TEST cases check pure helpers from tables and need no window.
constexpr int kBlackPen = 2;

// Keeps the order in which the server lists the requests, which lets callers take a count first
// and later index the new ones from it. The body is handed on already parsed.
std::vector<Json::Value> Requests(const testing_support::DevServer& server, const std::string& path) {
  std::vector<Json::Value> out;
  for (const Json::Value& r : http_test::ReceivedRequests(server))
    if (r["path"].asString() == path) out.push_back(Object(r["body"].asString()));
  return out;
}

// `count` black student strokes across page `page`, a paper unit apart
// from paper y `y` down.
void Strokes(SuperClassView* area, int page, int count, int y, int role = InkCommand::kStudent) {
  // With count 12 and y 2000 the lines lie at 2000, 2004 and so on to 2044, a band that the pixel
  // checks can find after scaling. A count of 0 draws nothing, which the courseware test uses for
  // its blank pages.
  for (int i = 0; i < count; ++i)
    area->DrawInkCommand(InkCommand::Make(page, InkCommand::kLine, role, kBlackPen, 500, static_cast<uint16_t>(y + i * 4),
                                          6000, static_cast<uint16_t>(y + i * 4)));
}

// The darkest grey of column x between rows y0 and y1.
int Darkest(const testing_support::PictureFile& picture, int x, int y0, int y1) {
  // Both end rows are included. A pixel's grey is the truncated mean of its three colour channels
  // with the alpha left out, and starting at 255 means an empty row range reads as white.
  // Searching for the darkest row spares the callers from knowing the exact row the ink lands on
  // after scaling.
  int darkest = 255;
  for (int y = y0; y <= y1; ++y) {
    const uint32_t c = picture.At(x, y);
    darkest = std::min(darkest, static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3);
  }
  return darkest;
}

// Keeps a picture for a person to look at; nothing is asserted on it. The file reader gives red
// first and the PNG writer wants blue first, so bytes 0 and 2 of each pixel trade places, and
// alpha is forced to opaque.
void SavePicturePng(const testing_support::PictureFile& picture, const std::string& name) {
  testing_support::WindowPixels look;
  look.width = picture.width;
  look.height = picture.height;
  for (size_t i = 0; i < picture.rgba.size(); i += 4)
    look.bgra.insert(look.bgra.end(), {picture.rgba[i + 2], picture.rgba[i + 1], picture.rgba[i], 0xFF});
  testing_support::WritePng(look, ScreenshotPath(name));
}

// A control that is not found gives a text no image path equals, so the comparison fails with a
// readable message instead of crashing on a null pointer.
std::string BkImage(WindowImplBase* wnd, const wchar_t* name) {
  CControlUI* control = wnd->m_PaintManager.FindControl(name);
  return control ? WideToAnsi(control->GetBkImage()) : "<missing>";
}

// ---- question runs

TEST_F(WhiteboardPicture, AQuestionRunShowsItsFirstOpenQuestion) {
  // The position in kinds is the page index, and kind 3 is the question. The logged range counts
  // from 1: with start 1 and kinds 7, 3, 3 the run covers indexes 1 and 2 and logs 2 to 3. Without
  // a question at the start page the end falls before the beginning (1 to 0), which is the empty
  // range.
  struct Case {
    const char* what;
    std::vector<int> kinds;
    int start;
    std::vector<int> answered;  // ppt indexes with a stored answer
    const char* range;
    int shown;
  } cases[] = {
      {"three questions, two answered", {3, 3, 3, 7}, 0, {0, 1}, "cur test range begin at:1, end at:3", 2},
      {"the questions run to the last page", {7, 3, 3}, 1, {}, "cur test range begin at:2, end at:3", 1},
      {"all answered: nothing shown", {3, 3, 0}, 0, {0, 1}, "cur test range begin at:1, end at:2", 0},
      {"no question: nothing shown", {0, 3}, 0, {}, "cur test range begin at:1, end at:0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board("C73run");
    class_tmp_data cache("C73run");
    board.SetTmpData(&cache);
    MakePages(board, c.kinds);
    // The answers must be in the cache before OnStartTest, which passes over answered questions to
    // pick the page it shows.
    for (int i : c.answered) cache.WriteStudentAnswer(i, i, 1, 1);
    board.ShowPage(c.start);
    // Counted just before the call, so the check below proves that OnStartTest itself wrote the
    // range, and wrote it once.
    const size_t logged = log_.Starting(c.range).size();
    board.OnStartTest();
    EXPECT_EQ(log_.Starting(c.range).size(), logged + 1);
    // Run mode is entered in all four cases, even when the range is empty or every question has
    // its answer and the page stays where it was.
    EXPECT_EQ(board.mode(), 2);
    EXPECT_EQ(board.cur_page_id(), c.shown);
  }
}

// Pages 4 and 5 are the run: one is answered right, the other wrong. The same pair of answers must
// then reach the teacher (message 105), the server and the popup, each in its own form.
TEST_F(WhiteboardPicture, EndingARunTellsTheTeacherTheServerAndThePopup) {
  const size_t told = Sent(105).size();
  const size_t reported = Requests(*server_, "/reportStudentTest").size();
  Open();
  JoinQuietly();
  ui_.Run([&] {
    MakePages({0, 0, 0, 0, 3, 3, 7});
    board_->mutable_pages().Page(5)->answer_index = 2;
    board_->ShowPage(4);
    board_->OnStartTest();
    ASSERT_EQ(board_->cur_page_id(), 4);

    // Right on page 4: the check above the writing area's foot, then the
    // next question.
    Teacher(R"({"MsgType":107,"idx":4,"pageid":4,"sel_opt":1})");
    // Teacher has the message handled before it returns, so the toast can be checked at once. The
    // pointer stays good for the second answer too, where only the icon changes.
    ui_toast_wnd2* toast = board_->toast();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(IsWindowVisible(toast->GetHWND()));
    EXPECT_EQ(BkImage(toast, L"status_icon"), "images/toasts/toast_right.png");
    RECT at{};
    GetWindowRect(toast->GetHWND(), &at);
    // The toast is 48 wide and centred over the 1000 wide writing area: 52 + 476 = 528. Its foot
    // stays 70 above the area's foot, which gives a top of 647.
    EXPECT_EQ(at.left, 52 + (1000 - 48) / 2);
    EXPECT_EQ(at.top, 40 + 725 - 48 - 70);
    EXPECT_EQ(board_->cur_page_id(), 5);
    // Wrong on the last one: the cross, and the run's answers are told.
    Teacher(R"({"MsgType":107,"idx":5,"pageid":5,"sel_opt":0})");
    EXPECT_EQ(BkImage(toast, L"status_icon"), "images/toasts/toast_wrong.png");

    board_->OnEndTest();
    // The popup has a row for each answer of the run, numbered from 1 and not by page, so two
    // answers show rows 1 and 2 and leave row 3 hidden.
    ui_test_feedback* feedback = board_->test_feedback();
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(IsWindowVisible(feedback->GetHWND()));
    EXPECT_EQ(BkImage(feedback, L"ctlRes1"), "images_st/test_feedback/1_right.png");
    EXPECT_EQ(BkImage(feedback, L"ctlRes2"), "images_st/test_feedback/2_wrong.png");
    EXPECT_TRUE(kit_test::Visible(feedback, L"feedbacklayout2"));
    EXPECT_FALSE(kit_test::Visible(feedback, L"feedbacklayout3"));
    // Gone before its own timer would take the student on.
    KillTimer(feedback->GetHWND(), ui_test_feedback::kTimerHide);
    feedback->ShowWindow(false, false);
    // Hiding the popup does not end the run; the mode goes back to 1 only with OnNextQuestion
    // below.
    EXPECT_EQ(board_->mode(), 2);

    // The variant that goes on: the popup stays hidden, the next page that
    // is no question shows.
    board_->OnNextQuestion();
    EXPECT_FALSE(IsWindowVisible(feedback->GetHWND()));
    EXPECT_EQ(board_->mode(), 1);
    EXPECT_EQ(board_->cur_page_id(), 6);
  });
  // The last answer's own report, the end's and the one going on: three
  // of each, the same answers.
  ASSERT_TRUE(WaitSent(105, told + 3));
  // All three messages name page 5, the last question, including the one sent by OnNextQuestion,
  // which leaves the board on page 6.
  for (size_t i = told; i < told + 3; ++i) {
    const Json::Value msg = Sent(105)[i].second;
    EXPECT_EQ(msg["idx"].asInt(), 5);
    EXPECT_EQ(msg["pageid"].asInt(), 5);
    // JsonCpp keeps object members sorted by name, so comparing the compact text is stable
    // whatever order the board filled them in.
    EXPECT_EQ(WriteJsonCompact(msg["result"], false),
              R"([{"idx":4,"pure_answer":1,"right":true,"st_answer":1},)"
              R"({"idx":5,"pure_answer":2,"right":false,"st_answer":0}])");
  }
  // The server gets its reports apart from the signalling, so they need a wait of their own; the
  // list is fetched anew on each poll and the last one is kept for the checks.
  std::vector<Json::Value> reports;
  ASSERT_TRUE(WaitServer([&] {
    reports = Requests(*server_, "/reportStudentTest");
    return reports.size() >= reported + 3;
  }));
  for (size_t i = reported; i < reported + 3; ++i) {
    // The server's form differs from the teacher's: the question id here is 9000 plus the page
    // index, correctness is 1 or 0 instead of true or false, and the choice is a letter counted
    // from 0, so sel_opt 1 becomes B and 0 becomes A.
    EXPECT_EQ(reports[i]["course_id"].asString(), course_);
    EXPECT_EQ(reports[i]["cp_id"].asInt(), 505);
    EXPECT_EQ(WriteJsonCompact(reports[i]["data"], false),
              R"([{"is_correct":1,"q_id":9004,"student_answer":"B"},{"is_correct":0,"q_id":9005,"student_answer":"A"}])");
  }
}

// Ending without any answer still reports to both sides, with an empty list and a cp_id of 0, so a
// receiver must accept a report that names no question.
TEST_F(WhiteboardPicture, ARunWithoutAnswersAndAChoiceOutsideTheLetters) {
  const size_t told = Sent(105).size();
  const size_t reported = Requests(*server_, "/reportStudentTest").size();
  Open();
  JoinQuietly();
  ui_.Run([&] {
    MakePages({0, 3});
    board_->OnEndTest();
  });
  ASSERT_TRUE(WaitSent(105, told + 1));
  EXPECT_EQ(WriteJsonCompact(Sent(105)[told].second["result"], false), "[]");
  ASSERT_TRUE(WaitServer([&] { return Requests(*server_, "/reportStudentTest").size() >= reported + 1; }));
  Json::Value empty = Requests(*server_, "/reportStudentTest")[reported];
  EXPECT_EQ(empty["cp_id"].asInt(), 0);
  // A missing list and an empty one are both accepted here; the message shows the whole body when
  // neither holds.
  EXPECT_TRUE(empty["data"].isNull() || empty["data"].empty()) << WriteJsonCompact(empty, false);

  // Choice 9 has no letter. The answer still counts as given and wrong, and goes out as a single
  // space. No OnStartTest came first: answering the only question reports at once.
  ui_.Run([&] { Teacher(R"({"MsgType":107,"idx":1,"pageid":1,"sel_opt":9})"); });
  ASSERT_TRUE(WaitServer([&] { return Requests(*server_, "/reportStudentTest").size() >= reported + 2; }));
  EXPECT_EQ(WriteJsonCompact(Requests(*server_, "/reportStudentTest")[reported + 1]["data"], false),
            R"([{"is_correct":0,"q_id":9001,"student_answer":" "}])");
}

TEST_F(WhiteboardPicture, TheWrongAnswerToastShowsItsCrossOverTheBoard) {
  Open();
  ui_.Run([&] {
    MakePages({0});
    board_->ShowAnswerToast(false);
    ui_toast_wnd2* toast = board_->toast();
    ASSERT_NE(toast, nullptr);
    // Kept on show while it is looked at.
    KillTimer(toast->GetHWND(), ui_toast_wnd2::kTimerHide);
    // The pixels are read from the screen, where toast and page lie over each other, so both
    // windows must have painted first or the picture could show an older state.
    ASSERT_TRUE(kit_test::WaitPainted(toast->GetHWND()));
    ASSERT_TRUE(kit_test::WaitPainted(board_->GetWritingArea()->GetHWND()));
    // The writing area in screen coordinates. Points inside the captured picture are therefore
    // screen points less 52 and 40, which puts the toast's corner at (476, 607).
    const RECT area{52, 40, 52 + 1000, 40 + 725};
    testing_support::WindowPixels screen;
    ASSERT_TRUE(testing_support::ReadScreenPixels(area, &screen));
    testing_support::WritePng(screen, ScreenshotPath("whiteboard_picture_toast_wrong"));
    // Toast at (528, 647): white at the cross's middle, black at its side.
    const int tx = 528 - 52, ty = 647 - 40;
    // The point 24 in from both edges is the middle of the 48 wide toast. Setting the alpha bits
    // leaves only the colours to decide, whatever alpha the capture holds.
    EXPECT_TRUE(testing_support::NearColour(screen.At(tx + 24, ty + 24) | 0xFF000000u, 0xFFFFFFFF, 40))
        << std::hex << screen.At(tx + 24, ty + 24);
    EXPECT_TRUE(testing_support::NearColour(screen.At(tx + 6, ty + 24) | 0xFF000000u, 0xFF000000, 40))
        << std::hex << screen.At(tx + 6, ty + 24);
    // The white page around it.
    EXPECT_TRUE(testing_support::NearColour(screen.At(tx - 20, ty + 24) | 0xFF000000u, 0xFFFFFFFF, 8));
  });
}

// ---- the upload QR code

TEST_F(WhiteboardPicture, TheQrCodeReplyQueuesItsPictureOrOnlyLogsAFailure) {
  // The log listener and take_replies_ are both set before Open, because opening the board is what
  // asks for the QR code.
  report_test::LogLines replies("BoardDownloads.cpp");
  take_replies_ = true;
  Open();
  const std::string picture = Folder() + course_ + ".jpg";
  ASSERT_TRUE(WaitOnUi([&] { return room_->Downloads("0 20001") == 1; }));
  ui_.Run([&] {
    EXPECT_EQ(room_->qr_codes, std::vector<std::string>{picture});
    // The download was tried once; the count is kept under the QR code's own task number.
    EXPECT_EQ(board_->qa_tries().at(WhiteBoardPictureImpl::kQrCodeTask), 1);
  });
  EXPECT_TRUE(FileExists(picture));
  Close();

  // The failing reply still carries a url, so the checks below prove that the success flag decides
  // and not the presence of an address. It is set up before the second Open, which sends the
  // request.
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/getUploadQRCode&mode=reply",
                          R"({"success":false,"statusCode":1,"msg":"没有二维码","data":{"url":"http://127.0.0.1:1/q.jpg"}})"),
            200);
  Open();
  ASSERT_TRUE(WaitOnUi([&] { return !replies.Starting("report test result :").empty(); }));
  // Taking the first such line also proves that the successful reply above logged none.
  EXPECT_EQ(replies.Starting("report test result :")[0].second, "report test result :没有二维码");
  ui_.Run([&] {
    EXPECT_TRUE(room_->qr_codes.empty());
    EXPECT_EQ(board_->qa_tries().count(WhiteBoardPictureImpl::kQrCodeTask), 0u);
    // Neither outcome of a download may have been announced, so the sum covers both.
    EXPECT_EQ(room_->Downloads("0 20001") + room_->Downloads("1 20001"), 0);
  });
  server_->Post("/_test/business/fail?path=/getUploadQRCode", "");
}

// ---- the lesson's end

TEST_F(WhiteboardPicture, TheEndReportsInkedPagesAndStartsTheMakerWithoutExamplePages) {
  // Teacher ink on page 0 and student ink on page 1 both count, while the erase on page 2 does
  // not, so write_page is 2. The pages are of kind 0, so none is chosen for courseware, yet the
  // maker must still announce that it is done.
  const size_t reported = Requests(*server_, "/setWritePage").size();
  Open();
  const std::string training = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/training/"))) + "/" + course_;
  // Leftovers of an earlier run would spoil the check for an empty folder at the end.
  std::filesystem::remove_all(training);
  ui_.Run([&] {
    MakePages({0, 0, 0});
    SuperClassView* area = board_->GetWritingArea();
    Strokes(area, 0, 2, 1000, InkCommand::kTeacher);
    Strokes(area, 1, 1, 1000, InkCommand::kStudent);
    // An erase alone writes nothing.
    area->DrawInkCommand(InkCommand::Make(2, InkCommand::kErase, InkCommand::kTeacher, 0, 0, 0, 100, 100));
    board_->OnEndClass();
    EXPECT_TRUE(board_->gen_pages().empty());
  });
  ASSERT_TRUE(WaitServer([&] { return Requests(*server_, "/setWritePage").size() >= reported + 1; }));
  const Json::Value report = Requests(*server_, "/setWritePage")[reported];
  EXPECT_EQ(report["course_id"].asString(), course_);
  EXPECT_EQ(report["write_page"].asInt(), 2);
  ASSERT_TRUE(WaitOnUi([&] { return room_->courseware_made == 1; }));
  // With an error code, is_empty returns false for a folder that does not exist instead of
  // throwing; the second half of the condition then accepts that case.
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(training, ec) || !std::filesystem::exists(training)) << training;
}

TEST(PictureCourseware, ThePagesChosenOutOfScoresAndInk) {
  // Keys 0.. with these scores and stroke counts; ink beyond the keys.
  struct Case {
    const char* what;
    std::map<int, int> scores;
    std::map<int, int> strokes;
    // Pairs of page key and value, in rising key order, at most six. The value is the score, but
    // for a page that got in through its ink it is the stroke count: in the second case page 6
    // scores 0 with 9 strokes, takes the place of page 5 and is listed as 6 and 9. In the third
    // case page 20 scores best and still comes last.
    std::vector<std::pair<int, int>> chosen;
  } cases[] = {
      {"eight example pages: all six best scored carry ink among the most",
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}},
       {{0, 5}, {2, 9}, {5, 1}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
      {"a lower scored page with the most ink comes in before the last scored",
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 0}},
       {{6, 9}},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {6, 9}}},
      {"inked keys past the ink copy's page count drop out of the ink list",
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {20, 9}},
       {{20, 7}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {20, 9}}},
      {"scores first, equal ones by key", {{3, 2}, {1, 5}, {2, 2}}, {}, {{1, 5}, {2, 2}, {3, 2}}},
      {"no example page", {}, {{0, 3}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageInkMap ink;
    for (const auto& [page, count] : c.strokes) ink[page][1].resize(count);
    EXPECT_EQ(WhiteBoardPictureImpl::ChooseCoursewarePages(c.scores, &ink), c.chosen);
    // The ink map is changed by the call: every scored page has an entry afterwards, even those
    // the case gave no strokes. Callers can then look up any chosen page.
    for (const auto& entry : c.scores) EXPECT_EQ(ink.count(entry.first), 1u);
  }
}

// All eight pages are examples with equal scores, so the lower keys win: 0 to 5 are chosen and 6
// and 7 left out. Page 2 has a picture and nine strokes, page 1 has neither, which gives one full
// and one blank result to compare.
TEST_F(WhiteboardPicture, SixExamplePagesBecomePracticeCoursewareWithTheirInk) {
  Open();
  const std::string training = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/training/"))) + "/" + course_;
  std::filesystem::remove_all(training);
  // Into the course folder the board has made.
  const std::string picture = Folder() + "example.jpg";
  ASSERT_TRUE(testing_support::WriteTestPicture(picture, 400, 290));
  ui_.Run([&] {
    MakePages({4, 4, 4, 4, 4, 4, 4, 4});
    board_->mutable_pages().Page(2)->local_path = picture;
    const int strokes[] = {5, 0, 9, 0, 0, 1, 0, 0};
    for (int page = 0; page < 8; ++page) Strokes(board_->GetWritingArea(), page, strokes[page], 3000);
    board_->OnEndClass();
    EXPECT_EQ(board_->gen_pages(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  });
  ASSERT_TRUE(WaitOnUi([&] { return room_->courseware_made == 1; }));
  // The files are named by page key. They may be looked for only after courseware_made, since the
  // maker works on after OnEndClass has returned.
  for (int key = 0; key < 8; ++key) EXPECT_EQ(FileExists(training + "/" + std::to_string(key) + ".jpg"), key < 6) << key;

  // Paper y 3000 is page row 359; the page fills 800 x 580.
  const testing_support::PictureFile inked = testing_support::ReadPictureFile(training + "/2.jpg");
  // Stops the test on a wrong size, as the pixel positions below only mean something on an 800 x
  // 580 page.
  ASSERT_EQ(inked.width, 800);
  ASSERT_EQ(inked.height, 580);
  SavePicturePng(inked, "whiteboard_picture_courseware_2");
  // Nine strokes from paper y 3000 to 3032 fall within these rows. The limit of 90 leaves room for
  // lines greyed by scaling and JPEG.
  EXPECT_LT(Darkest(inked, 400, 355, 368), 90);
  // The picture: blue on the left, orange on the right, under a red top.
  EXPECT_TRUE(testing_support::NearColour(inked.At(100, 200), testing_support::ReadPictureFile(picture).At(50, 100), 24))
      << std::hex << inked.At(100, 200);
  const testing_support::PictureFile blank = testing_support::ReadPictureFile(training + "/1.jpg");
  ASSERT_EQ(blank.width, 800);
  EXPECT_GT(Darkest(blank, 400, 0, 579), 240);
  EXPECT_TRUE(testing_support::NearColour(blank.At(100, 200), 0xFFFFFFFF, 8));
}

// ---- the last page, the screenshot and the PDF

TEST_F(WhiteboardPicture, WithoutPagesOrWritingAreaTheOutputsDoNothing) {
  // This board has no parent window and so no writing area. Each output must notice that, log its
  // own line and return without touching a page.
  Board bare("C73bare");
  bare.ShowLastPage();
  bare.Screenshot();
  bare.MakePdf();
  bare.OnEndClass();
  EXPECT_EQ(bare.cur_page_id(), 0);
  EXPECT_TRUE(bare.gen_pages().empty());
  EXPECT_FALSE(log_.Starting("Screenshot: no writing area").empty());
  EXPECT_FALSE(log_.Starting("MakePdf: no writing area").empty());
  EXPECT_FALSE(log_.Starting("GenCourseWare: no writing area").empty());

  Open();
  ui_.Run([&] {
    // With a writing area but no pages the last page is still none, and the index stays 0. With
    // three pages it becomes 2, while the label counts from 1 and shows 3.
    board_->ShowLastPage();
    EXPECT_EQ(board_->cur_page_id(), 0);
    MakePages({0, 0, 0});
    board_->ShowPage(0);
    board_->ShowLastPage();
    EXPECT_EQ(board_->cur_page_id(), 2);
    EXPECT_EQ(LabelText(L"label_current_page"), L"3");
  });
}

TEST(PictureScreenshotName, TheLocalTimeToTheMillisecond) {
  struct Case {
    // SYSTEMTIME puts the day of the week between month and day, so the third number of each row
    // never appears in the name. The other fields are padded with zeros: 7 milliseconds become
    // 007.
    SYSTEMTIME time;
    const char* name;
  } cases[] = {
      {{2021, 5, 1, 3, 14, 5, 9, 123}, "/brindo_capture_20210503140509123.jpg"},
      {{1999, 12, 5, 31, 23, 59, 59, 7}, "/brindo_capture_19991231235959007.jpg"},
  };
  for (const Case& c : cases) {
    const std::string name = WhiteboardScreenshotName(c.time);
    // Only the tail is compared, as the folder in front depends on the machine. Without this check
    // a shorter name would make the subtraction wrap and substr throw.
    ASSERT_GT(name.size(), std::strlen(c.name));
    EXPECT_EQ(name.substr(name.size() - std::strlen(c.name)), c.name);
  }
}

TEST_F(WhiteboardPicture, TheScreenshotIsTheRenderedPageWithItsInk) {
  // The test's own home (set by the build) has no desktop: the capture
  // folder takes the file.
  const char* home = std::getenv("HOME");
  // The next line deletes the Desktop folder under HOME, so the test must not go on in a real
  // user's home.
  if (!home || std::string(home).find("test-data") == std::string::npos) GTEST_SKIP() << "HOME is not the test's own";
  std::filesystem::remove_all(std::string(home) + "/Desktop");
  const std::string capture = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/capture/")));
  auto captures = [&] {
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(capture))
      if (e.path().filename().string().rfind("brindo_capture_", 0) == 0) made.push_back(e.path().string());
    return made;
  };
  // With the old captures gone, the single file found later must be the one this test made.
  for (const std::string& old : captures()) std::filesystem::remove(old);
  const size_t clicks = Events("screenshot_click").size();
  Open();
  const std::string picture = Folder() + "page.jpg";
  ASSERT_TRUE(testing_support::WriteTestPicture(picture, 600, 400));
  std::vector<uint8_t> rendered(690 * 480 * 4);
  ui_.Run([&] {
    MakePages({0, 7});
    CoursewarePoint* page = board_->mutable_pages().Page(1);
    page->local_path = picture;
    page->rotation = 2;
    board_->ShowPage(1);
    Strokes(board_->GetWritingArea(), 1, 12, 2000);
    board_->Screenshot();
    // Renders the same page at the same size and rotation, in the same UI thread call, so no ink
    // can change between the screenshot and the picture it is compared with.
    board_->GetWritingArea()->RenderToBitmap(rendered.data(), 690, 480, nullptr, AnsiToWide(picture), 2);
  });
  // Read without waiting: the screenshot file must be complete when Screenshot returns.
  const std::vector<std::string> made = captures();
  ASSERT_EQ(made.size(), 1u);
  const testing_support::PictureFile shot = testing_support::ReadPictureFile(made[0]);
  ASSERT_EQ(shot.width, 690);
  ASSERT_EQ(shot.height, 480);
  SavePicturePng(shot, "whiteboard_picture_screenshot");
  double diff = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 690; ++x) {
      // The file's pixels hold red in bits 16 to 23, while the rendered bytes run blue, green,
      // red, so red is compared with b[2] and blue with b[0].
      const uint32_t a = shot.At(x, y);
      const uint8_t* b = &rendered[(static_cast<size_t>(y) * 690 + x) * 4];
      diff += std::abs(static_cast<int>((a >> 16) & 0xFF) - b[2]) + std::abs(static_cast<int>((a >> 8) & 0xFF) - b[1]) +
              std::abs(static_cast<int>(a & 0xFF) - b[0]);
    }
  // The mean difference per channel over 690 x 480 x 3 = 993600 samples. A few steps are allowed
  // for JPEG loss; a wrong rotation or picture would give far more.
  EXPECT_LT(diff / (690.0 * 480 * 3), 3.0);
  // The ink band is there, not only the picture.
  // Paper y 2000 is row 202 of the fitted page.
  EXPECT_LT(Darkest(shot, 345, 195, 212), 90);
  ASSERT_TRUE(WaitEvents("screenshot_click", clicks + 1));
  EXPECT_EQ(Events("screenshot_click").back()["event_args"]["cid"].asString(), course_);
}

// The window is centred and then moved 60 to the left, and its foot stays 57 above the parent's.
// For 1200 x 800 and 400 x 36 that is 400 - 60 = 340 and 800 - 57 - 36 = 707. A taller window
// grows upwards, so at height 200 the top is 543.
TEST(PicturePdfWindow, ItsPlaceInTheParent) {
  struct Case {
    SIZE parent, window;
    POINT at;
  } cases[] = {
      {{1200, 800}, {400, 200}, {340, 543}},
      {{1200, 800}, {400, 36}, {340, 707}},
      {{1104, 805}, {400, 36}, {292, 712}},
  };
  for (const Case& c : cases) {
    const POINT at = WhiteBoardPictureImpl::PdfWindowPoint(c.parent, c.window);
    EXPECT_EQ(at.x, c.at.x) << c.parent.cx << "x" << c.parent.cy;
    EXPECT_EQ(at.y, c.at.y) << c.parent.cx << "x" << c.parent.cy;
  }
}

TEST_F(WhiteboardPicture, TheNotesPdfHasEveryPageWithItsInk) {
  const std::string pdf = AsynMakePdf::PdfPath(course_);
  // Removed first, so that finding the file later proves this run wrote it.
  std::filesystem::remove(pdf);
  Open();
  const std::string picture = Folder() + "pdf_page.jpg";
  ASSERT_TRUE(testing_support::WriteTestPicture(picture, 400, 290));
  ui_.Run([&] {
    MakePages({0, 7, 0});
    board_->mutable_pages().Page(1)->local_path = picture;
    Strokes(board_->GetWritingArea(), 1, 12, 3000);
    Strokes(board_->GetWritingArea(), 2, 12, 3000, InkCommand::kTeacher);
    // Posted before MakePdf because that call does not return until the PDF is done. The message
    // is handled by the loop running inside it, which is the only time the progress window can be
    // seen.
    PostMessageW(room_->GetHWND(), Classroom::kPdfWatch, 0, 0);
    board_->MakePdf();
    // Modal until the maker is done; then the window is gone.
    EXPECT_EQ(FindWindowW(L"ui_make_pdf", nullptr), nullptr);
    ASSERT_TRUE(room_->pdf_window_seen);
    EXPECT_TRUE(room_->pdf_window_modal);
    // The parent is disabled while the window is modal and must take input again afterwards.
    EXPECT_TRUE(IsWindowEnabled(room_->GetHWND()));
    RECT client{};
    GetClientRect(room_->GetHWND(), &client);
    // PdfWindowPoint works in the parent's client coordinates, while the window's recorded place
    // is on the screen, hence the conversion before comparing.
    POINT at = WhiteBoardPictureImpl::PdfWindowPoint(SIZE{client.right, client.bottom}, SIZE{400, 36});
    ClientToScreen(room_->GetHWND(), &at);
    EXPECT_EQ(room_->pdf_window.left, at.x);
    EXPECT_EQ(room_->pdf_window.top, at.y);
    EXPECT_EQ(room_->pdf_window.right - room_->pdf_window.left, 400);
    EXPECT_EQ(room_->pdf_window.bottom - room_->pdf_window.top, 36);
  });
  // A course id that names no file makes no PDF; the window still closes.
  ui_.Run([&] {
    Board bad("../C73");
    bad.SetParentWnd(room_->GetHWND());
    MakePages(bad, {0});
    bad.MakePdf();
    EXPECT_EQ(FindWindowW(L"ui_make_pdf", nullptr), nullptr);
    // The board lives only in this block, so its downloads are stopped before it is destroyed.
    bad.StopDownloads();
  });
  // Exactly one line: the bad course id logged it, and the good run before it did not.
  EXPECT_EQ(log_.Starting("MakePdf: no PDF written to ").size(), 1u);
  ASSERT_TRUE(FileExists(pdf));
  const std::string info = kit_test::CommandOutput("pdfinfo '" + pdf + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +3\n"))) << info;
  // At 72 dpi each 1600 x 1160 page is 800 x 580 pixels.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    // With -singlefile pdftoppm adds the .png ending itself, so the four characters are cut from
    // the path it gets, while the full path is used to read the result.
    const std::string page = ScreenshotPath("whiteboard_picture_pdf_page" + std::to_string(n));
    kit_test::CommandOutput("pdftoppm -r 72 -f " + std::to_string(n) + " -l " + std::to_string(n) +
                            " -singlefile -png '" + pdf + "' '" + page.substr(0, page.size() - 4) + "'");
    const testing_support::PictureFile png = testing_support::ReadPictureFile(page);
    ASSERT_EQ(png.width, 800);
    ASSERT_EQ(png.height, 580);
    // Page 1 has no ink; pages 2 and 3 have the band at row 359.
    if (n == 1) {
      EXPECT_GT(Darkest(png, 400, 0, 579), 240);
    } else {
      EXPECT_LT(Darkest(png, 400, 355, 368), 90);
    }
    if (n == 2) {
      // The 400 x 290 picture fills the 800 x 580 page at twice its size, so page point (100, 200)
      // shows picture point (50, 100). PDF page 2 is board page 1, the one with the picture.
      EXPECT_TRUE(testing_support::NearColour(png.At(100, 200), testing_support::ReadPictureFile(picture).At(50, 100), 24))
          << std::hex << png.At(100, 200);
    }
  }
}

}  // namespace
