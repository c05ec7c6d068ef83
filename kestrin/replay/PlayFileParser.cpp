/*
 * Turns the two recordings of a note package, pen strokes in binary and page events as text lines,
 * into lists of timed records. ParsePackage unpacks in memory and hands the chosen bytes to
 * StartParse, which gives each parse its own Work and thread; Run then reads the pen bytes, next
 * the order lines, and delivers through OnParseFinished. The list of Works is guarded by
 * works_lock_, while a parse thread and its callers signal each other through two atomic flags.
 * Cancelling is cooperative: the loops poll the flag, and a parse that sees it set ends without a
 * callback.
 */
#include "replay/PlayFileParser.h"

#include <glog/logging.h>
#include <json/json.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "UIlib.h"
#include "common/JsonRead.h"

InkCommand LegacyToInkCommand(const LegacyInkCommand& legacy) {
  // The bits are tested in a fixed order: 0x10 wins over 0x08 and 0x02 over 0x04, and with neither
  // bit set the kind is 1 and the colour 2. Flags 0x2A (0x20, 0x08, 0x02) give sender 1, kind 2,
  // colour 1.
  int kind = (legacy.flags & 0x10) ? 0 : (legacy.flags & 0x08) ? 2 : 1;
  int colour = (legacy.flags & 0x02) ? 1 : (legacy.flags & 0x04) ? 0 : 2;
  int sender = (legacy.flags & 0x20) ? 1 : 0;
  return InkCommand::Make(legacy.page, kind, sender, colour, legacy.x1, legacy.y1, legacy.x2, legacy.y2);
}

LegacyInkCommand InkToLegacyCommand(const InkCommand& command) {
  LegacyInkCommand l;
  uint8_t flags = 0;
  // The legacy form carries only teacher and student: any other sender
  // field reads as the student, as its lowest bit says.
  if (command.role() & 1) flags |= 0x20;
  // Kinds other than 0 and 2 and colours other than 0 and 1 set no bit, so converting back yields
  // kind 1 and colour 2 for them.
  if (command.penStatus() == 0) flags |= 0x10;
  if (command.penStatus() == 2) flags |= 0x08;
  if (command.color() == 0) flags |= 0x04;
  if (command.color() == 1) flags |= 0x02;
  l.flags = flags;
  l.page = command.pageNum;
  l.x1 = command.x1;
  l.y1 = command.y1;
  l.x2 = command.x2;
  l.y2 = command.y2;
  return l;
}

namespace {

constexpr size_t kCancelCheckEvery = 4096;

// Version 2 points are in a smaller space; the products are made in single
// precision as recorded and truncated. A point too far out for 16 bits is
// damage: it stays at the edge instead of wrapping across the page.
uint16_t Scale(uint16_t v, float factor) {
  float product = static_cast<float>(v) * factor;
  // With factor 8.625, 1000 becomes 8625, while 8000 becomes 69000 and is held at 65535. The
  // largest product, about 565239, still fits an int32, so the limit can be applied after the
  // cast.
  int32_t truncated = static_cast<int32_t>(product);
  return static_cast<uint16_t>(std::min<int32_t>(truncated, std::numeric_limits<uint16_t>::max()));
}

uint32_t ReadU32(const char* p) {
  // Copied rather than cast: version 2 and 3 records follow a 2-byte mark, so p need not be
  // aligned.
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Leading decimal digits; false when there are more than an int32 holds.
bool LeadingNumber(const std::string& text, int32_t* out) {
  // Text without leading digits gives 0 and true; "15x" gives 15. Testing after every digit keeps
  // v far inside the int64 range however long the text is.
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int32_t>::max()) return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}

// A member that is present with another type counts as absent.
void ReadText(const Json::Value& object, const char* key, std::string* out) {
  std::string v;
  if (json_read::Has(object, key) && json_read::Text(object, key, &v)) *out = v;
}

// An absent member leaves *out as it was, so defaults such as -1 for a page id survive.
void ReadInt(const Json::Value& object, const char* key, int32_t* out) {
  int v = 0;
  if (json_read::Has(object, key) && json_read::Int(object, key, &v)) *out = v;
}

// Needs at least 2 bytes, which Run checks first. False means cancelled, not damaged.
bool ParsePen(const std::string& pen, std::vector<PenRecord>* records, const std::atomic<bool>& cancelled) {
  const size_t length = pen.size();
  const char* data = pen.data();
  int version = 1;
  if (pen[0] == 'v' && pen[1] == '2') version = 2;
  if (pen[0] == 'v' && pen[1] == '3') version = 3;
  const size_t header = version == 1 ? 0 : 2;
  // A record is a 4-byte time plus a command of 12 bytes in version 1 and 16 in the others. A
  // version 3 file of 50 bytes has 48 after its mark: 2 records, and 8 left-over bytes that the
  // division drops.
  const size_t record_size = version == 1 ? 16 : 20;
  LOG(WARNING) << "pen file version v" << version;
  if ((length - header) % record_size != 0) LOG(WARNING) << "file have an error ! but can continue work";
  const size_t count = (length - header) / record_size;
  records->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (i % kCancelCheckEvery == 0 && cancelled.load()) return false;
    const char* r = data + header + i * record_size;
    PenRecord record;
    record.time = ReadU32(r);
    if (version == 1) {
      LegacyInkCommand legacy;
      std::memcpy(&legacy, r + 4, sizeof legacy);
      record.command = LegacyToInkCommand(legacy);
    } else {
      std::memcpy(&record.command, r + 4, sizeof record.command);
      if (version == 2) {
        InkCommand& c = record.command;
        // The round trip reduces the command to what the legacy form can express: one sender bit,
        // kinds 0 to 2 and colours 0 to 2.
        c = LegacyToInkCommand(InkToLegacyCommand(c));
        c.x1 = Scale(c.x1, 8.625f);
        c.x2 = Scale(c.x2, 8.625f);
        c.y1 = Scale(c.y1, 8.275862f);
        c.y2 = Scale(c.y2, 8.275862f);
      }
    }
    records->push_back(record);
  }
  return true;
}

// One reader for a whole order file: a reader per line costs more than
// the line's parse.
std::unique_ptr<Json::CharReader> MakeReader() {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

void ParseOrderLine(Json::CharReader* reader, const std::string& line, std::vector<OrderRecord>* orders,
                    std::vector<TipRecord>* tips) {
  size_t first = line.find(' ');
  if (first == std::string::npos) return;
  size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) return;
  const std::string time_text = line.substr(0, first);
  Json::Value json;
  const char* begin = line.data() + second + 1;
  std::string errors;
  if (!reader->parse(begin, line.data() + line.size(), &json, &errors) || !json.isObject()) return;
  int type = 0;
  ReadInt(json, "MsgType", &type);
  int32_t time = 0;
  if (!LeadingNumber(time_text, &time)) return;

  if (type == 113) {
    TipRecord tip;
    tip.time = time;
    ReadText(json, "text", &tip.text);
    LOG(INFO) << "tip:ts=" << tip.time << " ,text=" << tip.text;
    tips->push_back(std::move(tip));
    return;
  }
  const bool page_fields = type == 102 || type == 106 || type == 201;
  const bool sink_field = type == 1 || type == 2 || type == 202 || type == 203;
  // This also drops a line without a MsgType, whose type stays 0.
  if (!page_fields && !sink_field) return;
  OrderRecord order;
  order.time = time;
  ReadText(json, "URL", &order.url);
  ReadText(json, "action", &order.action);
  ReadText(json, "message", &order.message);
  if (order.url.empty()) ReadText(json, "url", &order.url);
  if (page_fields) {
    ReadInt(json, "idx", &order.idx);
    ReadInt(json, "pageid", &order.pageid);
    ReadInt(json, "stepid", &order.stepid);
  } else {
    ReadInt(json, "SinkID", &order.idx);
  }
  // In ascending key order, so the last of these that is present wins.
  for (const char* key : {"Direction", "rot", "rotate_direction"}) ReadInt(json, key, &order.rotation);
  orders->push_back(std::move(order));
}

bool ParseOrder(const std::string& order, std::vector<OrderRecord>* orders, std::vector<TipRecord>* tips,
                const std::atomic<bool>& cancelled) {
  std::unique_ptr<Json::CharReader> reader = MakeReader();
  size_t start = 0;
  size_t lines = 0;
  while (start < order.size()) {
    if (++lines % 256 == 0 && cancelled.load()) return false;
    size_t end = order.find("\r\n", start);
    // A recording cut short before its last CR LF still has that event.
    size_t stop = end == std::string::npos ? order.size() : end;
    ParseOrderLine(reader.get(), order.substr(start, stop - start), orders, tips);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return true;
}

}  // namespace

// Each Work lives on the heap so that the address its thread holds stays fixed while the vector
// moves its pointers. The thread must be joined before its Work is destroyed, since destroying a
// joinable std::thread terminates the process.
struct PlayFileParser::Work {
  std::string pen;
  std::string order;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> done{false};
  std::thread thread;
};

PlayFileParser::PlayFileParser() = default;

PlayFileParser::~PlayFileParser() { StopParse(); }

void PlayFileParser::PickEntries(const std::vector<std::pair<std::wstring, std::vector<unsigned char>>>& entries,
                                 std::string* pen, std::string* order) {
  pen->clear();
  order->clear();
  for (const auto& entry : entries) {
    // A name containing both words counts as pen, and a later match replaces an earlier one.
    if (entry.first.find(L"pen") != std::wstring::npos)
      pen->assign(entry.second.begin(), entry.second.end());
    else if (entry.first.find(L"order") != std::wstring::npos)
      order->assign(entry.second.begin(), entry.second.end());
  }
}

void PlayFileParser::ParsePackage(const std::string& path) {
  std::string pen, order;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<std::pair<std::wstring, std::vector<unsigned char>>> entries;
  // A file that cannot be opened leaves no entries, but the parse still starts: Run finds the pen
  // text too short and reports false.
  if (!in.is_open() ||
      !DuiLib::CRenderEngine::UnZipFile2Buffer(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &entries)) {
    LOG(WARNING) << "note package does not open: " << path;
  }
  bytes.clear();
  bytes.shrink_to_fit();
  PickEntries(entries, &pen, &order);
  entries.clear();
  if (!StartParse(pen, order)) {
    std::vector<OrderRecord> orders;
    std::vector<PenRecord> pens;
    std::vector<TipRecord> tips;
    OnParseFinished(false, orders, pens, tips);
  }
}

bool PlayFileParser::StartParse(const std::string& pen, const std::string& order) {
  // Held until the new Work is listed, so StopParse cannot slip in after the thread starts and
  // miss it.
  std::lock_guard<std::mutex> lock(works_lock_);
  // Threads of parses that have ended are joined here, so they never pile up.
  for (auto it = works_.begin(); it != works_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = works_.erase(it);
    } else {
      ++it;
    }
  }
  auto work = std::make_unique<Work>();
  work->pen = pen;
  work->order = order;
  Work* raw = work.get();
  try {
    work->thread = std::thread([this, raw] { Run(raw); });
  } catch (const std::system_error& e) {
    LOG(ERROR) << "parse thread cannot start: " << e.what();
    return false;
  }
  works_.push_back(std::move(work));
  return true;
}

// Must not be called from OnParseFinished, as a thread cannot join itself. The joins run outside
// the lock so that a callback still running can enter StartParse, and every flag is set before the
// first join so that the parses wind down together.
void PlayFileParser::StopParse() {
  std::vector<std::unique_ptr<Work>> works;
  {
    std::lock_guard<std::mutex> lock(works_lock_);
    works.swap(works_);
  }
  for (auto& work : works) work->cancelled.store(true);
  for (auto& work : works) work->thread.join();
}

void PlayFileParser::Run(Work* work) {
  std::vector<OrderRecord> orders;
  std::vector<PenRecord> pens;
  std::vector<TipRecord> tips;
  bool success = work->pen.size() >= 2;
  bool finished = true;
  if (success) {
    finished = ParsePen(work->pen, &pens, work->cancelled) &&
               ParseOrder(work->order, &orders, &tips, work->cancelled);
  } else {
    LOG(WARNING) << "pen file too short: " << work->pen.size() << " bytes";
  }
  if (finished && !work->cancelled.load()) OnParseFinished(success, orders, pens, tips);
  // Set last: from here on StartParse may join this thread and destroy the Work.
  work->done.store(true);
}
