/*
 * Runs DownloadRecord against hlp.xml in a temporary folder and compares the file's exact bytes,
 * CRLF line ends included. The fixture gives each test its own folder, so a test starts without a
 * record unless it writes one. MarkDone, Load and IsDone are called in different orders, because
 * names marked before Load must survive it.
 */
#include "common/DownloadRecord.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "testing/temp_data_root.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DownloadRecordTest : public ::testing::Test {
 protected:
  std::string Record() const { return root_.path() + "/hlp.xml"; }
  testing_support::TempDataRoot root_;
};

TEST_F(DownloadRecordTest, LoadWithoutRecordWritesAnEmptyOne) {
  DownloadRecord record;
  record.Load(root_.path());
  EXPECT_EQ(ReadBytes(Record()), "<root/>\r\n");
  EXPECT_FALSE(record.IsDone("a.png"));
}

TEST_F(DownloadRecordTest, MarkDoneRewritesTheSetWithEachNameOnce) {
  DownloadRecord record;
  record.Load(root_.path());
  record.MarkDone("b.png");
  // The quotes, ampersand and angle brackets have to be escaped inside the attribute. The expected
  // text puts this name before b.png although it was marked second.
  record.MarkDone("a \"1\" & <2>.png");
  record.MarkDone("b.png");
  EXPECT_EQ(ReadBytes(Record()),
            "<root>\r\n<task shortname=\"a &quot;1&quot; &amp; &lt;2&gt;.png\"/>\r\n<task shortname=\"b.png\"/>\r\n"
            "</root>\r\n");
  EXPECT_TRUE(record.IsDone("b.png"));
  EXPECT_FALSE(record.IsDone("B.png"));

  DownloadRecord again;
  again.MarkDone("课件.pdf");  // names known before Load are kept
  again.Load(root_.path());
  EXPECT_TRUE(again.IsDone("a \"1\" & <2>.png"));
  EXPECT_TRUE(again.IsDone("b.png"));
  EXPECT_TRUE(again.IsDone("课件.pdf"));
  EXPECT_EQ(ReadBytes(Record()).find("\xE8\xAF\xBE"), std::string::npos);  // Load itself wrote nothing
}

TEST_F(DownloadRecordTest, BrokenRecordIsReplacedByTheNamesKnown) {
  {
    // The inner scope closes the stream, so the bytes are on disk before Load reads them. The root
    // element is left open, which makes the record malformed.
    std::ofstream out(Record(), std::ios::binary);
    out << "<root><task shortname=\"lost.png\"/>";
  }
  DownloadRecord record;
  record.MarkDone("kept.png");
  record.Load(root_.path());
  EXPECT_FALSE(record.IsDone("lost.png"));
  EXPECT_EQ(ReadBytes(Record()), "<root>\r\n<task shortname=\"kept.png\"/>\r\n</root>\r\n");
}

}  // namespace
