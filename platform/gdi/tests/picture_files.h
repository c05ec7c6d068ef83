// Picture files the image tests make: encoder lookup by MIME type and GIFs
// built frame by frame.
#pragma once

#include <gdi/gdiplus.h>

#include <cstdint>
#include <string>
#include <vector>

namespace picture_files {

// Finds a GDI+ encoder's CLSID by exact MIME type, and builds GIF files in memory from frame
// specs. The two parts share no state: the lookup needs GDI+ started first and leaves the CLSID
// untouched when it fails, while MakeGif only appends bytes. Put16 gives it the low-byte-first
// fields.
inline bool EncoderFor(const wchar_t* mime, CLSID* clsid) {
  UINT n = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&n, &size) != Gdiplus::Ok || n == 0) return false;
  // The size is in bytes and exceeds the array itself: the strings MimeType points at lie in the
  // same block, so buf must outlive the comparisons.
  std::vector<uint8_t> buf(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  Gdiplus::GetImageEncoders(n, size, codecs);
  for (UINT i = 0; i < n; ++i)
    if (std::wstring(codecs[i].MimeType) == mime) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  return false;
}

inline void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(uint8_t(x));
  v->push_back(uint8_t(x >> 8));
}

struct GifFrameSpec {
  int x, y, w, h;
  int disposal;     // 0-3
  int transparent;  // palette index, or -1
  // w * h values of 0-3; 4 and 5 are the clear and end codes.
  std::vector<uint8_t> indexes;  // top row first
  int delay;                     // hundredths of a second
  bool interlaced = false;       // rows stored in the four passes' order
};

// Colours 0-3 are red, green, blue, white; codes stay 3 bits wide by
// clearing before every two pixels.
inline std::vector<uint8_t> MakeGif(int width, int height, const std::vector<GifFrameSpec>& frames) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(&g, uint32_t(width));
  Put16(&g, uint32_t(height));
  g.insert(g.end(), {0xF1, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  for (const GifFrameSpec& f : frames) {
    g.insert(g.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0))});
    Put16(&g, uint32_t(f.delay));
    g.insert(g.end(), {uint8_t(f.transparent < 0 ? 0 : f.transparent), 0, 0x2C});
    Put16(&g, uint32_t(f.x));
    Put16(&g, uint32_t(f.y));
    Put16(&g, uint32_t(f.w));
    Put16(&g, uint32_t(f.h));
    g.insert(g.end(), {uint8_t(f.interlaced ? 0x40 : 0), 2});
    std::vector<uint8_t> stored;
    if (f.interlaced) {
      // Five rows are stored as 0, 4, 2, 1, 3.
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = kStart[pass]; row < f.h; row += kStep[pass])
          stored.insert(stored.end(), f.indexes.begin() + row * f.w, f.indexes.begin() + (row + 1) * f.w);
    } else {
      stored = f.indexes;
    }
    std::vector<int> codes;
    for (size_t i = 0; i < stored.size(); ++i) {
      if (i % 2 == 0) codes.push_back(4);
      codes.push_back(stored[i]);
    }
    codes.push_back(5);
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
      // Codes pack from the low bit up: pixels 1, 2 become codes 4, 1, 2, 5 and then bytes 0x8C,
      // 0x0A.
      acc |= uint32_t(c) << bits;
      for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data.push_back(uint8_t(acc));
    }
    if (bits) data.push_back(uint8_t(acc));
    // One length byte covers the frame, so its data must fit in 255 bytes: at most 452 pixels.
    g.push_back(uint8_t(data.size()));
    g.insert(g.end(), data.begin(), data.end());
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

}  // namespace picture_files
