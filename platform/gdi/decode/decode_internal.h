// What the format readers share.
#pragma once

#include "picture_decode.h"

namespace picture {

// False with the reason when a picture of width x height with 'frames'
// canvases may not be held.
bool CheckSize(int64_t width, int64_t height, uint64_t frames, const Limits& limits, std::string* error);

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace picture
