// A sink that records every callback, and helpers to point the SDK at the
// stand-in's zone server.
#pragma once

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavmo/kavmo.h"
#include "testing/devserver_fixture.h"

namespace kavmo_test {

// Turns the zone frame's asynchronous callbacks and the zone server's log into things a test can
// wait for. Callbacks are stored as events in order of arrival, and a waiting test is woken to
// search the list again. The server side is polled over HTTP instead, and its JSON log is searched
// for a matching entry. Both waits give back an empty value on timeout instead of failing, so the
// caller has to check the result. Further helpers set the SDK up for the test server and find the
// recording files it writes.
struct Event {
  std::string name;
  // Hold the callback's numbers in the order of its parameters, and stay 0 where it has fewer. For
  // a message they are sender, receiver and flag.
  int a = 0, b = 0, c = 0;
  std::string data;
};

// Events stay in the list after a wait has found them, so a repeated wait for the same name
// returns the first one again. To reach a later event, match on its values or look through
// Events().
class RecordingSink : public Kavmo::ITvrZoneEvent {
 public:
  // Waits until an event satisfies `match`; returns it, or an empty name.
  Event WaitFor(const std::function<bool(const Event&)>& match, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    Event found;
    // The list is searched before the first sleep, so an event that came before the call is found
    // at once. Each wake-up searches again from the oldest event.
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const Event& e : events_) {
        // Runs with mutex_ held. A match function must not call WaitFor or Events on the same
        // sink, as the mutex is not recursive.
        if (match(e)) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  Event WaitFor(const std::string& name, int timeout_ms = 10000) {
    return WaitFor([&](const Event& e) { return e.name == name; }, timeout_ms);
  }
  // Returns a copy, so the caller can loop over it while callbacks go on adding events.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  void on_connected_notify(int uid, int role, int members) override { Add("connected", uid, role, members); }
  void on_disconnected_notify() override { Add("disconnected"); }
  void on_reconnect_notify(int state, int attempt) override { Add("reconnect", state, attempt); }
  // The text is built from pointer and length, so it need not end in a zero byte. The length
  // itself is kept in c.
  void on_user_add_notify(int uid, uint8_t role, const char* data, int length) override {
    Add("user_add", uid, role, length, std::string(data, static_cast<size_t>(length)));
  }
  void on_user_del_notify(int uid) override { Add("user_del", uid); }
  void on_open_local_mic_notify() override { Add("open_local_mic"); }
  void on_close_local_mic_notify() override { Add("close_local_mic"); }
  void on_open_remote_mic_notify(int uid) override { Add("open_remote_mic", uid); }
  void on_close_remote_mic_notify(int uid) override { Add("close_remote_mic", uid); }
  // Callbacks with an empty body like this one leave no event, so waiting for them would run into
  // the timeout.
  void on_mic_level_notify(int, int) override {}
  void on_message_notify(int sender, int receiver, uint8_t flag, const char* data, int length) override {
    Add("message", sender, receiver, flag, std::string(data, static_cast<size_t>(length)));
  }
  void on_custom_data_notify(int, int, uint8_t, const char*, int) override {}
  void on_stream_data_notify(int, int, uint8_t, const char*, int) override {}
  void on_room_state_notify(int, int) override {}
  void on_kicked_notify(int uid) override { Add("kicked", uid); }
  void on_error_notify(int code) override { Add("error", code); }
  void on_room_closed_notify() override {}
  void on_warn_notify(int level) override { Add("warn", level); }
  // A segment is 16 raw bytes. The explicit length keeps zero bytes, at which a plain C string
  // would end.
  void on_ink_notify(const void* segment) override { Add("ink", 0, 0, 0, std::string(static_cast<const char*>(segment), 16)); }
  void on_ink_queued_notify() override { Add("ink_queued"); }
  void on_audio_stats_notify(int, int, int) override {}
  void on_network_quality_notify(const char* report) override { Add("network", 0, 0, 0, report); }
  void on_vch_connected_notify(int error) override { Add("vch_connected", error); }
  void on_vch_disconnected_notify(int reason) override { Add("vch_disconnected", reason); }
  void on_vch_closed_notify() override {}
  void on_vch_start_record_notify(int result) override { Add("vch_start_record", result); }
  void on_vch_stop_record_notify() override { Add("vch_stop_record"); }
  void on_vch_start_play_notify(int uid) override { Add("vch_start_play", uid); }
  void on_vch_stop_play_notify(int uid) override { Add("vch_stop_play", uid); }
  void on_vch_frame_size_notify(int, int) override {}
  void on_vch_stats_notify(int, int) override {}

 private:
  // The inner block releases the mutex before the notification, so a woken waiter does not run
  // straight into a lock that is still held.
  void Add(const std::string& name, int a = 0, int b = 0, int c = 0, std::string data = std::string()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(Event{name, a, b, c, std::move(data)});
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Points the SDK at the fixture's zone server, with short time limits.
inline void UseServer(const testing_support::DevServer& server, const std::string& record_dir = std::string()) {
  // Starts from default settings and not from the current ones, so a heartbeat or give-up time
  // changed by an earlier test does not carry over.
  Kavmo::SdkSettings settings;
  settings.zone_port = server.zone_port();
  settings.track_url = server.base_url() + "/tracking";
  settings.record_dir = record_dir;
  // Below the default wait of 10000 ms, so a test can still see the frame give up.
  settings.reconnect_give_up_ms = 8000;
  settings.silence_timeout_ms = 3000;
  settings.heartbeat_ms = 200;
  Kavmo::SetSdkSettings(settings);
}

// The parser's result and error text are dropped, so broken input is not reported. Callers check
// the fields they need.
inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  Json::parseFromStream(builder, in, &value, &errors);
  return value;
}

// The lesson recording's file of that course and extension ("order",
// "pen", "mp3"): the one being written in the "recording" sub-folder, else
// the latest in the record folder; empty when there is none.
inline std::string RecordedFile(const std::string& record_dir, const std::string& course,
                                const std::string& extension) {
  // For course "course-7" and extension "order" this is ".course-7.1.order". The name must be
  // longer than that, so a file without a stem does not count.
  const std::string tail = "." + course + ".1." + extension;
  for (const std::string& dir : {record_dir + "/recording", record_dir}) {
    std::string latest;
    // With the error code a folder that does not exist simply yields no entries, where the other
    // overload would throw.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      // Stems are start times of the same width: the greatest is the last.
      if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
          entry.path().string() > latest)
        latest = entry.path().string();
    }
    if (!latest.empty()) return latest;
  }
  return std::string();
}

// Waits for the zone server's log to hold an entry that `match` accepts.
inline Json::Value WaitReceived(const testing_support::DevServer& server,
                                const std::function<bool(const Json::Value&)>& match, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The log is read at least once, even with a timeout of 0. Each round fetches it anew and
  // searches from the start, so entries logged before the call count as well.
  do {
    std::string body;
    server.Get("/_test/zone/received", &body);
    for (const Json::Value& entry : ParseJson(body)) {
      if (match(entry)) return entry;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  // A null value means that the time ran out, which callers test with isNull().
  return Json::Value();
}

// The zone server's log entries of the classroom messages of this MsgType
// that members sent ("data" the message's text, "receiver" ...), in order.
inline std::vector<Json::Value> SentEntries(const testing_support::DevServer& server, int type) {
  // Reads the log once without waiting. A test that has just sent something should first use
  // WaitReceived.
  std::string body;
  server.Get("/_test/zone/received", &body);
  std::vector<Json::Value> out;
  for (const Json::Value& e : ParseJson(body)) {
    if (e["type"] != "message") continue;
    const Json::Value message = ParseJson(e["data"].asString());
    // The text can be anything a member sent, including plain text. The object check has to come
    // before the lookup by key and the integer check before asInt, because jsoncpp rejects both on
    // a value of the wrong type.
    if (message.isObject() && message["MsgType"].isInt() && message["MsgType"].asInt() == type) out.push_back(e);
  }
  return out;
}

// The texts of those messages, in order.
inline std::vector<std::string> SentMessages(const testing_support::DevServer& server, int type) {
  std::vector<std::string> out;
  for (const Json::Value& e : SentEntries(server, type)) out.push_back(e["data"].asString());
  return out;
}

}  // namespace kavmo_test
