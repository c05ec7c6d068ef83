/*
 * Turns the zone's callbacks into window messages, so the work is done on the window's thread and
 * not inside the callback. A posting callback asks Target for a live window, packs its arguments
 * into wParam and lParam or into a heap record, and hands them to Post. A record belongs to the
 * window once the post succeeds and must be released there with free. Without a live window the
 * notification is dropped, not kept for later, and a few callbacks post nothing at all.
 */
#include "common/zone/ZoneEvent.h"

#include <glog/logging.h>

#include <cstdlib>
#include <cstring>

#include "common/zone/zone_message.h"

ZoneEvent::~ZoneEvent() = default;

// Reads the handle once, so the window that was checked is the one returned even if another thread
// changes notify_window meanwhile. Null means there is nobody to tell.
HWND ZoneEvent::Target() const {
  HWND hwnd = notify_window.load();
  return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
}

// record is the heap block behind wparam; messages that carry plain numbers leave it out. Because
// it is released with free, a record must come from malloc, calloc or strdup, not from new.
void ZoneEvent::Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* record) {
  // The window can go between the check and the post: then nobody else
  // will free the record.
  if (!PostMessageW(hwnd, message, wparam, lparam)) std::free(record);
}

void ZoneEvent::on_connected_notify(int uid, int role, int members) {
  HWND hwnd = Target();
  if (!hwnd) return;
  // Layout: uid at bytes 0 to 3, member count at 4 to 7, the role's low byte at 8. calloc leaves
  // whatever follows zero.
  unsigned char* record = static_cast<unsigned char*>(std::calloc(1, kZoneConnectedSize));
  if (!record) return;
  int32_t first = uid, third = members;
  std::memcpy(record, &first, 4);
  std::memcpy(record + 4, &third, 4);
  record[8] = static_cast<unsigned char>(role & 0xFF);
  Post(hwnd, W_ZONE_CONNECTED, reinterpret_cast<WPARAM>(record), 0, record);
}

void ZoneEvent::on_disconnected_notify() {
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_DISCONNECTED, 0, 0);
}

void ZoneEvent::on_reconnect_notify(int state, int) {
  // A negative state is sign-extended to the width of WPARAM, so the receiver gets it back by
  // casting to int.
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_RECONNECT, static_cast<WPARAM>(state), 0);
}

void ZoneEvent::on_user_add_notify(int uid, uint8_t role, const char* data, int length) {
  HWND hwnd = Target();
  if (!hwnd) return;
  unsigned char* record = static_cast<unsigned char*>(std::calloc(1, kZoneUserSize));
  if (!record) return;
  // A negative length or null data counts as no data. Longer data is cut to the limit before the
  // length is narrowed, so the limit has to fit 16 bits for the stored length to match the bytes
  // copied.
  size_t n = length > 0 && data ? static_cast<size_t>(length) : 0;
  if (n > kZoneUserDataMax) n = kZoneUserDataMax;
  uint16_t stored = static_cast<uint16_t>(n);
  int32_t id = uid;
  // Layout: role at byte 0, byte 1 left zero, data length at 2 to 3, uid at 4 to 7, data from 8
  // on.
  record[0] = role;
  std::memcpy(record + 2, &stored, 2);
  std::memcpy(record + 4, &id, 4);
  if (n) std::memcpy(record + 8, data, n);
  Post(hwnd, W_ZONE_USR_ADD, reinterpret_cast<WPARAM>(record), 0, record);
}

void ZoneEvent::on_user_del_notify(int uid) {
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_USR_DEL, static_cast<WPARAM>(uid), 0);
}

void ZoneEvent::on_open_local_mic_notify() {
  if (HWND hwnd = Target()) Post(hwnd, W_OPEN_LOCAL_MIC, 0, 0);
}

void ZoneEvent::on_close_local_mic_notify() {
  if (HWND hwnd = Target()) Post(hwnd, W_CLOSE_LOCAL_MIC, 0, 0);
}

void ZoneEvent::on_open_remote_mic_notify(int uid) {
  if (HWND hwnd = Target()) Post(hwnd, W_OPEN_REMOTE_MIC, static_cast<WPARAM>(uid), 0);
}

void ZoneEvent::on_close_remote_mic_notify(int uid) {
  if (HWND hwnd = Target()) Post(hwnd, W_CLOSE_REMOTE_MIC, static_cast<WPARAM>(uid), 0);
}

void ZoneEvent::on_mic_level_notify(int, int) { (void)notify_window.load(); }

void ZoneEvent::on_message_notify(int sender, int receiver, uint8_t flag, const char* data, int length) {
  HWND hwnd = Target();
  if (!hwnd) return;
  // An overlong message is dropped whole, not cut as user data is. The sign is tested before the
  // cast, which would turn -1 into a huge size.
  if (length < 0 || static_cast<size_t>(length) > kZoneMessageMax) {
    LOG(WARNING) << "zone message of " << length << " bytes from " << sender << " dropped";
    return;
  }
  void* record = NewZoneMessageRecord(sender, receiver, flag, data, static_cast<size_t>(length));
  if (record) Post(hwnd, W_ZONE_MESSAGE, reinterpret_cast<WPARAM>(record), 0, record);
}

void ZoneEvent::on_custom_data_notify(int, int, uint8_t, const char*, int) { (void)notify_window.load(); }
void ZoneEvent::on_stream_data_notify(int, int, uint8_t, const char*, int) { (void)notify_window.load(); }

void ZoneEvent::on_room_state_notify(int state, int value) {
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_1135, static_cast<WPARAM>(state), static_cast<LPARAM>(value));
}

void ZoneEvent::on_kicked_notify(int uid) {
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_KICKED, static_cast<WPARAM>(uid), 0);
}

void ZoneEvent::on_error_notify(int code) {
  // Going through unsigned keeps the upper half of a 64-bit WPARAM zero: -1 arrives as 0xFFFFFFFF
  // and is not sign-extended.
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_ERROR, static_cast<WPARAM>(static_cast<unsigned>(code)), 0);
}

void ZoneEvent::on_room_closed_notify() {
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_1140, 0, 0);
}

void ZoneEvent::on_warn_notify(int level) {
  LOG(INFO) << "on_warn_notify: " << level;
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_WARNING, static_cast<WPARAM>(level), 0);
}

// segment must have kZoneInkSize readable bytes. They are copied because the window may handle the
// message after this call has returned.
void ZoneEvent::on_ink_notify(const void* segment) {
  HWND hwnd = Target();
  if (!hwnd || !segment) return;
  void* record = std::malloc(kZoneInkSize);
  if (!record) return;
  std::memcpy(record, segment, kZoneInkSize);
  Post(hwnd, W_ZONE_1138, reinterpret_cast<WPARAM>(record), 0, record);
}

void ZoneEvent::on_ink_queued_notify() {
  if (HWND hwnd = Target()) Post(hwnd, W_ZONE_DATA, 0, 0);
}

void ZoneEvent::on_audio_stats_notify(int, int, int) { (void)notify_window.load(); }

void ZoneEvent::on_network_quality_notify(const char* report) {
  HWND hwnd = Target();
  if (!hwnd || !report) return;
  // strdup allocates with malloc, which fits the free in Post.
  char* copy = strdup(report);
  if (copy) Post(hwnd, W_NETWORK_BAD, reinterpret_cast<WPARAM>(copy), 0, copy);
}

void ZoneEvent::on_vch_connected_notify(int error) {
  // The code is passed on unjudged, so the window has to look at it to learn how the connection
  // went.
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_CONNECTED, static_cast<WPARAM>(error), 0);
}

void ZoneEvent::on_vch_disconnected_notify(int reason) {
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_DISCONNECTED, static_cast<WPARAM>(reason), 0);
}

void ZoneEvent::on_vch_closed_notify() {
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_DISCONNECTED2, 0, 0);
}

void ZoneEvent::on_vch_start_record_notify(int result) {
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_START_RECORD, static_cast<WPARAM>(result), 0);
}

void ZoneEvent::on_vch_stop_record_notify() {
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_STOP_RECORD, 0, 0);
}

void ZoneEvent::on_vch_start_play_notify(int uid) {
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_START_PLAY, static_cast<WPARAM>(uid), 0);
}

void ZoneEvent::on_vch_stop_play_notify(int uid) {
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_STOP_PLAY, static_cast<WPARAM>(uid), 0);
}

void ZoneEvent::on_vch_frame_size_notify(int uid, int size) {
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_1147, static_cast<WPARAM>(uid), static_cast<LPARAM>(size));
}

void ZoneEvent::on_vch_stats_notify(int uid, int fps) {
  if (HWND hwnd = Target()) Post(hwnd, W_VCH_1148, static_cast<WPARAM>(uid), static_cast<LPARAM>(fps));
}

// Device notifications have no effect here, yet ZoneWrapper::Init still hands an instance of this
// class to the zone frame.
EndpointDevEvent::~EndpointDevEvent() = default;
void EndpointDevEvent::OnDeviceStateChanged(const char*, int) {}
void EndpointDevEvent::OnDeviceAdded(const char*) {}
void EndpointDevEvent::OnDeviceRemoved(const char*) {}
void EndpointDevEvent::OnDefaultDeviceChanged(int, int, const char*) {}
