// The real-time SDK: the zone frame (a lesson's room over the zone server),
// its event sinks, the lesson recorder and the usage tracker. Sinks are
// called on the SDK's own threads; callers must only post from them.
#pragma once

#include <win32/types.h>

#include <cstdint>
#include <string>

// The camera types (log level, frame sink, input and output devices) are
// the camera library's; the SDK drives them.
#include "optivo/IOptivoUtil.h"

namespace Kavmo {

enum ZoneFrameEnv : int {
  kZoneFrameEnvRD = 1,
  kZoneFrameEnvQA = 2,
  kZoneFrameEnvPD = 3,
};

enum TerminalType : int {
  kTerminalPcStudent = 4,
};

typedef int TrackStep;
typedef int TrackCode;

// Error codes raised through ITvrZoneEvent::on_error_notify.
enum ZoneError : int {
  kZoneErrorConnect = 1001,       // the zone server cannot be reached
  kZoneErrorJoinRefused = 1002,   // the server refused the join
  kZoneErrorGaveUp = 1003,        // reconnecting stopped; the zone is left
  kZoneErrorProtocol = 1004,      // the server sent something unreadable
};

// Where the SDK talks to and writes. Defaults point at the stand-in service
// on this machine; KAVMO_ZONE_SERVER ("host:port"), KAVMO_TRACK_URL,
// KAVMO_RECORD_DIR and KAVMO_DEVICE_SET override them at first use.
struct SdkSettings {
  std::string zone_host = "127.0.0.1";
  int zone_port = 7910;
  std::string track_url = "http://127.0.0.1:7900/tracking";
  // Where the media uploader sends the recordings.
  std::string upload_url = "http://127.0.0.1:7900/upload";
  // Empty: "pelloq" beside the running program.
  std::string uploader_path;
  // Empty: the "record" folder of the per-user data folder.
  std::string record_dir;
  // How long reconnecting goes on before the zone is given up.
  int reconnect_give_up_ms = 60000;
  // A connection that hears nothing for this long is taken as lost.
  int silence_timeout_ms = 6000;
  int heartbeat_ms = 2000;
  // The audio endpoints: a device-set file (win32/audio.h). Empty: a
  // virtual microphone looping the SDK's own voice recording, a virtual
  // "null" speaker, then the machine's sound cards.
  std::string device_set_file;
};

// Replaces the settings; takes effect for the next join, recording and
// tracker start.
TVR_EXPORT void SetSdkSettings(const SdkSettings& settings);
TVR_EXPORT SdkSettings GetSdkSettings();

// The zone's event sink. Called on the SDK's network thread, in order.
class TVR_EXPORT ITvrZoneEvent {
 public:
  virtual ~ITvrZoneEvent() = default;
  // The join was accepted: own uid, own role, the room's member count.
  virtual void on_connected_notify(int uid, int role, int members) = 0;
  // The zone is gone for good (reconnecting gave up or the server closed it).
  virtual void on_disconnected_notify() = 0;
  // state 0: the connection was lost and reconnecting starts; 1: back in
  // the room. attempt counts the tries of this outage.
  virtual void on_reconnect_notify(int state, int attempt) = 0;
  // data: the member's nick name (UTF-8), not zero-terminated.
  virtual void on_user_add_notify(int uid, uint8_t role, const char* data, int length) = 0;
  virtual void on_user_del_notify(int uid) = 0;
  // The teacher asks this client to open or close its microphone.
  virtual void on_open_local_mic_notify() = 0;
  virtual void on_close_local_mic_notify() = 0;
  // A peer's microphone went on or off.
  virtual void on_open_remote_mic_notify(int uid) = 0;
  virtual void on_close_remote_mic_notify(int uid) = 0;
  virtual void on_mic_level_notify(int uid, int level) = 0;
  // A classroom message. flag 1: sent to this user alone.
  virtual void on_message_notify(int sender, int receiver, uint8_t flag, const char* data, int length) = 0;
  virtual void on_custom_data_notify(int sender, int receiver, uint8_t flag, const char* data, int length) = 0;
  virtual void on_stream_data_notify(int sender, int receiver, uint8_t flag, const char* data, int length) = 0;
  virtual void on_room_state_notify(int state, int value) = 0;
  virtual void on_kicked_notify(int uid) = 0;
  virtual void on_error_notify(int code) = 0;
  virtual void on_room_closed_notify() = 0;
  virtual void on_warn_notify(int level) = 0;
  // One 16-byte ink segment; the record is valid during the call only.
  virtual void on_ink_notify(const void* segment) = 0;
  // Ink segments are queued; fetch them with IZoneFrame::FetchData.
  virtual void on_ink_queued_notify() = 0;
  virtual void on_audio_stats_notify(int uid, int sent, int received) = 0;
  // A network quality report: JSON text with "loss" (percent) and "rtt" (ms).
  virtual void on_network_quality_notify(const char* report) = 0;
  virtual void on_vch_connected_notify(int error) = 0;
  virtual void on_vch_disconnected_notify(int reason) = 0;
  virtual void on_vch_closed_notify() = 0;
  virtual void on_vch_start_record_notify(int result) = 0;
  virtual void on_vch_stop_record_notify() = 0;
  virtual void on_vch_start_play_notify(int uid) = 0;
  virtual void on_vch_stop_play_notify(int uid) = 0;
  virtual void on_vch_frame_size_notify(int uid, int size) = 0;
  virtual void on_vch_stats_notify(int uid, int fps) = 0;
};

// Audio endpoint notifications. The SDK has no real endpoints to watch, so
// it raises only the device list change when the list it reads differs.
class TVR_EXPORT IEndpointDevEventCB {
 public:
  virtual ~IEndpointDevEventCB() = default;
  virtual void OnDeviceStateChanged(const char* id, int state) = 0;
  virtual void OnDeviceAdded(const char* id) = 0;
  virtual void OnDeviceRemoved(const char* id) = 0;
  virtual void OnDefaultDeviceChanged(int flow, int role, const char* id) = 0;
  virtual void OnPropertyValueChanged(const char*) {}
  virtual void OnVolumeChanged(int) {}
  virtual void OnMuteChanged(int) {}
  virtual void OnListChanged(int) {}
};

// The connection to a lesson's room. Every operation returns at once; the
// outcome of joining arrives through the sink. Results: 0 success.
class TVR_EXPORT IZoneFrame {
 public:
  virtual ~IZoneFrame() = default;
  virtual int Init(ITvrZoneEvent* sink, SdkLogCallback log, IEndpointDevEventCB* endpoint, ZoneFrameEnv env) = 0;
  // Leaves the room and stops every SDK thread of the frame.
  virtual void Stop() = 0;
  virtual void SetPhoneNumber(const char* phone) = 0;
  virtual void SetUserId(int uid) = 0;
  // Connects to the zone server and joins the room in the background.
  virtual int JoinZone(int uid, const char* room_id, const char* course_id, const char* rtc_info, const char* nick,
                       int nick_length, int role) = 0;
  virtual int LeaveZone() = 0;
  // receiver 0 with flag 0: everyone in the room; a uid with flag 1: that user.
  virtual int SendZoneMessage(int receiver, int flag, const char* data, int length) = 0;
  // One 16-byte ink segment to the room.
  virtual int SendData(const void* segment) = 0;
  // The queued ink segments (16 bytes each). The block belongs to the SDK
  // and stays valid until the next fetch on the same thread.
  virtual int FetchData(const void** block, int* count) = 0;

  virtual int OpenLocalMic() = 0;
  virtual int CloseLocalMic() = 0;
  virtual int OpenRemoteMic(int uid) = 0;
  virtual int CloseRemoteMic(int uid) = 0;
  virtual int OpenLocalVideo() = 0;
  virtual int CloseLocalVideo() = 0;
  // Draws uid's video into the output device (its sink) until stopped.
  virtual int StartPlay(int uid, IVideoOutputDevice* output) = 0;
  virtual int StopPlay(int uid) = 0;
  // Sends the camera's frames to the room while the local video is open.
  virtual int StartVideoRecorder(IVideoInputDevice* camera) = 0;
  virtual int StopVideoRecorder() = 0;

  virtual int GetMicrophoneCount() = 0;
  // name: a zeroed buffer of 128 bytes; receives zero-terminated UTF-8.
  virtual void GetMicrophoneName(int index, char* name) = 0;
  virtual int GetSpeakerCount() = 0;
  virtual void GetSpeakerName(int index, char* name) = 0;
  // length 0 selects the system default device.
  virtual void SelectMicrophone(const char* name, int length) = 0;
  virtual void SelectSpeaker(const char* name, int length) = 0;
  virtual uint16_t GetMicrophoneLevel() = 0;
  virtual uint16_t GetSpeakerLevel() = 0;
  // The device's sink is set; frames reach it while capture runs.
  virtual bool StartCamera(IVideoInputDevice* camera) = 0;
  virtual void StopCamera() = 0;
  virtual void SetNoiseReductionLevel(int level) = 0;
  virtual int StartMicrophoneTest(int mode) = 0;
  virtual void StopMicrophoneTest() = 0;
  virtual int StartSpeakerTest(const char* wave_path) = 0;
  virtual void StopSpeakerTest() = 0;
  virtual void SetSpeakerVolume(int volume) = 0;
};

TVR_EXPORT IZoneFrame* create_zone_frame();
TVR_EXPORT void destroy_zone_frame();

// The lesson recording: classroom messages as lines of an order file and
// ink as a pen file, in the record folder, one pair per course.
class TVR_EXPORT ITvrMediaRecord {
 public:
  virtual ~ITvrMediaRecord() = default;
  virtual void SetVersion(const char* version) = 0;
  virtual int RecordMessage(const char* data, int length) = 0;
  virtual int RecordData(const void* segment) = 0;
  // 0 while recordings are still being uploaded (the media uploader's
  // status word).
  virtual int IsUploadFinished() = 0;
  // The order file of the current lesson, zero-terminated; "" before a join.
  virtual void GetRecordPath(char* path, int size) = 0;
  virtual void Flush() = 0;
  // The uploader's stop word, and a wake-up so that it sees it at once.
  // The first StartUpload starts the uploader ("pelloq" beside the program)
  // with the shared block, the record folder as its working folder.
  virtual void StopUpload() = 0;
  virtual void StartUpload() = 0;
  // A voice recording of the zone frame's microphone, as MP3, appended to
  // the file at `path`: 0 when it started, -1 when the file cannot be
  // opened or no microphone opens. A recording running is ended first.
  virtual int StartRecord(const wchar_t* path) = 0;
  // Ends the recording into `path`; the file is complete on return.
  virtual void StopRecord(const wchar_t* path) = 0;
  // The lesson of that course starts: its order and pen files are the
  // ones written from now on (a join names the lesson too).
  virtual int Start(const wchar_t* course_id) = 0;
};

TVR_EXPORT ITvrMediaRecord* get_media_record();

// Usage events, posted as JSON to the tracking URL by a worker thread.
class TVR_EXPORT CTrack {
 public:
  static CTrack* GetInstance();
  virtual ~CTrack() = default;
  virtual void SetEnv(ZoneFrameEnv env) = 0;
  virtual void SetTerminal(TerminalType terminal) = 0;
  virtual void SetClientVersion(const char* version) = 0;
  virtual void SetUserPhoneNumber(const char* phone) = 0;
  virtual void SetUid(int uid) = 0;
  virtual void SetOrderInfo(const char* course_id, unsigned int room_id) = 0;
  virtual bool Start() = 0;
  // Sends what is queued within a bounded time, then stops the worker.
  virtual void Stop() = 0;
  // Queues one event; false when the tracker is stopped or its queue is full.
  virtual bool TrackOrderState(TrackStep step, TrackCode code, int value, const char* text) = 0;
};

}  // namespace Kavmo
