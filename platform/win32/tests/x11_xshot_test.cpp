// scripts/xshot: a program of ours under its own Xvfb, shot as PNG.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_data_root.h"

// Runs the xshot script as a child process and judges it by its exit code, its standard error and
// the PNG it leaves. RunScript starts bash with this process's environment and waits for it to
// end, so the picture can be read as soon as it returns. PixelAt checks single pixels of the plain
// demo window, while Load turns a whole PNG into a Picture, so that shots of skin windows can be
// compared with a headless rendering. Each test writes into its own TempDataRoot.
extern char** environ;

namespace {

// The script's exit code; its standard error goes to `err` when given.
int RunScript(const std::vector<std::string>& args, const std::string& err = "") {
  // argv borrows the strings in args, which outlive the spawn, and needs the closing null pointer.
  // args[0] is just the name bash sees as its own; the program started is /bin/bash whatever it
  // says.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Must come before the spawn, which hands environ to the child.
  setenv("XSHOT_TOOL", XSHOT_TOOL, 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is redirected in the child alone. Without a path the child shares this process's
  // standard error.
  if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/bash", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 stands for a child that could not be started or was ended by a signal; real exit codes are
  // 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that can't be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stride counts bytes, so the row is found before the cast to 32-bit pixels. The mask drops
// the top byte: 0xFF2050A0 gives 0x2050A0. The caller flushes the surface first and keeps x and y
// inside it.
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
  // 159,89 is the last pixel of a 160 by 90 window; together with 0,0 it shows that the shot is
  // neither shifted nor padded.
  EXPECT_EQ(PixelAt(shot, 159, 89), 0x2050A0u);
  cairo_surface_destroy(shot);

  std::string screen_png = data_root.path() + "/screen.png";
  // With no -w the shot is the whole screen, so its size is the one given to -s.
  ASSERT_EQ(RunScript({"bash", XSHOT_SCRIPT, "-o", screen_png, "-s", "640x480x24", "--", X11_DEMO, "other", "50",
                       "50", "0xFF00C000"}),
            0);
  shot = cairo_image_surface_create_from_png(screen_png.c_str());
  ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(shot), 640);
  EXPECT_EQ(cairo_image_surface_get_height(shot), 480);
  cairo_surface_flush(shot);
  // 55,65 is the middle of the 50 by 50 window.
  EXPECT_EQ(PixelAt(shot, 30 + 25, 40 + 25), 0x00C000u);  // the demo sits at 30,40
  cairo_surface_destroy(shot);
}

TEST(XshotScript, FailsWhenTheWindowNeverAppears) {
  testing_support::TempDataRoot data_root;
  std::string png = data_root.path() + "/missing.png";
  // The demo's title differs from the one waited for, so the one-second timeout has to end the
  // run.
  EXPECT_NE(RunScript({"bash", XSHOT_SCRIPT, "-o", png, "-w", "no such window", "-t", "1", "--", X11_DEMO,
                       "something else"}),
            0);
  EXPECT_NE(access(png.c_str(), F_OK), 0);
}

TEST(XshotScript, SaysAtOnceWhenTheProgramEndsBeforeItsWindowIsShown) {
  testing_support::TempDataRoot data_root;
  std::string png = data_root.path() + "/ended.png", err = data_root.path() + "/err.txt";
  // The timeout is far beyond the test's own: waiting it out would fail the test.
  EXPECT_EQ(RunScript({"bash", XSHOT_SCRIPT, "-o", png, "-t", "600", "--", "/bin/sh", "-c", "exit 3"}, err), 1);
  // The text is compared whole, so any further line on standard error fails the test. The
  // program's own status, 3, appears in the message, while the script itself exits with 1.
  EXPECT_EQ(ReadAll(err), "xshot: /bin/sh ended (exit status 3) before its window was shown\n");
  EXPECT_NE(access(png.c_str(), F_OK), 0);
}

// Opaque pixels of a PNG, 0xRRGGBB, or -1 where the picture is see-through.
struct Picture {
  // Both stay 0 when the PNG could not be loaded.
  int width = 0, height = 0;
  // Row by row without padding: pixel x,y is at y * width + x.
  std::vector<int64_t> rgb;
};

Picture Load(const std::string& path) {
  Picture p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    // Without an alpha channel the top byte means nothing, so every pixel of such a picture counts
    // as opaque.
    bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        uint32_t v = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
        // In an ARGB32 picture 0xFF102030 is stored as 0x102030 and 0x80102030 as -1.
        p.rgb.push_back(alpha && (v >> 24) != 0xFF ? -1 : static_cast<int64_t>(v & 0xFFFFFF));
      }
    }
  }
  // On failure cairo returns a surface in an error state, not null, so it is destroyed on both
  // paths.
  cairo_surface_destroy(s);
  return p;
}

// A window is shot again and again while the machine is busy; every shot
// is the whole frame the headless renderer draws, never a black or partly
// drawn one.
TEST(XshotScript, EveryShotOfASkinWindowIsItsWholeHeadlessPicture) {
  testing_support::TempDataRoot data_root;
  // Two busy threads for the test's length, stopped however it ends.
  struct BusyThreads {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    BusyThreads() {
      for (int i = 0; i < 2; ++i)
        threads.emplace_back([this] {
          // volatile keeps the compiler from dropping the counting, so the loop does real work.
          volatile unsigned long spin = 0;
          while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    }
    ~BusyThreads() {
      // stop has to be set before the joins, or they would wait forever on loops that don't end.
      stop = true;
      for (auto& t : threads) t.join();
    }
  } busy;
  for (const char* layout : {"ui_msg_box.xml", "ui_end_class_tip.xml"}) {
    std::string reference_png = data_root.path() + "/reference.png";
    // The renderer inherits this environment, so the variable is removed before the reference is
    // drawn.
    unsetenv("KESTRIN_DISPLAY");
    // RunScript can start nothing but bash, so bash replaces itself with the renderer: $0 is its
    // path and $@ its arguments. Thanks to exec the exit code is the renderer's own.
    ASSERT_EQ(RunScript({"bash", "-c", "exec \"$0\" \"$@\"", LAYOUT_RENDER, KESTRIN_SKIN_DIR, layout,
                         reference_png}),
              0)
        << layout;
    Picture reference = Load(reference_png);
    ASSERT_GT(reference.width, 0) << layout;
    size_t opaque = 0;
    for (int64_t v : reference.rgb) opaque += v >= 0;
    // See-through pixels are left out of the comparison, so a mostly see-through reference would
    // prove little.
    ASSERT_GT(opaque, reference.rgb.size() / 2) << layout;
    for (int shot = 0; shot < 20; ++shot) {
      std::string png = data_root.path() + "/shot.png";
      ASSERT_EQ(RunScript({"bash", XSHOT_SCRIPT, "-o", png, "-w", layout, "-t", "60", "--", LAYOUT_RENDER, "--show",
                           KESTRIN_SKIN_DIR, layout}),
                0)
          << layout << " shot " << shot;
      Picture picture = Load(png);
      // Equal sizes are required first because the loop below uses the reference's indexes on
      // picture.rgb.
      ASSERT_EQ(picture.width, reference.width) << layout << " shot " << shot;
      ASSERT_EQ(picture.height, reference.height) << layout << " shot " << shot;
      size_t differing = 0;
      // Pixels that are -1 in the reference are skipped. Where the reference is opaque, a
      // see-through pixel in the shot counts as differing, and one such pixel is enough to fail.
      for (size_t i = 0; i < reference.rgb.size(); ++i)
        differing += reference.rgb[i] >= 0 && reference.rgb[i] != picture.rgb[i];
      ASSERT_EQ(differing, 0u) << layout << " shot " << shot << ": " << differing << " of " << opaque
                               << " opaque pixels differ";
    }
  }
}

}  // namespace
