// The anchor the browser benchmarks measure beside our runtime layer: a
// bare WebKitGTK program that loads a page in an off-screen view (320 x 240
// unless told) and hears the page's first call of a script message handler
// ("bridge"), and can time injected pointer moves to the page's answers.
// It runs as a child process, the benchmark itself started with
// --bare-webkit URL WIDTHxHEIGHT (BareWebKitMainArgs): GTK belongs to the
// runtime's UI thread in the benchmark's own process.
#pragma once

#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_summary.h"

extern char** environ;

namespace bench {

using BareClock = std::chrono::steady_clock;

// A bounded wait for one page; a page that never calls must not hang the run.
constexpr auto kBareDeadline = std::chrono::seconds(30);

struct BareRun {
  GMainLoop* loop = nullptr;
  bool called = false;
  // The move part: the view, the moves still to make and their times.
  GtkWidget* view = nullptr;
  int moves_left = 0;
  int moved = 0;
  BareClock::time_point moved_at;
  std::vector<double> move_ms;
};

// One injected pointer move over the bare view, as the layer injects them.
inline void BareMove(BareRun* run) {
  GdkWindow* win = gtk_widget_get_window(run->view);
  GdkEvent* ev = gdk_event_new(GDK_MOTION_NOTIFY);
  ev->any.window = GDK_WINDOW(g_object_ref(win));
  ev->any.send_event = TRUE;
  if (GdkDevice* dev = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(win))))
    gdk_event_set_device(ev, dev);
  ++run->moved;
  ev->motion.x = 10 + run->moved % 200;
  ev->motion.y = 10 + run->moved % 100;
  ev->motion.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
  run->moved_at = BareClock::now();
  gtk_widget_event(run->view, ev);
  gdk_event_free(ev);
}

inline void OnBridge(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* run = static_cast<BareRun*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = value ? jsc_value_to_string(value) : nullptr;
  bool move = text && std::strcmp(text, "move") == 0;
  g_free(text);
  if (!move) {
    run->called = true;
    if (run->moves_left == 0) g_main_loop_quit(run->loop);
    else BareMove(run);
    return;
  }
  run->move_ms.push_back(std::chrono::duration<double, std::milli>(BareClock::now() - run->moved_at).count());
  // The next move goes from the loop, as the layer's are posted to it.
  if (--run->moves_left == 0) {
    g_main_loop_quit(run->loop);
    return;
  }
  g_idle_add([](gpointer d) -> gboolean {
    BareMove(static_cast<BareRun*>(d));
    return G_SOURCE_REMOVE;
  }, run);
}

inline gboolean OnTimeout(gpointer data) {
  g_main_loop_quit(static_cast<BareRun*>(data)->loop);
  return G_SOURCE_REMOVE;
}

// Reads "go" lines on stdin; answers each with the microseconds from
// creating a view of width x height to the page's call, or -1. "moves N" answers with the
// median microseconds of N moves, each made once the page answered the one
// before, or -1.
inline int BareWebKitMain(const char* url, int width = 320, int height = 240) {
  gtk_init(nullptr, nullptr);
  char line[64];
  while (std::fgets(line, sizeof(line), stdin)) {
    int moves = 0;
    if (std::sscanf(line, "moves %d", &moves) == 1 && moves > 0) {
    } else if (std::strncmp(line, "go", 2) != 0) {
      break;
    }
    BareRun run;
    run.moves_left = moves;
    run.loop = g_main_loop_new(nullptr, FALSE);
    BareClock::time_point start = BareClock::now();
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-received::bridge", G_CALLBACK(OnBridge), &run);
    webkit_user_content_manager_register_script_message_handler(ucm, "bridge");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
    run.view = view;
    g_object_unref(ucm);
    // The layer's own view settings, so only the layer's cost differs.
    WebKitSettings* ws = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    guint timer = g_timeout_add_seconds(static_cast<guint>(kBareDeadline.count()), OnTimeout, &run);
    g_main_loop_run(run.loop);
    double us = std::chrono::duration<double, std::micro>(BareClock::now() - start).count();
    bool done = run.called && run.moves_left == 0;
    if (done) g_source_remove(timer);
    gtk_widget_destroy(window);
    g_main_loop_unref(run.loop);
    if (moves > 0) us = done ? bench::Median(run.move_ms) * 1000 : -1.0;
    std::printf("%.0f\n", done ? us : -1.0);
    std::fflush(stdout);
  }
  return 0;
}

// The child's entry when argv is the parent's command line for it; -1 when
// it is not.
inline int BareWebKitMainArgs(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--bare-webkit") != 0) return -1;
  int width = 320, height = 240;
  std::sscanf(argv[3], "%dx%d", &width, &height);
  return BareWebKitMain(argv[2], width, height);
}

// The parent's side: one child for a whole run, asked for one page load
// or one series of moves at a time.
class BareChild {
 public:
  explicit BareChild(const std::string& url, int width = 320, int height = 240) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string self = "/proc/self/exe";
    char a0[] = "bare", a1[] = "--bare-webkit";
    std::string u = url, size = std::to_string(width) + "x" + std::to_string(height);
    char* argv[] = {a0, a1, &u[0], &size[0], nullptr};
    int rc = posix_spawn(&pid_, self.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
      close(in[1]);
      close(out[0]);
      throw std::runtime_error("cannot start the bare program");
    }
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~BareChild() {
    if (to_) std::fclose(to_);  // end of input ends the child
    if (from_) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Microseconds of one run; negative on failure.
  double Run() { return Ask("go\n"); }
  // The median microseconds of `n` moves to the page's answer.
  double Moves(int n) { return Ask("moves " + std::to_string(n) + "\n"); }

 private:
  double Ask(const std::string& command) {
    if (std::fputs(command.c_str(), to_) < 0 || std::fflush(to_) != 0) return -1;
    char line[64];
    if (!std::fgets(line, sizeof(line), from_)) return -1;
    return std::atof(line);
  }

  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace bench
