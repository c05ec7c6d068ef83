// Reads a lesson's note package (a zip with the pen file and the order file)
// into timed ink commands, page events and tips. Both replay windows derive
// from it and get the lists through OnParseFinished, on the parse thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "whiteboard/InkCommand.h"

// The command form of version 1 pen files.
struct LegacyInkCommand {
  uint8_t flags = 0;  // 0x20 student, 0x10 kind 0, 0x08 kind 2, 0x02 colour 1, 0x04 colour 0
  uint8_t page = 0;
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint8_t unread[2] = {0, 0};
};
static_assert(sizeof(LegacyInkCommand) == 12, "LegacyInkCommand is 12 bytes in the file");

InkCommand LegacyToInkCommand(const LegacyInkCommand& legacy);
LegacyInkCommand InkToLegacyCommand(const InkCommand& command);

struct PenRecord {
  uint32_t time = 0;  // ms from the start of the lesson audio
  InkCommand command;
};

// One page event.
struct OrderRecord {
  int32_t idx = -1;
  int32_t pageid = -1;
  int32_t stepid = 0;
  int32_t time = 0;  // ms
  std::string url;
  int32_t rotation = 0;
  std::string action;
  std::string pic_path;  // never written by the parser: the player keeps the local picture here
  std::string message;
};

struct TipRecord {
  std::string text;  // UTF-8
  int32_t time = 0;  // ms
};

class PlayFileParser {
 public:
  PlayFileParser();
  // Cancels and joins running parses. A derived class whose callback uses
  // its own members calls StopParse() first in its own destructor.
  virtual ~PlayFileParser();

  // Called once per parse, on the parse thread, unless the parse was
  // cancelled. `success` is false when the package did not open or held
  // fewer than 2 bytes of pen file. The lists are the thread's own: copy
  // what is kept before returning.
  virtual void OnParseFinished(bool success, std::vector<OrderRecord>& orders, std::vector<PenRecord>& pens,
                               std::vector<TipRecord>& tips) = 0;

  // Unpacks the package at `path` (UTF-8) in memory and parses its "pen"
  // and "order" entries. The outcome arrives only through the callback;
  // only when no thread can be started is it called here, with false.
  void ParsePackage(const std::string& path);
  // Starts an independent parse of copies of the two texts on a new
  // thread; false when no thread could be started.
  bool StartParse(const std::string& pen, const std::string& order);
  // Cancels running parses and waits for their threads: no callback comes
  // after it returns. Later parses may be started again.
  void StopParse();

  // The pen and order bytes of a package's entries, chosen by name.
  static void PickEntries(const std::vector<std::pair<std::wstring, std::vector<unsigned char>>>& entries,
                          std::string* pen, std::string* order);

 private:
  struct Work;
  void Run(Work* work);

  std::mutex works_lock_;
  std::vector<std::unique_ptr<Work>> works_;
};
