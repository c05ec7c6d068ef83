// The X selection worker: its own connection and thread, so that serving
// our clipboard to other clients and reading theirs never waits on the
// windows' loops (a paste asks and waits on the UI thread).
#include "clipboard_internal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace win32_detail {

namespace {

using Clock = std::chrono::steady_clock;
// How long a read may go without an answer before the worker gives it up. Callers wait 200 ms
// longer than this: the loop looks at deadlines about every 50 ms while reads are open, so the
// worker's own failure normally arrives before the caller's wait runs out.
constexpr auto kAnswerTime = std::chrono::seconds(1);

// What a caller waits for.
struct Result {
  // Shared by the waiting caller and the worker through a shared_ptr, so a worker that finishes
  // after the caller has given up still writes to a live object.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  std::vector<uint8_t> bytes;
  std::vector<std::string> names;
  unsigned generation = 0;

  // The first outcome stands and later calls change nothing. bytes, names or generation must be
  // filled in before this call: its lock is what makes them visible to the waiter.
  void Finish(bool success) {
    std::lock_guard<std::mutex> g(mutex);
    if (done) return;
    done = true;
    ok = success;
    cv.notify_all();
  }
  // True only for a success in time; a timeout and a reported failure look the same to the caller.
  bool Wait() {
    std::unique_lock<std::mutex> g(mutex);
    cv.wait_for(g, kAnswerTime + std::chrono::milliseconds(200), [this] { return done; });
    return done && ok;
  }
};

// One conversion asked of another client. It stays in reads_ from the request until the answer, a
// refusal or the deadline, and only the worker thread touches it.
struct PendingRead {
  Atom selection = None, target = None, property = None;
  bool names = false;  // TARGETS: the atoms' names are the answer
  bool incr = false;   // coming in pieces
  std::vector<uint8_t> got;
  Clock::time_point deadline;
  std::shared_ptr<Result> result;
};

// Xlib has one error handler for the whole process, so the handler needs this to tell the worker's
// connection from the windows' own.
Display* g_worker_display = nullptr;  // for the error handler
XErrorHandler g_previous_handler = nullptr;
// Stops endless recursion should the previous handler call back into this one.
thread_local bool t_in_handler = false;

// A requestor gone before our answer is no fault of ours.
int OnWorkerXError(Display* dpy, XErrorEvent* ev) {
  // Swallowed here, because Xlib's default handler would end the process over a requestor's window
  // that has just vanished.
  if (dpy == g_worker_display) return 0;
  if (t_in_handler || !g_previous_handler) return 0;
  t_in_handler = true;
  int r = g_previous_handler(dpy, ev);
  t_in_handler = false;
  return r;
}

// Other threads reach the connection only by posting tasks, and get their answers through a
// Result. The thread runs the tasks, handles X events and expires old reads in turn, so the
// selection state it keeps needs no lock.
class Worker {
 public:
  static std::unique_ptr<Worker> Open(const std::string& name) {
    XInitThreads();
    Display* dpy = XOpenDisplay(name.c_str());
    if (!dpy) return nullptr;
    return std::unique_ptr<Worker>(new Worker(dpy, name));
  }

  // The order matters: stop_ is set under the lock, the wake cuts the poll short, and the thread
  // is joined before the display and the eventfd that it uses are closed.
  ~Worker() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      stop_ = true;
    }
    Wake();
    thread_.join();
    if (g_worker_display == dpy_) g_worker_display = nullptr;
    XCloseDisplay(dpy_);
    close(wake_fd_);
  }

  const std::string& name() const { return name_; }
  bool dead() const { return dead_.load(); }
  unsigned generation() const { return generation_.load(); }

  // Runs `task` on the worker thread.
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      tasks_.push_back(std::move(task));
    }
    Wake();
  }

  // The text and picture are captured by value, since the task may run after the caller's own
  // objects are gone.
  void Offer(bool has_text, const std::string& text, const std::vector<uint8_t>& png,
             const std::shared_ptr<Result>& result) {
    Post([this, has_text, text, png, result] {
      has_text_ = has_text;
      text_ = text;
      png_ = png;
      XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
      // XSetSelectionOwner has no reply of its own; asking who the owner is now makes the round
      // trip and tells whether the claim took.
      const bool owned = XGetSelectionOwner(dpy_, clipboard_) == window_;
      if (owned) {
        owned_ = true;
        // Incremented first, so a new worker's first offer gets 1 and OfferSelection can keep 0
        // for failure.
        result->generation = ++generation_;
      }
      XFlush(dpy_);
      result->Finish(owned);
    });
  }

  void Read(const std::string& selection, const std::string& target, bool names,
            const std::shared_ptr<Result>& result) {
    Post([this, selection, target, names, result] {
      PendingRead r;
      r.selection = XInternAtom(dpy_, selection.c_str(), False);
      r.target = XInternAtom(dpy_, target.c_str(), False);
      // A counter gives each read its own property, so data arriving late for an abandoned read
      // can't be taken for a newer one's.
      r.property = XInternAtom(dpy_, ("_KESTRIN_SEL_" + std::to_string(++reads_made_)).c_str(), False);
      r.names = names;
      r.deadline = Clock::now() + kAnswerTime;
      r.result = result;
      // With no owner there is nobody to convert, so the caller fails at once instead of waiting
      // for the time limit.
      if (XGetSelectionOwner(dpy_, r.selection) == None) {
        result->Finish(false);
        return;
      }
      XConvertSelection(dpy_, r.selection, r.target, r.property, window_, CurrentTime);
      XFlush(dpy_);
      // Adding it after the request is no race: the answer is handled by this same thread, in the
      // loop after the task returns.
      reads_.push_back(std::move(r));
    });
  }

 private:
  // The thread starts last, once the window, atoms and eventfd that Loop uses are in place.
  Worker(Display* dpy, std::string name) : dpy_(dpy), name_(std::move(name)) {
    XSetIOErrorExitHandler(dpy_, OnIoExit, this);
    XErrorHandler previous = XSetErrorHandler(OnWorkerXError);
    // When a later worker is opened our handler may already be installed; storing it as the
    // previous one would make it forward to itself.
    if (previous != OnWorkerXError) g_previous_handler = previous;
    g_worker_display = dpy_;
    const int screen = DefaultScreen(dpy_);
    // Never mapped. It is the owner of CLIPBOARD when we offer and the requestor whose properties
    // receive the data when we read.
    window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), -10, -10, 1, 1, 0, 0, 0);
    // Needed for the pieces of an INCR transfer, which are announced only by PropertyNotify. The
    // selection events come without any mask.
    XSelectInput(dpy_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    text_atom_ = XInternAtom(dpy_, "TEXT", False);
    png_atom_ = XInternAtom(dpy_, "image/png", False);
    incr_ = XInternAtom(dpy_, "INCR", False);
    XFlush(dpy_);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Loop(); });
  }

  // Xlib's default exit handler ends the process when the connection breaks. This one just marks
  // the worker, and WorkerLocked replaces it at the next request.
  static void OnIoExit(Display*, void* self) { static_cast<Worker*>(self)->dead_.store(true); }

  // Wakes that come before the loop looks add up in the eventfd's counter, and a single read
  // clears them all.
  void Wake() {
    uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
  }

  // Each round takes the posted tasks, runs them, drains the X events, fails overdue reads, and
  // then sleeps until the connection or the eventfd has something.
  void Loop() {
    for (;;) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard<std::mutex> g(mutex_);
        if (stop_) break;
        // Taken in one swap, so that tasks run without the lock and Post never waits for X
        // traffic.
        tasks.swap(tasks_);
      }
      // On a broken connection no answer can come, so open reads fail now. The thread then idles
      // without touching the display until the destructor stops it.
      if (dead_) {
        for (PendingRead& r : reads_) r.result->Finish(false);
        reads_.clear();
        tasks.clear();
      }
      for (auto& t : tasks)
        if (!dead_) t();
      // Round trips made by the tasks may have moved events into Xlib's own queue, where poll on
      // the socket can't see them, so the queue is emptied before sleeping.
      while (!dead_ && XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        Handle(ev);
      }
      const auto now = Clock::now();
      for (auto it = reads_.begin(); it != reads_.end();) {
        if (now >= it->deadline) {
          it->result->Finish(false);
          it = reads_.erase(it);
        } else {
          ++it;
        }
      }
      if (!dead_) XFlush(dpy_);
      // poll skips an entry whose descriptor is -1, so a dead connection can't keep waking the
      // loop.
      pollfd fds[2] = {{dead_ ? -1 : ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      // The short sleep lets deadlines be noticed in time; without open reads nothing is timed.
      poll(fds, 2, reads_.empty() ? 1000 : 50);
      uint64_t drained;
      while (read(wake_fd_, &drained, sizeof drained) > 0) {
      }
    }
    // Shutting down with reads open wakes their callers now rather than at their time limit.
    for (PendingRead& r : reads_) r.result->Finish(false);
  }

  void Handle(XEvent& ev) {
    switch (ev.type) {
      case SelectionRequest:
        Serve(ev.xselectionrequest);
        break;
      case SelectionClear:
        // Another client has taken the clipboard. The new generation tells callers that what they
        // offered is no longer current.
        if (ev.xselectionclear.selection == clipboard_ && owned_) {
          owned_ = false;
          ++generation_;
        }
        break;
      case SelectionNotify:
        Answered(ev.xselection);
        break;
      case PropertyNotify:
        // TakeProperty's deletions raise PropertyNotify too; only new values carry data.
        if (ev.xproperty.window == window_ && ev.xproperty.state == PropertyNewValue) Piece(ev.xproperty.atom);
        break;
      default:
        break;
    }
  }

  // Request sizes count 4-byte units, and 1024 bytes are left for the request's own fields: 65535
  // units give 262140 - 1024 = 261116 bytes. The extended size is 0 where the server lacks big
  // requests.
  size_t MaxPropertyBytes() const {
    long units = XExtendedMaxRequestSize(dpy_);
    if (units <= 0) units = XMaxRequestSize(dpy_);
    return static_cast<size_t>(units) * 4 - 1024;
  }

  void Serve(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = r.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    // None means refused. It stays so unless a branch below has stored the data on the requestor's
    // window.
    reply.property = None;
    reply.time = r.time;
    // Older clients may name no property; by convention the target's atom then serves as the
    // property.
    const Atom property = r.property == None ? r.target : r.property;
    if (owned_ && r.selection == clipboard_) {
      if (r.target == targets_) {
        std::vector<Atom> list{targets_};
        if (has_text_) list.insert(list.end(), {utf8_, XA_STRING, text_atom_});
        if (!png_.empty()) list.push_back(png_atom_);
        // Xlib takes format 32 data as an array of longs, which is what Atom is, so the list goes
        // in without conversion.
        XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.property = property;
      } else if (has_text_ && (r.target == utf8_ || r.target == XA_STRING || r.target == text_atom_)) {
        // TEXT leaves the encoding to the owner, so it is answered as UTF8_STRING.
        const Atom type = r.target == XA_STRING ? XA_STRING : utf8_;
        XChangeProperty(dpy_, r.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        reply.property = property;
      } else if (r.target == png_atom_ && !png_.empty() && png_.size() < MaxPropertyBytes()) {
        XChangeProperty(dpy_, r.requestor, property, png_atom_, 8, PropModeReplace, png_.data(),
                        static_cast<int>(png_.size()));
        reply.property = property;
      }
    }
    // Sent for refusals too, or the requestor would wait for an answer until its own timeout.
    XSendEvent(dpy_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  }

  // The whole property, deleted once read; false when there is none.
  bool TakeProperty(Atom property, Atom* type, int* format, std::vector<uint8_t>* out) {
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 4-byte units, enough to take any property in one go. True deletes it after
    // reading, and during an INCR transfer that deletion asks the owner for the next piece.
    if (XGetWindowProperty(dpy_, window_, property, 0, 0x7FFFFFFF / 4, True, AnyPropertyType, type, format,
                           &count, &after, &data) != Success) {
      return false;
    }
    out->clear();
    if (data) {
      // Format 32 comes as longs, whatever their size.
      const size_t unit = *format == 32 ? sizeof(long) : *format == 16 ? sizeof(short) : 1;
      // With 8-byte longs, three atoms arrive as count 3 and make 24 bytes.
      out->assign(data, data + count * unit);
      XFree(data);
    }
    // An existing but empty property has a type and returns true with no bytes, which Piece takes
    // as the end of a transfer.
    return *type != None;
  }

  void Answered(const XSelectionEvent& e) {
    if (e.requestor != window_) return;
    for (auto it = reads_.begin(); it != reads_.end(); ++it) {
      // Matched by selection and target, oldest first, since a refusal carries no property to
      // compare. Reads already coming in pieces have had their SelectionNotify.
      if (it->selection != e.selection || it->target != e.target || it->incr) continue;
      if (e.property == None) {
        it->result->Finish(false);
        reads_.erase(it);
        return;
      }
      Atom type = None;
      int format = 0;
      std::vector<uint8_t> bytes;
      if (!TakeProperty(it->property, &type, &format, &bytes)) {
        it->result->Finish(false);
        reads_.erase(it);
        return;
      }
      if (type == incr_) {
        it->incr = true;  // the pieces follow as new values of the property
        it->deadline = Clock::now() + kAnswerTime;
        return;
      }
      Complete(it, format, bytes);
      return;
    }
  }

  void Piece(Atom property) {
    for (auto it = reads_.begin(); it != reads_.end(); ++it) {
      // An ordinary answer's property raises PropertyNotify as well, before its SelectionNotify.
      // incr is still false then, so the data is left for Answered.
      if (!it->incr || it->property != property) continue;
      Atom type = None;
      int format = 0;
      std::vector<uint8_t> bytes;
      if (!TakeProperty(property, &type, &format, &bytes)) return;
      // An empty piece is the owner's end mark. The collected bytes are moved out first because
      // Complete erases the entry that holds them.
      if (bytes.empty()) {
        std::vector<uint8_t> whole;
        whole.swap(it->got);
        Complete(it, 8, whole);
        return;
      }
      it->got.insert(it->got.end(), bytes.begin(), bytes.end());
      // Each piece renews the deadline, so a long transfer isn't dropped by the worker while data
      // keeps coming.
      it->deadline = Clock::now() + kAnswerTime;
      return;
    }
  }

  void Complete(std::vector<PendingRead>::iterator it, int format, const std::vector<uint8_t>& bytes) {
    // Held separately, because erasing the read below destroys its own reference before Finish is
    // called.
    std::shared_ptr<Result> result = it->result;
    if (it->names) {
      // An answer in another format isn't a list of atoms; the read still succeeds, with no names.
      if (format == 32) {
        std::vector<Atom> atoms(bytes.size() / sizeof(long));
        for (size_t i = 0; i < atoms.size(); ++i) {
          long v;
          // Copied rather than cast, as the byte vector promises no type to read through.
          std::memcpy(&v, &bytes[i * sizeof(long)], sizeof v);
          atoms[i] = static_cast<Atom>(v);
        }
        for (Atom a : atoms) {
          if (a == None) continue;
          char* n = XGetAtomName(dpy_, a);
          // Null for an atom the server doesn't know; the error raised for it is swallowed by
          // OnWorkerXError.
          if (n) {
            result->names.push_back(n);
            XFree(n);
          }
        }
      }
    } else {
      result->bytes = bytes;
    }
    reads_.erase(it);
    result->Finish(true);
  }

  Display* dpy_;
  std::string name_;
  ::Window window_ = 0;
  Atom clipboard_ = None, targets_ = None, utf8_ = None, text_atom_ = None, png_atom_ = None, incr_ = None;
  int wake_fd_ = -1;
  std::thread thread_;
  // Guards tasks_ and stop_, the two fields that other threads and the loop both change.
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  // Atomic, like generation_, because callers read them without taking mutex_.
  std::atomic<bool> dead_{false};
  std::atomic<unsigned> generation_{0};
  // The worker thread's own.
  bool owned_ = false, has_text_ = false;
  std::string text_;
  std::vector<uint8_t> png_;
  // In the order asked, which Answered relies on when two reads share selection and target.
  std::vector<PendingRead> reads_;
  unsigned reads_made_ = 0;
};

// Held while finding the worker and posting to it, but released before waiting for the answer, so
// one slow read doesn't hold up other callers.
std::mutex g_mutex;
std::unique_ptr<Worker> g_worker;  // g_mutex

// Joined at exit, before the display's library goes.
struct WorkerGuard {
  // g_guard is declared after g_mutex and g_worker, so it is destroyed before them and both are
  // still usable here.
  ~WorkerGuard() {
    std::lock_guard<std::mutex> g(g_mutex);
    g_worker.reset();
  }
} g_guard;

// The worker for $DISPLAY; another display or a broken connection starts
// a new one.
Worker* WorkerLocked() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    g_worker.reset();
    return nullptr;
  }
  // The old worker is joined and its connection closed before a new one is opened. Its reads fail
  // on the way out.
  if (g_worker && (g_worker->dead() || g_worker->name() != display)) g_worker.reset();
  if (!g_worker) g_worker = Worker::Open(display);
  return g_worker.get();
}

}  // namespace

// Returns the generation of this offer, or 0 when there is no display, the claim didn't take or
// the answer came too late.
unsigned OfferSelection(bool has_text, const std::string& text, const std::vector<uint8_t>& png) {
  auto result = std::make_shared<Result>();
  {
    std::lock_guard<std::mutex> g(g_mutex);
    Worker* w = WorkerLocked();
    if (!w) return 0;
    w->Offer(has_text, text, png, result);
  }
  return result->Wait() ? result->generation : 0;
}

// Counts up with every offer that took and every loss of the clipboard to another client. It never
// starts a worker, and a new worker counts from 0 again.
unsigned SelectionGeneration() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_worker ? g_worker->generation() : 0;
}

// Blocks the calling thread until the owner has answered or the time is up. On failure `out` is
// left as it was.
bool ReadSelectionOf(const char* selection, const char* target, std::vector<uint8_t>* out) {
  auto result = std::make_shared<Result>();
  {
    std::lock_guard<std::mutex> g(g_mutex);
    Worker* w = WorkerLocked();
    if (!w) return false;
    w->Read(selection, target, false, result);
  }
  if (!result->Wait()) return false;
  std::lock_guard<std::mutex> g(result->mutex);
  *out = result->bytes;
  return true;
}

bool ReadSelection(const char* target, std::vector<uint8_t>* out) { return ReadSelectionOf("CLIPBOARD", target, out); }

// The names of the formats the clipboard's owner says it can give, obtained as a read of TARGETS
// whose atoms the worker turns into strings.
bool SelectionTargets(std::vector<std::string>* out) {
  auto result = std::make_shared<Result>();
  {
    std::lock_guard<std::mutex> g(g_mutex);
    Worker* w = WorkerLocked();
    if (!w) return false;
    w->Read("CLIPBOARD", "TARGETS", true, result);
  }
  if (!result->Wait()) return false;
  std::lock_guard<std::mutex> g(result->mutex);
  *out = result->names;
  return true;
}

// Returns once the thread has ended. A later offer or read starts a new worker.
void ShutdownSelectionWorker() {
  std::lock_guard<std::mutex> g(g_mutex);
  g_worker.reset();
}

}  // namespace win32_detail
