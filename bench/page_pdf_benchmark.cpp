// One notes page: a 1600 x 1160 page with its JPEG picture and 5,000 ink
// segments drawn, then added to the PDF. The anchor encodes the same bitmap
// with libjpeg-turbo alone, the floor under every page of the PDF.
// Goal: at most 100 ms a page, so 180 pages take under 20 s.
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "classroom/make_courseware.h"
#include "tvrpdf.h"

namespace {

// Draws one page again and again on a single canvas and adds every timed result to one PDF
// document, which therefore grows by a page each round. The anchor encodes canvas.bits() as the
// latest Render left it, so both sides work on the same pixels. The document is saved only after
// the rounds, outside the clock, and a failed save fails the run just as a failed step does.
constexpr int kWidth = 1600, kHeight = 1160;
constexpr int kSegments = 5000;
constexpr int kRounds = 15;
constexpr double kPageBudgetMs = 100.0;

// f reports success as a bool; a failure becomes -1, which no real duration can be.
template <class F>
double Millis(F f) {
  auto start = std::chrono::steady_clock::now();
  if (!f()) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A courseware-like picture: bands of colour with some texture.
std::string WritePicture(const std::string& path) {
  std::vector<uint8_t> bits(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &bits[(static_cast<size_t>(y) * kWidth + x) * 4];
      // The three channels stay within a byte: 150 to 250 here, 180 or 240 in bands of 40 rows,
      // and 180 to 243 for the texture.
      p[0] = static_cast<uint8_t>(200 + 50 * std::sin(x * 0.01));
      p[1] = static_cast<uint8_t>((y / 40) % 2 ? 240 : 180);
      p[2] = static_cast<uint8_t>((x ^ y) & 0x3F) + 180;
      p[3] = 0xFF;
    }
  }
  tvrsave_bmpbits_to_jpg(kWidth, kHeight, bits.data(), path.c_str());
  return path;
}

// Handwriting: short connected segments in strokes of 50, across the page.
PageInkMap Ink() {
  PageInkMap ink;
  float x = 100, y = 100;
  for (int i = 0; i < kSegments; ++i) {
    PageInkSegment s;
    // The colour changes with each stroke and repeats after seven: segment 400 starts stroke 8,
    // which gets colour 1.
    s.color = (i / 50) % 7;
    s.kind = 1;
    s.x1 = x;
    s.y1 = y;
    x += 3.0f * std::cos(i * 0.3f);
    // The sine steps cancel out over a cycle, so the added 0.1 is what moves the ink down: about
    // 500 pixels over 5,000 segments.
    y += 3.0f * std::sin(i * 0.2f) + 0.1f;
    if (x < 0 || x > kWidth) x = 800;
    if (y > kHeight) y = 100;
    s.x2 = x;
    s.y2 = y;
    // Grouped by stroke: segment 120 goes to stroke 2. The outer index 0 is the value main passes
    // to Render as its last argument.
    ink[0][i / 50].push_back(s);
  }
  return ink;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;
  const auto folder = std::filesystem::temp_directory_path() / "page_pdf_benchmark";
  std::filesystem::create_directories(folder);
  CoursewarePoint page;
  // The page carries its picture only as a path, so the folder has to stay until the rounds are
  // over.
  page.local_path = WritePicture((folder / "page.jpg").string());
  const PageInkMap ink = Ink();

  page_render::PageCanvas canvas(kWidth, kHeight);
  tvrpdf_doc* doc = tvrpdf_create_doc(kWidth, kHeight);
  if (!canvas.ok() || !doc) {
    std::fprintf(stderr, "no canvas or document\n");
    return 1;
  }
  // This also gives canvas.bits() a drawn page before either step is timed.
  canvas.Render(page, ink, 0);  // warm the decoders
  tjhandle encoder = tjInitCompress();

  const bench::Paired runs = bench::Interleave(
      kRounds,
      [&] {
        return Millis([&] {
          canvas.Render(page, ink, 0);
          // The page is added inside the clock, since the goal covers drawing and adding together.
          return tvrpdf_add_bmp_page(doc, kWidth, kHeight, canvas.bits()) == 1;
        });
      },
      [&] {
        return Millis([&] {
          unsigned char* jpeg = nullptr;
          unsigned long size = 0;
          const bool ok = tjCompress2(encoder, static_cast<const unsigned char*>(canvas.bits()), kWidth, kWidth * 4,
                                      kHeight, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 90, TJFLAG_ACCURATEDCT) == 0;
          tjFree(jpeg);
          return ok;
        });
      });
  tjDestroy(encoder);
  const std::string pdf = (folder / "notes.pdf").string();
  const bool saved = tvrpdf_save_and_clean_doc(doc, pdf.c_str()) == 1;
  // The size has to be read before the folder is removed; a failed save leaves no file to ask
  // about.
  const auto pdf_bytes = saved ? std::filesystem::file_size(pdf) : 0;
  std::filesystem::remove_all(folder);
  if (runs.failed || !saved) {
    std::fprintf(stderr, "a step failed\n");
    return 1;
  }

  std::printf("1600x1160 page, JPEG picture, %d segments; medians of %d pages\n", kSegments, kRounds);
  std::printf("  draw + add to PDF  %8.2f ms   libjpeg-turbo encode alone %8.2f ms\n", runs.Ours(), runs.Anchor());
  std::printf("  PDF of %d pages: %.0f KB\n", kRounds + 0, pdf_bytes / 1024.0);
  // A median of 80 ms against the 100 ms budget closes as 0.80.
  bench::PrintClosing(bench::Figure("page", runs.Ours(), "ms") + bench::Figure(" of", kPageBudgetMs, "ms", 0) +
                          bench::Figure("; anchor: JPEG encode", runs.Anchor(), "ms"),
                      runs.Ours() / kPageBudgetMs, "<= 1.00");
  return 0;
}
