// The zone's event sinks. ZoneEvent turns each SDK callback into one window
// message posted to the registered classroom window (records in
// zone_message.h); EndpointDevEvent ignores the audio endpoint notices.
#pragma once

#include <windows.h>

#include <atomic>

#include "kavmo/kavmo.h"

class ZoneEvent : public Kavmo::ITvrZoneEvent {
 public:
  // The classroom window that receives the zone messages; written by the
  // classroom when its window is created, read by the SDK's threads.
  std::atomic<HWND> notify_window{nullptr};

  ~ZoneEvent() override;
  void on_connected_notify(int uid, int role, int members) override;
  void on_disconnected_notify() override;
  void on_reconnect_notify(int state, int attempt) override;
  void on_user_add_notify(int uid, uint8_t role, const char* data, int length) override;
  void on_user_del_notify(int uid) override;
  void on_open_local_mic_notify() override;
  void on_close_local_mic_notify() override;
  void on_open_remote_mic_notify(int uid) override;
  void on_close_remote_mic_notify(int uid) override;
  void on_mic_level_notify(int uid, int level) override;
  void on_message_notify(int sender, int receiver, uint8_t flag, const char* data, int length) override;
  void on_custom_data_notify(int sender, int receiver, uint8_t flag, const char* data, int length) override;
  void on_stream_data_notify(int sender, int receiver, uint8_t flag, const char* data, int length) override;
  void on_room_state_notify(int state, int value) override;
  void on_kicked_notify(int uid) override;
  void on_error_notify(int code) override;
  void on_room_closed_notify() override;
  void on_warn_notify(int level) override;
  void on_ink_notify(const void* segment) override;
  void on_ink_queued_notify() override;
  void on_audio_stats_notify(int uid, int sent, int received) override;
  void on_network_quality_notify(const char* report) override;
  void on_vch_connected_notify(int error) override;
  void on_vch_disconnected_notify(int reason) override;
  void on_vch_closed_notify() override;
  void on_vch_start_record_notify(int result) override;
  void on_vch_stop_record_notify() override;
  void on_vch_start_play_notify(int uid) override;
  void on_vch_stop_play_notify(int uid) override;
  void on_vch_frame_size_notify(int uid, int size) override;
  void on_vch_stats_notify(int uid, int fps) override;

 private:
  // The registered window when it still exists, else null.
  HWND Target() const;
  // Posts; a record whose post fails is freed here.
  void Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* record = nullptr);
};

class EndpointDevEvent : public Kavmo::IEndpointDevEventCB {
 public:
  ~EndpointDevEvent() override;
  void OnDeviceStateChanged(const char* id, int state) override;
  void OnDeviceAdded(const char* id) override;
  void OnDeviceRemoved(const char* id) override;
  void OnDefaultDeviceChanged(int flow, int role, const char* id) override;
};
