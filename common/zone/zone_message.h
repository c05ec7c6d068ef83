// The zone window messages and the records they carry. Records are
// malloc'ed by the sink and owned by the window that takes the message,
// which releases them with free.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

constexpr UINT W_ZONE_CONNECTED = WM_USER + 100;  // 1124
constexpr UINT W_ZONE_DISCONNECTED = 1125;
constexpr UINT W_ZONE_RECONNECT = 1126;
constexpr UINT W_ZONE_USR_ADD = 1127;
constexpr UINT W_ZONE_USR_DEL = 1128;
constexpr UINT W_OPEN_LOCAL_MIC = 1129;
constexpr UINT W_CLOSE_LOCAL_MIC = 1130;
constexpr UINT W_OPEN_REMOTE_MIC = 1131;
constexpr UINT W_CLOSE_REMOTE_MIC = 1132;
constexpr UINT W_ZONE_MESSAGE = 1134;
constexpr UINT W_ZONE_1135 = 1135;
constexpr UINT W_ZONE_ERROR = 1136;
constexpr UINT W_NETWORK_BAD = 1137;
constexpr UINT W_ZONE_1138 = 1138;
constexpr UINT W_ZONE_KICKED = 1139;
constexpr UINT W_ZONE_1140 = 1140;
constexpr UINT W_VCH_CONNECTED = 1142;
constexpr UINT W_VCH_DISCONNECTED = 1143;
constexpr UINT W_VCH_START_PLAY = 1144;
constexpr UINT W_VCH_STOP_PLAY = 1145;
constexpr UINT W_VCH_DISCONNECTED2 = 1146;
constexpr UINT W_VCH_1147 = 1147;
constexpr UINT W_VCH_1148 = 1148;
constexpr UINT W_VCH_START_RECORD = 1149;
constexpr UINT W_VCH_STOP_RECORD = 1150;
constexpr UINT W_ZONE_WARNING = WM_USER + 128;  // 1152
constexpr UINT W_ZONE_DATA = WM_USER + 200;     // 1224

// 1124: 0 int32 first argument, 4 int32 third, 8 uint8 low byte of the second.
constexpr size_t kZoneConnectedSize = 12;

// 1127: 0 uint8 role, 2 uint16 data length (at most 64), 4 int32 uid, 8 data.
constexpr size_t kZoneUserSize = 72;
constexpr size_t kZoneUserDataMax = 64;

// 1134: 0 int32 sender uid, 4 int32 receiver, 8 uint8 flag, 9 the first
// min(length, 1027) bytes, 1036 uint32 full length; a longer message goes on
// at 1040, so the block is 1040 + max(0, length - 1027) bytes.
constexpr size_t kZoneMessageArea = 1027;
constexpr size_t kZoneMessageSize = 1040;
constexpr size_t kZoneMessageMax = 65535;

// 1138: the 16 bytes of one ink segment.
constexpr size_t kZoneInkSize = 16;

// The messages whose wParam is such a record (1124, 1127, 1134, 1137,
// 1138); the others carry plain values.
inline bool ZoneMessageHasRecord(UINT message) {
  return message == W_ZONE_CONNECTED || message == W_ZONE_USR_ADD || message == W_ZONE_MESSAGE ||
         message == W_NETWORK_BAD || message == W_ZONE_1138;
}

// Size of a 1134 block for a message of `length` bytes.
inline size_t ZoneMessageBlockSize(size_t length) {
  return kZoneMessageSize + (length > kZoneMessageArea ? length - kZoneMessageArea : 0);
}

// A zero-filled 1134 block (malloc), or null for a message longer than
// kZoneMessageMax or when memory runs out.
void* NewZoneMessageRecord(int sender, int receiver, uint8_t flag, const char* data, size_t length);

// The whole message text of a 1134 block.
std::string ZoneMessageText(const void* record);
int ZoneMessageSender(const void* record);
