// Where a virtual member function sits in its class's table, so a test can
// hold an interface to the slot order its callers are built against.
#pragma once

#include <cstddef>
#include <cstring>

namespace testing_support {

// Itanium ABI: a pointer to a virtual member holds its offset + 1.
template <class F>
std::ptrdiff_t VirtualSlot(F f) {
  std::ptrdiff_t raw;
  static_assert(sizeof(f) >= sizeof(raw));
  std::memcpy(&raw, &f, sizeof(raw));
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace testing_support
