// FFRebuildImage on real picture files: a PNG and a BMP come out as JPEG
// files of the same size and colours; what does not decode, a side over
// 16384 pixels and a target that cannot be written give non-zero and no
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sonvar.h"
#include "testing/picture_file.h"
#include "testing/temp_data_root.h"

namespace {

using testing_support::NearColour;
using testing_support::ReadPictureFile;

TEST(RebuildImage, PicturesBecomeJpegFilesOfTheSamePicture) {
  testing_support::TempDataRoot root;
  for (const char* name : {"photo.png", "scan.bmp", "again.jpg"}) {
    const std::string source = root.path() + "/" + name;
    const std::string target = root.path() + "/out_" + name + ".jpg";
    ASSERT_TRUE(testing_support::WriteTestPicture(source, 320, 200)) << name;
    ASSERT_EQ(FFRebuildImage(source.c_str(), target.c_str()), 0) << name;
    EXPECT_EQ(testing_support::FileHead(target, 3), std::string("\xFF\xD8\xFF")) << name;
    const testing_support::PictureFile out = ReadPictureFile(target);
    ASSERT_EQ(out.width, 320) << name;
    ASSERT_EQ(out.height, 200);
    // Blue, the right half orange, the top tenth red.
    EXPECT_TRUE(NearColour(out.At(40, 100), ReadPictureFile(source).At(40, 100), 24)) << name;
    EXPECT_TRUE(NearColour(out.At(280, 100), ReadPictureFile(source).At(280, 100), 24)) << name;
    EXPECT_TRUE(NearColour(out.At(40, 5), ReadPictureFile(source).At(40, 5), 24)) << name;
  }
}

TEST(RebuildImage, RefusalsLeaveNoTarget) {
  testing_support::TempDataRoot root;
  const std::string target = root.path() + "/out.jpg";
  const std::string text = root.path() + "/notes.png";
  std::ofstream(text) << "not a picture";
  const std::string wide = root.path() + "/wide.png";
  ASSERT_TRUE(testing_support::WriteTestPicture(wide, 16385, 2));
  const std::string picture = root.path() + "/ok.png";
  ASSERT_TRUE(testing_support::WriteTestPicture(picture, 16, 16));
  const struct {
    std::string source, target;
  } cases[] = {{root.path() + "/missing.png", target},
               {text, target},
               {wide, target},
               {picture, root.path() + "/no/such/folder/out.jpg"},
               {"", target}};
  for (const auto& c : cases) {
    EXPECT_NE(FFRebuildImage(c.source.c_str(), c.target.c_str()), 0) << c.source << " -> " << c.target;
    EXPECT_FALSE(std::filesystem::exists(c.target)) << c.source;
  }
  EXPECT_NE(FFRebuildImage(nullptr, target.c_str()), 0);
  // 16384 a side is still taken.
  const std::string widest = root.path() + "/widest.png";
  ASSERT_TRUE(testing_support::WriteTestPicture(widest, 16384, 2));
  EXPECT_EQ(FFRebuildImage(widest.c_str(), target.c_str()), 0);
}

}  // namespace
