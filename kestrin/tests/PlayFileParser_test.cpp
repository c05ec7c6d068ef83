// The note package parser: pen files of the three versions, order lines,
// packages that do not open, the parse thread and its end, and a recording
// made by the zone layer's own recorder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavmo/kavmo.h"
#include "replay/PlayFileParser.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/zip_writer.h"

namespace {

using testing_support::ZipEntry;

// A copy of what one callback delivered, with the thread it ran on.
struct Result {
  bool success = false;
  std::vector<OrderRecord> orders;
  std::vector<PenRecord> pens;
  std::vector<TipRecord> tips;
  std::thread::id thread;
};

// Turns the parser's callback into a queue that the test thread can wait on. With block set, it
// also holds the parse thread inside the callback until Release.
class Recorder : public PlayFileParser {
 public:
  // The parse has to end here, not in the base destructor: by then the mutex and results used by
  // the callback would be gone.
  ~Recorder() override { StopParse(); }
  void OnParseFinished(bool success, std::vector<OrderRecord>& orders, std::vector<PenRecord>& pens,
                       std::vector<TipRecord>& tips) override {
    // block is set before StartParse and cleared only after WaitEntered, so this read needs no
    // lock. The inner scope gives the mutex back before it is taken again below; locking it twice
    // on one thread would hang.
    if (block) {
      std::unique_lock<std::mutex> lock(mutex_);
      entered = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !block; });
    }
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back({success, orders, pens, tips, std::this_thread::get_id()});
    changed_.notify_all();
  }
  // The next result, waiting for it.
  Result Next() {
    // Hands out results in arrival order, each once. After 30 seconds without one the test fails
    // and gets an empty Result, whose success is false, instead of reading past the end.
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return results_.size() > taken_; }));
    return results_.size() > taken_ ? results_[taken_++] : Result{};
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_.size();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    block = false;
    changed_.notify_all();
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered; });
  }

  bool block = false;
  bool entered = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result> results_;
  size_t taken_ = 0;
};

InkCommand Command(int page, int kind, int sender, int colour, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  InkCommand c = InkCommand::Make(page, kind, sender, colour, x1, y1, x2, y2);
  // The non-zero value shows which way a command went: 9 survives when the bytes are kept as
  // stored, while the trip through the legacy form gives 0.
  c.reserved = 9;  // anything the writer left there
  return c;
}

// One record of a v2 or v3 pen file: 4 bytes of time, then the 16 bytes of the command.
std::string Record20(uint32_t time, const InkCommand& c) {
  std::string r(20, '\0');
  std::memcpy(&r[0], &time, 4);
  std::memcpy(&r[4], &c, 16);
  return r;
}

// One record of a v1 pen file: 4 bytes of time, then the 12 bytes of the legacy command.
std::string Record16(uint32_t time, uint8_t flags, uint8_t page, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  LegacyInkCommand l;
  l.flags = flags;
  l.page = page;
  l.x1 = x1;
  l.y1 = y1;
  l.x2 = x2;
  l.y2 = y2;
  std::string r(16, '\0');
  std::memcpy(&r[0], &time, 4);
  std::memcpy(&r[4], &l, 12);
  return r;
}

// Next waits for the callback before the local parser is destroyed; otherwise its destructor could
// stop the parse before a result came.
Result Parse(const std::string& pen, const std::string& order) {
  Recorder parser;
  EXPECT_TRUE(parser.StartParse(pen, order));
  return parser.Next();
}

// Compares every byte, so reserved has to match too.
bool SameCommand(const InkCommand& a, const InkCommand& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The rows fit this reading of the flags: 0x20 is sender 1; 0x10 is kind 0 and wins over 0x08,
// which is kind 2, and neither means kind 1; 0x02 is colour 1 and wins over 0x04, which is colour
// 0, and neither means colour 2. So 0x3A, being 0x20 + 0x10 + 0x08 + 0x02, gives sender 1, kind 0,
// colour 1.
TEST(InkCommandForms, LegacyFlagsAndTheRoundTrip) {
  struct Case {
    uint8_t flags;
    int sender, kind, colour;
  } cases[] = {
      {0x3A, 1, 0, 1}, {0x00, 0, 1, 2}, {0x08, 0, 2, 2}, {0x04, 0, 1, 0}, {0x06, 0, 1, 1}, {0x24, 1, 1, 0},
  };
  for (const Case& c : cases) {
    LegacyInkCommand l;
    l.flags = c.flags;
    l.page = 7;
    l.x1 = 1;
    l.y1 = 2;
    l.x2 = 3;
    l.y2 = 65535;
    InkCommand ink = LegacyToInkCommand(l);
    EXPECT_EQ(ink.role(), c.sender) << int(c.flags);
    EXPECT_EQ(ink.penStatus(), c.kind) << int(c.flags);
    EXPECT_EQ(ink.color(), c.colour) << int(c.flags);
    EXPECT_EQ(ink.reserved, 0);
    EXPECT_EQ(ink.pageNum, 7);
    EXPECT_EQ(ink.y2, 65535);
  }
  // Kind 3 and colours above 2 have no legacy form.
  InkCommand back = LegacyToInkCommand(InkToLegacyCommand(Command(4, 3, 1, 6, 10, 20, 30, 40)));
  // Going through the legacy form loses detail: kind 3 comes back as 1, colour 6 as 2 and reserved
  // 9 as 0. Sender and page survive.
  EXPECT_EQ(back.reserved, 0);
  EXPECT_EQ(back.penStatus(), 1);
  EXPECT_EQ(back.color(), 2);
  EXPECT_EQ(back.role(), 1);
  EXPECT_EQ(back.pageNum, 4);
  // Kind 0 and colour 0 are written as explicit bits, 0x10 + 0x04. The next line is 0x20 + 0x08 +
  // 0x02.
  EXPECT_EQ(InkToLegacyCommand(Command(0, 0, 0, 0, 0, 0, 0, 0)).flags, 0x14);
  EXPECT_EQ(InkToLegacyCommand(Command(0, 2, 1, 1, 0, 0, 0, 0)).flags, 0x2A);
}

TEST(PlayFileParser, PenFilesOfEachVersion) {
  // The y factor is the recorded single-precision constant.
  float y_factor = 8.275862f;
  uint32_t bits;
  std::memcpy(&bits, &y_factor, 4);
  EXPECT_EQ(bits, 0x410469EEu);

  report_test::LogLines log("PlayFileParser.cpp");
  // Kind 3, colour 4 and reserved 9 are all changed by the legacy form, so this one command tells
  // v2 handling from v3 handling.
  const InkCommand pointer3 = Command(5, 3, 1, 4, 100, 100, 7598, 65535);
  // A length that is not a whole number of records costs a warning, not the parse. The v2 row
  // holds 60 bytes of records and 7 more: three records are read and the rest is dropped. The v1
  // row ends in two extra bytes, 34 in all against records of 16. The last row starts with v2, so
  // it is read as v2, and its 14 remaining bytes are less than one 20-byte record.
  struct Case {
    const char* what;
    std::string pen;
    size_t records;
    int length_warnings;
  } cases[] = {
      {"v3 header alone", "v3", 0, 0},
      {"v2 with 7 bytes left over", "v2" + Record20(1, pointer3) + Record20(2, pointer3) + Record20(3, pointer3) +
                                        std::string(7, 'x'),
       3, 1},
      {"v3 kept as stored", "v3" + Record20(40, pointer3), 1, 0},
      {"v1", Record16(70000, 0x3A, 2, 10, 20, 30, 40) + Record16(80000, 0x00, 3, 1, 2, 3, 4) + "v1", 2, 1},
      {"v1 whose first bytes are v2", "v2" + std::string(14, '\0'), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log keeps growing over the rows, so each row is measured by the difference.
    size_t warned_before = log.Starting("file have an error ! but can continue work").size();
    Result r = Parse(c.pen, "");
    EXPECT_TRUE(r.success);
    ASSERT_EQ(r.pens.size(), c.records);
    EXPECT_EQ(log.Starting("file have an error ! but can continue work").size() - warned_before,
              static_cast<size_t>(c.length_warnings));
  }
  // These totals cover the five rows only, so they have to be read before the packages are parsed
  // again below.
  EXPECT_EQ(log.Starting("pen file version v2").size(), 2u);
  EXPECT_EQ(log.Starting("pen file version v3").size(), 2u);
  EXPECT_EQ(log.Starting("pen file version v1").size(), 1u);

  // v2: normalised through the legacy form and scaled; far points stay at the edge.
  Result v2 = Parse(cases[1].pen, "");
  ASSERT_EQ(v2.pens.size(), 3u);
  const InkCommand& c = v2.pens[0].command;
  EXPECT_EQ(v2.pens[2].time, 3u);
  // x is multiplied by 8.625 and y by about 8.275862, then truncated: 100 becomes 862 from 862.5
  // and 827 from 827.58.
  EXPECT_EQ(c.x1, 862);
  EXPECT_EQ(c.y1, 827);
  EXPECT_EQ(c.x2, 65532);  // 7598 x 8.625 = 65532.75, truncated
  EXPECT_EQ(c.y2, 65535);  // past 16 bits: kept at the edge
  EXPECT_EQ(c.penStatus(), 1);
  EXPECT_EQ(c.color(), 2);
  EXPECT_EQ(c.role(), 1);
  EXPECT_EQ(c.pageNum, 5);
  EXPECT_EQ(c.reserved, 0);

  Result v3 = Parse(cases[2].pen, "");
  ASSERT_EQ(v3.pens.size(), 1u);
  EXPECT_EQ(v3.pens[0].time, 40u);
  // A v3 command gets neither the legacy trip nor the scaling, so even kind 3 and reserved 9 come
  // through.
  EXPECT_TRUE(SameCommand(v3.pens[0].command, pointer3));

  Result v1 = Parse(cases[3].pen, "");
  ASSERT_EQ(v1.pens.size(), 2u);
  EXPECT_EQ(v1.pens[0].time, 70000u);
  EXPECT_EQ(v1.pens[0].command.role(), 1);
  EXPECT_EQ(v1.pens[0].command.penStatus(), 0);
  EXPECT_EQ(v1.pens[0].command.color(), 1);
  EXPECT_EQ(v1.pens[0].command.pageNum, 2);
  EXPECT_EQ(v1.pens[0].command.x1, 10);  // not scaled
  EXPECT_EQ(v1.pens[0].command.y2, 40);
  EXPECT_EQ(v1.pens[1].command.penStatus(), 1);
  EXPECT_EQ(v1.pens[1].command.color(), 2);
}

// A line is a time, a space, a second field, a space and a JSON object; the second field is not
// reported. A line that can't be used is dropped while the parse still succeeds.
TEST(PlayFileParser, OrderLines) {
  struct Case {
    const char* what;
    std::string line;
    int orders, tips;
    OrderRecord expected;
  };
  // Builds the expected record. Keys absent from a line read as -1 for idx and pageid, 0 for
  // stepid and rotation, and empty for the texts.
  auto order = [](int idx, int pageid, int stepid, int time, std::string url, int rotation, std::string action = "",
                  std::string message = "") {
    OrderRecord o;
    o.idx = idx;
    o.pageid = pageid;
    o.stepid = stepid;
    o.time = time;
    o.url = url;
    o.rotation = rotation;
    o.action = action;
    o.message = message;
    return o;
  };
  const std::string line201 =
      "100 7 {\"MsgType\":201,\"idx\":3,\"pageid\":7,\"stepid\":2,\"url\":\"p.png\",\"rot\":90}";
  // Where several keys compete, rotate_direction wins over rot, and rot over Direction; a
  // non-empty URL wins over url. In the SinkID row its 5 becomes idx, and both the idx and the
  // pageid of the line are ignored. The time is read from the leading digits, so 12ms is 12, and
  // abc or -5 is 0, but a number too large for 32 bits drops the line.
  Case cases[] = {
      {"201", line201 + "\r\n", 1, 0, order(3, 7, 2, 100, "p.png", 90)},
      {"201 without CR LF", line201, 1, 0, order(3, 7, 2, 100, "p.png", 90)},
      {"rotation keys", "5 x {\"MsgType\":102,\"Direction\":1,\"rotate_direction\":2,\"rot\":3}\r\n", 1, 0,
       order(-1, -1, 0, 5, "", 2)},
      {"Direction below rot", "5 x {\"MsgType\":106,\"Direction\":1,\"rot\":3}\r\n", 1, 0, order(-1, -1, 0, 5, "", 3)},
      {"SinkID", "9 x {\"MsgType\":2,\"SinkID\":5,\"idx\":8,\"pageid\":4}\r\n", 1, 0, order(5, -1, 0, 9, "", 0)},
      {"URL over url", "1 x {\"MsgType\":1,\"URL\":\"a\",\"url\":\"b\"}\r\n", 1, 0, order(-1, -1, 0, 1, "a", 0)},
      {"empty URL", "1 x {\"MsgType\":203,\"URL\":\"\",\"url\":\"b\"}\r\n", 1, 0, order(-1, -1, 0, 1, "b", 0)},
      {"action and message", "2 x {\"MsgType\":202,\"action\":\"goto\",\"message\":\"m\",\"URL\":null}\r\n", 1, 0,
       order(-1, -1, 0, 2, "", 0, "goto", "m")},
      {"tip", "3000 x {\"MsgType\":113,\"text\":\"讲到这里\"}\r\n", 0, 1, {}},
      {"time without digits", "abc x {\"MsgType\":201}\r\n", 1, 0, order(-1, -1, 0, 0, "", 0)},
      {"negative time", "-5 x {\"MsgType\":201}\r\n", 1, 0, order(-1, -1, 0, 0, "", 0)},
      {"leading digits", "12ms x {\"MsgType\":201}\r\n", 1, 0, order(-1, -1, 0, 12, "", 0)},
      {"wrong types count as absent",
       "4 x {\"MsgType\":201,\"idx\":\"3\",\"pageid\":1e12,\"stepid\":2.5,\"url\":5,\"rot\":\"90\",\"action\":[]}\r\n",
       1, 0, order(-1, -1, 0, 4, "", 0)},
      {"one space", "100 {\"MsgType\":201}\r\n", 0, 0, {}},
      {"no space", "100\r\n", 0, 0, {}},
      {"not JSON", "100 x {\"MsgType\":201\r\n", 0, 0, {}},
      {"not an object", "100 x [201]\r\n", 0, 0, {}},
      {"MsgType as text", "100 x {\"MsgType\":\"201\"}\r\n", 0, 0, {}},
      {"other MsgType", "100 x {\"MsgType\":9}\r\n", 0, 0, {}},
      {"time past 32 bits", "99999999999 x {\"MsgType\":201}\r\n", 0, 0, {}},
      {"empty", "\r\n\r\n", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A bare v3 mark is a valid pen file without records, so the order line alone decides the
    // outcome.
    Result r = Parse("v3", c.line);
    EXPECT_TRUE(r.success);
    ASSERT_EQ(r.orders.size(), static_cast<size_t>(c.orders));
    ASSERT_EQ(r.tips.size(), static_cast<size_t>(c.tips));
    if (c.orders) {
      const OrderRecord& o = r.orders[0];
      EXPECT_EQ(o.idx, c.expected.idx);
      EXPECT_EQ(o.pageid, c.expected.pageid);
      EXPECT_EQ(o.stepid, c.expected.stepid);
      EXPECT_EQ(o.time, c.expected.time);
      EXPECT_EQ(o.url, c.expected.url);
      EXPECT_EQ(o.rotation, c.expected.rotation);
      EXPECT_EQ(o.action, c.expected.action);
      EXPECT_EQ(o.message, c.expected.message);
      EXPECT_EQ(o.pic_path, "");
    }
  }

  // Several lines keep file order; tips are logged.
  report_test::LogLines log("PlayFileParser.cpp");
  // The broken third line must not stop the ones after it, and the last line has no line end.
  Result r = Parse("v3", "10 a {\"MsgType\":113,\"text\":\"一\"}\r\n20 a {\"MsgType\":201,\"idx\":1}\r\nbroken\r\n"
                         "30 a {\"MsgType\":113,\"text\":\"二\"}\r\n40 a {\"MsgType\":1,\"SinkID\":2}");
  ASSERT_EQ(r.tips.size(), 2u);
  EXPECT_EQ(r.tips[0].text, "一");
  EXPECT_EQ(r.tips[0].time, 10);
  EXPECT_EQ(r.tips[1].text, "二");
  EXPECT_EQ(r.tips[1].time, 30);
  ASSERT_EQ(r.orders.size(), 2u);
  EXPECT_EQ(r.orders[0].idx, 1);
  EXPECT_EQ(r.orders[1].idx, 2);
  EXPECT_EQ(r.orders[1].time, 40);
  ASSERT_EQ(log.Starting("tip:ts=").size(), 2u);
  EXPECT_EQ(log.Starting("tip:ts=")[0].second, "tip:ts=10 ,text=一");
}

// An entry is chosen when its name contains pen or order in lower case, wherever that stands. The
// order entry may be missing, but a pen entry under two bytes fails the package, and then the
// orders are not delivered either.
TEST(PlayFileParser, PackagesChooseTheirEntriesByName) {
  testing_support::TempDataRoot root;
  const std::string pen = "v3" + Record20(7, Command(1, 1, 1, 1, 1, 2, 3, 4));
  const std::string order = "10 1 {\"MsgType\":201,\"idx\":4}\r\n";
  auto package = [&](const std::string& name, const std::vector<ZipEntry>& entries) {
    std::string path = root.path() + "/" + name;
    EXPECT_TRUE(testing_support::WriteZip(path, entries));
    return path;
  };
  struct Case {
    const char* what;
    std::string path;
    bool success;
    size_t pens, orders;
  } cases[] = {
      {"both", package("a.zip", {{"note/123_pen.dat", pen}, {"note/123_order.txt", order}}), true, 1, 1},
      {"later match wins", package("b.zip", {{"pen1", "v3"}, {"order", order}, {"pen2", pen}}), true, 1, 1},
      {"no order entry", package("c.zip", {{"PenData_pen", pen}}), true, 1, 0},
      {"no pen entry", package("d.zip", {{"x_order.txt", order}}), false, 0, 0},
      {"Pen is not pen", package("e.zip", {{"Pen.dat", pen}, {"order", order}}), false, 0, 0},
      {"pen of one byte", package("f.zip", {{"pen", "v"}, {"order", order}}), false, 0, 0},
      {"empty pen entry", package("g.zip", {{"pen", ""}, {"order", order}}), false, 0, 0},
      {"not a zip", [&] {
         std::string p = root.path() + "/h.zip";
         FILE* f = fopen(p.c_str(), "wb");
         fputs("PK not really", f);
         fclose(f);
         return p;
       }(),
       false, 0, 0},
      {"missing", root.path() + "/none.zip", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder parser;
    // Failures arrive through the callback as well, even for a path that does not exist, so Next
    // can be used for every row.
    parser.ParsePackage(c.path);
    Result r = parser.Next();
    EXPECT_EQ(r.success, c.success);
    EXPECT_EQ(r.pens.size(), c.pens);
    EXPECT_EQ(r.orders.size(), c.orders);
    EXPECT_NE(r.thread, std::this_thread::get_id());
  }
}

TEST(PlayFileParser, StopParseWaitsForACallbackInProgressAndNoneComesAfter) {
  Recorder parser;
  parser.block = true;
  ASSERT_TRUE(parser.StartParse("v3", ""));
  ASSERT_TRUE(parser.WaitEntered());
  // StopParse blocks while the callback is held, so it runs on its own thread and leaves this one
  // free to call Release.
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    parser.StopParse();
    stopped = true;
  });
  // The stopper is held by the callback, which the parse thread is still in.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(stopped.load());
  parser.Release();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  // The callback that was held still delivers its result, and it is the only one.
  EXPECT_EQ(parser.count(), 1u);

  // A long parse stopped at once: whatever it had done, nothing arrives
  // after StopParse, and the parser works on afterwards.
  std::string big = "v3";
  // About 4 MB of records, meant to keep the parse running when the stop arrives.
  for (int i = 0; i < 200000; ++i) big += Record20(i, Command(0, 1, 0, 0, 1, 1, 2, 2));
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(parser.StartParse(big, ""));
    parser.StopParse();
  }
  // Each stopped round may or may not have delivered its result, so the count is taken as it
  // stands instead of being assumed.
  size_t after_stops = parser.count();
  ASSERT_TRUE(parser.StartParse("v3" + Record20(1, Command(0, 1, 0, 0, 1, 1, 2, 2)), ""));
  parser.StopParse();
  // The same holds for this parse: it adds one result if it finished before the stop and none
  // otherwise.
  EXPECT_LE(parser.count(), after_stops + 1);

  // Destroying a parser with parses running joins them (the sanitizer
  // would see a callback into a destroyed object).
  for (int round = 0; round < 5; ++round) {
    auto* p = new Recorder();
    ASSERT_TRUE(p->StartParse(big, "1 x {\"MsgType\":201}\r\n"));
    // A second parse is accepted although the first may still be running; the delete then has to
    // end both.
    ASSERT_TRUE(p->StartParse(big, ""));
    delete p;
  }
}

TEST(PlayFileParser, ARecordingOfTheZoneLayerParsesWhole) {
  testing_support::TempDataRoot root;
  Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
  settings.record_dir = root.path() + "/record";
  // The directory has to be set before Start, so that the recording lands in this test's own
  // folder.
  Kavmo::SetSdkSettings(settings);
  Kavmo::ITvrMediaRecord* recorder = Kavmo::get_media_record();
  // The classroom's start begins the recording.
  ASSERT_EQ(recorder->Start(L"C-parse"), 0);
  std::vector<InkCommand> segments;
  std::vector<std::string> messages;
  for (int i = 0; i < 50; ++i) {
    // The kinds run from 1 to 3 and the colours from 0 to 6, which includes values the legacy form
    // can't hold. The byte comparison below therefore passes only if the recording is read back as
    // stored.
    segments.push_back(Command(i % 3, 1 + i % 3, i % 2, i % 7, static_cast<uint16_t>(i), 2, 3, 4));
    ASSERT_EQ(recorder->RecordData(&segments.back()), 0);
    messages.push_back("{\"MsgType\":201,\"idx\":" + std::to_string(i) + ",\"pageid\":" + std::to_string(i + 100) +
                       ",\"stepid\":0,\"url\":\"https://cdn/p" + std::to_string(i) + ".png\"}");
    ASSERT_EQ(recorder->RecordMessage(messages.back().data(), static_cast<int>(messages.back().size())), 0);
    std::string tip = "{\"MsgType\":113,\"text\":\"第" + std::to_string(i) + "条\"}";
    ASSERT_EQ(recorder->RecordMessage(tip.data(), static_cast<int>(tip.size())), 0);
  }
  // The recorder is not stopped, so the flush has to bring everything to the files before they are
  // read.
  recorder->Flush();
  char order_path[1024] = {0};
  recorder->GetRecordPath(order_path, sizeof order_path);
  std::string pen_path = order_path;
  // The recorder names only its order file; the pen file lies beside it under the same name, with
  // .pen at the end.
  pen_path.replace(pen_path.rfind(".order"), std::string::npos, ".pen");
  std::string package = root.path() + "/note.zip";
  ASSERT_TRUE(testing_support::WriteZip(package, {{"lesson_order.txt", testing_support::ReadFileBytes(order_path)},
                                                  {"lesson_pen.dat", testing_support::ReadFileBytes(pen_path)}}));

  Recorder parser;
  parser.ParsePackage(package);
  Result r = parser.Next();
  ASSERT_TRUE(r.success);
  // Each of the 50 rounds wrote one segment, one order and one tip, so all three counts have to
  // agree.
  ASSERT_EQ(r.pens.size(), segments.size());
  ASSERT_EQ(r.orders.size(), messages.size());
  ASSERT_EQ(r.tips.size(), messages.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    EXPECT_TRUE(SameCommand(r.pens[i].command, segments[i])) << i;
    if (i) {
      // Record times come from the running recorder, so only their order can be checked, not their
      // values.
      EXPECT_GE(r.pens[i].time, r.pens[i - 1].time);
    }
    EXPECT_EQ(r.orders[i].idx, static_cast<int>(i));
    EXPECT_EQ(r.orders[i].pageid, static_cast<int>(i) + 100);
    EXPECT_EQ(r.orders[i].url, "https://cdn/p" + std::to_string(i) + ".png");
    EXPECT_EQ(r.tips[i].text, "第" + std::to_string(i) + "条");
  }
}

}  // namespace
