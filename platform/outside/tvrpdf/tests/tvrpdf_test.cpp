// The PDF and JPEG helper, read back with libjpeg-turbo and the poppler tools.
#include "tvrpdf.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/temp_data_root.h"

namespace {

// A bitmap whose left half is one colour and right half another (B, G, R, X).
std::vector<uint8_t> TwoColourBits(int width, int height, uint32_t left, uint32_t right) {
  std::vector<uint8_t> bits(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Colours are 0xRRGGBB. With an odd width the right half gets the extra column.
      const uint32_t c = x < width / 2 ? left : right;
      uint8_t* p = &bits[(static_cast<size_t>(y) * width + x) * 4];
      // The lowest byte is blue and comes first in memory: 0x0000FF becomes FF 00 00 FF.
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = 0xFF;
    }
  }
  return bits;
}

// Returns only standard output; the exit status is dropped. A tool that is not installed therefore
// gives an empty string, and the caller's checks on the text fail. The command goes through a
// shell, hence the quotes callers put around paths.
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

// True for a folder as well as for a file.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into it.
std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TvrpdfJpegTest, WritesADecodableJpegOfTheBitmap) {
  testing_support::TempDataRoot root;
  const std::string path = root.path() + "/page.jpg";
  const auto bits = TwoColourBits(64, 32, 0x0000FF, 0xFF0000);  // blue | red
  ASSERT_EQ(tvrsave_bmpbits_to_jpg(64, 32, bits.data(), path.c_str()), 1);

  const auto jpeg = ReadAll(path);
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsamp = 0, colourspace = 0;
  ASSERT_EQ(tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsamp, &colourspace), 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
  std::vector<uint8_t> rgb(64 * 32 * 3);
  // The pitch of 0 stands for rows without padding, 64 * 3 bytes each, which the index arithmetic
  // below relies on.
  ASSERT_EQ(tjDecompress2(decoder, jpeg.data(), jpeg.size(), rgb.data(), 64, 0, 32, TJPF_RGB, 0), 0);
  tjDestroy(decoder);
  // Samples row 16 at x = 8 and x = 56. Both lie 24 pixels from the colour edge at x = 32, so the
  // blur JPEG leaves around an edge does not reach them.
  const uint8_t* left = &rgb[(16 * 64 + 8) * 3];
  const uint8_t* right = &rgb[(16 * 64 + 56) * 3];
  // JPEG is lossy, so the channels are held to ranges and not to exact values.
  EXPECT_LT(left[0], 30);
  EXPECT_GT(left[2], 220);
  EXPECT_GT(right[0], 220);
  EXPECT_LT(right[2], 30);
}

TEST(TvrpdfJpegTest, RefusesBadInputAndUnwritablePaths) {
  testing_support::TempDataRoot root;
  const auto bits = TwoColourBits(8, 8, 0, 0);
  const std::string good = root.path() + "/x.jpg";
  // Each of these calls breaks a single argument. They share one path, so a single look afterwards
  // shows that no refused call created the file.
  EXPECT_EQ(tvrsave_bmpbits_to_jpg(0, 8, bits.data(), good.c_str()), 0);
  EXPECT_EQ(tvrsave_bmpbits_to_jpg(8, -1, bits.data(), good.c_str()), 0);
  EXPECT_EQ(tvrsave_bmpbits_to_jpg(8, 8, nullptr, good.c_str()), 0);
  EXPECT_EQ(tvrsave_bmpbits_to_jpg(8, 8, bits.data(), nullptr), 0);
  EXPECT_FALSE(Exists(good));
  // The folders are not created on the way, so opening the file fails.
  const std::string missing_folder = root.path() + "/no/such/folder/x.jpg";
  EXPECT_EQ(tvrsave_bmpbits_to_jpg(8, 8, bits.data(), missing_folder.c_str()), 0);
}

struct PageSize {
  int width;
  int height;
  const char* points;  // as pdfinfo prints the page size
};

// Pages come in call order, each at 144 pixels per inch, each its own JPEG.
TEST(TvrpdfDocTest, EachBitmapBecomesOneJpegPageInCallOrder) {
  testing_support::TempDataRoot root;
  const std::string path = root.path() + "/notes.pdf";
  // The sizes all differ, so swapped pages, or pages that kept the document's default size, would
  // be noticed.
  const PageSize pages[] = {
      {1600, 1160, "800 x 580 pts"},
      {800, 580, "400 x 290 pts"},
      {200, 100, "100 x 50 pts"},
  };
  tvrpdf_doc* doc = tvrpdf_create_doc(1600, 1160);
  ASSERT_NE(doc, nullptr);
  for (const PageSize& page : pages) {
    // The bitmap dies at the end of each round, well before the save, so a page must not depend on
    // the caller's pixels.
    const auto bits = TwoColourBits(page.width, page.height, 0xFFFFFF, 0x00AA00);
    ASSERT_EQ(tvrpdf_add_bmp_page(doc, page.width, page.height, bits.data()), 1);
  }
  ASSERT_EQ(tvrpdf_save_and_clean_doc(doc, path.c_str()), 1);

  // The page range makes pdfinfo print one size line per page instead of a single one for the
  // document.
  const std::string info = RunCommand("pdfinfo -f 1 -l 3 '" + path + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +3\n"))) << info;
  for (int i = 0; i < 3; ++i) {
    std::ostringstream line;
    // The " +" parts absorb the padding pdfinfo aligns with. For i = 0 the pattern is "Page +1
    // size: +800 x 580 pts".
    line << "Page +" << (i + 1) << " size: +" << pages[i].points;
    EXPECT_TRUE(std::regex_search(info, std::regex(line.str()))) << line.str() << "\n" << info;
  }

  // pdfimages -list: page num type width height color comp bpc enc ...
  std::istringstream images(RunCommand("pdfimages -list '" + path + "'"));
  std::string header, rule, row;
  // The first two lines are the column titles and a dashed rule.
  std::getline(images, header);
  std::getline(images, rule);
  int count = 0;
  while (std::getline(images, row)) {
    std::istringstream fields(row);
    int page_no = 0, num = 0, width = 0, height = 0;
    std::string type, colour, comp, bpc, enc;
    fields >> page_no >> num >> type >> width >> height >> colour >> comp >> bpc >> enc;
    // Stops the test before pages[count] would run past the three entries.
    ASSERT_LT(count, 3) << row;
    // Holds only when each page has exactly one image; a second one on a page would shift all
    // later rows.
    EXPECT_EQ(page_no, count + 1) << row;
    EXPECT_EQ(width, pages[count].width) << row;
    EXPECT_EQ(height, pages[count].height) << row;
    // Shows that the JPEG data itself was embedded, not the raw pixels in another compression.
    EXPECT_EQ(enc, "jpeg") << row;
    ++count;
  }
  EXPECT_EQ(count, 3);

  // The page's pixels come back as drawn: white on the left, green on the right.
  const std::string prefix = root.path() + "/third";
  // The third page is 100 x 50 points, so 144 per inch renders it at 200 x 100 pixels again. With
  // -singlefile the page number is left out of the name, which makes it third.ppm.
  RunCommand("pdftoppm -r 144 -f 3 -l 3 -singlefile '" + path + "' '" + prefix + "'");
  const auto ppm = ReadAll(prefix + ".ppm");
  // Guards the subtraction below: 60000 bytes of pixels must be there.
  ASSERT_GE(ppm.size(), 200u * 100 * 3);
  // Counting back from the end spares parsing the header, whose length varies.
  const unsigned char* rgb = ppm.data() + ppm.size() - 200 * 100 * 3;  // after the P6 header
  // Row 50 at x = 50 and x = 150, each in the middle of its half, as the edge is at x = 100.
  const unsigned char* left = rgb + (50 * 200 + 50) * 3;
  const unsigned char* right = rgb + (50 * 200 + 150) * 3;
  EXPECT_GT(left[0], 220);  // white
  EXPECT_GT(left[1], 220);
  EXPECT_LT(right[0], 40);  // green
  // The green was drawn as 0xAA, which is 170, so this leaves 40 for JPEG loss.
  EXPECT_GT(right[1], 130);
  EXPECT_LT(right[2], 40);
}

TEST(TvrpdfDocTest, AnEmptyDocumentStillSavesAFile) {
  testing_support::TempDataRoot root;
  const std::string path = root.path() + "/empty.pdf";
  tvrpdf_doc* doc = tvrpdf_create_doc(1600, 1160);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(tvrpdf_save_and_clean_doc(doc, path.c_str()), 1);
  EXPECT_TRUE(Exists(path));
  const auto bytes = ReadAll(path);
  // Makes sure that the five-byte range below stays inside the vector.
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
}

TEST(TvrpdfDocTest, BadPagesAreRefusedAndAFailedSaveLeavesNoFile) {
  testing_support::TempDataRoot root;
  EXPECT_EQ(tvrpdf_create_doc(0, 100), nullptr);
  tvrpdf_doc* doc = tvrpdf_create_doc(100, 100);
  ASSERT_NE(doc, nullptr);
  const auto bits = TwoColourBits(10, 10, 0, 0);
  EXPECT_EQ(tvrpdf_add_bmp_page(nullptr, 10, 10, bits.data()), 0);
  EXPECT_EQ(tvrpdf_add_bmp_page(doc, 10, 10, nullptr), 0);
  EXPECT_EQ(tvrpdf_add_bmp_page(doc, -10, 10, bits.data()), 0);
  // The refused calls before this one must leave the document usable.
  EXPECT_EQ(tvrpdf_add_bmp_page(doc, 10, 10, bits.data()), 1);
  const std::string path = root.path() + "/missing/folder/out.pdf";
  // The document is released even though the save fails, so doc must not be passed on again; the
  // last call uses a null pointer instead.
  EXPECT_EQ(tvrpdf_save_and_clean_doc(doc, path.c_str()), 0);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(tvrpdf_save_and_clean_doc(nullptr, path.c_str()), 0);
}

}  // namespace
