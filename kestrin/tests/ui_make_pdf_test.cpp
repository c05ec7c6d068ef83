// The notes PDF and its progress window, with the PDF read back by the
// poppler tools.
#include "windows/ui_make_pdf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "tvrpdf.h"

using namespace DuiLib;

namespace {

namespace fs = std::filesystem;

// The canvas in pixels. The PDF page is expected at 200 x 145 points, half a point per pixel, so a
// raster at 144 per inch (two pixels per point) comes back at exactly 400 x 290 and can be
// compared pixel by pixel.
constexpr int kWidth = 400, kHeight = 290;

// Collects standard output and drops the exit status, so a tool that cannot run gives empty text
// and fails the expectation that reads it. The command goes through the shell; callers put paths
// in single quotes, which a path must not contain itself.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// R, G, B of a binary PPM file; empty when it cannot be read.
std::vector<uint8_t> ReadPpm(const std::string& path, int* w, int* h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> *w >> *h >> maxval;
  // Takes the single whitespace byte after the maximum value. The pixels start right behind it,
  // and skipping whitespace in general would swallow pixel bytes such as 0x20.
  in.get();
  // When the file does not open, the extractions above leave w and h as they were, so the caller
  // must set them first; with zeros this buffer is simply empty.
  std::vector<uint8_t> rgb(static_cast<size_t>(*w) * *h * 3);
  if (magic != "P6" || maxval != 255 || !in.read(reinterpret_cast<char*>(rgb.data()), rgb.size())) rgb.clear();
  return rgb;
}

// The labels the window showed, in order, and how its modal run ended.
std::vector<std::wstring> g_labels;

class RecordingPdfWindow : public ui_make_pdf {
 protected:
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    // The base class runs first, so the label read afterwards already holds the text this message
    // brought.
    LRESULT result = ui_make_pdf::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (uMsg == WM_PDF_MAKE && wParam == 0) g_labels.push_back(kit_test::Text(this, L"lbText1"));
    return result;
  }
};

// Fills the left half with one colour and the right half with the other, low byte first: 0xFF0000
// is stored as 00 00 FF FF. Two halves let a mirrored or shifted page show up in the comparison.
std::string WritePicture(const std::string& path, int w, int h, uint32_t left, uint32_t right) {
  std::vector<uint8_t> bits(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = x < w / 2 ? left : right;
      uint8_t* p = &bits[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = 0xFF;
    }
  }
  EXPECT_EQ(tvrsave_bmpbits_to_jpg(w, h, bits.data(), path.c_str()), 1);
  return path;
}

class MakePdfTest : public ::testing::Test {
 protected:
  // Three pages, each its own picture and ink.
  PdfMakeRequest Request(const std::string& name, int pages) {
    PdfMakeRequest request;
    request.width = kWidth;
    request.height = kHeight;
    request.name = name;
    // Three rows, so pages must not exceed 3. The ink differs too: the lines lie at y 240, 250 and
    // 260 for pages 0, 1 and 2.
    const uint32_t colours[][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0x0000FF}, {0x00AA00, 0xFFFF00}};
    for (int i = 0; i < pages; ++i) {
      CoursewarePoint page;
      page.index = i;
      page.local_path = WritePicture(root_.path() + "/p" + std::to_string(i) + ".jpg", 300, 200, colours[i][0],
                                     colours[i][1]);
      request.pages.push_back(page);
      PageInkSegment line;
      line.color = 2;
      line.kind = 1;
      line.x1 = 20;
      line.y1 = 240 + i * 10.f;
      line.x2 = 380;
      line.y2 = line.y1;
      request.ink[i][0].push_back(line);
    }
    return request;
  }

  // Starts the window's maker and runs it modally until it closes itself.
  UINT Make(PdfMakeRequest request) {
    g_labels.clear();
    // The window is created before Start, because the maker reports through it and the labels
    // change only when its posted messages are dispatched; ShowModal runs that loop and returns
    // the closing code. The request is taken by value, so the caller's copy keeps its own
    // callback.
    auto* wnd = new RecordingPdfWindow();
    EXPECT_NE(wnd->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    request.window = nullptr;
    request.callback = wnd;
    EXPECT_TRUE(wnd->Start(request));
    return wnd->ShowModal();
  }

  testing_support::TempDataRoot root_;
};

TEST_F(MakePdfTest, PagesFollowTheOrderAndTheLabelCountsThem) {
  struct Case {
    const char* name;
    int pages;
    // Maps the position in the PDF to a page index: {0, 2} puts page 2 first.
    std::map<int, int> order;
    std::vector<int> pdf_pages;  // the page index behind each PDF page
    std::vector<std::wstring> labels;
  } cases[] = {
      {"c2001", 3, {{0, 2}, {1, 0}, {2, 1}}, {2, 0, 1},
       {L"正在生成笔记PDF文件（1/3）,请稍候。", L"正在生成笔记PDF文件（2/3）,请稍候。", L"正在生成笔记PDF文件（3/3）,请稍候。"}},
      // sequence 1 has no entry: page 0 again
      {"c2002", 3, {{0, 0}, {2, 1}}, {0, 0, 1},
       {L"正在生成笔记PDF文件（1/3）,请稍候。", L"正在生成笔记PDF文件（2/3）,请稍候。", L"正在生成笔记PDF文件（3/3）,请稍候。"}},
      // page 7 of three adds nothing and its count is skipped
      {"c2003", 3, {{0, 7}, {1, 1}, {2, 2}}, {1, 2},
       {L"正在生成笔记PDF文件（2/3）,请稍候。", L"正在生成笔记PDF文件（3/3）,请稍候。"}},
      {"c2004", 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfMakeRequest request = Request(c.name, c.pages);
    request.order = c.order;
    EXPECT_EQ(Make(request), ui_make_pdf::kMade);
    EXPECT_EQ(g_labels, c.labels);
    const std::string pdf = AsynMakePdf::PdfPath(c.name);
    ASSERT_TRUE(FileExists(pdf));
    // With no pages the run still ends as made and the file still exists; its content is not
    // examined.
    if (c.pdf_pages.empty()) continue;

    const std::string info = RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +" + std::to_string(c.pdf_pages.size()) + "\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +200 x 145 pts"))) << info;
    std::istringstream images(RunCommand("pdfimages -list '" + pdf + "'"));
    std::string row;
    // The listing starts with a line of column names and a line of dashes; both are dropped before
    // counting.
    std::getline(images, row);
    std::getline(images, row);
    size_t jpegs = 0;
    while (std::getline(images, row)) jpegs += row.find(" jpeg ") != std::string::npos ? 1 : 0;
    // One JPEG row per PDF page, repeats included: c2002 uses page 0 twice and still needs three
    // rows.
    EXPECT_EQ(jpegs, c.pdf_pages.size());

    // Each PDF page, rasterised at 144 pixels per inch, matches its page's own rendering.
    for (size_t n = 0; n < c.pdf_pages.size(); ++n) {
      const int index = c.pdf_pages[n];
      const std::string prefix = root_.path() + "/page";
      // Poppler counts pages from 1, hence n + 1. With -singlefile the output is always page.ppm,
      // overwritten on each turn of the loop.
      RunCommand("pdftoppm -r 144 -f " + std::to_string(n + 1) + " -l " + std::to_string(n + 1) + " -singlefile '" +
                 pdf + "' '" + prefix + "'");
      int w = 0, h = 0;
      const auto rgb = ReadPpm(prefix + ".ppm", &w, &h);
      ASSERT_EQ(w, kWidth);
      ASSERT_EQ(h, kHeight);
      ASSERT_FALSE(rgb.empty());
      double best = 1e9;
      int best_index = -1;
      // Compares the PDF page with the rendering of all source pages and keeps the closest. That
      // proves the order, which a threshold alone would not if two pages looked alike.
      for (int candidate = 0; candidate < c.pages; ++candidate) {
        page_render::PageCanvas canvas(kWidth, kHeight);
        canvas.Render(request.pages[candidate], request.ink, candidate);
        const auto* bgrx = static_cast<const uint8_t*>(canvas.bits());
        double diff = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
          // The PPM holds R, G, B and the canvas B, G, R and a fourth byte, so rgb[i * 3] pairs
          // with bgrx[i * 4 + 2].
          diff += std::abs(int(rgb[i * 3]) - int(bgrx[i * 4 + 2])) + std::abs(int(rgb[i * 3 + 1]) - int(bgrx[i * 4 + 1])) +
                  std::abs(int(rgb[i * 3 + 2]) - int(bgrx[i * 4]));
        }
        // The mean difference per channel over 400 * 290 * 3 = 348000 samples. The limit of 4 out
        // of 255 below leaves room for JPEG and rasteriser losses.
        diff /= kWidth * kHeight * 3.0;
        if (diff < best) {
          best = diff;
          best_index = candidate;
        }
      }
      EXPECT_EQ(best_index, index) << "PDF page " << n + 1;
      EXPECT_LT(best, 4.0) << "PDF page " << n + 1;
      if (std::string(c.name) == "c2001" && n == 0) {
        const std::string shots = GetExeDirectory() + "/../screenshots";
        fs::create_directories(shots);
        RunCommand("pdftoppm -r 144 -f 1 -l 1 -singlefile -png '" + pdf + "' '" + shots + "/notes_pdf_page1'");
      }
    }
  }
}

TEST_F(MakePdfTest, ABadNameMakesNoFileAndTheWindowClosesWithFailure) {
  for (const char* name : {"../c2005", "c 2006", ""}) {
    SCOPED_TRACE(name);
    // Make also expects Start to return true, so a bad name is reported through the modal result
    // and not by Start; the empty label list shows that no page was counted first.
    EXPECT_EQ(Make(Request(name, 2)), ui_make_pdf::kFailed);
    EXPECT_TRUE(g_labels.empty());
  }
  EXPECT_FALSE(FileExists(::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/")) + "c2005.pdf"));
}

TEST_F(MakePdfTest, TheProgressWindowShowsTheCountAndClosesOnlyWhenFinished) {
  auto* wnd = new RecordingPdfWindow();
  ASSERT_NE(wnd->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 100, 100, 0, 0, 0), nullptr);
  HWND hwnd = wnd->GetHWND();
  SIZE size = kit_test::WindowSize(hwnd);
  EXPECT_EQ(size.cx, 400);
  EXPECT_EQ(size.cy, 36);
  EXPECT_EQ(kit_test::Text(wnd, L"lbText1"), L"正在生成pdf（1/180）");
  g_labels.clear();
  // The index counts from 0 and the label from 1, so 3 of 180 reads 4/180. The text arrives
  // through the message loop, hence the pumping below.
  wnd->OnProgress(3, 180);
  ASSERT_TRUE(testing_support::PumpUntil([] { return !g_labels.empty(); }));
  EXPECT_EQ(g_labels[0], L"正在生成笔记PDF文件（4/180）,请稍候。");
  // Nothing but the end closes it while the worker may still call it.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd));
  EXPECT_TRUE(IsWindow(hwnd));
  testing_support::WindowPixels pixels;
  ASSERT_TRUE(testing_support::ReadWindowPixels(hwnd, &pixels));
  // The mask drops the top byte, so only the colour is compared.
  EXPECT_EQ(pixels.At(4, 18) & 0x00FFFFFF, 0x242A55u) << std::hex << pixels.At(4, 18);
  const std::string shots = GetExeDirectory() + "/../screenshots";
  fs::create_directories(shots);
  EXPECT_TRUE(testing_support::SaveWindowPng(hwnd, shots + "/ui_make_pdf.png"));
  // Called before the modal loop starts: the end must be kept until ShowModal runs, which then
  // returns at once with kMade.
  wnd->OnFinished("c", "/some/file.pdf");
  EXPECT_EQ(wnd->ShowModal(), ui_make_pdf::kMade);
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
