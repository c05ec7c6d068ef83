// Multimedia sound and mixer calls: PlaySound over the layer's audio
// playback, and the speakers' volume control of mixer device 0.
#pragma once

#include <win32/audio.h>
#include <win32/message.h>
#include <win32/types.h>

#include <string>
#include <vector>

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_LOOP 0x0008u
#define SND_NOSTOP 0x0010u
#define SND_PURGE 0x0040u
#define SND_FILENAME 0x00020000u

// Plays a WAV file (SND_FILENAME) into the sound output, replacing what
// plays; asynchronously with SND_ASYNC, otherwise until it has played out.
// A null name stops the sound. Resources and system sound names are not
// known: FALSE.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
#define PlaySound PlaySoundW

// Layer extension: where PlaySound plays. Until set: the file named by
// KESTRIN_SOUND_OUTPUT (written as WAV), else the first sound card's
// playback device, else nowhere.
void win32_SetSoundOutput(const win32_AudioEndpoint& endpoint);
win32_AudioEndpoint win32_SoundOutput();
// True while a sound started by PlaySound is playing.
bool win32_SoundPlaying();
// Layer extension for tests: while on, each PlaySound call's name (UTF-8,
// "" for a stop) is noted in call order, played or not. Switching clears
// the notes; taking them empties the list.
void win32_RecordSoundCalls(bool on);
std::vector<std::string> win32_TakeSoundCalls();

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_INVALHANDLE 5u
#define MIXERR_INVALLINE 1024u
#define MIXERR_INVALCONTROL 1025u

TVR_DECLARE_HANDLE(HMIXER);
typedef HMIXER HMIXEROBJ;

#define MIXER_OBJECTF_HMIXER 0x80000000u
#define MIXER_OBJECTF_MIXER 0x00000000u
#define MIXER_GETLINEINFOF_COMPONENTTYPE 0x00000003u
#define MIXER_GETLINECONTROLSF_ONEBYTYPE 0x00000002u
#define MIXER_GETCONTROLDETAILSF_VALUE 0x00000000u
#define MIXERLINE_COMPONENTTYPE_DST_SPEAKERS 4u
#define MIXERCONTROL_CONTROLTYPE_VOLUME 0x50030001u

typedef struct {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  WCHAR szShortName[16];
  WCHAR szName[64];
} MIXERLINEW, *LPMIXERLINEW;
typedef MIXERLINEW MIXERLINE;

typedef struct {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  WCHAR szShortName[16];
  WCHAR szName[64];
  struct {
    DWORD dwMinimum;
    DWORD dwMaximum;
  } Bounds;
} MIXERCONTROLW, *LPMIXERCONTROLW;
typedef MIXERCONTROLW MIXERCONTROL;

typedef struct {
  DWORD cbStruct;
  DWORD dwLineID;
  DWORD dwControlType;
  DWORD cControls;
  DWORD cbmxctrl;
  LPMIXERCONTROLW pamxctrl;
} MIXERLINECONTROLSW, *LPMIXERLINECONTROLSW;
typedef MIXERLINECONTROLSW MIXERLINECONTROLS;

typedef struct {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  DWORD cMultipleItems;
  DWORD cbDetails;
  void* paDetails;
} MIXERCONTROLDETAILS, *LPMIXERCONTROLDETAILS;

typedef struct {
  DWORD dwValue;
} MIXERCONTROLDETAILS_UNSIGNED;

// Mixer 0 is the virtual mixer of the device-set file (win32/audio.h) when
// one is named: its "mixer" line, else 0 to 65535 at 65535; no mixer when
// the file cannot be read. Without a file, the first sound card's mixer
// where it has a playback volume, otherwise the virtual one at full volume.
// No other device ids exist.
UINT mixerGetNumDevs();
MMRESULT mixerOpen(HMIXER* mixer, UINT device, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, LPMIXERLINEW line, DWORD flags);
MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, LPMIXERLINECONTROLSW controls, DWORD flags);
MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
#define mixerGetLineInfo mixerGetLineInfoW
#define mixerGetLineControls mixerGetLineControlsW
#define mixerGetControlDetails mixerGetControlDetailsW
