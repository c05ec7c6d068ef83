/*
 * Captures and plays sound through ALSA, and reads the text file that describes audio endpoints
 * and the WAVE files behind them. An endpoint is a card, a file or a null device; the last two
 * become ALSA PCMs through configuration text, so the same read and write loops serve them. Start
 * opens the PCM on the caller's thread, where errors can be returned, then hands it to a worker
 * that moves 20 ms blocks and publishes a peak level. Stop must join that worker before the object
 * goes, because the loop uses its members.
 */
#include <alsa/asoundlib.h>
#include <win32/audio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Sets both the block length and the pace of the loops: 16000 Hz gives 320 frames a block. It also
// bounds how soon a loop normally notices stop_.
constexpr int kBlockMs = 20;

// ALSA prints its own complaints to stderr; callers get the reason instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The error handler is global to the process and several threads may open devices at once, so
// call_once installs it a single time. Both open functions call this before their first ALSA call.
void InstallQuietErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&QuietAlsa); });
}

// A string of ALSA's configuration syntax.
std::string ConfigString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Without the backslash a quote in a file name would end the string and the rest would be
    // parsed as configuration: a"b has to become "a\"b".
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Opens a PCM described in configuration syntax under the name "tvr", set
// to interleaved samples of the given layout.
snd_pcm_t* OpenConfigured(const std::string& text, snd_pcm_stream_t stream, snd_pcm_format_t format, int channels,
                          int rate, std::string* error) {
  InstallQuietErrors();
  snd_config_t* top = nullptr;
  if (snd_config_top(&top) < 0) return nullptr;
  snd_input_t* in = nullptr;
  int e = snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size()));
  // The variable e carries the first failure through the function: later steps run just while it
  // is not negative, and its value ends up in the error text.
  if (e >= 0) {
    e = snd_config_load(top, in);
    snd_input_close(in);
  }
  snd_pcm_t* pcm = nullptr;
  if (e >= 0) e = snd_pcm_open_lconf(&pcm, "tvr", stream, 0, top);
  // The tree is needed only while opening, so it is freed here whether or not the PCM opened.
  snd_config_delete(top);
  if (e >= 0) {
    // The last two arguments allow ALSA to resample and ask for a latency of 200000 microseconds,
    // 0.2 s, which is ten blocks of slack for the paced loops.
    e = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                           static_cast<unsigned>(rate), 1, 200000);
    // A PCM that refuses the layout is closed here, so the caller gets either a configured handle
    // or null and has nothing to clean up.
    if (e < 0) {
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
  }
  if (e < 0 && error) *error = std::string("audio device cannot be opened: ") + snd_strerror(e);
  return e < 0 ? nullptr : pcm;
}

snd_pcm_t* OpenCard(const std::string& device, snd_pcm_stream_t stream, snd_pcm_format_t format, int channels,
                    int rate, std::string* error) {
  InstallQuietErrors();
  snd_pcm_t* pcm = nullptr;
  // The prefix turns a name such as hw:0,0 into plughw:0,0, whose plug layer converts rates,
  // formats and channel counts that the hardware lacks.
  int e = snd_pcm_open(&pcm, ("plug" + device).c_str(), stream, 0);
  if (e >= 0) {
    e = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                           static_cast<unsigned>(rate), 1, 200000);
    if (e < 0) {
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
  }
  if (e < 0 && error) *error = "sound card " + device + " cannot be opened: " + snd_strerror(e);
  return e < 0 ? nullptr : pcm;
}

// The bytes 80 3E 00 00 give 0x3E80, or 16000. The top byte is made unsigned before the shift, as
// an int would overflow for values from 0x80 up.
uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r");
  // The carriage return is in the set because getline leaves it on lines that end in CRLF. A line
  // of blanks gives an empty string.
  if (a == std::string::npos) return std::string();
  size_t b = text.find_last_not_of(" \t\r");
  return text.substr(a, b - a + 1);
}

// Samples of either stored width as 16-bit.
void ToSixteen(const unsigned char* raw, size_t samples, int bits, int16_t* out) {
  // Eight-bit WAVE samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and
  // 255 becomes 32512. Sixteen-bit samples are copied as they lie, which relies on a little-endian
  // machine.
  if (bits == 8) {
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>((raw[i] - 128) * 256);
  } else {
    std::memcpy(out, raw, samples * 2);
  }
}

// Advances a fixed deadline instead of sleeping a fixed time, so the time spent on a block and
// small oversleeps don't add up. A deadline already past returns at once, which lets a short delay
// be made good; one more than 200 ms behind is given up.
void Pace(std::chrono::steady_clock::time_point* next) {
  *next += std::chrono::milliseconds(kBlockMs);
  auto now = std::chrono::steady_clock::now();
  // After a stall, start counting again rather than rushing to catch up.
  if (*next < now - std::chrono::milliseconds(10 * kBlockMs)) *next = now;
  std::this_thread::sleep_until(*next);
}

// "<minimum> <maximum> <value>", each a decimal number of 32 bits.
bool ParseMixer(const std::string& text, win32_MixerVolume* mixer) {
  std::istringstream in(text);
  std::string word;
  uint32_t numbers[3];
  int count = 0;
  while (in >> word) {
    // The ten-character limit keeps stoull from overflowing and the digit test refuses signs.
    // 9999999999 gets through both, so the 32-bit check below is still needed. The caller's mixer
    // stays untouched on each failure.
    if (count == 3 || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos) return false;
    uint64_t n = std::stoull(word);
    if (n > 0xFFFFFFFFu) return false;
    numbers[count++] = static_cast<uint32_t>(n);
  }
  if (count != 3) return false;
  *mixer = win32_MixerVolume{numbers[0], numbers[1], numbers[2]};
  return true;
}

}  // namespace

// Copies well-formed characters and puts U+FFFD in place of each byte that doesn't start one. The
// limit counts output bytes, and a piece that would pass it ends the copy, so a character is not
// cut in half.
std::string win32_CleanUtf8(const std::string& text, size_t max_bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    // The leading bits give the length: 0xC3 >> 5 is 6 for two bytes, 0xE2 >> 4 is 14 for three,
    // 0xF0 >> 3 is 30 for four. A stray continuation byte matches none and gets 0, which means
    // invalid.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len != 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) valid = (p[i + k] & 0xC0) == 0x80;
    if (valid && len > 1) {
      // Takes the payload bits of the first byte, then six from each that follows: C3 A9 gives 3
      // << 6 | 0x29, which is U+00E9. C0 80 would give 0, below the least value for two bytes, and
      // is refused.
      uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      valid = cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    std::string piece = valid ? text.substr(i, len) : std::string("\xEF\xBF\xBD");
    if (out.size() + piece.size() > max_bytes) break;
    out += piece;
    // After a bad sequence just one byte is skipped, so a valid character that starts right behind
    // it is still found.
    i += valid ? len : 1;
  }
  return out;
}

// All or nothing: the first malformed line throws away what was read so far and returns an empty
// set whose error names the line. Blank lines and lines starting with # are skipped but still
// counted.
win32_AudioDeviceSet win32_ReadAudioDeviceSet(const std::string& path) {
  win32_AudioDeviceSet set;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    set.error = "device set " + path + " cannot be read";
    return set;
  }
  // The folder against which relative targets are resolved: "a/set.txt" gives "a" and "set.txt"
  // gives ".". For "/set.txt" the cut leaves nothing, so the next line restores "/".
  std::string folder = path.find('/') == std::string::npos ? std::string(".") : path.substr(0, path.rfind('/'));
  if (folder.empty()) folder = "/";
  std::string line;
  int number = 0;
  bool mixer_seen = false;
  while (std::getline(file, line)) {
    ++number;
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t space = text.find_first_of(" \t");
    std::string kind = text.substr(0, space);
    if (kind == "mixer") {
      // A second mixer line is refused just like a malformed one, so its values can't silently
      // replace the first.
      if (mixer_seen || space == std::string::npos || !ParseMixer(text.substr(space), &set.mixer)) {
        set = win32_AudioDeviceSet();
        set.error = "device set " + path + ": line " + std::to_string(number) +
                    " is not a single \"mixer <minimum> <maximum> <value>\"";
        return set;
      }
      mixer_seen = true;
      continue;
    }
    // Splits at the last equals sign, so a name may contain one but a target may not: "input a=b =
    // c.wav" has the name "a=b" and the target "c.wav".
    size_t eq = text.rfind('=');
    // The eq < space test comes before the subtraction, which would wrap around if the sign stood
    // ahead of the first blank.
    std::string name = space == std::string::npos || eq == std::string::npos || eq < space
                           ? std::string()
                           : Trim(text.substr(space, eq - space));
    std::string target = eq == std::string::npos ? std::string() : Trim(text.substr(eq + 1));
    bool input = kind == "input";
    if ((!input && kind != "output") || name.empty() || target.empty() || (input && target == "null")) {
      set = win32_AudioDeviceSet();
      set.error = "device set " + path + ": line " + std::to_string(number) + " is not \"input|output <name> = <target>\"";
      return set;
    }
    win32_AudioEndpoint endpoint;
    // The limit is 127 bytes after cleaning, so a longer name is shortened at a character boundary
    // and not refused.
    endpoint.name = win32_CleanUtf8(name, 127);
    if (target == "null") {
      endpoint.kind = win32_AudioEndpoint::kNull;
    } else {
      endpoint.kind = win32_AudioEndpoint::kFile;
      // Always absolute: ALSA's file PCM would run a name starting with "|"
      // as a command.
      endpoint.target = target[0] == '/' ? target : folder + "/" + target;
    }
    (input ? set.inputs : set.outputs).push_back(endpoint);
  }
  return set;
}

namespace {

// A static inside the function is built on first use, so the lock works even for a caller that
// runs during the start-up of other globals.
std::mutex& SourceLock() {
  static std::mutex m;
  return m;
}
win32_DeviceSetFileSource g_device_set_source = nullptr;

}  // namespace

void win32_SetDeviceSetFileSource(win32_DeviceSetFileSource source) {
  std::lock_guard<std::mutex> lock(SourceLock());
  g_device_set_source = source;
}

std::string win32_DeviceSetFile() {
  win32_DeviceSetFileSource source;
  {
    std::lock_guard<std::mutex> lock(SourceLock());
    // Copies the pointer under the lock and calls it after release, so a source may itself call
    // win32_SetDeviceSetFileSource without deadlock. With no source set the result is an empty
    // string.
    source = g_device_set_source;
  }
  return source ? source() : std::string();
}

// Walks the chunks until it meets the sample data and fills *info just on success, so a failed
// call leaves the caller's record as it was. An fmt chunk has to come before the data.
bool win32_ReadWaveInfo(const std::string& path, win32_WaveInfo* info, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  // Opened at the end so that tellg gives the file size. The checks below measure against that
  // real size and not against the length stated in the RIFF header.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return fail("cannot be read");
  uint64_t size = static_cast<uint64_t>(file.tellg());
  file.seekg(0);
  unsigned char head[12];
  if (size < 12 || !file.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return fail("not a WAVE file");
  }
  win32_WaveInfo wave;
  bool have_fmt = false;
  uint64_t at = 12;
  while (at + 8 <= size) {
    unsigned char chunk[8];
    file.seekg(static_cast<std::streamoff>(at));
    if (!file.read(reinterpret_cast<char*>(chunk), 8)) break;
    // Held in 64 bits so that adding a 32-bit length from the file to an offset can't wrap and
    // slip past the size checks.
    uint64_t length = Le32(chunk + 4);
    uint64_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (length < 16 || body + 16 > size || !file.read(reinterpret_cast<char*>(fmt), 16)) return fail("short fmt chunk");
      if (Le16(fmt) != 1) return fail("not integer PCM");
      wave.channels = Le16(fmt + 2);
      wave.rate = static_cast<int>(Le32(fmt + 4));
      wave.bits = Le16(fmt + 14);
      // The last condition compares the stored frame size with the computed one: 16-bit stereo
      // must say 4. The other limits keep the later products of rate, channels and block length
      // within int.
      if (wave.channels < 1 || wave.channels > 8 || wave.rate < 1000 || wave.rate > 384000 ||
          (wave.bits != 8 && wave.bits != 16) || Le16(fmt + 12) != wave.channels * wave.bits / 8) {
        return fail("unsupported PCM layout");
      }
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) return fail("data before fmt");
      if (body + length > size) return fail("data chunk runs past the end of the file");
      wave.data_offset = body;
      // Drops a partial frame at the end: 1003 bytes of 16-bit stereo become 1000, so that readers
      // can count in whole frames.
      wave.data_bytes = length - length % static_cast<uint64_t>(wave.channels * wave.bits / 8);
      *info = wave;
      return true;
    }
    // Chunks are padded to an even length, and the pad byte is not part of the stated one: a chunk
    // of 5 bytes takes up 6.
    at = body + length + (length & 1);
  }
  return fail(have_fmt ? "no data chunk" : "no fmt chunk");
}

// Writes a plain 44-byte header followed by 16-bit samples, byte by byte in little-endian order
// whatever the host's order. The samples are taken as interleaved.
bool win32_WriteWaveFile(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    file.put(static_cast<char>(v & 0xFF));
    file.put(static_cast<char>(v >> 8));
  };
  uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  file.write("RIFF", 4);
  // The RIFF length leaves out its own eight bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data chunk's header make 36.
  u32(36 + data);
  file.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  // Bytes a second, then bytes a frame: 16000 Hz mono gives 32000 and 2.
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  file.write("data", 4);
  u32(data);
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  return static_cast<bool>(file);
}

// The loudest sample as 0 to 100. Widening to int first lets -32768 be negated; its 32768 is then
// capped so that the result stays at 100. A peak of 16384 gives 50, and no samples give 0.
int win32_AudioLevel(const int16_t* samples, size_t count) {
  int peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  return std::min(peak, 32767) * 100 / 32767;
}

// What a capture reads: the endpoint's PCM, and for a file the place in
// the file, so that the PCM is opened afresh for every pass of the loop.
struct win32_AudioCapture::Source {
  win32_AudioEndpoint endpoint;
  win32_WaveInfo wave;
  bool silent_file = false;
  snd_pcm_t* pcm = nullptr;
  // Frames still to read in the present pass over the file. Open sets it after dropping the
  // header; cards and silent files don't use it.
  uint64_t frames_left = 0;

  ~Source() { Close(); }

  int FrameBytes() const { return wave.channels * wave.bits / 8; }

  bool Prepare(std::string* error) {
    if (endpoint.kind == win32_AudioEndpoint::kFile) {
      std::ifstream probe(endpoint.target, std::ios::binary | std::ios::ate);
      if (probe && probe.tellg() == 0) {
        // An empty file is a microphone that hears nothing.
        silent_file = true;
        wave.channels = 1;
        wave.rate = 16000;
        wave.bits = 16;
      } else if (!win32_ReadWaveInfo(endpoint.target, &wave, error)) {
        return false;
      } else if (wave.data_bytes == 0) {
        silent_file = true;
      } else {
        // The file PCM reads the header as samples too; they are dropped
        // whole frames at a time. Reading one sample a frame keeps any
        // header whole (chunks are word-aligned), and a level needs no
        // channels.
        wave.rate *= wave.channels;
        // With the channel count moved into the rate, 16-bit stereo at 44100 Hz is read as mono at
        // 88200 Hz and lasts just as long. Frames are then 2 bytes, so a 46-byte header is 23
        // whole frames, where 4-byte frames would not fit it. A tap sees the interleaved samples
        // with this adjusted rate and one channel.
        wave.channels = 1;
        if (wave.data_offset % static_cast<uint64_t>(FrameBytes()) != 0) {
          if (error) *error = endpoint.target + ": data does not start on a sample";
          return false;
        }
      }
    } else if (endpoint.kind == win32_AudioEndpoint::kCard) {
      wave.channels = 1;
      wave.rate = 16000;
      wave.bits = 16;
    } else {
      if (error) *error = "\"null\" is not an input";
      return false;
    }
    return Open(error);
  }

  bool Open(std::string* error) {
    snd_pcm_format_t format = wave.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (endpoint.kind == win32_AudioEndpoint::kCard) {
      pcm = OpenCard(endpoint.target, SND_PCM_STREAM_CAPTURE, format, wave.channels, wave.rate, error);
      return pcm != nullptr;
    }
    // A file PCM copies what passes through it to "file" and takes captured data from "infile", so
    // the copy goes to /dev/null. A silent source leaves infile out and is left with the null
    // slave.
    std::string text = "pcm.tvr { type file slave { pcm { type null } } file \"/dev/null\" format raw ";
    if (!silent_file) text += "infile " + ConfigString(endpoint.target);
    text += " }";
    pcm = OpenConfigured(text, SND_PCM_STREAM_CAPTURE, format, wave.channels, wave.rate, error);
    if (!pcm || silent_file) return pcm != nullptr;
    std::vector<unsigned char> skip(static_cast<size_t>(wave.data_offset));
    snd_pcm_uframes_t header = wave.data_offset / static_cast<uint64_t>(FrameBytes());
    // A short read counts as a failure too: starting at the wrong place would turn header bytes
    // into sound.
    if (snd_pcm_readi(pcm, skip.data(), header) != static_cast<snd_pcm_sframes_t>(header)) {
      if (error) *error = endpoint.target + ": cannot be read";
      Close();
      return false;
    }
    frames_left = wave.data_bytes / static_cast<uint64_t>(FrameBytes());
    return true;
  }

  // Clears the pointer, so it can be called again harmlessly, and so that Read sees that the PCM
  // has to be reopened.
  void Close() {
    if (pcm) snd_pcm_close(pcm);
    pcm = nullptr;
  }

  // Reads one block of frames as 16-bit samples; false when the device fails.
  bool Read(size_t frames, std::vector<int16_t>* out) {
    size_t samples_per_frame = static_cast<size_t>(wave.channels);
    out->assign(frames * samples_per_frame, 0);
    std::vector<unsigned char> raw(frames * static_cast<size_t>(FrameBytes()));
    size_t done = 0;
    while (done < frames) {
      // Reached after a finished pass over the file. There is no caller left to receive a message
      // on the worker, hence the null error.
      if (!pcm && !Open(nullptr)) return false;
      size_t want = frames - done;
      bool file = endpoint.kind == win32_AudioEndpoint::kFile && !silent_file;
      // Stops at the end of the sample data, so chunks stored behind it are not heard. With 320
      // frames wanted and 100 left, the loop takes 100, reopens the file and takes the other 220
      // from its start.
      if (file) want = static_cast<size_t>(std::min<uint64_t>(want, frames_left));
      // Silence in the stored format, so whatever the PCM leaves unwritten in the buffer counts as
      // silence and not as leftovers of the previous read.
      std::fill(raw.begin(), raw.end(), wave.bits == 8 ? 128 : 0);
      snd_pcm_sframes_t got = snd_pcm_readi(pcm, raw.data(), want);
      // An overrun or a suspend is repaired and the read tried again; got is negative here, so it
      // must not reach the counting below.
      if (got == -EPIPE || got == -ESTRPIPE) {
        snd_pcm_recover(pcm, static_cast<int>(got), 1);
        continue;
      }
      if (got < 0) return false;
      ToSixteen(raw.data(), static_cast<size_t>(got) * samples_per_frame, wave.bits, out->data() + done * samples_per_frame);
      done += static_cast<size_t>(got);
      if (file) {
        frames_left -= static_cast<uint64_t>(got);
        // The end of the file: the next pass starts from its beginning.
        if (frames_left == 0) Close();
      }
    }
    return true;
  }
};

win32_AudioCapture::win32_AudioCapture() = default;

// The join is required: destroying a std::thread that is still joinable ends the process.
win32_AudioCapture::~win32_AudioCapture() { Stop(); }

bool win32_AudioCapture::Start(const win32_AudioEndpoint& endpoint, std::string* error) {
  // Ends an earlier capture first, as assigning to a joinable thread would end the process too.
  Stop();
  auto source = std::make_unique<Source>();
  source->endpoint = endpoint;
  if (!source->Prepare(error)) return false;
  // Both flags are set before the thread exists. Set afterwards, running_ could overwrite the
  // false of a worker that had already failed.
  stop_ = false;
  running_ = true;
  // The worker owns the source from here: Loop wraps the pointer again, and the PCM is closed when
  // Loop returns.
  thread_ = std::thread([this, s = source.release()] { Loop(std::unique_ptr<Source>(s)); });
  return true;
}

// Waits for the worker, so it must not be called from a tap, which runs on that very thread. The
// level is cleared after the join, when the worker can't write it any more.
void win32_AudioCapture::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  running_ = false;
  level_ = 0;
}

// The worker holds the same mutex while it calls the tap. Once this returns the old tap is neither
// running nor called again, so its data may go; a tap that calls this itself would deadlock.
void win32_AudioCapture::SetTap(Tap tap) {
  std::lock_guard<std::mutex> lock(tap_mutex_);
  tap_ = std::move(tap);
}

void win32_AudioCapture::Loop(std::unique_ptr<Source> source) {
  size_t block = static_cast<size_t>(std::max(1, source->wave.rate * kBlockMs / 1000));
  std::vector<int16_t> samples;
  auto next = std::chrono::steady_clock::now();
  while (!stop_) {
    if (!source->Read(block, &samples)) {
      level_ = 0;
      break;
    }
    level_ = win32_AudioLevel(samples.data(), samples.size());
    {
      std::lock_guard<std::mutex> lock(tap_mutex_);
      if (tap_) tap_(samples.data(), samples.size(), source->wave.rate, source->wave.channels);
    }
    Pace(&next);
  }
  // Also reached when the device fails, so running_ can turn false without a Stop; the thread
  // still has to be joined by the next Stop or Start.
  running_ = false;
}

// Where a playback writes, and the file it plays.
struct win32_AudioPlayback::Sink {
  win32_AudioEndpoint endpoint;
  win32_WaveInfo wave;
  std::string wave_path;
  bool loop = false;
  snd_pcm_t* pcm = nullptr;
  std::ifstream file;

  ~Sink() {
    if (pcm) {
      // Waits until the queued samples have been played or written; closing without it could lose
      // the end of the sound.
      snd_pcm_drain(pcm);
      snd_pcm_close(pcm);
    }
  }

  bool Open(std::string* error) {
    if (!win32_ReadWaveInfo(wave_path, &wave, error)) return false;
    file.open(wave_path, std::ios::binary);
    if (!file) {
      if (error) *error = wave_path + ": cannot be read";
      return false;
    }
    // Fixed at 16 bits because the loop converts 8-bit files before writing.
    snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
    if (endpoint.kind == win32_AudioEndpoint::kCard) {
      pcm = OpenCard(endpoint.target, SND_PCM_STREAM_PLAYBACK, format, wave.channels, wave.rate, error);
    } else if (endpoint.kind == win32_AudioEndpoint::kNull) {
      pcm = OpenConfigured("pcm.tvr { type null }", SND_PCM_STREAM_PLAYBACK, format, wave.channels, wave.rate, error);
    } else {
      // The file PCM writes the WAVE file while the null slave takes the sound, so no card is
      // needed.
      pcm = OpenConfigured("pcm.tvr { type file slave { pcm { type null } } format wav file " +
                               ConfigString(endpoint.target) + " }",
                           SND_PCM_STREAM_PLAYBACK, format, wave.channels, wave.rate, error);
    }
    return pcm != nullptr;
  }
};

win32_AudioPlayback::win32_AudioPlayback() = default;

win32_AudioPlayback::~win32_AudioPlayback() { Stop(); }

// 255 leaves samples unchanged and 0 silences them; the clamp keeps the scaling in Loop from
// exceeding 16 bits.
void win32_AudioPlayback::SetVolume(int volume) { volume_ = std::clamp(volume, 0, 255); }

bool win32_AudioPlayback::Start(const win32_AudioEndpoint& endpoint, const std::string& wave_path, bool loop,
                                std::string* error) {
  Stop();
  auto sink = std::make_unique<Sink>();
  sink->endpoint = endpoint;
  sink->wave_path = wave_path;
  sink->loop = loop;
  if (!sink->Open(error)) return false;
  stop_ = false;
  playing_ = true;
  thread_ = std::thread([this, s = sink.release()] { Loop(std::unique_ptr<Sink>(s)); });
  return true;
}

void win32_AudioPlayback::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  playing_ = false;
  level_ = 0;
}

void win32_AudioPlayback::Loop(std::unique_ptr<Sink> sink) {
  const win32_WaveInfo& wave = sink->wave;
  size_t frame_bytes = static_cast<size_t>(wave.channels * wave.bits / 8);
  size_t block = static_cast<size_t>(std::max(1, wave.rate * kBlockMs / 1000));
  std::vector<unsigned char> raw(block * frame_bytes);
  std::vector<int16_t> samples;
  uint64_t left = wave.data_bytes;
  sink->file.seekg(static_cast<std::streamoff>(wave.data_offset));
  auto next = std::chrono::steady_clock::now();
  while (!stop_) {
    if (left == 0) {
      // Without the second test a looping file with no samples would spin here for ever.
      if (!sink->loop || wave.data_bytes == 0) break;
      left = wave.data_bytes;
      // The stream's error flags have to be cleared before seeking back, as a seek on a failed
      // stream does nothing.
      sink->file.clear();
      sink->file.seekg(static_cast<std::streamoff>(wave.data_offset));
    }
    // The last block may be shorter. data_bytes holds whole frames, so the division into frames
    // below leaves no remainder.
    size_t bytes = static_cast<size_t>(std::min<uint64_t>(left, raw.size()));
    if (!sink->file.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(bytes))) break;
    left -= bytes;
    size_t frames = bytes / frame_bytes;
    samples.resize(frames * static_cast<size_t>(wave.channels));
    ToSixteen(raw.data(), samples.size(), wave.bits, samples.data());
    // Read once a block, so a volume change takes effect at a block boundary. At volume 128 a
    // sample of 1000 becomes 128000 / 255, or 501.
    int volume = volume_;
    for (int16_t& s : samples) s = static_cast<int16_t>(s * volume / 255);
    size_t written = 0;
    // A write may take fewer frames than offered, so the rest is offered again from where it
    // stopped. Testing stop_ here keeps a slow device from holding up Stop for a whole block.
    while (written < frames && !stop_) {
      snd_pcm_sframes_t n = snd_pcm_writei(sink->pcm, samples.data() + written * static_cast<size_t>(wave.channels),
                                           frames - written);
      if (n == -EPIPE || n == -ESTRPIPE) {
        snd_pcm_recover(sink->pcm, static_cast<int>(n), 1);
        continue;
      }
      if (n < 0) break;
      written += static_cast<size_t>(n);
    }
    // An incomplete block means a device error or a stop; either ends the playback.
    if (written < frames) break;
    level_ = win32_AudioLevel(samples.data(), samples.size());
    Pace(&next);
  }
  level_ = 0;
  // Closing drains the PCM and completes an output file.
  sink.reset();
  // Cleared last, after the sink is gone, so a caller that sees playing_ false can count on the
  // output file being closed.
  playing_ = false;
}
