// The real program under a private Xvfb against the stand-in: process start
// to the login window mapped and painted, and Enter on the filled-in login
// window to the course table shown (its page loaded and the main window
// painted). Anchors, measured in turn in the same run: a bare kit window of
// the login layout (layout_render --show) from process start to its first
// painted frame, and a bare WebKitGTK program from process start to the
// course-table page loaded.
//
// The bare WebKit program is this executable run with --bare-webkit URL.
#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_devserver.h"
#include "bench/bench_summary.h"
#include "testing/program_process.h"
#include "testing/x11_frame.h"
#include "testing/xtest_input.h"
#include "testing/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLoginTitle[] = "Zorbel1对1-学生端登录";
constexpr char kMainTitle[] = "tvrjorvo 学生端";
constexpr int kRepetitions = 5;

// The steady clock does not move when the wall time is adjusted, and the double keeps fractions of
// a millisecond.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int BareWebKitMain(const char* url) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 664);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  // The signal fires at several stages of a load, so the earlier ones are passed over. It is
  // connected before the load is requested, so no stage can be missed. The plus sign turns the
  // lambda into the plain function pointer that G_CALLBACK can cast.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::printf("loaded\n");
                     // Output sent to a file is fully buffered. Without the flush the line would
                     // appear only at exit, and BareWebKit would count the teardown too.
                     std::fflush(stdout);
                     gtk_main_quit();
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}

struct Bench {
  std::string display;
  std::string dir;
  std::string base;
  Display* dpy = nullptr;
  // Program and BareWebKit both draw from this counter, so their names never clash: after folder
  // run0 the next may be bare1.txt.
  int run = 0;

  std::vector<std::string> Env(const std::string& root) const {
    return {"DISPLAY=" + display, "KESTRIN_DATA_ROOT=" + root, "KESTRIN_SERVICE_URL=" + base,
            "XDG_RUNTIME_DIR=" + root, "DRELV_UPLOAD_URL=" + base + "/sdkLogUpload",
            "KAVMO_TRACK_URL=" + base + "/tracking",
            "KAVMO_UPLOAD_URL=" + base + "/upload", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-bus",
            "NO_AT_BRIDGE=1", "KESTRIN_DISPLAY"};
  }

  bool WaitFrame(const std::string& title, testing_support::ScreenFrame* frame) {
    testing_support::FrameTarget target;
    target.title = title;
    std::string error;
    if (testing_support::ReadWholeFrame(dpy, target, 60, frame, &error)) return true;
    std::fprintf(stderr, "%s: %s\n", title.c_str(), error.c_str());
    return false;
  }

  // One run of the program: start to the login window, Enter to the table.
  bool Program(double* to_login, double* to_table) {
    std::string root = dir + "/run" + std::to_string(run++);
    std::filesystem::create_directories(root);
    // Started after the folder is made and before the process is, so launching counts and the
    // preparation does not.
    auto start = Clock::now();
    testing_support::ProgramProcess program(bench::SelfDir() + "/kestrin", {}, Env(root), root + "/out.txt");
    testing_support::ScreenFrame login;
    if (!WaitFrame(kLoginTitle, &login)) return false;
    *to_login = MsSince(start);
    testing_support::XTestInput input(dpy);
    // While the X focus is PointerRoot, keys go to the window under the pointer, so the pointer is
    // put over the login window before typing.
    input.MoveTo(login.x + login.width / 2, login.y + 10);
    input.Type("13800000001\tkestrin-student");
    // Enter is typed apart from the two fields, which keeps the time spent filling them out of the
    // figure.
    auto enter = Clock::now();
    input.Type("\r");
    // The page's output line and the main window's frame are both awaited, so the figure ends at
    // the later of the two, whichever comes first.
    if (!program.WaitForOutput("H5_ONLOAD", 60)) {
      std::fprintf(stderr, "no course table:\n%s\n", program.Output().c_str());
      return false;
    }
    testing_support::ScreenFrame table;
    if (!WaitFrame(kMainTitle, &table)) return false;
    *to_table = MsSince(enter);
    program.Signal(SIGTERM);
    // A negative result from Wait leads to SIGKILL. Both figures are already taken, so a slow exit
    // does not change them.
    if (program.Wait(10) < 0) program.Signal(SIGKILL);
    return true;
  }

  double BareKitWindow() {
    auto start = Clock::now();
    testing_support::ProgramProcess shown(
        bench::SelfDir() + "/layout_render",
        {"--show", bench::SelfDir() + "/../skins/kestrin", "ui_login_st.xml"}, {"DISPLAY=" + display,
                                                                               "KESTRIN_DISPLAY=x11"},
        dir + "/layout_render.txt");
    testing_support::ScreenFrame frame;
    if (!WaitFrame("ui_login_st.xml", &frame)) return -1;
    return MsSince(start);
  }

  double BareWebKit() {
    auto start = Clock::now();
    testing_support::ProgramProcess bare(bench::SelfDir() + "/kestrin_startup_benchmark",
                                         {"--bare-webkit", base + "/www/course_table.html"},
                                         {"DISPLAY=" + display, "NO_AT_BRIDGE=1"},
                                         dir + "/bare" + std::to_string(run++) + ".txt");
    if (!bare.WaitForOutput("loaded", 60)) return -1;
    return MsSince(start);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bare-webkit") == 0) return BareWebKitMain(argv[2]);
  signal(SIGPIPE, SIG_IGN);
  int rc = 0;
  // Declared outside the try block so that Stop is reached after a normal run and after an
  // exception alike.
  bench::DevServer server;
  try {
    if (!server.MakeDir("kestrin-startup") || !server.Start(DEVSERVER_DATA_DIR))
      throw std::runtime_error("the stand-in did not start");
    testing_support::XvfbDisplay display;
    Bench b;
    b.display = display.name();
    b.dir = server.dir;
    b.base = "http://127.0.0.1:" + std::to_string(server.port);
    b.dpy = XOpenDisplay(display.name().c_str());
    if (!b.dpy) throw std::runtime_error("no display");
    std::vector<double> tables, bare_pages;
    double table = 0;
    bench::Paired logins = bench::Interleave(
        kRepetitions,
        [&] {
          double login = 0;
          // Written -1.0 because a lambda's deduced return type must be the same in each return; a
          // plain -1 would be an int beside the double login.
          if (!b.Program(&login, &table)) return -1.0;
          tables.push_back(table);
          return login;
        },
        [&] {
          double kit = b.BareKitWindow();
          // A failed kit window skips the page, so one check covers both. With a kit time of 380
          // and a page time of 900, 900 is stored and 380 returned.
          double page = kit < 0 ? -1 : b.BareWebKit();
          if (page < 0) return -1.0;
          bare_pages.push_back(page);
          return kit;
        });
    // Closed while the X server still runs, since display is destroyed only at the end of the try
    // block.
    XCloseDisplay(b.dpy);
    if (logins.failed) {
      rc = 1;
    } else {
      std::printf("start to login window shown, medians of %d: kestrin %.0f ms, bare kit window %.0f ms (goal 1000 ms, "
                  "anchor 400 ms)\n",
                  kRepetitions, logins.Ours(), logins.Anchor());
      std::printf("Enter to course table shown, medians of %d: kestrin %.0f ms, bare WebKit page %.0f ms (goal 2000 ms)\n",
                  kRepetitions, bench::Median(tables), bench::Median(bare_pages));
      // The closing ratio rests on the login figure alone: 850 ms gives 0.85 against the limit of
      // 1.00. The table figure is printed beside it without entering the ratio.
      bench::PrintClosing(bench::Figure("start to login window", logins.Ours(), "ms", 0) + "," +
                              bench::Figure(" Enter to course table", bench::Median(tables), "ms", 0),
                          logins.Ours() / 1000.0, "<= 1.00 of 1 s");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  server.Stop();
  return rc;
}
