/*
 * Checks how cdn_helper offers other addresses for a resource that failed to load. AddResource
 * joins each entry of g_course_info.cdn_list with the file name of the URL; NextCandidateUrl takes
 * the failed address and returns the next one not yet reported, or an empty string. The list is
 * read at registration, so each test sets it first, and the fixture restores it afterwards.
 */
#include "cdn_helper.h"

#include <gtest/gtest.h>

#include "SessionRecords.h"

namespace {

class CdnHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = g_course_info.cdn_list; }
  void TearDown() override { g_course_info.cdn_list = saved_; }

  // Every answer until the first empty one, reporting each as failed.
  std::vector<std::string> Walk(int id, std::string failed) {
    std::vector<std::string> seen;
    // Bounded, so a helper that never ran out would fail the comparison instead of looping for
    // ever.
    for (int i = 0; i < 10; ++i) {
      failed = cdn_.NextCandidateUrl(id, failed);
      if (failed.empty()) break;
      seen.push_back(failed);
    }
    return seen;
  }

  std::vector<std::string> saved_;
  cdn_helper cdn_;
};

TEST_F(CdnHelperTest, CandidatesComeInByteOrderUntilNoneIsLeft) {
  // "\xc3" sorts after every ASCII byte; a prefix sorts before its extensions.
  g_course_info.cdn_list = {"https://z.cdn/", "https://\xc3.cdn/", "https://a.cdn/", "https://a.cdn/x",
                            "https://a.cdn/"};
  const std::string url = "https://origin/res/page/p1.png";
  cdn_.AddResource(10000, url);
  // The entry listed twice gives one candidate. Entry and name are joined as they are, hence
  // xp1.png.
  EXPECT_EQ(Walk(10000, url), (std::vector<std::string>{"https://a.cdn/p1.png", "https://a.cdn/xp1.png",
                                                       "https://z.cdn/p1.png", "https://\xc3.cdn/p1.png"}));
  // Exhausted stays exhausted.
  EXPECT_EQ(cdn_.NextCandidateUrl(10000, url), "");
  EXPECT_EQ(cdn_.NextCandidateUrl(10000, "https://a.cdn/p1.png"), "");
}

TEST_F(CdnHelperTest, RegisteredUrlIsNeverACandidate) {
  g_course_info.cdn_list = {"http://h1/", "http://h2/"};
  // The first host would rebuild this very address, which leaves only h2.
  cdn_.AddResource(1, "http://h1/a.mp3");
  EXPECT_EQ(cdn_.NextCandidateUrl(1, "http://h1/a.mp3"), "http://h2/a.mp3");
  EXPECT_EQ(cdn_.NextCandidateUrl(1, "http://h1/a.mp3"), "http://h2/a.mp3");  // asking again changes nothing
  EXPECT_EQ(cdn_.NextCandidateUrl(1, "http://h2/a.mp3"), "");
}

TEST_F(CdnHelperTest, UnknownIdsAndEmptyHostListsGiveNothing) {
  g_course_info.cdn_list = {};
  cdn_.AddResource(5, "http://h/a.png");
  EXPECT_EQ(cdn_.NextCandidateUrl(5, "http://h/a.png"), "");
  EXPECT_EQ(cdn_.NextCandidateUrl(-7, "http://h/a.png"), "");
}

TEST_F(CdnHelperTest, ReRegisteringReplacesTheRecordAndItsMarks) {
  g_course_info.cdn_list = {"http://c1/", "http://c2/"};
  cdn_.AddResource(3, "http://o/a.png");
  EXPECT_EQ(Walk(3, "http://o/a.png").size(), 2u);
  cdn_.AddResource(3, "http://o/b.png");
  EXPECT_EQ(cdn_.NextCandidateUrl(3, "http://o/b.png"), "http://c1/b.png");
  // The host list is read at registration only.
  g_course_info.cdn_list = {"http://later/"};
  EXPECT_EQ(cdn_.NextCandidateUrl(3, "http://c1/b.png"), "http://c2/b.png");
}

TEST_F(CdnHelperTest, FileNameIsTheTextAfterTheLastSlash) {
  g_course_info.cdn_list = {"http://c/"};
  cdn_.AddResource(1, "http://o/dir/name.png?v=2");
  cdn_.AddResource(2, "plain.png");
  // A backslash ends the folder part too, so the name is win.png.
  cdn_.AddResource(3, "C:\\res\\win.png");
  EXPECT_EQ(cdn_.NextCandidateUrl(1, ""), "http://c/name.png?v=2");
  EXPECT_EQ(cdn_.NextCandidateUrl(2, ""), "http://c/plain.png");
  EXPECT_EQ(cdn_.NextCandidateUrl(3, ""), "http://c/win.png");
}

}  // namespace
