// The block an outside host shares with pelloq under the name
// "tavrin_share_memory". The host fills everything before it starts pelloq;
// pelloq only ever writes `status`. Texts are UTF-16LE and may fill their
// field without a terminating zero, so they are read bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kavmo {

struct ShareMemoryBlock {
  static constexpr const wchar_t* kName = L"tavrin_share_memory";

  char16_t upload_url[512];
  char16_t working_folder[512];
  char16_t liveness_event[32];
  char16_t wakeup_event[32];
  int32_t environment;   // 1 rd, 2 qa, 3 pd
  uint32_t user_id;
  int32_t status;        // 1 nothing left to upload, 0 pending
  int32_t stop_request;  // non-zero stops the uploads
};

static_assert(sizeof(ShareMemoryBlock) == 2192, "the host's layout");
static_assert(offsetof(ShareMemoryBlock, working_folder) == 1024, "the host's layout");
static_assert(offsetof(ShareMemoryBlock, liveness_event) == 2048, "the host's layout");
static_assert(offsetof(ShareMemoryBlock, wakeup_event) == 2112, "the host's layout");
static_assert(offsetof(ShareMemoryBlock, environment) == 2176, "the host's layout");
static_assert(offsetof(ShareMemoryBlock, user_id) == 2180, "the host's layout");
static_assert(offsetof(ShareMemoryBlock, status) == 2184, "the host's layout");
static_assert(offsetof(ShareMemoryBlock, stop_request) == 2188, "the host's layout");

// The text up to its first zero or the end of the field; a lone surrogate
// becomes U+FFFD.
template <size_t N>
std::wstring BlockText(const char16_t (&field)[N]);
std::wstring BlockText(const char16_t* field, size_t units);
// Writes the text, cut to leave room for the terminating zero.
void SetBlockText(char16_t* field, size_t units, const std::wstring& text);

// The host and pelloq touch these without a lock: whole aligned words only.
inline int32_t LoadBlockWord(const int32_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }
inline void StoreBlockWord(int32_t* word, int32_t value) { __atomic_store_n(word, value, __ATOMIC_SEQ_CST); }

template <size_t N>
std::wstring BlockText(const char16_t (&field)[N]) {
  return BlockText(field, N);
}

}  // namespace Kavmo
