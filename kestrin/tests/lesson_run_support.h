// The whole program taught a lesson by the stand-in's scripted teacher:
// the pen on its cable, a microphone that hears a voice, and what the zone
// server and the business API heard of the student.
#pragma once

#include <sys/stat.h>

#include <cstdlib>

#include "kestrin/tests/program_run_support.h"

namespace program_run {

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

class LessonRunTest : public ProgramRunTest {
 protected:
  static constexpr int kStudent = 100234;

  void SetUp() override {
    ProgramRunTest::SetUp();
    // The pen on its cable: the program's pen library reads this FIFO.
    pen_fifo_ = root_->path() + "/pen";
    ASSERT_EQ(mkfifo(pen_fifo_.c_str(), 0600), 0);
    // A microphone that hears a voice, for the device check and the lesson.
    const std::string voice = root_->path() + "/voice.wav";
    std::vector<int16_t> tone(16000 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<int16_t>(12000 * std::sin(i * 2 * M_PI * 300 / 16000) * (i % 8000 < 6000 ? 1 : 0.2));
    ASSERT_TRUE(win32_WriteWaveFile(voice, 1, 16000, tone));
    std::ofstream(root_->path() + "/devices.txt") << "input 内置麦克风 = " << voice << "\noutput 扬声器 = "
                                                  << root_->path() << "/heard.wav\n";
  }

  // The environment of a lesson's program: devices, uploads, the pen.
  std::vector<std::string> LessonEnv(int push_port) const {
    return {"KESTRIN_PUSH_PORT=" + std::to_string(push_port), "KAVMO_DEVICE_SET=" + root_->path() + "/devices.txt",
            "KAVMO_UPLOAD_URL=" + server_->base_url() + "/upload", "ROBOT_VIRTUAL_PEN_FIFO=" + pen_fifo_};
  }

  // One pen command to the program's pen library.
  void Pen(const std::string& line) {
    std::ofstream fifo(pen_fifo_);
    fifo << line << "\n";
  }

  Json::Value ZoneLog() {
    std::string body;
    server_->Get("/_test/zone/received", &body);
    return ParseJson(body);
  }

  // The classroom messages of this MsgType the student sent, as the zone
  // server logged them.
  std::vector<std::string> StudentMessages(int type) {
    std::vector<std::string> out;
    const std::string prefix = "{\"MsgType\":" + std::to_string(type) + ",";
    for (const Json::Value& e : ZoneLog())
      if (e["type"] == "message" && e["uid"].asInt() == kStudent && e["data"].asString().rfind(prefix, 0) == 0)
        out.push_back(e["data"].asString());
    return out;
  }

  // The ink segments the student sent, as hex, in order.
  std::vector<std::string> StudentInk() {
    std::vector<std::string> out;
    for (const Json::Value& e : ZoneLog()) {
      if (e["type"] != "ink" || e["uid"].asInt() != kStudent) continue;
      const std::string hex = e["data"].asString();
      for (size_t i = 0; i + 32 <= hex.size(); i += 32) out.push_back(hex.substr(i, 32));
    }
    return out;
  }

  std::vector<Json::Value> BusinessRequests(const std::string& path) {
    std::string body;
    server_->Get("/_test/business/received", &body);
    std::vector<Json::Value> out;
    const Json::Value all = ParseJson(body);
    for (const Json::Value& r : all["requests"])
      if (r["path"].asString() == path) out.push_back(r);
    return out;
  }

  // The course-log codes "/reportLog" received, in order.
  std::vector<int> ClassLogCodes() {
    std::vector<int> codes;
    for (const Json::Value& r : BusinessRequests("/reportLog")) codes.push_back(ParseJson(r["body"].asString())["code"].asInt());
    return codes;
  }

  size_t DrelvFiles() {
    std::string body;
    server_->Get("/_test/drelv/received", &body);
    return ParseJson(body).size();
  }

  // The course's recordings offered as its replay once the uploader the
  // program hosts sent them; it is woken as a host may, so the settling
  // files need not wait for its round.
  bool ReplayOffered(pid_t program, const std::string& course, double timeout_s) {
    return WaitUntil([&] {
      WakeUploader(program);
      std::string reply;
      server_->Post("/getCourseFile", "{\"course_id\":\"" + course + "\"}", &reply);
      return ParseJson(reply)["data"].isMember("note");
    }, timeout_s);
  }

  // The biggest of our windows that are not `known`.
  unsigned long LargestNewWindow(const std::vector<unsigned long>& known) {
    unsigned long best = 0;
    int area = 0;
    for (unsigned long w : OurWindows()) {
      if (std::find(known.begin(), known.end(), w) != known.end()) continue;
      ScreenFrame f;
      if (testing_support::ReadFrameNow(dpy_, w, &f) && f.width * f.height > area) {
        area = f.width * f.height;
        best = w;
      }
    }
    return best;
  }

  static constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
  // Pixels of a frame near that colour.
  static int Colour(const ScreenFrame& frame, uint32_t rgb) {
    int n = 0;
    for (uint32_t c : frame.rgb) {
      int d = 0;
      for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)));
      if (d < 60) ++n;
    }
    return n;
  }

  std::string pen_fifo_;
};

}  // namespace program_run
