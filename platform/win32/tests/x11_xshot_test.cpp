// scripts/xshot: a program of ours under its own Xvfb, shot as PNG.
#include <gtest/gtest.h>

#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/temp_data_root.h"

extern char** environ;

namespace {

int RunScript(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  setenv("XSHOT_TOOL", XSHOT_TOOL, 1);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/bash", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x] & 0xFFFFFF;
}


TEST(XshotScript, ShootsOneWindowOrTheWholeScreen) {
  testing_support::TempDataRoot data_root;
  std::string window_png = data_root.path() + "/window.png";
  ASSERT_EQ(RunScript({"bash", XSHOT_SCRIPT, "-o", window_png, "-w", "xshot demo", "-t", "30", "--", X11_DEMO,
                       "xshot demo", "160", "90", "0xFF2050A0"}),
            0);
  cairo_surface_t* shot = cairo_image_surface_create_from_png(window_png.c_str());
  ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(shot), 160);
  EXPECT_EQ(cairo_image_surface_get_height(shot), 90);
  cairo_surface_flush(shot);
  EXPECT_EQ(PixelAt(shot, 0, 0), 0x2050A0u);
  EXPECT_EQ(PixelAt(shot, 159, 89), 0x2050A0u);
  cairo_surface_destroy(shot);

  std::string screen_png = data_root.path() + "/screen.png";
  ASSERT_EQ(RunScript({"bash", XSHOT_SCRIPT, "-o", screen_png, "-s", "640x480x24", "--", X11_DEMO, "other", "50",
                       "50", "0xFF00C000"}),
            0);
  shot = cairo_image_surface_create_from_png(screen_png.c_str());
  ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(shot), 640);
  EXPECT_EQ(cairo_image_surface_get_height(shot), 480);
  cairo_surface_flush(shot);
  EXPECT_EQ(PixelAt(shot, 30 + 25, 40 + 25), 0x00C000u);  // the demo sits at 30,40
  cairo_surface_destroy(shot);
}

TEST(XshotScript, FailsWhenTheWindowNeverAppears) {
  testing_support::TempDataRoot data_root;
  std::string png = data_root.path() + "/missing.png";
  EXPECT_NE(RunScript({"bash", XSHOT_SCRIPT, "-o", png, "-w", "no such window", "-t", "1", "--", X11_DEMO,
                       "something else"}),
            0);
  EXPECT_NE(access(png.c_str(), F_OK), 0);
}

}  // namespace
