/*
 * Runs a classroom server on the loopback interface, with a scripted teacher taking part in its
 * rooms. One thread polls the sockets, cuts the incoming bytes into frames, passes them on to the
 * other members of the room and plays scenario steps when they fall due. Replies are collected per
 * connection and written by that same loop. Other threads do not touch the shared state while the
 * loop runs: they queue a function, wake the loop and wait for its answer. Start has to fill the
 * state before the thread begins, and Stop clears it after the thread has been joined.
 */
#include "zone_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <vector>

// The SDK's framing: one codec for both ends of the protocol.
#include "../../platform/kavmo/include/kavmo/zone_wire.h"

namespace devserver {
namespace wire = kavmo_wire;

namespace {

std::atomic<ZoneServer*> g_current{nullptr};

// A steady clock, so due times and quiet periods do not jump when the system time is set. It is no
// time of day; "${NOW}" uses std::time instead.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Without indentation a value takes one line, which keeps the log at one JSON object per line.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// Accepts other roots than objects, a bare number for instance, so callers that need an object
// test for it themselves.
bool ParseJson(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, value, &errors);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned char, since a negative char would index in front of `digits`.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Takes digits of either case: "3f" becomes 3 * 16 + 15 = 63. An odd length or a wrong digit gives
// false, and `out` may then hold the bytes before it.
bool Unhex(const std::string& text, std::string* out) {
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = text[i + k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out->push_back(static_cast<char>(v));
  }
  return true;
}

// Scenario lines: {"delay": ms after the previous line, then "message"
// (object or exact text, "to" for one user, "from" for a sender other than
// the teacher) or "action"}. A first line {"action":"teacher","uid":..,
// "nick":..} names the teacher. "join" and "leave" without "uid" bring the
// teacher back or take it away; with one, a second user ("nick", "role")
// comes or goes. A line {"await": N} holds the lines after it until the
// student sends a classroom message of MsgType N; their delays count from
// then. With "count": C it holds them until the room has heard C messages of
// that MsgType in all, those before the line included. In a message,
// "${NOW}" (with its quotes) is the server's clock in seconds, "${ELAPSED}"
// the seconds since the teacher came: the teacher's lesson clock.
std::vector<Json::Value> ParseScenario(const std::string& text, std::string* error) {
  std::vector<Json::Value> steps;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json::Value step;
    if (!ParseJson(line, &step) || !step.isObject()) {
      // A bad line is skipped and the reading goes on, so `error` ends up naming the last bad one.
      // Blank lines count in the number. Start keeps the good lines in spite of an error, while
      // SetScenario turns the whole text down.
      if (error) *error = "line " + std::to_string(number) + " is not a JSON object";
      continue;
    }
    steps.push_back(step);
  }
  return steps;
}

// A client's connection, from accept until Close. The fields from `uid` to `nick` mean nothing
// before `joined` is set by a valid join frame.
struct Conn {
  int fd = -1;
  // Received bytes that do not make up a whole frame yet stay here until the next recv.
  std::string in;
  std::string out;
  int uid = 0;
  int role = 0;
  std::string room;
  std::string nick;
  bool joined = false;
  bool closing = false;  // close once `out` is written
  // The "pong" action: heartbeats answered this much later, and how many
  // of the next ones go unanswered.
  int pong_delay_ms = 0;
  int pongs_to_drop = 0;
};

// Names the connection by its fd, not by pointer, because the Conn may be closed before the frame
// is due.
struct Delayed {
  int fd;
  std::string frame;
};

// The scripted teacher and progress of one room. The teacher has no Conn, so it does not show up
// in Members and has to be counted and announced separately.
struct Script {
  int teacher = 9001;
  std::string nick = "Teacher";
  bool present = false;
  // When StartScript ran, the zero point of "${ELAPSED}". A teacher who leaves and comes back by a
  // "join" step keeps it.
  int64_t came_ms = 0;
  // Steps held by an "await" line (the first one), in order.
  std::vector<Json::Value> held;
  // Classroom messages the members sent, by MsgType.
  std::map<int, int> heard;
  // A line {"await":"ink","quiet":ms} holds the lines after it until the
  // student has written and then sent no ink for that long (3000 ms when
  // not given): the teacher waits for the student's writing.
  int64_t last_ink_ms = 0;
};

struct Timed {
  int64_t at;
  std::string room;
  Json::Value step;
};

}  // namespace

// Belongs to the loop thread while that runs. `calls` is the exception: other threads add to it,
// under `calls_mutex`.
struct ZoneServer::State {
  int listen_fd = -1;
  int wake_fd = -1;
  bool stop = false;
  // A map leaves its other entries in place on insert and erase, so a Conn pointer stays good
  // until that very connection is closed.
  std::map<int, Conn> conns;  // by fd
  std::map<std::string, Script> scripts;  // rooms whose teacher has come
  std::vector<Json::Value> scenario;
  // Entries with the same due time keep the order they were added in, so scenario lines without a
  // delay play in line order.
  std::multimap<int64_t, Timed> timed;
  std::multimap<int64_t, Delayed> delayed;  // by when they go out
  int joins_to_refuse = 0;
  std::ofstream log;
  Json::Value received{Json::arrayValue};

  std::mutex calls_mutex;
  std::deque<std::pair<std::function<std::string(State&)>, std::promise<std::string>>> calls;

  // Queues the frame; Loop does the writing. Nothing is added once `closing` is set, so a last
  // notice has to be sent before the flag.
  void Send(Conn& c, const std::string& frame) {
    if (c.fd >= 0 && !c.closing) c.out += frame;
  }

  // The list includes the sender of a frame, so relaying code leaves that one out itself.
  std::vector<Conn*> Members(const std::string& room) {
    std::vector<Conn*> members;
    for (auto& [fd, c] : conns) {
      if (c.joined && c.room == room && !c.closing) members.push_back(&c);
    }
    return members;
  }

  Conn* Find(int uid) {
    for (auto& [fd, c] : conns) {
      if (c.joined && c.uid == uid && !c.closing) return &c;
    }
    return nullptr;
  }

  void Log(Json::Value entry) {
    received.append(entry);
    if (log.is_open()) {
      log << Compact(entry) << "\n";
      // Flushed per entry, so someone reading the file during the run finds the entry there.
      log.flush();
    }
  }

  // Ends a connection and, with `announce`, tells the rest of the room. References to its Conn are
  // dead afterwards.
  void Close(int fd, bool announce) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    // Moved out before the erase, because room and uid are still needed for the notice, and the
    // room's list must no longer contain the one who left.
    Conn c = std::move(it->second);
    conns.erase(it);
    close(fd);
    if (announce && c.joined) {
      for (Conn* m : Members(c.room)) Send(*m, wire::Writer(wire::kMemberLeft).I32(c.uid).Done());
    }
  }

  // Handles one whole frame from `c`. A leave frame destroys `c` on the way, so the caller has to
  // look the fd up again before using the connection.
  void OnFrame(Conn& c, uint8_t type, const std::string& body) {
    wire::Reader r(body.data(), body.size());
    Json::Value entry;
    entry["uid"] = c.uid;
    entry["room"] = c.room;
    if (type == wire::kJoin) {
      int uid = r.I32();
      int role = r.U8();
      bool rejoin = r.U8() != 0;
      std::string room = r.Str(), course = r.Str(), rtc = r.Str(), nick = r.Str();
      entry["type"] = "join";
      entry["uid"] = uid;
      entry["room"] = room;
      entry["role"] = role;
      entry["rejoin"] = rejoin;
      entry["course"] = course;
      entry["rtc_info"] = rtc;
      entry["nick"] = nick;
      // Logged ahead of the checks, so refused joins show up in the record too.
      Log(entry);
      // A frame that does not parse is refused anyway and does not use up one of the requested
      // refusals.
      const bool refused = joins_to_refuse > 0 && r.ok();
      if (refused) --joins_to_refuse;
      if (!r.ok() || uid <= 0 || room.empty() || c.joined || refused) {
        Send(c, wire::Writer(wire::kRefused).I32(1).Done());
        c.closing = true;
        return;
      }
      // A member that comes back replaces its old connection.
      std::vector<int> old;
      for (auto& [fd, other] : conns) {
        if (&other != &c && other.joined && other.uid == uid) old.push_back(fd);
      }
      // Closed without a notice: to the others the member has just changed its connection, not
      // left.
      for (int fd : old) Close(fd, false);
      // Taken after the old connections are gone and before `joined` is set, so it holds the other
      // members and neither end of the one joining.
      std::vector<Conn*> members = Members(room);
      c.uid = uid;
      c.role = role;
      c.room = room;
      c.nick = nick;
      c.joined = true;
      // Creates the room's entry even when no teacher comes, which lets Heard count messages from
      // the first join on.
      Script& script = scripts[room];
      // With one other member and the teacher present this is 1 + 1 + 1 = 3. A first student gets
      // 1, as the teacher arrives just after.
      int count = static_cast<int>(members.size()) + 1 + (script.present ? 1 : 0);
      Send(c, wire::Writer(wire::kJoined).I32(uid).U8(static_cast<uint8_t>(role)).I32(count).Done());
      for (Conn* m : members) {
        Send(c, wire::Writer(wire::kMemberJoined).I32(m->uid).U8(static_cast<uint8_t>(m->role)).Bytes(m->nick.data(), m->nick.size()).Done());
        if (!rejoin) Send(*m, wire::Writer(wire::kMemberJoined).I32(uid).U8(static_cast<uint8_t>(role)).Bytes(nick.data(), nick.size()).Done());
      }
      // A teacher already in the room is announced to the newcomer. Otherwise a first-time join
      // starts the script, also in a room whose teacher was taken away by a "leave" step; a rejoin
      // does not start it.
      if (script.present) {
        Send(c, wire::Writer(wire::kMemberJoined).I32(script.teacher).U8(0).Bytes(script.nick.data(), script.nick.size()).Done());
      } else if (!rejoin && !scenario.empty()) {
        StartScript(room);
      }
      return;
    }
    if (!c.joined) {
      entry["type"] = "before_join";
      entry["frame"] = type;
      Log(entry);
      c.closing = true;
      return;
    }
    switch (type) {
      case wire::kLeave:
        entry["type"] = "leave";
        Log(entry);
        // Erases `c`, so nothing may read it after this call.
        Close(c.fd, true);
        return;
      case wire::kMessage: {
        int receiver = r.I32();
        int flag = r.U8();
        std::string data = r.Rest();
        entry["type"] = "message";
        entry["receiver"] = receiver;
        entry["flag"] = flag;
        entry["data"] = data;
        entry["length"] = static_cast<Json::UInt>(data.size());
        Log(entry);
        wire::Writer w(wire::kMessageFrom);
        w.I32(c.uid).I32(receiver).U8(static_cast<uint8_t>(flag)).Bytes(data.data(), data.size());
        std::string frame = w.Done();
        for (Conn* m : Members(c.room)) {
          // Flag 0 goes to the whole room, other values to `receiver` alone.
          if (m != &c && (flag == 0 || m->uid == receiver)) Send(*m, frame);
        }
        // Runs after the relay, for private messages too, and may put held steps on the timetable.
        Heard(c.room, data);
        return;
      }
      case wire::kInk: {
        std::string data = r.Rest();
        entry["type"] = "ink";
        // Ink is binary, so the log carries it as hex digits.
        entry["data"] = Hex(data);
        Log(entry);
        std::string frame = wire::Writer(wire::kInkFrom).I32(c.uid).Bytes(data.data(), data.size()).Done();
        for (Conn* m : Members(c.room)) {
          if (m != &c) Send(*m, frame);
        }
        HeardInk(c.room);
        return;
      }
      case wire::kMic:
      case wire::kVideo: {
        bool on = r.U8() != 0;
        entry["type"] = type == wire::kMic ? "mic" : "video";
        entry["on"] = on;
        Log(entry);
        std::string frame = wire::Writer(type == wire::kMic ? wire::kMicOf : wire::kVideoOf).I32(c.uid).U8(on).Done();
        for (Conn* m : Members(c.room)) {
          if (m != &c) Send(*m, frame);
        }
        return;
      }
      case wire::kFrame: {
        int w = r.U16(), h = r.U16();
        std::string pixels = r.Rest();
        // Frames are only counted, not logged one by one.
        ++frames;
        std::string frame = wire::Writer(wire::kFrameFrom).I32(c.uid).U16(static_cast<uint16_t>(w)).U16(static_cast<uint16_t>(h)).Bytes(pixels.data(), pixels.size()).Done();
        for (Conn* m : Members(c.room)) {
          if (m != &c) Send(*m, frame);
        }
        return;
      }
      case wire::kPing: {
        // The answer carries the number from the ping back. Dropping takes precedence over
        // delaying, and each dropped answer uses up one of the count.
        std::string pong = wire::Writer(wire::kPong).U32(r.U32()).Done();
        if (c.pongs_to_drop > 0) {
          --c.pongs_to_drop;
        } else if (c.pong_delay_ms > 0) {
          delayed.emplace(NowMs() + c.pong_delay_ms, Delayed{c.fd, std::move(pong)});
        } else {
          Send(c, pong);
        }
        return;
      }
      default:
        entry["type"] = "unknown";
        entry["frame"] = type;
        Log(entry);
        return;
    }
  }

  long long frames = 0;

  // Brings the teacher into the room. Lines with the action "teacher" set its uid and nick
  // wherever they stand in the scenario and are not played.
  void StartScript(const std::string& room) {
    Script& script = scripts[room];
    std::vector<Json::Value> steps;
    for (const Json::Value& step : scenario) {
      if (step["action"].asString() == "teacher") {
        if (step["uid"].isInt()) script.teacher = step["uid"].asInt();
        if (step["nick"].isString()) script.nick = step["nick"].asString();
        continue;
      }
      steps.push_back(step);
    }
    script.came_ms = NowMs();
    // Only puts the steps on the timetable; Loop plays them later. The teacher's arrival below
    // therefore reaches the members ahead of its first message, even one without a delay.
    Schedule(room, steps);
    script.present = true;
    for (Conn* m : Members(room)) {
      Send(*m, wire::Writer(wire::kMemberJoined).I32(script.teacher).U8(0).Bytes(script.nick.data(), script.nick.size()).Done());
    }
  }

  // Times the steps from now up to the first "await", which holds the rest.
  void Schedule(const std::string& room, const std::vector<Json::Value>& steps) {
    // Delays add up: steps with 500 and 300 fall due 500 and 800 ms from now. Negative ones count
    // as 0.
    Script& script = scripts[room];
    int64_t at = NowMs();
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].isMember("await")) {
        const int count = steps[i]["count"].isInt() ? steps[i]["count"].asInt() : 0;
        // Heard enough already: the line holds nothing.
        if (count > 0 && steps[i]["await"].isInt() && script.heard[steps[i]["await"].asInt()] >= count) continue;
        // The "await" line itself stays at the front of `held`, where the release checks read its
        // conditions.
        script.held.assign(steps.begin() + static_cast<long>(i), steps.end());
        return;
      }
      at += steps[i]["delay"].isInt() ? std::max(0, steps[i]["delay"].asInt()) : 0;
      timed.emplace(at, Timed{at, room, steps[i]});
    }
    script.held.clear();
  }

  // A member's classroom message: it may release the steps held for it.
  void Heard(const std::string& room, const std::string& data) {
    auto it = scripts.find(room);
    if (it == scripts.end()) return;
    Json::Value message;
    if (!ParseJson(data, &message) || !message.isObject() || !message["MsgType"].isInt()) return;
    const int type = message["MsgType"].asInt();
    // Counted even when nothing is held, because a later line with "count" also takes in the
    // messages before it.
    const int heard = ++it->second.heard[type];
    if (it->second.held.empty()) return;
    const Json::Value& await = it->second.held.front();
    if (!await["await"].isInt() || type != await["await"].asInt()) return;
    // With "count": 3 the first two messages return here and the third releases the steps. Without
    // a count, the first matching message after the hold is enough.
    if (await["count"].isInt() && heard < await["count"].asInt()) return;
    // Copied without the "await" line, because Schedule rewrites `held` while it still reads the
    // steps handed to it.
    std::vector<Json::Value> rest(it->second.held.begin() + 1, it->second.held.end());
    Schedule(room, rest);
  }

  static bool AwaitsInk(const Script& script) {
    return !script.held.empty() && script.held.front()["await"] == "ink";
  }
  // Reads the front of `held`, so callers have to check AwaitsInk first.
  static int64_t QuietMs(const Script& script) {
    const Json::Value& quiet = script.held.front()["quiet"];
    return quiet.isInt() ? std::max(0, quiet.asInt()) : 3000;
  }

  // A member's ink: the writing an "ink" line waits for, checked once it
  // has been quiet long enough.
  void HeardInk(const std::string& room) {
    auto it = scripts.find(room);
    if (it == scripts.end() || !AwaitsInk(it->second)) return;
    const int64_t now = NowMs();
    it->second.last_ink_ms = now;
    Json::Value check;
    check["quiet_check"] = true;
    // Each ink frame adds a check of its own, and earlier ones find the pause too short. With 3000
    // ms and ink at 0 and 1000, the check at 3000 sees 2000 ms and does nothing; the one at 4000
    // releases the steps.
    timed.emplace(now + QuietMs(it->second), Timed{now + QuietMs(it->second), room, check});
  }

  void ReleaseIfQuiet(const std::string& room) {
    auto it = scripts.find(room);
    if (it == scripts.end() || !AwaitsInk(it->second)) return;
    if (NowMs() - it->second.last_ink_ms < QuietMs(it->second)) return;
    std::vector<Json::Value> rest(it->second.held.begin() + 1, it->second.held.end());
    Schedule(room, rest);
  }

  // Plays one step from the room's teacher. Returns "" or what went wrong.
  std::string Play(const std::string& room, const Json::Value& step) {
    // A marker that HeardInk puts on the timetable to be called back at the right time; it sends
    // nothing itself.
    if (step.isMember("quiet_check")) {
      ReleaseIfQuiet(room);
      return "";
    }
    Script& script = scripts[room];
    int teacher = script.teacher;
    std::vector<Conn*> members = Members(room);
    // Stays null in a room without other members, and the actions that need a student then return
    // an error. With several, the last in fd order is used.
    Conn* student = nullptr;
    for (Conn* m : members) {
      if (m->uid != teacher) student = m;
    }
    auto to_all = [&](const std::string& frame) {
      for (Conn* m : members) Send(*m, frame);
    };
    auto target = [&](const Json::Value& s) {
      return s["target"].asString() == "student" && student ? student->uid : teacher;
    };
    if (step.isMember("message")) {
      const Json::Value& message = step["message"];
      // An object is written on one line with a newline after it; a string goes out exactly as
      // given, which allows malformed messages as well.
      std::string text = message.isString() ? message.asString() : Compact(message) + "\n";
      // "${NOW}" (quoted) becomes the server's clock in seconds, for the
      // messages that carry the time they were sent; "${ELAPSED}" the
      // lesson's running time.
      const auto put = [&text](const std::string& mark, long long value) {
        // Searching on from the same place is enough, as the digits put in cannot contain the
        // mark.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
          text.replace(at, mark.size(), std::to_string(value));
      };
      // The quotes are part of the mark, so "${NOW}" in a JSON message turns into a number, not a
      // string.
      put("\"${NOW}\"", static_cast<long long>(std::time(nullptr)));
      // Whole seconds, rounded down: 1999 ms gives 1.
      put("\"${ELAPSED}\"", static_cast<long long>((NowMs() - script.came_ms) / 1000));
      int to = step["to"].isInt() ? step["to"].asInt() : 0;
      int from = step["from"].isInt() ? step["from"].asInt() : teacher;
      wire::Writer w(wire::kMessageFrom);
      w.I32(from).I32(to).U8(to ? 1 : 0).Bytes(text.data(), text.size());
      std::string frame = w.Done();
      for (Conn* m : members) {
        if (!to || m->uid == to) Send(*m, frame);
      }
      return "";
    }
    std::string action = step["action"].asString();
    if (action == "ink") {
      std::string all, one;
      for (const Json::Value& s : step["segments"]) {
        // A segment is 16 bytes, or 32 hex digits. The frame is sent after the last one has
        // passed, so a bad segment keeps the whole step from going out.
        if (!s.isString() || !Unhex(s.asString(), &one) || one.size() != 16) return "bad ink segment";
        all += one;
      }
      if (all.empty()) return "no ink segments";
      to_all(wire::Writer(wire::kInkFrom).I32(teacher).Bytes(all.data(), all.size()).Done());
    } else if (action == "mic" || action == "video") {
      // "uid" wins over "target"; with neither, the teacher's own device is switched.
      const int of = step["uid"].isInt() ? step["uid"].asInt() : target(step);
      to_all(wire::Writer(action == "mic" ? wire::kMicOf : wire::kVideoOf).I32(of).U8(step["on"].asBool()).Done());
    } else if (action == "frame") {
      int w = step["width"].isInt() ? step["width"].asInt() : 160;
      int h = step["height"].isInt() ? step["height"].asInt() : 120;
      // Checked before the buffer is made, which keeps it to 640 * 480 * 3 = 921,600 bytes.
      if (w <= 0 || h <= 0 || w > 640 || h > 480) return "bad frame size";
      std::string pixels(static_cast<size_t>(w) * h * 3, '\0');
      const Json::Value& color = step["color"];
      // Repeats the three values of "color" through the picture: byte 0 takes the first, byte 4
      // the second. Missing values count as 0.
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(color[static_cast<int>(i % 3)].asInt());
      to_all(wire::Writer(wire::kFrameFrom).I32(teacher).U16(static_cast<uint16_t>(w)).U16(static_cast<uint16_t>(h)).Bytes(pixels.data(), pixels.size()).Done());
    } else if (action == "warn") {
      to_all(wire::Writer(wire::kWarning).I32(step["level"].asInt()).Done());
    } else if (action == "error") {
      to_all(wire::Writer(wire::kError).I32(step["code"].asInt()).Done());
    } else if (action == "kick") {
      if (!student) return "no student";
      // With "uid" the notice names another member and the student stays.
      if (step["uid"].isInt() && step["uid"].asInt() != student->uid) {
        Send(*student, wire::Writer(wire::kKick).I32(step["uid"].asInt()).Done());
        return "";
      }
      Send(*student, wire::Writer(wire::kKick).I32(student->uid).Done());
      // Set after the notice is queued; Loop writes that out first, then closes the connection and
      // tells the room.
      student->closing = true;
    } else if (action == "pong") {
      if (!student) return "no student";
      // Both settings are replaced together, so a "pong" step without "delay" and "drop" brings
      // back prompt answers.
      student->pong_delay_ms = std::max(0, step["delay"].asInt());
      student->pongs_to_drop = std::max(0, step["drop"].asInt());
      // Dropping starts now: answers still held back go too.
      if (student->pongs_to_drop > 0) {
        for (auto it = delayed.begin(); it != delayed.end();) {
          it = it->second.fd == student->fd ? delayed.erase(it) : std::next(it);
        }
      }
    } else if (action == "drop") {
      if (!student) return "no student";
      // Leaves `student` and its entry in `members` dangling, so nothing may be sent through them
      // after this.
      Close(student->fd, true);
    } else if (action == "join") {
      if (step.isMember("uid") && !step["uid"].isInt()) return "bad uid";
      if (step["uid"].isInt() && step["uid"].asInt() != teacher) {
        const std::string nick = step["nick"].isString() ? step["nick"].asString() : "Guest";
        const int role = step["role"].isInt() ? step["role"].asInt() : 1;
        // The second user is an announcement without a Conn: it is not in the member count, and
        // those who join later are not told of it.
        to_all(wire::Writer(wire::kMemberJoined).I32(step["uid"].asInt()).U8(static_cast<uint8_t>(role)).Bytes(nick.data(), nick.size()).Done());
      } else {
        script.present = true;
        to_all(wire::Writer(wire::kMemberJoined).I32(teacher).U8(0).Bytes(script.nick.data(), script.nick.size()).Done());
      }
    } else if (action == "leave") {
      if (step.isMember("uid") && !step["uid"].isInt()) return "bad uid";
      if (step["uid"].isInt() && step["uid"].asInt() != teacher) {
        to_all(wire::Writer(wire::kMemberLeft).I32(step["uid"].asInt()).Done());
      } else {
        script.present = false;
        to_all(wire::Writer(wire::kMemberLeft).I32(teacher).Done());
      }
    } else {
      return "unknown action " + action;
    }
    return "";
  }
};

ZoneServer::ZoneServer() : state_(new State) {}

ZoneServer::~ZoneServer() {
  // The loop thread works on `state_`, so it has to end before the delete.
  Stop();
  delete state_;
}

ZoneServer* ZoneServer::Current() { return g_current.load(); }

// Returns the port in use, or -1 when the socket cannot be set up. With port 0 the system picks a
// free one, and getsockname tells which.
int ZoneServer::Start(int port, const std::string& log_path, const std::string& scenario_path) {
  State& s = *state_;
  s.listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.listen_fd < 0) return -1;
  int one = 1;
  setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s.listen_fd, 64) != 0 ||
      getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(s.listen_fd);
    s.listen_fd = -1;
    return -1;
  }
  s.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!log_path.empty()) s.log.open(log_path, std::ios::app);
  // A scenario file that cannot be opened leaves the scenario empty, and joins then start no
  // script.
  std::ifstream scenario(scenario_path);
  if (scenario) {
    std::stringstream text;
    text << scenario.rdbuf();
    std::string error;
    s.scenario = ParseScenario(text.str(), &error);
    if (!error.empty()) std::fprintf(stderr, "devserver zone: scenario %s: %s\n", scenario_path.c_str(), error.c_str());
  }
  // Started after the state is filled, because from here on it belongs to the loop. `g_current`
  // follows last, so Current hands out a server whose thread exists.
  thread_ = std::thread([this] { Loop(); });
  g_current = this;
  return ntohs(addr.sin_port);
}

void ZoneServer::Stop() {
  // Makes a second Stop, such as the destructor's after an explicit one, do nothing.
  if (!thread_.joinable()) return;
  ZoneServer* self = this;
  // Clears the pointer only if it still names this server, so another one started since stays
  // current.
  g_current.compare_exchange_strong(self, nullptr);
  // Going through Call sets the flag on the loop's own thread and also wakes it from poll.
  Call([](State& s) {
    s.stop = true;
    return std::string();
  });
  thread_.join();
  State& s = *state_;
  for (auto& [fd, c] : s.conns) close(fd);
  s.conns.clear();
  close(s.listen_fd);
  close(s.wake_fd);
  s.listen_fd = s.wake_fd = -1;
  // Calls that came in after the loop ended get an empty answer.
  std::lock_guard<std::mutex> lock(s.calls_mutex);
  // Their callers are blocked on the future, and setting a value lets them return.
  for (auto& call : s.calls) call.second.set_value("stopped");
  s.calls.clear();
}

// Runs `fn` on the loop thread and blocks until its answer is there. Calling it from the loop
// thread itself would wait forever.
std::string ZoneServer::Call(std::function<std::string(State&)> fn) {
  std::future<std::string> done;
  {
    std::lock_guard<std::mutex> lock(state_->calls_mutex);
    if (!thread_.joinable() || state_->wake_fd < 0) return "stopped";
    std::promise<std::string> promise;
    done = promise.get_future();
    state_->calls.emplace_back(std::move(fn), std::move(promise));
  }
  // Written after the call is queued, so the loop finds it when it wakes.
  uint64_t one = 1;
  (void)!write(state_->wake_fd, &one, sizeof one);
  return done.get();
}

std::string ZoneServer::SetScenario(const std::string& lines) {
  return Call([lines](State& s) {
    std::string error;
    std::vector<Json::Value> steps = ParseScenario(lines, &error);
    // An error leaves the previous scenario in place. Steps already on a room's timetable are not
    // affected by a new one.
    if (!error.empty()) return error;
    s.scenario = steps;
    return std::string();
  });
}

std::string ZoneServer::Act(int uid, const std::string& line) {
  return Call([uid, line](State& s) {
    Json::Value step;
    if (!ParseJson(line, &step) || !step.isObject()) return std::string("not a JSON object");
    Conn* c = s.Find(uid);
    if (!c) return std::string("no such member");
    // Played at once, past the timetable and whatever the room's script is holding.
    return s.Play(c->room, step);
  });
}

std::string ZoneServer::RefuseJoins(int count) {
  return Call([count](State& s) {
    // Replaces what is left of an earlier request; 0 or less ends the refusing.
    s.joins_to_refuse = std::max(0, count);
    return std::string();
  });
}

std::string ZoneServer::Drop(int uid) {
  return Call([uid](State& s) {
    // Collected first, since Close erases from the map.
    std::vector<int> fds;
    for (auto& [fd, c] : s.conns) {
      if (c.joined && c.uid == uid) fds.push_back(fd);
    }
    for (int fd : fds) s.Close(fd, true);
    return fds.empty() ? std::string("no such member") : std::string();
  });
}

std::string ZoneServer::Received() {
  return Call([](State& s) { return Compact(s.received); });
}

void ZoneServer::Loop() {
  State& s = *state_;
  while (!s.stop) {
    // Slots 0 and 1 are the listener and the wake-up, connections start at 2. POLLOUT is asked for
    // just when output is waiting; a writable socket would otherwise end each poll at once.
    std::vector<pollfd> fds = {{s.listen_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    for (auto& [fd, c] : s.conns) fds.push_back({fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    int timeout = 1000;
    // Sleeps until the next step is due, 1000 ms at most: one due in 250 ms gives 250, an overdue
    // one 0.
    if (!s.timed.empty()) timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(1000, s.timed.begin()->first - NowMs())));
    if (!s.delayed.empty())
      timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(timeout, s.delayed.begin()->first - NowMs())));
    poll(fds.data(), fds.size(), timeout);

    if (fds[1].revents) {
      uint64_t v;
      // Reset before the queue is taken, so a call added after the swap wakes the next poll again.
      while (read(s.wake_fd, &v, sizeof v) > 0) {
      }
      std::deque<std::pair<std::function<std::string(State&)>, std::promise<std::string>>> calls;
      {
        std::lock_guard<std::mutex> lock(s.calls_mutex);
        // Taken over under the lock but run without it, so other threads can queue calls in the
        // meantime.
        calls.swap(s.calls);
      }
      for (auto& call : calls) call.second.set_value(call.first(s));
    }
    if (fds[0].revents & POLLIN) {
      for (;;) {
        int fd = accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Not in this turn's poll list, so its first bytes are read on the next turn.
        s.conns[fd].fd = fd;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      auto it = s.conns.find(fds[i].fd);
      // A call, or a frame handled earlier in this turn, may have closed the connection since poll
      // returned.
      if (it == s.conns.end()) continue;
      Conn& c = it->second;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[65536];
        ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          // 0 means the other end has closed. EAGAIN and EINTR are no failures; the next poll
          // tries again.
          if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            s.Close(c.fd, true);
            continue;
          }
        } else {
          c.in.append(buffer, static_cast<size_t>(n));
          uint8_t type;
          std::string body;
          int got;
          // Copied because OnFrame may destroy `c`; the tests below look the fd up before they
          // touch the connection again.
          int fd = c.fd;
          // One recv can bring several frames or part of one, so whole frames are taken out until
          // none is left.
          while ((got = wire::NextFrame(&c.in, &type, &body)) == 1) {
            s.OnFrame(c, type, body);
            if (!s.conns.count(fd) || c.closing) break;
          }
          if (!s.conns.count(fd)) continue;
          if (got < 0) c.closing = true;
        }
      }
    }
    for (int64_t due = NowMs(); !s.delayed.empty() && s.delayed.begin()->first <= due;) {
      Delayed d = std::move(s.delayed.begin()->second);
      s.delayed.erase(s.delayed.begin());
      auto it = s.conns.find(d.fd);
      if (it != s.conns.end()) s.Send(it->second, d.frame);
    }
    // Write what is pending; close connections that are done.
    std::vector<int> done;
    for (auto& [fd, c] : s.conns) {
      while (!c.out.empty()) {
        ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n <= 0) {
          // A full socket buffer just ends the writing for this turn, and the rest waits for
          // POLLOUT. Other errors give the connection up with its output unsent.
          if (n < 0 && errno != EAGAIN && errno != EINTR) done.push_back(fd);
          break;
        }
        c.out.erase(0, static_cast<size_t>(n));
      }
      if (c.closing && c.out.empty()) done.push_back(fd);
    }
    // Closed after the walk, because Close erases from `conns` and queues notices on the
    // connections that remain.
    for (int fd : done) s.Close(fd, true);
    int64_t now = NowMs();
    while (!s.timed.empty() && s.timed.begin()->first <= now) {
      Timed t = s.timed.begin()->second;
      // Copied and removed before it is played, since Play can add new entries to `timed`. What it
      // queues is written on the next turn, when poll asks for POLLOUT.
      s.timed.erase(s.timed.begin());
      std::string error = s.Play(t.room, t.step);
      if (!error.empty()) std::fprintf(stderr, "devserver zone: scenario step: %s\n", error.c_str());
    }
  }
}

}  // namespace devserver
