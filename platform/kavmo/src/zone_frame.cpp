// The zone frame: one network thread per joined room speaks the zone
// protocol, raises the sink's callbacks and reconnects on loss; a media
// thread reads the camera and paints the remote videos.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <win32/text.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "internal.h"
#include "kavmo/zone_wire.h"
#include "media.h"

namespace kavmo_impl {
namespace {

namespace wire = kavmo_wire;

// Frames waiting while the connection is down; past this the oldest go.
constexpr size_t kOutgoingLimit = 4096;
// Limits the wait for the TCP handshake; the name lookup before it is not counted.
constexpr int kConnectTimeoutMs = 2000;
// How long a leaving thread may spend writing its last frames, the leave frame among them.
constexpr int kLeaveFlushMs = 500;

// Owns copies of the caller's strings, so the pointers given to JoinZone need not outlive the
// call.
struct JoinParams {
  int uid = 0;
  int role = 0;
  std::string room_id;
  std::string course_id;
  std::string rtc_info;
  std::string nick;
};

// Callers put frames in outgoing_ and wake the network thread through wake_fd_; that thread alone
// touches the socket. Zone callbacks run on it with mutex_ released, so a sink may call back into
// this class. JoinZone starts the thread, and LeaveZone stops and joins it.
class ZoneFrame : public Kavmo::IZoneFrame {
 public:
  // Non-blocking, because DrainWake reads until nothing is left and would otherwise hang on the
  // last read.
  ZoneFrame() { wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
  ~ZoneFrame() override {
    // Must come before the close: the network thread polls wake_fd_ until it is joined.
    Stop();
    if (wake_fd_ >= 0) close(wake_fd_);
  }

  int Init(Kavmo::ITvrZoneEvent* sink, Kavmo::SdkLogCallback log, Kavmo::IEndpointDevEventCB* endpoint,
           Kavmo::ZoneFrameEnv env) override {
    if (env < Kavmo::kZoneFrameEnvRD || env > Kavmo::kZoneFrameEnvPD) return -1;
    sink_ = sink;
    log_ = log;
    endpoint_ = endpoint;
    env_ = env;
    media_.SetLog(log);
    kavmo_impl::SetSdkLog(log);
    // The all-ones uid means "keep the one known"; only the environment is set here.
    kavmo_impl::UploadHostSetIdentity(static_cast<int>(env), 0xFFFFFFFFu);
    Log(Kavmo::kSdkLogInfo, "zone frame init, env %d", static_cast<int>(env));
    return 0;
  }

  void Stop() override {
    // Leaving first ends the source of remote frames before the media is shut down.
    LeaveZone();
    media_.StopAll();
  }

  void SetPhoneNumber(const char* phone) override {
    std::lock_guard<std::mutex> lock(mutex_);
    phone_ = phone ? phone : "";
  }
  void SetUserId(int uid) override { user_id_ = uid; }

  // Returns -1 for a bad uid or no room, and -2 on the network thread, which cannot join itself to
  // make way for a new one. 0 means the thread was started, not that the server accepted the join;
  // that comes through the sink.
  int JoinZone(int uid, const char* room_id, const char* course_id, const char* rtc_info, const char* nick,
               int nick_length, int role) override {
    if (uid <= 0 || !room_id) return -1;
    if (IsNetworkThread()) return -2;
    LeaveZone();
    JoinParams params;
    params.uid = uid;
    params.role = role;
    params.room_id = room_id;
    params.course_id = course_id ? course_id : "";
    params.rtc_info = rtc_info ? rtc_info : "";
    if (nick && nick_length > 0) params.nick.assign(nick, static_cast<size_t>(nick_length));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      join_ = params;
      // Nothing queued for the previous room may reach the new one. LeaveZone has already joined
      // the old thread, so teachers_, which that thread uses without the lock, can be cleared here
      // too.
      outgoing_.clear();
      events_.clear();
      ink_.clear();
      teachers_.clear();
      stop_ = false;
      active_ = true;
    }
    user_id_ = uid;
    media_.SetSelf(uid);
    // Done before the thread starts, so the lesson is open before any received ink or message is
    // passed to the recorder.
    RecorderBeginLesson(params.course_id, uid, role);
    Log(Kavmo::kSdkLogInfo, "join zone uid=%d room=%s", uid, params.room_id.c_str());
    network_ = std::thread([this] { Run(); });
    return 0;
  }

  // From another thread this waits for the network thread to end and returns -1 if no zone was
  // active. From a callback it can only ask for the stop, and returns 0.
  int LeaveZone() override {
    if (IsNetworkThread()) {
      // Called from a sink: the thread ends after this callback; whoever
      // joins next or stops joins it.
      bool had;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        had = active_ && !stop_;
        // active_ stays true, since the thread still has to be joined by a later call from
        // outside.
        stop_ = true;
      }
      if (had) RecorderEndLesson();
      return 0;
    }
    bool had;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      had = active_;
      // Queued directly and under the same lock that sets stop_: Send would refuse it afterwards,
      // and Serve must find the frame in the queue when it sees the stop.
      if (had && !stop_) Queue(wire::Writer(wire::kLeave).Done());
      stop_ = true;
    }
    // Cuts short a poll in Connect, WaitMs or Serve, so the join below does not wait for its
    // timeout.
    Wake();
    JoinNetworkThread();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      active_ = false;
    }
    media_.StopPlays();
    if (had) RecorderEndLesson();
    return had ? 0 : -1;
  }

  int SendZoneMessage(int receiver, int flag, const char* data, int length) override {
    // The 64 bytes held back leave room in the frame for the fields that go with the data.
    if (!data || length <= 0 || length > static_cast<int>(wire::kMaxFrame) - 64) return -1;
    // Flag 0 goes with receiver 0, the whole room; any other flag needs a named receiver. Mixed
    // pairs are refused.
    if ((flag == 0) != (receiver == 0)) return -1;
    wire::Writer w(wire::kMessage);
    w.I32(receiver).U8(static_cast<uint8_t>(flag)).Bytes(data, static_cast<size_t>(length));
    return Send(w.Done());
  }

  // The segment must point to 16 readable bytes. It goes to the recorder even when the send is
  // then refused.
  int SendData(const void* segment) override {
    if (!segment) return -1;
    RecorderInk(segment);
    return Send(wire::Writer(wire::kInk).Bytes(segment, 16).Done());
  }

  int FetchData(const void** block, int* count) override {
    if (!block || !count) return -1;
    // The returned block lives in this per-thread buffer, so it is valid until the same thread
    // calls again. Each call takes all waiting ink: 48 bytes give a count of 3, and an empty queue
    // gives a null block and 0.
    thread_local std::vector<unsigned char> fetched;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fetched.assign(ink_.begin(), ink_.end());
      ink_.clear();
    }
    *block = fetched.empty() ? nullptr : fetched.data();
    *count = static_cast<int>(fetched.size() / 16);
    return 0;
  }

  // The local change is made whether or not a zone is joined; the result does not tell if the
  // server was told.
  int OpenLocalMic() override { return MediaState(wire::kMic, true, [this] { media_.SetLocalMic(true); }); }
  int CloseLocalMic() override { return MediaState(wire::kMic, false, [this] { media_.SetLocalMic(false); }); }
  int OpenRemoteMic(int uid) override { return media_.SetRemoteMic(uid, true); }
  int CloseRemoteMic(int uid) override { return media_.SetRemoteMic(uid, false); }

  int OpenLocalVideo() override {
    int r = MediaState(wire::kVideo, true, [this] { media_.SetLocalVideo(true); });
    // The video channel asks for the recorder once the local video is on.
    if (r == 0) Raise([](Kavmo::ITvrZoneEvent* sink) { sink->on_vch_start_record_notify(0); });
    return r;
  }
  int CloseLocalVideo() override {
    int r = MediaState(wire::kVideo, false, [this] { media_.SetLocalVideo(false); });
    if (r == 0) Raise([](Kavmo::ITvrZoneEvent* sink) { sink->on_vch_stop_record_notify(); });
    return r;
  }

  int StartPlay(int uid, Kavmo::IVideoOutputDevice* output) override { return media_.StartPlay(uid, output); }
  int StopPlay(int uid) override { return media_.StopPlay(uid); }

  int StartVideoRecorder(Kavmo::IVideoInputDevice* camera) override {
    // The pixels follow the width and height, each sent as 16 bits; the receiving side checks
    // their size against both.
    return media_.StartRecorder(camera, [this](int w, int h, const std::string& pixels) {
      wire::Writer f(wire::kFrame);
      f.U16(static_cast<uint16_t>(w)).U16(static_cast<uint16_t>(h)).Bytes(pixels.data(), pixels.size());
      // Video is live: a frame that cannot go now is not worth queueing.
      if (connected_) Send(f.Done());
    });
  }
  int StopVideoRecorder() override { return media_.StopRecorder(); }

  int GetMicrophoneCount() override { return media_.DeviceCount(true); }
  void GetMicrophoneName(int index, char* name) override { media_.DeviceName(true, index, name); }
  int GetSpeakerCount() override { return media_.DeviceCount(false); }
  void GetSpeakerName(int index, char* name) override { media_.DeviceName(false, index, name); }
  void SelectMicrophone(const char* name, int length) override { media_.SelectDevice(true, name, length); }
  void SelectSpeaker(const char* name, int length) override { media_.SelectDevice(false, name, length); }
  uint16_t GetMicrophoneLevel() override { return media_.MicrophoneLevel(); }
  uint16_t GetSpeakerLevel() override { return media_.SpeakerLevel(); }
  bool StartCamera(Kavmo::IVideoInputDevice* camera) override { return media_.StartCamera(camera); }
  void StopCamera() override { media_.StopCamera(); }
  void SetNoiseReductionLevel(int level) override { media_.SetNoiseReduction(level); }
  int StartMicrophoneTest(int mode) override { return media_.StartMicrophoneTest(mode); }
  void StopMicrophoneTest() override { media_.StopMicrophoneTest(); }
  int StartSpeakerTest(const char* wave_path) override { return media_.StartSpeakerTest(wave_path); }
  void StopSpeakerTest() override { media_.StopSpeakerTest(); }
  void SetSpeakerVolume(int volume) override { media_.SetSpeakerVolume(volume); }

 private:
  void Log(Kavmo::SdkLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    // Loaded once, so the test and the call below use the same pointer even if Init replaces it
    // meanwhile.
    Kavmo::SdkLogCallback log = log_.load();
    if (!log) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    log(level, win32_Utf8ToWide(buffer).c_str());
  }

  template <typename F>
  int MediaState(uint8_t type, bool on, F apply) {
    apply();
    Send(wire::Writer(type).U8(on ? 1 : 0).Done());
    return 0;
  }

  // Callbacks that answer a caller's operation still come from the network
  // thread, after what it is handling now.
  void Raise(std::function<void(Kavmo::ITvrZoneEvent*)> event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Without a running zone no thread would deliver the event, so it is dropped rather than
      // kept for the next join.
      if (!active_ || stop_) return;
      events_.push_back(std::move(event));
    }
    Wake();
  }

  void RunEvents() {
    std::deque<std::function<void(Kavmo::ITvrZoneEvent*)>> events;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The swap lets callbacks run without mutex_, which is not recursive and which they may need
      // to send or raise. What they raise waits for the next pass.
      events.swap(events_);
    }
    for (auto& event : events) {
      if (sink_) event(sink_);
    }
  }

  bool IsNetworkThread() const { return net_id_.load() == std::this_thread::get_id(); }

  void JoinNetworkThread() {
    if (network_.joinable()) network_.join();
  }

  int Send(std::string frame) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Tests for a zone, not a connection: frames sent during an outage wait in the queue until
      // the rejoin is answered.
      if (!active_ || stop_) return -1;
      Queue(std::move(frame));
    }
    Wake();
    return 0;
  }

  // Under mutex_.
  void Queue(std::string frame) {
    // With 4096 frames waiting, the next one pushes out the oldest, so a long outage costs old
    // frames, not memory.
    if (outgoing_.size() >= kOutgoingLimit) {
      outgoing_.pop_front();
      ++dropped_;
    }
    outgoing_.push_back(std::move(frame));
  }

  void Wake() {
    // The eventfd adds these up, so several wakes before a read merge into one. The reader must
    // therefore look at all shared state, not count wakes.
    uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
  }

  void DrainWake() {
    uint64_t value;
    // The first read resets the counter and the next fails with EAGAIN. A counter left set would
    // make each later poll return at once.
    while (read(wake_fd_, &value, sizeof value) > 0) {
    }
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  // Connects within the timeout, giving up early when asked to stop.
  int Connect(const Kavmo::SdkSettings& settings) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string port = std::to_string(settings.zone_port);
    // Asks for IPv4 only, and just the first address found is tried.
    if (getaddrinfo(settings.zone_host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      freeaddrinfo(found);
      return -1;
    }
    int r = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    // A non-blocking connect normally reports EINPROGRESS; other errors are final for this
    // attempt.
    if (r != 0 && errno != EINPROGRESS) {
      close(fd);
      return -1;
    }
    if (r != 0) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
      int64_t deadline = NowMs() + kConnectTimeoutMs;
      for (;;) {
        int left = static_cast<int>(deadline - NowMs());
        // Checked again after each wake, because a wake may only mean a frame was queued; such a
        // wake does not end the attempt or extend the deadline.
        if (left <= 0 || Stopping()) {
          close(fd);
          return -1;
        }
        int n = poll(p, 2, left);
        if (n < 0 && errno == EINTR) continue;
        if (p[1].revents) DrainWake();
        if (p[0].revents) break;
      }
      // Writable only means the attempt is over. SO_ERROR tells whether it succeeded.
      int error = 0;
      socklen_t len = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      if (error != 0) {
        close(fd);
        return -1;
      }
    }
    int one = 1;
    // Turns off Nagle's algorithm, so small frames such as ink are not held back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }

  void Run() {
    // Set before any callback can run, so JoinZone and LeaveZone recognise a call made from one.
    net_id_ = std::this_thread::get_id();
    RunSessions();
    std::lock_guard<std::mutex> lock(mutex_);
    // Kicked, refused or given up: nothing more can be sent.
    stop_ = true;
  }

  // Connects, serves and reconnects until the zone ends by a leave, a refusal, a kick or giving
  // up. The settings and join data are copied once, so later changes wait for the next JoinZone.
  void RunSessions() {
    const Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
    JoinParams params;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      params = join_;
    }
    bool ever_joined = false;
    bool outage = false;
    bool reported_connect_error = false;
    int attempt = 0;
    // Starts now, not at a first loss, so a server that never answers also runs into the give-up
    // limit.
    int64_t outage_start = NowMs();
    int backoff_ms = 200;

    while (!Stopping()) {
      int fd = Connect(settings);
      if (fd < 0) {
        // Told once, before the first join only; further failed attempts stay silent until GiveUp.
        if (!ever_joined && !reported_connect_error) {
          reported_connect_error = true;
          Log(Kavmo::kSdkLogWarning, "zone server %s:%d unreachable", settings.zone_host.c_str(), settings.zone_port);
          if (sink_) sink_->on_error_notify(Kavmo::kZoneErrorConnect);
        }
        if (NowMs() - outage_start >= settings.reconnect_give_up_ms) {
          GiveUp();
          return;
        }
        WaitMs(backoff_ms);
        // Waits grow 200, 400, 800, 1600 and then stay at 2000 ms. A successful connect sets them
        // back to 200.
        backoff_ms = std::min(backoff_ms * 2, 2000);
        ++attempt;
        continue;
      }
      backoff_ms = 200;
      ++attempt;
      wire::Writer join(wire::kJoin);
      // The last byte tells the server whether this is a first join (0) or a return after a loss
      // (1).
      join.I32(params.uid).U8(static_cast<uint8_t>(params.role)).U8(ever_joined ? 1 : 0);
      join.Str(params.room_id).Str(params.course_id).Str(params.rtc_info).Str(params.nick);
      Session result = Serve(fd, join.Done(), settings, &ever_joined, &outage, attempt);
      close(fd);
      // Cleared at once, so camera frames are skipped instead of filling the queue during the
      // outage.
      connected_ = false;
      if (result == Session::kEnded) return;
      // The connection was lost: say so once per outage, then retry.
      if (!outage) {
        outage = true;
        // Counts tries within this outage: two failed connects and then a good one report 3 in
        // on_reconnect_notify.
        attempt = 0;
        outage_start = NowMs();
        Log(Kavmo::kSdkLogWarning, "zone connection lost, reconnecting");
        if (sink_) {
          sink_->on_reconnect_notify(0, 0);
          sink_->on_vch_disconnected_notify(1);
        }
      } else if (NowMs() - outage_start >= settings.reconnect_give_up_ms) {
        // The outage clock keeps running over connections that drop before their rejoin is
        // answered, so a server that accepts and closes cannot hold the loop forever.
        GiveUp();
        return;
      }
      WaitMs(backoff_ms);
    }
  }

  // The zone is over: sends fail from now on, before the sink hears of it.
  void EndSends() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }

  void GiveUp() {
    EndSends();
    Log(Kavmo::kSdkLogError, "zone reconnect gave up");
    if (sink_) {
      sink_->on_error_notify(Kavmo::kZoneErrorGaveUp);
      sink_->on_disconnected_notify();
    }
  }

  void WaitMs(int ms) {
    pollfd p{wake_fd_, POLLIN, 0};
    int64_t deadline = NowMs() + ms;
    // Queued frames also wake this poll; only a stop ends the pause early.
    while (!Stopping()) {
      int left = static_cast<int>(deadline - NowMs());
      if (left <= 0) return;
      if (poll(&p, 1, left) > 0) DrainWake();
    }
  }

  // kLost sends RunSessions into a reconnect; kEnded finishes the network thread.
  enum class Session { kLost, kEnded };

  // Runs one connection until it is lost or the zone ends. Each turn takes over queued frames,
  // delivers raised events, pings if due, then polls the socket and the wake-up. Buffers and ping
  // counts are local, so each connection starts afresh.
  Session Serve(int fd, std::string join, const Kavmo::SdkSettings& settings, bool* ever_joined, bool* outage,
                int attempt) {
    std::string out = std::move(join);  // bytes of frames being written
    std::string in;
    bool joined = false;
    int64_t last_heard = NowMs();
    int64_t next_ping = NowMs() + settings.heartbeat_ms;
    std::deque<uint32_t> pings;  // tokens sent and not answered
    int sent = 0, lost = 0;

    for (;;) {
      bool stopping;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read under the same lock as the queue: once the stop is seen, a leave frame queued with
        // it has also been moved into out, provided the join was answered.
        stopping = stop_;
        // Nothing of the lesson goes before the join is answered.
        if (joined) {
          while (!outgoing_.empty()) {
            out += outgoing_.front();
            outgoing_.pop_front();
          }
        }
      }
      if (stopping) {
        FlushFor(fd, &out, kLeaveFlushMs);
        return Session::kEnded;
      }
      RunEvents();
      int64_t now = NowMs();
      // Any received bytes count as a sign of life, not only pongs.
      if (now - last_heard > settings.silence_timeout_ms) return Session::kLost;
      if (joined && now >= next_ping) {
        // A ping still open when the next is due counts as lost, so at most one token is open at a
        // time.
        if (!pings.empty()) {
          ++lost;
          pings.clear();
        }
        // The token is the low 32 bits of the send time, so the pong itself brings back what the
        // round trip is measured from.
        uint32_t token = static_cast<uint32_t>(now);
        pings.push_back(token);
        ++sent;
        out += wire::Writer(wire::kPing).U32(token).Done();
        next_ping = now + settings.heartbeat_ms;
      }
      // POLLOUT is asked for only with bytes to write; an idle socket is nearly always writable
      // and the loop would spin.
      pollfd p[2] = {{fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0}, {wake_fd_, POLLIN, 0}};
      // Sleeps until the next ping or the silence limit, whichever is first. At 10000, with a ping
      // due at 12000, last heard 9000 and a limit of 2500, that is 1501 ms. The extra 1 is needed
      // because the silence test is strictly greater.
      int timeout = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(next_ping, last_heard + settings.silence_timeout_ms + 1) - now));
      int n = poll(p, 2, timeout);
      if (n < 0 && errno != EINTR) return Session::kLost;
      if (p[1].revents) DrainWake();
      // A plain hang-up is left to the read below, so a refusal or kick sent just before the close
      // is still handled.
      if (p[0].revents & (POLLERR | POLLNVAL)) return Session::kLost;
      if (p[0].revents & POLLOUT) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. The send may take
        // only part, so just the accepted bytes are erased.
        ssize_t w = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (w < 0 && errno != EAGAIN && errno != EINTR) return Session::kLost;
        if (w > 0) out.erase(0, static_cast<size_t>(w));
      }
      if (p[0].revents & (POLLIN | POLLHUP)) {
        char buffer[65536];
        ssize_t r = recv(fd, buffer, sizeof buffer, 0);
        if (r == 0) return Session::kLost;
        if (r < 0) {
          if (errno == EAGAIN || errno == EINTR) continue;
          return Session::kLost;
        }
        last_heard = NowMs();
        // One read may hold part of a frame or several; what is incomplete stays in the buffer for
        // the next read.
        in.append(buffer, static_cast<size_t>(r));
        uint8_t type;
        std::string body;
        int got;
        while ((got = wire::NextFrame(&in, &type, &body)) == 1) {
          Handled h = Handle(type, body, &joined, ever_joined, outage, attempt, &pings, sent, lost);
          if (h == Handled::kEnd) return Session::kEnded;
        }
        if (got < 0) {
          Log(Kavmo::kSdkLogError, "zone protocol error");
          if (sink_) sink_->on_error_notify(Kavmo::kZoneErrorProtocol);
          // After a malformed frame the next frame's start is unknown, so the stream is dropped
          // and a new connection made.
          return Session::kLost;
        }
      }
    }
  }

  void FlushFor(int fd, std::string* out, int ms) {
    int64_t deadline = NowMs() + ms;
    while (!out->empty()) {
      int left = static_cast<int>(deadline - NowMs());
      if (left <= 0) return;
      pollfd p{fd, POLLOUT, 0};
      // Best effort: an error, hang-up or timeout ends the flush, as the caller closes the socket
      // anyway.
      if (poll(&p, 1, left) <= 0 || (p.revents & (POLLERR | POLLHUP))) return;
      ssize_t w = send(fd, out->data(), out->size(), MSG_NOSIGNAL);
      if (w <= 0) return;
      out->erase(0, static_cast<size_t>(w));
    }
  }

  enum class Handled { kGoOn, kEnd };

  // Acts on one received frame. In most cases a body too short for its fields is ignored and the
  // connection goes on. Text and data handed to the sink point into locals, so the sink must copy
  // what it keeps.
  Handled Handle(uint8_t type, const std::string& body, bool* joined, bool* ever_joined, bool* outage, int attempt,
                 std::deque<uint32_t>* pings, int sent, int lost) {
    wire::Reader r(body.data(), body.size());
    Kavmo::ITvrZoneEvent* sink = sink_;
    switch (type) {
      case wire::kJoined: {
        int uid = r.I32();
        int role = r.U8();
        int members = r.I32();
        if (!r.ok()) break;
        *joined = true;
        connected_ = true;
        // The connected callback comes once per JoinZone; an answered rejoin after an outage is
        // told as a reconnect with its number of tries.
        if (!*ever_joined) {
          *ever_joined = true;
          if (sink) {
            sink->on_connected_notify(uid, role, members);
            sink->on_vch_connected_notify(0);
          }
        } else if (*outage) {
          *outage = false;
          Log(Kavmo::kSdkLogInfo, "zone reconnected after %d tries", attempt);
          if (sink) {
            sink->on_reconnect_notify(1, attempt);
            sink->on_vch_connected_notify(0);
          }
        }
        break;
      }
      case wire::kRefused: {
        int code = r.I32();
        EndSends();
        Log(Kavmo::kSdkLogError, "zone join refused: %d", code);
        if (sink) {
          sink->on_error_notify(Kavmo::kZoneErrorJoinRefused);
          sink->on_disconnected_notify();
        }
        return Handled::kEnd;
      }
      case wire::kMemberJoined: {
        int uid = r.I32();
        uint8_t role = r.U8();
        // The name is the rest of the body, so its length is passed along.
        std::string nick = r.Rest();
        if (r.ok() && role == 0) teachers_.insert(uid);
        if (r.ok() && sink) sink->on_user_add_notify(uid, role, nick.data(), static_cast<int>(nick.size()));
        break;
      }
      case wire::kMemberLeft: {
        int uid = r.I32();
        if (!r.ok()) break;
        // The member's media goes before the sink hears of it.
        media_.Forget(uid);
        if (sink) sink->on_user_del_notify(uid);
        break;
      }
      case wire::kMessageFrom: {
        int sender = r.I32();
        int receiver = r.I32();
        uint8_t flag = r.U8();
        std::string data = r.Rest();
        // What the teacher says to the room is part of the lesson; what is
        // said to one user is not (re-sends would replay twice).
        if (r.ok() && receiver == 0 && flag == 0 && teachers_.count(sender)) RecorderRoomMessage(sender, data);
        if (r.ok() && sink) sink->on_message_notify(sender, receiver, flag, data.data(), static_cast<int>(data.size()));
        break;
      }
      case wire::kInkFrom: {
        // The sender is not used, but must be read to reach the ink after it.
        r.I32();
        std::string data = r.Rest();
        if (!r.ok() || data.empty() || data.size() % 16 != 0) break;
        for (size_t i = 0; i < data.size(); i += 16) RecorderInk(data.data() + i);
        // A single segment goes straight to the sink. A batch of 48 bytes is stored as three
        // segments, announced once, and waits for FetchData.
        if (data.size() == 16) {
          if (sink) sink->on_ink_notify(data.data());
        } else {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            ink_.insert(ink_.end(), data.begin(), data.end());
          }
          if (sink) sink->on_ink_queued_notify();
        }
        break;
      }
      case wire::kMicOf: {
        int uid = r.I32();
        bool on = r.U8() != 0;
        if (!r.ok() || !sink) break;
        // The server reports this user's own microphone too, so the uid decides between the local
        // and remote callbacks.
        if (uid == user_id_) {
          on ? sink->on_open_local_mic_notify() : sink->on_close_local_mic_notify();
        } else {
          on ? sink->on_open_remote_mic_notify(uid) : sink->on_close_remote_mic_notify(uid);
        }
        break;
      }
      case wire::kVideoOf: {
        int uid = r.I32();
        bool on = r.U8() != 0;
        if (!r.ok() || !sink) break;
        on ? sink->on_vch_start_play_notify(uid) : sink->on_vch_stop_play_notify(uid);
        break;
      }
      case wire::kFrameFrom: {
        int uid = r.I32();
        int w = r.U16();
        int h = r.U16();
        std::string pixels = r.Rest();
        // Three bytes per pixel: 320 by 240 needs exactly 230400. The cast comes first so the
        // product is not computed in int, which two 16-bit sizes could overflow.
        if (r.ok() && w > 0 && h > 0 && pixels.size() == static_cast<size_t>(w) * h * 3) {
          media_.RemoteFrame(uid, w, h, std::move(pixels));
        }
        break;
      }
      case wire::kKick: {
        int uid = r.I32();
        // A kick that names another member is told but ends nothing here.
        if (uid != user_id_) {
          if (sink) sink->on_kicked_notify(uid);
          break;
        }
        EndSends();
        Log(Kavmo::kSdkLogWarning, "kicked from the zone");
        if (sink) sink->on_kicked_notify(uid);
        return Handled::kEnd;
      }
      case wire::kWarning: {
        int level = r.I32();
        if (r.ok() && sink) sink->on_warn_notify(level);
        break;
      }
      case wire::kError: {
        int code = r.I32();
        if (r.ok() && sink) sink->on_error_notify(code);
        break;
      }
      case wire::kPong: {
        uint32_t token = r.U32();
        auto it = std::find(pings->begin(), pings->end(), token);
        // A late pong, whose ping was already counted as lost, finds no token and changes nothing.
        if (it == pings->end()) break;
        // Unsigned subtraction survives the wrap of the 32-bit clock: token 0xFFFFFFF0 answered at
        // 0x10 gives 32 ms.
        int rtt = static_cast<int>(static_cast<uint32_t>(NowMs()) - token);
        pings->erase(it);
        // Whole percent since this connection began: 1 lost of 30 sent gives 3.
        int loss = sent > 0 ? lost * 100 / sent : 0;
        std::string report = "{\"loss\":" + std::to_string(loss) + ",\"rtt\":" + std::to_string(rtt) + "}";
        if (sink) sink->on_network_quality_notify(report.c_str());
        break;
      }
      default:
        break;  // a newer server's frame: skip it
    }
    return Handled::kGoOn;
  }

  // Guards the queues, the stored ink, join_, phone_, stop_ and active_. Never hold it while
  // calling the sink.
  std::mutex mutex_;
  Kavmo::ITvrZoneEvent* sink_ = nullptr;
  std::atomic<Kavmo::SdkLogCallback> log_{nullptr};
  Kavmo::IEndpointDevEventCB* endpoint_ = nullptr;
  int env_ = 0;
  std::string phone_;
  // Atomic because callers may set it while the network thread compares uids with it.
  std::atomic<int> user_id_{0};
  JoinParams join_;
  // Once set, sends are refused and the network thread winds down; only JoinZone clears it.
  bool stop_ = false;
  bool active_ = false;  // a network thread runs or awaits its join
  std::atomic<std::thread::id> net_id_{};
  std::deque<std::function<void(Kavmo::ITvrZoneEvent*)>> events_;
  std::deque<std::string> outgoing_;
  size_t dropped_ = 0;
  std::vector<unsigned char> ink_;
  // The members that joined as teachers (role 0); the network thread's.
  std::set<int> teachers_;
  std::atomic<bool> connected_{false};
  int wake_fd_ = -1;
  std::thread network_;
  Media media_;

  friend int kavmo_impl::VoiceTapStart(win32_AudioCapture::Tap tap);
  friend void kavmo_impl::VoiceTapStop();
};

// Guards the g_frame pointer, not the frame's own state.
std::mutex g_frame_mutex;
std::unique_ptr<ZoneFrame> g_frame;

}  // namespace

int VoiceTapStart(win32_AudioCapture::Tap tap) {
  // Held through the call, so destroy_zone_frame cannot take the frame away in the middle.
  std::lock_guard<std::mutex> lock(g_frame_mutex);
  if (!g_frame) return -1;
  return g_frame->media_.StartVoiceTap(std::move(tap));
}

void VoiceTapStop() {
  std::lock_guard<std::mutex> lock(g_frame_mutex);
  if (g_frame) g_frame->media_.StopVoiceTap();
}

}  // namespace kavmo_impl

namespace Kavmo {

// One frame per process: repeated calls return the same pointer and are not counted, so a single
// destroy ends it for all holders.
IZoneFrame* create_zone_frame() {
  std::lock_guard<std::mutex> lock(kavmo_impl::g_frame_mutex);
  if (!kavmo_impl::g_frame) kavmo_impl::g_frame = std::make_unique<kavmo_impl::ZoneFrame>();
  return kavmo_impl::g_frame.get();
}

void destroy_zone_frame() {
  // Declared outside the lock so the frame is destroyed after the mutex is released. Its
  // destructor joins the network thread, and a callback there that needs g_frame_mutex would
  // otherwise deadlock.
  std::unique_ptr<kavmo_impl::ZoneFrame> frame;
  {
    std::lock_guard<std::mutex> lock(kavmo_impl::g_frame_mutex);
    frame = std::move(kavmo_impl::g_frame);
  }
}

}  // namespace Kavmo
