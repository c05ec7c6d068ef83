// The zone protocol's framing, shared by the SDK and the stand-in's zone
// server (see platform/kavmo/README.md). Header-only so the server needs
// nothing of the SDK's library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace kavmo_wire {

// A frame is a 4-byte little-endian length of what follows, a type byte and
// the body. Frames past this size are a protocol error.
constexpr uint32_t kMaxFrame = 1u << 20;

enum Type : uint8_t {
  // client to server
  kJoin = 0x01,
  kLeave = 0x02,
  kMessage = 0x03,
  kInk = 0x04,
  kMic = 0x05,
  kVideo = 0x06,
  kFrame = 0x07,
  kPing = 0x08,
  // server to client
  kJoined = 0x81,
  kRefused = 0x82,
  kMemberJoined = 0x83,
  kMemberLeft = 0x84,
  kMessageFrom = 0x85,
  kInkFrom = 0x86,
  kMicOf = 0x87,
  kVideoOf = 0x88,
  kFrameFrom = 0x89,
  kKick = 0x8A,
  kWarning = 0x8B,
  kError = 0x8C,
  kPong = 0x8D,
};

class Writer {
 public:
  explicit Writer(uint8_t type) { out_.assign(4, '\0'); out_.push_back(static_cast<char>(type)); }
  Writer& U8(uint8_t v) { out_.push_back(static_cast<char>(v)); return *this; }
  Writer& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Writer& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Writer& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  // A text of at most 65535 bytes with its 16-bit length; longer is cut.
  Writer& Str(const std::string& s) {
    size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    U16(static_cast<uint16_t>(n));
    out_.append(s.data(), n);
    return *this;
  }
  Writer& Bytes(const void* data, size_t n) { out_.append(static_cast<const char*>(data), n); return *this; }
  // The finished frame with its length filled in.
  std::string Done() {
    uint32_t n = static_cast<uint32_t>(out_.size() - 4);
    for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out_;
  }

 private:
  std::string out_;
};

// Reads a frame's body; every read past the end fails and sticks.
class Reader {
 public:
  Reader(const char* data, size_t size) : p_(reinterpret_cast<const uint8_t*>(data)), left_(size) {}
  bool ok() const { return ok_; }
  uint8_t U8() { return Need(1) ? Take(1)[0] : 0; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    const uint8_t* b = Take(2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint32_t U32() {
    uint32_t lo = U16();
    uint32_t hi = U16();
    return lo | (hi << 16);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string Str() {
    uint16_t n = U16();
    if (!Need(n)) return std::string();
    return std::string(reinterpret_cast<const char*>(Take(n)), n);
  }
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(p_), left_);
    p_ += left_;
    left_ = 0;
    return s;
  }
  size_t left() const { return left_; }

 private:
  bool Need(size_t n) {
    if (ok_ && left_ >= n) return true;
    ok_ = false;
    return false;
  }
  const uint8_t* Take(size_t n) {
    const uint8_t* b = p_;
    p_ += n;
    left_ -= n;
    return b;
  }
  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

// Splits complete frames off the front of a receive buffer.
// Returns 1 with type and body set, 0 when more bytes are needed, -1 on a
// frame that is empty or too large.
inline int NextFrame(std::string* buffer, uint8_t* type, std::string* body) {
  if (buffer->size() < 4) return 0;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>((*buffer)[i])) << (8 * i);
  if (n == 0 || n > kMaxFrame) return -1;
  if (buffer->size() < 4 + static_cast<size_t>(n)) return 0;
  *type = static_cast<uint8_t>((*buffer)[4]);
  body->assign(*buffer, 5, n - 1);
  buffer->erase(0, 4 + static_cast<size_t>(n));
  return 1;
}

}  // namespace kavmo_wire
