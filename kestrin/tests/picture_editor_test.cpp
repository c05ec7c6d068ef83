// The picture editor, headless against the stand-in's analytics: turns and
// the caller's counter, where the picture lands, the results of its
// buttons and their events, a picture that does not load; its picture
// with a turned picture.
#include "whiteboard/ui_edit_qa_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"

using namespace DuiLib;

namespace {

namespace fs = std::filesystem;

// Creates the folder when needed; one that already exists is left as it is.
std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  fs::create_directories(folder);
  return folder + "/" + name + ".png";
}

// A PNG with a red top band over blue.
std::wstring WritePicture(const std::string& path, int w, int h) {
  Gdiplus::Bitmap bitmap(w, h, PixelFormat32bppARGB);
  {
    // The inner block ends the Graphics object before the bitmap is saved, so the drawing is
    // finished by then.
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(255, 40, 90, 200));
    Gdiplus::SolidBrush red(Gdiplus::Color(255, 220, 30, 30));
    // The band is the top quarter, 25 of 100 rows for the picture that gets turned. Its position
    // after a turn tells the direction.
    g.FillRectangle(&red, 0, 0, w, h / 4);
  }
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  // GDI+ wants a single buffer of `size` bytes, not `count` structures, because the strings that
  // the entries point to lie in the same block. The buffer must therefore outlive the use of
  // `codecs`.
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  const std::wstring wide = ::Utf8ToWide(path);
  for (UINT i = 0; i < count; ++i)
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      EXPECT_EQ(bitmap.Save(wide.c_str(), &codecs[i].Clsid), Gdiplus::Ok);
    }
  return wide;
}

// Clicks the named buttons one after the other once the modal loop runs;
// `before_last` sees the editor before the last click.
class ScriptedEditor : public ui_edit_qa_picture {
 public:
  ScriptedEditor(const std::wstring& path, int* counter, std::vector<std::wstring> clicks,
                 std::function<void(ScriptedEditor*)> before_last)
      : ui_edit_qa_picture(path, counter), clicks_(std::move(clicks)), before_last_(std::move(before_last)) {}
  void InitWindow() override {
    ui_edit_qa_picture::InitWindow();
    // Posted after the base has set the window up, so the first step waits in the queue until
    // messages are processed.
    PostMessage(kNext);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (uMsg != kNext) return ui_edit_qa_picture::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    bHandled = TRUE;
    // With four clicks this is true at `next_` 3, when the first three have been handled; with one
    // click it is true before anything was clicked. An empty list never calls `before_last_`.
    if (next_ + 1 == clicks_.size() && before_last_) before_last_(this);
    // Queued, so a click that closes the editor ends it after this call.
    if (next_ < clicks_.size()) {
      // The click is queued ahead of the next kNext, so each step finds the effect of the click
      // before it. After the last name a further kNext finds nothing left to do and the chain
      // ends.
      kit_test::PostClick(this, clicks_[next_++].c_str());
      PostMessage(kNext);
    }
    return 0;
  }

 private:
  // Lies in the WM_APP range, which Windows leaves to applications. It must differ from any
  // message the base class handles, because HandleCustomMessage no longer passes it on.
  static constexpr UINT kNext = WM_APP + 58;
  std::vector<std::wstring> clicks_;
  size_t next_ = 0;
  std::function<void(ScriptedEditor*)> before_last_;
};

class PictureEditorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=picture_editor"));
    // The editor's events carry this id as `cid`, which the add test reads back.
    g_course_info.course_id = "C-58";
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    delete server_;
  }

  static std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(*server_, name); }

  // Blocks until the editor ends and returns its result, or 999 if the window could not be
  // created. `before_last` runs inside this call, so it may capture the test's local variables by
  // reference.
  UINT Run(const std::wstring& path, int* counter, std::vector<std::wstring> clicks,
           std::function<void(ScriptedEditor*)> before_last = nullptr) {
    auto* editor = new ScriptedEditor(path, counter, std::move(clicks), std::move(before_last));
    if (!editor->Create(nullptr, L"picture_editor", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_CLIPCHILDREN |
                                                        WS_CLIPSIBLINGS, 0, 0, 0, 800, 624))
      return 999;
    editor->CenterWindow();
    return editor->ShowModal();
  }

  std::string Path(const std::string& name) { return root_.path() + "/" + name; }

  testing_support::TempDataRoot root_;
  static testing_support::DevServer* server_;
};

testing_support::DevServer* PictureEditorTest::server_ = nullptr;

TEST_F(PictureEditorTest, RightRightLeftTurnsAQuarterRightAndAddReturnsOne) {
  int counter = 0;
  // The server keeps the events of earlier tests, so the checks below expect these counts plus the
  // clicks made here.
  const size_t adds = Events("add_erro_click").size(), turns = Events("rotate_erro_click").size();
  int angle = -1;
  RECT area{}, at{};
  wchar_t title[16] = {};
  const UINT result = Run(WritePicture(Path("q.png"), 200, 100), &counter, {L"right", L"right", L"left", L"addIn"},
                          [&](ScriptedEditor* editor) {
                            angle = editor->picture()->angle();
                            GetWindowTextW(editor->GetHWND(), title, 16);
                            HWND child = editor->picture()->GetHWND();
                            GetClientRect(child, &area);
                            at = editor->picture()->PictureRect(area.right, area.bottom);
                            // Both windows are painted at once, since the pixels are read from the
                            // screen and a pending paint would leave old content there.
                            UpdateWindow(editor->GetHWND());
                            UpdateWindow(child);
                            testing_support::WindowPixels shot;
                            RECT r;
                            GetWindowRect(editor->GetHWND(), &r);
                            ASSERT_TRUE(testing_support::ReadScreenPixels(r, &shot));
                            EXPECT_TRUE(testing_support::WritePng(shot, ScreenshotPath("picture_editor_turned")));
                            // Turned right, the red top band is on the right.
                            POINT in_child{at.right - 5, (at.top + at.bottom) / 2};
                            ClientToScreen(child, &in_child);
                            // Screen coordinates become an offset into the shot by subtracting the
                            // window's corner, with four bytes a pixel in the order blue, green,
                            // red, alpha. Five pixels from the right edge is well inside the band,
                            // which is about 67 of the 270 pixels wide after the turn.
                            const uint8_t* p = &shot.bgra[(size_t(in_child.y - r.top) * shot.width + (in_child.x - r.left)) * 4];
                            EXPECT_EQ(RGB(p[2], p[1], p[0]), RGB(220, 30, 30));
                          });
  EXPECT_EQ(result, ui_edit_qa_picture::kAdd);
  // A right turn adds 90 and a left turn 270, so the counter gets 90 + 90 + 270 = 450. The
  // picture's own angle is kept within a full turn: 450 - 360 = 90.
  EXPECT_EQ(counter, 450);
  EXPECT_EQ(angle, 90);
  EXPECT_STREQ(title, L"编辑图片");
  EXPECT_EQ(area.right, 798);
  EXPECT_EQ(area.bottom, 541);
  // Now 100 x 200: the area's height decides.
  EXPECT_EQ(at.left, 264);
  // The scale is 541 / 200 = 2.705, which makes the width 270.5, cut to 270. The free width is
  // split evenly: (798 - 270) / 2 = 264.
  EXPECT_EQ(at.right - at.left, 270);
  EXPECT_EQ(at.bottom - at.top, 541);
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("add_erro_click").size() == adds + 1; }));
  // Each of the three turns reports its own event, the left one included.
  ASSERT_TRUE(report_test::WaitFor([&] { return Events("rotate_erro_click").size() == turns + 3; }));
  EXPECT_EQ(Events("add_erro_click").back()["event_args"]["cid"].asString(), "C-58");
}

TEST_F(PictureEditorTest, PicturesFitTheAreaAndDropAndCloseReturnTwo) {
  struct Case {
    int w, h;
    RECT at;
  };
  // The smaller scale wins. 200 x 100 is limited by the width: 798 / 200 = 3.99 gives a height of
  // 399 and a top of (541 - 399) / 2 = 71. 100 x 400 is limited by the height: 541 / 400 gives a
  // width of 135 and a left of 331, rounded down from 331.5.
  for (const Case& c : {Case{200, 100, RECT{0, 71, 798, 470}}, Case{100, 400, RECT{331, 0, 466, 541}}}) {
    RECT at{};
    int counter = 0;
    const size_t drops = Events("drop_erro_click").size();
    EXPECT_EQ(Run(WritePicture(Path("fit.png"), c.w, c.h), &counter, {L"Delete"},
                  [&](ScriptedEditor* e) { at = e->picture()->PictureRect(798, 541); }),
              ui_edit_qa_picture::kDrop);
    EXPECT_TRUE(EqualRect(&at, &c.at)) << c.w << "x" << c.h << ": " << at.left << "," << at.top << "," << at.right
                                       << "," << at.bottom;
    ASSERT_TRUE(report_test::WaitFor([&] { return Events("drop_erro_click").size() == drops + 1; }));
  }
  // The close button after two turns: result 2, the counter still moved.
  int counter = 0;
  EXPECT_EQ(Run(WritePicture(Path("close.png"), 40, 30), &counter, {L"left", L"right", L"btnClose"}),
            ui_edit_qa_picture::kDrop);
  // 270 + 90 = 360: the counter is a running sum and is not brought back to 0 after a full turn.
  EXPECT_EQ(counter, 360);
}

TEST_F(PictureEditorTest, APictureThatDoesNotLoadLeavesWhiteAndTheButtonsWork) {
  int counter = 10;
  // Starts as true, and `angle` as -1, so the checks below also fail if the callback did not run.
  bool loaded = true;
  int angle = -1;
  EXPECT_EQ(Run(::Utf8ToWide(Path("missing.png")), &counter, {L"right", L"left", L"addIn"},
                [&](ScriptedEditor* e) {
                  loaded = e->picture()->has_picture();
                  angle = e->picture()->angle();
                }),
            ui_edit_qa_picture::kAdd);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(angle, 0);
  // The turns are added to the caller's starting value of 10 even though no picture was loaded.
  EXPECT_EQ(counter, 10 + 90 + 270);
}

}  // namespace
