// PlaySound over one process-wide playback, and mixer 0's speakers volume
// from ALSA's first card or the virtual mixer of the device-set file.
#include <alsa/asoundlib.h>
#include <win32/mmsystem.h>
#include <win32/text.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

namespace {

// Guards g_output, g_recording_calls and g_calls, and keeps PlaySoundA calls one at a time. It is
// not recursive, so code that holds it must not call win32_SoundOutput, which locks it again.
std::mutex& SoundLock() {
  static std::mutex m;
  return m;
}

win32_AudioPlayback& Player() {
  static win32_AudioPlayback* player = new win32_AudioPlayback;  // lives as long as the process
  return *player;
}

// The first card's playback PCM from /proc/asound/pcm: "00-00: id : name : playback 1".
bool FirstPlaybackCard(std::string* device) {
  std::ifstream pcm("/proc/asound/pcm");
  std::string line;
  // The line "00-00: ... playback 1" gives "hw:0,0", and "01-03: ..." gives "hw:1,3", because %d
  // reads the digits as decimal. Capture-only lines are skipped. If the file cannot be opened, the
  // loop ends at once and *device stays untouched.
  while (std::getline(pcm, line)) {
    int card = 0, number = 0;
    if (line.find("playback") == std::string::npos || std::sscanf(line.c_str(), "%d-%d", &card, &number) != 2)
      continue;
    *device = "hw:" + std::to_string(card) + "," + std::to_string(number);
    return true;
  }
  return false;
}

// A file named in the environment wins over a card, and an empty variable counts as unset. With
// neither, only the name is filled in and kind keeps its default.
win32_AudioEndpoint DefaultOutput() {
  win32_AudioEndpoint out;
  out.name = "sound output";
  if (const char* file = std::getenv("KESTRIN_SOUND_OUTPUT"); file && *file) {
    out.kind = win32_AudioEndpoint::kFile;
    out.target = file;
  } else if (FirstPlaybackCard(&out.target)) {
    out.kind = win32_AudioEndpoint::kCard;
  }
  return out;
}

// Tells an output already chosen from one still to be looked up, so DefaultOutput runs at most
// once.
bool g_output_set = false;
win32_AudioEndpoint g_output;
bool g_recording_calls = false;
std::vector<std::string> g_calls;

}  // namespace

void win32_SetSoundOutput(const win32_AudioEndpoint& endpoint) {
  std::lock_guard<std::mutex> lock(SoundLock());
  g_output = endpoint;
  g_output_set = true;
}

win32_AudioEndpoint win32_SoundOutput() {
  std::lock_guard<std::mutex> lock(SoundLock());
  // The default is looked up on the first request and then kept, so later changes to the
  // environment or the cards go unnoticed until win32_SetSoundOutput replaces it.
  if (!g_output_set) {
    g_output = DefaultOutput();
    g_output_set = true;
  }
  return g_output;
}

// Takes no SoundLock, so it can be asked while a synchronous PlaySoundA holds that lock for the
// length of its sound.
bool win32_SoundPlaying() { return Player().Playing(); }

void win32_RecordSoundCalls(bool on) {
  std::lock_guard<std::mutex> lock(SoundLock());
  g_recording_calls = on;
  // Turning recording on or off drops what was recorded before, so take the calls before switching
  // it off.
  g_calls.clear();
}

std::vector<std::string> win32_TakeSoundCalls() {
  std::lock_guard<std::mutex> lock(SoundLock());
  std::vector<std::string> calls;
  // The swap hands over the calls and empties the record in one step under the lock. Recording
  // itself stays on or off as it was.
  calls.swap(g_calls);
  return calls;
}

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  // Fetched before the lock is taken, because win32_SoundOutput locks the same mutex and would
  // deadlock below.
  win32_AudioEndpoint output = win32_SoundOutput();
  std::lock_guard<std::mutex> lock(SoundLock());
  // Recorded ahead of the checks, so refused calls appear too. A null sound, the request to stop,
  // is recorded as an empty string.
  if (g_recording_calls) g_calls.push_back(sound ? sound : "");
  if (!sound) {
    Player().Stop();
    return TRUE;
  }
  if (!(flags & SND_FILENAME)) return FALSE;
  // With SND_NOSTOP a running sound has priority: the new one is refused and the old one plays on.
  if ((flags & SND_NOSTOP) && Player().Playing()) return FALSE;
  std::string error;
  if (!Player().Start(output, sound, (flags & SND_LOOP) != 0, &error)) {
    Player().Stop();
    return FALSE;
  }
  // Without SND_ASYNC the call returns only when the sound has ended, polling every 5 ms with
  // SoundLock held, so other PlaySound calls wait. A looping sound has no end to wait for and
  // returns at once even without SND_ASYNC.
  if (!(flags & SND_ASYNC) && !(flags & SND_LOOP)) {
    while (Player().Playing()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Player().Stop();
  }
  return TRUE;
}

BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags) {
  // Null must stay null, since PlaySoundA takes it as the request to stop.
  if (!sound) return PlaySoundA(nullptr, module, flags);
  return PlaySoundA(win32_WideToUtf8(sound).c_str(), module, flags);
}

// --- Mixer ---------------------------------------------------------------

namespace {

// The line ID that mixerGetLineInfoW hands out and mixerGetLineControlsW expects back.
constexpr DWORD kSpeakersLine = 0xFFFF0000u;
constexpr DWORD kVolumeControl = 1;

// An open mixer: the first card's first playback volume element, or the
// virtual mixer's volume as the device-set file gave it at the opening.
struct MixerObject {
  // Owned by this object. It is null when no card mixer is open, which tells mixerClose there is
  // nothing to close.
  snd_mixer_t* alsa = nullptr;
  // Belongs to alsa and is valid only while that is open. Non-null makes the queries read the
  // card, null makes them read virtual_volume.
  snd_mixer_elem_t* volume = nullptr;
  win32_MixerVolume virtual_volume;
};

bool OpenCardMixer(MixerObject* m) {
  std::string device;
  if (!FirstPlaybackCard(&device)) return false;
  // The mixer is attached per card and not per PCM device, so "hw:0,0" is cut to "hw:0".
  std::string card = device.substr(0, device.find(','));
  if (snd_mixer_open(&m->alsa, 0) < 0) return false;
  // The order matters: elements exist only after the card is attached, the simple element class is
  // registered and the mixer is loaded.
  if (snd_mixer_attach(m->alsa, card.c_str()) < 0 || snd_mixer_selem_register(m->alsa, nullptr, nullptr) < 0 ||
      snd_mixer_load(m->alsa) < 0) {
    snd_mixer_close(m->alsa);
    m->alsa = nullptr;
    return false;
  }
  for (snd_mixer_elem_t* e = snd_mixer_first_elem(m->alsa); e; e = snd_mixer_elem_next(e)) {
    if (snd_mixer_selem_has_playback_volume(e)) {
      m->volume = e;
      return true;
    }
  }
  // A card without a playback volume counts as no card. Resetting alsa keeps mixerClose from
  // closing it a second time.
  snd_mixer_close(m->alsa);
  m->alsa = nullptr;
  return false;
}

// A named device-set file stands for the machine's sound devices, as it
// does for the audio endpoints: its mixer line, and no card. A file that
// cannot be read gives no mixer, as it gives no endpoints.
bool OpenMixer(MixerObject* m) {
  const std::string set_file = win32_DeviceSetFile();
  if (set_file.empty()) {
    // The result is not needed: without a usable card the mixer still opens, and the queries
    // answer from virtual_volume as it was initialised.
    OpenCardMixer(m);
    return true;
  }
  win32_AudioDeviceSet set = win32_ReadAudioDeviceSet(set_file);
  if (!set.error.empty()) return false;
  m->virtual_volume = set.mixer;
  return true;
}

// The handle is the object's own address, so it must come from mixerOpen and not yet be closed.
// Only null is recognised as invalid.
MixerObject* FromHandle(HMIXEROBJ handle) { return reinterpret_cast<MixerObject*>(handle); }

}  // namespace

UINT mixerGetNumDevs() {
  const std::string set_file = win32_DeviceSetFile();
  // Reads the set file afresh and follows the same rule as OpenMixer, so device 0 is counted just
  // when it could be opened.
  return set_file.empty() || win32_ReadAudioDeviceSet(set_file).error.empty() ? 1 : 0;
}

MMRESULT mixerOpen(HMIXER* mixer, UINT device, DWORD_PTR, DWORD_PTR, DWORD) {
  if (!mixer) return MMSYSERR_INVALPARAM;
  *mixer = nullptr;
  auto m = std::make_unique<MixerObject>();
  // Device 0 is the only mixer. On failure the unique_ptr frees the object and *mixer stays null;
  // on success the handle owns it until mixerClose.
  if (device != 0 || !OpenMixer(m.get())) return MMSYSERR_BADDEVICEID;
  *mixer = reinterpret_cast<HMIXER>(m.release());
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
  MixerObject* m = FromHandle(mixer);
  if (!m) return MMSYSERR_INVALHANDLE;
  if (m->alsa) snd_mixer_close(m->alsa);
  delete m;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags) {
  if (!FromHandle(mixer)) return MMSYSERR_INVALHANDLE;
  if (!line || line->cbStruct < sizeof(MIXERLINEW)) return MMSYSERR_INVALPARAM;
  // The low four bits of flags select the kind of query; the higher bits are ignored.
  if ((flags & 0xF) != MIXER_GETLINEINFOF_COMPONENTTYPE ||
      line->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
    return MIXERR_INVALLINE;
  line->dwDestination = 0;
  line->dwLineID = kSpeakersLine;
  line->cChannels = 1;
  line->cConnections = 0;
  line->cControls = 1;
  // wcsncpy fills the rest of its 15 characters with zeros, so the short name ends up terminated.
  wcsncpy(line->szShortName, L"Speakers", 15);
  wcsncpy(line->szName, L"Speakers", 63);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags) {
  MixerObject* m = FromHandle(mixer);
  if (!m) return MMSYSERR_INVALHANDLE;
  if (!controls || !controls->pamxctrl || controls->cbmxctrl < sizeof(MIXERCONTROLW)) return MMSYSERR_INVALPARAM;
  if ((flags & 0xF) != MIXER_GETLINECONTROLSF_ONEBYTYPE || controls->dwLineID != kSpeakersLine)
    return MIXERR_INVALLINE;
  if (controls->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME) return MIXERR_INVALCONTROL;
  MIXERCONTROLW& c = *controls->pamxctrl;
  c.cbStruct = sizeof(MIXERCONTROLW);
  c.dwControlID = kVolumeControl;
  c.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c.cMultipleItems = 0;
  wcsncpy(c.szShortName, L"Volume", 15);
  wcsncpy(c.szName, L"Volume", 63);
  if (m->volume) {
    long low = 0, high = 0;
    // The bounds are the card's raw units, the same ones mixerGetControlDetailsW reports. With a
    // range of 0 to 80, a value of 40 is the middle.
    snd_mixer_selem_get_playback_volume_range(m->volume, &low, &high);
    c.Bounds.dwMinimum = static_cast<DWORD>(low);
    c.Bounds.dwMaximum = static_cast<DWORD>(high);
  } else {
    c.Bounds.dwMinimum = m->virtual_volume.minimum;
    c.Bounds.dwMaximum = m->virtual_volume.maximum;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags) {
  MixerObject* m = FromHandle(mixer);
  if (!m) return MMSYSERR_INVALHANDLE;
  if (!details || !details->paDetails || details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED) ||
      (flags & 0xF) != MIXER_GETCONTROLDETAILSF_VALUE)
    return MMSYSERR_INVALPARAM;
  if (details->dwControlID != kVolumeControl) return MIXERR_INVALCONTROL;
  DWORD value = 0;
  if (m->volume) {
    long v = 0;
    // Takes in changes made by other programs since the last call; without it ALSA would return
    // its cached volume.
    snd_mixer_handle_events(m->alsa);
    snd_mixer_selem_get_playback_volume(m->volume, SND_MIXER_SCHN_FRONT_LEFT, &v);
    value = static_cast<DWORD>(v);
  } else {
    value = m->virtual_volume.value;
  }
  const DWORD channels = details->cChannels ? details->cChannels : 1;
  auto* out = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
  // The one value, read from the front left channel on a card, is repeated for each requested
  // channel. paDetails must have room for cChannels entries; a count of 0 is treated as 1.
  for (DWORD i = 0; i < channels; ++i) out[i].dwValue = value;
  return MMSYSERR_NOERROR;
}
