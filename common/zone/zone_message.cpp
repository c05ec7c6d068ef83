/*
 * Packs a zone message into one flat block and reads it back by the same fixed byte offsets, so a
 * layout change must reach writer and readers together.
 */
#include "common/zone/zone_message.h"

#include <cstdlib>
#include <cstring>

void* NewZoneMessageRecord(int sender, int receiver, uint8_t flag, const char* data, size_t length) {
  // Null data is accepted only with length 0.
  if (length > kZoneMessageMax || (length && !data)) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(std::calloc(1, ZoneMessageBlockSize(length)));
  if (!block) return nullptr;
  int32_t s = sender, r = receiver;
  uint32_t n = static_cast<uint32_t>(length);
  std::memcpy(block, &s, 4);
  std::memcpy(block + 4, &r, 4);
  block[8] = flag;
  // For 1100 bytes, 1027 go at 9 to 1035, right up to the length field, and 73 at 1040.
  size_t head = length < kZoneMessageArea ? length : kZoneMessageArea;
  if (head) std::memcpy(block + 9, data, head);
  std::memcpy(block + 1036, &n, 4);
  if (length > head) std::memcpy(block + kZoneMessageSize, data + head, length - head);
  return block;
}

std::string ZoneMessageText(const void* record) {
  if (!record) return std::string();
  const unsigned char* block = static_cast<const unsigned char*>(record);
  uint32_t n;
  std::memcpy(&n, block + 1036, 4);
  // A length above the maximum reads as empty text.
  if (n > kZoneMessageMax) n = 0;
  size_t head = n < kZoneMessageArea ? n : kZoneMessageArea;
  std::string text(reinterpret_cast<const char*>(block + 9), head);
  if (n > head) text.append(reinterpret_cast<const char*>(block + kZoneMessageSize), n - head);
  return text;
}

int ZoneMessageSender(const void* record) {
  // A null record gives 0.
  int32_t s = 0;
  if (record) std::memcpy(&s, record, 4);
  return s;
}
