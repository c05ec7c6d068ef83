/*
 * Gives the classroom its way into the zone object through free functions that do nothing, or
 * return empty parts, when handed null. ZonePartsOf copies the pointers out, and its publisher and
 * event sink are what most of the other functions take as their first argument.
 */
#include "classroom/ZoneAccess.h"

#include "common/zone/MessagePubliser.h"
#include "common/zone/ZoneWrapper.h"

// Switches off just the vptr check, and just in the function it marks. A new function here that
// touches these classes needs the mark too.
#define NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))

NO_VPTR_CHECK ZoneParts ZonePartsOf(ZoneWrapper* zone) {
  ZoneParts parts;
  if (!zone) return parts;
  parts.zone_frame = zone->zone_frame;
  parts.media_record = zone->media_record;
  parts.publisher = zone->publisher;
  parts.zone_event = zone->zone_event;
  // Held by shared pointer, so it stays alive while the caller keeps the parts; the other four are
  // plain pointers and keep nothing alive.
  parts.optivo_util = zone->GetOptivoUtil();
  return parts;
}

NO_VPTR_CHECK void SetZoneAudioDevices(ZoneWrapper* zone, const std::string& microphone, const std::string& speaker) {
  if (zone) zone->SetAudioDevices(microphone, speaker);
}

NO_VPTR_CHECK void SetZoneNotifyWindow(ZoneEvent* sink, HWND window) {
  if (sink) sink->notify_window = window;
}

NO_VPTR_CHECK void ClearZoneNotifyWindow(ZoneEvent* sink, HWND window) {
  if (!sink) return;
  HWND expected = window;
  // Compares and clears in one atomic step. If window B has registered since A did, clearing for A
  // changes nothing and B keeps its messages.
  sink->notify_window.compare_exchange_strong(expected, nullptr);
}

NO_VPTR_CHECK void SendNetworkInfo(MessagePubliser* publisher, const NetworkInfo& info) {
  if (publisher) publisher->send_network_info(info);
}

NO_VPTR_CHECK void SendVersion(MessagePubliser* publisher) {
  if (publisher) publisher->send_version();
}

NO_VPTR_CHECK void SendRequestCoursewareInfo(MessagePubliser* publisher) {
  if (publisher) publisher->send_request_courseware_info();
}

NO_VPTR_CHECK void SendSelectTab(MessagePubliser* publisher, int tab_id) {
  if (publisher) publisher->send_select_tab(tab_id);
}

NO_VPTR_CHECK void SendStCommonCmd(MessagePubliser* publisher, const Json::Value& body) {
  if (publisher) publisher->send_st_common_cmd(body);
}

NO_VPTR_CHECK void SendCloseQrcode(MessagePubliser* publisher) {
  if (publisher) publisher->send_close_qrcode();
}

NO_VPTR_CHECK void SendMarkInClass(MessagePubliser* publisher, int role, const std::string& content,
                                   const std::string& image_url) {
  if (publisher) publisher->send_mark_in_class_cmd(role, content, image_url);
}

NO_VPTR_CHECK void SendMarkSuccess(MessagePubliser* publisher) {
  if (publisher) publisher->send_mark_success_to_st();
}
